// The fake cluster's transfer service: transmit frames parsed from their end and checked, data
// kept per path, blocklet and offset; close calls recorded; downloads and slicelets answering the
// bytes a test sets, as data that is never compressed.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "fakecache_client.h"
#include "fbs/qvfsx_cache_commands_generated.h"

namespace fakecache {
namespace {

struct FrameCase {
  const char* name;
  std::string frame;
  const char* error;  // nullptr: accepted
};

std::vector<FrameCase> frameCases() {
  FooterFields f;
  const std::string data = "0123456789";
  FooterFields wrongLength = f;
  wrongLength.length = 9;
  FooterFields noHeader = f;
  noHeader.header.clear();
  FooterFields noUser = f;
  noUser.header = headerBytes("");
  const std::string footer = footerBytes([&] {
    FooterFields x = f;
    x.length = 10;
    return x;
  }());
  std::string tooLong = data + footer + "999999";
  return {
      {"Accepted", frameOf(data, f), nullptr},
      {"EmptyDataAccepted", frameOf("", f), nullptr},
      {"DataThatLooksLikeDigits", frameOf("000180", f), nullptr},
      {"ShorterThanTheLengthField", "00012", "shorter than its length field"},
      {"LengthFieldNotDigits", data + footer + "00a180", "length field is not six digits"},
      {"LengthFieldSigned", data + footer + "-00001", "length field is not six digits"},
      {"FooterLengthZero", data + footer + "000000", "footer length 0 is not between 1 and"},
      {"FooterLongerThanTheFrame", tooLong, "footer length 999999 is not between 1 and"},
      {"FooterDoesNotVerify", data + std::string(40, '\x7f') + "000040", "footer is not a valid"},
      {"FooterCutShort", transmitFrame(data, footer.substr(8)), "footer is not a valid"},
      {"DataLengthDiffers", transmitFrame(data, footerBytes(wrongLength)), "holds 10 data bytes, its footer says 9"},
      {"NoRequestHeader", frameOf(data, noHeader), "transmit footer has no request header"},
      {"HeaderWithoutUser", frameOf(data, noUser), "request header names no user"},
  };
}

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FakeCacheTransmitFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FakeCacheTransmitFrames, CheckedFromTheEnd) {
  const FrameCase& c = GetParam();
  qvtest::FakeCacheCluster cluster;
  auto r = cacheCall(CacheService::kTransfer, cluster.address(CacheService::kTransfer, 0), 3, 42, c.frame);
  auto log = cluster.log();
  ASSERT_EQ(log.size(), 1u);
  if (c.error == nullptr) {
    EXPECT_EQ(r.code, 0) << r.text;
    ASSERT_EQ(cluster.transmits().size(), 1u);
    EXPECT_EQ(partitionInfos(r.attachment),
              (std::vector<std::string>{"blk-1 1 " + std::to_string(cluster.transmits()[0].length)}));
    const std::string data = c.frame.substr(0, static_cast<std::size_t>(cluster.transmits()[0].length));
    EXPECT_EQ(cluster.transmitted("/data/f", "blk-1", 0), std::optional<std::string>(data));
    EXPECT_EQ(log[0].user, "alice");
  } else {
    EXPECT_EQ(r.code, 1003);
    EXPECT_NE(r.text.find(c.error), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("Method id 3 (transmitRequestId)"), std::string::npos) << r.text;
    EXPECT_TRUE(cluster.transmits().empty());
    EXPECT_FALSE(log[0].handled);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FakeCacheTransmitFrames, ::testing::ValuesIn(frameCases()),
                         [](const ::testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.name); });

// A cluster that keeps no transmitted data still checks, answers and logs each transmit; a
// refused one is still refused.
TEST(FakeCacheTransfer, TransmitsDroppedWhenDataIsNotKept) {
  qvtest::FakeCacheCluster cluster(qvtest::FakeCacheCluster::Options{.keep_transmitted = false});
  const auto t0 = cluster.address(CacheService::kTransfer, 0);
  FooterFields f;
  const auto r = cacheCall(CacheService::kTransfer, t0, 3, 1, frameOf("part-one", f));
  EXPECT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(partitionInfos(r.attachment), (std::vector<std::string>{"blk-1 1 8"}));
  ASSERT_EQ(cluster.transmits().size(), 1u);
  EXPECT_EQ(cluster.transmits()[0].length, 8);
  EXPECT_EQ(cluster.transmitted("/data/f", "blk-1", 0), std::nullopt);
  EXPECT_EQ(cacheCall(CacheService::kTransfer, t0, 3, 2, "short").code, 1003);
  EXPECT_EQ(cluster.transmits().size(), 1u);
}

TEST(FakeCacheTransfer, TransmitsKeepDataPerPathBlockletAndOffset) {
  qvtest::FakeCacheCluster cluster(qvtest::FakeCacheCluster::Options{.storage_nodes = 2});
  const auto t0 = cluster.address(CacheService::kTransfer, 0);
  const auto t1 = cluster.address(CacheService::kTransfer, 1);
  EXPECT_NE(t0, t1);
  FooterFields f;
  f.offset = 0;
  EXPECT_EQ(cacheCall(CacheService::kTransfer, t0, 3, 1, frameOf("part-one", f)).code, 0);
  f.offset = 8;
  f.end = true;
  f.callId = 43;
  EXPECT_EQ(cacheCall(CacheService::kTransfer, t0, 3, 1, frameOf("part-two", f)).code, 0);
  f.blocklet = "blk-2";
  f.offset = 0;
  EXPECT_EQ(cacheCall(CacheService::kTransfer, t1, 3, 2, frameOf("other", f)).code, 0);
  EXPECT_EQ(cluster.transmitted("/data/f", "blk-1", 0), std::optional<std::string>("part-one"));
  EXPECT_EQ(cluster.transmitted("/data/f", "blk-1", 8), std::optional<std::string>("part-two"));
  EXPECT_EQ(cluster.transmitted("/data/f", "blk-2", 0), std::optional<std::string>("other"));
  EXPECT_EQ(cluster.transmitted("/data/f", "blk-1", 4), std::nullopt);
  auto t = cluster.transmits();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].call_id, 42u);
  EXPECT_FALSE(t[0].end_of_blocklet);
  EXPECT_EQ(t[1].call_id, 43u);
  EXPECT_TRUE(t[1].end_of_blocklet);
  EXPECT_EQ(t[2].node, 1);

  // The storage connect names each node's own transfer service.
  const std::string hdr = headerBytes("hadoop");
  auto c = cacheCall(CacheService::kStorage, cluster.address(CacheService::kStorage, 1), 1001, 1,
                     connectRequest(CacheService::kStorage, hdr, std::nullopt));
  ASSERT_EQ(c.code, 0);
  const auto* reply = flatbuffers::GetRoot<fb::QvfsxStsConnectReply>(c.attachment.data());
  const std::string nodeBytes = reply->node()->str();
  const auto* node = flatbuffers::GetRoot<fb::QvfsxNodeletInfo>(nodeBytes.data());
  EXPECT_EQ(node->transferAddress()->str(), t1);
  EXPECT_EQ(node->storageId()->str(), cluster.storageId(1));
  EXPECT_NE(cluster.storageId(0), cluster.storageId(1));
}

