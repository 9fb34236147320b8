// The fake catalog service on its own: its verifier against the documented string to sign and
// keys frozen with Python, its checks and routes over raw HTTP, scripted replies, and the process
// with a seeded volume.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "helpers/raw_http_client.h"
#include "helpers/run_program.h"
#include "testing/fake_catalog_service.h"

namespace {

using namespace qvo::testing;

FakeHttpRequest fcDocumentedRequest(const std::string& host) {
  FakeHttpRequest r;
  r.method = "GET";
  r.path = "/p";
  r.query = "CatalogId=c&VolumeId=v";
  r.target = r.path + "?" + r.query;
  r.headers = {{"host", host},
               {"x-zcs-version", "2024-07-05"},
               {"accept", "application/json"},
               {"x-zcs-signature-version", "1.0"},
               {"content-type", "application/x-www-form-urlencoded"},
               {"X-Zcs-Action", "InitVolume"},
               {"date", "Sun, 06 Nov 1994 08:49:37 GMT"},
               {"x-zcs-signature-method", "HMAC-SHA1"}};
  return r;
}

TEST(FakeCatalogVerifier, DocumentedVectors) {
  auto r = fcDocumentedRequest("catalog.internal");
  EXPECT_EQ(CatalogSignatureVerifier::stringToSign(r),
            "GET\napplication/json\n\napplication/x-www-form-urlencoded\nSun, 06 Nov 1994 08:49:37 GMT\n"
            "x-zcs-action:InitVolume\nx-zcs-signature-method:HMAC-SHA1\nx-zcs-signature-version:1.0\n"
            "x-zcs-version:2024-07-05\n/p?CatalogId=c&VolumeId=v");
  std::string key = CatalogSignatureVerifier::derivedKey("SECRET", "19941106", "cn-test", "marsk");
  std::string hex;
  for (unsigned char c : key) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  // Frozen from common/volume/test/catalog_vectors/derive_key.py.
  EXPECT_EQ(hex, "8c177a392b90ad9458746b4d581f2f73df2fcbad28ea5b3db3f4c2054083b4e9");

  CatalogSignatureVerifier verifier({{{"AK", "SECRET", ""}, {"AKT", "S", "TOK"}}, "catalog.public", "cn-test", "marsk"});
  r.headers.set("authorization", "zcs AK:rRDc4X9kF7yGb7ZRU/EB/6+KddY=");
  std::string id;
  EXPECT_EQ(verifier.verify(r, &id), CatalogSignatureVerifier::Verdict::kOk);
  EXPECT_EQ(id, "AK");
  auto pub = fcDocumentedRequest("catalog.public");
  pub.headers.set("authorization", "zcs AK:sInIU0rK6LSSHKELE1lJKOa1+BA=");
  EXPECT_EQ(verifier.verify(pub), CatalogSignatureVerifier::Verdict::kOk);
  // The derived signature is no good for the public host, and the other way round.
  pub.headers.set("authorization", "zcs AK:rRDc4X9kF7yGb7ZRU/EB/6+KddY=");
  EXPECT_EQ(verifier.verify(pub), CatalogSignatureVerifier::Verdict::kSignatureDoesNotMatch);

  struct Row {
    const char* authorization;
    const char* token;
    CatalogSignatureVerifier::Verdict verdict;
  };
  const Row rows[] = {
      {"zcs NOPE:x", nullptr, CatalogSignatureVerifier::Verdict::kInvalidAccessKeyId},
      {"Bearer x", nullptr, CatalogSignatureVerifier::Verdict::kInvalidAccessKeyId},
      {"zcs AK:rRDc4X9kF7yGb7ZRU/EB/6+KddY=", "TOK", CatalogSignatureVerifier::Verdict::kInvalidSecurityToken},
      {"zcs AKT:x", nullptr, CatalogSignatureVerifier::Verdict::kInvalidSecurityToken},
      {"zcs AKT:x", "WRONG", CatalogSignatureVerifier::Verdict::kInvalidSecurityToken},
      {"zcs AKT:x", "TOK", CatalogSignatureVerifier::Verdict::kSignatureDoesNotMatch},
  };
  for (const auto& row : rows) {
    auto q = fcDocumentedRequest("catalog.internal");
    q.headers.set("authorization", row.authorization);
    if (row.token) q.headers.set("x-zcs-security-token", row.token);
    EXPECT_EQ(verifier.verify(q), row.verdict) << row.authorization;
  }
}

std::string fcGet(uint16_t port, const std::string& target, const std::string& action, int* status,
                  const std::vector<std::string>& drop = {}) {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"x-zcs-action", action},   {"accept", "application/json"},     {"x-zcs-version", "2024-07-05"},
      {"x-zcs-signature-method", "HMAC-SHA1"}, {"x-zcs-signature-version", "1.0"}, {"x-sdk-invoke-type", "common"},
      {"x-sdk-client", "Java/2.0.0"}, {"content-type", "application/x-www-form-urlencoded"},
      {"date", "Thu, 01 Jan 1970 00:00:00 GMT"}, {"authorization", "zcs AK:unchecked"}};
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [n, v] : headers) {
    if (std::find(drop.begin(), drop.end(), n) == drop.end()) req += n + ": " + v + "\r\n";
  }
  req += "\r\n";
  RawHttpConnection c(port);
  c.send(req);
  auto r = c.readResponse();
  *status = r.status;
  return r.body;
}

