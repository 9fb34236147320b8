// The queued asynchronous path of the file-system store's streams, on a stream context whose
// writer (and reader) are stand-ins that record what reaches them and can hold a write at a gate:
// order, results in the copies, cancel while queued, running and done, the draining direct close,
// positional reads beside the queue and submissions from two threads.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ccapi/io/qvfs_io_context.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_reader.h"
#include "core/qvo_writer.h"
#include "front_fixture.h"

namespace nsfront {
namespace {

// Lines in the order things happened, from any thread.
class Journal {
 public:
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(_mutex);
    _lines.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lines;
  }

 private:
  mutable std::mutex _mutex;
  std::vector<std::string> _lines;
};

// A writer that records its calls; while the gate is shut every write waits at it.
class GatedWriter : public QvoWriter {
 public:
  explicit GatedWriter(Journal& journal) : _journal(journal) {}

  void shut() { setOpen(false); }
  void open() { setOpen(true); }
  // Blocks until a write waits at the shut gate.
  void awaitHeldWrite() {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return _held > 0; });
  }
  int64_t writesDone() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _writesDone;
  }

  void write(std::shared_ptr<QvoStoreHandleCtx>, const char* buffer, int64_t length) override {
    {
      std::unique_lock<std::mutex> lock(_mutex);
      ++_held;
      _changed.notify_all();
      _changed.wait(lock, [&] { return _open; });
      --_held;
      ++_writesDone;
    }
    _journal.add("write " + std::string(buffer, static_cast<size_t>(length)));
    std::lock_guard<std::mutex> lock(_mutex);
    _position += length;
  }
  void seek(std::shared_ptr<QvoStoreHandleCtx>, int64_t position) override {
    _journal.add("seek " + std::to_string(position));
    std::lock_guard<std::mutex> lock(_mutex);
    _position = position;
  }
  void write(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t, const char*, int64_t) override {
    ctx->setError(4001, "positional write");
  }
  void directUpload(std::shared_ptr<QvoStoreHandleCtx> ctx, const char*, int64_t) override {
    ctx->setError(4001, "direct upload");
  }
  void flush(std::shared_ptr<QvoStoreHandleCtx>) override { _journal.add("flush"); }
  void close(std::shared_ptr<QvoStoreHandleCtx>, bool) override {
    _journal.add("close after " + std::to_string(writesDone()) + " writes");
  }
  void cleanUp() override {}
  int64_t tell(std::shared_ptr<QvoStoreHandleCtx>) override {
    std::lock_guard<std::mutex> lock(_mutex);
    return _position;
  }

 private:
  void setOpen(bool open) {
    std::lock_guard<std::mutex> lock(_mutex);
    _open = open;
    _changed.notify_all();
  }

  Journal& _journal;
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  bool _open = true;
  int _held = 0;
  int64_t _writesDone = 0;
  int64_t _position = 0;
};

// A reader whose positional reads answer at once with the length asked for.
class InstantReader : public QvoReader {
 public:
  void pread(std::shared_ptr<QvoStoreHandleCtx>, int64_t, int64_t length, char*, int64_t& bytesRead) override {
    bytesRead = length;
  }
  void preadv(std::shared_ptr<QvoStoreHandleCtx>, std::vector<std::shared_ptr<QvoPreadRange>>& ranges,
              int64_t& bytesRead) override {
    bytesRead = static_cast<int64_t>(ranges.size());
  }
  void readFully(std::shared_ptr<QvoStoreHandleCtx>, int64_t, char*) override {}
  void read(std::shared_ptr<QvoStoreHandleCtx>, int64_t length, char*, int64_t& bytesRead) override {
    bytesRead = length;
  }
  void seek(std::shared_ptr<QvoStoreHandleCtx>, int64_t) override {}
  void close(std::shared_ptr<QvoStoreHandleCtx>) override {}
  int64_t getFileLength(std::shared_ptr<QvoStoreHandleCtx>) override { return 0; }
  int64_t tell(std::shared_ptr<QvoStoreHandleCtx>) override { return 0; }
};

class FrontQueueFixture : public FrontFixture {
 protected:
  void SetUp() override {
    FrontFixture::SetUp();
    direct = directStore();
    io = std::dynamic_pointer_cast<QvoIOOperation>(direct->getStoreOperation(2));
    ASSERT_NE(io, nullptr);
    stream = std::make_shared<QvfsIOContext>();
    writer = std::make_shared<GatedWriter>(journal);
    stream->setWriter(writer);
    stream->setUUID(str("queued-stream"));
  }

  std::shared_ptr<QvoStoreHandleCtx> newCtx() { return direct->createStoreHandleCtx(stream); }

