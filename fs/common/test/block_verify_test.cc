// Checksum-verifying cloud blocks: reads checked chunk by chunk against the crc files.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "block_fixture.h"
#include "core/io/qvfs_cloud_block_verify_checksum.h"

namespace nsblocks {
namespace {

using Range = std::pair<int64_t, int64_t>;

class VerifyTest : public BlockTest {
 protected:
  // Unlike the plain block, this one is built without a lookup flag; its init needs the crc files
  // in every case.
  std::shared_ptr<QvfsCloudBlockVerifyChecksum> verifying(int64_t numBytes) {
    return std::make_shared<QvfsCloudBlockVerifyChecksum>(service, extendedBlock(numBytes), nullptr);
  }
  // Flips one bit in the data reply of each of the next `attempts` verification attempts: an
  // attempt reads the crc values, then the data.
  void flipDataOfAttempts(int attempts) {
    // The callback outlives this function, so it shares ownership of the counter. Each attempt
    // uses two replies, which is why the rewrite lasts for 2 * attempts of them.
    auto calls = std::make_shared<std::atomic<int>>(0);
    fake->rewriteResponses(
        "GET", "/",
        [calls](qvo::testing::FakeHttpResponse& r) {
          // Odd replies carry crc values and pass unchanged; even ones carry data. This holds only
          // while each attempt sends exactly one request for each.
          if (++*calls % 2 != 0) return;
          // A shared body is a window into a buffer that others may hold. The window is copied out
          // before the flip, so the bit changes in this reply alone and a retry can get good data.
          if (r.sharedBody) {
            r.body = r.sharedBody->substr(r.sharedOffset, r.sharedLength.value_or(r.sharedBody->size() - r.sharedOffset));
            r.sharedBody.reset();
          }
          if (!r.body.empty()) r.body[r.body.size() / 2] ^= 0x10;
        },
        static_cast<size_t>(2 * attempts));
  }
};

TEST_F(VerifyTest, ReadsAcrossChunksOfANormalBlock) {
  const std::string data = blockBytes(3000);  // not a multiple of 512
  putBlock(data);
  auto b = verifying(3000);
  ASSERT_TRUE(b->init()->isOk());
  // The block has five full chunks and a last one of 440 bytes, [2560, 3000). {511, 2} and {500,
  // 30} cross a chunk border, {1024, 512} is exactly one chunk, {100, 10} lies inside one, and
  // {3000, 0} reads nothing at the very end.
  for (auto [offset, length] : std::vector<Range>{{0, 3000}, {100, 10}, {1024, 512}, {500, 30}, {511, 2},
                                                   {2560, 440}, {2999, 1}, {2048, 952}, {0, 0}, {3000, 0}}) {
    for (int form = 0; form < 3; ++form) {
      std::string out(static_cast<size_t>(length), '\0');
      auto status = form == 0   ? b->read(out.data(), offset, length)
                    : form == 1 ? b->pread(out.data(), offset, length)
                                : qvrt::coro::syncAwait(b->asyncRead(out.data(), offset, length));
      ASSERT_TRUE(status->isOk()) << offset << " " << length << " " << status->toString();
      EXPECT_EQ(out, data.substr(static_cast<size_t>(offset), static_cast<size_t>(length))) << offset << " " << length;
    }
  }
}

TEST_F(VerifyTest, ReadsAcrossSlicesOfAComposedBlock) {
  const std::string data = blockBytes(2300);
  putBlock(data, {1000, 1300});
  auto b = verifying(2300);
  ASSERT_TRUE(b->init()->isOk());
  // Chunks are counted from the start of each slice, so slice 1 has borders at 1000, 1512 and
  // 2024. {1512, 700} is thus aligned although 1512 is no multiple of 512, and {999, 2} needs the
  // short last chunk of slice 0 and the first chunk of slice 1.
  for (auto [offset, length] : std::vector<Range>{{0, 2300}, {900, 200}, {999, 2}, {1000, 1300}, {1512, 700},
                                                   {10, 980}, {2299, 1}}) {
    std::string out(static_cast<size_t>(length), '\0');
    auto status = qvrt::coro::syncAwait(b->asyncRead(out.data(), offset, length));
    ASSERT_TRUE(status->isOk()) << offset << " " << length << " " << status->toString();
    EXPECT_EQ(out, data.substr(static_cast<size_t>(offset), static_cast<size_t>(length))) << offset << " " << length;
  }
}

struct FlipCase {
  int attempts;
  bool composed;
  Range range;
};

class VerifyRetryTest : public VerifyTest, public ::testing::WithParamInterface<FlipCase> {};

TEST_P(VerifyRetryTest, MismatchesAreReadAgainUpToThreeAttempts) {
  const auto& c = GetParam();
  const std::string data = blockBytes(3000);
  if (c.composed) {
    // One slice only, so that an attempt stays one crc read and one data read, as
    // flipDataOfAttempts() counts them.
    putBlock(data, {3000});
  } else {
    putBlock(data);
  }
  auto b = verifying(3000);
  ASSERT_TRUE(b->init()->isOk());
  // Must follow init: its own GET requests, such as the listing, would use up rewrites and shift
  // the odd and even count.
  flipDataOfAttempts(c.attempts);
  const auto [offset, length] = c.range;
  std::string out(static_cast<size_t>(length), '\xAA');
  auto status = b->pread(out.data(), offset, length);
  if (c.attempts <= 2) {
    ASSERT_TRUE(status->isOk()) << status->toString();
    EXPECT_EQ(out, data.substr(static_cast<size_t>(offset), static_cast<size_t>(length)));
  } else {
    EXPECT_EQ(status->code(), QVFS_CHECKSUM_MISMATCH);
    EXPECT_EQ(status->text(), "Verify checksum failed");
    EXPECT_EQ(QvfsStatus::toCoreCode(status->code()), 1005);
    EXPECT_EQ(fake->countOperations("GetObject"), 6u);  // three attempts, no more
    // An unaligned read leaves the caller's bytes alone.
    if (offset % 512 != 0) {
      // Offset 100 can be verified only together with the bytes from 0 on, which have no place in
      // the caller's buffer. Aligned reads are left out of this check, as they may have put
      // unverified bytes there.
      EXPECT_EQ(out, std::string(static_cast<size_t>(length), '\xAA'));
    }
  }
}

// {2560, 440} starts on a chunk border and ends with the block, {2600, 300} lies inside the short
// last chunk, and {700, 1000} starts inside chunk 1 and ends inside chunk 3.
INSTANTIATE_TEST_SUITE_P(Flips, VerifyRetryTest,
                         ::testing::Values(FlipCase{1, false, {100, 10}}, FlipCase{2, false, {100, 10}},
                                           FlipCase{3, false, {100, 10}}, FlipCase{2, true, {2560, 440}},
                                           FlipCase{3, true, {2600, 300}}, FlipCase{3, false, {2560, 440}},
                                           FlipCase{3, false, {700, 1000}}));

TEST_F(VerifyTest, ShortLastChunkIsCompared) {
  const std::string data = blockBytes(1000);
  putBlock(data);
  std::string crc = qvo::testing::blockCrcObject(data);
  crc[crc.size() - 1] ^= 1;  // the value of the short chunk [512, 1000)
  putObject("blk/loc/42_7.meta", crc);
  auto b = verifying(1000);
  ASSERT_TRUE(b->init()->isOk());
  std::string out(400, '\0');
  // [0, 400) needs only chunk 0, whose value is intact. The bad value shows up only in reads that
  // touch chunk 1.
  EXPECT_TRUE(b->read(out.data(), 0, 400)->isOk());
  EXPECT_EQ(b->read(out.data(), 600, 400)->code(), QVFS_CHECKSUM_MISMATCH);
}

TEST_F(VerifyTest, ShortCrcFileFailsAtOnce) {
  const std::string data = blockBytes(3000);
  putBlock(data);
  // Two values remain, for [0, 1024). Offset 600 is in chunk 1 and can be verified; 1100 is in
  // chunk 2, which has no value. Reading again can't help, so no attempt is made.
  putObject("blk/loc/42_7.meta", qvo::testing::blockCrcObject(data).substr(0, 7 + 4 * 2));
  auto b = verifying(3000);
  ASSERT_TRUE(b->init()->isOk());
  fake->clearOperations();
  std::string out(10, '\0');
  EXPECT_TRUE(b->read(out.data(), 600, 10)->isOk());
  auto status = b->read(out.data(), 1100, 10);
  EXPECT_EQ(status->code(), QVFS_IO_ERROR);
  EXPECT_EQ(status->text(), "Read exceeds crc file total size for vos://data/blk/loc/42_7.meta");
  EXPECT_EQ(fake->countOperations("GetObject"), 2u);  // only the read that fitted
}

TEST_F(VerifyTest, InitNeedsCrcFilesWithinTheRealLength) {
  // Normal block without its crc file.
  putBlock(blockBytes(1000), {}, false);
  auto status = verifying(1000)->init();
  EXPECT_EQ(status->code(), QVFS_IO_ERROR);
  EXPECT_EQ(status->text(), "Failed to find meta file for block 42");
}

TEST_F(VerifyTest, SlicesPastTheRealLengthNeedNoCrcFile) {
  const std::string data = blockBytes(1000);
  putBlock(data, {1000});
  // Slice 1 starts at 1000, where the block's real length ends, and has no crc file. With a length
  // of 1200 its first 200 bytes belong to the block, and init must refuse it.
  putObject(std::string(kDir) + "/1", blockBytes(500, 3));
  auto b = verifying(1000);
  ASSERT_TRUE(b->init()->isOk());
  std::string out(1000, '\0');
  ASSERT_TRUE(b->read(out.data(), 0, 1000)->isOk());
  EXPECT_EQ(out, data);

  auto longer = verifying(1200);
  auto status = longer->init();
  EXPECT_EQ(status->code(), QVFS_IO_ERROR);
  EXPECT_EQ(status->text(), "Failed to find meta file for block 42 slice 1");
}

TEST_F(VerifyTest, ConcurrentReadsOfOneBlock) {
  const std::string data = blockBytes(5000);
  putBlock(data, {2000, 3000});
  auto b = verifying(5000);
  ASSERT_TRUE(b->init()->isOk());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // The modulus keeps offset + 500 below 5000, so every read is in range. Some cross the
        // slices: t = 3, i = 9 gives 6492 % 4500 = 1992, a read of [1992, 2492) over the border at
        // 2000.
        const int64_t offset = (t * 997 + i * 389) % 4500;
        std::string out(500, '\0');
        auto status = i % 2 == 0 ? b->pread(out.data(), offset, 500)
                                 : qvrt::coro::syncAwait(b->asyncRead(out.data(), offset, 500));
        // Threads only count failures; the one expectation runs after all of them have joined.
        if (!status->isOk() || out != data.substr(static_cast<size_t>(offset), 500)) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(VerifyTest, RangeChecks) {
  putBlock(blockBytes(1000));
  auto b = verifying(1000);
  ASSERT_TRUE(b->init()->isOk());
  char c = 0;
  EXPECT_EQ(b->read(&c, 1000, 1)->text(), "Invalid range to read normal cloud block 42, total size 1000, offset 1000, length 1");
  EXPECT_EQ(b->read(&c, -1, 1)->code(), QVFS_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace nsblocks
