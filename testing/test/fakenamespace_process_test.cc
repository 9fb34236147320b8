// The fake namespace service as a process: it prints its nodes, answers a signed request and
// ends on SIGTERM.
#include <gtest/gtest.h>

#include <sstream>

#include "fakenamespace_client.h"
#include "helpers/run_program.h"

namespace qvo::testing {
namespace {

// Starts the service binary with two nodes and reads from its output the port and role of each
// node and the combined address list. It then sends one signed mkdirs call to both nodes, repeats
// it with a wrong secret, and stops the process last.
TEST(FakeNamespaceProcess, StartsAnswersASignedRequestAndEndsOnSigterm) {
  const ServingProcess proc = startServing({QVO_FAKE_NAMESPACE_BIN, "--nodes", "2", "--leader", "1", "--key",
                                            "AK:SECRET", "--bucket", "bucket"},
                                           "addresses=");
  ASSERT_GT(proc.pid, 0);
  const std::string& text = proc.output;
  std::istringstream lines(text);
  std::string line;
  std::vector<std::uint16_t> ports;
  std::string addresses;
  while (std::getline(lines, line)) {
    if (line.rfind("node=", 0) == 0) {
      auto p = line.find("port=") + 5;
      ports.push_back(static_cast<std::uint16_t>(std::stoi(line.substr(p, line.find(' ', p) - p))));
      // The port is already pushed here, so size 2 means the second node line: "--leader 1" counts
      // nodes from zero.
      EXPECT_NE(line.find(ports.size() == 2 ? "role=leader" : "role=standby"), std::string::npos) << line;
    } else if (line.rfind("addresses=", 0) == 0) {
      addresses = line.substr(10, line.find(' ') - 10);
    }
  }
  ASSERT_EQ(ports.size(), 2u) << text;
  EXPECT_EQ(addresses, "127.0.0.1:" + std::to_string(ports[0]) + ",127.0.0.1:" + std::to_string(ports[1]));

  nsclient::Call c;
  c.type = "mkdirs";
  c.params = "<path>%2Fp</path><createParent>true</createParent>";
  EXPECT_EQ(nsclient::call(ports[0], c).status, 502);
  auto r = nsclient::call(ports[1], c);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(nsclient::text(r.body, "result"), "true");
  // Only the secret changes, so the key id is still known and the 403 comes from the signature.
  c.secret = "WRONG";
  EXPECT_EQ(nsclient::call(ports[1], c).status, 403);

  EXPECT_EQ(stopServing(proc.pid), 0);
}

}  // namespace
}  // namespace qvo::testing
