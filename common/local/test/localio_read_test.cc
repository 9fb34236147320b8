/*
 * Checks reading, positioning, length and complete transfers on open local streams. Plain reads,
 * full reads and positional reads treat the end of the file differently, and the tests pin down
 * status, message and result for each. Position is state of the stream that read, write and seek
 * move and pread leaves alone, so many expectations depend on the calls before them. Length is
 * answered through a path recorded with the stream, which reads bring up to date. The last two
 * tests use a FIFO, a second thread and a signal to force short counts and interrupted system
 * calls.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "localio_fixture.h"

namespace localio_test {
namespace {

class LocalIOReadTest : public LocalIOTest {
 protected:
  // A read-only stream on a 10-byte file.
  Opened tenBytes(const std::string& name = "ten") {
    // Ten digits whose value equals their offset, so the text read shows where it came from.
    writeFile(name, "0123456789");
    return open(name, 0x10000);
  }
};

TEST_F(LocalIOReadTest, ReadUpToTheEndThenEndOfFileWithoutStatus) {
  Opened o = tenBytes();
  ASSERT_TRUE(o.ok());
  std::vector<char> buf(100);
  ASSERT_EQ(seek(o.io, 6).result(), 6);
  // From position 6 only 4 bytes remain, so asking for 100 returns 4 with a good status: a plain
  // read may be short.
  auto first = read(o.io, buf.data(), 100, false);
  EXPECT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(first.result(), 4);
  EXPECT_EQ(std::string(buf.data(), 4), "6789");
  auto atEnd = read(o.io, buf.data(), 100, false);
  EXPECT_TRUE(atEnd.ok());
  // The end of the file is told by the result -1 alone. Callers cannot find it through the status,
  // which stays good and has no message.
  EXPECT_EQ(atEnd.ctx->getErrMsg(), nullptr);
  EXPECT_EQ(atEnd.result(), -1);
  // Even a request for no bytes gives -1 at the end, so 0 is not what a plain read returns there.
  auto zeroAtEnd = read(o.io, buf.data(), 0, false);
  EXPECT_EQ(zeroAtEnd.result(), -1);
  EXPECT_TRUE(zeroAtEnd.ok());
  close(o.io);
}

TEST_F(LocalIOReadTest, ReadFullyReportsAShortEnd) {
  Opened o = tenBytes();
  ASSERT_TRUE(o.ok());
  std::vector<char> buf(100);
  auto zero = read(o.io, buf.data(), 0, true);
  EXPECT_TRUE(zero.ok());
  EXPECT_EQ(zero.result(), 0);
  auto full = read(o.io, buf.data(), 4, true);
  EXPECT_TRUE(full.ok());
  EXPECT_EQ(full.result(), 4);
  EXPECT_EQ(std::string(buf.data(), 4), "0123");
  // Four bytes are already consumed, so 6 of the 100 arrive. Unlike a plain read this is an error,
  // yet the result still tells how much of the buffer is valid.
  auto shortRead = read(o.io, buf.data(), 100, true);
  EXPECT_EQ(shortRead.code(), 4126);
  EXPECT_EQ(shortRead.message(), "read EOF");
  EXPECT_EQ(shortRead.result(), 6);
  EXPECT_EQ(std::string(buf.data(), 6), "456789");
  // With nothing left the count is 0, not -1, and the status is the same as for a partial read.
  auto atEnd = read(o.io, buf.data(), 1, true);
  EXPECT_EQ(atEnd.code(), 4126);
  EXPECT_EQ(atEnd.result(), 0);
  close(o.io);
}

TEST_F(LocalIOReadTest, NegativeArgumentsAreRefusedWithoutTouchingTheStream) {
  Opened o = open("rw", 0x20000 | 0x1);
  ASSERT_TRUE(o.ok());
  write(o.io, "abc");
  char buf[4];
  struct Case {
    const char* name;
    std::function<std::pair<int32_t, int64_t>()> run;
  };
  // The outcomes have different call types and result types, so a generic lambda brings them to
  // one pair of status and 64-bit result.
  auto pack = [](auto outcome) { return std::make_pair(outcome.code(), static_cast<int64_t>(outcome.result())); };
  const Case cases[] = {
      {"read", [&] { return pack(read(o.io, buf, -1, false)); }},
      {"read fully", [&] { return pack(read(o.io, buf, -1, true)); }},
      {"pread offset", [&] { return pack(pread(o.io, buf, -1, 1)); }},
      {"pread length", [&] { return pack(pread(o.io, buf, 0, -1)); }},
      {"seek", [&] { return pack(seek(o.io, -1)); }},
      {"write", [&] { return pack(write(o.io, "x", -1)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [code, result] = c.run();
    EXPECT_EQ(code, 4120);
    EXPECT_EQ(result, -1);
  }
  auto msg = seek(o.io, -5);
  EXPECT_EQ(msg.message(), "invalid argument");
  // "abc" left the position at 3. Finding it there, with the content unchanged, shows that the
  // arguments were refused before any system call moved or wrote anything.
  EXPECT_EQ(tell(o.io).result(), 3);
  EXPECT_EQ(readFile("rw"), "abc");
  close(o.io);
}

TEST_F(LocalIOReadTest, PreadLeavesThePositionAndStopsAtTheEnd) {
  Opened o = tenBytes();
  ASSERT_TRUE(o.ok());
  seek(o.io, 2);
  char buf[16] = {};
  // Offset 5 of 10 leaves 5 bytes, so the request for 16 is cut short with a good status, and the
  // position stays at the 2 set before.
  auto p = pread(o.io, buf, 5, 16);
  EXPECT_TRUE(p.ok());
  EXPECT_EQ(p.result(), 5);
  EXPECT_EQ(std::string(buf, 5), "56789");
  EXPECT_EQ(tell(o.io).result(), 2);

  // A length of 0 gives 0 even far beyond the end, whereas one byte at offset 10, exactly the
  // length, gives -1. The length is thus decided before the end of the file.
  auto zeroBeyond = pread(o.io, buf, 50, 0);
  EXPECT_TRUE(zeroBeyond.ok());
  EXPECT_EQ(zeroBeyond.result(), 0);
  auto atLength = pread(o.io, buf, 10, 1);
  EXPECT_TRUE(atLength.ok());
  EXPECT_EQ(atLength.ctx->getErrMsg(), nullptr);
  EXPECT_EQ(atLength.result(), -1);
  close(o.io);
}

TEST_F(LocalIOReadTest, SeekBeyondTheEndOnlyOnWritableStreams) {
  Opened ro = tenBytes();
  ASSERT_TRUE(ro.ok());
  // The end itself, position 10, is a valid target on a read-only stream; 11 is the first one
  // refused, and the refusal leaves the position where it was.
  auto toEnd = seek(ro.io, 10);
  EXPECT_TRUE(toEnd.ok());
  EXPECT_EQ(toEnd.result(), 10);
  auto beyond = seek(ro.io, 11);
  EXPECT_EQ(beyond.code(), 4126);
  EXPECT_EQ(beyond.message(), "seek EOF");
  EXPECT_EQ(beyond.result(), -1);
  EXPECT_EQ(tell(ro.io).result(), 10);
  close(ro.io);

  Opened rw = open("ten", 0x20000);
  ASSERT_TRUE(rw.ok());
  // A writable stream may go past the end. Writing one byte at 20 makes the size 21, and the gap
  // from 10 to 19 reads as zero bytes.
  EXPECT_EQ(seek(rw.io, 20).result(), 20);
  EXPECT_EQ(write(rw.io, "x").result(), 1);
  EXPECT_EQ(sizeOf("ten"), 21);
  const std::string content = readFile("ten");
  EXPECT_EQ(content.substr(10, 10), std::string(10, '\0'));
  close(rw.io);
}

TEST_F(LocalIOReadTest, LengthFollowsTheOpenFileAfterARefresh) {
  Opened o = tenBytes("before");
  ASSERT_TRUE(o.ok());
  fs::rename(local("before"), local("after"));
  // The descriptor is still valid after the rename, but length goes by the recorded path, which no
  // longer exists.
  auto stale = length(o.io);
  EXPECT_EQ(stale.code(), 3001);
  EXPECT_EQ(stale.result(), -1);
  char buf[2];
  read(o.io, buf, 2, false);  // refreshes the recorded path
  auto fresh = length(o.io);
  EXPECT_TRUE(fresh.ok()) << fresh.message();
  EXPECT_EQ(fresh.result(), 10);
  close(o.io);

  writeFile("target", "abc");
  fs::create_symlink(local("target"), local("link"));
  Opened viaLink = open("link", 0x10000);
  ASSERT_TRUE(viaLink.ok());
  // Until a read refreshes the path, the link itself is measured, and the size of a symbolic link
  // is the length of the path it holds. After the pread the target is measured, giving 3 for
  // "abc".
  EXPECT_EQ(length(viaLink.io).result(), static_cast<int64_t>(local("target").size()));
  pread(viaLink.io, buf, 0, 1);
  EXPECT_EQ(length(viaLink.io).result(), 3);
  close(viaLink.io);
}

TEST_F(LocalIOReadTest, LengthCountsBytesWrittenByAnyStream) {
  Opened w = open("grow", 0x1);
  ASSERT_TRUE(w.ok());
  Opened r = open("grow", 0x10000);
  ASSERT_TRUE(r.ok());
  write(w.io, std::string(1000, 'g'));
  // The reading stream was opened when the file was empty, so 1000 shows that length asks the file
  // system each time and keeps no size from the open.
  EXPECT_EQ(length(r.io).result(), 1000);
  EXPECT_EQ(length(w.io).result(), 1000);
  close(w.io);
  close(r.io);
}

TEST_F(LocalIOReadTest, LargeWriteAndReadComplete) {
  constexpr int64_t kSize = 48LL << 20;
  std::string data(kSize, '\0');
  // The pattern repeats after 32768 bytes, so a piece that lands at a distance smaller than that
  // from its place shows up as a difference.
  for (int64_t i = 0; i < kSize; ++i) data[i] = static_cast<char>((i * 131) >> 7);
  Opened o = open("big", 0x20000 | 0x1);
  ASSERT_TRUE(o.ok());
  auto w = write(o.io, data);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.result(), kSize);
  seek(o.io, 0);
  std::string back(kSize, 'x');
  auto r = read(o.io, back.data(), kSize, true);
  EXPECT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r.result(), kSize);
  // Compared inside EXPECT_TRUE so that a failure does not print 48 MiB of data, as EXPECT_EQ
  // might.
  EXPECT_TRUE(back == data);
  std::string tail(1 << 20, 'x');
  // Reads the last MiB by offset while the position already stands at the end of the file.
  auto p = pread(o.io, tail.data(), kSize - (1 << 20), 1 << 20);
  EXPECT_EQ(p.result(), 1 << 20);
  EXPECT_TRUE(tail == data.substr(kSize - (1 << 20)));
  close(o.io);
}

// A signal handler installed without SA_RESTART, so blocked reads and writes are interrupted.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction sa {};
    // An empty handler is needed: ignoring the signal would not interrupt a blocked call, and the
    // default action of SIGUSR1 would end the process.
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(SIGUSR1, &sa, &_old);
  }
  // Signal actions belong to the whole process, so the earlier one is put back for the tests that
  // follow.
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &_old, nullptr); }

 private:
  struct sigaction _old {};
};

// Data arriving in small pieces through a pipe, with interruptions in between, still fills a
// read-fully completely.
TEST_F(LocalIOReadTest, ReadFullyGathersShortCountsAndInterruptions) {
  ASSERT_EQ(::mkfifo(local("fifo").c_str(), 0600), 0);
  InterruptingSignal signal;
  // This flag opens for reading and writing. On Linux that does not block on a FIFO without a
  // peer, and since the stream holds a write end itself, the read cannot meet an early end of
  // file.
  Opened o = open("fifo", 0x20000);
  ASSERT_TRUE(o.ok()) << o.message();
  constexpr int kPieces = 40;
  constexpr int kPiece = 1000;
  std::string expected;
  for (int i = 0; i < kPieces; ++i) expected += std::string(kPiece, static_cast<char>('a' + i % 26));

  std::string got(expected.size(), '\0');
  std::atomic<bool> done{false};
  Outcome<QvoReadCall> result;
  // Set by the thread before it raises started. The main thread waits for that flag, so
  // pthread_kill never gets an unset id.
  pthread_t reader{};
  std::atomic<bool> started{false};
  std::thread readerThread([&] {
    reader = ::pthread_self();
    started = true;
    result = read(o.io, got.data(), static_cast<int64_t>(got.size()), true);
    done = true;
  });
  while (!started) std::this_thread::yield();
  const int feed = ::open(local("fifo").c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  for (int i = 0; i < kPieces; ++i) {
    // Each piece is 1000 of the 40000 bytes wanted, so one system call can return far less than
    // the request and the read has to continue from where it stopped.
    ASSERT_EQ(::write(feed, expected.data() + i * kPiece, kPiece), kPiece);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!done) ::pthread_kill(reader, SIGUSR1);
  }
  // result and got are plain variables filled by the thread, so they may be read only after the
  // join.
  readerThread.join();
  ::close(feed);
  EXPECT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result.result(), static_cast<int64_t>(expected.size()));
  EXPECT_TRUE(got == expected);
  close(o.io);
}

// A write into a pipe that a slow reader drains, interrupted again and again, still writes every
// byte and reports the whole length.
TEST_F(LocalIOReadTest, WriteCompletesAcrossInterruptions) {
  ASSERT_EQ(::mkfifo(local("fifo").c_str(), 0600), 0);
  InterruptingSignal signal;
  Opened o = open("fifo", 0x20000);
  ASSERT_TRUE(o.ok()) << o.message();
  // 2 MiB is far more than a pipe holds by default on Linux, so the write has to block and is open
  // to interruption until the drain has taken most of it.
  constexpr int64_t kSize = 2 << 20;
  std::string data(kSize, '\0');
  for (int64_t i = 0; i < kSize; ++i) data[i] = static_cast<char>(i % 251);

  std::atomic<bool> done{false};
  std::atomic<bool> started{false};
  pthread_t writer{};
  Outcome<QvoWriteCall> result;
  std::thread writerThread([&] {
    writer = ::pthread_self();
    started = true;
    result = write(o.io, data);
    done = true;
  });
  while (!started) std::this_thread::yield();
  const int drain = ::open(local("fifo").c_str(), O_RDONLY);
  ASSERT_GE(drain, 0);
  std::string got;
  std::vector<char> buf(16 << 10);
  // The stream keeps a write end open, so the drain would not see an end of file; the loop has to
  // stop by counting bytes.
  while (static_cast<int64_t>(got.size()) < kSize) {
    const ssize_t n = ::read(drain, buf.data(), buf.size());
    if (n <= 0) break;
    got.append(buf.data(), static_cast<size_t>(n));
    // Signals after each chunk of up to 16 KiB. An interrupted write may have moved part of its
    // data, so resuming at a wrong offset would repeat or lose bytes, which the final comparison
    // reveals.
    if (!done) ::pthread_kill(writer, SIGUSR1);
  }
  writerThread.join();
  ::close(drain);
  EXPECT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result.result(), kSize);
  EXPECT_TRUE(got == data);
  close(o.io);
}

}  // namespace
}  // namespace localio_test
