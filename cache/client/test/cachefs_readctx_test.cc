// The read context of a file opened through the cache, on a local backend file: blocklet ids,
// backend reads at blocklet offsets, one backend open however many threads read first, and the
// failures of a backend path that does not parse or a file that is not there yet.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cachefs_fixture.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvo_handle_ctx.h"
#include "readwrite/qvfsx_read_context.h"
#include "testing/log_capture.h"

namespace {

using cachefs::CacheFsCluster;
using cachefs::str;

// The search resumes one character past each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

class CacheReadContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so the template has to be a writable array and cannot
    // be a pointer to a literal.
    char dir[] = "/tmp/qvfsx-readctx-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    _dir = dir;
    // The cluster is a temporary that ends with this statement, so the store outlives it. The
    // tests below therefore lean on local files and log lines, never on the fake services.
    _store = CacheFsCluster().store({}, "alice", false);
  }
  void TearDown() override {
    _store.reset();
    std::system(("rm -rf " + _dir).c_str());
  }

  // A sparse file of `size` bytes with `data` at `at`.
  void writeFile(const std::string& name, int64_t size, int64_t at, const std::string& data) {
    // ASSERT macros need a void function and leave only this helper when they fail; the calling
    // test runs on.
    const std::string p = _dir + "/" + name;
    int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The size is set before the data goes in, so everything outside `data` is a hole that reads
    // as zeros. This makes a file longer than two blocklets cheap to create.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
    ::close(fd);
  }

  // Making a context needs no file at the path: two tests below write theirs only afterwards. The
  // id given here becomes the front part of the blocklet ids.
  std::shared_ptr<QvfsxReadContext> contextOf(const std::string& url, const std::string& id = "abc") {
    auto status = std::make_shared<QvfsxInodeInfo>();
    status->setName(str(url));
    status->setId(str(id));
    return std::make_shared<QvfsxReadContext>(_store->getInternalSystem(), str(url), status, false, true, nullptr,
                                              QvfsxWritePolicy::WRITE_AROUND, 2, true);
  }

  std::string _dir;
  std::shared_ptr<QvfsxStoreSystem> _store;
};

TEST_F(CacheReadContextTest, NamesAndGeometry) {
  auto ctx = contextOf("local://" + _dir + "/f");
  EXPECT_EQ(*ctx->getBlockletId(0), "abc-0");
  EXPECT_EQ(*ctx->getBlockletId(12), "abc-12");
  EXPECT_EQ(*ctx->getBlobId(), "abc");
  EXPECT_EQ(*ctx->getBackendPath(), "local://" + _dir + "/f");
  // Checked as a ratio, so the test holds for whatever blocklet size the settings give.
  EXPECT_EQ(ctx->getBufferSize(), ctx->getBlockletSize() / 8);
  EXPECT_EQ(ctx->getReplica(), 2);
  EXPECT_TRUE(ctx->isColumnar());
  EXPECT_TRUE(ctx->getDataVerify());
  EXPECT_FALSE(ctx->isRemoteStoreOnly());
  EXPECT_EQ(ctx->getObjectContext(), nullptr) << "a local file has no backend context";
}

