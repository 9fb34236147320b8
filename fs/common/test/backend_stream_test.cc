// The backend object input stream on the fake object store: sequential, positional and
// whole-object reads, seek, the length check, and reads that overlap and finish on other threads.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "backend_fixture.h"
#include "core/cloudbackend/qvfs_backend_file_input_stream.h"
#include "runtime/coro/collect.h"
#include "runtime/coro/sync_await.h"

namespace {

using namespace nsbackend;

// Reads a 100-byte object through the input stream and compares what arrives with the same slice
// of the source data. The bytes run through the alphabet, so a read that starts a few bytes off
// gives different text. The fixture stores the object and opens streams through the backend; the
// tests then mix reads that use the stream's position with reads that bring their own offset. The
// last tests run reads at the same time on one stream.
std::string streamData() {
  std::string data;
  for (int i = 0; i < 100; ++i) data += static_cast<char>('A' + i % 26);
  return data;
}

class BackendStream : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    data = streamData();
    fake->putObject("data", "blk/obj", data);
  }
  std::shared_ptr<QvfsBackendFileInputStream> open(const std::string& key = "blk/obj") {
    auto request = std::make_shared<QvfsBeOpenRequest>(full(key));
    auto status = backend().open(request);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(status->isOk()) << status->toString();
    return request->stream;
  }
  std::string data;
};

struct StreamStep {
  enum Kind { kSeq, kPos, kSeek } kind;
  int64_t at;      // offset of a positional read, target of a seek
  int64_t length;  // bytes of a read
  // For a sequential read this is the position that the earlier steps left behind; seeks do not
  // use it.
  int64_t expectedStart;  // where the bytes read must come from
};

TEST_F(BackendStream, SequentialPositionalAndSeekKeepTheirOwnPositions) {
  // The sequential reads take bytes 0 to 9 and 10 to 14; the positional read at 50 leaves the
  // position alone, so the next one starts at 15. A seek to -5 is accepted and stored as it is,
  // and no read follows until the seek to 95 replaces it.
  const std::vector<StreamStep> steps = {
      {StreamStep::kSeq, 0, 10, 0},   {StreamStep::kSeq, 0, 5, 10},  {StreamStep::kPos, 50, 7, 50},
      {StreamStep::kSeq, 0, 3, 15},   {StreamStep::kSeek, 40, 0, 0}, {StreamStep::kSeq, 0, 20, 40},
      {StreamStep::kSeek, -5, 0, 0},  {StreamStep::kSeek, 95, 0, 0}, {StreamStep::kSeq, 0, 5, 95},
      {StreamStep::kPos, 0, 100, 0},
  };
  auto stream = open();
  auto vos = std::dynamic_pointer_cast<QvfsVosFileInputStream>(stream);
  ASSERT_NE(vos, nullptr);
  EXPECT_EQ(vos->getBucket(), "data");
  EXPECT_EQ(vos->getObjectKey(), "blk/obj");
  EXPECT_EQ(ops(), std::vector<std::string>());  // opening asks the store nothing
  int index = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(index++);
    if (s.kind == StreamStep::kSeek) {
      EXPECT_TRUE(stream->seek(s.at)->isOk());
      EXPECT_EQ(vos->getPosition(), s.at);
      continue;
    }
    std::string out(static_cast<size_t>(s.length), '\0');
    auto status = s.kind == StreamStep::kSeq ? stream->readFully(out.data(), s.length)
                                             : stream->readFully(s.at, out.data(), s.length);
    ASSERT_TRUE(status->isOk()) << status->toString();
    EXPECT_EQ(out, data.substr(static_cast<size_t>(s.expectedStart), static_cast<size_t>(s.length)));
  }
  stream->close();
  char after[2];
  // A positional read still works after close.
  EXPECT_TRUE(stream->readFully(1, after, 2)->isOk());
  EXPECT_EQ(std::string(after, 2), data.substr(1, 2));
}

TEST_F(BackendStream, ASequentialReadPastTheEndFailsAndLeavesThePosition) {
  auto stream = open();
  auto vos = std::dynamic_pointer_cast<QvfsVosFileInputStream>(stream);
  ASSERT_TRUE(stream->seek(90)->isOk());
  std::string out(20, '\0');
  auto status = stream->readFully(out.data(), 20);
  // The object layer delivers the ten bytes there are and the stream's own length check fails the
  // read; so does it for a zero-length read, answered with the whole object.
  EXPECT_EQ(status->code(), QVFS_IO_ERROR);
  EXPECT_EQ(status->text(), "Prefetch task failed as request length 20 does not equal to result length 10");
  EXPECT_EQ(vos->getPosition(), 90);
  ASSERT_TRUE(stream->seek(0)->isOk());
  status = stream->readFully(out.data(), 0);
  EXPECT_EQ(status->text(), "Prefetch task failed as request length 0 does not equal to result length 100");
  EXPECT_EQ(vos->getPosition(), 0);
  // The position moves only on success. Ten bytes from 90 end exactly at the object's end, so this
  // read passes and leaves 100.
  ASSERT_TRUE(stream->seek(90)->isOk());
  std::string again(10, '\0');
  ASSERT_TRUE(stream->readFully(again.data(), 10)->isOk());
  EXPECT_EQ(again, data.substr(90));
  EXPECT_EQ(vos->getPosition(), 100);
}

