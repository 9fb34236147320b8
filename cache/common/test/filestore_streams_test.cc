// The local streams: exact-length reads and their 40000 status, sequential against positional
// positions, write positions and tell, failed closes and short writes, and one read of 2 GiB
// and one byte from a sparse file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "filestore/qvfsx_local_file_store.h"
#include "filestore/qvfsx_local_streams.h"
#include "filestore_local_fixture.h"
#include "runtime/coro/sync_await.h"
#include "testing/log_capture.h"

namespace {

using CtxPtr = std::shared_ptr<QvoHandleCtx>;

// Wraps a stream around a 100-byte file of repeating digits, where the byte at position p is p %
// 10. The raw descriptor is opened here and closed through the stream, while fd keeps its number
// for the expected error text. dir must be declared before file, whose initializer uses it, and it
// outlives the close done in the destructor body.
struct InputFixture {
  fstest::TempDir dir;
  std::string file = dir / "hundred";
  int fd = -1;
  std::shared_ptr<QvfsxLocalInputStream> in;

  InputFixture() {
    fstest::writeText(file, fstest::digits(100));
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    in = std::make_shared<QvfsxLocalInputStream>(std::make_shared<std::string>(file),
                                                 std::make_shared<QvfsxLocalFileStore>(), fd);
    CtxPtr ctx = std::make_shared<QvoHandleCtx>();
    in->init(ctx);
  }
  ~InputFixture() {
    CtxPtr ctx = std::make_shared<QvoHandleCtx>();
    in->close(ctx);
  }
  // Builds the digits up to pos + n and cuts off the first pos. For pos 90 and n 10 that is the
  // last ten of 100 digits; with n 0 the cut falls exactly at the end and gives an empty string.
  std::string expected(int64_t pos, int64_t n) const {
    return fstest::digits(static_cast<size_t>(pos + n)).substr(static_cast<size_t>(pos));
  }
};

TEST(FilestoreLocalStreams, ExactLengthReads) {
  InputFixture fx;
  struct Row {
    int64_t pos;
    int64_t size;
    int64_t actual;  // -2: success
  };
  // A read succeeds only when the full size arrives. From 95 just 5 of 10 bytes are left, so it
  // fails with actualSize=5; at 100 it fails with 0; a negative position makes the system call
  // itself fail with -1. A size of 0 succeeds even at 5000, far past the end.
  const Row rows[] = {{95, 10, 5}, {100, 10, 0}, {100, 0, -2}, {0, 100, -2}, {5000, 0, -2}, {90, 10, -2}, {-1, 4, -1}};
  for (const Row& r : rows) {
    char buf[128] = {};
    // The context comes in with an old error, and a second pointer keeps it alive. This shows that
    // the call swaps the caller's pointer for a new context and does not rewrite the old one,
    // which others may still hold.
    CtxPtr ctx = std::make_shared<QvoHandleCtx>(14120, "stale");
    CtxPtr old = ctx;
    fx.in->readFully(ctx, r.pos, buf, r.size);
    EXPECT_NE(ctx, old) << "a fresh context in every outcome";
    EXPECT_EQ(old->getErrCode(), 14120);
    if (r.actual == -2) {
      EXPECT_TRUE(ctx->isOk()) << r.pos << " " << r.size << fstest::messageOf(ctx);
      EXPECT_EQ(std::string(buf, static_cast<size_t>(r.size)), fx.expected(r.pos, r.size));
    } else {
      EXPECT_EQ(ctx->getErrCode(), 40000);
      EXPECT_EQ(fstest::messageOf(ctx), "Read Local Error with fd=" + std::to_string(fx.fd) + " pos=" +
                                            std::to_string(r.pos) + " size=" + std::to_string(r.size) +
                                            " actualSize=" + std::to_string(r.actual));
    }
  }
}

// Follows the sequential position through the whole test: 0, 4, 8, 12, then 98, 100 and -1. Reads
// that name a position leave it alone, and so do failed ones.
TEST(FilestoreLocalStreams, SequentialAgainstPositional) {
  InputFixture fx;
  qvo::testing::LogCapture log;
  char buf[8] = {};
  CtxPtr ctx = std::make_shared<QvoHandleCtx>();
  fx.in->readFully(ctx, buf, 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // Position 50 holds the same digits as position 0, so this text alone would not prove much; the
  // next sequential read returning 4567 shows the position stayed at 4.
  fx.in->readFully(ctx, 50, buf, 4);
  EXPECT_EQ(std::string(buf, 4), "0123") << "positional at 50";
  fx.in->readFully(ctx, buf, 4);
  EXPECT_EQ(std::string(buf, 4), "4567") << "a positional read does not move the position";

  // The coroutine forms run when awaited.
  auto task = fx.in->asyncReadFully(ctx, buf, 4);
  // The sequential coroutine form shares its position with the plain one: it reads from 8, across
  // the wrap of the digits, and leaves the position at 12.
  qvrt::coro::syncAwait(std::move(task));
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(std::string(buf, 4), "8901");
  qvrt::coro::syncAwait(fx.in->asyncReadFully(ctx, 97, buf, 3));
  EXPECT_EQ(std::string(buf, 3), "789");

  // A failed sequential read keeps the position; a seek then reads from there.
  fx.in->seek(ctx, 98);
  // Only 2 bytes are left at 98, so asking for 4 fails. The position stays at 98, and the
  // following read of 2 gets the same bytes.
  fx.in->readFully(ctx, buf, 4);
  EXPECT_EQ(ctx->getErrCode(), 40000);
  fx.in->readFully(ctx, buf, 2);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(std::string(buf, 2), "89");

  // Seek on the input stream only stores the position, so a bad one comes to light at the next
  // read. The output stream differs: there a seek to -1 reports an error at once.
  fx.in->seek(ctx, -1);
  EXPECT_TRUE(ctx->isOk()) << "seek accepts -1";
  fx.in->readFully(ctx, buf, 1);
  EXPECT_EQ(ctx->getErrCode(), 40000);
  EXPECT_NE(fstest::messageOf(ctx).find("pos=-1 size=1 actualSize=-1"), std::string::npos) << fstest::messageOf(ctx);
  const std::string text = log.text();
  size_t lines = 0;
  // Searching on from at + 1 keeps the loop from finding the same line again. The six are the
  // reads at 0, 4 and 8, the two at 98 and the one at -1; the two positional reads at 50 and 97
  // write no such line.
  for (size_t at = text.find("Read file from local with path "); at != std::string::npos;
       at = text.find("Read file from local with path ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 6u) << "one line per sequential read, failed ones included";
}

// Sequential reads from several threads take consecutive ranges: every range once, none twice.
TEST(FilestoreLocalStreams, ConcurrentSequentialReadsTakeConsecutiveRanges) {
  // Four threads with five reads each take 20 blocks of 5 bytes, exactly the 100 bytes of the
  // file, so every read must succeed.
  constexpr int kThreads = 4;
  constexpr int kReadsEach = 5;
  constexpr int kBlocks = kThreads * kReadsEach;
  fstest::TempDir dir;
  std::string content;
  std::set<std::string> expected;
  for (int b = 0; b < kBlocks; ++b) {
    std::string block = std::to_string(1000 + b) + ";";  // 5 bytes, each block different
    content += block;
    expected.insert(block);
  }
  fstest::writeText(dir / "blocks", content);
  int fd = ::open((dir / "blocks").c_str(), O_RDONLY | O_CLOEXEC);
  // This stream gets no store and no init call; sequential reads and close work without either.
  QvfsxLocalInputStream in(std::make_shared<std::string>(dir / "blocks"), nullptr, fd);

  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run. Each thread appends
    // only to its own list, and the outer vector was sized beforehand, so the test needs no lock
    // of its own.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kReadsEach; ++i) {
        char buf[5];
        CtxPtr ctx = std::make_shared<QvoHandleCtx>();
        in.readFully(ctx, buf, 5);
        // A failed read is recorded as a word that matches no block, so it shows up in the
        // comparison after the join.
        seen[static_cast<size_t>(t)].push_back(ctx->isOk() ? std::string(buf, 5) : std::string("failed"));
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  // A multiset keeps duplicates, so a block read by two threads makes the comparison fail, where a
  // plain set would hide it. Which thread got which block is left open.
  std::multiset<std::string> ranges;
  for (const auto& list : seen) {
    ranges.insert(list.begin(), list.end());
  }
  EXPECT_EQ(ranges, std::multiset<std::string>(expected.begin(), expected.end()));
  char extra[1];
  CtxPtr ctx = std::make_shared<QvoHandleCtx>();
  // With the position at 100 even one byte is too many. Had two reads shared a range, the position
  // would have stopped earlier and this read would succeed.
  in.readFully(ctx, extra, 1);
  EXPECT_EQ(ctx->getErrCode(), 40000) << "the position reached the end exactly once";
  in.close(ctx);
}

// The store opens a file by its bare local path: the stream names it by its local URL in its
// lines, and an open and read of an existing file log no warning.
TEST(ErrorsLocalInputStream, AnOpenedFileIsNamedByItsLocalUrlWithoutAWarning) {
  fstest::TempDir dir;
  const std::string file = dir / "named";
  fstest::writeText(file, fstest::digits(10));
  auto store = std::make_shared<QvfsxLocalFileStore>();
  // The capture has to start before the open, since the line about the stream's init is written
  // during it.
  qvo::testing::LogCapture log;
  CtxPtr ctx = std::make_shared<QvoHandleCtx>();
  QvfsxFileStore::InputStreamPtr in;
  store->open(ctx, fstest::localOf(file), in, std::make_shared<OpenOptions>());
  ASSERT_TRUE(ctx->isOk()) << fstest::messageOf(ctx);
  ASSERT_NE(in, nullptr);
  char buf[4];
  in->readFully(ctx, buf, 4);
  EXPECT_TRUE(ctx->isOk()) << fstest::messageOf(ctx);
  in->close(ctx);
  // The newline in the expected text pins the end of the line, so nothing may follow the URL.
  EXPECT_TRUE(log.contains("Success init QvfsxLocalInputStream for local://" + file + "\n")) << log.text();
  EXPECT_TRUE(log.contains("Read file from local with path local://" + file + " and size=4")) << log.text();
  EXPECT_FALSE(log.contains("warning ")) << log.text();
}

// Covers what close has to undo: the status becomes ok, the reference to the store is dropped and
// the descriptor number is forgotten, so later calls cannot reach a file that has since taken that
// number.
TEST(FilestoreLocalStreams, CloseForgetsTheDescriptor) {
  fstest::TempDir dir;
  fstest::writeText(dir / "f", "abc");
  int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
  auto store = std::make_shared<QvfsxLocalFileStore>();
  auto in = std::make_shared<QvfsxLocalInputStream>(std::make_shared<std::string>(dir / "f"), store, fd);
  EXPECT_EQ(store.use_count(), 2) << "the stream holds the store";
  CtxPtr ctx = std::make_shared<QvoHandleCtx>(14120, "x");
  in->close(ctx);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(store.use_count(), 1) << "released at close";
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed";
  // A descriptor reopened under the same number is not the stream's any more.
  int other = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
  char buf[1];
  in->readFully(ctx, 0, buf, 1);
  EXPECT_EQ(ctx->getErrCode(), 40000);
  in->close(ctx);
  EXPECT_NE(::fcntl(other, F_GETFD), -1) << "a second close leaves other descriptors alone";
  ::close(other);
}

// Opens a file with given content and puts an output stream on it. Append mode is only a starting
// position equal to the initial length; the descriptor is opened without O_APPEND, which would
// send writes to the end whatever position was asked for. There is no destructor to close the
// stream, so each test does that itself.
struct OutputFixture {
  fstest::TempDir dir;
  std::string file = dir / "out";
  std::shared_ptr<QvfsxLocalOutputStream> out;

  explicit OutputFixture(const std::string& initial, bool append) {
    fstest::writeText(file, initial);
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    out = std::make_shared<QvfsxLocalOutputStream>(fstest::localOf(file), fd,
                                                   append ? static_cast<int64_t>(initial.size()) : 0);
    CtxPtr ctx = std::make_shared<QvoHandleCtx>();
    out->init(ctx);
  }
};

TEST(FilestoreLocalStreams, WritePositionsAndTell) {
  OutputFixture fx(fstest::digits(100), true);
  CtxPtr ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_TRUE(fx.out->isFlushEnabled(ctx));
  EXPECT_EQ(fx.out->tell(ctx), 100);
  fx.out->write(ctx, "ABCDEFGHIJ", 10);
  EXPECT_EQ(fx.out->tell(ctx), 110);
  // Unlike a positional read, a positional write does move the position: 5 bytes at 20 leave it at
  // 25, and the "+" that follows lands there and not at 110.
  fx.out->write(ctx, 20, "vwxyz", 5);
  EXPECT_EQ(fx.out->tell(ctx), 25);
  fx.out->write(ctx, "+", 1);
  fx.out->seek(ctx, 7);
  fx.out->write(ctx, "abc", 3);
  EXPECT_EQ(fx.out->tell(ctx), 10);
  fx.out->flush(ctx);
  EXPECT_TRUE(ctx->isOk()) << fstest::messageOf(ctx);

  // The seek reports an error, yet the position is -1 afterwards. Until a valid seek, a write
  // without a position fails too, and tell keeps returning -1.
  fx.out->seek(ctx, -1);
  EXPECT_EQ(ctx->getErrCode(), 14115);
  EXPECT_EQ(fstest::messageOf(ctx), "seek file failed and got -1");
  EXPECT_EQ(fx.out->tell(ctx), -1);
  // A fresh context makes sure that the error checked next comes from the write and not from the
  // seek before it.
  ctx = std::make_shared<QvoHandleCtx>();
  fx.out->write(ctx, "q", 1);
  EXPECT_EQ(ctx->getErrCode(), 14115);
  EXPECT_EQ(fstest::messageOf(ctx), "write local file failed");
  EXPECT_EQ(fx.out->tell(ctx), -1);

  ctx = std::make_shared<QvoHandleCtx>();
  fx.out->close(ctx);
  EXPECT_TRUE(ctx->isOk());
  // Replays the writes on a string: ten letters appended at 100, five at 20, the plus at 25 and
  // three at 7. The length of 110 also shows that the failed write left nothing behind.
  std::string expected = fstest::digits(100) + "ABCDEFGHIJ";
  expected.replace(20, 5, "vwxyz");
  expected[25] = '+';
  expected.replace(7, 3, "abc");
  EXPECT_EQ(fstest::readText(fx.file), expected);
  EXPECT_TRUE(fx.out->isFlushEnabled(ctx)) << "after close too";
}

TEST(FilestoreLocalStreams, FailedCloseIsReported) {
  // A descriptor number that is not open: close(2) fails with EBADF.
  QvfsxLocalOutputStream out(fstest::localOf("/nowhere"), 1 << 20, 0);
  CtxPtr ctx = std::make_shared<QvoHandleCtx>();
  CtxPtr old = ctx;
  // Close replaces the context on failure too, and the error carries the result of the system
  // call.
  out.close(ctx);
  EXPECT_NE(ctx, old);
  EXPECT_EQ(ctx->getErrCode(), 14115);
  EXPECT_EQ(fstest::messageOf(ctx), "close file failed and got -1");
  // Failed flush and seek name the result.
  QvfsxLocalOutputStream unopened(fstest::localOf("/nowhere"), -1, 0);
  ctx = std::make_shared<QvoHandleCtx>();
  // With descriptor -1 a flush is an error, while a close counts as success because no file is
  // held.
  unopened.flush(ctx);
  EXPECT_EQ(fstest::messageOf(ctx), "flush file failed and got -1");
  ctx = std::make_shared<QvoHandleCtx>();
  unopened.close(ctx);
  EXPECT_TRUE(ctx->isOk()) << "nothing to close";
}

// A file-size limit makes the system write stop short: the write fails and the position does
// not move past bytes that were not written.
TEST(FilestoreLocalStreams, ShortWriteFails) {
  OutputFixture fx("", false);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered, which lets the process raise it again afterwards without
  // special rights.
  small.rlim_cur = 4096;
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns an error the stream can report.
  auto previous = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string data(10000, 'w');
  CtxPtr ctx = std::make_shared<QvoHandleCtx>();
  fx.out->write(ctx, data.data(), static_cast<int64_t>(data.size()));
  // The position is taken while the limit holds, but the checks wait until limit and signal
  // handler are restored, because both apply to the whole process and not just to this file.
  const int64_t afterWrite = fx.out->tell(ctx);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(ctx->getErrCode(), 14115);
  EXPECT_EQ(afterWrite, 0);
  // The first 4096 of the 10000 bytes did reach the file. A failed write can thus leave partial
  // data behind, although the position remains at 0.
  EXPECT_EQ(fstest::readText(fx.file).size(), 4096u);
  ctx = std::make_shared<QvoHandleCtx>();
  fx.out->close(ctx);
}

// 2 GiB and one byte in one call: one system read or write stops at 0x7ffff000 bytes. The read
// comes from a sparse file; the write goes to /dev/null, so that no 2 GiB reach the disk.
TEST(FilestoreLocalStreams, TwoGibAndOneByte) {
  // The size is 2147483649 and the cap 2147479552, so one full system call leaves 4097 bytes over
  // and a second one is needed. The size is also beyond a signed 32-bit integer, which catches a
  // count kept in an int.
  constexpr int64_t kSize = (int64_t{1} << 31) + 1;
  constexpr int64_t kCap = 0x7ffff000;
  fstest::TempDir dir;
  const std::string file = dir / "sparse";
  int wfd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(wfd, 0);
  ASSERT_EQ(::ftruncate(wfd, kSize), 0);
  // B is the first byte that a second system read has to deliver and E the last byte of the file.
  // Everything else is a hole that reads as zeros.
  ASSERT_EQ(::pwrite(wfd, "B", 1, kCap), 1);
  ASSERT_EQ(::pwrite(wfd, "E", 1, kSize - 1), 1);
  ::close(wfd);

  // MAP_NORESERVE avoids reserving swap for the mapping up front, but the read below still fills
  // it, so the test needs about 2 GiB of memory while it runs.
  void* mem = ::mmap(nullptr, static_cast<size_t>(kSize), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  char* buf = static_cast<char*>(mem);

  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  QvfsxLocalInputStream in(std::make_shared<std::string>(file), nullptr, fd);
  CtxPtr ctx = std::make_shared<QvoHandleCtx>();
  in.readFully(ctx, 0, buf, kSize);
  EXPECT_TRUE(ctx->isOk()) << fstest::messageOf(ctx);
  EXPECT_EQ(buf[kCap], 'B');
  EXPECT_EQ(buf[kSize - 1], 'E');
  // The byte just before B must be zero: a second read placed one byte too early in the buffer
  // would put B here.
  EXPECT_EQ(buf[kCap - 1], '\0');
  in.close(ctx);

  int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(nullFd, 0);
  QvfsxLocalOutputStream out(fstest::localOf("/dev/null"), nullFd, 0);
  ctx = std::make_shared<QvoHandleCtx>();
  out.write(ctx, buf, kSize);
  EXPECT_TRUE(ctx->isOk()) << fstest::messageOf(ctx);
  // The position must advance by the total over all system writes, not by the result of the last
  // one.
  EXPECT_EQ(out.tell(ctx), kSize);
  out.close(ctx);
  ::munmap(mem, static_cast<size_t>(kSize));

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // st_blocks counts units of 512 bytes. Less than 1 MiB in use shows that the two marker bytes
  // took up little space and the holes none to speak of.
  EXPECT_LT(st.st_blocks * 512, int64_t{1} << 20) << "the file stayed sparse";
}

}  // namespace
