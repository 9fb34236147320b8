// The fake HTTP server driven by the curl program: large and chunked bodies, keep-alive, faults
// as a real client sees them, and TLS with run-time certificates (trusted, wrong host, untrusted,
// expired).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "helpers/run_program.h"
#include "testing/fake_http_server.h"

namespace qvo::testing {
namespace {

class FakeHttpCurlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!programAvailable("curl")) GTEST_SKIP() << "the curl program is not installed";
  }

  static ProgramResult curl(std::vector<std::string> args) {
    std::vector<std::string> argv = {"curl", "-sS", "--noproxy", "*", "--max-time", "600"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
  }

  TempDir dir_;
};

// Stores uploaded bodies by path and serves them back.
void installStore(FakeHttpServer& server, std::map<std::string, std::shared_ptr<const std::string>>& store,
                  std::mutex& mu) {
  server.route("PUT", "/", [&](const FakeHttpRequest& r) {
    std::lock_guard<std::mutex> lock(mu);
    store[r.path] = std::make_shared<const std::string>(r.body);
    return FakeHttpResponse::empty(200);
  });
  server.route("GET", "/", [&](const FakeHttpRequest& r) {
    std::lock_guard<std::mutex> lock(mu);
    auto it = store.find(r.path);
    if (it == store.end()) return FakeHttpResponse::empty(404);
    FakeHttpResponse resp;
    resp.sharedBody = it->second;
    return resp;
  });
}

TEST_F(FakeHttpCurlTest, LargeBodiesRoundTripByDigest) {
  FakeHttpServer server;
  std::map<std::string, std::shared_ptr<const std::string>> store;
  std::mutex mu;
  installStore(server, store, mu);
  for (std::size_t size : {std::size_t(5) << 20, std::size_t(256) << 20}) {
    SCOPED_TRACE(size);
    server.clearJournal();
    std::string data = randomBytes(size, static_cast<unsigned>(size));
    std::string digest = sha256Hex(data);
    writeFile(dir_.file("up"), data);
    data.clear();
    data.shrink_to_fit();
    auto up = curl({"-f", "--upload-file", dir_.file("up"), server.baseUrl() + "/big"});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    auto down = curl({"-f", "-o", dir_.file("down"), server.baseUrl() + "/big"});
    ASSERT_EQ(down.exitCode, 0) << down.err;
    EXPECT_EQ(sha256Hex(readFile(dir_.file("down"))), digest);
    auto journal = server.journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].method, "PUT");
    EXPECT_EQ(journal[0].bodySize, size);
    EXPECT_EQ(journal[0].bodySha256, digest);
    std::filesystem::remove(dir_.file("up"));
    std::filesystem::remove(dir_.file("down"));
    std::lock_guard<std::mutex> lock(mu);
    store.clear();
  }
}

TEST_F(FakeHttpCurlTest, ChunkedUploadAndKeepAlive) {
  FakeHttpServer server;
  std::map<std::string, std::shared_ptr<const std::string>> store;
  std::mutex mu;
  installStore(server, store, mu);
  std::string data = randomBytes(3 << 20, 7);
  writeFile(dir_.file("up"), data);
  auto up = curl({"-f", "-X", "PUT", "-H", "Transfer-Encoding: chunked", "-H", "X-Custom-Case: v",
                  "--data-binary", "@" + dir_.file("up"), server.baseUrl() + "/c"});
  ASSERT_EQ(up.exitCode, 0) << up.err;
  // Two transfers in one curl run reuse the connection.
  auto down = curl({"-f", "-o", dir_.file("d1"), server.baseUrl() + "/c", "-o", dir_.file("d2"),
                    server.baseUrl() + "/c"});
  ASSERT_EQ(down.exitCode, 0) << down.err;
  EXPECT_EQ(readFile(dir_.file("d1")), data);
  EXPECT_EQ(readFile(dir_.file("d2")), data);
  auto journal = server.journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_TRUE(journal[0].chunked);
  EXPECT_EQ(journal[0].bodySha256, sha256Hex(data));
  EXPECT_EQ(journal[0].headers.value("x-custom-case"), "v");
  EXPECT_TRUE(journal[0].headers.get("X-Custom-Case").has_value());
  EXPECT_EQ(journal[1].connectionId, journal[2].connectionId);
  EXPECT_EQ(journal[2].indexOnConnection, 1u);
}

