#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/meta/unified_concat_call.h"
#include "core/meta/unified_create_symlink_call.h"
#include "core/meta/unified_create_snapshot_call.h"
#include "core/meta/unified_get_acl_status_call.h"
#include "core/meta/unified_get_batch_job_result_call.h"
#include "core/meta/unified_get_content_summary_batch_call.h"
#include "core/meta/unified_get_content_summary_call.h"
#include "core/meta/unified_get_file_checksum_call.h"
#include "core/meta/unified_get_file_status_batch_call.h"
#include "core/meta/unified_get_file_status_call.h"
#include "core/meta/unified_get_link_target_call.h"
#include "core/meta/unified_get_listing_corrupt_file_blocks_call.h"
#include "core/meta/unified_get_server_defaults_call.h"
#include "core/meta/unified_list_dir_batch_call.h"
#include "core/meta/unified_list_dir_call.h"
#include "core/qvo_path.h"
#include "helpers/n_unified_fixture.h"
#include "helpers/o_fake_stores.h"
#include "helpers/r_fake_cache.h"
#include "helpers/s_fake_meta.h"

namespace {

using Ctx = std::shared_ptr<QvoStoreHandleCtx>;
using Options = std::map<std::string, std::string>;

std::shared_ptr<std::string> str(const std::string& text) { return std::make_shared<std::string>(text); }

std::shared_ptr<QvoFileStatus> fileStatus(int32_t type, const std::string& uri) {
  auto status = std::make_shared<QvoFileStatus>();
  status->type = type;
  status->path = std::make_shared<QvoPath>(str(uri));
  status->path->init(nullptr);
  return status;
}

std::string pathOf(const std::shared_ptr<QvoFileStatus>& status) {
  return status && status->path ? *status->path->toString() : std::string("<none>");
}

std::string message(const Ctx& ctx) { return ctx->getErrMsg() ? *ctx->getErrMsg() : std::string("<null>"); }

// Number of factory calls of `op` the fake group saw, refused ones included.
size_t builtCount(const std::shared_ptr<SFakeMeta>& meta, const std::string& op) {
  size_t n = 0;
  for (const auto& record : meta->built()) n += record.op == op ? 1 : 0;
  return n;
}

// Two object-store buckets (bkt-a, bkt-b), a file-system-service namespace (lake) and a cache
// client mounting /warm onto vos://bkt-a/data; every store answers from a scripted group.
class UnifiedMetaTest : public ::testing::Test {
 protected:
  static Options baseOptions(bool cache) {
    Options options = {{"fs.vos.endpoint", "oss.example.com"},
                       {"fs.vos.bucket.lake.data.lake.storage.enable", "true"}};
    if (cache) options["fs.xengine"] = "vozedevo";
    return options;
  }

  std::unique_ptr<NUnifiedStore> open(bool cache, Options extra = {}) {
    Options options = baseOptions(cache);
    for (const auto& [key, value] : extra) options[key] = value;
    auto store = std::make_unique<NUnifiedStore>("vos://bkt-a/", options);
    EXPECT_TRUE(store->ctx->isOk()) << message(store->ctx);
    return store;
  }

  template <typename Call>
  static Ctx perform(const NUnifiedStore& store, const std::shared_ptr<Call>& call) {
    auto ctx = store.newCtx();
    store.store->perform(ctx, call);
    return ctx;
  }

  std::shared_ptr<SFakeMeta> objMeta = std::make_shared<SFakeMeta>();
  std::shared_ptr<SFakeMeta> fsMeta = std::make_shared<SFakeMeta>();
  std::shared_ptr<SFakeMeta> cacheMeta = std::make_shared<SFakeMeta>();
  std::shared_ptr<RMountScript> mounts = std::make_shared<RMountScript>();
  OScopedBackend objectStore{"QvdcStore", rBackendSetup(objMeta->group())};
  OScopedBackend fsStore{"QvfsStore", rBackendSetup(fsMeta->group())};
  OScopedBackend cacheClient{"QvfsxStore", rCacheClientSetup({{"/warm", "vos://bkt-a/data"}}, mounts, cacheMeta->group())};
};

std::shared_ptr<UnifiedGetFileStatusCall> statusCall(const std::string& path) {
  auto options = std::make_shared<QvoGetFileStatusOptions>();
  options->setPath(str(path));
  return std::make_shared<UnifiedGetFileStatusCall>(options);
}

// ---- the common frame -----------------------------------------------------------------------------

TEST_F(UnifiedMetaTest, StatusRunsOnTheBackEndWithAPrivateCopyOfTheOptions) {
  auto store = open(false);
  objMeta->answer("getFileStatus").result = fileStatus(QVO_FILE_TYPE_FILE, "vos://bkt-a/dir/f.txt");
  auto options = std::make_shared<QvoGetFileStatusOptions>();
  options->setPath(str("vos://bkt-a/dir/./f.txt"));
  options->setLsExtended(true);
  options->setString("QVO_CALL_KEY", "v1");
  auto call = std::make_shared<UnifiedGetFileStatusCall>(options);

  auto ctx = perform(*store, call);

  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  EXPECT_EQ(pathOf(call->getResult()), "vos://bkt-a/dir/f.txt");
  auto runs = objMeta->performed("getFileStatus");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].path, "vos://bkt-a/dir/f.txt");
  EXPECT_NE(runs[0].options, options);  // the store got a copy
  EXPECT_NE(runs[0].ctx, ctx);          // and a handle context of its own
  auto seen = std::dynamic_pointer_cast<QvoGetFileStatusOptions>(runs[0].options);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->isLsExtended());
  EXPECT_EQ(seen->getString("QVO_CALL_KEY", ""), "v1");
  EXPECT_EQ(*options->getPath(), "vos://bkt-a/dir/./f.txt");  // the caller's record is untouched
  EXPECT_EQ(store->context()->getEntranceCount(), 0);
}

