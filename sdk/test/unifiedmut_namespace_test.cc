// mkdir, remove, truncate, rename and their batch forms through the unified store, on fake back
// ends with an in-memory namespace.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/common/unified_store_context.h"
#include "core/common/unified_store_system.h"
#include "core/meta/unified_mkdir_call.h"
#include "core/meta/unified_remove_batch_call.h"
#include "core/meta/unified_remove_call.h"
#include "core/meta/unified_rename_batch_call.h"
#include "core/meta/unified_rename_call.h"
#include "core/meta/unified_truncate_call.h"
#include "core/qvo_file_status.h"
#include "core/qvo_status.h"
#include "helpers/n_fake_backend.h"
#include "helpers/o_fake_stores.h"
#include "testing/log_capture.h"
#include "helpers/s_fake_meta.h"

namespace {

// Options carry paths as shared string pointers, where null and "" are distinct inputs. This
// helper yields a non-null pointer even for "", so a test that wants a missing path has to pass
// nullptr itself.
std::shared_ptr<std::string> str(const std::string& s) { return std::make_shared<std::string>(s); }

// A context may hold no message at all. Null is turned into an empty string so that the value can
// be compared or streamed into a failure text; a null and an empty message therefore look the same
// here.
std::string msg(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return m ? *m : std::string();
}

// Fixture that puts two separate fakes behind the local and the HDFS store, so a test can tell
// which of them was reached. Googletest builds a new fixture object for each test, so recorded
// calls and scripted answers do not carry over.
class UnifiedMutNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the local fake is switched to the in-memory tree here. Tests that check for existing or
    // missing entries therefore use local paths, while those on HDFS paths look at recorded calls
    // and scripted answers.
    backend->useTree = true;
    fakes.behavior("LocalStore").groups[1] = backend->group();
    fakes.behavior("HdfsStore").groups[1] = hdfs->group();
  }

  // A failed open is recorded with EXPECT_TRUE because ASSERT macros return void and cannot be
  // used in a function that returns a value. The test carries on after such a failure, so its
  // later errors may just follow from this one.
  SUnifiedStore open(std::map<std::string, std::string> options = {}) {
    auto unified = SUnifiedStore::open("local:///", options);
    EXPECT_TRUE(unified.initCtx->isOk()) << msg(unified.initCtx);
    return unified;
  }

  // Call has to be named at the call site, while Options is deduced from the argument. The status
  // of the operation ends up in ctx and its result in the returned call, so tests check both. The
  // caller's own options pointer is handed over, which lets a test verify afterwards whether that
  // record was changed.
  template <typename Call, typename Options>
  std::shared_ptr<Call> perform(const SUnifiedStore& unified, const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                const std::shared_ptr<Options>& options) {
    auto call = std::make_shared<Call>(options);
    unified.store->perform(ctx, call);
    return call;
  }

  std::shared_ptr<QvoMkdirOptions> mkdirOptions(const std::string& path, bool createParent) {
    auto options = std::make_shared<QvoMkdirOptions>();
    options->setPath(str(path));
    options->setCreateParent(createParent);
    return options;
  }

  std::shared_ptr<QvoRenameOptions> renameOptions(const std::string& from, const std::string& to) {
    auto options = std::make_shared<QvoRenameOptions>();
    options->setOldPath(from.empty() ? nullptr : str(from));
    options->setNewPath(to.empty() ? nullptr : str(to));
    return options;
  }

  // QvdcStore is faked too but gets no group in SetUp; the catalog test adds one before it opens
  // its store.
  NFakeBackends fakes{{"LocalStore", "HdfsStore", "QvdcStore"}};
  std::shared_ptr<SFakeMeta> backend = std::make_shared<SFakeMeta>();
  std::shared_ptr<SFakeMeta> hdfs = std::make_shared<SFakeMeta>();
};

// ---- end to end ---------------------------------------------------------------------------------

