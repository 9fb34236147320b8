// Reads of a file with delta ranges under the timed refresh of its block map (every read at the
// default interval): each delta object is probed once while what names it holds, and a sequential
// reader whose slice the fresh map gives again keeps its read-ahead.
#include <gtest/gtest.h>

#include <string>

#include "read_stream_fixture.h"

namespace {

using namespace readstream;

class DeltaReadPerfTest : public InputStreamTest {
 protected:
  static constexpr int64_t kLength = 4 << 20;

  // A base block under one delta range over all of it but its first 1000 bytes.
  void SetUp() override {
    model = putFile("/d", {static_cast<uint64_t>(kLength)});
    putDeltaData("/d", model, 1, 0, 1000, kLength - 1000);
    ns.putDeltaRanges("ns1", "/d", {{.generation = 1, .fileOffset = 1000, .numBytes = kLength - 1000}});
  }

  std::string deltaKey(int64_t generation) {
    return "blocks/.wykedata/" + std::to_string(*ns.fileId("ns1", "/d")) + ".delta/" + std::to_string(generation) +
           "/0";
  }
  // Requests naming the key: {status probes, reads}.
  std::pair<size_t, size_t> requestsOf(const std::string& key) {
    std::pair<size_t, size_t> out{0, 0};
    for (const auto& op : objects->operations()) {
      if (op.key != key) continue;
      if (op.name == "GetObjectMeta" || op.name == "HeadObject") ++out.first;
      if (op.name == "GetObject") ++out.second;
    }
    return out;
  }

  std::string model;
};

TEST_F(DeltaReadPerfTest, PositionalReadsProbeEachDeltaObjectOnce) {
  auto store = openStore();
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/d", ctx);
  ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  auto pread = [&](int64_t at, int64_t length) {
    std::string out(static_cast<size_t>(length), '\0');
    int64_t n = -1;
    stream->read(ctx, at, out.data(), length, n);
    EXPECT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    EXPECT_EQ(n, length);
    return out;
  };
  ns.clearLog();
  constexpr int kReads = 20;
  for (int i = 0; i < kReads; ++i) {
    const int64_t at = (i * 977 * 1024 + 500) % (kLength - 8192);
    EXPECT_TRUE(pread(at, 8192) == model.substr(static_cast<size_t>(at), 8192)) << at;
  }
  EXPECT_EQ(requestsOf(deltaKey(1)).first, 1u);
  EXPECT_EQ(locationRequests(), static_cast<size_t>(kReads));  // the refresh before every read stays

  // A new generation over part of the file is a new object: probed once, its bytes read.
  putDeltaData("/d", model, 2, 0, 5000, 3000);
  ns.putDeltaRanges("ns1", "/d", {{.generation = 2, .fileOffset = 5000, .numBytes = 3000}});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pread(4000 + i * 100, 5000) == model.substr(4000 + i * 100, 5000));
  EXPECT_EQ(requestsOf(deltaKey(2)).first, 1u);
  EXPECT_EQ(requestsOf(deltaKey(1)).first, 1u);
}

TEST_F(DeltaReadPerfTest, ASequentialReaderKeepsItsReadAheadAcrossRefreshes) {
  auto store = openStore();
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/d", ctx);
  ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  ns.clearLog();
  constexpr int64_t kStep = 64 << 10;
  EXPECT_TRUE(readAll(*stream, ctx, kStep) == model);
  const auto [probes, reads] = requestsOf(deltaKey(1));
  EXPECT_EQ(probes, 1u);
  // One read per step would be 64; read-ahead fetches the slice in a few larger ranges.
  EXPECT_LE(reads, 8u);
  EXPECT_GE(locationRequests(), static_cast<size_t>(kLength / kStep));
}

}  // namespace
