// The in-process reader and writer requests, and the writer's flush and finalize calls: each is
// completed once by its executor, on the issuing thread or another, its outcome in the request
// object before the waiter wakes; a second completion changes nothing. Nothing is sent on the
// in-process road; the flush and finalize requests are built with exactly their fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cachecalls_transfer_fixture.h"
#include "client/qvfsx_client_main.h"
#include "core/qvo_store_config.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "corecall/qvfsx_blocklet_writer_finalize_call.h"
#include "corecall/qvfsx_blocklet_writer_flush_call.h"
#include "corecall/qvfsx_blocklet_writer_seek_call.h"
#include "corecall/qvfsx_blocklet_writer_write_call.h"
#include "p2p/qvfsx_p2p_start.h"
#include "testing/log_capture.h"

namespace cachecalls_test {
namespace {

// A call on no runtime (the in-process road needs none).
std::shared_ptr<QvfsxClientMain> noRuntime() { return nullptr; }

// Each call needs a request object of its own, because the error code and message of its
// completion are stored there.
std::shared_ptr<QvfsxSimpleRequest> requestOf(const std::string& user) {
  auto r = std::make_shared<QvfsxSimpleRequest>();
  r->setHeader(userHeader(user));
  return r;
}

// An executor on a thread of its own: it completes the calls handed to it in order, as each
// one's `complete` says, and fails the calls still queued when it closes.
class QueueExecutor {
 public:
  using Complete = std::function<void(const std::shared_ptr<QvfsxInProcessCall>&)>;

  QueueExecutor() : _thread([this] { run(); }) {}
  // Closing twice is allowed, so a test may close the executor early and still let it go out of
  // scope.
  ~QueueExecutor() { close(); }

  void submit(std::shared_ptr<QvfsxInProcessCall> call, Complete complete) {
    std::lock_guard<std::mutex> lock(_mu);
    if (_closed) {
      // The worker has left its loop or is about to, so nobody would take this call from the
      // queue. It is failed right here, on the submitting thread, and its waiter does not hang.
      call->processError(13007, text("reader closed"));
      return;
    }
    _queue.emplace_back(std::move(call), std::move(complete));
    _cond.notify_one();
  }
  // Stops taking calls; the queued ones end with 13007 "reader closed".
  void close() {
    {
      // The inner scope releases the mutex before the join. The worker needs it to return from its
      // wait, so joining with the lock held would deadlock.
      std::lock_guard<std::mutex> lock(_mu);
      // Only the first close gets past this line; joining the thread a second time would throw.
      if (_closed) return;
      _closed = true;
      _cond.notify_one();
    }
    _thread.join();
  }
  // While held, calls pile up in the queue, which lets a test fix what is pending before the first
  // completion. Closing overrides the hold.
  void hold(bool held) {
    std::lock_guard<std::mutex> lock(_mu);
    _held = held;
    _cond.notify_one();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(_mu);
    while (true) {
      // The predicate is checked under the lock, before sleeping as well as after waking, so a
      // submit or close that came before the wait is not missed.
      _cond.wait(lock, [this] { return _closed || (!_held && !_queue.empty()); });
      if (_closed) break;
      auto [call, complete] = std::move(_queue.front());
      _queue.pop_front();
      // The completion runs without the lock, so submit, hold and close are not blocked by it.
      // Order is kept all the same, since this one thread does all the popping.
      lock.unlock();
      complete(call);
      lock.lock();
    }
    // Runs before the thread ends and so before close() returns from its join: afterwards each
    // call that was still queued has its outcome.
    for (auto& [call, complete] : _queue) call->processError(13007, text("reader closed"));
    _queue.clear();
  }

