// The cache store system, its context and its handle context: the export of internal codes, the
// tables by family, capabilities per path, path resolution through the mount table, identity,
// creation and perform.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "cachefs_fixture.h"
#include "call/qvfsx_call_common.h"
#include "ccapi/cache/qvfsx_cache_operation.h"
#include "ccapi/io/qvfsx_io_operation.h"
#include "ccapi/meta/qvfsx_meta_operation.h"
#include "ccapi/object/qvfsx_object_operation.h"
#include "client/qvfsx_client_mount_points_manager.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_storage_volume.h"
#include "context/qvfsx_io_context.h"
#include "core/qvo_io_context.h"
#include "core/qvo_meta_operation_calls.h"
#include "core/qvo_path.h"
#include "core/qvo_store_operation.h"
#include "core/qvo_store_repository.h"
#include "core/qvo_store_service.h"
#include "testing/log_capture.h"

namespace {

using cachefs::CacheFsCluster;
using cachefs::str;

std::string messageOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  return ctx->getErrMsg() ? *ctx->getErrMsg() : "<none>";
}

// Codes up to 10000, negative ones included, leave as 2000 with the original code folded into the
// text. Codes above 10000 lose 10000 and keep their message, so 14112 leaves as 4112 and 10001 as
// 1.
TEST(CacheStoreTest, ExportRule) {
  struct Case {
    int32_t internal;
    const char* message;  // null: none
    int32_t code;
    const char* exported;
  };
  // The rows 10000 and 10001 stand on either side of the boundary. The row with a null message
  // still gets the full prefix, with nothing after "ErrorMsg: ".
  const Case cases[] = {
      {112, "boom", 2000, "ErrorCode=112, ErrorMsg: boom"},
      {-1, nullptr, 2000, "ErrorCode=-1, ErrorMsg: "},
      {-5, "reset", 2000, "ErrorCode=-5, ErrorMsg: reset"},
      {10000, "edge", 2000, "ErrorCode=10000, ErrorMsg: edge"},
      {10001, "one above", 1, "one above"},
      {11007, "Local cache", 1007, "Local cache"},
      {13001, "not found", 3001, "not found"},
      {14112, "Input path is empty.", 4112, "Input path is empty."},
  };
  for (const auto& c : cases) {
    auto ctx = std::make_shared<QvfsxStoreHandleCtx>();
    QvfsxCallCommon2::setStatus(ctx, c.internal, c.message ? str(c.message) : nullptr);
    EXPECT_EQ(ctx->getErrCode(), c.code) << c.internal;
    EXPECT_EQ(messageOf(ctx), c.exported) << c.internal;
    // The exported status must still be the derived type, since a plain base status would make
    // this cast fail.
    EXPECT_NE(std::dynamic_pointer_cast<QvfsxStatus>(ctx->getStatus()), nullptr);
    // This runs on the context that still holds the failure from above, so it shows that 0
    // replaces an earlier error and drops the text passed along with it.
    QvfsxCallCommon2::setStatus(ctx, 0, str("ignored"));
    EXPECT_TRUE(ctx->isOk()) << "0 clears " << c.internal;
    EXPECT_EQ(ctx->getErrMsg(), nullptr);
  }
}

