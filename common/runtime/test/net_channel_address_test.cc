// A channel takes exactly one server: "host:port" or "[ipv6]:port". Nothing is resolved or
// connected at Init.
#include <gtest/gtest.h>

#include "runtime/net/channel.h"

namespace qvrt::net {
namespace {

TEST(NetChannelAddress, OneServerIsTakenAnythingElseRefused) {
  const struct {
    const char* address;
    int rc;
  } cases[] = {
      {"127.0.0.1:8000", 0},
      {"cache-node_3.example.internal:65535", 0},
      {"[::1]:80", 0},
      {"127.0.0.1:1,127.0.0.1:2", -1},
      {"127.0.0.1:1, 127.0.0.1:2", -1},
      {"127.0.0.1:0", -1},
      {"127.0.0.1:65536", -1},
      {"127.0.0.1:http", -1},
      {"127.0.0.1 :80", -1},
      {":80", -1},
      {"127.0.0.1:", -1},
      {"[::1:80", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Channel().Init(c.address, nullptr), c.rc) << c.address;
}

}  // namespace
}  // namespace qvrt::net
