// GetObject and PutObject end to end against the fake store in both dialects: bodies from memory
// and from a file segment, reads into the caller's buffer with ranges, the length and CRC-64/XZ
// checks, remapping, metrics, and faults that end in success or a clear failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "core/object/call/qvdc_get_object_inner_call.h"
#include "helpers/rest_test_support.h"
#include "runtime/coro/sync_await.h"
#include "testing/log_capture.h"

using namespace rest_test;
using qvo::testing::FakeFault;
using qvo::testing::FakeHttpResponse;
using qvo::testing::FakeObjectStore;
using qvo::testing::LogCapture;

namespace {

std::string dataMsg(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return m ? *m : std::string("<null>");
}

class RestDataTest : public ::testing::TestWithParam<QvdcObjectType> {
 protected:
  void SetUp() override {
    enableMetrics();
    store_ = std::make_unique<RestStore>(GetParam());
  }
  RestStore& rs() { return *store_; }

  std::shared_ptr<QvdcStoreHandleCtx> put(const std::string& key, const std::string& data) {
    QvdcPutObjectInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setObject(s(key));
    call.setBody(data.data(), data.size());
    auto ctx = newCtx();
    call.execute(ctx);
    return ctx;
  }
  // Reads into a buffer of `size` bytes (whole object, or the range given by `range`).
  struct Read {
    std::shared_ptr<QvdcStoreHandleCtx> ctx;
    std::string data;
    std::shared_ptr<QvdcGetObjectInnerResponse> response;
  };
  Read get(const std::string& key, size_t size, std::function<void(QvdcGetObjectInnerCall&)> range = nullptr) {
    Read r;
    r.data.assign(size, '\0');
    QvdcGetObjectInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setObject(s(key));
    if (range) range(call);
    call.setRespBodyView(r.data.data(), r.data.size());
    r.ctx = newCtx();
    call.execute(r.ctx);
    r.response = call.getResponse();
    return r;
  }