TEST(FakeCatalogService, RoutesChecksPagesAndScripts) {
  FakeCatalogService fake({.pageSize = 2});
  fake.addVolume("cat", {.volumeId = "v1", .storageLocation = "vos://b/home"});
  for (const char* name : {"a", "b", "c"}) fake.putFile("cat", "v1", std::string("/d/") + name, {.length = 1});
  uint16_t port = fake.server().port();
  int status = 0;
  std::string body = fcGet(port, "/marsk/api/posix/initVolume?CatalogId=cat&VolumeId=v1", "InitVolume", &status);
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find(R"("StorageLocation":"vos://b/home")"), std::string::npos) << body;
  // The action must name the route; every fixed header is required.
  fcGet(port, "/marsk/api/posix/initVolume?CatalogId=cat&VolumeId=v1", "GetVolumeFileInfo", &status);
  EXPECT_EQ(status, 400);
  fcGet(port, "/marsk/api/posix/initVolume?CatalogId=cat&VolumeId=v1", "InitVolume", &status, {"x-zcs-version"});
  EXPECT_EQ(status, 400);
  EXPECT_EQ(fake.log().back().verdict, "x-zcs-version");
  // A full volume URI as the path; a missing path is 404 "File Not Found".
  body = fcGet(port, "/marsk/api/posix/getVolumeFileInfo?CatalogId=cat&VolumeId=v1&FilePath=wyke%3A%2F%2Fcat%2Fvolume%2Fv1%2Fd%2Fb",
               "GetVolumeFileInfo", &status);
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find(R"("Path":"/d/b")"), std::string::npos) << body;
  body = fcGet(port, "/marsk/api/posix/getVolumeFileInfo?CatalogId=cat&VolumeId=v1&FilePath=%2Fzz", "GetVolumeFileInfo", &status);
  EXPECT_EQ(status, 404);
  EXPECT_NE(body.find(R"("Code":"File Not Found")"), std::string::npos);
  // Pages of two.
  body = fcGet(port, "/marsk/api/posix/listVolumeFilesBatch?CatalogId=cat&VolumeId=v1&FilePath=%2Fd", "ListVolumeFilesBatch",
               &status);
  EXPECT_NE(body.find(R"("RemainingEntries":1,"NextContinuationToken":"after:b")"), std::string::npos) << body;
  body = fcGet(port, "/marsk/api/posix/listVolumeFilesBatch?CatalogId=cat&VolumeId=v1&FilePath=%2Fd&ContinuationToken=after%3Ab",
               "ListVolumeFilesBatch", &status);
  EXPECT_NE(body.find(R"("Path":"/d/c")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("RemainingEntries":0)"), std::string::npos) << body;
  // Scripted answers come in order, then the service answers again.
  fake.script("ListVolumeFiles", {CatalogReply::raw(502, "<html>x</html>", "text/html"), CatalogReply::error(503, "Busy", "b")});
  std::string target = "/marsk/api/posix/listVolumeFiles?CatalogId=cat&VolumeId=v1";
  EXPECT_EQ(fcGet(port, target, "ListVolumeFiles", &status), "<html>x</html>");
  EXPECT_EQ(status, 502);
  fcGet(port, target, "ListVolumeFiles", &status);
  EXPECT_EQ(status, 503);
  fcGet(port, target, "ListVolumeFiles", &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(fake.count("ListVolumeFiles"), 3u);
  EXPECT_EQ(fake.log().back().params.size(), 2u);
}

TEST(FakeCatalogService, ProcessServesASeededVolume) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  writeFile(dir.file("sub/data.txt"), "seeded bytes");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(QVO_FAKE_CATALOG_BIN, QVO_FAKE_CATALOG_BIN, "--catalog", "cat", "--volume", "v1=vos://bucket/home",
            "--seed", dir.path().c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[512];
  while (text.find('\n') == std::string::npos) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  auto portOf = [&](const std::string& key) {
    size_t at = text.find(key + "=127.0.0.1:");
    return at == std::string::npos ? 0 : std::stoi(text.substr(at + key.size() + 11));
  };
  int catalogPort = portOf("catalog");
  int objectPort = portOf("object");
  ASSERT_GT(catalogPort, 0) << text;
  ASSERT_GT(objectPort, 0) << text;
  int status = 0;
  std::string body = fcGet(static_cast<uint16_t>(catalogPort),
                           "/marsk/api/posix/getVolumeFileInfo?CatalogId=cat&VolumeId=v1&FilePath=%2Fsub%2Fdata.txt",
                           "GetVolumeFileInfo", &status);
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find(R"("Length":12)"), std::string::npos) << body;
  RawHttpConnection c(static_cast<uint16_t>(objectPort));
  c.send("GET /bucket/home/sub/data.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  auto object = c.readResponse();
  EXPECT_EQ(object.status, 200);
  EXPECT_EQ(object.body, "seeded bytes");
  ::kill(pid, SIGTERM);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
}

}  // namespace