// Credentials written in the user info reach the back end whole; status texts hide the password.
TEST_F(UnifiedMetaTest, UserInfoReachesTheBackEndWhole) {
  auto store = open(false);
  objMeta->answer("getFileStatus").result = fileStatus(QVO_FILE_TYPE_FILE, "vos://ak:pw1@bkt-a/f");
  auto ctx = perform(*store, statusCall("vos://ak:pw1@bkt-a/f"));
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  auto runs = objMeta->performed("getFileStatus");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].path, "vos://ak:pw1@bkt-a/f");

  // Two roots that differ only in the password are different roots.
  auto o = std::make_shared<QvoCreateSymlinkOptions>();
  o->setTarget(str("vos://ak:pw1@bkt-a/t"));
  o->setLink(str("vos://ak:pw2@bkt-a/l"));
  ctx = perform(*store, std::make_shared<UnifiedCreateSymlinkCall>(o));
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::SYMLINK_ACROSS_STORES);
  EXPECT_EQ(message(ctx),
            "symlink across stores is not supported. src=vos://***@bkt-a, dst=vos://***@bkt-a");
}

TEST_F(UnifiedMetaTest, AsynchronousRunCallsTheCallbackWithTheOutcome) {
  auto store = open(false);
  objMeta->answer("getFileStatus").result = fileStatus(QVO_FILE_TYPE_FILE, "vos://bkt-a/f");
  auto call = statusCall("vos://bkt-a/f");
  std::atomic<int> callbacks{0};
  call->setCallback([&](std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoCoreTask>) {
    if (ctx->isOk()) ++callbacks;
  });
  auto ctx = perform(*store, call);
  call->wait(ctx);
  EXPECT_EQ(callbacks.load(), 1);
  EXPECT_EQ(pathOf(call->getResult()), "vos://bkt-a/f");
}

TEST_F(UnifiedMetaTest, BackEndFailureReachesTheCallerAndLeavesNoResult) {
  auto store = open(false);
  auto& answer = objMeta->answer("getFileStatus");
  answer.code = 3001;
  answer.message = "no such file";
  answer.result = fileStatus(QVO_FILE_TYPE_FILE, "vos://bkt-a/f");
  auto call = statusCall("vos://bkt-a/f");
  auto ctx = perform(*store, call);
  EXPECT_EQ(ctx->getErrCode(), 3001);
  EXPECT_EQ(message(ctx), "no such file");
  EXPECT_FALSE(call->getResult());
}

// One call of each shape, run on the object store; `initial` tells whether the result kept its
// initial value.
struct CallCase {
  const char* op;
  std::function<std::pair<Ctx, bool>(const NUnifiedStore&)> run;
};

std::vector<CallCase> callCases() {
  auto run = [](auto call, const NUnifiedStore& store, auto initial) {
    auto ctx = store.newCtx();
    store.store->perform(ctx, call);
    return std::make_pair(ctx, initial(call));
  };
  return {
      {"getFileStatus",
       [run](const NUnifiedStore& s) {
         return run(statusCall("vos://bkt-a/f"), s, [](auto c) { return !c->getResult(); });
       }},
      {"getAclStatus",
       [run](const NUnifiedStore& s) {
         auto o = std::make_shared<QvoGetAclStatusOptions>();
         o->setPath(str("vos://bkt-a/f"));
         return run(std::make_shared<UnifiedGetAclStatusCall>(o), s, [](auto c) { return !c->getResult(); });
       }},
      {"getServerDefaults",
       [run](const NUnifiedStore& s) {
         auto o = std::make_shared<QvoGetServerDefaultsOptions>();
         o->setPath(str("vos://bkt-a/f"));
         return run(std::make_shared<UnifiedGetServerDefaultsCall>(o), s, [](auto c) { return !c->getResult(); });
       }},
      {"createSnapshot",
       [run](const NUnifiedStore& s) {
         auto o = std::make_shared<QvoCreateSnapshotOptions>();
         o->setPath(str("vos://bkt-a/d"));
         return run(std::make_shared<UnifiedCreateSnapshotCall>(o), s, [](auto c) { return !c->getResult(); });
       }},
      {"getContentSummary",
       [run](const NUnifiedStore& s) {
         auto o = std::make_shared<QvoGetContentSummaryOptions>();
         o->setPath(str("vos://bkt-a/d"));
         return run(std::make_shared<UnifiedGetContentSummaryCall>(o), s, [](auto c) { return !c->getResult(); });
       }},
      {"getFileChecksum",
       [run](const NUnifiedStore& s) {
         auto o = std::make_shared<QvoGetFileChecksumOptions>();
         o->setPath(str("vos://bkt-a/f"));
         return run(std::make_shared<UnifiedGetFileChecksumCall>(o), s, [](auto c) { return !c->getResult(); });
       }},
      {"getListingCorruptFileBlocks",
       [run](const NUnifiedStore& s) {
         auto o = std::make_shared<QvoGetListingCorruptFileBlocksOptions>();
         o->setPath(str("vos://bkt-a/d"));
         return run(std::make_shared<UnifiedGetListingCorruptFileBlocksCall>(o), s,
                    [](auto c) { return !c->getResult(); });
       }},
      {"listDir",
       [run](const NUnifiedStore& s) {
         auto o = std::make_shared<QvoListDirOptions>();
         o->setPath(str("vos://bkt-a/d"));
         return run(std::make_shared<UnifiedListDirCall>(o), s, [](auto c) { return !c->getResult(); });
       }},
      {"getFileStatusBatch",
       [run](const NUnifiedStore& s) {
         auto o = std::make_shared<QvoGetFileStatusBatchOptions>();
         o->setTaskList(std::make_shared<QvoGetFileStatusBatchTaskList>(
             QvoGetFileStatusBatchTaskList{std::make_shared<QvoGetFileStatusBatchTask>(str("vos://bkt-a/f"))}));
         return run(std::make_shared<UnifiedGetFileStatusBatchCall>(o), s, [](auto c) { return !c->getResult(); });
       }},
  };
}