  std::mutex _mu;
  std::condition_variable _cond;
  std::deque<std::pair<std::shared_ptr<QvfsxInProcessCall>, Complete>> _queue;
  bool _closed = false;
  bool _held = false;
  // Declared last on purpose: the thread starts running while the object is being constructed, and
  // the mutex, condition, queue and flags it uses must exist by then.
  std::thread _thread;
};

// The executor stands in for the hash-ring connector and reader: it fills in the reply's
// content, file size and backend flag, copies what lies inside the file and completes the call.
void hashRingRead(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call, const std::string& file) {
  // Content, size and backend flag are set before any of the completions below, because the waiter
  // may read them as soon as it wakes.
  call->setDhtData(text(file));
  call->setFileSize(static_cast<int64_t>(file.size()));
  call->setBackend(true);
  const int64_t size = call->getFileSize(), offset = call->getOffset(), length = call->getLength();
  // A full read accepts only a range lying wholly inside the file. With 40 bytes, offset 32 and
  // length 8 end exactly at 40 and pass; offset 36 would end at 44 and fails with 13005, copying
  // nothing.
  if (call->getReadFully() && (offset >= size || offset + length > size)) {
    call->setReadSize(-1);
    call->processError(13005, text("Reach EOF"));
    return;
  }
  const int64_t left = size - offset;
  // An ordinary read at or past the end is no error: offsets 40 and 45 leave 0 and -5 bytes, and
  // the call succeeds with a read size of -1.
  if (left <= 0) {
    call->setReadSize(-1);
    call->processReply(nullptr);
    return;
  }
  // An ordinary read is cut at the end of the file: at offset 36 only 4 of 8 bytes are left, so
  // the buffer ends up as "ABCD####". The copy comes before the completion that wakes its reader.
  const int64_t n = std::min(length, left);
  call->getDhtData()->copy(call->getBuffer(), static_cast<std::size_t>(n), static_cast<std::size_t>(offset));
  call->setReadSize(n);
  call->processReply(nullptr);
}

TEST(CacheCallsInProcess, EveryRoadCompletesOnceAndTheWaiterSeesItsOutcome) {
  const std::string file = "0123456789abcdefghijklmnopqrstuvwxyzABCD";  // 40 bytes
  struct Case {
    int64_t offset;
    bool readFully;
    int32_t code;
    int64_t readSize;
    std::string bytes;  // the caller's buffer of 8 afterwards
  };
  const std::vector<Case> cases = {
      {0, false, 0, 8, "01234567"},        {0, true, 0, 8, "01234567"},
      {36, false, 0, 4, "ABCD####"},       {36, true, 13005, -1, "########"},
      {40, false, 0, -1, "########"},      {40, true, 13005, -1, "########"},
      {45, false, 0, -1, "########"},      {32, true, 0, 8, "wxyzABCD"},
  };
  QueueExecutor executor;
  std::vector<std::shared_ptr<QvfsxBlockletReaderReadCall>> calls;
  std::vector<std::string> buffers;
  constexpr int kRounds = 8;
  // Sized once before any call is made. The calls keep raw pointers into these strings, and
  // growing the vector later would move the characters.
  buffers.assign(cases.size() * kRounds, std::string(8, '#'));
  // Held until all 64 calls are queued and released just before the waiting threads start, so some
  // waits may begin before their completion and others after it.
  executor.hold(true);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const auto& c = cases[i % cases.size()];
    auto call = std::make_shared<QvfsxBlockletReaderReadCall>(noRuntime(), requestOf("alice"));
    call->setOffset(c.offset);
    call->setLength(8);
    call->setBuffer(buffers[i].data());
    call->setIsPread(i % 2 == 0);
    call->setReadFully(c.readFully);
    call->setFileName(text("/ring/f"));
    calls.push_back(call);
    // The lambda's parameter is the call and hides the case of the same name outside. The file is
    // captured by reference, which is fine because it is declared before the executor and outlives
    // it.
    executor.submit(call, [&file](const std::shared_ptr<QvfsxInProcessCall>& c) {
      hashRingRead(std::static_pointer_cast<QvfsxBlockletReaderReadCall>(c), file);
      // Comes after the real completion, possibly when the waiter is already awake. If it had an
      // effect, the checks below would find 2001 instead of 0 or 13005.
      c->processError(2001, text("a stray second completion"));
    });
  }
  executor.hold(false);
  std::vector<std::thread> issuers;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The index is captured by value since the loop goes on changing it; the rest is shared by
    // reference and lives until the joins.
    issuers.emplace_back([&, i] {
      const auto& c = cases[i % cases.size()];
      const auto& call = calls[i];
      call->waitFinish();
      const auto& r = call->getRequestObject();
      EXPECT_EQ(r->getErrorCode(), c.code) << i;
      if (c.code != 0) {
        EXPECT_EQ(*r->getErrorMessage(), "Reach EOF") << i;
      }
      EXPECT_EQ(call->getReadSize(), c.readSize) << i;
      EXPECT_EQ(buffers[i], c.bytes) << i;
      EXPECT_EQ(call->getFileSize(), 40) << i;
      EXPECT_TRUE(call->getBackend()) << i;
      EXPECT_TRUE(call->isCompleted()) << i;
    });
  }
  for (auto& t : issuers) t.join();
}

