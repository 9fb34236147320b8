// Addressing of object requests, sent through the object HTTP client to the
// fake store: per dialect, virtual host or second-level domain, key form and
// endpoint list, the Host, root URL and URL built, what the fake received
// (target, Host and exactly the prepared, signed header set) and that the key
// reached is the key named ("/../" included).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/http/qvo_http_transport_settings.h"
#include "core/object/qvdc_object_http_client.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_store_core.h"
#include "helpers/client_test_support.h"
#include "testing/fake_object_store.h"

namespace {

using client_test::fixedKeys;
using client_test::optionsFor;
using qvo::testing::FakeJournalEntry;
using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

struct Case {
  QvdcObjectType dialect;
  bool sld;
  std::string key;
  // Endpoint setting with "EP" standing for the fake's "127.0.0.1:PORT" (SLD)
  // or "localhost:PORT" (virtual host).
  std::string endpoints;
  // Expected, with EP and PORT replaced.
  std::string host;
  std::string rootUrl;
  std::string url;
};

std::string expand(std::string text, const std::string &ep, const std::string &port) {
  for (size_t at; (at = text.find("EP")) != std::string::npos;) text.replace(at, 2, ep);
  for (size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, port);
  return text;
}

const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      // Vendor dialect, virtual host: the key percent-encoded, "/" included.
      {QvdcObjectType::Vos, false, "plain.txt", "EP", "alpha.EP", "http://alpha.EP", "http://alpha.EP/plain.txt"},
      {QvdcObjectType::Vos, false, "dir/a b.txt", "EP", "alpha.EP", "http://alpha.EP",
       "http://alpha.EP/dir%2Fa%20b.txt"},
      {QvdcObjectType::Vos, false, "a/../b", "EP", "alpha.EP", "http://alpha.EP", "http://alpha.EP/a%2F..%2Fb"},
      {QvdcObjectType::Vos, false, "", "EP", "alpha.EP", "http://alpha.EP", "http://alpha.EP/"},
      // Vendor dialect, second-level domain: the fixed loopback Host, the whole
      // list as root.
      {QvdcObjectType::Vos, true, "dir/a b.txt", "EP", "127.0.0.1", "http://EP", "http://EP/alpha/dir%2Fa%20b.txt"},
      {QvdcObjectType::Vos, true, "a/../b", ",EP", "127.0.0.1", "http://,EP", "http://EP/alpha/a%2F..%2Fb"},
      {QvdcObjectType::Vos, true, "plain.txt", " EP , 127.0.0.1:1", "127.0.0.1", "http:// EP , 127.0.0.1:1",
       "http://EP/alpha/plain.txt"},
      // S3, virtual host: "/" kept, other bytes encoded.
      {QvdcObjectType::S3, false, "plain.txt", "EP", "alpha.EP", "http://alpha.EP", "http://alpha.EP/plain.txt"},
      {QvdcObjectType::S3, false, "dir/a b.txt", "EP", "alpha.EP", "http://alpha.EP", "http://alpha.EP/dir/a%20b.txt"},
      {QvdcObjectType::S3, false, "a/../b", "EP", "alpha.EP", "http://alpha.EP", "http://alpha.EP/a/../b"},
      {QvdcObjectType::S3, false, "", "EP", "alpha.EP", "http://alpha.EP", "http://alpha.EP/"},
      // S3, second-level domain: Host is the first endpoint with its port (not
      // the scheme's default), the root the setting as written.
      {QvdcObjectType::S3, true, "dir/a b.txt", "EP", "EP", "EP", "http://EP/alpha/dir/a%20b.txt"},
      {QvdcObjectType::S3, true, "a/../b", ",EP", "EP", ",EP", "http://EP/alpha/a/../b"},
      {QvdcObjectType::S3, true, "plain.txt", " EP , 127.0.0.1:1", "EP", " EP , 127.0.0.1:1",
       "http://EP/alpha/plain.txt"},
  };
  return table;
}

class ClientAddressing : public ::testing::TestWithParam<QvoHttpLibType> {
 protected:
  void SetUp() override {
    for (auto dialect : {ObjectDialect::kVos, ObjectDialect::kS3}) {
      FakeObjectStore::Options o;
      o.dialect = dialect;
      o.credentials = {{"AK", "SECRET", "", false}};
      o.sldSignedEndpoint = "s3.sld.test";
      auto store = std::make_unique<FakeObjectStore>(o);
      store->createBucket("alpha");
      stores_[dialect == ObjectDialect::kVos ? QvdcObjectType::Vos : QvdcObjectType::S3] = std::move(store);
    }
    std::vector<std::string> rules;
    for (auto &[type, store] : stores_) {
      rules.push_back("alpha.localhost:" + std::to_string(store->server().port()) + ":127.0.0.1:");
    }
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo(rules));
  }
  void TearDown() override { QvoHttpTransportSettings::setConnectTo({}); }

  std::map<QvdcObjectType, std::unique_ptr<FakeObjectStore>> stores_;
};