TEST_F(UnifiedMetaTest, AStoreThatRefusesTheOperationFailsTheCall) {
  auto store = open(false);
  for (const auto& c : callCases()) {
    SCOPED_TRACE(c.op);
    auto& answer = objMeta->answer(c.op);
    answer.refuse = true;
    answer.refuseMessage = std::string("current store not support ") + c.op + " yet.";
    auto [ctx, initial] = c.run(*store);
    EXPECT_EQ(ctx->getErrCode(), 4001);
    EXPECT_EQ(message(ctx), answer.refuseMessage);
    EXPECT_TRUE(initial);
    EXPECT_TRUE(objMeta->performed(c.op).empty());
  }
}

TEST_F(UnifiedMetaTest, AClosingStoreRefusesEveryCallBeforeTouchingAStore) {
  auto store = open(false);
  objMeta->clear();
  store->context()->destroy(store->newCtx());
  for (const auto& c : callCases()) {
    SCOPED_TRACE(c.op);
    auto [ctx, initial] = c.run(*store);
    EXPECT_EQ(ctx->getErrCode(), 4001);
    EXPECT_EQ(message(ctx), "UnifiedSystem is closing");
    EXPECT_TRUE(initial);
    EXPECT_EQ(store->context()->getEntranceCount(), 0);
  }
  EXPECT_TRUE(objMeta->built().empty());
}

TEST_F(UnifiedMetaTest, UnresolvablePathsFailWith4112WithoutAStore) {
  auto store = open(false);
  objMeta->clear();
  for (const char* path : {"", "no-scheme", "vos://bkt-a/../../x"}) {
    SCOPED_TRACE(path);
    auto call = statusCall(path);
    auto ctx = perform(*store, call);
    EXPECT_EQ(ctx->getErrCode(), 4112);
  }
  EXPECT_TRUE(objMeta->built().empty());
}

// ---- cache engine, mount points and path rewriting ------------------------------------------------

TEST_F(UnifiedMetaTest, StatusUnderAMountPointComesBackInTheCallersForm) {
  auto store = open(true);
  cacheMeta->answer("getFileStatus").code = 1007;
  objMeta->answer("getFileStatus").result = fileStatus(QVO_FILE_TYPE_FILE, "vos://bkt-a/data/logs/a.txt");
  auto call = statusCall("tarvo://ns1/warm/logs/a.txt");
  auto ctx = perform(*store, call);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  EXPECT_EQ(pathOf(call->getResult()), "tarvo://ns1/warm/logs/a.txt");
  auto runs = objMeta->performed("getFileStatus");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].path, "vos://bkt-a/data/logs/a.txt");
  // The cache and the back end saw one and the same copy.
  ASSERT_EQ(cacheMeta->performed("getFileStatus").size(), 1u);
  EXPECT_EQ(cacheMeta->performed("getFileStatus")[0].options, runs[0].options);
}

TEST_F(UnifiedMetaTest, ACacheAnswerOtherThanNoCacheSetIsFinal) {
  auto store = open(true);
  cacheMeta->answer("getFileStatus").code = 2000;
  auto call = statusCall("vos://bkt-a/f");
  auto ctx = perform(*store, call);
  EXPECT_EQ(ctx->getErrCode(), 2000);
  EXPECT_FALSE(call->getResult());
  EXPECT_TRUE(objMeta->performed("getFileStatus").empty());
}

TEST_F(UnifiedMetaTest, CacheServicePathIsAnsweredFromItsMountPoints) {
  auto store = open(true);
  mounts->entries["tarvo://ns1/"] = {"tarvo://ns1/warm"};
  auto covered = statusCall("tarvo://ns1/");
  auto ctx = perform(*store, covered);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  ASSERT_TRUE(covered->getResult());
  EXPECT_EQ(covered->getResult()->type, QVO_FILE_TYPE_DIRECTORY);
  EXPECT_EQ(pathOf(covered->getResult()), "tarvo://ns1/");

  auto bare = statusCall("tarvo://ns1/cold");
  ctx = perform(*store, bare);
  EXPECT_EQ(ctx->getErrCode(), 4112);
  EXPECT_EQ(message(ctx).rfind("unable to getFileStatus for path tarvo://ns1/cold", 0), 0u) << message(ctx);
  EXPECT_FALSE(bare->getResult());
  EXPECT_TRUE(objMeta->performed().empty());
  EXPECT_TRUE(cacheMeta->performed().empty());
}