TEST(CacheCallsInProcess, AClosedReaderFailsWhatItHolds) {
  QueueExecutor executor;
  // Without the hold the worker could finish the queued call successfully before close() is
  // reached.
  executor.hold(true);
  auto queued = std::make_shared<QvfsxBlockletReaderReadCall>(noRuntime(), requestOf("alice"));
  executor.submit(queued, [](const auto& c) { c->processReply(nullptr); });
  executor.close();
  // This call is submitted after the close and of another type, so the refusal in submit is
  // covered besides the draining of the queue.
  auto late = std::make_shared<QvfsxBlockletWriterWriteCall>(noRuntime(), requestOf("alice"));
  executor.submit(late, [](const auto& c) { c->processReply(nullptr); });
  for (const std::shared_ptr<QvfsxInProcessCall>& call :
       {std::shared_ptr<QvfsxInProcessCall>(queued), std::shared_ptr<QvfsxInProcessCall>(late)}) {
    // waitFinish returns true on a timeout, so false means that the call had its completion.
    EXPECT_FALSE(call->waitFinish(5)) << "completed";
    EXPECT_EQ(call->getRequestObject()->getErrorCode(), 13007);
  }
}

TEST(CacheCallsInProcess, ACompletionBeforeTheWaitIsKeptAndExecuteSendsNothing) {
  auto write = std::make_shared<QvfsxBlockletWriterWriteCall>(noRuntime(), requestOf("alice"));
  EXPECT_EQ(write->getOffset(), -1) << "a write at the current position";
  write->setOffset(4096);
  char data[] = "payload";
  // The length 7 leaves out the terminating zero of the 8-byte array. The check below compares
  // pointers: the write refers to the caller's buffer and does not copy it.
  std::static_pointer_cast<QvfsxSimpleRequest>(write->getRequestObject())->setBuffer(data, 7);
  char* got = nullptr;
  EXPECT_EQ(write->getRequestObject()->getWriteBuffer(&got), 7);
  EXPECT_EQ(got, data);
  auto seek = std::make_shared<QvfsxBlockletWriterSeekCall>(noRuntime(), requestOf("alice"));
  EXPECT_EQ(seek->getPosition(), -1);
  auto read = std::make_shared<QvfsxBlockletReaderReadCall>(noRuntime(), requestOf("alice"));
  EXPECT_EQ(read->getReadSize(), -1);
  EXPECT_FALSE(read->getReadFully());
  EXPECT_FALSE(read->getBackend());
  for (const std::shared_ptr<QvfsxInProcessCall>& call :
       {std::shared_ptr<QvfsxInProcessCall>(write), std::shared_ptr<QvfsxInProcessCall>(seek),
        std::shared_ptr<QvfsxInProcessCall>(read)}) {
    // An in-process call is finished by its executor, so after execute() a wait of 0 must still
    // time out, even with a null runtime.
    call->execute();
    EXPECT_TRUE(call->waitFinish(0)) << "execute completes nothing";
    EXPECT_EQ(call->getMethodId(), 0);
    call->processError(2005, text("disk"));
    EXPECT_FALSE(call->waitFinish(0)) << "the earlier completion returns at once";
    // Capturing starts after the first completion, so the message can only stem from the second.
    qvo::testing::LogCapture log;
    call->processReply(nullptr);
    EXPECT_TRUE(log.contains("was completed before; this completion is ignored")) << log.text();
    EXPECT_EQ(call->getRequestObject()->getErrorCode(), 2005) << "the first outcome stays";
    // The wait before has used up the one completion. A further wait times out, which shows that
    // the ignored completion signalled nothing.
    EXPECT_TRUE(call->waitFinish(0)) << "the ignored one did not wake anybody";
  }
}