// The handle context only stores what it is given; the conversion belongs to
// QvfsxCallCommon2::setStatus. The same 14112 that leaves as 4112 there stays 14112 here.
TEST(CacheStoreTest, HandleContextKeepsCodesAndItsStatusType) {
  auto ctx = std::make_shared<QvfsxStoreHandleCtx>();
  EXPECT_TRUE(ctx->isOk());
  ASSERT_NE(std::dynamic_pointer_cast<QvfsxStatus>(ctx->getStatus()), nullptr);
  ctx->setError(14112, "as is");
  EXPECT_EQ(ctx->getErrCode(), 14112) << "the handle context converts nothing";
  ctx->clear();
  EXPECT_TRUE(ctx->isOk());
  // Checked again after clear, because a reset that put in a plain base status would break code
  // that casts to QvfsxStatus.
  EXPECT_NE(std::dynamic_pointer_cast<QvfsxStatus>(ctx->getStatus()), nullptr);
  // The cast makes this a null C string, and the context must then report no message at all.
  ctx->setError(4112, static_cast<const char*>(nullptr));
  EXPECT_EQ(ctx->getErrMsg(), nullptr);

  // The cluster is a temporary that ends with this statement, so the store has to work without it
  // from here on.
  auto store = CacheFsCluster().store({}, "alice", false);
  // An IO context of the base type is accepted: the handle is still a QvfsxStoreHandleCtx, but its
  // typed getter gives null, so callers have to check it.
  auto other = store->createStoreHandleCtx(std::make_shared<QvoIOContext>());
  EXPECT_EQ(std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(other)->getQvfsxIOContext(), nullptr);
  auto own = std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(store->createStoreHandleCtx(std::make_shared<QvfsxIOContext>()));
  EXPECT_NE(own->getQvfsxIOContext(), nullptr);
  EXPECT_EQ(own->getQvfsxStoreSystem(), store);
  // This drops the last strong reference. If a handle context owned the store, the next check
  // would still find it. The store context, in contrast, stays reachable through the handle.
  store.reset();
  EXPECT_EQ(own->getQvfsxStoreSystem(), nullptr) << "the store is held weakly";
  EXPECT_NE(own->getQvfsxStoreContext(), nullptr);
}

// A table with a family number and nothing else. Registering it shows whether a slot accepts a
// newcomer, and its own type would show up if it displaced a real table.
class StoreTestTable : public QvoStoreOperation {
 public:
  explicit StoreTestTable(int16_t family) : QvoStoreOperation(family) {}
};

