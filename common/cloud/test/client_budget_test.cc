// What a request costs when nobody listens at the store's address: every attempt of the client's
// retry loop is one refused connection, and the only waits are the loop's back-offs (on a
// recording clock: no real waiting).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/http/qvo_http_transport_settings.h"
#include "core/object/qvdc_object_http_client.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "helpers/client_test_support.h"
#include "testing/refused_port.h"

namespace {

using client_test::clientFor;
using client_test::fixedKeys;
using client_test::objectRequest;
using client_test::optionsFor;
using client_test::uniqueName;
using qvo::testing::ObjectDialect;

class ErrorsRefusedStore : public ::testing::TestWithParam<ObjectDialect> {
 protected:
  client_test::LoopbackStore store_{GetParam(), {{"AK", "SECRET", "", false}}};
  qvo::testing::RefusedPort refused_;
  client_test::ScopedRecordingClock clock_;
};

TEST_P(ErrorsRefusedStore, EachAttemptIsOneRefusedConnectionAndOnlyTheBackOffsWait) {
  ASSERT_NE(refused_.port(), 0);
  // The bucket's host now leads to the port that refuses (the store itself stays up).
  ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo(
      {"alpha." + store_.endpoint() + ":127.0.0.1:" + std::to_string(refused_.port())}));
  struct Case {
    int32_t retries;
    std::vector<int64_t> waits;
  };
  for (const Case& c : {Case{5, {500, 1000, 2000, 4000}}, Case{3, {500, 1000}}, Case{1, {}}}) {
    SCOPED_TRACE(c.retries);
    auto options = optionsFor(store_.endpoint(), store_.dialect(), fixedKeys("AK", "SECRET"));
    options->setRetryCount(c.retries);
    options->setTenant(std::make_shared<std::string>(uniqueName("tenant")));
    auto client = clientFor(options);
    ASSERT_NE(client, nullptr);
    auto request = objectRequest(store_.dialect(), QvoHttpMethod::GET, "alpha", "k", options);
    auto response = std::make_shared<QvdcObjectHttpResponse>();
    clock_.clock().clear();
    client->sendRequest(request, response);
    EXPECT_EQ(response->getStatus()->code(), 2001) << response->getStatus()->toString();
    // No wait between connect attempts inside an attempt: the deadline is the back-offs' sum.
    EXPECT_EQ(clock_.clock().waitsMillis(), c.waits);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, ErrorsRefusedStore, ::testing::Values(ObjectDialect::kVos, ObjectDialect::kS3));

}  // namespace
