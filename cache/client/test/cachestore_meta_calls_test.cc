// The cache store's metadata operation calls run through the store on the fake cache cluster:
// what each sends and answers, the per-call keys that replace typed options, the log lines of the
// common run, and the attribute changes that drop cached metadata only under strict metadata.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cachefs_fixture.h"
#include "ccapi/meta/qvfsx_meta_operation.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/vev2_glog.h"
#include "testing/log_capture.h"

namespace cachestore_meta_calls_test {

using cachefs::str;
using Ctx = std::shared_ptr<QvoStoreHandleCtx>;

// A local directory's cache set: DISTRIBUTED, WRITE_AROUND, metadata ONCE (the namespace answers
// status questions); its paths are unchanged by conversion.
const std::string kSet = "local:///tmp/qvfsx-cachestore-meta/once";
std::string at(const std::string& leaf) { return kSet + "/" + leaf; }
// The same on a bucket whose endpoint the settings give: the cache names its paths with the
// endpoint completed.
const std::string kBucketSet = "vos://bkt/meta-once";
const std::string kBucketSetAtEndpoint = "vos://bkt.vos.example:9000/meta-once";

// The standard view with that set added; the number of sets a store then knows.
std::size_t addMetaSet(cachefs::CacheFsCluster& fake) {
  qvtest::CacheClusterView view;
  auto sets = cachefs::standardSets();
  auto once = cachefs::cacheSet("meta-once", kSet, 0, 0);
  once.meta_policy = 1;
  sets.push_back(once);
  auto bucket = cachefs::cacheSet("meta-once-bucket", kBucketSet, 0, 0);
  bucket.meta_policy = 1;
  sets.push_back(bucket);
  view.cache_sets = sets;
  view.mounts = cachefs::standardMounts();
  view.mount_version = 1;
  fake.cluster.setView(view);
  return sets.size();
}

// Sets the process's verbosity for one scope (the log capture turns it to 99).
class Verbosity {
 public:
  explicit Verbosity(int v) : _previous(FLAGS_v.load()) { FLAGS_v.store(v); }
  ~Verbosity() { FLAGS_v.store(_previous); }

 private:
  int32_t _previous;
};

// Two connected stores on one cluster: the default settings, and strict metadata on.
class MetaCallsWorld {
 public:
  MetaCallsWorld() {
    const std::size_t count = addMetaSet(fake);
    store = fake.store();
    strict = fake.store({{"vozedevo.meta.strict.enable", "true"}});
    ok = cachefs::CacheFsCluster::waitForSets(store, count) && cachefs::CacheFsCluster::waitForSets(strict, count);
  }

  cachefs::CacheFsCluster fake;
  std::shared_ptr<QvfsxStoreSystem> store;
  std::shared_ptr<QvfsxStoreSystem> strict;
  bool ok = false;
};

class MetaCallsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { world = new MetaCallsWorld(); }
  static void TearDownTestSuite() {
    delete world;
    world = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(world->ok);
    world->fake.ns.clearRequests();
    world->fake.ns.failPath(at("fails"), 0);
  }

  static QvfsxMetaOperation& table(const std::shared_ptr<QvfsxStoreSystem>& s) {
    return *std::dynamic_pointer_cast<QvfsxMetaOperation>(s->getStoreOperation(QvoMetaOperation::kFamily));
  }
  // Runs a call through the store's perform; null calls are not run.
  static void perform(const std::shared_ptr<QvfsxStoreSystem>& s, const Ctx& ctx,
                      const std::shared_ptr<QvoOperationCall>& call) {
    ASSERT_NE(call, nullptr) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
    s->perform(ctx, call);
  }
  static std::vector<int> methods() {
    std::vector<int> ids;
    for (const auto& r : world->fake.ns.requests()) ids.push_back(r.method_id);
    return ids;
  }
  static Ctx handle(const std::shared_ptr<QvfsxStoreSystem>& s) { return cachefs::CacheFsCluster::handle(s); }

