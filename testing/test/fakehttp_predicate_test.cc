// Faults chosen by a request predicate: only requests it accepts consume them, in order, ahead
// of faults chosen by path prefix.
#include <gtest/gtest.h>

#include "helpers/raw_http_client.h"
#include "testing/fake_http_server.h"

namespace qvo::testing {
namespace {

int predicateStatus(std::uint16_t port, const std::string& kind) {
  RawHttpConnection conn(port);
  conn.send("POST /p HTTP/1.1\r\nHost: x\r\nX-Kind: " + kind + "\r\nContent-Length: 0\r\n\r\n");
  return conn.readResponse().status;
}

TEST(FakeHttpPredicateFaults, OnlyMatchingRequestsConsumeThemInOrder) {
  FakeHttpServer server;
  server.route("POST", "/p", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "ok"); });
  server.addFaults([](const FakeHttpRequest& r) { return r.headers.value("x-kind") == "a"; },
                   FakeFault::statuses({503, 502}));
  server.addFaults("POST", "/p", {FakeFault::withStatus(429)});
  EXPECT_EQ(predicateStatus(server.port(), "b"), 429);  // prefix faults still serve the others
  EXPECT_EQ(predicateStatus(server.port(), "b"), 200);
  EXPECT_EQ(predicateStatus(server.port(), "a"), 503);
  EXPECT_EQ(predicateStatus(server.port(), "a"), 502);
  EXPECT_EQ(predicateStatus(server.port(), "a"), 200);
  EXPECT_EQ(server.pendingFaults(), 0u);
  EXPECT_THROW(server.addFaults(FakeHttpServer::FakeRequestPredicate{}, {FakeFault::pass()}), std::invalid_argument);
}

}  // namespace
}  // namespace qvo::testing
