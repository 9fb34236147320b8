#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/qvo_io_calls.h"
#include "localio_fixture.h"

namespace localio_test {
namespace {

class LocalIOStreamTest : public LocalIOTest {
 protected:
  // Records the finished calls in the order their callbacks ran.
  struct Journal {
    std::mutex mutex;
    std::vector<std::pair<std::string, int64_t>> entries;

    template <typename CallT>
    QvoCallback record(const std::string& name) {
      return [this, name](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask> task) {
        auto call = std::dynamic_pointer_cast<CallT>(task);
        std::lock_guard<std::mutex> lock(mutex);
        entries.emplace_back(name, call != nullptr ? static_cast<int64_t>(call->getResult()) : -99);
      };
    }
  };

  static void expectBadDescriptor(int32_t code, const std::string& message) {
    EXPECT_EQ(code, 1000);
    EXPECT_EQ(message, std::strerror(EBADF));
  }

  // A stream on a named pipe: a read-fully on it blocks until the test feeds the pipe.
  Opened pipeStream() {
    EXPECT_EQ(::mkfifo(local("fifo").c_str(), 0600), 0);
    return open("fifo", 0x20000);
  }
};

TEST_F(LocalIOStreamTest, QueuedCallsRunInSubmissionOrder) {
  Opened o = open("q", 0x20000 | 0x1);
  ASSERT_TRUE(o.ok());
  Journal journal;
  char buf[8] = {};
  std::vector<Outcome<QvoWriteCall>> writes;
  for (int i = 0; i < 20; ++i) {
    writes.push_back(write(o.io, "abcde", 5, journal.record<QvoWriteCall>("write")));
  }
  auto sk = seek(o.io, 95, journal.record<QvoSeekCall>("seek"));
  auto rd = read(o.io, buf, 8, false, journal.record<QvoReadCall>("read"));
  auto tl = tell(o.io, journal.record<QvoTellCall>("tell"));
  tl.call->wait(tl.ctx);
  for (auto& w : writes) {
    w.call->wait(w.ctx);
    EXPECT_TRUE(w.ok());
  }
  ASSERT_EQ(journal.entries.size(), 23u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(journal.entries[i], std::make_pair(std::string("write"), int64_t{5}));
  EXPECT_EQ(journal.entries[20], std::make_pair(std::string("seek"), int64_t{95}));
  EXPECT_EQ(journal.entries[21], std::make_pair(std::string("read"), int64_t{5}));
  EXPECT_EQ(journal.entries[22], std::make_pair(std::string("tell"), int64_t{100}));
  EXPECT_EQ(std::string(buf, 5), "abcde");
  EXPECT_TRUE(close(o.io).result());
  EXPECT_EQ(sizeOf("q"), 100);
}

TEST_F(LocalIOStreamTest, DirectCloseRunsTheQueuedWritesFirst) {
  Opened o = open("drain", 0x1);
  ASSERT_TRUE(o.ok());
  constexpr int kWrites = 200;
  std::vector<std::string> blocks;
  for (int i = 0; i < kWrites; ++i) blocks.push_back(std::string(1024, static_cast<char>('A' + i % 26)));
  std::atomic<int> finished{0};
  for (int i = 0; i < kWrites; ++i) {
    write(o.io, blocks[i].data(), 1024, [&](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) {
      ++finished;
    });
  }
  auto cl = close(o.io);
  EXPECT_TRUE(cl.ok()) << cl.message();
  EXPECT_TRUE(cl.result());
  EXPECT_EQ(finished.load(), kWrites);
  std::string expected;
  for (const auto& b : blocks) expected += b;
  EXPECT_TRUE(readFile("drain") == expected);
  EXPECT_FALSE(hasWriteFd("drain"));
}

TEST_F(LocalIOStreamTest, EveryCallAfterCloseIsRefused) {
  writeFile("c", "content");
  Opened o = open("c", 0x20000);
  ASSERT_TRUE(o.ok());
  ASSERT_TRUE(close(o.io).result());
  char buf[4];
  {
    auto r = read(o.io, buf, 4, false);
    expectBadDescriptor(r.code(), r.message());
    EXPECT_EQ(r.result(), -1);
  }
  {
    auto r = read(o.io, buf, 4, true);
    expectBadDescriptor(r.code(), r.message());
    EXPECT_EQ(r.result(), -1);
  }
  {
    auto r = pread(o.io, buf, 0, 4);
    expectBadDescriptor(r.code(), r.message());
    EXPECT_EQ(r.result(), -1);
  }
  {
    auto r = seek(o.io, 1);
    expectBadDescriptor(r.code(), r.message());
    EXPECT_EQ(r.result(), -1);
  }
  {
    auto r = tell(o.io);
    expectBadDescriptor(r.code(), r.message());
    EXPECT_EQ(r.result(), -1);
  }
  {
    auto r = write(o.io, "x");
    expectBadDescriptor(r.code(), r.message());
    EXPECT_EQ(r.result(), -1);
  }
  {
    auto r = flush(o.io);
    expectBadDescriptor(r.code(), r.message());
    EXPECT_FALSE(r.result());
  }
  {
    auto r = close(o.io);
    expectBadDescriptor(r.code(), r.message());
    EXPECT_FALSE(r.result());
  }
  // The length needs no descriptor: it keeps reporting the recorded path.
  EXPECT_EQ(length(o.io).result(), 7);
  EXPECT_EQ(readFile("c"), "content");
}

// The number of a closed stream's descriptor is handed to the next open; the old stream must
// never reach the new file.
TEST_F(LocalIOStreamTest, AClosedStreamNeverReachesAFileThatReusedItsDescriptor) {
  writeFile("a", "aaaa");
  writeFile("b", "bbbb");
  Opened a = open("a", 0x20000);
  ASSERT_TRUE(a.ok());
  const int oldFd = a.io->getFd();
  ASSERT_TRUE(close(a.io).result());
  Opened b = open("b", 0x20000);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.io->getFd(), oldFd);  // the number was reused

  auto w = write(a.io, "XX");
  expectBadDescriptor(w.code(), w.message());
  auto s = seek(a.io, 2);
  expectBadDescriptor(s.code(), s.message());
  auto c = close(a.io);
  expectBadDescriptor(c.code(), c.message());
  EXPECT_EQ(readFile("b"), "bbbb");
  EXPECT_EQ(tell(b.io).result(), 0);
  EXPECT_EQ(write(b.io, "B").result(), 1);  // still open
  EXPECT_TRUE(close(b.io).result());
  EXPECT_EQ(readFile("b"), "Bbbb");
}

TEST_F(LocalIOStreamTest, CallsSubmittedAfterABackgroundCloseCompleteWithAnError) {
  Opened o = open("late", 0x1);
  ASSERT_TRUE(o.ok());
  std::atomic<int> closeCallbacks{0};
  auto cl = close(o.io, [&](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask> task) {
    auto call = std::dynamic_pointer_cast<QvoCloseCall>(task);
    if (call != nullptr && call->getResult()) ++closeCallbacks;
  });
  std::atomic<int> lateCallbacks{0};
  auto late = write(o.io, "x", 1, [&](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) {
    ++lateCallbacks;
  });
  late.call->wait(late.ctx);  // must not hang
  EXPECT_FALSE(late.ok());
  cl.call->wait(cl.ctx);
  EXPECT_TRUE(cl.ok()) << cl.message();
  EXPECT_EQ(closeCallbacks.load(), 1);
  EXPECT_LE(lateCallbacks.load(), 1);
  EXPECT_EQ(sizeOf("late"), 0);
  EXPECT_FALSE(hasWriteFd("late"));
}

TEST_F(LocalIOStreamTest, CancelAQueuedWriteBehindABlockedRead) {
  Opened o = pipeStream();
  ASSERT_TRUE(o.ok()) << o.message();
  char buf[4] = {};
  std::atomic<int> readCallbacks{0};
  auto blocked = read(o.io, buf, 4, true, [&](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) {
    ++readCallbacks;
  });
  std::atomic<int> writeCallbacks{0};
  auto queued = write(o.io, "zz", 2, [&](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) {
    ++writeCallbacks;
  });

  // Half of the data: the read takes it and blocks for the rest, so it is running once the pipe
  // is empty again.
  const int feed = ::open(local("fifo").c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  ASSERT_EQ(::write(feed, "da", 2), 2);
  for (int pending = 1, i = 0; pending > 0 && i < 5000; ++i) {
    ASSERT_EQ(::ioctl(feed, FIONREAD, &pending), 0);
    if (pending > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  auto cancelCtx = newCtx(o.io);
  queued.call->cancel(cancelCtx);
  EXPECT_TRUE(cancelCtx->isOk()) << msgOf(cancelCtx);
  queued.call->wait(queued.ctx);  // released at once

  auto running = newCtx(o.io);
  blocked.call->cancel(running);
  EXPECT_EQ(running->getErrCode(), 3005);
  EXPECT_EQ(msgOf(running), "io task executing");

  auto timed = newCtx(o.io);
  blocked.call->timeWait(timed, 20);
  EXPECT_EQ(timed->getErrCode(), 1000);
  EXPECT_EQ(msgOf(timed), "timeWait errno " + std::to_string(ETIMEDOUT));

  ASSERT_EQ(::write(feed, "ta", 2), 2);
  ::close(feed);
  blocked.call->wait(blocked.ctx);
  EXPECT_TRUE(blocked.ok()) << blocked.message();
  EXPECT_EQ(std::string(buf, 4), "data");
  EXPECT_EQ(readCallbacks.load(), 1);

  auto afterRun = newCtx(o.io);
  blocked.call->cancel(afterRun);
  EXPECT_EQ(afterRun->getErrCode(), 3005);
  EXPECT_EQ(msgOf(afterRun), "io task executed");

  EXPECT_TRUE(close(o.io).result());
  EXPECT_EQ(writeCallbacks.load(), 0);
}

// A writer that closes while another opens the same path never removes the other's entry, also
// when the other gets the descriptor number that the close released.
TEST_F(LocalIOStreamTest, ClosingAWriterNeverRemovesAnotherWritersEntry) {
  writeFile("race", "");
  int lost = 0;
  for (int round = 0; round < 400; ++round) {
    Opened first = open("race", 0x8000);
    ASSERT_TRUE(first.ok());
    std::atomic<int> ready{0};
    Opened second;
    std::thread closer([&] {
      ++ready;
      while (ready.load() < 2) {
      }
      close(first.io);
    });
    std::thread opener([&] {
      ++ready;
      while (ready.load() < 2) {
      }
      second = open("race", 0x8000);
    });
    closer.join();
    opener.join();
    ASSERT_TRUE(second.ok());
    // The second writer is the only one open: its entry must be there.
    if (storeContext()->getWriteFd(s(local("race"))) != second.io->getFd()) ++lost;
    close(second.io);
  }
  EXPECT_EQ(lost, 0);
}

// A write that fails after part of it went out reports the bytes written and leaves the position
// after them; the next write reports the failure. Run in a child with a file-size limit.
TEST_F(LocalIOStreamTest, WriteStoppedPartWayReportsTheBytesWritten) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {10, 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
    Opened o = open("limited", 0x1);
    if (!o.ok()) ::_exit(101);
    const std::string data(25, 'x');
    auto first = write(o.io, data);
    if (!first.ok() || first.result() != 10) ::_exit(102);
    auto at = tell(o.io);
    if (at.result() != 10) ::_exit(103);
    auto second = write(o.io, data);
    if (second.ok() || second.result() != -1 || second.code() != 3002) ::_exit(104);
    if (tell(o.io).result() != 10) ::_exit(105);
    ::_exit(close(o.io).result() ? 0 : 106);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(sizeOf("limited"), 10);
}

TEST_F(LocalIOStreamTest, WriteDescriptorTableFollowsTheStreams) {
  Opened first = open("shared", 0x1);
  ASSERT_TRUE(first.ok());
  Opened second = open("shared", 0x8000);
  ASSERT_TRUE(second.ok());
  Opened reader = open("shared", 0x10000);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(storeContext()->getWriteFd(s(local("shared"))), second.io->getFd());
  // Closing the first writer leaves the entry of the second one.
  EXPECT_TRUE(close(first.io).result());
  EXPECT_TRUE(hasWriteFd("shared"));
  EXPECT_TRUE(close(reader.io).result());
  EXPECT_TRUE(hasWriteFd("shared"));
  EXPECT_TRUE(close(second.io).result());
  EXPECT_FALSE(hasWriteFd("shared"));

  // Opened through a link, removed under the same key at close.
  writeFile("real", "");
  fs::create_symlink(local("real"), local("alias"));
  Opened viaLink = open("alias", 0x8000);
  ASSERT_TRUE(viaLink.ok());
  EXPECT_TRUE(hasWriteFd("alias"));
  EXPECT_TRUE(flush(viaLink.io).result());
  EXPECT_TRUE(close(viaLink.io).result());
  EXPECT_FALSE(hasWriteFd("alias"));
}

TEST_F(LocalIOStreamTest, AStreamOnARemovedFileStillFlushesAndCloses) {
  Opened o = open("gone", 0x1);
  ASSERT_TRUE(o.ok());
  const int fd = o.io->getFd();
  write(o.io, "x");
  fs::remove(local("gone"));
  auto cl = close(o.io);
  EXPECT_TRUE(cl.ok()) << cl.message();
  EXPECT_TRUE(cl.result());
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // released
  EXPECT_FALSE(hasWriteFd("gone"));
}

TEST_F(LocalIOStreamTest, FlushOfAReadOnlyStreamSucceeds) {
  writeFile("ro", "r");
  Opened o = open("ro", 0x10000);
  ASSERT_TRUE(o.ok());
  auto f = flush(o.io);
  EXPECT_TRUE(f.ok());
  EXPECT_TRUE(f.result());
  close(o.io);
}

// Readers on several threads while the stream is closed: each call either completes on the open
// file or is refused as closed; none fails in any other way, and readers in a tight loop do not
// hold off the close.
TEST_F(LocalIOStreamTest, ConcurrentCallsAndCloseNeverFailOtherwise) {
  writeFile("busy", std::string(4096, 'b'));
  for (int round = 0; round < 10; ++round) {
    Opened o = open("busy", 0x10000);
    ASSERT_TRUE(o.ok());
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
      readers.emplace_back([&] {
        char buf[512];
        while (!stop) {
          auto p = pread(o.io, buf, 100, 512);
          if (p.ok() ? p.result() != 512 : p.message() != std::strerror(EBADF)) ++unexpected;
          if (!p.ok()) break;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(close(o.io).result());
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(unexpected.load(), 0);
  }
}

}  // namespace
}  // namespace localio_test