// The wire holds exactly the request's prepared headers, plus Host, User-Agent
// and the body's Content-Length, with the same values; under SigV4 the signed
// names are exactly those on the wire except Authorization and User-Agent.
void expectHeaderSet(const QvdcObjectHttpRequest &request, const FakeJournalEntry &wire, bool sigV4) {
  std::map<std::string, std::string> sent;
  for (const auto &h : wire.headers.entries()) {
    EXPECT_EQ(sent.count(lower(h.name)), 0u) << "header twice on the wire: " << h.name;
    sent[lower(h.name)] = h.value;
  }
  std::map<std::string, std::string> prepared;
  for (const auto &[name, value] : request.getHeaders()) prepared[lower(name)] = value ? *value : "";
  prepared["host"] = *request.getHost();
  EXPECT_TRUE(sent.count("user-agent"));
  sent.erase("user-agent");
  if (!prepared.count("content-length") && sent.count("content-length")) {
    EXPECT_EQ(sent["content-length"], std::to_string(wire.bodySize));
    sent.erase("content-length");
  }
  EXPECT_EQ(sent, prepared);
  if (sigV4) {
    const std::string auth = wire.headers.value("Authorization");
    size_t at = auth.find("SignedHeaders=");
    ASSERT_NE(at, std::string::npos) << auth;
    std::string list = auth.substr(at + 14, auth.find(',', at) - at - 14);
    std::set<std::string> signedNames;
    for (size_t p = 0, q; p <= list.size(); p = q + 1) {
      q = std::min(list.find(';', p), list.size());
      signedNames.insert(list.substr(p, q - p));
    }
    std::set<std::string> onWire;
    for (const auto &h : wire.headers.entries()) {
      const std::string n = lower(h.name);
      if (n != "authorization" && n != "user-agent") onWire.insert(n);
    }
    EXPECT_EQ(signedNames, onWire);
  }
}

TEST_P(ClientAddressing, HostRootUrlAndUrlReachTheNamedKey) {
  const QvoHttpLibType lib = GetParam();
  for (const Case &c : cases()) {
    // The coroutine backend connects by the root URL, a whole endpoint list:
    // one endpoint only.
    if (lib == QVO_HTTP_LIB_CORO && c.sld && c.endpoints != "EP") continue;
    FakeObjectStore &store = *stores_.at(c.dialect);
    const std::string port = std::to_string(store.server().port());
    const std::string ep = (c.sld ? "127.0.0.1:" : "localhost:") + port;
    const std::string endpoints = expand(c.endpoints, ep, port);
    SCOPED_TRACE((c.dialect == QvdcObjectType::Vos ? "vos " : "s3 ") + std::string(c.sld ? "sld " : "vhost ") + "[" +
                 endpoints + "] key [" + c.key + "]");

    auto options = optionsFor(endpoints, c.dialect, fixedKeys("AK", "SECRET"));
    options->setSecondLevelDomain(c.sld);
    options->setHttpLib(lib);
    options->setS3SldSignedEndpoint(std::make_shared<std::string>("s3.sld.test"));
    auto client = client_test::clientFor(options);
    ASSERT_NE(client, nullptr);

    const bool bucketLevel = c.key.empty();
    auto request = client_test::objectRequest(c.dialect, bucketLevel ? QvoHttpMethod::GET : QvoHttpMethod::PUT,
                                              "alpha", c.key, options);
    const std::string body = "data of [" + c.key + "]";
    if (!bucketLevel) request->setBody(std::make_shared<std::string>(body));
    auto response = std::make_shared<QvdcObjectHttpResponse>();
    store.server().clearJournal();
    client->sendRequest(request, response);
    EXPECT_TRUE(response->isOk()) << response->getStatus()->toString();

    EXPECT_EQ(*request->getHost(), expand(c.host, ep, port));
    EXPECT_EQ(*request->getRootUrl(), expand(c.rootUrl, ep, port));
    EXPECT_EQ(*request->getUrl(), expand(c.url, ep, port));

    auto journal = store.server().journal();
    ASSERT_EQ(journal.size(), 1u);
    const std::string url = *request->getUrl();
    EXPECT_EQ(journal[0].target, url.substr(url.find('/', url.find("://") + 3)));
    expectHeaderSet(*request, journal[0], c.dialect == QvdcObjectType::S3);
    if (!bucketLevel) {
      EXPECT_EQ(store.objectData("alpha", c.key), body) << "the key reached is another one";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ClientAddressing, ::testing::Values(QVO_HTTP_LIB_CURL, QVO_HTTP_LIB_CORO));

TEST(ClientAddressingPrepare, EndpointListWithoutEndpointIsNotSent) {
  FakeObjectStore store({.dialect = ObjectDialect::kVos, .credentials = {{"AK", "SECRET", "", false}}});
  for (const std::string list : {",,", " , ,"}) {
    SCOPED_TRACE("[" + list + "]");
    auto options = optionsFor(list, QvdcObjectType::Vos, fixedKeys("AK", "SECRET"));
    options->setSecondLevelDomain(true);
    auto client = client_test::clientFor(options);
    ASSERT_NE(client, nullptr);
    auto request = client_test::objectRequest(QvdcObjectType::Vos, QvoHttpMethod::GET, "alpha", "k", options);
    auto response = std::make_shared<QvdcObjectHttpResponse>();
    client->sendRequest(request, response);
    EXPECT_EQ(response->getStatus()->code(), 23005);
    EXPECT_EQ(*request->getUrl(), "");
    EXPECT_EQ(store.server().journal().size(), 0u);
  }
}

}  // namespace