TEST_F(FakeHttpCurlTest, FaultsAsCurlSeesThem) {
  FakeHttpServer server;
  std::string body = randomBytes(200000, 9);
  server.route("GET", "/", [&](const FakeHttpRequest&) { return FakeHttpResponse::text(200, body); });
  struct Case {
    const char* name;
    FakeFault fault;
    int curlExit;  // 18 partial file, 52 empty reply, 56 receive failure, 22 HTTP error (-f)
  } cases[] = {
      {"status", FakeFault::withStatus(503), 22},
      {"truncated", FakeFault::truncateBody(1000), 18},
      {"long content length", FakeFault::wrongContentLength(300000), 18},
      {"reset mid body", FakeFault::resetMidBody(1000), 56},
      {"reset before reply", FakeFault::resetBeforeReply(), 56},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.addFaults("GET", "/", {c.fault});
    auto r = curl({"-f", "-o", dir_.file("out"), server.baseUrl() + "/x"});
    EXPECT_EQ(r.exitCode, c.curlExit) << r.err;
    auto ok = curl({"-f", "-o", dir_.file("out"), server.baseUrl() + "/x"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(readFile(dir_.file("out")), body);
  }
  // A delay longer than the client's patience: the client gives up (timeout 28).
  server.addFaults("GET", "/", {FakeFault::delayed(std::chrono::minutes(10))});
  auto late = runProgram({"curl", "-sS", "--noproxy", "*", "--max-time", "1", server.baseUrl() + "/x"});
  EXPECT_EQ(late.exitCode, 28) << late.err;
}

struct TlsCase {
  const char* name;
  std::string host;  // the name in the URL, mapped to 127.0.0.1 with --resolve
  int which;         // 0 trusted default, 1 virtual-host names, 2 wrong host, 3 untrusted CA, 4 expired
  bool accepted;
  std::string sni;
};

TEST_F(FakeHttpCurlTest, TlsTrustedThroughTheTestCaAndRefusedOtherwise) {
  TestCertificates trusted = TestCertificates::create();
  std::vector<TestCertificates> sets = {
      trusted,
      trusted.issue({"localhost", "*.s3.localhost", "bucket.localhost"}),
      trusted.issue({"wrong.invalid"}),
      trusted.untrusted(),
      trusted.issue(TestCertificates::defaultNames(), true),
  };
  std::vector<TlsCase> cases = {
      {"ip address", "127.0.0.1", 0, true, ""},
      {"localhost", "localhost", 0, true, "localhost"},
      {"wildcard with two labels", "bucket.s3.localhost", 1, true, "bucket.s3.localhost"},
      {"explicit virtual host", "bucket.localhost", 1, true, "bucket.localhost"},
      {"not covered", "other.localhost", 1, false, ""},
      {"one-label wildcard", "bucket.localhost", 0, false, ""},
      {"wrong host", "localhost", 2, false, ""},
      {"untrusted chain", "localhost", 3, false, ""},
      {"expired", "localhost", 4, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer::Options options;
    options.tls = true;
    options.certificates = sets[static_cast<std::size_t>(c.which)];
    FakeHttpServer server(options);
    server.route("GET", "/", [](const FakeHttpRequest& r) {
      return FakeHttpResponse::text(200, r.tls ? "secure" : "plain");
    });
    std::string port = std::to_string(server.port());
    auto r = curl({"--cacert", trusted.caCertFile(), "--resolve", c.host + ":" + port + ":127.0.0.1",
                   server.baseUrl(c.host) + "/x"});
    if (c.accepted) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "secure");
      auto journal = server.journal();
      ASSERT_EQ(journal.size(), 1u);
      EXPECT_EQ(journal[0].serverName, c.sni);
    } else {
      EXPECT_EQ(r.exitCode, 60) << r.err;  // peer certificate cannot be authenticated
      EXPECT_EQ(server.countRequests(), 0u);
    }
  }
}

TEST_F(FakeHttpCurlTest, TlsServerMakesItsOwnCertificatesAndKeepsAlive) {
  FakeHttpServer::Options options;
  options.tls = true;
  FakeHttpServer server(options);
  std::map<std::string, std::shared_ptr<const std::string>> store;
  std::mutex mu;
  installStore(server, store, mu);
  std::string data = randomBytes(4 << 20, 11);
  writeFile(dir_.file("up"), data);
  auto up = curl({"-f", "--cacert", server.certificates().caCertFile(), "--upload-file",
                  dir_.file("up"), server.baseUrl() + "/t"});
  ASSERT_EQ(up.exitCode, 0) << up.err;
  auto down = curl({"-f", "--cacert", server.certificates().caCertFile(), "-o", dir_.file("d1"),
                    server.baseUrl() + "/t", "-o", dir_.file("d2"), server.baseUrl() + "/t"});
  ASSERT_EQ(down.exitCode, 0) << down.err;
  EXPECT_EQ(readFile(dir_.file("d1")), data);
  EXPECT_EQ(readFile(dir_.file("d2")), data);
  auto journal = server.journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].bodySha256, sha256Hex(data));
  EXPECT_EQ(journal[1].connectionId, journal[2].connectionId);
}

TEST(TestCertificatesTest, PrivateFilesThatGoAwayWithTheLastCopy) {
  std::string directory;
  {
    TestCertificates certs = TestCertificates::create();
    TestCertificates copy = certs;
    directory = certs.directory();
    struct stat st{};
    ASSERT_EQ(::stat(directory.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const auto& f : {certs.caCertFile(), certs.serverCertFile(), certs.serverKeyFile()}) {
      ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    EXPECT_EQ(readFile(certs.serverKeyFile()), certs.serverKeyPem());
    EXPECT_EQ(certs.serverKeyPem().rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    EXPECT_EQ(certs.caCertPem().rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    EXPECT_EQ(certs.names(), TestCertificates::defaultNames());
    TestCertificates other = certs.issue({"x.invalid"});
    EXPECT_NE(other.directory(), certs.directory());
    EXPECT_EQ(other.caCertPem(), certs.caCertPem());
    EXPECT_NE(certs.untrusted().caCertPem(), certs.caCertPem());
  }
  EXPECT_FALSE(std::filesystem::exists(directory));
}

}  // namespace
}  // namespace qvo::testing