TEST_F(UnifiedMetaTest, ListingMergesMountPointsAndBackEndEntries) {
  auto store = open(true);
  mounts->entries["tarvo://ns1/warm"] = {"tarvo://ns1/warm/hot"};
  cacheMeta->answer("listDir").code = 1007;
  auto listing = std::make_shared<QvoListDirResult>();
  listing->setQvoFileStatuss(std::make_shared<QvoFileStatusList>(QvoFileStatusList{
      fileStatus(QVO_FILE_TYPE_DIRECTORY, "vos://bkt-a/data/hot"), fileStatus(QVO_FILE_TYPE_FILE, "vos://bkt-a/data/b"),
      std::make_shared<QvoFileStatus>(), fileStatus(QVO_FILE_TYPE_FILE, "vos://bkt-a/data/b")}));
  listing->setTruncated(true);
  listing->setNextMarker(str(""));
  listing->setNextContinuationToken(str("token-2"));
  objMeta->answer("listDir").result = listing;
  auto options = std::make_shared<QvoListDirOptions>();
  options->setPath(str("tarvo://ns1/warm"));
  auto call = std::make_shared<UnifiedListDirCall>(options);

  auto ctx = perform(*store, call);

  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  auto result = call->getResult();
  ASSERT_TRUE(result && result->getFileStatuses());
  std::vector<std::string> paths;
  for (const auto& entry : *result->getFileStatuses()) paths.push_back(pathOf(entry));
  // The back end's "hot" is hidden by the mount point; its two "b" entries both stay.
  EXPECT_EQ(paths, (std::vector<std::string>{"tarvo://ns1/warm/hot", "tarvo://ns1/warm/b", "tarvo://ns1/warm/b"}));
  EXPECT_TRUE(result->isTruncated());
  EXPECT_EQ(*result->getNextMarker(), "mount-marker");
  EXPECT_EQ(*result->getNextContinuationToken(), "token-2");
  EXPECT_EQ(mounts->takeAsked(), (std::vector<std::string>{"tarvo://ns1/warm"}));
}

// A listing with nothing to merge, rewrite or hide keeps the back end's entries in order, paging
// members included; entries without a status or a path are still dropped.
TEST_F(UnifiedMetaTest, PlainListingKeepsTheBackEndsEntries) {
  auto store = open(false);
  for (bool withEmpty : {false, true}) {
    SCOPED_TRACE(withEmpty);
    QvoFileStatusList entries = {fileStatus(QVO_FILE_TYPE_FILE, "vos://bkt-a/d/a"),
                                 fileStatus(QVO_FILE_TYPE_DIRECTORY, "vos://bkt-a/d/b")};
    if (withEmpty) {
      entries.insert(entries.begin() + 1, std::make_shared<QvoFileStatus>());
      entries.push_back(nullptr);
    }
    auto listing = std::make_shared<QvoListDirResult>();
    listing->setQvoFileStatuss(std::make_shared<QvoFileStatusList>(entries));
    listing->setTruncated(true);
    listing->setNextContinuationToken(str("next"));
    objMeta->answer("listDir").result = listing;
    auto options = std::make_shared<QvoListDirOptions>();
    options->setPath(str("vos://bkt-a/d"));
    auto call = std::make_shared<UnifiedListDirCall>(options);

    auto ctx = perform(*store, call);

    ASSERT_TRUE(ctx->isOk()) << message(ctx);
    ASSERT_TRUE(call->getResult() && call->getResult()->getFileStatuses());
    std::vector<std::string> paths;
    for (const auto& entry : *call->getResult()->getFileStatuses()) paths.push_back(pathOf(entry));
    EXPECT_EQ(paths, (std::vector<std::string>{"vos://bkt-a/d/a", "vos://bkt-a/d/b"}));
    EXPECT_TRUE(call->getResult()->isTruncated());
    EXPECT_EQ(*call->getResult()->getNextContinuationToken(), "next");
  }
}

TEST_F(UnifiedMetaTest, ChecksumAndCorruptBlocksNeverAskTheCache) {
  auto store = open(true);
  auto checksumOptions = std::make_shared<QvoGetFileChecksumOptions>();
  checksumOptions->setPath(str("vos://bkt-a/f"));
  checksumOptions->setChecksumType(3);
  auto checksum = std::make_shared<UnifiedGetFileChecksumCall>(checksumOptions);
  EXPECT_TRUE(perform(*store, checksum)->isOk());
  auto runs = objMeta->performed("getFileChecksum");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<QvoGetFileChecksumOptions>(runs[0].options)->getChecksumType(), 3);

  auto corruptOptions = std::make_shared<QvoGetListingCorruptFileBlocksOptions>();
  corruptOptions->setPath(str("tarvo://ns1/warm/d"));
  auto entry = std::make_shared<QvoFileStatusWithCorruptCheck>();
  entry->status = fileStatus(QVO_FILE_TYPE_FILE, "vos://bkt-a/data/d/x");
  entry->corrupt = true;
  auto page = std::make_shared<QvoGetListingCorruptFileBlocksResult>();
  page->setFilesWithCorruptCheck(std::make_shared<QvoFileStatusWithCorruptCheckList>(
      QvoFileStatusWithCorruptCheckList{entry}));
  page->setNextMarker(str("vos://bkt-a/data/d/x"));
  objMeta->answer("getListingCorruptFileBlocks").result = page;
  auto corrupt = std::make_shared<UnifiedGetListingCorruptFileBlocksCall>(corruptOptions);
  auto ctx = perform(*store, corrupt);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  EXPECT_EQ(pathOf(entry->status), "tarvo://ns1/warm/d/x");
  EXPECT_EQ(*corrupt->getResult()->getNextMarker(), "vos://bkt-a/data/d/x");
  EXPECT_TRUE(cacheMeta->performed().empty());
}