  // The callback of a queued call: "<name> <result of the copy it got> <status code>".
  QvoCallback recorder(const std::string& name) {
    return [this, name](std::shared_ptr<QvoStoreHandleCtx> done, std::shared_ptr<QvoCoreTask> task) {
      std::string result = "?";
      if (auto w = std::dynamic_pointer_cast<QvoWriteCall>(task)) result = std::to_string(w->getResult());
      if (auto f = std::dynamic_pointer_cast<QvoFlushCall>(task)) result = std::to_string(f->getResult());
      if (auto s = std::dynamic_pointer_cast<QvoSeekCall>(task)) result = std::to_string(s->getResult());
      if (auto c = std::dynamic_pointer_cast<QvoCloseCall>(task)) result = std::to_string(c->getResult());
      journal.add("callback " + name + " " + result + " " + std::to_string(done->getErrCode()));
    };
  }

  template <typename Call>
  std::shared_ptr<Call> submit(std::shared_ptr<Call> call, const std::string& name) {
    call->setCallback(recorder(name));
    call->asyncExecute(newCtx());
    return call;
  }
  std::shared_ptr<QvoWriteCall> writeCall(const std::string& bytes) {
    auto c = newCtx();
    auto o = io->writeOptions(c);
    auto kept = std::make_shared<std::string>(bytes);
    buffers.push_back(kept);
    o->setBuf(kept->data());
    o->setLength(static_cast<int64_t>(kept->size()));
    return io->writeCall(c, o);
  }
  std::shared_ptr<QvoSeekCall> seekCall(int64_t position) {
    auto c = newCtx();
    auto o = io->seekOptions(c);
    o->setPosition(position);
    return io->seekCall(c, o);
  }
  std::shared_ptr<QvoFlushCall> flushCall() {
    auto c = newCtx();
    return io->flushCall(c, io->flushOptions(c));
  }
  std::shared_ptr<QvoCloseCall> closeCall() {
    auto c = newCtx();
    return io->closeCall(c, io->closeOptions(c));
  }

  // A cancel's outcome: "<code> <message>".
  template <typename Call>
  std::string cancelOf(const std::shared_ptr<Call>& call) {
    auto c = newCtx();
    call->cancel(c);
    return std::to_string(c->getErrCode()) + " " + QvoStrUtil::toStrAllowingEmtpy(c->getErrMsg());
  }

  Journal journal;
  std::shared_ptr<QvfsStoreSystem> direct;
  std::shared_ptr<QvoIOOperation> io;
  std::shared_ptr<QvfsIOContext> stream;
  std::shared_ptr<GatedWriter> writer;
  std::vector<std::shared_ptr<std::string>> buffers;
};

// With the first write held at the gate: a queued write cancelled before it ran never runs nor
// calls back and its wait returns; the running write cannot be cancelled, nor one that ran.
// The others run in submission order, each callback with its own copy's result, while the calls
// the caller holds keep their results from construction; every call shares the queue's id.
TEST_F(FrontQueueFixture, QueuedCallsRunInOrderAndCancelByState) {
  writer->shut();
  auto first = submit(writeCall("aaa"), "write");
  writer->awaitHeldWrite();
  auto flush = submit(flushCall(), "flush");
  auto dropped = submit(writeCall("dropped"), "write");
  auto seek = submit(seekCall(5), "seek");
  auto last = submit(writeCall("c"), "write");
  auto close = submit(closeCall(), "close");

  EXPECT_EQ(cancelOf(first), "3005 io task executing");
  EXPECT_EQ(cancelOf(dropped), "0 ");
  auto waitCtx = newCtx();
  dropped->wait(waitCtx);  // released by the cancel
  EXPECT_EQ(waitCtx->getErrCode(), 0);
  writer->open();
  close->wait(waitCtx);
  EXPECT_EQ(waitCtx->getErrCode(), 0);
  EXPECT_EQ(cancelOf(flush), "3005 io task executed");
  EXPECT_EQ(cancelOf(close), "3005 io task executed");

  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"write aaa", "callback write 3 0", "flush", "callback flush 1 0",
                                                       "seek 5", "callback seek 5 0", "write c", "callback write 1 0",
                                                       "close after 2 writes", "callback close 1 0"}));
  EXPECT_EQ(first->getResult(), 0);
  EXPECT_FALSE(flush->getResult());
  EXPECT_EQ(seek->getResult(), 0);
  EXPECT_FALSE(close->getResult());
  EXPECT_NE(first->getCallId(), 0u);
  for (uint64_t id : {flush->getCallId(), dropped->getCallId(), seek->getCallId(), last->getCallId(),
                      close->getCallId()}) {
    EXPECT_EQ(id, first->getCallId());
  }
}

// A direct close on a stream with queued calls lets them all run first (the writer is closed
// after both writes, although the first was held when the close began).
TEST_F(FrontQueueFixture, DirectCloseDrainsTheQueueFirst) {
  writer->shut();
  submit(writeCall("one"), "write");
  writer->awaitHeldWrite();
  submit(writeCall("two"), "write");
  auto close = closeCall();
  auto closeCtx = newCtx();
  std::thread closing([&] { close->execute(closeCtx); });
  // A close that does not wait for the queue reaches the writer while the first write is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  writer->open();
  closing.join();
  EXPECT_TRUE(close->getResult()) << QvoStrUtil::toStrAllowingEmtpy(closeCtx->getErrMsg());
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"write one", "callback write 3 0", "write two",
                                                       "callback write 3 0", "close after 2 writes"}));
}