TEST_F(UnifiedMutNamespaceTest, MkdirRenameRemoveEndToEnd) {
  auto unified = open();
  auto ctx = unified.newCtx();

  // Neither data nor data/in exists yet, so this needs create-parent to succeed on the tree.
  auto mkdir = perform<UnifiedMkdirCall>(unified, ctx, mkdirOptions("local:///data/in/day1", true));
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  EXPECT_TRUE(mkdir->getResult());
  EXPECT_TRUE(backend->isDir("local:///data/in/day1"));

  // Renaming a directory has to take its content along: in/day1 becomes out/day1, and nothing may
  // stay under the old name.
  auto rename = perform<UnifiedRenameCall>(unified, ctx, renameOptions("local:///data/in", "local:///data/out"));
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  EXPECT_TRUE(rename->getResult());
  EXPECT_TRUE(backend->isDir("local:///data/out/day1"));
  EXPECT_FALSE(backend->exists("local:///data/in"));

  auto removeOptions = std::make_shared<QvoRemoveOptions>();
  removeOptions->setPath(str("local:///data/out"));
  // The recursive flag has not been set on this record and out still holds day1, so the remove
  // must fail and leave the tree as it was.
  auto notRecursive = perform<UnifiedRemoveCall>(unified, ctx, removeOptions);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::DIR_NOT_EMPTY_NOT_RECURSIVE);
  EXPECT_FALSE(notRecursive->getResult());
  EXPECT_TRUE(backend->exists("local:///data/out/day1"));

  // The first context already holds the error of the refused remove. A new one makes sure that the
  // status read below belongs to the second remove alone.
  auto ctx2 = unified.newCtx();
  // The same record is used again with the flag switched on. The back end holds copies, so the
  // record of the earlier call is not affected by this.
  removeOptions->setRecursive(true);
  auto remove = perform<UnifiedRemoveCall>(unified, ctx2, removeOptions);
  ASSERT_TRUE(ctx2->isOk()) << msg(ctx2);
  EXPECT_TRUE(remove->getResult());
  // Only out and its child are gone; the parent directory stays.
  EXPECT_EQ(backend->entries(), std::set<std::string>{"local:///data"});

  // The back end never saw the caller's handle context, and got a copy of each record.
  for (const auto& record : backend->performed()) {
    EXPECT_NE(record.ctx, ctx);
    EXPECT_NE(record.ctx, ctx2);
    EXPECT_NE(record.options.get(), removeOptions.get());
  }
  // The recursive flag reached the back end; the caller's record keeps its path.
  auto removes = backend->performed("remove");
  // The refused remove reached the back end as well and counts as the first of the two, so index 1
  // is the recursive one.
  ASSERT_EQ(removes.size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<QvoRemoveOptions>(removes[1].options)->isRecursive());
  EXPECT_EQ(*removeOptions->getPath(), "local:///data/out");
}

TEST_F(UnifiedMutNamespaceTest, BackendFailureKeepsResultAndRemoveTakesResultAnyway) {
  auto unified = open();
  // Truncate takes the back end's result on success only.
  backend->answer("truncate") = SAnswer{.code = 3001, .message = "no such file", .result = true};
  auto ctx = unified.newCtx();
  auto truncateOptions = std::make_shared<QvoTruncateOptions>();
  truncateOptions->setPath(str("local:///f"));
  auto truncate = perform<UnifiedTruncateCall>(unified, ctx, truncateOptions);
  EXPECT_EQ(ctx->getErrCode(), 3001);
  EXPECT_EQ(msg(ctx), "no such file");
  // The scripted answer carries a true result along with code 3001. Reading false here proves that
  // the result was dropped and not merely absent.
  EXPECT_FALSE(truncate->getResult());

  // Remove takes the back end's result whatever its status.
  backend->answer("remove") = SAnswer{.code = 2000, .message = "network", .result = true};
  auto ctx2 = unified.newCtx();
  auto removeOptions = std::make_shared<QvoRemoveOptions>();
  removeOptions->setPath(str("local:///f"));
  auto remove = perform<UnifiedRemoveCall>(unified, ctx2, removeOptions);
  EXPECT_EQ(ctx2->getErrCode(), 2000);
  // A true result from a remove does not mean that it succeeded. Callers have to look at the
  // context, which holds 2000 here.
  EXPECT_TRUE(remove->getResult());
}