// Follows one store through its stages: no tables before init, fixed tables after it, and a second
// store whose init fails. The order matters, since the first checks hold only until init has run.
TEST(CacheStoreTest, TablesByFamily) {
  auto config = std::make_shared<QvoStoreConfig>();
  config->setString("vozedevo.tmp.data.cleaner.enable", "false");
  auto store = std::make_shared<QvfsxStoreSystem>(config, str("tarvo://ns/"));
  // The range runs past the families at both ends, so an index such as -1 or 7 must give null
  // instead of reaching outside the slots.
  for (int f = -1; f <= 7; ++f) EXPECT_EQ(store->getStoreOperation(f), nullptr) << "before init " << f;
  EXPECT_FALSE(store->registerStoreOperation(std::make_shared<StoreTestTable>(1))) << "no slots before init";
  // A handle context can be made before init and without an IO context; init needs one to report
  // its outcome.
  auto ctx = store->createStoreHandleCtx(nullptr);
  store->init(ctx, std::make_shared<QvoLoginUser>(str("alice")));
  ASSERT_TRUE(ctx->isOk());
  EXPECT_NE(std::dynamic_pointer_cast<QvfsxMetaOperation>(store->getStoreOperation(1)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<QvfsxObjectOperation>(store->getStoreOperation(3)), nullptr);
  ASSERT_NE(std::dynamic_pointer_cast<QvfsxCacheOperation>(store->getStoreOperation(5)), nullptr);
  // The answer depends on the path as well as on the capability: the same question is true for a
  // tarvo path and false for a vos one.
  EXPECT_TRUE(store->hasCapOf(ctx, QVO_OPERATION_CAP_XENGINE_PATH_REWRITE, str("tarvo://ns/x")));
  EXPECT_FALSE(store->hasCapOf(ctx, QVO_OPERATION_CAP_XENGINE_PATH_REWRITE, str("vos://bkt.ep/x")));

  // The store's tables stay in their slots: the first registered wins.
  for (int f : {1, 2, 3, 5}) {
    // The pointer is taken before the attempt, so the comparison below would notice a replaced
    // table and not just an emptied slot.
    auto kept = store->getStoreOperation(f);
    EXPECT_FALSE(store->registerStoreOperation(std::make_shared<StoreTestTable>(f))) << "slot " << f << " is taken";
    EXPECT_EQ(store->getStoreOperation(f), kept);
  }
  // Families 4 and 6 read as null below, yet registration is refused: an empty slot is not a free
  // one.
  EXPECT_FALSE(store->registerStoreOperation(std::make_shared<StoreTestTable>(4))) << "no authorization family";
  EXPECT_FALSE(store->registerStoreOperation(std::make_shared<StoreTestTable>(6)));
  for (int f : {-1, 0, 4, 6, 7}) EXPECT_EQ(store->getStoreOperation(f), nullptr) << f;
  EXPECT_NE(std::dynamic_pointer_cast<QvfsxIOOperation>(store->getStoreOperation(2)), nullptr) << "the stream table";
  EXPECT_TRUE(store->hasCapOf(ctx, QVO_OPERATION_CAP_MKDIR, str("vos://bkt.ep/x"))) << "the context decides";
  EXPECT_FALSE(store->hasCapOf(ctx, QVO_OPERATION_CAP_CHECK_PERMISSION, str("vos://bkt.ep/x")));
  EXPECT_TRUE(ctx->isOk());
  // The identifier splits into two parts: 0x200CA has 2 above its low 16 bits and 0xCA within
  // them.
  EXPECT_EQ(QvfsxStoreSystem::getStoreCap(0x200CA), 2);
  EXPECT_EQ(QvfsxStoreSystem::getOperationCap(0x200CA), 0xCA);
  EXPECT_STREQ(QvfsxStoreSystem::type(), "qvfsx");

  // A failed init keeps the store uninitialised: nothing can be had from it.
  auto badConfig = std::make_shared<QvoStoreConfig>();
  // The value is no number, so init ends in 1008 and not in a silent default.
  badConfig->setString("vozedevo.stream.idle.time", "sixty");
  auto bad = std::make_shared<QvfsxStoreSystem>(badConfig, str("tarvo://ns/"));
  auto badCtx = bad->createStoreHandleCtx(nullptr);
  bad->init(badCtx, std::make_shared<QvoLoginUser>(str("alice")));
  EXPECT_EQ(badCtx->getErrCode(), 1008);
  // Both halves matter: family 2 cannot be registered again, and reading it still gives null, so a
  // caller cannot complete a half-started store by adding a table of its own.
  EXPECT_FALSE(bad->registerStoreOperation(std::make_shared<StoreTestTable>(2))) << "the stream table holds it";
  EXPECT_EQ(bad->getStoreOperation(2), nullptr);
}

// Two stores that differ only in the append setting answer the same questions. Each row holds the
// expected answer of both.
TEST(CacheStoreTest, CapabilitiesPerPath) {
  CacheFsCluster none;
  auto plain = none.store({}, "alice", false);
  auto append = none.store({{"vozedevo.vos.append.enable", "true"}}, "alice", false);
  struct Case {
    int id;
    const char* path;
    bool plain;
    bool append;
  };
  const Case cases[] = {
      {QVO_OPERATION_CAP_MKDIR, "vos://bkt/x", true, true},
      {QVO_OPERATION_CAP_FLUSH, "vos://bkt/x", false, true},
      {QVO_OPERATION_CAP_FLUSH, "s3://bkt/x", true, true},
      {QVO_OPERATION_CAP_FLUSH, "vos://bkt.wyke.example/x", true, true},
      {QVO_OPERATION_CAP_OPEN, "local:///tmp/x", true, true},
      {QVO_OPERATION_CAP_RENAME_GLOB, "vos://bkt/x", false, false},
      {QVO_OPERATION_CAP_GET_FINALIZE_REPLY, "vos://bkt/x", false, false},
      {QVO_OPERATION_CAP_CHECK_PERMISSION, "vos://bkt/x", false, false},
      {QVO_OPERATION_CAP_XENGINE_PATH_REWRITE, "tarvo://ns/x", true, true},
      {QVO_OPERATION_CAP_XENGINE_PATH_REWRITE, "hdfs://nn:8020/x", true, true},
      {QVO_OPERATION_CAP_XENGINE_PATH_REWRITE, "vos://bkt/x", false, false},
      {QVO_OPERATION_CAP_XENGINE_P2P_ACCELERATE, "tarvo://ns/x", false, false},
      {QVO_OPERATION_CAP_XENGINE_READ_CACHE, "vos://bkt/x", true, true},
      {QVO_OPERATION_CAP_XENGINE_READ_CACHE, "local:///x", true, true},
      {QVO_OPERATION_CAP_XENGINE_TIERED_CACHE, "s3://b/x", true, true},
  };
  for (const auto& c : cases) {
    for (const auto& [store, expected] : {std::pair{plain, c.plain}, std::pair{append, c.append}}) {
      auto ctx = store->createStoreHandleCtx(nullptr);
      // Asked of the store context directly, not through the store as in the table test.
      EXPECT_EQ(store->getStoreContext()->hasCapOf(ctx, c.id, str(c.path)), expected)
          << std::hex << c.id << " on " << c.path;
      // A missing capability is an answer and not an error, so the context stays ok for false as
      // well.
      EXPECT_TRUE(ctx->isOk()) << c.path;
    }
  }
  // Here false comes with an error, which lets a caller tell a bad path from a missing capability.
  // The code is the internal 14112, not yet reduced to 4112.
  for (const char* path : {"", "vos://", "not a url"}) {
    auto ctx = plain->createStoreHandleCtx(nullptr);
    EXPECT_FALSE(plain->getStoreContext()->hasCapOf(ctx, QVO_OPERATION_CAP_XENGINE_READ_CACHE, str(path))) << path;
    EXPECT_EQ(ctx->getErrCode(), 14112) << path;
    EXPECT_EQ(messageOf(ctx), "Invalid path.") << path;
  }
}

// Local and hdfs paths come back as they are, a vos path may gain an endpoint, and a tarvo path
// goes through the mount table, which needs a connected client.
TEST(CacheStoreTest, ResolveUri) {
  CacheFsCluster fake;
  auto store = fake.store();
  auto offline = fake.store({}, "alice", false);
  // The code and message are compared only when resolved is null; in the other rows they are
  // fillers.
  struct Case {
    const char* path;
    bool connected;
    const char* resolved;  // null: refused
    int32_t code;
    const char* message;
  };
  const Case cases[] = {
      {"", true, nullptr, 1001, "Input path is empty."},
      {"ftp://host/x", true, nullptr, 1002, "Scheme ftp not supported"},
      {"local:///tmp/x", true, "local:///tmp/x", 0, nullptr},
      {"vos://bkt/a/b", true, "vos://bkt.vos.example:9000/a/b", 0, nullptr},
      {"vos://bkt.elsewhere:81/a", true, "vos://bkt.elsewhere:81/a", 0, nullptr},
      {"vos://nobucketconf/a", true, nullptr, 1001, "Lack of endpoint."},
      {"vos:/broken", true, nullptr, 1001, "Input path is not valid"},
      {"hdfs://nn:8020/a", true, "hdfs://nn:8020/a", 0, nullptr},
      {"tarvo://ns/data/a/b", true, "vos://bkt/dist/a/b", 0, nullptr},
      {"tarvo://ns/data", true, "vos://bkt/dist", 0, nullptr},
      {"tarvo://ns/database/x", true, "tarvo://ns/database/x", 0, nullptr},
      {"tarvo://ns/lake/f", true, "local:///tmp/qvfsx-cachefs/lake/f", 0, nullptr},
      {"tarvo://ns/ftp/x", true, nullptr, 1001, "Actual scheme ftp not supported"},
      {"tarvo://ns/data/a", false, nullptr, 1007, "server not connected"},
      {"local:///tmp/x", false, "local:///tmp/x", 0, nullptr},
  };
  for (const auto& c : cases) {
    auto s = c.connected ? store : offline;
    // A new capture for each row, opened before the call, so a line logged by an earlier row
    // cannot satisfy the checks below.
    qvo::testing::LogCapture log;
    auto ctx = s->createStoreHandleCtx(nullptr);
    auto path = s->getStoreContext()->resolveUri(ctx, str(c.path));
    if (c.resolved == nullptr) {
      EXPECT_EQ(path, nullptr) << c.path;
      EXPECT_EQ(ctx->getErrCode(), c.code) << c.path;
      EXPECT_EQ(messageOf(ctx), c.message) << c.path;
    } else {
      ASSERT_NE(path, nullptr) << c.path << ": " << messageOf(ctx);
      EXPECT_EQ(*path->toString(), c.resolved) << c.path;
      EXPECT_TRUE(ctx->isOk()) << c.path;
    }
    // The caller sees "Lack of endpoint." while the log carries a different text, so both are
    // checked.
    if (std::string(c.path) == "vos://nobucketconf/a") {
      EXPECT_TRUE(log.contains("Endpoint can not be empty."));
    }
    // The endpoint is appended to the bucket: bkt and vos.example:9000 give bkt.vos.example:9000.
    if (std::string(c.path) == "vos://bkt/a/b") {
      EXPECT_TRUE(log.contains("Adding endpoint vos.example:9000"));
    }
  }

  // A context that already holds a failure: resolution ends in 1001 "url is not valid".
  auto failed = store->createStoreHandleCtx(nullptr);
  // A local path resolves on a fresh context, so the refusal comes from the old error alone. That
  // error is overwritten, and 3005 with its text is lost.
  failed->setError(3005, "earlier");
  EXPECT_EQ(store->getStoreContext()->resolveUri(failed, str("local:///x")), nullptr);
  EXPECT_EQ(failed->getErrCode(), 1001);
  EXPECT_EQ(messageOf(failed), "url is not valid");
}

TEST(CacheStoreTest, RootMountConsumesItsSlash) {
  CacheFsCluster fake;
  auto store = fake.store();
  qvtest::CacheClusterView view = fake.cluster.view();
  view.mounts->push_back({"/", "vos://bucket/"});
  // The wait below recognises the new table by this number.
  view.mount_version = 2;
  fake.cluster.setView(view);
  auto mounts = store->getInternalSystem()->getClientMountPointsManager();
  // The client takes up the new view on its own time. Resolving earlier could still use the old
  // table, in which /a/b has no mount.
  ASSERT_TRUE(cachefs::waitFor([&] { return mounts->getCurrentVersion() == 2; }));
  auto ctx = store->createStoreHandleCtx(nullptr);
  auto path = store->getStoreContext()->resolveUri(ctx, str("tarvo://ns/a/b"));
  ASSERT_NE(path, nullptr) << messageOf(ctx);
  EXPECT_EQ(*path->toString(), "vos://bucket/a/b");
  // Both "/" and /data match this path, so the result shows that the choice goes by length.
  path = store->getStoreContext()->resolveUri(ctx, str("tarvo://ns/data/a/b"));
  EXPECT_EQ(*path->toString(), "vos://bkt/dist/a/b") << "a longer mount wins over /";
}

// Covers the identity string of a configuration and the two ways to a store: through the
// repository and by create directly.
TEST(CacheStoreTest, IdentityAndCreation) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  // Even a failed identify returns a usable-looking string, so a caller has to look at the context
  // to notice the null configuration.
  EXPECT_EQ(QvfsxStoreSystem::identify(ctx, nullptr), "TYPE:QvfsxStore");
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(*ctx->getErrMsg(), "config is null");
  // Without a cache key the separating dot is left out as well.
  EXPECT_EQ(QvfsxStoreSystem::identify(std::make_shared<QvoHandleCtx>(), std::make_shared<QvoStoreConfig>()),
            "TYPE:QvfsxStore")
      << "an empty cache key";
  auto config = std::make_shared<QvfsxStoreConfig>();
  config->setUri(str("tarvo://ns/"));
  config->setString("vozedevo.tmp.data.cleaner.enable", "false");
  EXPECT_EQ(QvfsxStoreSystem::identify(std::make_shared<QvoHandleCtx>(), config),
            "TYPE:QvfsxStore." + *config->getCacheKey());

  // Through the store repository, as the core asks for a "QvfsxStore" configuration.
  auto repository = QvoStoreService::getInstance()->getStoreRepository();
  // The assignment inside the argument list replaces ctx, which still holds 4120, so the message
  // printed on failure belongs to this call.
  auto made = repository->getStore(ctx = std::make_shared<QvoHandleCtx>(), config);
  ASSERT_NE(made, nullptr) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
  EXPECT_NE(std::dynamic_pointer_cast<QvfsxStoreSystem>(made), nullptr);

  auto bad = std::make_shared<QvfsxStoreConfig>();
  bad->setString("vozedevo.read.only.enable", "yes");
  ctx = std::make_shared<QvoHandleCtx>();
  // A value that is neither true nor false makes creation fail as a whole: no store comes back,
  // and the message names both the value and its key.
  EXPECT_EQ(QvfsxStoreSystem::create(ctx, bad), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1008);
  EXPECT_EQ(*ctx->getErrMsg(), "Invalid bool type: yes for vozedevo.read.only.enable");
  // A fresh context again, since the old one holds 1008. Unlike identify, create reports no error
  // for a null configuration, so its null result has to be checked by itself.
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(QvfsxStoreSystem::create(ctx, nullptr), nullptr);
  EXPECT_TRUE(ctx->isOk());
}

