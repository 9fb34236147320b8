// Request and response records, user agents, the proxy rule and the control record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/http/qvo_http_common.h"
#include "core/http/qvo_http_coro_client.h"
#include "core/http/qvo_http_curl_client.h"
#include "core/http/qvo_http_request.h"
#include "core/http/qvo_http_response.h"
#include "core/http/qvo_http_transport_settings.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
StrPtr recordStr(std::string s) { return std::make_shared<std::string>(std::move(s)); }

TEST(HttpRequestTest, RootUrlAndHostAreDerivedFromTheUrlUnlessSet) {
  QvoHttpRequest r;
  EXPECT_EQ(*r.getRootUrl(), "");
  r.setUrl(recordStr("https://user@example.com:8443/a/b?x=1"));
  EXPECT_EQ(*r.getRootUrl(), "https://user@example.com:8443");
  EXPECT_EQ(*r.getHost(), "example.com");
  // The root is a value (the connection's target and pool key); only its printed form hides a
  // password.
  r.setUrl(recordStr("https://user:pw@example.com/a?sig=1"));
  EXPECT_EQ(*r.getRootUrl(), "https://user:pw@example.com");
  EXPECT_EQ(qvo_http::printableUrl(*r.getRootUrl()), "https://user:***@example.com/");
  EXPECT_EQ(qvo_http::printableUrl(*r.getUrl()), "https://user:***@example.com/a");
  EXPECT_EQ(qvo_http::printableUrl("no url user:pw@x?q"), "no url user:pw@x");
  r.setUrl(recordStr("not a url"));
  EXPECT_EQ(*r.getRootUrl(), "");
  EXPECT_EQ(*r.getHost(), "");
  r.setRootUrl(recordStr("http://proxy:1"));
  r.setHost(recordStr("h"));
  EXPECT_EQ(*r.getRootUrl(), "http://proxy:1");
  EXPECT_EQ(*r.getHost(), "h");
}

TEST(HttpRequestTest, BodyFormsAndReceiveTargets) {
  QvoHttpRequest r;
  std::string memory = "view bytes";
  r.setBodyView(memory);
  auto copy = r.getBody();
  EXPECT_EQ(*copy, "view bytes");
  EXPECT_EQ(r.getBody(), copy) << "the copy is made once";

  QvoHttpRequest s;
  auto body = recordStr("string body");
  s.setBody(body);
  s.setBodyView(memory);
  EXPECT_EQ(s.getBody(), body);
  EXPECT_EQ(s.getBodyView().data(), memory.data());

  auto target = recordStr(std::string(100, 'x'));
  s.setRespBody(target);
  EXPECT_EQ(s.getRespBodyView().size(), 100u);
  target->clear();
  EXPECT_EQ(s.getRespBody()->size(), 100u);
  char buf[8];
  s.setRespBodyView(std::span<char>(buf));
  EXPECT_EQ(s.getRespBody(), nullptr);
  EXPECT_EQ(s.getRespBodyView().data(), buf);

  EXPECT_EQ(*s.getHeader("absent"), "");
  EXPECT_TRUE(s.getHeaders().empty());
  s.setHeader(std::string("A"), recordStr("1"));
  s.setHeader(std::string("A"), recordStr("2"));
  s.setHeader(std::string("a"), recordStr("3"));
  EXPECT_EQ(*s.getHeader("A"), "2");
  EXPECT_EQ(s.getHeaders().size(), 2u);
  EXPECT_FALSE(s.isBodyWithLocalFile());
  s.setBodyWithLocalFile(recordStr("/f"), 10, 4);
  EXPECT_TRUE(s.isBodyWithLocalFile());
  EXPECT_STREQ(qvoHttpMethodToString(static_cast<QvoHttpMethod>(9)), "UNKNOWN");
}

TEST(HttpResponseTest, ResetCountsAttemptsAndClearsTheOutcome) {
  QvoHttpResponse r;
  EXPECT_EQ(r.getRetryCnt(), 0);
  EXPECT_TRUE(r.isOk());
  EXPECT_EQ(*r.getBody(), "");
  auto status = r.getStatus();
  r.reset();
  EXPECT_EQ(r.getRetryCnt(), 0);
  r.setStatus(6404, recordStr("m"));
  r.setHeader(std::string("h"), recordStr("v"));
  r.setBody(recordStr("b"));
  r.setRequestSent(true);
  EXPECT_EQ(status->code(), 6404) << "the status object is shared";
  r.reset();
  r.reset();
  EXPECT_EQ(r.getRetryCnt(), 2);
  EXPECT_EQ(status->code(), 0);
  EXPECT_TRUE(r.getHeaders().empty());
  EXPECT_EQ(*r.getBody(), "");
  EXPECT_FALSE(r.isRequestSent());
}