TEST_F(UnifiedMutNamespaceTest, RefusedOperationIsAFailure) {
  auto unified = open();
  ::qvo::testing::LogCapture log;
  backend->answer("truncate") = SAnswer{.refuse = true, .refuseMessage = "local store not support truncate yet."};
  auto ctx = unified.newCtx();
  auto options = std::make_shared<QvoTruncateOptions>();
  options->setPath(str("local:///f"));
  auto call = perform<UnifiedTruncateCall>(unified, ctx, options);
  // A refusal comes with no status code in the script, so the unified store has to turn it into
  // NOT_SUPPORTED itself, with the back end's text as the message. Without that, the untouched
  // context would read as success.
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(msg(ctx), "local store not support truncate yet.");
  EXPECT_FALSE(call->getResult());
  EXPECT_TRUE(backend->performed().empty());
  EXPECT_TRUE(log.contains("local store not support truncate yet."));
}

TEST_F(UnifiedMutNamespaceTest, ClosingStoreRefusesBeforeResolving) {
  auto unified = open();
  auto context = unified.store->getUnifiedStoreContext();
  // Destroying the store context puts it into the closing state while the store object stays
  // usable. It gets a handle context of its own so that its status cannot mix with that of the
  // mkdir below.
  context->destroy(unified.newCtx());
  ::qvo::testing::LogCapture log;
  auto ctx = unified.newCtx();
  auto call = perform<UnifiedMkdirCall>(unified, ctx, mkdirOptions("local:///x", false));
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(msg(ctx), "UnifiedSystem is closing");
  EXPECT_TRUE(log.contains("UnifiedSystem is closing, return"));
  EXPECT_FALSE(call->getResult());
  // The refused call must also give back its entrance, or the count would stay above zero after an
  // early return.
  EXPECT_EQ(context->getEntranceCount(), 0);
  // No call was even built, so the closing check comes before the back end is involved.
  EXPECT_TRUE(backend->built().empty());
}

TEST_F(UnifiedMutNamespaceTest, UnresolvablePathFailsWith4112) {
  auto unified = open();
  // Three ways in which a path cannot be resolved: null, empty, and text without a scheme. All
  // must end in the same code.
  for (std::shared_ptr<std::string> path : {std::shared_ptr<std::string>(), str(""), str("not a uri")}) {
    auto ctx = unified.newCtx();
    auto options = std::make_shared<QvoMkdirOptions>();
    options->setPath(path);
    perform<UnifiedMkdirCall>(unified, ctx, options);
    // The null case has to be told apart before printing, since dereferencing it would crash the
    // test.
    EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_PATH) << (path ? *path : "<null>");
  }
  EXPECT_TRUE(backend->built().empty());
}

// ---- mkdir table walk -----------------------------------------------------------------------------

TEST(UnifiedMkdirParent, ParentOfKeepsAuthorityAndTrimsSlashes) {
  // A trailing slash is dropped before the last segment is cut, so ".../tbl-t1/a/" gives
  // ".../tbl-t1" and not ".../tbl-t1/a". User info and port stay part of the authority. The root
  // is its own parent, so a loop that climbs with this function needs another stop condition. Text
  // that is not a URI gives an empty string.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"wyke://clg-demo/db1/tbl-t1/a/b", "wyke://clg-demo/db1/tbl-t1/a"},
      {"wyke://clg-demo/db1/tbl-t1/a/", "wyke://clg-demo/db1/tbl-t1"},
      {"wyke://clg-demo/db1", "wyke://clg-demo/"},
      {"wyke://clg-demo/", "wyke://clg-demo/"},
      {"wyke://u:p@h:9/a/b", "wyke://u:p@h:9/a"},
      {"no uri", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UnifiedMkdirCall::parentOf(c.in), c.out) << c.in;
}

// A unified store opened on a catalog root that a root policy maps onto a local directory, so
// that the catalog flag is set.
SUnifiedStore openCatalog() {
  return SUnifiedStore::open("wyke://clg-demo/", {{"fs.accessPolicies.discovery", "vos://warehouse/"},
                                                  {"fs.accessPolicies.enforceSuffix", "false"},
                                                  {"fs.vos.rootPolicies", "wyke://clg-demo/"},
                                                  {"fs.vos.endpoint", "endpoint.example"}});
}