// Positional and vectored reads run beside the queue: they complete while a queued write is
// held, with their results in the calls the caller holds.
TEST_F(FrontQueueFixture, PositionalReadsBypassTheQueue) {
  stream->setReader(std::make_shared<InstantReader>());
  writer->shut();
  submit(writeCall("held"), "write");
  writer->awaitHeldWrite();
  auto c = newCtx();
  char buffer[8];
  auto preadOptions = io->preadOptions(c);
  preadOptions->setBuf(buffer);
  preadOptions->setLength(8);
  preadOptions->setPosition(0);
  auto pread = io->preadCall(c, preadOptions);
  auto preadvOptions = io->preadvOptions(c);
  preadvOptions->addRange(buffer, 4, 0);
  preadvOptions->addRange(buffer + 4, 4, 10);
  auto preadv = io->preadvCall(c, preadvOptions);
  // As the store's perform does: the positional calls run with the handle context they hold.
  for (const std::shared_ptr<QvoIOOperationCall>& call : {std::shared_ptr<QvoIOOperationCall>(pread),
                                                          std::shared_ptr<QvoIOOperationCall>(preadv)}) {
    auto runCtx = newCtx();
    call->setHandleCtx(runCtx);
    call->asyncExecute(runCtx);
  }
  auto waitCtx = newCtx();
  pread->wait(waitCtx);
  preadv->wait(waitCtx);
  EXPECT_EQ(waitCtx->getErrCode(), 0);
  EXPECT_EQ(pread->getResult(), 8);
  EXPECT_EQ(preadv->getResult(), 2);
  EXPECT_EQ(writer->writesDone(), 0) << "the queued write ran before the positional reads ended";
  writer->open();
  auto close = closeCall();
  close->execute(newCtx());
  EXPECT_TRUE(close->getResult());
}

// The first calls of a stream submitted from two threads at once start one queue: every call
// gets the same queue id and every write runs once.
TEST_F(FrontQueueFixture, FirstCallsFromTwoThreadsStartOneQueue) {
  constexpr int kPerThread = 40;
  std::vector<std::shared_ptr<QvoWriteCall>> calls[2];
  for (auto& list : calls) {
    for (int i = 0; i < kPerThread; ++i) list.push_back(writeCall("x"));
  }
  std::vector<std::thread> threads;
  for (auto& list : calls) {
    threads.emplace_back([&] {
      for (auto& call : list) call->asyncExecute(newCtx());
    });
  }
  for (auto& t : threads) t.join();
  auto close = closeCall();
  close->execute(newCtx());
  EXPECT_TRUE(close->getResult());
  const uint64_t id = calls[0].front()->getCallId();
  EXPECT_NE(id, 0u);
  for (auto& list : calls) {
    for (auto& call : list) {
      EXPECT_EQ(call->getCallId(), id);
    }
  }
  EXPECT_EQ(writer->writesDone(), 2 * kPerThread);
  EXPECT_EQ(journal.lines().back(), "close after " + std::to_string(2 * kPerThread) + " writes");
}

// An asynchronous open runs on a light task of its own: a timed wait returns once the run and its
// callback are done; the callback gets the copy holding the stream, the held call stays empty.
TEST_F(FrontQueueFixture, AsynchronousOpenForWritingWaitsForItsRun) {
  auto c = newCtx();
  auto o = io->openOptions(c);
  o->setPath(str("wyke://ns1/d/opened"));
  o->setFlags(QVO_OPEN_CREATE);
  auto open = io->openCall(c, o);
  std::shared_ptr<QvoIOContext> got;
  open->setCallback([&](std::shared_ptr<QvoStoreHandleCtx> done, std::shared_ptr<QvoCoreTask> task) {
    auto copy = std::dynamic_pointer_cast<QvoOpenCall>(task);
    journal.add("callback open " + std::to_string(done->getErrCode()));
    if (copy != nullptr) got = copy->getResult();
  });
  open->asyncExecute(direct->createStoreHandleCtx(nullptr));
  auto waitCtx = newCtx();
  open->timeWait(waitCtx, 60000);
  EXPECT_EQ(waitCtx->getErrCode(), 0) << QvoStrUtil::toStrAllowingEmtpy(waitCtx->getErrMsg());
  EXPECT_EQ(journal.lines(), std::vector<std::string>{"callback open 0"});
  EXPECT_EQ(open->getResult(), nullptr);
  ASSERT_NE(got, nullptr);
  ASSERT_NE(got->getWriter(), nullptr);
  auto closing = direct->createStoreHandleCtx(got);
  auto close = io->closeCall(closing, io->closeOptions(closing));
  close->execute(closing);
  EXPECT_TRUE(close->getResult()) << QvoStrUtil::toStrAllowingEmtpy(closing->getErrMsg());
  EXPECT_EQ(ns.leaseHolder(kBucket, "/d/opened"), "");
}

}  // namespace
}  // namespace nsfront