TEST_F(BackendStream, WholeObjectReadsAndStoreFailures) {
  auto stream = open();
  std::shared_ptr<std::string> body;
  ASSERT_TRUE(stream->readFully(body)->isOk());
  EXPECT_EQ(*body, data);
  fake->putObject("data", "blk/empty", "");
  auto empty = open("blk/empty");
  // Filled beforehand, so the check below proves that an empty object replaces the old content.
  std::shared_ptr<std::string> none = std::make_shared<std::string>("stale");
  ASSERT_TRUE(qvrt::coro::syncAwait(empty->asyncReadFully(none))->isOk());
  EXPECT_EQ(*none, "");

  auto missing = open("blk/missing");  // open asks nothing: the read finds out
  std::shared_ptr<std::string> kept = std::make_shared<std::string>("kept");
  EXPECT_EQ(missing->readFully(kept)->code(), QVFS_IO_ERROR);
  EXPECT_EQ(*kept, "kept");
  char buf[4];
  EXPECT_EQ(missing->readFully(0, buf, 4)->code(), QVFS_IO_ERROR);
}

TEST_F(BackendStream, AStoreThatCannotStartFailsInit) {
  auto settings = storeSettings(*fake);
  settings.erase("fs.vos.endpoint");
  QvfsVosFileInputStream stream(full("blk/obj"), storeConfigOf(settings), nullptr);
  auto status = stream.init();
  EXPECT_EQ(status->code(), QVFS_CORRUPTION);
  EXPECT_EQ(status->text(), "failed to init vos store service, please check your configuration.");
}

TEST_F(BackendStream, TwoReadsStartedOnOneThreadOverlapOnTheWire) {
  // Keeps the first read waiting at the store while the second starts; reads run one after the
  // other would give a maximum of 1 below.
  fake->setGetDelay(std::chrono::milliseconds(300));
  auto stream = open();
  std::string a(10, '\0'), b(10, '\0');
  std::vector<qvrt::coro::Lazy<QvfsStatusPtr>> reads;
  reads.push_back(stream->asyncReadFully(0, a.data(), 10));
  reads.push_back(stream->asyncReadFully(20, b.data(), 10));
  auto results = qvrt::coro::syncAwait(qvrt::coro::collectAll(std::move(reads)));
  ASSERT_EQ(results.size(), 2u);
  for (auto& r : results) EXPECT_TRUE(r.value()->isOk());
  EXPECT_EQ(a, data.substr(0, 10));
  EXPECT_EQ(b, data.substr(20, 10));
  EXPECT_EQ(fake->maxGetsInFlight(), 2);
}

TEST_F(BackendStream, AWholeObjectReadRacingSeekAndRangedReadsStaysCorrect) {
  fake->setGetDelay(std::chrono::milliseconds(20));
  auto stream = open();
  auto vos = std::dynamic_pointer_cast<QvfsVosFileInputStream>(stream);
  std::vector<std::thread> threads;
  std::vector<std::string> bodies(4);
  // One slot per thread, 0 to 3 for whole-object readers and 4 to 7 for ranged ones, so the
  // counters need no lock.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::shared_ptr<std::string> body;
      if (!stream->readFully(body)->isOk()) ++failures[static_cast<size_t>(t)];
      if (body) bodies[static_cast<size_t>(t)] = *body;
    });
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        // Moves the position all threads share, while the read below passes its own offset and
        // must not be affected.
        stream->seek(t * 10 + i);
        std::string out(5, '\0');
        if (!stream->readFully(t * 7 + i, out.data(), 5)->isOk() ||
            out != data.substr(static_cast<size_t>(t * 7 + i), 5)) {
          ++failures[static_cast<size_t>(4 + t)];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(8, 0));
  for (const auto& body : bodies) EXPECT_EQ(body, data);
  const int64_t position = vos->getPosition();
  // The seeks go to 0 through 32, and neither whole-object nor positional reads may move the
  // position, so a value such as 100 would show that one did.
  EXPECT_TRUE(position >= 0 && position < 40) << position;
}

}  // namespace