TEST_F(UnifiedMutNamespaceTest, MkdirWalksCatalogTableLevelsDeepestFirst) {
  // Paths under the catalog are served by QvdcStore, which has no group yet. Pointing it at the
  // local fake makes the mkdir records land in backend.
  fakes.behavior("QvdcStore").groups[1] = backend->group();
  auto unified = openCatalog();
  ASSERT_TRUE(unified.initCtx->isOk()) << msg(unified.initCtx);
  // The walk over several levels depends on this flag. Without it a mkdir sends a single call,
  // whatever the path looks like, and the checks below would fail for an unrelated reason.
  ASSERT_TRUE(unified.store->getUnifiedStoreContext()->isMarskStore());
  backend->useTree = false;  // every level answers success
  auto ctx = unified.newCtx();
  auto options = mkdirOptions("wyke://clg-demo/db1/tbl-a/x/tbl-b/y", true);
  auto call = perform<UnifiedMkdirCall>(unified, ctx, options);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  EXPECT_TRUE(call->getResult());
  std::vector<std::string> levels;
  for (const auto& record : backend->performed("mkdir")) {
    levels.push_back(record.path);
    // The walk takes the place of create-parent, so the flag is cleared in the copy sent for each
    // level.
    EXPECT_FALSE(std::dynamic_pointer_cast<QvoMkdirOptions>(record.options)->isCreateParent());
  }
  // The walk starts at the full path and climbs to the topmost segment that starts with tbl-: y,
  // tbl-b, x, tbl-a. It does not stop at tbl-b, the first such segment it meets, and it does not
  // go on to db1.
  EXPECT_EQ(levels, (std::vector<std::string>{
                        "vos://warehouse/db1/tbl-a/x/tbl-b/y", "vos://warehouse/db1/tbl-a/x/tbl-b",
                        "vos://warehouse/db1/tbl-a/x", "vos://warehouse/db1/tbl-a"}));
  // The caller's record keeps the catalog path and its create-parent flag, although the calls
  // carried resolved paths and a cleared flag.
  EXPECT_EQ(*options->getPath(), "wyke://clg-demo/db1/tbl-a/x/tbl-b/y");
  EXPECT_TRUE(options->isCreateParent());

  // The second level fails: the first stays, the walk stops, the result is the first level's.
  backend->clear();
  // Answers are keyed by the resolved path, not by the catalog path. For .../tbl-t1/a/b the level
  // b succeeds, a fails with 5002, and tbl-t1 is not tried: two calls instead of three.
  backend->answer("mkdir", "vos://warehouse/db1/tbl-t1/a") = SAnswer{.code = 5002, .message = "denied"};
  auto ctx2 = unified.newCtx();
  auto call2 = perform<UnifiedMkdirCall>(unified, ctx2, mkdirOptions("wyke://clg-demo/db1/tbl-t1/a/b", true));
  EXPECT_EQ(ctx2->getErrCode(), 5002);
  // The result is still true although the context holds an error, so the two must be read
  // separately.
  EXPECT_TRUE(call2->getResult());
  EXPECT_EQ(backend->performed("mkdir").size(), 2u);

  // Without create-parent there is one level.
  backend->clear();
  auto ctx3 = unified.newCtx();
  perform<UnifiedMkdirCall>(unified, ctx3, mkdirOptions("wyke://clg-demo/db1/tbl-t2/a/b", false));
  EXPECT_EQ(backend->performed("mkdir").size(), 1u);
}

TEST_F(UnifiedMutNamespaceTest, MkdirOneLevelUnlessCatalogStore) {
  auto unified = open();
  auto ctx = unified.newCtx();
  // The path has a tbl- segment and create-parent is set, just as in the catalog test. Only the
  // kind of store differs, so the single call shows that the walk depends on the store and not on
  // the path.
  perform<UnifiedMkdirCall>(unified, ctx, mkdirOptions("local:///db1/tbl-t1/a/b", true));
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  auto mkdirs = backend->performed("mkdir");
  ASSERT_EQ(mkdirs.size(), 1u);
  EXPECT_EQ(mkdirs[0].path, "local:///db1/tbl-t1/a/b");
  // The flag is passed on unchanged here, which leaves creating the parents to the back end.
  EXPECT_TRUE(std::dynamic_pointer_cast<QvoMkdirOptions>(mkdirs[0].options)->isCreateParent());
}