// Replaces the work of a mkdir call with a probe that records its thread and leaves both a result
// and an error, so the tests can see where it ran and what reached the caller.
class StoreProbeCall : public QvoMkdirCall {
 public:
  StoreProbeCall() : QvoMkdirCall(std::make_shared<QvoMkdirOptions>()) {}
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    // The delay gives a perform that fails to wait time to return first, so the checks after it
    // would find the result unset.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    thread = std::this_thread::get_id();
    _result = true;
    ctx->setError(3005, "probe ran");
  }
  std::thread::id thread;
};

// In the first part perform returns only after the call has finished, whichever thread ran it.
// With a callback the caller has to wait for itself.
TEST(CacheStoreTest, PerformRunsOnTheCallersThreadOrWaitsForTheAsynchronousRun) {
  CacheFsCluster none;
  auto sync = none.store({}, "alice", false);
  auto async = none.store({{"vozedevo.async.enable", "true"}}, "alice", false);
  for (const auto& [store, onCaller] : {std::pair{sync, true}, std::pair{async, false}}) {
    auto call = std::make_shared<StoreProbeCall>();
    auto ctx = store->createStoreHandleCtx(nullptr);
    store->perform(ctx, call);
    EXPECT_TRUE(call->getResult()) << "final when perform returns";
    EXPECT_EQ(ctx->getErrCode(), 3005);
    // Reading the probe's thread here relies on perform having waited for the run.
    EXPECT_EQ(call->thread == std::this_thread::get_id(), onCaller);
  }
  // A call with a callback runs asynchronously whatever the setting; the callback sees the outcome.
  std::atomic<bool> called{false};
  auto call = std::make_shared<StoreProbeCall>();
  // The lambda refers to a local of this test and runs on another thread, hence the atomic flag
  // and the wait before the scope ends. Seeing 3005 means it runs after execute.
  call->setCallback([&](std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoCoreTask>) {
    called = ctx->getErrCode() == 3005;
  });
  auto ctx = sync->createStoreHandleCtx(nullptr);
  sync->perform(ctx, call);
  // The flag is read right after this, so wait must not return before the callback has finished.
  call->wait(ctx);
  EXPECT_TRUE(called.load());
  EXPECT_NE(call->thread, std::this_thread::get_id());
}

// The allowed directories are state of the whole process, so the test clears them at its start and
// at its end.
TEST(CacheStoreTest, RuntimeStartHandsOverTheShortCircuitDirectories) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array, and
  // the name is copied only after the call.
  char tmpl[] = "/tmp/qvfsx-shortcircuit-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  QvfsxLocalDataDirs::set("");
  // Establishes the starting point; without it a directory left from earlier could make the next
  // check pass.
  ASSERT_TRUE(QvfsxLocalDataDirs::resolveAllowed(dir).empty());
  CacheFsCluster none;
  // Creating the store is the only step between the two checks, so it must be what hands the
  // directory over.
  auto store = none.store({{"fs.vozedevo.client.shortcircuit.data.dirs", dir}}, "alice", false);
  EXPECT_FALSE(QvfsxLocalDataDirs::resolveAllowed(dir).empty());
  auto other = none.store({}, "alice", false);
  EXPECT_FALSE(QvfsxLocalDataDirs::resolveAllowed(dir).empty()) << "a store naming none keeps the process's";
  QvfsxLocalDataDirs::set("");
  ::rmdir(dir.c_str());
}

}  // namespace