TEST_F(CacheReadContextTest, EightFirstReadersOpenTheBackendOnce) {
  auto ctx = contextOf("local://" + _dir + "/f");
  const int64_t blocklet = ctx->getBlockletSize();
  std::string expected(400, '\0');
  // The letters repeat every 26 bytes, while the readers' offsets 0, 10, ... 70 leave the
  // remainders 0, 10, 20, 4, 14, 24, 8 and 18. They all differ, so a reader served another
  // thread's offset gets a wrong text.
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>('a' + i % 26);
  // Blocklet 2 is the short last one: 1000 bytes, of which the first 400 are letters and the other
  // 600 zeros.
  writeFile("f", 2 * blocklet + 1000, 2 * blocklet, expected);

  qvo::testing::LogCapture log;
  std::atomic<int> ready{0};
  std::vector<std::string> got(8);
  // Starting at -1 keeps a thread that never stored its code from passing for a success.
  std::vector<int32_t> codes(8, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // A start gate: each thread counts itself in and spins until all eight have. Without it the
      // first thread could finish the open before the others begin, and the race would not be
      // tried.
      ready.fetch_add(1);
      while (ready.load() < 8) std::this_thread::yield();
      std::string buf(40, '\0');
      auto status = ctx->readBackend(buf.data(), 2, 10 * t, 40);
      // Each thread writes only its own element, so the vectors need no lock, and the join makes
      // the values visible to the checks.
      codes[t] = status->getErrCode();
      got[t] = buf;
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(codes[t], 0) << t;
    EXPECT_EQ(got[t], expected.substr(10 * t, 40)) << "index 2, offset " << 10 * t;
  }
  EXPECT_EQ(countOf(log.text(), "Open local file start "), 1u) << "one backend open";

  std::string buf(50, '\0');
  // preadBackend takes an offset in the whole file, readBackend a blocklet index and an offset
  // within it. 2 * blocklet + 100 here is the same place as index 2, offset 100.
  ASSERT_TRUE(ctx->preadBackend(buf.data(), 2 * blocklet + 100, 50)->isOk());
  EXPECT_EQ(buf, expected.substr(100, 50));
  // The buffer still holds letters from the read before, so finding zeros proves that the read
  // filled it.
  EXPECT_TRUE(ctx->readBackend(buf.data(), 0, 0, 50)->isOk()) << "the sparse head reads as zeros";
  EXPECT_EQ(buf, std::string(50, '\0'));
  // 990 + 50 = 1040 passes the 1000 bytes of blocklet 2. The 10 bytes that exist do not make the
  // read a success.
  EXPECT_FALSE(ctx->readBackend(buf.data(), 2, 990, 50)->isOk()) << "past the end of the file";
  EXPECT_TRUE(ctx->readBackend(buf.data(), 2, 0, 10)->isOk()) << "a failed read keeps the stream";
  EXPECT_EQ(countOf(log.text(), "Open local file start "), 1u);
}

TEST_F(CacheReadContextTest, UnparsableBackendPathFailsEveryRead) {
  qvo::testing::LogCapture log;
  auto ctx = contextOf("vos://nobucket/f");
  EXPECT_EQ(ctx->getBackendPath(), nullptr);
  char buf[8];
  // The list is built before the loop body runs, so three separate calls are made one after
  // another and the later ones must fail with the same code as the first.
  for (auto status : {ctx->readBackend(buf, 0, 0, 8), ctx->preadBackend(buf, 0, 8), ctx->openStream()}) {
    EXPECT_EQ(status->getErrCode(), 14112);
    EXPECT_EQ(*status->getErrMsg(), "Can not parse backend path to fsx path.");
  }
  // The capture began before the context was made, so this covers the constructor as well as the
  // reads.
  EXPECT_FALSE(log.contains("Open local file"));
}

TEST_F(CacheReadContextTest, FailedOpenIsTriedAgain) {
  auto ctx = contextOf("local://" + _dir + "/late");
  char buf[4];
  qvo::testing::LogCapture log;
  // Nothing has been written yet, so this open fails. The same context is used again below to show
  // that the failure is not kept.
  auto first = ctx->readBackend(buf, 0, 0, 4);
  EXPECT_FALSE(first->isOk());
  EXPECT_GT(first->getErrCode(), 10000) << "an internal code";
  writeFile("late", 4, 0, "data");
  ASSERT_TRUE(ctx->readBackend(buf, 0, 0, 4)->isOk());
  EXPECT_EQ(std::string(buf, 4), "data");
  // The start line is logged for the failed attempt too, hence two: one without the file and one
  // with it.
  EXPECT_EQ(countOf(log.text(), "Open local file start "), 2u);
}

}  // namespace