// ---- remove of a cache-service root ----------------------------------------------------------------

class UnifiedRemoveRootTest : public UnifiedMutNamespaceTest {
 protected:
  void SetUp() override {
    // The base SetUp registers the local back end, which the probe below needs, so it has to run
    // first.
    UnifiedMutNamespaceTest::SetUp();
    // With code 1007 the cache hands the operation on to the back end. Setting it for all three
    // operations makes that the default; a test that wants the cache to decide overrides a single
    // answer.
    for (const char* op : {"getFileStatus", "mkdir", "remove"}) cache->answer(op) = SAnswer{.code = 1007};
    // The root check and re-creation run through the unified store's own metadata group.
    auto probe = SUnifiedStore::open("local:///");
    auto ctx = probe.newCtx();
    // Removing a root needs both of these calls. If either cannot be built, the tests of this
    // fixture are skipped instead of failing; a skip raised in SetUp also keeps the test body from
    // running.
    if (!probe.meta() || !probe.meta()->getFileStatusCall(ctx, std::make_shared<QvoGetFileStatusOptions>()) ||
        !probe.meta()->mkdirCall(ctx, std::make_shared<QvoMkdirOptions>())) {
      GTEST_SKIP() << "the unified metadata group of this build does not build get-file-status and mkdir calls";
    }
  }
  SUnifiedStore openWithCache() {
    return open({{"fs.xengine", "vozedevo"}});
  }
  // Declared before cacheClient because the lambda below reads it through this. Members are
  // destroyed in reverse order, so the cache also outlives the scoped back end.
  std::shared_ptr<SFakeMeta> cache = std::make_shared<SFakeMeta>();
  OScopedBackend cacheClient{"QvfsxStore", [this](OFakeStore& store) {
                               oCacheClientSetup({{"/", "local:///warm"}})(store);
                               store.groups[1] = cache->group();
                             }};
};

TEST_F(UnifiedRemoveRootTest, RemovedRootIsCreatedAgain) {
  backend->addDir("local:///warm");
  backend->addDir("local:///warm/part");
  auto unified = openWithCache();
  auto ctx = unified.newCtx();
  auto options = std::make_shared<QvoRemoveOptions>();
  options->setPath(str("tarvo://ns1/"));
  // The root holds the directory part, so a remove without this flag would fail as not empty.
  options->setRecursive(true);
  auto call = perform<UnifiedRemoveCall>(unified, ctx, options);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  EXPECT_TRUE(call->getResult());
  // Checked as a directory, removed with its content, created again empty.
  EXPECT_EQ(backend->performedOps(), (std::vector<std::string>{"getFileStatus", "remove", "mkdir"}));
  // The child part is gone while the root is there, which shows that the root was really removed
  // and made anew rather than left alone.
  EXPECT_EQ(backend->entries(), std::set<std::string>{"local:///warm"});
  auto mkdirs = backend->performed("mkdir");
  EXPECT_TRUE(std::dynamic_pointer_cast<QvoMkdirOptions>(mkdirs[0].options)->isCreateParent());
  // The cache was asked first each time and answered 1007.
  EXPECT_EQ(cache->performedOps(), (std::vector<std::string>{"getFileStatus", "remove", "mkdir"}));
}

TEST_F(UnifiedRemoveRootTest, RootThatIsAFileOrMissingIsNotRemoved) {
  auto unified = openWithCache();
  {
    // The root exists but is a file, so the status lookup succeeds and it is the directory check
    // that rejects it. The path has no trailing slash here and has one in the second block; both
    // forms count as the root.
    backend->addFile("local:///warm");
    auto ctx = unified.newCtx();
    auto options = std::make_shared<QvoRemoveOptions>();
    options->setPath(str("tarvo://ns1"));
    perform<UnifiedRemoveCall>(unified, ctx, options);
    EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_PATH);
    EXPECT_EQ(msg(ctx), "fsx root path is not valid");
  }
  {
    // The scripted answer takes precedence over the tree, where the file still exists. A failed
    // lookup keeps its own code and message and is not turned into INVALID_PATH.
    backend->answer("getFileStatus") = SAnswer{.code = 3001, .message = "gone"};
    auto ctx = unified.newCtx();
    auto options = std::make_shared<QvoRemoveOptions>();
    options->setPath(str("tarvo://ns1/"));
    perform<UnifiedRemoveCall>(unified, ctx, options);
    EXPECT_EQ(ctx->getErrCode(), 3001);
    EXPECT_EQ(msg(ctx), "gone");
  }
  // Covers both blocks: the root check comes before the remove, so a failed check leaves the data
  // alone.
  EXPECT_TRUE(backend->performed("remove").empty());
}

