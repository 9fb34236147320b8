/*
 * Exercises the stream operation group, the calls it deals in and how those calls run. A stub
 * group fills in the pure call factories so that the inherited options factories and the one
 * default refusal can be tested. Call templates then add a counting execute to the real call
 * classes, which shows initial results, the thread, context and callback of a run, and what cancel
 * and wait do without a run. The last test drops its own reference to a call while the run may
 * still be going on.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "core/qvo_io_operation.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

namespace {

using CtxPtr = std::shared_ptr<QvoStoreHandleCtx>;

// A store's stream group that offers nothing: the pure factories refuse without a text, and
// getFinalizeReplyCall keeps the base's default.
class NoStreamsOperation : public QvoIOOperation {
 public:
// The first argument gives the method name and the second the types: NO_STREAM_CALL(open, Open)
// defines openCall, which takes QvoOpenOptions and returns a null QvoOpenCall. The context is
// ignored, so these refusals leave no error on it.
#define NO_STREAM_CALL(lower, Upper)                                                             \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(CtxPtr, std::shared_ptr<Qvo##Upper##Options>) override { \
    return nullptr;                                                                              \
  }
  NO_STREAM_CALL(open, Open)
  NO_STREAM_CALL(close, Close)
  NO_STREAM_CALL(read, Read)
  NO_STREAM_CALL(pread, Pread)
  NO_STREAM_CALL(preadv, Preadv)
  NO_STREAM_CALL(write, Write)
  NO_STREAM_CALL(flush, Flush)
  NO_STREAM_CALL(seek, Seek)
  NO_STREAM_CALL(tell, Tell)
  NO_STREAM_CALL(getFileLength, GetFileLength)
  NO_STREAM_CALL(copy, Copy)
#undef NO_STREAM_CALL
};

TEST(FamilyIoOperation, GroupIsFamilyTwoAndMakesFreshRecords) {
  NoStreamsOperation group;
  EXPECT_EQ(group.getStoreCap(), 2);
  auto ctx = std::make_shared<QvoStoreHandleCtx>();

// The second record is requested with a null context, so an options factory must not need one. The
// braces keep first and second local to each expansion, since the list repeats the block for every
// entry in the same function.
#define EXPECT_FRESH_RECORDS(lower, Upper, base)             \
  {                                                          \
    auto first = group.lower##Options(ctx);                  \
    auto second = group.lower##Options(nullptr);             \
    ASSERT_NE(first, nullptr) << #lower;                     \
    ASSERT_NE(second, nullptr) << #lower;                    \
    EXPECT_NE(first, second) << #lower;                      \
  }
  QVO_IO_OPERATIONS(EXPECT_FRESH_RECORDS)
#undef EXPECT_FRESH_RECORDS
  EXPECT_TRUE(ctx->isOk());

  // The factory's records carry the record defaults.
  EXPECT_EQ(group.openOptions(ctx)->getPermission(), 493);
  EXPECT_TRUE(group.closeOptions(ctx)->isCompleteFile());
}

TEST(FamilyIoOperation, FinalizeReplyIsRefusedByDefault) {
  NoStreamsOperation group;
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  // The options factory still makes a record for an operation whose call is refused, so a caller
  // learns of the refusal only from the null call and the context.
  auto call = group.getFinalizeReplyCall(ctx, group.getFinalizeReplyOptions(ctx));
  EXPECT_EQ(call, nullptr);
  EXPECT_EQ(ctx->getErrCode(), 4001);
  ASSERT_NE(ctx->getErrMsg(), nullptr);
  EXPECT_EQ(*ctx->getErrMsg(), "current store not support get finalize reply yet.");
}

// Minimal store calls: execute counts its runs and remembers its context.
template <class CallT>
class RunCounting : public CallT {
 public:
  using CallT::CallT;
  // The members are written without a lock on whichever thread runs the call, so a test has to
  // wait for the run before it reads them.
  void execute(CtxPtr ctx) override {
    seenCtx = ctx;
    ++runs;
  }
  CtxPtr seenCtx;
  int runs = 0;
};

// Adds an empty asyncExecute, so that a call can be built without a queue behind it; through this
// stub nothing is run and no callback follows. The pread and preadv calls are built from
// RunCounting directly because they already bring an asyncExecute of their own.
template <class CallT>
class QueuedStub : public RunCounting<CallT> {
 public:
  using RunCounting<CallT>::RunCounting;
  void asyncExecute(CtxPtr) override {}
};

TEST(FamilyIoOperation, CallsStartWithTheirInitialResults) {
  auto ctxOpts = std::make_shared<QvoOpenOptions>();
  EXPECT_EQ(QueuedStub<QvoOpenCall>(ctxOpts).getResult(), nullptr);
  EXPECT_FALSE(QueuedStub<QvoCloseCall>(std::make_shared<QvoCloseOptions>()).getResult());
  EXPECT_EQ(QueuedStub<QvoReadCall>(std::make_shared<QvoReadOptions>()).getResult(), 0);
  EXPECT_EQ(RunCounting<QvoPreadCall>(std::make_shared<QvoPreadOptions>()).getResult(), 0);
  EXPECT_EQ(RunCounting<QvoPreadvCall>(std::make_shared<QvoPreadvOptions>()).getResult(), 0);
  EXPECT_EQ(QueuedStub<QvoWriteCall>(std::make_shared<QvoWriteOptions>()).getResult(), 0);
  EXPECT_FALSE(QueuedStub<QvoFlushCall>(std::make_shared<QvoFlushOptions>()).getResult());
  EXPECT_EQ(QueuedStub<QvoSeekCall>(std::make_shared<QvoSeekOptions>()).getResult(), 0);
  EXPECT_EQ(QueuedStub<QvoTellCall>(std::make_shared<QvoTellOptions>()).getResult(), 0);
  EXPECT_EQ(QueuedStub<QvoGetFileLengthCall>(std::make_shared<QvoGetFileLengthOptions>()).getResult(), 0);
  EXPECT_EQ(QueuedStub<QvoGetFinalizeReplyCall>(std::make_shared<QvoGetFinalizeReplyOptions>()).getResult(), nullptr);
  // Making the type a template parameter of the lambda turns a missing getResult into false. With
  // a concrete type in the requires expression the missing member would be a compile error
  // instead.
  static_assert(![]<class T = QvoCopyCall>() { return requires(T& c) { c.getResult(); }; }(),
                "the copy result has no getter");
  // Pread and preadv stay in the stream call family although they run on their own task; copy runs
  // the same way but is outside that family.
  static_assert(std::is_base_of_v<QvoIOOperationCall, QvoPreadCall>);
  static_assert(std::is_base_of_v<QvoIOOperationCall, QvoPreadvCall>);
  static_assert(!std::is_base_of_v<QvoIOOperationCall, QvoCopyCall>);
}

// A thread-run call runs execute once on another thread with the context stored in the call
// (not the one given to asyncExecute), then its callback with the call itself.
template <class CallT, class OptionsT>
void expectRunsOnItsOwnTask() {
  auto call = std::make_shared<RunCounting<CallT>>(std::make_shared<OptionsT>());
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  const auto caller = std::this_thread::get_id();
  int callbacks = 0;
  QvoCoreTask* got = nullptr;
  CtxPtr cbCtx;
  std::thread::id cbThread;
  call->setCallback([&](CtxPtr c, std::shared_ptr<QvoCoreTask> task) {
    ++callbacks;
    got = task.get();
    cbCtx = c;
    cbThread = std::this_thread::get_id();
  });
  // The context has to be stored before the start, because execute and the callback are both given
  // this one.
  call->setHandleCtx(ctx);
  call->asyncExecute(std::make_shared<QvoStoreHandleCtx>());
  // Waiting gets a third context, so an error from the wait itself cannot be confused with one
  // left by the run.
  auto waitCtx = std::make_shared<QvoStoreHandleCtx>();
  call->wait(waitCtx);
  EXPECT_TRUE(waitCtx->isOk());
  EXPECT_EQ(call->runs, 1);
  EXPECT_EQ(call->seenCtx, ctx);
  EXPECT_EQ(callbacks, 1);
  // The cast converts the call to the base pointer type that the callback recorded, so the
  // comparison is about the same object and not just an equal type.
  EXPECT_EQ(got, static_cast<QvoCoreTask*>(call.get()));
  EXPECT_EQ(cbCtx, ctx);
  EXPECT_NE(cbThread, caller);
  EXPECT_NE(call->getCallId(), 0u);
}

TEST(FamilyIoOperation, PositionalReadsAndCopyRunOnTheirOwnTask) {
  expectRunsOnItsOwnTask<QvoPreadCall, QvoPreadOptions>();
  expectRunsOnItsOwnTask<QvoPreadvCall, QvoPreadvOptions>();
  expectRunsOnItsOwnTask<QvoCopyCall, QvoCopyOptions>();
}

TEST(FamilyIoOperation, PositionalReadsCancelTheirTaskNotAQueuedCopy) {
  // A pread that never ran asynchronously has no task: the stop fails with EINVAL, reported as a
  // thread-run call reports it (a queued stream call would answer 3005 instead).
  auto pread = std::make_shared<RunCounting<QvoPreadCall>>(std::make_shared<QvoPreadOptions>());
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  pread->cancel(ctx);
  EXPECT_EQ(ctx->getErrCode(), 1000);
  // The number is built from EINVAL because errno values belong to the platform; on Linux the text
  // ends in 22.
  EXPECT_EQ(*ctx->getErrMsg(), "cancel errno " + std::to_string(EINVAL));

  auto preadv = std::make_shared<RunCounting<QvoPreadvCall>>(std::make_shared<QvoPreadvOptions>());
  auto ctx2 = std::make_shared<QvoStoreHandleCtx>();
  preadv->cancel(ctx2);
  EXPECT_EQ(ctx2->getErrCode(), 1000);

  // Waiting on a call that never ran asynchronously returns at once.
  auto ctx3 = std::make_shared<QvoStoreHandleCtx>();
  pread->wait(ctx3);
  // A zero timeout succeeds too: with no task to wait for, the call does not report that time ran
  // out.
  pread->timeWait(ctx3, 0);
  EXPECT_TRUE(ctx3->isOk());
}

TEST(FamilyIoOperation, ReleasedPositionalReadStillCompletes) {
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  // The callback holds its own reference to the event, so the event outlives a signal that is
  // still returning when the test function ends.
  auto event = std::make_shared<qvrt::fiber::CountdownEvent>(1);
  int64_t seenRuns = -1;
  {
    // The test's only reference to the call ends with this block, possibly before execute has run,
    // so the run itself has to keep the call alive.
    auto call = std::make_shared<RunCounting<QvoPreadCall>>(std::make_shared<QvoPreadOptions>());
    call->setHandleCtx(ctx);
    // The call is reached through the task argument and is not captured. A captured reference
    // would keep it alive by itself and the test would prove nothing.
    call->setCallback([&seenRuns, event](CtxPtr, std::shared_ptr<QvoCoreTask> task) {
      seenRuns = std::static_pointer_cast<RunCounting<QvoPreadCall>>(task)->runs;
      event->signal();
    });
    call->asyncExecute(ctx);
  }
  // The callback writes seenRuns, a local of this function, before it signals. Waiting here keeps
  // that local in existence and makes the value ready to read.
  event->wait();
  EXPECT_EQ(seenRuns, 1);
}

}  // namespace