  static inline MetaCallsWorld* world = nullptr;
};

// Every offered operation on a path of a cache set: the one request it sends and its result.
TEST_F(MetaCallsTest, EachOfferedOperationRunsOnACachePath) {
  auto& ns = world->fake.ns;
  ns.putDirectory(at("tree"));
  ns.putFile(at("tree/f"), 7);
  ns.putSymlink(at("tree/l"), at("tree/f"));
  ns.putFile(at("tree/cut"), 9);
  ns.putFile(at("tree/gone"), 1);
  ns.putFile(at("tree/from"), 1);
  struct Case {
    const char* name;
    std::vector<int> sent;
    // Makes the call on `ctx`, runs it, checks its result.
    std::function<void(QvfsxMetaOperation&, const Ctx&)> run;
  };
  auto& s = world->store;
  const Case cases[] = {
      {"mkdir", {3039}, [&](QvfsxMetaOperation& t, const Ctx& c) {
         auto o = t.mkdirOptions(c);
         o->setPath(str(at("tree/made/deep")));
         o->setCreateParent(true);
         auto call = t.mkdirCall(c, o);
         perform(s, c, call);
         EXPECT_TRUE(call->getResult());
         auto made = ns.filelet(at("tree/made/deep"));
         EXPECT_TRUE(made && made->type == qvtest::CacheFilelet::Type::kDirectory);
       }},
      {"file status follows the link", {3009}, [&](QvfsxMetaOperation& t, const Ctx& c) {
         auto o = t.getFileStatusOptions(c);
         o->setPath(str(at("tree/l")));
         auto call = t.getFileStatusCall(c, o);
         perform(s, c, call);
         ASSERT_NE(call->getResult(), nullptr);
         EXPECT_EQ(call->getResult()->length, 7);
       }},
      {"link status", {3045}, [&](QvfsxMetaOperation& t, const Ctx& c) {
         auto o = t.getFileLinkStatusOptions(c);
         o->setPath(str(at("tree/l")));
         auto call = t.getFileLinkStatusCall(c, o);
         perform(s, c, call);
         ASSERT_NE(call->getResult(), nullptr);
         EXPECT_TRUE(call->getResult()->isSymlink());
       }},
      {"link target", {3045}, [&](QvfsxMetaOperation& t, const Ctx& c) {
         auto o = t.getLinkTargetOptions(c);
         o->setPath(str(at("tree/l")));
         auto call = t.getLinkTargetCall(c, o);
         perform(s, c, call);
         ASSERT_NE(call->getResult(), nullptr);
         EXPECT_NE(call->getResult()->find("tree/f"), std::string::npos) << *call->getResult();
       }},
      {"content summary", {3007}, [&](QvfsxMetaOperation& t, const Ctx& c) {
         auto o = t.getContentSummaryOptions(c);
         o->setPath(str(at("tree")));
         auto call = t.getContentSummaryCall(c, o);
         perform(s, c, call);
         ASSERT_NE(call->getResult(), nullptr);
         EXPECT_GE(call->getResult()->getFileCount(), 4);
       }},
      {"listing", {3010}, [&](QvfsxMetaOperation& t, const Ctx& c) {
         auto o = t.listDirOptions(c);
         o->setPath(str(at("tree")));
         o->setMaxKeys(1);  // never paged: every entry in one result
         auto call = t.listDirCall(c, o);
         perform(s, c, call);
         ASSERT_NE(call->getResult(), nullptr);
         ASSERT_NE(call->getResult()->getFileStatuses(), nullptr);
         EXPECT_GE(call->getResult()->getFileStatuses()->size(), 5u);
         EXPECT_FALSE(call->getResult()->isTruncated());
       }},
      {"create symlink", {3044}, [&](QvfsxMetaOperation& t, const Ctx& c) {
         auto o = t.createSymlinkOptions(c);
         o->setTarget(str(at("tree/f")));
         o->setLink(str(at("tree/l2")));
         auto call = t.createSymlinkCall(c, o);
         perform(s, c, call);
         EXPECT_TRUE(call->getResult());
         auto link = ns.filelet(at("tree/l2"));
         ASSERT_TRUE(link);
         EXPECT_EQ(link->target, at("tree/f"));
       }},
      {"truncate", {3027}, [&](QvfsxMetaOperation& t, const Ctx& c) {
         auto o = t.truncateOptions(c);
         o->setPath(str(at("tree/cut")));
         o->setSize(4);
         auto call = t.truncateCall(c, o);
         perform(s, c, call);
         EXPECT_TRUE(call->getResult());
         EXPECT_EQ(ns.requests(3027).at(0).fields.at("size"), "4");
       }},
      {"rename", {3003}, [&](QvfsxMetaOperation& t, const Ctx& c) {
         auto o = t.renameOptions(c);
         o->setOldPath(str(at("tree/from")));
         o->setNewPath(str(at("tree/to")));
         auto call = t.renameCall(c, o);
         perform(s, c, call);
         EXPECT_TRUE(call->getResult());
         EXPECT_TRUE(ns.filelet(at("tree/to")));
         EXPECT_FALSE(ns.filelet(at("tree/from")));
       }},
      {"remove", {3002}, [&](QvfsxMetaOperation& t, const Ctx& c) {
         auto o = t.removeOptions(c);
         o->setPath(str(at("tree/gone")));
         auto call = t.removeCall(c, o);
         perform(s, c, call);
         EXPECT_TRUE(call->getResult());
         EXPECT_FALSE(ns.filelet(at("tree/gone")));
       }},
      {"mknod completes the file, length -1", {3038}, [&](QvfsxMetaOperation& t, const Ctx& c) {
         auto o = t.mknodOptions(c);
         o->setPath(str(at("tree/f")));
         o->setPermission(0600);
         auto call = t.mknodCall(c, o);
         perform(s, c, call);
         EXPECT_TRUE(call->getResult());
         const auto sent = ns.requests(3038).at(0);
         EXPECT_EQ(sent.fields.at("length"), "-1");
         EXPECT_EQ(sent.fields.count("uploadId"), 0u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world->fake.ns.clearRequests();
    auto ctx = handle(s);
    c.run(table(s), ctx);
    EXPECT_EQ(ctx->getErrCode(), 0) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
    EXPECT_EQ(methods(), c.sent);
  }
}

// A removal of a path the namespace does not know answers false with an OK handle context.
TEST_F(MetaCallsTest, RemoveOfAMissingPathIsFalseWithoutStatus) {
  auto ctx = handle(world->store);
  auto o = table(world->store).removeOptions(ctx);
  o->setPath(str(at("never-there")));
  auto call = table(world->store).removeCall(ctx, o);
  perform(world->store, ctx, call);
  EXPECT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
  EXPECT_FALSE(call->getResult());
}

// A key of the options' own map beats the typed field; a value that is not a boolean is false;
// the link status has no key of its own.
TEST_F(MetaCallsTest, PerCallKeysBeatTypedOptions) {
  world->fake.ns.putFile(at("keys"), 1);
  struct Case {
    const char* name;
    bool link;
    bool typed;
    const char* key;  // null: absent
    const char* value;
    const char* sent;
  };
  const Case cases[] = {
      {"key false beats typed true", false, true, "QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "false", "0"},
      {"key true beats typed false", false, false, "QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "true", "1"},
      {"a key not a boolean gives false", false, true, "QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "yes please", "0"},
      {"no key: the typed flag", false, true, nullptr, nullptr, "1"},
      {"link status ignores the status key", true, true, "QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "false", "1"},
  };
  auto& t = table(world->store);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world->fake.ns.clearRequests();
    auto ctx = handle(world->store);
    std::shared_ptr<QvoOperationCall> call;
    if (c.link) {
      auto o = t.getFileLinkStatusOptions(ctx);
      o->setPath(str(at("keys")));
      o->setLsExtended(c.typed);
      if (c.key) o->setString(c.key, c.value);
      call = t.getFileLinkStatusCall(ctx, o);
    } else {
      auto o = t.getFileStatusOptions(ctx);
      o->setPath(str(at("keys")));
      o->setLsExtended(c.typed);
      if (c.key) o->setString(c.key, c.value);
      call = t.getFileStatusCall(ctx, o);
    }
    perform(world->store, ctx, call);
    EXPECT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
    const auto sent = world->fake.ns.requests();
    ASSERT_EQ(sent.size(), 1u);
    auto flag = sent[0].fields.find("lsExtended");
    EXPECT_EQ(flag == sent[0].fields.end() ? "0" : flag->second, c.sent);
  }
}

TEST_F(MetaCallsTest, RemoveKeysReachTheDeleteRequest) {
  auto& t = table(world->store);
  world->fake.ns.putFile(at("rm-keys"), 1);
  auto ctx = handle(world->store);
  auto o = t.removeOptions(ctx);
  o->setPath(str(at("rm-keys")));
  o->setIgnoreHidden(false);
  o->setDeleteWithVersions(true);
  o->setString("QVO_REMOVE_OPTS_IS_IGNORE_HIDDEN", "true");
  o->setString("QVO_REMOVE_OPTS_IS_DELETE_WITH_VERSIONS", "false");
  o->setString("QVO_REMOVE_OPTS_IS_RECURSIVE", "true");  // recursive has no key
  perform(world->store, ctx, t.removeCall(ctx, o));
  const auto sent = world->fake.ns.requests(3002);
  ASSERT_EQ(sent.size(), 1u);
  auto field = [&](const char* name) {
    auto it = sent[0].fields.find(name);
    return it == sent[0].fields.end() ? std::string("0") : it->second;
  };
  EXPECT_EQ(field("ignoreHidden"), "1");
  EXPECT_EQ(field("deleteWithVersions"), "0");
  EXPECT_EQ(field("recursive"), "0");
}

// The listing's detail and the rename's settings are handed to the cache call as the start and
// info lines show them.
TEST_F(MetaCallsTest, ListingAndRenameKeysBeatTypedOptions) {
  auto& t = table(world->store);
  world->fake.ns.putDirectory(at("lk"));
  world->fake.ns.putFile(at("lk/a"), 1);
  qvo::testing::LogCapture log;
  Verbosity v(3);
  auto ctx = handle(world->store);
  auto list = t.listDirOptions(ctx);
  list->setPath(str(at("lk")));
  list->setDetail(true);
  list->setString("QVO_LIST_OPTS_IS_DETAIL", "false");
  perform(world->store, ctx, t.listDirCall(ctx, list));
  EXPECT_TRUE(log.contains("List vos path " + at("lk") + " recursive 0 detail 0")) << log.text();
  EXPECT_TRUE(log.contains("Successfully list objects with prefix " + at("lk") + " recursive 0 result 1 dur "))
      << log.text();

  auto rename = t.renameOptions(ctx);
  rename->setOldPath(str(at("lk/a")));
  rename->setNewPath(str(at("lk/b")));
  rename->setAtomic(true);
  rename->setBatchSize(7);
  rename->setString("QVO_RENAME_OPTS_IS_ATOMIC_RENAME", "false");
  rename->setString("QVO_RENAME_OPTS_BATCH_SIZE", "not a number");
  rename->setString("QVO_RENAME_OPTS_IS_PREFIX_MOVE", "true");
  perform(world->store, ctx, t.renameCall(ctx, rename));
  EXPECT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
  EXPECT_TRUE(log.contains(" atomic 0 ignoreHidden 0 appendName 0 batchSize 0 prefixMove 1")) << log.text();
}

// The common run: a path that does not resolve gives one WARNING line and nothing else; lines
// need verbosity 3 (the listing's failure line 2); a failed call leaves a record result null.
TEST_F(MetaCallsTest, LogLinesAndResultsOfTheCommonRun) {
  auto& t = table(world->store);
  world->fake.ns.putFile(at("lines"), 3);
  auto status = [&](const std::string& path) {
    auto ctx = handle(world->store);
    auto o = t.getFileStatusOptions(ctx);
    o->setPath(str(path));
    auto call = t.getFileStatusCall(ctx, o);
    perform(world->store, ctx, call);
    return std::make_pair(ctx, call->getResult());
  };
  {
    qvo::testing::LogCapture log;
    Verbosity v(3);
    auto [ctx, result] = status("");
    EXPECT_EQ(ctx->getErrCode(), 1001);
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(world->fake.ns.requests().empty());
    const std::string text = log.ownText();
    EXPECT_NE(text.find("warning " + *ctx->getErrMsg()), std::string::npos) << text;
    EXPECT_EQ(text.find("info"), std::string::npos) << text;
  }
  {
    qvo::testing::LogCapture log;
    Verbosity v(2);
    auto [ctx, result] = status(at("lines"));
    EXPECT_NE(result, nullptr);
    EXPECT_EQ(log.ownText().find("GetFileStatus"), std::string::npos) << log.ownText();
  }
  {
    qvo::testing::LogCapture log;
    Verbosity v(3);
    auto [ctx, result] = status(at("lines"));
    EXPECT_NE(result, nullptr);
    EXPECT_TRUE(log.contains("GetFileStatus " + at("lines") + " lsExtend 0")) << log.ownText();
    EXPECT_TRUE(log.contains("Successfully GetFileStatus " + at("lines"))) << log.ownText();
  }
  {
    world->fake.ns.failPath(at("fails"), 14120, "refused here");
    qvo::testing::LogCapture log;
    Verbosity v(3);
    auto [ctx, result] = status(at("fails"));
    EXPECT_NE(ctx->getErrCode(), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(log.contains("Failed to GetFileStatus " + at("fails") + ", errorCode: " +
                             std::to_string(ctx->getErrCode()) + ", errorMessage: "))
        << log.ownText();
    EXPECT_FALSE(log.contains("Successfully")) << log.ownText();
  }
  {
    // The listing's failure line already at verbosity 2; its result stays null.
    qvo::testing::LogCapture log;
    Verbosity v(2);
    auto ctx = handle(world->store);
    auto o = t.listDirOptions(ctx);
    o->setPath(str(at("fails")));
    auto call = t.listDirCall(ctx, o);
    perform(world->store, ctx, call);
    EXPECT_NE(ctx->getErrCode(), 0);
    EXPECT_EQ(call->getResult(), nullptr);
    EXPECT_TRUE(log.contains("Failed list dir with prefix " + at("fails") + ", errorCode: ")) << log.ownText();
  }
  {
    // A failed mkdir: false, and its failure line.
    qvo::testing::LogCapture log;
    Verbosity v(3);
    auto ctx = handle(world->store);
    auto o = t.mkdirOptions(ctx);
    o->setPath(str(at("fails")));
    auto call = t.mkdirCall(ctx, o);
    perform(world->store, ctx, call);
    EXPECT_NE(ctx->getErrCode(), 0);
    EXPECT_FALSE(call->getResult());
    EXPECT_TRUE(log.contains("Failed to Create dir " + at("fails") + ", errorCode: ")) << log.ownText();
  }
}

// Create symlink resolves the target first: a target that does not resolve stops it before the
// link; a refusal of the namespace answers false.
TEST_F(MetaCallsTest, CreateSymlinkStopsAtTheFirstFailure) {
  auto& t = table(world->store);
  {
    qvo::testing::LogCapture log;
    auto ctx = handle(world->store);
    auto o = t.createSymlinkOptions(ctx);
    o->setTarget(str(""));
    o->setLink(str(at("sl")));
    auto call = t.createSymlinkCall(ctx, o);
    perform(world->store, ctx, call);
    EXPECT_EQ(ctx->getErrCode(), 1001);
    EXPECT_FALSE(call->getResult());
    EXPECT_TRUE(world->fake.ns.requests().empty());
  }
  world->fake.ns.failPath(at("fails"), 14111, "exists");
  qvo::testing::LogCapture log;
  Verbosity v(3);
  auto ctx = handle(world->store);
  auto o = t.createSymlinkOptions(ctx);
  o->setTarget(str(at("sl-target")));
  o->setLink(str(at("fails")));
  o->setCreateParent(true);
  auto call = t.createSymlinkCall(ctx, o);
  perform(world->store, ctx, call);
  EXPECT_NE(ctx->getErrCode(), 0);
  EXPECT_FALSE(call->getResult());
  EXPECT_TRUE(log.contains("Failed CreateSymlink linkPath " + at("fails") + " to targetPath " + at("sl-target") +
                           " createParent 1, errorCode: "))
      << log.text();
}

// The summary's success line carries its counts; a link target's carries the target and no
// duration; a rename the namespace answers false without a status logs the info line.
TEST_F(MetaCallsTest, SuccessLinesCarryTheResults) {
  auto& t = table(world->store);
  auto& ns = world->fake.ns;
  ns.putDirectory(at("sum"));
  ns.putFile(at("sum/a"), 5);
  ns.putFile(at("sum/b"), 6);
  ns.putSymlink(at("sum/l"), at("sum/a"));
  qvo::testing::LogCapture log;
  Verbosity v(3);

  auto ctx = handle(world->store);
  auto summary = t.getContentSummaryOptions(ctx);
  summary->setPath(str(at("sum")));
  auto summed = t.getContentSummaryCall(ctx, summary);
  perform(world->store, ctx, summed);
  ASSERT_NE(summed->getResult(), nullptr) << *ctx->getErrMsg();
  const auto& r = *summed->getResult();
  EXPECT_TRUE(log.contains("GetContentSummary " + at("sum")));
  EXPECT_TRUE(log.contains("Successfully GetContentSummary " + at("sum") + " fileSize " +
                           std::to_string(r.getFileSize()) + " fileCount " + std::to_string(r.getFileCount()) +
                           " directoryCount " + std::to_string(r.getDirectoryCount()) + " dur "))
      << log.text();

  auto target = t.getLinkTargetOptions(ctx);
  target->setPath(str(at("sum/l")));
  auto linked = t.getLinkTargetCall(ctx, target);
  perform(world->store, ctx, linked);
  ASSERT_NE(linked->getResult(), nullptr) << *ctx->getErrMsg();
  const std::string line = "Successfully GetLinkTarget " + at("sum/l") + " result " + *linked->getResult();
  const std::string text = log.text();
  const auto from = text.find(line);
  ASSERT_NE(from, std::string::npos) << text;
  EXPECT_EQ(text.substr(from, text.find('\n', from) - from), line);

  // The namespace does not know the source: false, no status, the info line.
  auto rename = t.renameOptions(ctx);
  rename->setOldPath(str(at("sum/none")));
  rename->setNewPath(str(at("sum/other")));
  auto renamed = t.renameCall(ctx, rename);
  perform(world->store, ctx, renamed);
  EXPECT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
  EXPECT_FALSE(renamed->getResult());
  EXPECT_TRUE(log.contains("Rename srcPath " + at("sum/none") + " in srcBucket ")) << log.text();
}

// Provider options of the record go to the handle context before the path is resolved; without
// them the handle context's own stay.
TEST_F(MetaCallsTest, ProviderOptionsReachTheHandleContext) {
  auto& t = table(world->store);
  auto given = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str("AK"), str("SK"));
  auto kept = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str("AK"), str("SK"));
  auto ctx = cachefs::CacheFsCluster::handle(world->store);
  ctx->setCredentialInfo(kept);
  auto o = t.getFileStatusOptions(ctx);
  o->setPath(str(""));  // refused by the resolution, after the hand-over
  perform(world->store, ctx, t.getFileStatusCall(ctx, o));
  EXPECT_EQ(ctx->getCredentialInfo(), kept);
  o->setProviderOptions(given);
  perform(world->store, ctx, t.getFileStatusCall(ctx, o));
  EXPECT_EQ(ctx->getCredentialInfo(), given);
}

// Set owner, permission and times change nothing on the cache: under strict metadata they drop
// the path's metadata (a recursive delete keeping the backend, then the parent's sync record);
// otherwise they send nothing and succeed, whatever the path.
TEST_F(MetaCallsTest, AttributeChangesDropMetadataOnlyWhenStrict) {
  enum class Op { kOwner, kPermission, kTimes };
  auto run = [&](const std::shared_ptr<QvfsxStoreSystem>& s, Op op, const std::string& path, Ctx* out) {
    auto& t = table(s);
    auto ctx = handle(s);
    *out = ctx;
    auto finish = [&](auto call) {
      perform(s, ctx, call);
      return call->getResult();
    };
    if (op == Op::kOwner) {
      auto o = t.setOwnerOptions(ctx);
      o->setPath(str(path));
      o->setUser(str("mallory"));
      return finish(t.setOwnerCall(ctx, o));
    }
    if (op == Op::kPermission) {
      auto o = t.setPermissionOptions(ctx);
      o->setPath(str(path));
      o->setPermission(0777);
      return finish(t.setPermissionCall(ctx, o));
    }
    auto o = t.setTimesOptions(ctx);
    o->setPath(str(path));
    o->setModificationTime(12345);
    return finish(t.setTimesCall(ctx, o));
  };
  for (Op op : {Op::kOwner, Op::kPermission, Op::kTimes}) {
    SCOPED_TRACE(static_cast<int>(op));
    // Not strict: success without a look at the path, even an empty one.
    world->fake.ns.clearRequests();
    Ctx ctx;
    EXPECT_TRUE(run(world->store, op, "", &ctx));
    EXPECT_TRUE(ctx->isOk());
    EXPECT_TRUE(world->fake.ns.requests().empty());

    // Strict: one recursive delete of the metadata, then the parent's sync record.
    world->fake.ns.putDirectory(at("attr"));
    world->fake.ns.putFile(at("attr/f"), 5);
    world->fake.ns.clearRequests();
    EXPECT_TRUE(run(world->strict, op, at("attr/f"), &ctx));
    EXPECT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
    EXPECT_EQ(methods(), (std::vector<int>{3002, 3036}));
    const auto del = world->fake.ns.requests(3002).at(0);
    EXPECT_EQ(del.path, at("attr/f"));
    EXPECT_EQ(del.fields.at("recursive"), "1");
    EXPECT_EQ(del.fields.at("reserveRemoteStore"), "1");
    EXPECT_EQ(del.attachment.find("mallory"), std::string::npos);

    // Strict, a path that does not resolve: false, the resolution's status, nothing sent.
    world->fake.ns.clearRequests();
    EXPECT_FALSE(run(world->strict, op, "", &ctx));
    EXPECT_EQ(ctx->getErrCode(), 1001);
    EXPECT_TRUE(world->fake.ns.requests().empty());
  }
}

// With asynchronous performs the store runs each call on a light task and waits: the same
// result and status as a run on the caller's thread.
TEST(MetaCallsAsyncTest, AsyncPerformGivesTheSameAnswer) {
  cachefs::CacheFsCluster fake;
  const std::size_t count = addMetaSet(fake);
  auto store = fake.store({{"vozedevo.async.enable", "true"}});
  ASSERT_TRUE(cachefs::CacheFsCluster::waitForSets(store, count));
  fake.ns.putFile(at("async"), 13);
  auto table = std::dynamic_pointer_cast<QvfsxMetaOperation>(store->getStoreOperation(QvoMetaOperation::kFamily));
  ASSERT_NE(table, nullptr);
  auto ctx = cachefs::CacheFsCluster::handle(store);
  auto o = table->getFileStatusOptions(ctx);
  o->setPath(str(at("async")));
  auto call = table->getFileStatusCall(ctx, o);
  store->perform(ctx, call);
  call->wait(ctx);
  EXPECT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
  ASSERT_NE(call->getResult(), nullptr);
  EXPECT_EQ(call->getResult()->length, 13);
}

// A caller's bucket path without its endpoint: the cache asks for it with the endpoint completed,
// and hands the statuses back named after the path the caller gave, link targets included.
TEST_F(MetaCallsTest, StatusesOfAPathWithoutEndpointCarryTheCallersName) {
  auto& ns = world->fake.ns;
  ns.putDirectory(kBucketSetAtEndpoint + "/dir");
  ns.putFile(kBucketSetAtEndpoint + "/dir/f", 3);
  ns.putSymlink(kBucketSetAtEndpoint + "/dir/l", kBucketSetAtEndpoint + "/dir/f");
  auto& s = world->store;
  auto& t = table(s);
  const std::string dir = kBucketSet + "/dir";
  struct Case {
    const char* name;
    std::function<std::vector<std::shared_ptr<QvoFileStatus>>(const Ctx&)> run;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"file status",
       [&](const Ctx& c) {
         auto o = t.getFileStatusOptions(c);
         o->setPath(str(dir + "/f"));
         auto call = t.getFileStatusCall(c, o);
         perform(s, c, call);
         return std::vector<std::shared_ptr<QvoFileStatus>>{call->getResult()};
       },
       {dir + "/f"}},
      {"link status",
       [&](const Ctx& c) {
         auto o = t.getFileLinkStatusOptions(c);
         o->setPath(str(dir + "/l"));
         auto call = t.getFileLinkStatusCall(c, o);
         perform(s, c, call);
         return std::vector<std::shared_ptr<QvoFileStatus>>{call->getResult()};
       },
       {dir + "/l"}},
      {"listing",
       [&](const Ctx& c) {
         auto o = t.listDirOptions(c);
         o->setPath(str(dir));
         auto call = t.listDirCall(c, o);
         perform(s, c, call);
         std::vector<std::shared_ptr<QvoFileStatus>> out;
         if (call->getResult() && call->getResult()->getFileStatuses()) out = *call->getResult()->getFileStatuses();
         return out;
       },
       {dir + "/f", dir + "/l"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns.clearRequests();
    Ctx ctx = handle(s);
    auto statuses = c.run(ctx);
    ASSERT_TRUE(ctx->isOk()) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
    ASSERT_FALSE(ns.requests().empty());
    EXPECT_EQ(ns.requests().back().path.rfind(kBucketSetAtEndpoint, 0), 0u) << ns.requests().back().path;
    std::vector<std::string> names;
    for (const auto& st : statuses) {
      ASSERT_NE(st, nullptr);
      ASSERT_NE(st->path, nullptr);
      names.push_back(*st->path->toString());
      // A link's target (a whole URL as the cache keeps it) carries the caller's scheme and
      // authority once.
      if (st->isSymlink()) {
        ASSERT_NE(st->symlink, nullptr);
        EXPECT_EQ(*st->symlink->toString(), dir + "/f");
      }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.paths);
  }
  // The link target likewise.
  Ctx ctx = handle(s);
  auto o = t.getLinkTargetOptions(ctx);
  o->setPath(str(dir + "/l"));
  auto call = t.getLinkTargetCall(ctx, o);
  perform(s, ctx, call);
  ASSERT_TRUE(ctx->isOk()) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
  ASSERT_NE(call->getResult(), nullptr);
  EXPECT_EQ(*call->getResult(), dir + "/f");
}

}  // namespace cachestore_meta_calls_test