TEST_F(UnifiedMetaTest, ContentSummaryInServerModeDropsTheParallelFlagOfTheCopyOnly) {
  auto store = open(false);
  auto options = std::make_shared<QvoGetContentSummaryOptions>();
  options->setPath(str("vos://bkt-a/d"));
  options->setParallel(true);
  auto call = std::make_shared<UnifiedGetContentSummaryCall>(options);
  ASSERT_TRUE(perform(*store, call)->isOk());
  auto runs = objMeta->performed("getContentSummary");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(std::dynamic_pointer_cast<QvoGetContentSummaryOptions>(runs[0].options)->isParallel());
  EXPECT_TRUE(options->isParallel());
}

// ---- link targets ---------------------------------------------------------------------------------

TEST_F(UnifiedMetaTest, LinkTargetsComeBackAsFullUris) {
  auto store = open(false);
  struct Case {
    const char* stored;
    const char* expected;
  } cases[] = {{"/other/x.csv", "vos://bkt-a/other/x.csv"}, {"rel/x.csv", "rel/x.csv"}, {"", ""},
               {"vos://bkt-b/y", "vos://bkt-b/y"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    objMeta->answer("getLinkTarget").result = str(c.stored);
    auto options = std::make_shared<QvoGetLinkTargetOptions>();
    options->setPath(str("vos://bkt-a/dir/ln"));
    auto call = std::make_shared<UnifiedGetLinkTargetCall>(options);
    auto ctx = perform(*store, call);
    ASSERT_TRUE(ctx->isOk()) << message(ctx);
    ASSERT_TRUE(call->getResult());
    EXPECT_EQ(*call->getResult(), c.expected);
  }
}

TEST(UnifiedMetaLinkPolicyTest, LinkTargetOnAPolicyTargetGoesBackUnderThePolicyRoot) {
  auto meta = std::make_shared<SFakeMeta>();
  auto cacheMeta = std::make_shared<SFakeMeta>();
  cacheMeta->answer("getLinkTarget").code = 1007;
  OScopedBackend objectStore{"QvdcStore", rBackendSetup(meta->group())};
  OScopedBackend cacheClient{"QvfsxStore",
                             rCacheClientSetup({}, std::make_shared<RMountScript>(), cacheMeta->group())};
  NUnifiedStore store("vos://alpha-bkt/", {{"fs.xengine", "zidarizivi"},
                                            {"fs.vos.endpoint", "oss-test.example.com"},
                                            {"fs.accessPolicies.discovery", "vos://beta-bkt/mirror/"},
                                            {"fs.accessPolicies.enforceSuffix", "false"},
                                            {"fs.vos.bucket.beta-bkt.rootPolicies", "vos://alpha-bkt/projects/"}});
  ASSERT_TRUE(store.ctx->isOk()) << message(store.ctx);
  meta->answer("getLinkTarget").result = str("vos://beta-bkt/mirror/q1/x.csv");
  auto options = std::make_shared<QvoGetLinkTargetOptions>();
  options->setPath(str("vos://alpha-bkt/projects/ln"));
  auto call = std::make_shared<UnifiedGetLinkTargetCall>(options);
  auto ctx = store.newCtx();
  store.store->perform(ctx, call);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  EXPECT_EQ(*call->getResult(), "vos://alpha-bkt/projects/q1/x.csv");
  ASSERT_EQ(meta->performed("getLinkTarget").size(), 1u);
  EXPECT_EQ(meta->performed("getLinkTarget")[0].path, "vos://beta-bkt/mirror/ln");
}

// ---- concat and symlink -----------------------------------------------------------------------------

std::shared_ptr<QvoConcatOptions> concatOptions(const std::string& target, std::vector<std::string> sources) {
  auto options = std::make_shared<QvoConcatOptions>();
  options->setPath(str(target));
  auto list = std::make_shared<QvoConcatSourceList>();
  for (const auto& source : sources) {
    auto entry = std::make_shared<QvoConcatSource>();
    entry->setPath(str(source));
    list->push_back(entry);
  }
  options->setSources(list);
  return options;
}

TEST_F(UnifiedMetaTest, ConcatRefusesSourcesInAnotherStore) {
  auto store = open(false);
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"vos://bkt-b/s2", "concat across stores is not supported. trg=vos://bkt-a, src=vos://bkt-b"},
      {"vos://bkt-a:8080/s2", "concat across stores is not supported. trg=vos://bkt-a, src=vos://bkt-a:8080"},
      {"vos://bkt-a.oss.example.com/s2",
       "concat across stores is not supported. trg=vos://bkt-a, src=vos://bkt-a.oss.example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto call = std::make_shared<UnifiedConcatCall>(concatOptions("vos://bkt-a/t", {"vos://bkt-a/s1", c.source}));
    auto ctx = perform(*store, call);
    EXPECT_EQ(ctx->getErrCode(), 4132);
    EXPECT_EQ(message(ctx), c.message);
    EXPECT_FALSE(call->getResult());
  }
  EXPECT_EQ(builtCount(objMeta, "concat"), 0u);
}