TEST_F(UnifiedRemoveRootTest, CacheAnswerEndsRemoveWithoutRecreation) {
  backend->addDir("local:///warm");
  // Only the remove answer changes. The status lookup still gets 1007 from the cache and finds the
  // directory in the back end, so the root check passes and the remove itself gets as far as the
  // cache.
  cache->answer("remove") = SAnswer{.code = 5002, .message = "denied by cache", .result = true};
  auto unified = openWithCache();
  auto ctx = unified.newCtx();
  auto options = std::make_shared<QvoRemoveOptions>();
  options->setPath(str("tarvo://ns1/"));
  auto call = perform<UnifiedRemoveCall>(unified, ctx, options);
  EXPECT_EQ(ctx->getErrCode(), 5002);
  EXPECT_TRUE(call->getResult());  // the cache's result, whatever its status
  EXPECT_TRUE(backend->performed("remove").empty());
  // The root is created again only after a remove that went through; here that would have shown up
  // as a mkdir.
  EXPECT_TRUE(backend->performed("mkdir").empty());
}

// ---- rename across stores --------------------------------------------------------------------------

TEST_F(UnifiedMutNamespaceTest, RenameAcrossRootsIsRefusedBeforeAnyCheck) {
  auto script = std::make_shared<OAuthScript>();
  script->result = std::make_shared<QvoAuthStsCredentialsProviderOptions>(str("e"), str("JSON"));
  OScopedBackend auth("QvauthStore", oAuthClientSetup(script));
  // Authorization is turned on for both stores so that the empty list of permission requests below
  // means something. With it off, nothing would be asked in any case.
  auto unified = open({{"fs.local.authorization.method", "ranger"}, {"fs.hdfs.authorization.method", "ranger"}});

  struct Case {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"local:///a", "hdfs://nn/a", "rename across stores is not supported. src=local://, dst=hdfs://nn"},
      {"hdfs://nn/a", "hdfs://nn:8020/a", "rename across stores is not supported. src=hdfs://nn, dst=hdfs://nn:8020"},
  };
  for (const auto& c : cases) {
    auto ctx = unified.newCtx();
    auto call = perform<UnifiedRenameCall>(unified, ctx, renameOptions(c.from, c.to));
    EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::RENAME_ACROSS_STORES) << c.from;
    EXPECT_EQ(msg(ctx), c.message);
    EXPECT_FALSE(call->getResult());
  }
  EXPECT_TRUE(script->takeAsked().empty());
  // The destination's store was not even created, so the refusal rests on the two paths alone.
  EXPECT_TRUE(fakes.created("HdfsStore").empty());
}

TEST_F(UnifiedMutNamespaceTest, RenameChecksBothPathsAndSendsSourceCredentials) {
  auto script = std::make_shared<OAuthScript>();
  script->result = std::make_shared<QvoAuthStsCredentialsProviderOptions>(str("e"), str("JSON"));
  OScopedBackend auth("QvauthStore", oAuthClientSetup(script));
  auto unified = open({{"fs.local.authorization.method", "ranger"}});
  // The tree needs the source file, or the rename itself would fail after both checks had passed.
  backend->addFile("local:///a");
  auto ctx = unified.newCtx();
  auto options = renameOptions("local:///a", "local:///b");
  perform<UnifiedRenameCall>(unified, ctx, options);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  // The source is asked for first, with 18, and the destination second, with 19. Both the order
  // and the numbers are part of what is checked.
  EXPECT_EQ(script->takeAsked(), (std::vector<std::pair<std::string, int>>{{"local:///a", 18}, {"local:///b", 19}}));
  auto renames = backend->performed("rename");
  ASSERT_EQ(renames.size(), 1u);
  auto sent = std::dynamic_pointer_cast<QvoRenameOptions>(renames[0].options);
  EXPECT_EQ(*sent->getOldPath(), "local:///a");
  EXPECT_EQ(*sent->getNewPath(), "local:///b");
  // Pointer equality: the credentials object returned by the check is attached to the copy that
  // goes to the back end.
  EXPECT_EQ(sent->getProviderOptions(), script->result);
  EXPECT_EQ(options->getProviderOptions(), nullptr);  // the caller's record is untouched

  // A refused destination stops the rename before any back end is asked.
  script->code = 5002;
  script->message = "no write";
  auto ctx2 = unified.newCtx();
  perform<UnifiedRenameCall>(unified, ctx2, renameOptions("local:///b", "local:///c"));
  EXPECT_EQ(ctx2->getErrCode(), 5002);
  // Still the one rename from the first half of the test.
  EXPECT_EQ(backend->performed("rename").size(), 1u);
}