  std::unique_ptr<RestStore> store_;
};

TEST_P(RestDataTest, PutFromMemoryThenReadIntoTheCallersBuffer) {
  double puts = metricValue("tarvosdk_putObject_count"), up = metricValue("tarvosdk_upload_bytes");
  double gets = metricValue("tarvosdk_getObject_count"), down = metricValue("tarvosdk_download_bytes");
  double bucketGets = metricValue("tarvosdk_bucket_getObject_count", "bkt");
  auto ctx = put("dir/k", "123456789");
  ASSERT_TRUE(ctx->isOk()) << dataMsg(ctx);
  EXPECT_EQ(rs().fake().objectData("bkt", "dir/k"), "123456789");
  auto r = get("dir/k", 9);
  ASSERT_TRUE(r.ctx->isOk()) << dataMsg(r.ctx);
  EXPECT_EQ(r.data, "123456789");
  EXPECT_EQ(r.response->getSize(), 9);
  if (rs().vos()) {
    EXPECT_EQ(*r.response->getChecksumCrc64(), "11051210869376104954");  // CRC-64/XZ check value
  }
  EXPECT_EQ(metricValue("tarvosdk_putObject_count"), puts + 1);
  EXPECT_EQ(metricValue("tarvosdk_upload_bytes"), up + 9);
  EXPECT_EQ(metricValue("tarvosdk_getObject_count"), gets + 1);
  EXPECT_EQ(metricValue("tarvosdk_download_bytes"), down + 9);
  EXPECT_EQ(metricValue("tarvosdk_bucket_getObject_count", "bkt"), bucketGets + 1);
}

TEST_P(RestDataTest, PutFromAFileSegmentAtAnOffset) {
  char path[] = "/tmp/rest_data_XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "0123456789abcdef", 16), 16);
  ::close(fd);
  double up = metricValue("tarvosdk_upload_bytes");
  QvdcPutObjectInnerCall call(rs().options());
  call.setBucket(s("bkt"));
  call.setObject(s("seg"));
  call.setBody(s("ignored view"));  // the file range wins
  call.setBodyWithLocalFile(s(path), 6, 5);
  LogCapture log;
  auto ctx = newCtx();
  call.execute(ctx);
  ::unlink(path);
  ASSERT_TRUE(ctx->isOk()) << dataMsg(ctx);
  EXPECT_EQ(rs().fake().objectData("bkt", "seg"), "56789a");
  EXPECT_EQ(metricValue("tarvosdk_upload_bytes"), up + 6);
  EXPECT_TRUE(log.contains("PutObject seg to bucket bkt with 6(storageClass  checksum ) isSLD0")) << log.text();
  EXPECT_FALSE(QvoStrUtil::isEmpty(call.getResponse()->getEtag()));
}

TEST_P(RestDataTest, RangesAndTheirHeaders) {
  ASSERT_TRUE(put("r", "0123456789")->isOk());
  struct Case {
    const char* name;
    std::function<void(QvdcGetObjectInnerCall&)> range;
    size_t size;
    const char* data;
    const char* rangeHeader;
    bool standard;  // vendor: "x-vos-range-behavior: standard"
  };
  std::vector<Case> cases = {
      {"offset and length", [](auto& c) { c.setOffset(2, 4); }, 4, "2345", "bytes=2-5", true},
      {"whole as bytes=0-", [](auto& c) { c.setOffset(0, 0); }, 10, "0123456789", "bytes=0-", false},
      {"ready text", [](auto& c) { c.setRange(s("bytes=5-9")); }, 5, "56789", "bytes=5-9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = get("r", c.size, c.range);
    ASSERT_TRUE(r.ctx->isOk()) << dataMsg(r.ctx);
    EXPECT_EQ(r.data, c.data);
    EXPECT_EQ(rs().lastHeader("GET", "Range"), c.rangeHeader);
    EXPECT_EQ(rs().lastHeader("GET", "x-vos-range-behavior"), rs().vos() && c.standard ? "standard" : "");
  }
}

TEST_P(RestDataTest, WholeVendorReadsCheckTheCrc64) {
  ASSERT_TRUE(put("c", "hello world")->isOk());
  rs().fake().rewriteResponses("GET", "/", FakeObjectStore::wrongCrc64());
  auto wrong = get("c", 11);
  rs().fake().rewriteResponses("GET", "/", FakeObjectStore::setHeader("x-vos-hash-crc64ecma", ""));
  auto missing = get("c", 11);
  // A ranged read is not compared.
  rs().fake().rewriteResponses("GET", "/", FakeObjectStore::wrongCrc64());
  auto ranged = get("c", 5, [](auto& c) { c.setOffset(0, 5); });
  EXPECT_TRUE(ranged.ctx->isOk()) << dataMsg(ranged.ctx);
  if (!rs().vos()) {
    EXPECT_TRUE(wrong.ctx->isOk());
    EXPECT_TRUE(missing.ctx->isOk());
    return;
  }
  for (auto* r : {&wrong, &missing}) {
    EXPECT_EQ(r->ctx->getErrCode(), 1005);
    EXPECT_EQ(r->response->getStatus()->getErrCode(), 1005);
    EXPECT_EQ(dataMsg(r->ctx).rfind("GetObject crc64 mismatch, [ClientChecksum]: 5981764153023615706, [ServerChecksum]: ", 0), 0u)
        << dataMsg(r->ctx);
  }
  // Nothing after the server's side but the reply's request id.
  EXPECT_EQ(dataMsg(missing.ctx).rfind("GetObject crc64 mismatch, [ClientChecksum]: 5981764153023615706, [ServerChecksum]:  [RequestId]: ", 0), 0u);
}

TEST_P(RestDataTest, FailuresAreClearAndRemapped) {
  ASSERT_TRUE(put("f", std::string(80, 'x'))->isOk());
  // A buffer larger than the reply: the transport or the length check fails the read.
  LogCapture log;
  auto bigger = get("f", 100);
  EXPECT_FALSE(bigger.ctx->isOk());
  EXPECT_TRUE(bigger.ctx->getErrCode() == 3009 || bigger.ctx->getErrCode() == 1001) << dataMsg(bigger.ctx);
  EXPECT_FALSE(log.contains("Successfully GetObject")) << log.text();
  // 404 reads as not found, in the context and the response alike.
  auto none = get("none", 4);
  EXPECT_EQ(none.ctx->getErrCode(), 3001);
  EXPECT_EQ(none.response->getStatus()->getErrCode(), 3001);
  // A put into a bucket that does not exist: 404 too.
  QvdcPutObjectInnerCall call(rs().options());
  call.setBucket(s("nobucket"));
  call.setObject(s("k"));
  call.setBody(s("x"));
  auto ctx = newCtx();
  rs().mapBucket("nobucket");
  call.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 3001) << dataMsg(ctx);
}

TEST_P(RestDataTest, FaultsEndInSuccessOrAClearFailure) {
  const std::string data(4096, 'q');
  ASSERT_TRUE(put("g", data)->isOk());
  struct Case {
    const char* name;
    FakeFault fault;
  };
  std::vector<Case> cases = {
      {"503 then success", rs().fake().errorFault(503, "SlowDown", "Reduce your request rate.")},
      {"reset mid-body then success", FakeFault::resetMidBody(100)},
      {"short body then success", FakeFault::truncateBody(1000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rs().fake().server().clearJournal();
    rs().fake().server().addFaults("GET", "/", {c.fault});
    auto r = get("g", data.size());
    ASSERT_TRUE(r.ctx->isOk()) << dataMsg(r.ctx);
    EXPECT_EQ(r.data, data);
    EXPECT_EQ(rs().fake().server().countRequests("GET"), 2u);
  }
}

// A store that ignores the range answers 200 with the whole object: those are not the bytes asked
// for, so the read must not report them as the range.
TEST_P(RestDataTest, ARangedReadAnsweredWithTheWholeObjectFails) {
  ASSERT_TRUE(put("w", "0123456789")->isOk());
  // The caller's buffer has room for the whole answer.
  rs().fake().rewriteResponses("GET", "/", [](FakeHttpResponse& r) {
    r.status = 200;
    r.body = "0123456789";
    r.headers.remove("Content-Range");
  });
  auto wrong = get("w", 10, [](auto& c) { c.setOffset(2, 4); });
  EXPECT_FALSE(wrong.ctx->isOk()) << wrong.data;
  // From byte 0 and past the object's end, the whole object is what was asked for.
  rs().fake().rewriteResponses("GET", "/", [](FakeHttpResponse& r) {
    r.status = 200;
    r.headers.remove("Content-Range");
  });
  auto r = get("w", 10, [](auto& c) { c.setOffset(0, 20); });
  ASSERT_TRUE(r.ctx->isOk()) << dataMsg(r.ctx);
  EXPECT_EQ(r.data, "0123456789");
}

TEST_P(RestDataTest, TheCoroutineFormRunsWhenAwaited) {
  ASSERT_TRUE(put("co", "abc")->isOk());
  QvdcGetObjectInnerCall call(rs().options());
  call.setBucket(s("bkt"));
  call.setObject(s("co"));
  auto ctx = newCtx();
  auto task = call.lazyExecute(ctx);
  EXPECT_EQ(rs().fake().server().countRequests("GET"), 0u);  // nothing until awaited
  qvrt::coro::syncAwait(std::move(task));
  ASSERT_TRUE(ctx->isOk()) << dataMsg(ctx);
  EXPECT_EQ(*call.getResponse()->getObjectData(), "abc");
}

INSTANTIATE_TEST_SUITE_P(Dialects, RestDataTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(dialectName(info.param)); });

}  // namespace