TEST_F(UnifiedMetaTest, ConcatHandsTheResolvedSourcesToTheTargetsBackEnd) {
  auto store = open(false);
  auto options = concatOptions("vos://bkt-a/t", {"vos://bkt-a/d/./s1", "vos://bkt-a/s2"});
  auto call = std::make_shared<UnifiedConcatCall>(options);
  auto ctx = perform(*store, call);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  EXPECT_TRUE(call->getResult());
  auto runs = objMeta->performed("concat");
  ASSERT_EQ(runs.size(), 1u);
  auto sent = std::dynamic_pointer_cast<QvoConcatOptions>(runs[0].options)->getSources();
  ASSERT_EQ(sent->size(), 2u);
  EXPECT_EQ(*(*sent)[0]->getPath(), "vos://bkt-a/d/s1");
  EXPECT_EQ(*(*options->getSources())[0]->getPath(), "vos://bkt-a/d/./s1");

  auto none = std::make_shared<QvoConcatOptions>();
  none->setPath(str("vos://bkt-a/t"));
  ctx = perform(*store, std::make_shared<UnifiedConcatCall>(none));
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(message(ctx), "sources is null");
}

TEST_F(UnifiedMetaTest, SymlinkAcrossStoresIsRefusedBeforeAnyBackEnd) {
  auto store = open(false);
  objMeta->clear();
  auto options = std::make_shared<QvoCreateSymlinkOptions>();
  options->setTarget(str("vos://bkt-a/t"));
  options->setLink(str("vos://bkt-b/l"));
  auto call = std::make_shared<UnifiedCreateSymlinkCall>(options);
  auto ctx = perform(*store, call);
  EXPECT_EQ(ctx->getErrCode(), 4135);
  EXPECT_EQ(message(ctx), "symlink across stores is not supported. src=vos://bkt-a, dst=vos://bkt-b");
  EXPECT_TRUE(objMeta->built().empty());

  options->setLink(str("vos://bkt-a/dir/l"));
  options->setCreateParent(true);
  ctx = perform(*store, call);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  EXPECT_TRUE(call->getResult());
  auto runs = objMeta->performed("createSymlink");
  ASSERT_EQ(runs.size(), 1u);
  auto sent = std::dynamic_pointer_cast<QvoCreateSymlinkOptions>(runs[0].options);
  EXPECT_EQ(*sent->getLink(), "vos://bkt-a/dir/l");
  EXPECT_EQ(*sent->getTarget(), "vos://bkt-a/t");
  EXPECT_TRUE(sent->isCreateParent());
}

// ---- batch status and batch listing -----------------------------------------------------------------

std::shared_ptr<QvoGetFileStatusBatchOptions> batchOptions(std::vector<std::string> paths) {
  auto options = std::make_shared<QvoGetFileStatusBatchOptions>();
  auto list = std::make_shared<QvoGetFileStatusBatchTaskList>();
  for (const auto& path : paths) list->push_back(std::make_shared<QvoGetFileStatusBatchTask>(str(path)));
  options->setTaskList(list);
  return options;
}