TEST_F(UnifiedMutNamespaceTest, RenameWithMissingNewPathFailsWith4112) {
  auto unified = open();
  auto ctx = unified.newCtx();
  // The empty string becomes a null new path. The old path is valid, so the failure can only come
  // from the new one.
  perform<UnifiedRenameCall>(unified, ctx, renameOptions("local:///a", ""));
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_PATH);
  EXPECT_TRUE(backend->built().empty());
}

// ---- batch remove and rename ------------------------------------------------------------------------

TEST_F(UnifiedMutNamespaceTest, BatchAcrossRootsOrStoresIsRefusedAndListUntouched) {
  auto unified = open();
  struct Case {
    // In the first case the two ends of one task have different hosts. In the second the first
    // task is fine and the destination of the second task belongs to another store, so checking
    // only the first task would not be enough.
    std::vector<std::pair<std::string, std::string>> renames;
    std::string message;
  } cases[] = {
      {{{"hdfs://nn/a", "hdfs://other/a"}},
       "all path must be under the same root. root=hdfs://nn, path=hdfs://other/a"},
      {{{"hdfs://nn/a", "hdfs://nn/b"}, {"hdfs://nn/c", "local:///d"}},
       "all path must be under the same store systems. type=HdfsStore, realType=LocalStore"},
  };
  for (const auto& c : cases) {
    auto list = std::make_shared<QvoRenameBatchTaskList>();
    for (const auto& [from, to] : c.renames) list->push_back(std::make_shared<QvoRenameBatchTask>(str(from), str(to)));
    // Copies the pointers, not the tasks. The comparison after the call therefore also notices a
    // task object that was swapped for an equal one, which is what a successful batch does to the
    // list.
    auto before = *list;
    auto options = std::make_shared<QvoRenameBatchOptions>();
    options->setTaskList(list);
    auto ctx = unified.newCtx();
    auto call = perform<UnifiedRenameBatchCall>(unified, ctx, options);
    EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_VALUE);
    EXPECT_EQ(msg(ctx), c.message);
    EXPECT_EQ(*list, before);
    EXPECT_EQ(call->getResult(), nullptr);
  }
  {
    // Removes have one path per task, so here it is the second task that breaks the root set by
    // the first.
    auto list = std::make_shared<QvoRemoveBatchTaskList>();
    list->push_back(std::make_shared<QvoRemoveBatchTask>(str("hdfs://nn/a"), false));
    list->push_back(std::make_shared<QvoRemoveBatchTask>(str("hdfs://nn2/a"), false));
    auto options = std::make_shared<QvoRemoveBatchOptions>();
    options->setTaskList(list);
    auto ctx = unified.newCtx();
    perform<UnifiedRemoveBatchCall>(unified, ctx, options);
    EXPECT_EQ(msg(ctx), "all path must be under the same root. root=hdfs://nn, path=hdfs://nn2/a");
  }
  // Neither store may be involved, since a refusal after some tasks had been sent would leave a
  // batch half done.
  EXPECT_TRUE(hdfs->built().empty());
  EXPECT_TRUE(backend->built().empty());
}

