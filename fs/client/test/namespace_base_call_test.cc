// The base call of namespace operations: the request filled from the options, path checks, the
// per-operation time-out, and the shared sequence run against the fake service through the HTTP
// client repository.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/http/qvfs_http_base_call.h"
#include "namespace_ha.h"
#include "namespace_store_context.h"
#include "testing/log_capture.h"

namespace nsbasecall {

using nsha::str;

// A getFileInfo call as the per-operation calls are built on the base.
class TestGetFileInfoCall : public QvfsHttpBaseCall {
 public:
  // The request is filled from the options right here, so changes made to the options after
  // construction do not reach it. The sign clock is fixed to the test's time, which keeps signing
  // independent of the real clock.
  TestGetFileInfoCall(std::shared_ptr<QvfsHttpOptions> options, const std::string& path)
      : QvfsHttpBaseCall(std::move(options)),
        _request(std::make_shared<QvfsGetFileInfoRequest>()),
        _response(std::make_shared<QvfsGetFileInfoResponse>()) {
    initRequestWithOptions(_request);
    _request->setPath(str(path));
    _request->setSignClock([] { return nsha::kNowSeconds; });
  }
  // The base runs the shared sequence, and the operation adds only its request preparation and the
  // log texts for start, success and failure. The lambda captures this, so the call object must
  // stay alive until the sequence is done with it.
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    executeCall(ctx, _request, _response, [this] { _request->prepareRequest(); },
                {"getFileInfo path ", "Successfully getFileInfo path ", "Failed to getFileInfo path "});
  }
  const std::shared_ptr<QvfsGetFileInfoRequest>& request() const { return _request; }
  const std::shared_ptr<QvfsGetFileInfoResponse>& response() const { return _response; }

 private:
  std::shared_ptr<QvfsGetFileInfoRequest> _request;
  std::shared_ptr<QvfsGetFileInfoResponse> _response;
};

// Covers three sources of a request field: a value set in the options, a value derived or
// defaulted when none is set, and a value the request already has.
TEST(NamespaceBaseCall, RequestFilledFromOptions) {
  auto options = std::make_shared<QvfsHttpOptions>(str("cn-north.wyke.corvanecs.com"), nsha::staticKeys());
  options->setBucket(str("b1"));
  options->setNsName(str("ns1"));
  options->setVosUser(str("svc"));
  options->setRequestUser(str("alice"));
  options->setClientAddress(str("10.1.1.1"));
  options->setClientName(str("client-9"));
  options->setSignerVersion(1);
  options->setString(QvfsStoreContext::CALLER_SIGNATURE_KEY, "sig");
  TestGetFileInfoCall call(options, "/x");
  const auto& r = *call.request();
  EXPECT_EQ(*r.getEndpoint(), "cn-north.wyke.corvanecs.com");
  EXPECT_EQ(*r.getRegion(), "cn-north");  // derived from the endpoint
  // No service was set in the options, so this is the default.
  EXPECT_EQ(*r.getService(), "vos");
  EXPECT_EQ(*r.getBucket(), "b1");
  EXPECT_EQ(r.getSignerVersion(), 1);
  // Two different users are carried: the requester header takes the one from setVosUser, while the
  // request user "alice" is kept in its own field.
  EXPECT_EQ(*r.getHeader("x-vos-dfs-requester"), "svc");
  EXPECT_EQ(*r.getHeader("x-vos-dfs-ns"), "ns1");
  EXPECT_EQ(*r.getHeader("x-vos-dfs-source-addr"), "10.1.1.1");
  EXPECT_EQ(*r.getHeader("x-vos-hdfs-extend-field"), "getFileInfo");
  EXPECT_EQ(*r.getRequestUser(), "alice");
  EXPECT_EQ(*r.getClientName(), "client-9");
  EXPECT_EQ(*r.getCallerContextSignature(), "sig");
  // Only the signature was given, and it must not be mistaken for the caller context itself.
  EXPECT_TRUE(QvoStrUtil::isEmpty(r.getCallerContext()));

  // A region set explicitly wins over the one derived from the endpoint: the endpoint is unchanged
  // and would still give "cn-north".
  options->setRegion(str("r0"));
  options->setService(str("wyke"));
  auto own = std::make_shared<QvfsGetFileInfoRequest>();
  own->setClientName(str("holder"));
  QvfsHttpBaseCall base(options);
  base.initRequestWithOptions(own);
  EXPECT_EQ(*own->getRegion(), "r0");
  EXPECT_EQ(*own->getService(), "wyke");
  EXPECT_EQ(*own->getClientName(), "holder");  // a request's own lease holder stays

  // Null options are replaced by a default object, so callers can use getHttpOptions() without a
  // null check.
  QvfsHttpBaseCall defaults(nullptr);
  ASSERT_NE(defaults.getHttpOptions(), nullptr);
  EXPECT_EQ(defaults.getHttpOptions()->getSignerVersion(), 0);
  EXPECT_TRUE(defaults.getHttpOptions()->isUseNewClientVersion());
  EXPECT_TRUE(QvoStrUtil::isEmpty(defaults.getHttpOptions()->getEndpoint()));
}

