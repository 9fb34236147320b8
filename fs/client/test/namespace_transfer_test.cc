// Prepared namespace requests sent over the HTTP transport to the fake namespace service, which
// checks their signature (and token) the way the service does.
#include <gtest/gtest.h>

#include <string>

#include "core/http/qvfs_http_request.h"
#include "core/http/qvfs_http_response.h"
#include "core/http/qvo_http_client.h"
#include "core/http/qvo_http_client_options.h"
#include "core/qvo_handle_ctx.h"
#include "namespace_wire.h"
#include "core/xml/qvfs_request_xml.h"
#include "testing/fake_namespace_service.h"

namespace {

// Seconds since the epoch, at the last second of a UTC day. The client's signing clock and the
// service's clock are both set to it, so the outcome does not depend on when the test runs.
constexpr int64_t kTransferTime = 1710028799;

// The token is both registered with the service and sent by the client; secretUsed reaches the
// client alone.
struct TransferCase {
  int32_t version;
  std::string token;
  std::string secretUsed;
  int32_t code;  // 0, or the transport's 6000 + HTTP status
};

class NamespaceTransfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(NamespaceTransfer, SignedRequestOverTheWire) {
  const auto& c = GetParam();
  qvo::testing::FakeNamespaceService::Options options;
  options.nodes = 1;
  // The service's secret is fixed to SK, so a row that signs with WRONG must be refused.
  options.keys = {{"AK", "SK", c.token, std::nullopt}};
  options.region = "r1";
  options.clockMs = [] { return kTransferTime * 1000; };
  qvo::testing::FakeNamespaceService service(options);

  nswire::RequestSpec spec;
  spec.signerVersion = c.version;
  // The endpoint is the fake's own address, so the bucket goes in the path and is not put in front
  // of the host.
  spec.pathStyle = true;
  spec.endpoint = service.addressList();
  spec.bucket = "bucket";
  spec.token = c.token;
  spec.secret = c.secretUsed;
  spec.time = kTransferTime;
  auto request = nswire::makeRequest(spec);
  auto headers = std::make_shared<QvoStringPairMap>();
  (*headers)[nswire::str("x-vos-hdfs-extend-field")] = nswire::str("getFileInfo");
  (*headers)[nswire::str("x-vos-dfs-requester")] = nswire::str("alice");
  request->setUserRequestHeaders(headers);
  request->setRequestUser(nswire::str("alice"));
  ASSERT_EQ(request->initRequestXml(nswire::str("getFileInfo")), 0);
  ASSERT_EQ(request->getRequestXml()->addRequestParameter(nswire::str("path"),
                                                          QvfsHttpRequest::encodePath(nswire::str("/"))),
            0);
  request->setBody(request->getRequestXml()->getXmlString());
  // Has to follow the headers, the user and the body, since it builds the request that is sent,
  // signature included, from what is set by then.
  request->internalPrepareRequest();
  ASSERT_TRUE(request->isPrepared());

  auto clientOptions = std::make_shared<QvoHttpClientOptions>();
  clientOptions->setRetryCount(1);
  clientOptions->setRetryInterval(1);
  clientOptions->setHttpLib(QVO_HTTP_LIB_CURL);
  auto client = QvoHttpClient::create(std::make_shared<QvoHandleCtx>(), clientOptions);
  ASSERT_NE(client, nullptr);
  auto response = std::make_shared<QvfsHttpResponse>();
  client->sendRequest(request, response);

  // The qualified call reads the transport's code from the base class, 6000 + 403 = 6403 for a
  // refused signature; the code() of QvfsStatus itself gives the QVFS_ values.
  EXPECT_EQ(response->getStatus()->QvoStatus::code(), c.code)
      << QvoStrUtil::toPrint(response->getStatus()->getErrMsg()) << " " << *response->getBody();
  auto log = service.log(0);
  // back() on an empty log would be undefined, hence the ASSERT.
  ASSERT_FALSE(log.empty());
  if (c.code == 0) {
    EXPECT_NE(response->getBody()->find("<response>"), std::string::npos) << *response->getBody();
    EXPECT_EQ(log.back().keyId, "AK");
    EXPECT_EQ(log.back().requestType, "getFileInfo");
    EXPECT_EQ(log.back().user, "alice");
  } else {
    EXPECT_NE(response->getBody()->find("SignatureDoesNotMatch"), std::string::npos) << *response->getBody();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NamespaceTransfer,
                         ::testing::Values(TransferCase{1, "", "SK", 0}, TransferCase{4, "", "SK", 0},
                                           TransferCase{1, "TOK", "SK", 0}, TransferCase{4, "TOK", "SK", 0},
                                           TransferCase{1, "", "WRONG", 6403}, TransferCase{4, "TOK", "WRONG", 6403}));

}  // namespace