TEST(HttpUserAgentTest, BothBackendsBuildTheirTag) {
  EXPECT_EQ(*QvoHttpCoroClient::getUserAgent("", "", ""), "PYX TarvoFS 6.13.3(coro_http)");
  EXPECT_EQ(*QvoHttpCoroClient::getUserAgent("m", "a  b", "x"), "m(coro_http;a;b) x");
  EXPECT_EQ(*QvoHttpCoroClient::getUserAgent("", "   ", ""), "PYX TarvoFS 6.13.3");
  EXPECT_EQ(*QvoHttpCurlClient::getUserAgent(nullptr, nullptr, nullptr), "PYX TarvoFS 6.13.3(curl)");
  EXPECT_EQ(*QvoHttpCurlClient::getUserAgent(recordStr("m"), recordStr("a  b"), recordStr("x")), "m(curl;a;b) x");
  EXPECT_EQ(*QvoHttpCurlClient::getUserAgent(nullptr, recordStr("  "), nullptr), "PYX TarvoFS 6.13.3");
  EXPECT_EQ(QvoHttpCoroClient::split(",a,,b,", ','), (std::vector<std::string_view>{"a", "b"}));
}

TEST(HttpCoroControlTest, HeadersUserAgentHostAndFileBodies) {
  auto options = std::make_shared<QvoHttpClientOptions>();
  QvoHttpCoroClient client(options);
  QvoHttpRequest r;
  r.setUrl(recordStr("http://h.example:81/p"));
  r.setHeader(std::string("User-Agent-Module"), recordStr("mod"));
  r.setHeader(std::string("USER-AGENT-FEATURES"), recordStr("f1 f2"));
  r.setHeader(std::string("Host"), recordStr("mine"));
  r.setHeader(std::string("X"), recordStr("1"));
  r.setBody(recordStr("abc"));
  auto cntl = client.prepare_cntl(r);
  EXPECT_EQ(cntl->headers.at("user-agent"), "mod(coro_http;f1;f2)");
  EXPECT_EQ(cntl->headers.at("Host"), "mine");
  EXPECT_EQ(cntl->headers.count("User-Agent-Module"), 0u);
  EXPECT_EQ(cntl->headers.size(), 3u);
  EXPECT_EQ(cntl->body, "abc");
  EXPECT_EQ(cntl->url, "http://h.example:81/p");

  r.setBodyWithLocalFile(recordStr("/tmp/x"), 1, 0);
  cntl = client.prepare_cntl(r);
  EXPECT_EQ(cntl->headers.at("Accept"), "*/*");
  EXPECT_TRUE(cntl->body.empty());
}

TEST(HttpCoroProxyTest, ProxySourceRedirectsMatchingHosts) {
  struct Case {
    const char* source;
    const char* services;
    const char* url;
    bool ok;
    const char* hosts;
  };
  for (const Case& c : std::vector<Case>{
           {nullptr, nullptr, "http://a.b.com/x", true, "http://a.b.com"},
           {"b.com", "p1:80,p2:80", "http://a.b.com/x", true, "p1:80,p2:80"},
           {"b.com", "p1:80", "http://ab.com/x", true, "http://ab.com"},
           {"b.com", "p1:80", "http://b.com/x", true, "p1:80"},
           {"*", "p1:80,", "http://x.org/x", true, "p1:80,"},
           {"b.com", nullptr, "http://a.b.com/x", false, ""},
       }) {
    SCOPED_TRACE(c.url);
    auto options = std::make_shared<QvoHttpClientOptions>();
    if (c.source) options->setProxySource(recordStr(c.source));
    if (c.services) options->setProxyServices(recordStr(c.services));
    QvoHttpCoroClient client(options);
    QvoHttpRequest r;
    r.setUrl(recordStr(c.url));
    QvoHttpResponse resp;
    std::string hosts;
    EXPECT_EQ(client.hostList(r, resp, &hosts), c.ok);
    if (c.ok) {
      EXPECT_EQ(hosts, c.hosts);
    } else {
      EXPECT_EQ(resp.getStatus()->code(), 1001);
      EXPECT_EQ(resp.getStatus()->toString(), "proxy source configured, but no matching proxy services");
    }
  }
}

TEST(HttpTransportSettingsTest, ConnectToRulesInCurlForm) {
  EXPECT_TRUE(QvoHttpTransportSettings::setConnectTo({"bucket.localhost:8080:127.0.0.1:9090", "a.localhost::127.0.0.1:"}));
  EXPECT_FALSE(QvoHttpTransportSettings::setConnectTo({"missing-parts:1"}));
  EXPECT_FALSE(QvoHttpTransportSettings::setConnectTo({"h:99999:127.0.0.1:"}));
  EXPECT_TRUE(QvoHttpTransportSettings::setConnectTo({}));
}

}  // namespace