// A transmit's data moves from the request to what the fake keeps: a frame larger than the
// digest limit is kept whole and logged with its size, and a test's handler of transmits gets
// the footer the checks read.
TEST(MendFakeCacheTransfer, LargeTransmitsAreKeptWholeAndLoggedBySize) {
  qvtest::FakeCacheCluster cluster;
  const auto t0 = cluster.address(CacheService::kTransfer, 0);
  std::string data(qvtest::kCacheLogDigestLimit + 1, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  FooterFields f;
  const std::string frame = frameOf(data, f);
  ASSERT_EQ(cacheCall(CacheService::kTransfer, t0, 3, 1, frame).code, 0);
  EXPECT_EQ(cluster.transmitted("/data/f", "blk-1", 0), std::optional<std::string>(data));
  ASSERT_EQ(cacheCall(CacheService::kTransfer, t0, 3, 2, frameOf("small", f)).code, 0);
  auto log = cluster.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].attachment_size, frame.size());
  EXPECT_EQ(log[0].attachment_sha256, "");
  EXPECT_EQ(log[1].attachment_sha256.size(), 64u);

  std::optional<qvtest::CacheTransmit> seen;
  std::string seenData;
  cluster.handle(CacheService::kTransfer, 3, [&](const qvtest::CacheCall& c) {
    seen = c.transmit;
    seenData = c.attachment.substr(0, c.transmit ? static_cast<std::size_t>(c.transmit->length) : 0);
    return qvtest::CacheReply{};
  });
  f.offset = 64;
  ASSERT_EQ(cacheCall(CacheService::kTransfer, t0, 3, 3, frameOf("by the test's handler", f)).code, 0);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->length, 21);
  EXPECT_EQ(seen->offset, 64);
  EXPECT_EQ(seen->full_path, "/data/f");
  EXPECT_EQ(seen->user, "alice");
  EXPECT_EQ(seenData, "by the test's handler");
}

TEST(FakeCacheTransfer, ClosesAreRecorded) {
  qvtest::FakeCacheCluster cluster;
  const auto t = cluster.address(CacheService::kTransfer, 0);
  const std::string close = closeTransmitRequest();
  auto a = cacheCall(CacheService::kTransfer, t, 4, 11, close);
  auto b = cacheCall(CacheService::kTransfer, t, 6, 12);
  EXPECT_EQ(a.code, 0) << a.text;
  EXPECT_EQ(partitionInfos(a.attachment), std::vector<std::string>()) << "call id 11 stored nothing";
  EXPECT_EQ(b.code, 0);
  EXPECT_TRUE(b.attachment.empty());
  auto closes = cluster.closes();
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[0].method_id, 4);
  EXPECT_EQ(closes[0].call_id, std::optional<std::uint64_t>(11));
  EXPECT_EQ(closes[0].attachment_size, close.size());
  EXPECT_EQ(closes[1].method_id, 6);
  EXPECT_EQ(closes[1].attachment_size, 0u);
}