TEST_F(CacheCallsTest, FlushAndFinalizeAreBuiltWithTheirFieldsAndNotSentInProcess) {
  auto settings = std::make_shared<QvoStoreConfig>();
  settings->setString("fs.vozedevo.tmp.data.dirs", "/tmp/qvfsx-cachecalls-test/");
  settings->setString("fs.vozedevo.namespace.rpc.address", cluster.address(CacheService::kNamespace));
  settings->setString("fs.vozedevo.storage.port", "0");
  auto runtime = std::make_shared<QvfsxClientMain>(settings, QvfsxP2PStart::engineMaker());
  runtime->init(text("alice"));
  auto started = std::make_shared<QvoHandleCtx>();
  runtime->start(started);
  ASSERT_TRUE(started->isOk());
  // Bodies are kept only for the flush method, 2036, so its request can be decoded further down;
  // for finalize, 2010, the call log is enough.
  cluster.keepRequests(CacheService::kNamespace, 2036);

  auto flush = std::make_shared<QvfsxBlockletWriterFlushCall>(runtime, requestOf("alice"));
  auto finalize = std::make_shared<QvfsxBlockletWriterFinalizeCall>(runtime, requestOf("alice"));
  EXPECT_EQ(flush->getMethodId(), 2036);
  EXPECT_EQ(finalize->getMethodId(), 2010);
  EXPECT_NE(flush->getCallId(), finalize->getCallId());
  EXPECT_EQ(describeFilelet(*flush->getRequest()), R"(requestHeader{username="alice"})") << "no filelet was named";
  finalize->setPath(text("/w/f"));
  finalize->setInodeId(text("inode-8"));
  finalize->setSize(12345);
  // The request is built after the setters ran, so it carries their values. The comparison is
  // exact: a field sent besides these would break it just like a missing one.
  EXPECT_EQ(describeFilelet(*finalize->prepareRequest()),
            R"(requestHeader{username="alice"},path="/w/f",inodeId="inode-8",size=12345)");

  // In process: the writer completes them.
  qvo::testing::LogCapture log;
  // Both outcomes come from another thread while this one waits, and the join precedes the look at
  // the log, so the writer is through with its calls by then.
  std::thread writer([&] {
    flush->processReply(nullptr);
    finalize->processError(4010, text("close failed"));
  });
  flush->waitFinish();
  finalize->waitFinish();
  writer.join();
  EXPECT_TRUE(flush->isSuccess());
  EXPECT_EQ(finalize->getRequestObject()->getErrorCode(), 4010);
  EXPECT_TRUE(log.contains("Failed to finalize path, time taken ")) << log.text();
  EXPECT_TRUE(logOf(cluster, CacheService::kNamespace, 2036).empty());
  EXPECT_TRUE(logOf(cluster, CacheService::kNamespace, 2010).empty());

  // Executed, a flush goes to the namespace service (which has no flush here).
  auto sent = std::make_shared<QvfsxBlockletWriterFlushCall>(runtime, requestOf("bob"));
  sent->setSize(7);
  sent->execute();
  // A wait of 0 succeeds here, so the call was already complete when execute() returned. The flush
  // failed, yet its request was recorded exactly once and with only the header and size.
  EXPECT_FALSE(sent->waitFinish(0));
  EXPECT_NE(sent->getRequestObject()->getErrorCode(), 0);
  ASSERT_EQ(cluster.requests(CacheService::kNamespace, 2036).size(), 1u);
  EXPECT_EQ(describeFilelet(cluster.requests(CacheService::kNamespace, 2036)[0]),
            R"(requestHeader{username="bob"},size=7)");
  EXPECT_EQ(logOf(cluster, CacheService::kNamespace, 2036)[0].call_id, sent->getCallId());
  // This runtime was made by the test itself, and TearDown stops only what engine() and
  // connector() created.
  runtime->stop();

  // Without a namespace connector they complete at once with 13008.
  for (const std::shared_ptr<QvfsxBlockletWriterFileletCall>& call :
       {std::shared_ptr<QvfsxBlockletWriterFileletCall>(
            std::make_shared<QvfsxBlockletWriterFlushCall>(nullptr, requestOf("alice"))),
        std::shared_ptr<QvfsxBlockletWriterFileletCall>(
            std::make_shared<QvfsxBlockletWriterFinalizeCall>(nullptr, requestOf("alice")))}) {
    // Unlike the read, write and seek calls, these have something to send, so execute() must
    // itself end the call when there is no connector; otherwise the waiter would hang.
    call->execute();
    EXPECT_FALSE(call->waitFinish(0));
    EXPECT_EQ(call->getRequestObject()->getErrorCode(), 13008);
    EXPECT_EQ(*call->getRequestObject()->getErrorMessage(), "Namespace Connector is not initialized.");
  }
}

}  // namespace
}  // namespace cachecalls_test