TEST_F(UnifiedMutNamespaceTest, BatchGoesInOneCallWithResolvedTasks) {
  auto result = std::make_shared<QvoRemoveBatchResult>();
  hdfs->answer("removeBatch") = SAnswer{.result = result};
  auto unified = open();
  auto list = std::make_shared<QvoRemoveBatchTaskList>();
  list->push_back(std::make_shared<QvoRemoveBatchTask>(str("hdfs://nn/a//b/"), true));
  list->push_back(std::make_shared<QvoRemoveBatchTask>(str("hdfs://nn/c"), false));
  // Holding on to the old task keeps its memory in use, so the later pointer comparison cannot be
  // fooled by a new task at the same address.
  auto original = (*list)[0];
  auto options = std::make_shared<QvoRemoveBatchOptions>();
  options->setTaskList(list);
  auto ctx = unified.newCtx();
  auto call = perform<UnifiedRemoveBatchCall>(unified, ctx, options);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  EXPECT_EQ(call->getResult(), result);
  auto batches = hdfs->performed("removeBatch");
  // Two tasks make one back end call, not one call per task.
  ASSERT_EQ(batches.size(), 1u);
  auto sent = std::dynamic_pointer_cast<QvoRemoveBatchOptions>(batches[0].options)->getTaskList();
  ASSERT_EQ(sent->size(), 2u);
  // Each task keeps its own recursive flag and its place in the list when it is rebuilt with a
  // resolved path.
  EXPECT_TRUE((*sent)[0]->getRecursive());
  EXPECT_FALSE((*sent)[1]->getRecursive());
  // The caller's list holds new task objects with the resolved paths.
  EXPECT_NE((*list)[0], original);
  // Unlike the single calls, which leave the caller's record untouched, a successful batch changes
  // the caller's list. Code that reuses the list afterwards sees resolved paths.
  EXPECT_EQ(*(*list)[0]->getPath(), *(*sent)[0]->getPath());

  // A back end without batch calls refuses: a failure, not a silent success.
  auto ctx2 = unified.newCtx();
  auto renameList = std::make_shared<QvoRenameBatchTaskList>();
  renameList->push_back(std::make_shared<QvoRenameBatchTask>(str("local:///a"), str("local:///b")));
  auto renameOptions = std::make_shared<QvoRenameBatchOptions>();
  renameOptions->setTaskList(renameList);
  backend->answer("renameBatch") = SAnswer{.refuse = true, .refuseMessage = "current store not support rename batch yet."};
  auto rename = perform<UnifiedRenameBatchCall>(unified, ctx2, renameOptions);
  EXPECT_EQ(ctx2->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(msg(ctx2), "current store not support rename batch yet.");
  EXPECT_EQ(rename->getResult(), nullptr);

  // An empty task list.
  auto ctx3 = unified.newCtx();
  // No task list is set on these options, and the call must report that as an error instead of
  // succeeding with nothing to do.
  auto empty = std::make_shared<QvoRemoveBatchOptions>();
  perform<UnifiedRemoveBatchCall>(unified, ctx3, empty);
  EXPECT_EQ(ctx3->getErrCode(), QvoStatusCode::INVALID_VALUE);
  EXPECT_EQ(msg(ctx3), "Task list is empty");
}

TEST_F(UnifiedMutNamespaceTest, BatchTasksPassThePermissionCheck) {
  auto script = std::make_shared<OAuthScript>();
  script->result = std::make_shared<QvoAuthStsCredentialsProviderOptions>(str("e"), str("JSON"));
  OScopedBackend auth("QvauthStore", oAuthClientSetup(script));
  auto unified = open({{"fs.hdfs.authorization.method", "ranger"}});
  auto list = std::make_shared<QvoRenameBatchTaskList>();
  list->push_back(std::make_shared<QvoRenameBatchTask>(str("hdfs://nn/a"), str("hdfs://nn/b")));
  auto options = std::make_shared<QvoRenameBatchOptions>();
  options->setTaskList(list);
  script->code = 5002;
  script->message = "denied";
  auto ctx = unified.newCtx();
  perform<UnifiedRenameBatchCall>(unified, ctx, options);
  EXPECT_EQ(ctx->getErrCode(), 5002);
  EXPECT_EQ(script->takeAsked(), (std::vector<std::pair<std::string, int>>{{"hdfs://nn/a", 18}}));
  // The denial covers the whole batch, so nothing is sent to the back end.
  EXPECT_TRUE(hdfs->performed().empty());
}

}  // namespace