TEST(NamespaceBaseCall, PathsAndTimeout) {
  QvfsHttpBaseCall call(nullptr);
  auto ctx = std::make_shared<QvfsStoreHandleCtx>();
  // The path is rewritten in place through the pointer. The double slash and "." fall away and
  // ".." removes "c", which leaves /a/b/d.
  auto path = str("/a//b/./c/../d");
  call.checkRequestPath(ctx, path);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(*path, "/a/b/d");
  {
    // An empty path is only logged; the context stays ok, so the caller gets no error from this
    // check.
    qvo::testing::LogCapture capture;
    auto empty = str("");
    call.checkRequestPath(ctx, empty);
    EXPECT_TRUE(ctx->isOk());
    EXPECT_TRUE(capture.contains("path is empty, shouldn't be here."));
  }

  // The time-out is looked up under a configuration key that contains the operation's name, so it
  // applies to getFileInfo alone.
  auto bound = nsstore::boundTo(nsstore::testContext({{"fs.wyke.getFileInfo.timeout", "5000"}}));
  call.resetRequestTimeout(bound, str("getFileInfo"));
  EXPECT_EQ(call.getHttpOptions()->getTimeout(), 5000);
  // The time-out is part of the cache key, so options that differ only in their time-out have
  // different keys.
  EXPECT_NE(call.getHttpOptions()->getCacheKey()->find(";TIMEOUT:5000"), std::string::npos);
  const auto before = call.getHttpOptions()->getTimeout();
  call.resetRequestTimeout(ctx, str("getContentSummary"));  // no store context: unchanged
  EXPECT_EQ(call.getHttpOptions()->getTimeout(), before);
}

// Builds a fresh options object on each call, with the addresses of all the fake servers, so a
// test can follow which server a request reached.
struct BaseCallFixture : ::testing::Test {
  qvo::testing::FakeNamespaceService ns{nsha::serviceOptions()};
  std::shared_ptr<QvfsHttpOptions> options() {
    auto o = nsha::haOptions(ns.addressList(), nsha::staticKeys());
    o->setBucket(str("bucket"));
    o->setRequestUser(str("alice"));
    o->setService(str("vos"));
    return o;
  }
};

TEST_F(BaseCallFixture, ExecuteThroughTheRepository) {
  ns.putDirectory("bucket", "/dir");
  // The leader is server 1 while a new client starts at server 0. The first call therefore reaches
  // both servers, led on by the hint in the reply.
  ns.setLeader(1);
  ns.setHint(qvo::testing::LeaderHintMode::kRaw);
  auto o = options();
  auto ctx = std::make_shared<QvfsStoreHandleCtx>();
  TestGetFileInfoCall call(o, "/dir");
  call.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  ASSERT_NE(call.response()->getFileStatus(), nullptr);
  EXPECT_EQ(nsha::countOf(ns, 1, "getFileInfo"), 1u);

  // A second call with equal options shares the client and its book: straight to the leader.
  TestGetFileInfoCall second(o, "/dir");
  second.execute(ctx);
  EXPECT_TRUE(ctx->isOk());
  // The single request at server 0 is still the one from the first call; the second call added one
  // at the leader only.
  EXPECT_EQ(nsha::countOf(ns, 0, "getFileInfo"), 1u);
  EXPECT_EQ(nsha::countOf(ns, 1, "getFileInfo"), 2u);

  // A service error reaches the caller converted.
  TestGetFileInfoCall missing(o, "/nothing");
  missing.execute(ctx);
  // The service's 30001 becomes the client code 3001 and a file-not-found status, while the
  // original number stays readable at the start of the message.
  EXPECT_EQ(ctx->getErrCode(), 3001);
  EXPECT_EQ(ctx->getQvfsStatus()->code(), QVFS_FILE_NOT_FOUND);
  EXPECT_EQ(ctx->getErrMsg()->rfind("Caused by error 30001: ", 0), 0u) << *ctx->getErrMsg();
}

TEST_F(BaseCallFixture, InvalidPathSendsNothing) {
  auto ctx = std::make_shared<QvfsStoreHandleCtx>();
  // The byte 0xff is never valid in UTF-8. The context gets the client code 4120, and the message
  // names 30004.
  TestGetFileInfoCall call(options(), std::string("/bad\xff"));
  call.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(ctx->getQvfsStatus()->code(), QVFS_INVALID_ARGUMENT);
  EXPECT_EQ(*ctx->getErrMsg(), "Caused by error 30004: Invalid argument: Path is not in UTF-8 format");
  // All three servers are checked, because a request sent by mistake could have gone to any of
  // them.
  for (size_t n = 0; n < 3; ++n) EXPECT_EQ(ns.server(n).countRequests("POST"), 0u);
}

}  // namespace nsbasecall
