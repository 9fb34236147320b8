// Front-end calls of the file-system store on wyke:// against the fake namespace service: the
// request sequence of one run (the operation, the client's link look-ups after a link on the way,
// the operation once more), the code and the result, per call; empty and foreign paths; the
// factories; the log lines by verbosity; asynchronous runs.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ccapi/meta/qvfs_get_file_status_call.h"
#include "ccapi/meta/qvfs_mkdir_call.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/vev2_glog.h"
#include "front_fixture.h"
#include "runtime/coro/sync_await.h"
#include "runtime/fiber.h"

namespace nsfront {

enum class Op { kStatus, kMkdir, kMkdirParents, kRemove, kRename };

// Runs one call through the C interface; the result as text: the status's path and type, or
// "1"/"0".
std::string perform(qvo_handle_ctx_t ctx, Op op, const std::string& path, const std::string& second = "") {
  const std::string uri = "wyke://ns1" + path;
  switch (op) {
    case Op::kStatus: {
      qvo_file_status_t status = qvo_getFileStatus(ctx, uri.c_str(), nullptr);
      if (status == nullptr) return "null";
      std::string out = std::string(qvo_getFileStatusPath(status)) + " type " +
                        std::to_string(qvo_getFileStatusType(status)) + " size " +
                        std::to_string(qvo_getFileStatusSize(status));
      qvo_freeFileStatus(status);
      return out;
    }
    case Op::kMkdir:
      return qvo_mkdir(ctx, uri.c_str(), false, 0755, nullptr) ? "1" : "0";
    case Op::kMkdirParents:
      return qvo_mkdir(ctx, uri.c_str(), true, 0755, nullptr) ? "1" : "0";
    case Op::kRemove:
      return qvo_remove(ctx, uri.c_str(), false, nullptr) ? "1" : "0";
    case Op::kRename: {
      const std::string to = "wyke://ns1" + second;
      return qvo_rename(ctx, uri.c_str(), to.c_str(), nullptr) ? "1" : "0";
    }
  }
  return "";
}

// A call of the store's own factory with its paths; a null text leaves the path unset.
std::shared_ptr<QvoOperationCall> metaCall(const std::shared_ptr<QvoMetaOperation>& meta,
                                           const std::shared_ptr<QvoStoreHandleCtx>& c, Op op,
                                           const std::shared_ptr<std::string>& path,
                                           const std::shared_ptr<std::string>& second = nullptr) {
  switch (op) {
    case Op::kStatus: {
      auto o = meta->getFileStatusOptions(c);
      o->setPath(path);
      return meta->getFileStatusCall(c, o);
    }
    case Op::kMkdir:
    case Op::kMkdirParents: {
      auto o = meta->mkdirOptions(c);
      o->setPath(path);
      o->setCreateParent(op == Op::kMkdirParents);
      return meta->mkdirCall(c, o);
    }
    case Op::kRemove: {
      auto o = meta->removeOptions(c);
      o->setPath(path);
      return meta->removeCall(c, o);
    }
    case Op::kRename: {
      auto o = meta->renameOptions(c);
      o->setOldPath(path);
      o->setNewPath(second);
      return meta->renameCall(c, o);
    }
  }
  return nullptr;
}

// One call of a table: its paths (a null text leaves a path unset).
struct CallRow {
  std::string name;
  Op op;
  std::shared_ptr<std::string> path;
  std::shared_ptr<std::string> second;
};

// The frame over every call: {plain path, a linked parent, a link as the last component, 4133
// twice, link resolution failing, another failure}. "L" is the client's link look-up
// (getFileLinkInfo). After a 4133 the path is resolved in the call's mode: status 0 (all
// components, the last included), mkdir 2 (last may be missing) or 3 with create-parent (any may
// be missing), remove 1 (the last taken as written), rename 1 for the source, 2 for the
// destination. P is the look-up a remove or rename request makes of its source first.
TEST_F(FrontFixture, FrameRetriesOnceThroughLinksInTheModeOfEachCall) {
  const std::string L = "getFileLinkInfo";
  // remove and rename look at their (source) path before they send, to settle a lost reply.
  const std::string P = L;
  struct Row {
    std::string name;
    Op op;
    std::string path;
    std::string second;
    std::string faultType;  // this request type answers...
    int faultCode = 0;      // ...with this service code
    int faults = 0;         // ...this many times
    Requests requests;
    int code;
    std::string result;
    std::vector<std::string> existing = {};
    std::vector<std::string> missing = {};
  } rows[] = {
      // getFileStatus
      {"status plain", Op::kStatus, "/d/f", "", "", 0, 0, {"getFileInfo /d/f"}, 0, "wyke://ns1/d/f type 2 size 5"},
      {"status linked parent", Op::kStatus, "/ln/f", "", "", 0, 0,
       {"getFileInfo /ln/f", L + " /ln", L + " /d", L + " /d/f", "getFileInfo /d/f"}, 0,
       "wyke://ns1/d/f type 2 size 5"},
      {"status link last", Op::kStatus, "/d/lf", "", "", 0, 0,
       {"getFileInfo /d/lf", L + " /d", L + " /d/lf", L + " /d/f", "getFileInfo /d/f"}, 0,
       "wyke://ns1/d/f type 2 size 5"},
      {"status 4133 twice", Op::kStatus, "/d/f", "", "getFileInfo", 30019, 2,
       {"getFileInfo /d/f", L + " /d", L + " /d/f", "getFileInfo /d/f"}, 4133, "null"},
      {"status resolution fails", Op::kStatus, "/ln/x/f", "", "", 0, 0,
       {"getFileInfo /ln/x/f", L + " /ln", L + " /d", L + " /d/x"}, 3001, "null"},
      {"status other failure", Op::kStatus, "/ln/f", "", "getFileInfo", 30018, 1, {"getFileInfo /ln/f"}, 5002, "null"},
      // mkdir
      {"mkdir plain", Op::kMkdir, "/d/n", "", "", 0, 0, {"mkdirs /d/n"}, 0, "1", {"/d/n"}},
      {"mkdir linked parent", Op::kMkdir, "/ln/n", "", "", 0, 0,
       {"mkdirs /ln/n", L + " /ln", L + " /d", L + " /d/n", "mkdirs /d/n"}, 0, "1", {"/d/n"}},
      {"mkdir parents below a link", Op::kMkdirParents, "/ln/a/b", "", "", 0, 0,
       {"mkdirs /ln/a/b", L + " /ln", L + " /d", L + " /d/a", L + " /d/a/b", "mkdirs /d/a/b"}, 0, "1", {"/d/a/b"}},
      {"mkdir link last", Op::kMkdir, "/d/lf", "", "", 0, 0,
       {"mkdirs /d/lf", L + " /d", L + " /d/lf", L + " /d/f", "mkdirs /d/f"}, 4111, "0"},
      {"mkdir 4133 twice", Op::kMkdir, "/d/n", "", "mkdirs", 30019, 2,
       {"mkdirs /d/n", L + " /d", L + " /d/n", "mkdirs /d/n"}, 4133, "0", {}, {"/d/n"}},
      {"mkdir missing parent below a link", Op::kMkdir, "/ln/a/b", "", "", 0, 0,
       {"mkdirs /ln/a/b", L + " /ln", L + " /d", L + " /d/a"}, 3001, "0", {}, {"/d/a"}},
      {"mkdir other failure", Op::kMkdir, "/d/n", "", "mkdirs", 30018, 1, {"mkdirs /d/n"}, 5002, "0", {}, {"/d/n"}},
      // remove
      {"remove plain", Op::kRemove, "/d/f", "", "", 0, 0, {P + " /d/f", "remove /d/f"}, 0, "1", {"/d/lf"}, {"/d/f"}},
      {"remove linked parent", Op::kRemove, "/ln/f", "", "", 0, 0,
       {P + " /ln/f", "remove /ln/f", L + " /ln", L + " /d", P + " /d/f", "remove /d/f"}, 0, "1", {}, {"/d/f"}},
      {"remove link last", Op::kRemove, "/ln/lf", "", "", 0, 0,
       {P + " /ln/lf", "remove /ln/lf", L + " /ln", L + " /d", P + " /d/lf", "remove /d/lf"}, 0, "1", {"/d/f"}, {"/d/lf"}},
      {"remove 4133 twice", Op::kRemove, "/d/f", "", "remove", 30019, 2,
       {P + " /d/f", "remove /d/f", L + " /d", P + " /d/f", "remove /d/f"}, 4133, "0", {"/d/f"}},
      {"remove resolution fails", Op::kRemove, "/ln/x/f", "", "", 0, 0,
       {P + " /ln/x/f", "remove /ln/x/f", L + " /ln", L + " /d", L + " /d/x"}, 3001, "0"},
      {"remove other failure", Op::kRemove, "/d/f", "", "remove", 30018, 1, {P + " /d/f", "remove /d/f"}, 5002, "0", {"/d/f"}},
      // rename
      {"rename plain", Op::kRename, "/d/f", "/d/g", "", 0, 0, {P + " /d/f", "rename /d/f /d/g"}, 0, "1", {"/d/g"}, {"/d/f"}},
      {"rename linked parents", Op::kRename, "/ln/f", "/ln/g", "", 0, 0,
       {P + " /ln/f", "rename /ln/f /ln/g", L + " /ln", L + " /d", L + " /ln", L + " /d", L + " /d/g", P + " /d/f",
        "rename /d/f /d/g"}, 0, "1",
       {"/d/g"}, {"/d/f"}},
      {"rename link last", Op::kRename, "/ln/lf", "/d/h", "", 0, 0,
       {P + " /ln/lf", "rename /ln/lf /d/h", L + " /ln", L + " /d", L + " /d", L + " /d/h", P + " /d/lf",
        "rename /d/lf /d/h"}, 0, "1",
       {"/d/h", "/d/f"}, {"/d/lf"}},
      {"rename 4133 twice", Op::kRename, "/d/f", "/d/g", "rename", 30019, 2,
       {P + " /d/f", "rename /d/f /d/g", L + " /d", L + " /d", L + " /d/g", P + " /d/f", "rename /d/f /d/g"}, 4133, "0", {"/d/f"}},
      {"rename source resolution fails", Op::kRename, "/ln/x/f", "/d/g", "", 0, 0,
       {P + " /ln/x/f", "rename /ln/x/f /d/g", L + " /ln", L + " /d", L + " /d/x"}, 3001, "0"},
      {"rename destination resolution fails", Op::kRename, "/ln/f", "/ln/x/g", "", 0, 0,
       {P + " /ln/f", "rename /ln/f /ln/x/g", L + " /ln", L + " /d", L + " /ln", L + " /d", L + " /d/x"}, 3001, "0", {"/d/f"}},
      {"rename other failure", Op::kRename, "/d/f", "/d/g", "rename", 30018, 1, {P + " /d/f", "rename /d/f /d/g"}, 5002, "0",
       {"/d/f"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    seed();
    if (row.faults > 0) {
      ns.addReplyFaults(row.faultType,
                        std::vector<NamespaceReplyFault>(row.faults, NamespaceReplyFault::errCode(row.faultCode, "x")));
    }
    EXPECT_EQ(perform(ctx, row.op, row.path, row.second), row.result);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), row.code) << message();
    EXPECT_EQ(sent(), row.requests);
    for (const auto& p : row.existing) EXPECT_TRUE(ns.exists(kBucket, p)) << p;
    for (const auto& p : row.missing) EXPECT_FALSE(ns.exists(kBucket, p)) << p;
  }
}

// A reply that does not name the file still yields a status named by the path asked for (the
// resolved one after a link retry), with the store's scheme and namespace.
TEST_F(FrontFixture, StatusWithoutAPathInTheReplyIsNamedByThePathAsked) {
  auto s = ns.settings();
  s.statusFullPath = false;
  ns.setSettings(s);
  EXPECT_EQ(perform(ctx, Op::kStatus, "/ln/f"), "wyke://ns1/d/f type 2 size 5") << message();
  EXPECT_EQ(perform(ctx, Op::kStatus, "/d"), "wyke://ns1/d type 1 size 0") << message();
}

// An empty path: 4120 "... Empty path", one WARNING, nothing sent, for one path and for either
// path of a rename.
TEST_F(FrontFixture, EmptyPathIsRefusedWithOneWarningAndNothingSent) {
  auto direct = directStore();
  auto meta = metaOf(direct);
  const CallRow rows[] = {
      {"status", Op::kStatus, str(""), nullptr},
      {"mkdir", Op::kMkdir, str(""), nullptr},
      {"remove null path", Op::kRemove, nullptr, nullptr},
      {"rename empty source", Op::kRename, str(""), str("/d/g")},
      {"rename empty destination", Op::kRename, str("/d/f"), str("")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LogCapture capture;
    FLAGS_v.store(0);
    auto c = direct->createStoreHandleCtx(nullptr);
    auto call = metaCall(meta, c, row.op, row.path, row.second);
    ASSERT_NE(call, nullptr);
    direct->perform(c, call);
    EXPECT_EQ(c->getErrCode(), 4120);
    const std::string text = QvoStrUtil::toStrAllowingEmtpy(c->getErrMsg());
    EXPECT_TRUE(text.size() >= 10 && text.compare(text.size() - 10, 10, "Empty path") == 0) << text;
    EXPECT_EQ(warnings(capture), 1) << capture.text();
    EXPECT_TRUE(capture.contains("warning " + text)) << capture.text();
    EXPECT_TRUE(sent().empty());
  }
  EXPECT_TRUE(ns.exists(kBucket, "/d/f"));
}

// Through the C interface the unified layer refuses an empty path before it reaches the store;
// nothing reaches the service either way.
TEST_F(FrontFixture, EmptyPathThroughTheCInterface) {
  EXPECT_EQ(qvo_getFileStatus(ctx, "", nullptr), nullptr);
  EXPECT_NE(qvo_getHandleCtxErrorCode(ctx), 0);
  EXPECT_FALSE(qvo_rename(ctx, "wyke://ns1/d/f", "", nullptr));
  EXPECT_NE(qvo_getHandleCtxErrorCode(ctx), 0);
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(ns.exists(kBucket, "/d/f"));
}

// A path or rename destination of another scheme or namespace is never cut down to its path in
// this namespace: 4131, nothing sent, nothing changed.
TEST_F(FrontFixture, PathOfAnotherSchemeOrNamespaceIsRefused) {
  auto direct = directStore();
  auto meta = metaOf(direct);
  const CallRow rows[] = {
      {"status of another namespace", Op::kStatus, str("wyke://other/d/f"), nullptr},
      {"mkdir of another scheme", Op::kMkdirParents, str("vos://ns1/d/n"), nullptr},
      {"remove of another namespace", Op::kRemove, str("wyke://other/d/f"), nullptr},
      {"rename to another namespace", Op::kRename, str("/d/f"), str("wyke://other/d/g")},
      {"rename from another namespace", Op::kRename, str("wyke://other/d/f"), str("/d/g")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto c = direct->createStoreHandleCtx(nullptr);
    direct->perform(c, metaCall(meta, c, row.op, row.path, row.second));
    EXPECT_EQ(c->getErrCode(), 4131) << QvoStrUtil::toPrint(c->getErrMsg());
    EXPECT_TRUE(sent().empty());
  }
  EXPECT_TRUE(ns.exists(kBucket, "/d/f"));
  EXPECT_FALSE(ns.exists(kBucket, "/d/g"));

  // The store's own namespace by full URI passes.
  auto c = direct->createStoreHandleCtx(nullptr);
  auto call = std::dynamic_pointer_cast<QvoRemoveCall>(metaCall(meta, c, Op::kRemove, str("wyke://ns1/d/f")));
  direct->perform(c, call);
  EXPECT_TRUE(c->isOk()) << QvoStrUtil::toPrint(c->getErrMsg());
  EXPECT_TRUE(call->getResult());

  // Through the C interface a rename across namespaces is refused as well.
  ns.clearLog();
  EXPECT_FALSE(qvo_rename(ctx, "wyke://ns1/d/lf", "wyke://other/d/g", nullptr));
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 4131) << message();
  EXPECT_TRUE(sent().empty());
}

// Factories: none before init; after it the calls of status, mkdir, remove and rename on the
// caller's very options record; the refusals with their own texts.
TEST_F(FrontFixture, FactoriesBeforeAndAfterInit) {
  auto fresh = directStore(false);
  EXPECT_EQ(fresh->getStoreOperation(1), nullptr);
  EXPECT_EQ(fresh->getStoreOperation(2), nullptr);
  auto direct = directStore();
  auto meta = metaOf(direct);
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->getStoreCap(), 1);

  // A call maker does not look at the context: a failing one still gets its call, unchanged.
  auto c = direct->createStoreHandleCtx(nullptr);
  c->setError(3001, "earlier failure");
  auto mkdirOptions = meta->mkdirOptions(c);
  auto mkdir = meta->mkdirCall(c, mkdirOptions);
  ASSERT_NE(std::dynamic_pointer_cast<QvfsMkdirCall>(mkdir), nullptr);
  EXPECT_EQ(c->getErrCode(), 3001);
  EXPECT_NE(std::dynamic_pointer_cast<QvfsGetFileStatusCall>(
                meta->getFileStatusCall(c, meta->getFileStatusOptions(c))),
            nullptr);
  EXPECT_NE(meta->removeCall(c, meta->removeOptions(c)), nullptr);
  EXPECT_NE(meta->renameCall(c, meta->renameOptions(c)), nullptr);

  // The call reads the very record: a change after the call was made is what is sent.
  mkdirOptions->setPath(str("/d/late"));
  auto run = direct->createStoreHandleCtx(nullptr);
  direct->perform(run, mkdir);
  EXPECT_TRUE(run->isOk()) << QvoStrUtil::toPrint(run->getErrMsg());
  EXPECT_TRUE(mkdir->getResult());
  EXPECT_EQ(sent(), Requests{"mkdirs /d/late"});

  expectRefused(direct, [&](auto r) { return meta->putTaggingCall(r, meta->putTaggingOptions(r)) != nullptr; },
                "current store not support put tagging yet.");
  EXPECT_FALSE(direct->hasCapOf(direct->createStoreHandleCtx(nullptr), 0x30001, nullptr));
}

// No front-end call has a coroutine form; a handle context of another store has nothing to run on.
TEST_F(FrontFixture, LazyRunAndForeignHandleContextSendNothing) {
  auto direct = directStore();
  auto meta = metaOf(direct);
  auto c = direct->createStoreHandleCtx(nullptr);
  for (Op op : {Op::kStatus, Op::kMkdir, Op::kRemove, Op::kRename}) {
    auto call = metaCall(meta, c, op, str("/d/f"), str("/d/g"));
    ASSERT_NE(call, nullptr);
    auto run = direct->createStoreHandleCtx(nullptr);
    qvrt::coro::syncAwait(call->lazyExecute(run));
    EXPECT_EQ(run->getErrCode(), 4001);
    EXPECT_EQ(QvoStrUtil::toStrAllowingEmtpy(run->getErrMsg()), "operation not support lazyExecute");
  }
  auto o = meta->mkdirOptions(c);
  o->setPath(str("/d/n"));
  auto call = meta->mkdirCall(c, o);
  auto foreign = std::make_shared<QvoStoreHandleCtx>();
  call->execute(foreign);
  EXPECT_EQ(foreign->getErrCode(), 4001);
  EXPECT_FALSE(call->getResult());
  EXPECT_TRUE(sent().empty());
}

// Verbosity: failure lines at 2, start lines at 3, the success line of remove only at 5.
TEST_F(FrontFixture, LogLinesFollowTheVerbosity) {
  struct Row {
    int v;
    bool start;
    bool removed;
    bool failure;
  } rows[] = {{2, false, false, true}, {3, true, false, true}, {5, true, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.v);
    seed();
    LogCapture capture;
    FLAGS_v.store(row.v);
    EXPECT_EQ(perform(ctx, Op::kRemove, "/d/f"), "1");
    ns.addReplyFaults("mkdirs", {NamespaceReplyFault::errCode(30018, "denied")});
    EXPECT_EQ(perform(ctx, Op::kMkdir, "/d/n"), "0");
    EXPECT_EQ(capture.contains("Delete path /d/f from bucket ns1 recursive 0 ignoreHidden 0 withVersions 0 quiet 1"),
              row.start)
        << capture.text();
    EXPECT_EQ(capture.contains("info mkdir /d/n from bucket ns1"), row.start);
    EXPECT_EQ(capture.contains("Successfully remove /d/f recursive 0 ignoreHidden 0 result 1 dur "), row.removed);
    EXPECT_EQ(capture.contains("Failed to mkdir /d/n from bucket ns1, errorCode: 5002, errorMessage: Caused by error "
                               "30018"),
              row.failure)
        << capture.text();
  }
}

// A call with a completion callback runs on a light task of its own (its id is the call id), also
// when the store's asynchronous setting is off; the callback runs after the work, on that task.
TEST_F(FrontFixture, CallWithACallbackRunsOnItsOwnLightTask) {
  auto direct = directStore();
  auto meta = metaOf(direct);
  auto c = direct->createStoreHandleCtx(nullptr);
  auto o = meta->mkdirOptions(c);
  o->setPath(str("/d/n"));
  auto call = meta->mkdirCall(c, o);
  std::atomic<uint64_t> task{0};
  std::atomic<bool> result{false};
  std::atomic<bool> madeFirst{false};
  std::thread::id runner;
  call->setCallback([&](std::shared_ptr<QvoStoreHandleCtx> done, std::shared_ptr<QvoCoreTask> finished) {
    task = qvrt::fiber::self();
    runner = std::this_thread::get_id();
    auto mkdir = std::dynamic_pointer_cast<QvoMkdirCall>(finished);
    result = mkdir != nullptr && mkdir->getResult() && done->isOk();
    madeFirst = ns.exists(kBucket, "/d/n");
  });
  direct->perform(c, call);
  call->wait(c);
  EXPECT_TRUE(c->isOk()) << QvoStrUtil::toPrint(c->getErrMsg());
  EXPECT_NE(task.load(), 0u);
  EXPECT_EQ(task.load(), call->getCallId());
  EXPECT_NE(runner, std::this_thread::get_id());
  EXPECT_TRUE(result.load());
  EXPECT_TRUE(madeFirst.load());
  EXPECT_EQ(sent(), Requests{"mkdirs /d/n"});
}

// The same through the C interface: the completion callback runs on a light task, after the
// request, with the call's result.
struct Completion {
  std::atomic<uint64_t> task{0};
  std::atomic<int> result{-1};
};

// The callback owns the handle context it is given.
void onBool(qvo_handle_ctx_t done, bool result, void* context) {
  auto* seen = static_cast<Completion*>(context);
  seen->task = qvrt::fiber::self();
  seen->result = result && qvo_getHandleCtxErrorCode(done) == 0 ? 1 : 0;
  qvo_freeHandleCtx(done);
}

TEST_F(FrontFixture, AsynchronousCallThroughTheCInterfaceCompletesOnALightTask) {
  Completion seen;
  qvo_options_t withCallback = qvo_createOptions();
  qvo_setCallbackContext(withCallback, &seen);
  qvo_setBoolCallback(withCallback, &onBool);
  qvo_operation_call_t call = qvo_mkdirAsync(ctx, "wyke://ns1/d/n", false, 0755, withCallback);
  ASSERT_NE(call, nullptr) << message();
  EXPECT_TRUE(sent().empty());  // handed out unstarted
  qvo_perform(ctx, call);
  qvo_wait(ctx, call);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << message();
  EXPECT_NE(seen.task.load(), 0u);
  EXPECT_EQ(seen.result.load(), 1);
  EXPECT_EQ(sent(), Requests{"mkdirs /d/n"});
  EXPECT_TRUE(ns.exists(kBucket, "/d/n"));
  qvo_freeOperationCall(call);
  qvo_freeOptions(withCallback);
}

// Calls of one store on many threads share the options the store builds of its members; calls
// with a user agent of their own take a copy. Every result is the one a lone call gets.
TEST_F(FrontFixture, CallsOnManyThreadsOfOneStore) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 12;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      qvo_handle_ctx_t own = qvo_createHandleCtx1(store);
      qvo_options_t callOptions = nullptr;
      if (t % 2 == 1) {
        callOptions = qvo_createOptions();
        qvo_setOption(callOptions, "user-agent-module", "worker");
      }
      for (int round = 0; round < kRounds; ++round) {
        // Through the link: the service answers 4133 and the call retries on the resolved path.
        for (const char* path : {"wyke://ns1/d/f", "wyke://ns1/ln/f"}) {
          qvo_file_status_t status = qvo_getFileStatus(own, path, callOptions);
          if (status == nullptr || qvo_getFileStatusSize(status) != 5) ++wrong;
          if (status != nullptr) qvo_freeFileStatus(status);
        }
        const std::string dir = "wyke://ns1/d/t" + std::to_string(t) + "-" + std::to_string(round);
        if (!qvo_mkdir(own, dir.c_str(), false, 0755, callOptions)) ++wrong;
        if (!qvo_remove(own, dir.c_str(), false, callOptions)) ++wrong;
        qvo_list_dir_result_t listing = qvo_listDir(own, "wyke://ns1/d", false, callOptions);
        if (listing == nullptr || qvo_getListDirResultSize(listing) < 2) ++wrong;
        qvo_freeListDirResult(listing);
        if (qvo_exists(own, "wyke://ns1/d/none", callOptions) || qvo_getHandleCtxErrorCode(own) != 0) ++wrong;
      }
      if (callOptions != nullptr) qvo_freeOptions(callOptions);
      qvo_freeHandleCtx(own);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_FALSE(ns.exists(kBucket, "/d/t" + std::to_string(t) + "-0"));
}

}  // namespace nsfront