TEST_F(UnifiedMetaTest, BatchRefusesTasksOnAnotherRootOrStoreType) {
  auto store = open(false);
  struct Case {
    std::vector<std::string> paths;
    const char* message;
  } cases[] = {
      {{"vos://bkt-a/x", "vos://bkt-b/y"}, "all path must be under the same root. root=vos://bkt-a, path=vos://bkt-b/y"},
      {{"vos://lake/x", "vos://bkt-b/y"},
       "all path must be under the same store systems. type=QvfsStore, realType=QvdcStore"},
      {{}, "Task list is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto options = batchOptions(c.paths);
    auto before = *options->getTaskList();
    auto call = std::make_shared<UnifiedGetFileStatusBatchCall>(options);
    auto ctx = perform(*store, call);
    EXPECT_EQ(ctx->getErrCode(), 4120);
    EXPECT_EQ(message(ctx), c.message);
    EXPECT_EQ(*options->getTaskList(), before);  // the caller's tasks are untouched

    auto summaryOptions = std::make_shared<QvoGetContentSummaryBatchOptions>();
    auto summaryTasks = std::make_shared<QvoGetContentSummaryBatchTaskList>();
    for (const auto& path : c.paths) summaryTasks->push_back(std::make_shared<QvoGetContentSummaryBatchTask>(str(path)));
    summaryOptions->setTaskList(summaryTasks);
    ctx = perform(*store, std::make_shared<UnifiedGetContentSummaryBatchCall>(summaryOptions));
    EXPECT_EQ(message(ctx), c.message);
  }
  EXPECT_EQ(builtCount(objMeta, "getFileStatusBatch"), 0u);
  EXPECT_EQ(builtCount(fsMeta, "getFileStatusBatch"), 0u);
}

TEST_F(UnifiedMetaTest, BatchStatusReplacesTheTasksAndRestoresTheCallersPaths) {
  auto store = open(true);
  cacheMeta->answer("getFileStatusBatch").code = 1007;
  auto result = std::make_shared<QvoGetFileStatusBatchResult>();
  auto detail = [](uint32_t taskNo, std::shared_ptr<QvoFileStatus> status) {
    auto d = std::make_shared<QvoGetFileStatusBatchResultDetail>();
    d->taskNo = taskNo;
    d->fileStatus = std::move(status);
    return d;
  };
  result->resultList->push_back(detail(1, fileStatus(QVO_FILE_TYPE_FILE, "vos://bkt-a/data/b")));
  result->resultList->push_back(detail(0, nullptr));
  result->resultList->push_back(detail(0, fileStatus(QVO_FILE_TYPE_FILE, "vos://bkt-a/data/a")));
  objMeta->answer("getFileStatusBatch").result = result;
  auto options = batchOptions({"tarvo://ns1/warm/a", "tarvo://ns1/warm/b"});
  auto call = std::make_shared<UnifiedGetFileStatusBatchCall>(options);

  auto ctx = perform(*store, call);

  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  EXPECT_EQ(*(*options->getTaskList())[0]->getPath(), "vos://bkt-a/data/a");
  EXPECT_EQ(*(*options->getTaskList())[1]->getPath(), "vos://bkt-a/data/b");
  EXPECT_EQ(pathOf((*call->getResult()->resultList)[0]->fileStatus), "tarvo://ns1/warm/b");
  EXPECT_EQ(pathOf((*call->getResult()->resultList)[2]->fileStatus), "tarvo://ns1/warm/a");

  // A detail naming a task beyond the list fails the call but keeps the back end's result.
  result->resultList->push_back(detail(5, fileStatus(QVO_FILE_TYPE_FILE, "vos://bkt-a/data/c")));
  auto again = std::make_shared<UnifiedGetFileStatusBatchCall>(batchOptions({"tarvo://ns1/warm/a"}));
  ctx = perform(*store, again);
  EXPECT_EQ(ctx->getErrCode(), 3005);
  EXPECT_EQ(message(ctx), "Batch job taskNo exceeds task list, cannot support pathRewritePostHook");
  EXPECT_EQ(again->getResult(), result);
}

TEST_F(UnifiedMetaTest, BatchListingGoesToTheFirstTasksBackEndAndIsRewritten) {
  auto store = open(true);
  cacheMeta->answer("listDirBatch").code = 1007;
  auto result = std::make_shared<QvoListDirBatchResult>();
  auto d = std::make_shared<QvoListDirBatchResultDetail>();
  d->taskNo = 0;
  d->fileStatuses = std::make_shared<QvoFileStatusList>(
      QvoFileStatusList{fileStatus(QVO_FILE_TYPE_FILE, "vos://bkt-a/data/x/1"), std::make_shared<QvoFileStatus>()});
  result->resultList->push_back(d);
  objMeta->answer("listDirBatch").result = result;
  auto options = std::make_shared<QvoListDirBatchOptions>();
  options->setTaskList(std::make_shared<QvoListDirBatchTaskList>(QvoListDirBatchTaskList{
      std::make_shared<QvoListDirBatchTask>(str("tarvo://ns1/warm/x"), true),
      std::make_shared<QvoListDirBatchTask>(str("vos://bkt-a/y"), false)}));
  auto call = std::make_shared<UnifiedListDirBatchCall>(options);
  auto ctx = perform(*store, call);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  EXPECT_EQ(pathOf((*d->fileStatuses)[0]), "tarvo://ns1/warm/x/1");
  auto runs = objMeta->performed("listDirBatch");
  ASSERT_EQ(runs.size(), 1u);
  auto sent = std::dynamic_pointer_cast<QvoListDirBatchOptions>(runs[0].options)->getTaskList();
  ASSERT_EQ(sent->size(), 2u);
  EXPECT_EQ(*(*sent)[0]->getPath(), "vos://bkt-a/data/x");
  EXPECT_TRUE((*sent)[0]->getNeedLocation());
}

TEST_F(UnifiedMetaTest, BatchWithTheCacheEngineOnEndsWithTheCachesRefusal) {
  auto store = open(true);
  auto& refusal = cacheMeta->answer("getFileStatusBatch");
  refusal.refuse = true;
  refusal.refuseMessage = "current store not support get file status batch yet.";
  auto ctx = perform(*store, std::make_shared<UnifiedGetFileStatusBatchCall>(batchOptions({"vos://bkt-a/x"})));
  EXPECT_EQ(ctx->getErrCode(), 4001);
  EXPECT_EQ(message(ctx), "current store not support get file status batch yet.");
  EXPECT_EQ(builtCount(objMeta, "getFileStatusBatch"), 0u);
}

// ---- batch job results --------------------------------------------------------------------------------

struct JobCase {
  const char* name;
  const char* jobType;
  bool listTasks;      // the task list holds listing tasks instead of file-information tasks
  bool listResult;     // the back end answers with a listing result
  bool noTaskList;
  bool setOriginal;    // QVO_BATCH_JOB_ORIGINAL_PATH_0 is set
  uint32_t taskNo;
  int32_t code;
  const char* message;
  const char* path;    // the returned status's path afterwards
};

TEST_F(UnifiedMetaTest, BatchJobResultsGetTheCallersPathsBack) {
  auto store = open(true);
  cacheMeta->answer("getBatchJobResult").code = 1007;
  const char* restored = "tarvo://ns1/warm/a";
  const char* stored = "vos://bkt-a/data/a";
  const JobCase cases[] = {
      {"file info", "GET_FILE_INFO", false, false, false, true, 0, 0, "", restored},
      {"no original path", "GET_FILE_INFO", false, false, false, false, 0, 3005,
       "Original path is empty, cannot support pathRewritePostHook", stored},
      {"task number beyond list", "GET_FILE_INFO", false, false, false, true, 3, 3005,
       "Batch job taskNo exceeds task list, cannot support pathRewritePostHook", stored},
      {"no task list", "GET_FILE_INFO", false, false, true, true, 0, 3005,
       "Batch job task list is empty, cannot support pathRewritePostHook", stored},
      {"lower-case job type", "get_file_info", false, false, false, false, 0, 0, "", stored},
      {"listing job with file tasks", "LIST_DIRECTORY", false, true, false, true, 0, 3005, "Task type not match",
       stored},
      {"file job with listing result", "GET_FILE_INFO", false, true, false, true, 0, 3005,
       "Batch job result type not match", stored},
      {"listing", "LIST_DIRECTORY", true, true, false, true, 0, 0, "", restored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = fileStatus(QVO_FILE_TYPE_FILE, stored);
    std::shared_ptr<QvoBatchJobResult> result;
    if (c.listResult) {
      auto listing = std::make_shared<QvoListDirBatchResult>();
      auto d = std::make_shared<QvoListDirBatchResultDetail>();
      d->taskNo = c.taskNo;
      d->fileStatuses = std::make_shared<QvoFileStatusList>(QvoFileStatusList{status});
      listing->resultList->push_back(d);
      result = listing;
    } else {
      auto info = std::make_shared<QvoGetFileStatusBatchResult>();
      auto d = std::make_shared<QvoGetFileStatusBatchResultDetail>();
      d->taskNo = c.taskNo;
      d->fileStatus = status;
      info->resultList->push_back(d);
      result = info;
    }
    objMeta->answer("getBatchJobResult").result = result;
    auto options = std::make_shared<QvoGetBatchJobResultOptions>();
    options->setPath(str("vos://bkt-a/data"));
    options->setJobType(str(c.jobType));
    options->setJobId(str("job-1"));
    if (!c.noTaskList) {
      auto tasks = std::make_shared<QvoBatchJobTaskList>();
      if (c.listTasks) {
        tasks->push_back(std::make_shared<QvoListDirBatchTask>(str(stored), false));
      } else {
        tasks->push_back(std::make_shared<QvoGetFileStatusBatchTask>(str(stored)));
      }
      options->setTaskList(tasks);
    }
    if (c.setOriginal) options->setString("QVO_BATCH_JOB_ORIGINAL_PATH_0", restored);
    if (c.setOriginal && c.taskNo != 0) options->setString("QVO_BATCH_JOB_ORIGINAL_PATH_3", restored);
    auto call = std::make_shared<UnifiedGetBatchJobResultCall>(options);

    auto ctx = perform(*store, call);

    EXPECT_EQ(ctx->getErrCode(), c.code);
    if (c.code != 0) {
      EXPECT_EQ(message(ctx), c.message);
    }
    EXPECT_EQ(call->getResult(), result);  // the result stays, rewritten as far as the hook got
    EXPECT_EQ(pathOf(status), c.path);
  }
}

// ---- permission pre-hook --------------------------------------------------------------------------------

TEST(UnifiedMetaPermissionTest, EveryBatchTaskAndBatchJobPathIsChecked) {
  auto meta = std::make_shared<SFakeMeta>();
  auto auth = std::make_shared<OAuthScript>();
  OScopedBackend objectStore{"QvdcStore", rBackendSetup(meta->group())};
  OScopedBackend authClient{"QvauthStore", oAuthClientSetup(auth)};
  NUnifiedStore store("vos://bkt-a/",
                      {{"fs.vos.endpoint", "oss.example.com"}, {"fs.vos.authorization.method", "ranger"}});
  ASSERT_TRUE(store.ctx->isOk()) << message(store.ctx);
  auth->result = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str("ak"), str("sk"));
  auth->takeAsked();

  auto batch = std::make_shared<UnifiedGetFileStatusBatchCall>(batchOptions({"vos://bkt-a/x", "vos://bkt-a/y"}));
  auto ctx = store.newCtx();
  store.store->perform(ctx, batch);
  EXPECT_TRUE(ctx->isOk()) << message(ctx);
  EXPECT_EQ(auth->takeAsked(), (std::vector<std::pair<std::string, int>>{{"vos://bkt-a/x", 9}, {"vos://bkt-a/y", 9}}));

  auto jobOptions = std::make_shared<QvoGetBatchJobResultOptions>();
  jobOptions->setPath(str("vos://bkt-a/z"));
  jobOptions->setJobType(str("REMOVE"));
  ctx = store.newCtx();
  store.store->perform(ctx, std::make_shared<UnifiedGetBatchJobResultCall>(jobOptions));
  EXPECT_TRUE(ctx->isOk()) << message(ctx);
  EXPECT_EQ(auth->takeAsked().size(), 1u);

  // A denial ends the batch before anything is sent; the caller's tasks stay as they were.
  auth->code = 5002;
  auth->message = "permission denied";
  auto options = batchOptions({"vos://bkt-a/x"});
  ctx = store.newCtx();
  store.store->perform(ctx, std::make_shared<UnifiedGetFileStatusBatchCall>(options));
  EXPECT_EQ(ctx->getErrCode(), 5002);
  EXPECT_EQ(*(*options->getTaskList())[0]->getPath(), "vos://bkt-a/x");
  EXPECT_EQ(meta->performed("getFileStatusBatch").size(), 1u);
}

}  // namespace