// Data replies are the bytes set, never compressed whatever the encoding, a marker included.
TEST(FakeCacheTransfer, DownloadsAndSliceletsAnswerRawData) {
  qvtest::FakeCacheCluster cluster;
  const auto t = cluster.address(CacheService::kTransfer, 0);
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + 7);
  const std::string marked = std::string("payload") + qvtest::kCacheZstdMarker;
  cluster.setTransferData(5, big);
  cluster.setTransferData(7, marked);
  cluster.setTransferData(8, "slicelet");
  for (int id : {5, 7, 8}) cluster.setReplyEncoding(CacheService::kTransfer, id, qvtest::CacheReplyEncoding::kZstd);
  const std::string req = downloadRequest("blk-1", 0, 4);
  EXPECT_EQ(cacheCall(CacheService::kTransfer, t, 5, 1, req).attachment, big);
  EXPECT_EQ(cacheCall(CacheService::kTransfer, t, 7, 2, req).attachment, marked);
  flatbuffers::FlatBufferBuilder b(256);
  auto path = b.CreateString("tarvo://b/any");
  b.Finish(fb::CreateQvfsxStsGetSliceletRequest(b, path));
  const std::string slicelet(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
  EXPECT_EQ(cacheCall(CacheService::kTransfer, t, 8, 3, slicelet).attachment, "slicelet");
  EXPECT_EQ(cacheCall(CacheService::kTransfer, t, 8, 5, "req").code, 1003) << "a slicelet read is checked";
  cluster.setTransferData(5, "");
  auto empty = cacheCall(CacheService::kTransfer, t, 5, 4, req);
  EXPECT_EQ(empty.code, 0);
  EXPECT_TRUE(empty.attachment.empty());
}

// A storage node takes a dynamic cache and answers it at once; the blocklets it lists are loaded
// from the source afterwards, one after the other, and served once loaded. A cluster dropped with
// a load still waiting stops without it.
TEST(PerfFakeCacheDynamicCache, AnsweredBeforeItsBlockletsAreLoaded) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const auto source = std::make_shared<const std::string>(3000, 'd');
  qvtest::FakeCacheCluster::Options options;
  options.dynamic_cache_blocklet_size = 1000;
  options.dynamic_cache_source = [=](const std::string& path, std::int64_t offset, std::int64_t length) {
    released.wait();
    std::optional<qvtest::SharedBytes> out;
    if (path == "/m/f" && offset >= 0 && offset + length <= 3000) {
      out = qvtest::SharedBytes{source, std::string_view(*source).substr(static_cast<std::size_t>(offset),
                                                                          static_cast<std::size_t>(length))};
    }
    return out;
  };
  auto cluster = std::make_unique<qvtest::FakeCacheCluster>(options);
  flatbuffers::FlatBufferBuilder b(256);
  std::vector<flatbuffers::Offset<fb::QvfsxDynamicCacheBlocklet>> list = {
      fb::CreateQvfsxDynamicCacheBlocklet(b, 0, 1000), fb::CreateQvfsxDynamicCacheBlocklet(b, 2, 1000)};
  const auto header = b.CreateString(headerBytes("alice"));
  b.Finish(fb::CreateQvfsxStsDynamicCacheRequest(b, header, b.CreateString("/m/f"), b.CreateString("blob"),
                                                 b.CreateVector(list), false));
  const std::string request = fbBytes(b);
  const auto s = cluster->address(CacheService::kStorage, 0);
  const auto t = cluster->address(CacheService::kTransfer, 0);
  EXPECT_EQ(cacheCall(CacheService::kStorage, s, 2015, 1, request).code, 0) << "answered while its load waits";
  EXPECT_FALSE(cluster->waitDynamicCaches(std::chrono::milliseconds(50)));
  EXPECT_EQ(cacheCall(CacheService::kTransfer, t, 5, 2, downloadRequest("blob-2", 0, 10)).code, 13005)
      << "not served before it is loaded";
  release.set_value();
  ASSERT_TRUE(cluster->waitDynamicCaches(std::chrono::seconds(10)));
  EXPECT_EQ(cacheCall(CacheService::kTransfer, t, 5, 3, downloadRequest("blob-2", 990, 10)).attachment,
            std::string(10, 'd'));
  EXPECT_EQ(cluster->bytesCopied(), 0u) << "loaded as views of the source";

  std::promise<void> never;
  released = never.get_future().share();
  EXPECT_EQ(cacheCall(CacheService::kStorage, s, 2015, 4, request).code, 0);
  EXPECT_EQ(cacheCall(CacheService::kStorage, s, 2015, 5, request).code, 0);
  std::thread later([&never] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    never.set_value();
  });
  cluster.reset();  // the load under way ends, the one waiting is dropped
  later.join();
}

}  // namespace
}  // namespace fakecache
