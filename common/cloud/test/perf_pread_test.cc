// A positional read fetches the range it asks and no more, whatever the object's size: the fake's
// count of body bytes sent per read, as a table by object size, in both dialects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/io/qvdc_reader.h"
#include "helpers/streams_test_support.h"

namespace {

using rest_test::RestStore;
using streams_test::objectBytes;
using streams_test::openReader;
using streams_test::storeConfig;
using streams_test::streamCtx;

// Stores objects of three sizes in the fake store, opens a reader on each and makes six positional
// reads, checking the count, the bytes and the server's journal against the range asked. The
// journal is cleared before each read, so what it holds afterwards belongs to that read alone. The
// parameter picks the dialect of both the store and the reader's configuration, which have to
// agree.
class PreadWireTest : public ::testing::TestWithParam<QvdcObjectType> {};

TEST_P(PreadWireTest, BytesOnTheWirePerPreadAreTheRangeAskedAtEveryObjectSize) {
  constexpr int64_t kMiB = 1048576;
  RestStore store(GetParam());
  for (int64_t size : {kMiB + 13, 8 * kMiB, 64 * kMiB}) {
    SCOPED_TRACE("object of " + std::to_string(size) + " bytes");
    const std::string data = objectBytes(size, static_cast<uint32_t>(size));
    const std::string key = "pread-" + std::to_string(size);
    store.fake().putObject("bkt", key, data);
    auto reader = openReader(store, key, storeConfig(GetParam()));
    struct Read {
      int64_t offset;
      int64_t length;
    };
    // In the object of 1048589 bytes the middle read also runs past the end: it starts at 524287,
    // so 524302 bytes are left for it.
    const std::vector<Read> reads{{0, kMiB},         {size / 2 - 7, kMiB}, {size - kMiB, kMiB},
                                  {size - 5, kMiB},  {size / 3, 1},        {13, kMiB - 26}};
    std::string buffer(static_cast<size_t>(kMiB), '\0');
    for (const auto& r : reads) {
      SCOPED_TRACE("pread of " + std::to_string(r.length) + " at " + std::to_string(r.offset));
      store.fake().server().clearJournal();
      auto ctx = streamCtx();
      // Starts at -2, which no expected count equals, so a call that leaves it unset fails the
      // comparison.
      int64_t count = -2;
      reader->pread(ctx, r.offset, r.length, buffer.data(), count);
      ASSERT_TRUE(ctx->isOk()) << streams_test::ctxText(ctx);
      // A read past the end is cut to what remains: at size - 5 that is 5 bytes, not 1048576.
      const int64_t expected = std::min(r.length, size - r.offset);
      ASSERT_EQ(count, expected);
      EXPECT_EQ(std::memcmp(buffer.data(), data.data() + r.offset, static_cast<size_t>(expected)), 0);
      const auto journal = store.fake().server().journal();
      ASSERT_EQ(journal.size(), 1u) << "one request per read";
      EXPECT_EQ(journal[0].method, "GET");
      EXPECT_EQ(journal[0].responseBodyBytes, static_cast<uint64_t>(expected)) << "bytes on the wire";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, PreadWireTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return info.param == QvdcObjectType::Vos ? "vos" : "s3"; });

}  // namespace
