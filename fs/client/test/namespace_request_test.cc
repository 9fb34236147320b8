// Request preparation: URL, Host and root URL; headers; repeated preparation; the requests that
// must not be sent (signer version, header injection, over-long query parameters).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/http/qvfs_client_constant.h"
#include "core/http/qvfs_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/xml/qvfs_request_xml.h"
#include "namespace_wire.h"

namespace {

using nswire::str;

// One row of the address table. The first four fields feed the request, the last three are the
// expected texts. An empty url marks a row in which no address can be picked, and host and root
// are then not compared.
struct AddressCase {
  bool pathStyle;
  bool https;
  std::string endpoint;
  std::vector<std::pair<std::string, std::string>> params;
  std::string url;
  std::string host;
  std::string root;
};

class NamespaceRequestAddress : public ::testing::TestWithParam<AddressCase> {};

// Builds one request per row and prepares it. addDfs is off so that the row alone decides the
// query parameters and their order; with the default spec the request already carries dfs.
TEST_P(NamespaceRequestAddress, UrlHostAndRoot) {
  const auto& c = GetParam();
  nswire::RequestSpec spec;
  spec.pathStyle = c.pathStyle;
  spec.https = c.https;
  spec.endpoint = c.endpoint;
  spec.addDfs = false;
  auto r = nswire::makeRequest(spec);
  for (const auto& [k, v] : c.params) r->addQueryParam(k, str(v));
  r->internalPrepareRequest();
  // This holds for the row without an address as well: preparation succeeds there and leaves the
  // URL empty. isPrepared() alone therefore does not tell that a URL exists.
  ASSERT_TRUE(r->isPrepared());
  EXPECT_EQ(QvoStrUtil::toStrAllowingEmtpy(r->getUrl()), c.url);
  // Host and root URL are dereferenced, so they are read only where the row expects a URL.
  if (!c.url.empty()) {
    EXPECT_EQ(*r->getHost(), c.host);
    EXPECT_EQ(*r->getRootUrl(), c.root);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamespaceRequestAddress,
    ::testing::Values(
        AddressCase{false, false, "ns.example", {{"dfs", ""}}, "http://b.ns.example/?dfs", "b.ns.example",
                    "http://b.ns.example"},
        AddressCase{true, false, "10.0.0.1:80,10.0.0.2:80", {{"dfs", ""}}, "http://10.0.0.1:80/b/?dfs", "127.0.0.1",
                    "http://10.0.0.1:80,10.0.0.2:80"},
        AddressCase{false, false, "ns.example", {}, "http://b.ns.example/", "b.ns.example", "http://b.ns.example"},
        AddressCase{true, false, "10.0.0.1:80", {}, "http://10.0.0.1:80/b/", "127.0.0.1", "http://10.0.0.1:80"},
        AddressCase{false, false, "ns.example", {{"dfs", ""}, {"x", "1"}}, "http://b.ns.example/?dfs&x=1",
                    "b.ns.example", "http://b.ns.example"},
        AddressCase{false, true, "ns.example", {{"x", "1"}}, "https://b.ns.example/?x=1", "b.ns.example",
                    "https://b.ns.example"},
        AddressCase{true, true, " , 10.0.0.2:80", {{"dfsadmin", ""}}, "https://10.0.0.2:80/b/?dfsadmin", "127.0.0.1",
                    "https:// , 10.0.0.2:80"},
        // No address at all: no URL, the transport refuses to send.
        AddressCase{true, false, " , ", {{"dfs", ""}}, "", "", ""}));

// Checks a request that no helper has touched. encodePath escapes the slash too, so a path becomes
// a single token, and it works by length: the four bytes with a NUL in the middle give %2Fa%00b
// instead of stopping after the a.
TEST(NamespaceRequest, ConstructedAsPostWithDefaults) {
  QvfsHttpRequest r;
  EXPECT_EQ(r.getMethod(), QvoHttpMethod::POST);
  EXPECT_EQ(*r.getRequestType(), "unknown");
  EXPECT_EQ(r.getQueryParam("dfs"), nullptr);
  EXPECT_TRUE(r.isUseNewClientVersion());
  EXPECT_EQ(r.getSignerVersion(), 0);
  EXPECT_EQ(*QvfsHttpRequest::encodePath(str("/a b/c")), "%2Fa%20b%2Fc");
  EXPECT_EQ(*QvfsHttpRequest::encodePath(str("")), "");
  EXPECT_EQ(*QvfsHttpRequest::encodePath(str(std::string("/a\0b", 4))), "%2Fa%00b");
}

// With addDfs off, the admin name is the only parameter. Its empty value must give a bare
// ?dfsadmin, without an equals sign and without dfs beside it.
TEST(NamespaceRequest, AdminRequestsCarryTheAdminSubResourceOnly) {
  nswire::RequestSpec spec;
  spec.addDfs = false;
  auto r = nswire::makeRequest(spec);
  r->addQueryParam(*QvfsClientConstant::NS_ADMIN, str(""));
  r->internalPrepareRequest();
  EXPECT_EQ(*r->getUrl(), "http://b.ns.example/?dfsadmin");
}

// Uses two requests, because the first shows the defaults with a token and the second a configured
// header without one. A configured Content-Type replaces text/plain, and without a token the token
// header is absent, not present with an empty value.
TEST(NamespaceRequest, HeadersAndConfiguredContentType) {
  nswire::RequestSpec spec;
  spec.token = "TOK";
  auto r = nswire::makeRequest(spec);
  r->internalPrepareRequest();
  EXPECT_EQ(*r->getHeader("Content-Type"), "text/plain");
  EXPECT_EQ(*r->getHeader("x-vos-security-token"), "TOK");
  EXPECT_EQ(*r->getHeader("X-Vos-Content-Sha256"), "UNSIGNED-PAYLOAD");

  auto configured = nswire::makeRequest({});
  auto headers = std::make_shared<QvoStringPairMap>();
  (*headers)[str("Content-Type")] = str("application/xml");
  configured->setUserRequestHeaders(headers);
  configured->internalPrepareRequest();
  EXPECT_EQ(*configured->getHeader("Content-Type"), "application/xml");
  EXPECT_EQ(configured->getHeaders().count("x-vos-security-token"), 0u);
}

// Runs for both signer versions, since each keeps its time in a different header. A second
// preparation must sign anew with the current time but leave the URL and the number of headers
// alone.
TEST(NamespaceRequest, PreparingAgainKeepsTheUrlAndRenewsDateAndSignature) {
  for (int32_t version : {1, 4}) {
    nswire::RequestSpec spec;
    spec.signerVersion = version;
    auto r = nswire::makeRequest(spec);
    int64_t now = 1000000;
    // The clock reads the local variable by reference, so raising now later gives the second
    // preparation another time without waiting.
    r->setSignClock([&now] { return now; });
    r->internalPrepareRequest();
    const std::string url = *r->getUrl();
    const char* dateHeader = version == 1 ? "Date" : "X-Vos-Date";
    const std::string date = *r->getHeader(dateHeader);
    const std::string auth = *r->getHeader("Authorization");
    // The count shows up headers that a second preparation would add beside the first ones instead
    // of replacing them.
    const size_t headerCount = r->getHeaders().size();

    now += 3600;
    r->setEndpoint(str("moved.example"));  // a set URL stays until it is cleared
    r->internalPrepareRequest();
    EXPECT_EQ(*r->getUrl(), url);
    // When the URL was already set, the root URL becomes that whole URL, query included. On a
    // fresh build it is only scheme and address, as the address table shows.
    EXPECT_EQ(*r->getRootUrl(), url);
    EXPECT_NE(*r->getHeader(dateHeader), date);
    EXPECT_NE(*r->getHeader("Authorization"), auth);
    EXPECT_EQ(r->getHeaders().size(), headerCount);

    r->setUrl(nullptr);
    r->internalPrepareRequest();
    EXPECT_EQ(*r->getUrl(), "http://b.moved.example/?dfs");
  }
}

// Takes the numbers between and around the two versions used above, 1 and 4. The refusal comes
// from preparation itself, so it shows in the prepare status before any transport is involved.
TEST(NamespaceRequest, UnsupportedSignerVersionIsNeverSent) {
  for (int32_t version : {2, 3, -1, 5}) {
    nswire::RequestSpec spec;
    spec.signerVersion = version;
    spec.token = "TOK";
    auto r = nswire::makeRequest(spec);
    r->internalPrepareRequest();
    EXPECT_FALSE(r->isPrepared()) << version;
    EXPECT_EQ(r->getPrepareStatus()->code(), QVFS_INVALID_ARGUMENT);
    // The status has a code of its own kind and a mapped core code; both must say that the
    // argument was invalid.
    EXPECT_EQ(QvfsStatus::toCoreCode(r->getPrepareStatus()->code()), QvoStatusCode::INVALID_VALUE);
    EXPECT_EQ(r->getPrepareStatus()->text(), "unsupported signer version " + std::to_string(version));
    // A refused request is left with neither a URL nor a signature. The empty URL matters because
    // it is what stops the transport from sending.
    EXPECT_TRUE(QvoStrUtil::isEmpty(r->getUrl()));
    EXPECT_EQ(r->getHeaders().count("Authorization"), 0u);
  }
}

// The limit is 1024 characters for a name and for a value, each on its own: 1024 passes and 1025
// is refused.
TEST(NamespaceRequest, OverLongQueryParameterIsNeverSent) {
  auto fits = nswire::makeRequest({});
  fits->addQueryParam("v", str(std::string(1024, 'a')));
  fits->internalPrepareRequest();
  EXPECT_TRUE(fits->isPrepared());
  // The letter a needs no escaping, so the value adds exactly its own length: 27 characters before
  // it plus 1024 make 1051. A shortened value would fail here.
  EXPECT_EQ(fits->getUrl()->size(), std::string("http://b.ns.example/?dfs&v=").size() + 1024);

  // The first round has a long value under signer 4, the second a long name under signer 1, so
  // both the limit and the refusal are seen with either signer. The long name has an empty value,
  // so only the name can cause the refusal.
  for (bool longName : {false, true}) {
    nswire::RequestSpec spec;
    spec.signerVersion = longName ? 1 : 4;
    auto r = nswire::makeRequest(spec);
    if (longName) {
      r->addQueryParam(std::string(1025, 'n'), str(""));
    } else {
      r->addQueryParam("v", str(std::string(1025, 'a')));
    }
    r->internalPrepareRequest();
    EXPECT_FALSE(r->isPrepared());
    EXPECT_EQ(r->getPrepareStatus()->code(), QVFS_INVALID_ARGUMENT);
    EXPECT_TRUE(QvoStrUtil::isEmpty(r->getUrl()));
    EXPECT_EQ(r->getHeaders().count("Authorization"), 0u);
  }
}

// One header that must be refused. An empty name means that no user header is set and the bad text
// sits in the security token instead.
struct InjectionCase {
  std::string name;
  std::string value;
  std::string token;
};

class NamespaceRequestInjection : public ::testing::TestWithParam<InjectionCase> {};

TEST_P(NamespaceRequestInjection, LineBreaksAndNulInHeadersAreNeverSent) {
  const auto& c = GetParam();
  nswire::RequestSpec spec;
  spec.token = c.token;
  auto r = nswire::makeRequest(spec);
  // A successful preparation would keep this URL. A refusal has to clear it, or the request could
  // still go out with the URL from before; the check for an empty URL below depends on this line.
  r->setUrl(str("http://b.ns.example/?dfs"));  // even a request prepared before
  if (!c.name.empty()) {
    auto headers = std::make_shared<QvoStringPairMap>();
    (*headers)[str(c.name)] = str(c.value);
    r->setUserRequestHeaders(headers);
  }
  r->internalPrepareRequest();
  EXPECT_FALSE(r->isPrepared());
  EXPECT_EQ(r->getPrepareStatus()->code(), QVFS_INVALID_ARGUMENT);
  EXPECT_TRUE(QvoStrUtil::isEmpty(r->getUrl()));
  EXPECT_EQ(r->getHeaders().count("Authorization"), 0u);
}

// Covers CR with LF, either one alone and NUL in values, then a line break and a space in header
// names, and last a line break that arrives through the token. The row with NUL gives the length 4
// explicitly, because a plain literal would end at the NUL and leave a harmless "ns".
INSTANTIATE_TEST_SUITE_P(
    Cases, NamespaceRequestInjection,
    ::testing::Values(InjectionCase{"x-vos-dfs-requester", "alice\r\nX-Evil: 1", ""},
                      InjectionCase{"x-vos-dfs-source-addr", "host\n", ""},
                      InjectionCase{"x-vos-dfs-ns", std::string("ns\0x", 4), ""},
                      InjectionCase{"user-agent-module", "mod\rx", ""},
                      InjectionCase{"user-agent-extended", "ext\n", ""},
                      InjectionCase{"X-Bad\r\nName", "v", ""}, InjectionCase{"Bad Name", "v", ""},
                      InjectionCase{"", "", "TOK\r\nX-Evil: 1"}));

// A refusal must not stick to the request. The request shares the header map with the test, so
// changing the entry in place is enough and the headers are not set a second time; the next
// preparation also builds the URL again.
TEST(NamespaceRequest, AFixedRequestPreparesAgain) {
  auto r = nswire::makeRequest({});
  auto headers = std::make_shared<QvoStringPairMap>();
  (*headers)[str("x-vos-dfs-requester")] = str("a\nb");
  r->setUserRequestHeaders(headers);
  r->internalPrepareRequest();
  ASSERT_FALSE(r->isPrepared());
  (*headers)[str("x-vos-dfs-requester")] = str("ab");
  r->internalPrepareRequest();
  EXPECT_TRUE(r->isPrepared());
  EXPECT_EQ(*r->getUrl(), "http://b.ns.example/?dfs");
}

// Fills the user and caller fields first, because initRequestXml writes them into the document
// together with the bucket, here b, as instanceName. It returns 0 on success.
TEST(NamespaceRequest, InitRequestXmlWritesTheEnvelope) {
  auto r = nswire::makeRequest({});
  r->setRequestUser(str("alice"));
  r->setCallerContext(str("ctx"));
  r->setCallerContextSignature(str("sig"));
  ASSERT_NE(r->getRequestXml(), nullptr);
  EXPECT_EQ(r->initRequestXml(str("getFileInfo")), 0);
  auto xml = r->getRequestXml()->getXmlString();
  ASSERT_NE(xml, nullptr);
  for (const char* part : {"<instanceName>b</instanceName>", "<requestType>getFileInfo</requestType>",
                           "<user>alice</user>", "<context>ctx</context>", "<signature>sig</signature>"}) {
    EXPECT_NE(xml->find(part), std::string::npos) << part << " in " << *xml;
  }

  auto old = nswire::makeRequest({});
  // The old client version writes the same requestType element but no request element around it.
  old->setUseNewClientVersion(false);
  EXPECT_EQ(old->initRequestXml(str("mkdirs")), 0);
  auto oldXml = old->getRequestXml()->getXmlString();
  ASSERT_NE(oldXml, nullptr);
  EXPECT_EQ(oldXml->find("<request>"), std::string::npos) << *oldXml;
  EXPECT_NE(oldXml->find("<requestType>mkdirs</requestType>"), std::string::npos) << *oldXml;
}

}  // namespace

// The bucket becomes part of the host or the path, so a character with a meaning in URLs would
// shift where host, path and query begin. Such names are refused as a whole, not escaped.
TEST(NamespaceRequest, BucketsThatWouldChangeTheUrlAreNeverSent) {
  struct Case {
    std::string bucket;
    bool secondLevelDomain;
  };
  // The flag switches the second level domain setting between rows, so refusals are seen under
  // both values. Names made of dots alone are refused as well, and the row with NUL passes its
  // length 6 so that the rest of the name is kept.
  const std::vector<Case> refused = {
      {"alpha/../other", false}, {"alpha/x", true},      {"alpha?x=", false},   {"alpha#frag", true},
      {"user@evil.example", false}, {"al pha", true},     {"alpha\tb", false},   {"alpha\r\nX-Injected: 1", true},
      {std::string("al\0pha", 6), false}, {"alpha\x7f", true}, {".", true},   {"..", true},
      {"...", false},            {"alpha:99", false}};
  for (const auto& c : refused) {
    // The bucket is escaped for the trace, since several rows contain control characters that
    // would garble a failure message.
    SCOPED_TRACE(QvdcObjectHttpResponse::escapeControl(c.bucket));
    nswire::RequestSpec spec;
    spec.bucket = c.bucket;
    auto r = nswire::makeRequest(spec);
    r->setSecondLevelDomain(c.secondLevelDomain);
    r->internalPrepareRequest();
    EXPECT_FALSE(r->isPrepared());
    // A bad bucket is reported as an invalid path, unlike the invalid argument used for headers,
    // parameters and signer versions.
    EXPECT_EQ(r->getPrepareStatus()->code(), QVFS_INVALID_PATH);
    EXPECT_EQ(QvfsStatus::toCoreCode(r->getPrepareStatus()->code()), QvoStatusCode::INVALID_PATH);
    EXPECT_TRUE(QvoStrUtil::isEmpty(r->getUrl()));
    EXPECT_EQ(r->getHeaders().count("Authorization"), 0u);
    const std::string text = r->getPrepareStatus()->text();
    // The status text must not repeat raw control characters from the bucket. The length 5 is
    // needed so that the NUL belongs to the searched set.
    EXPECT_EQ(text.find_first_of(std::string("\r\n\t\x7f\0", 5)), std::string::npos) << text;
  }
  // The accepted names show the limits of the rule: upper case, hyphen, underscore and dots are
  // fine, and two dots inside a name pass although ".." alone does not.
  for (const std::string bucket : {"b", "a.b-c_d", "Legacy.Bucket", "a..b"}) {
    nswire::RequestSpec spec;
    spec.bucket = bucket;
    auto r = nswire::makeRequest(spec);
    r->internalPrepareRequest();
    EXPECT_TRUE(r->isPrepared()) << bucket << ": " << r->getPrepareStatus()->text();
    EXPECT_EQ(*r->getUrl(), "http://" + bucket + ".ns.example/?dfs");
  }
  // A null bucket is not an error for preparation, in contrast to a malformed one.
  auto unset = nswire::makeRequest({});
  unset->setBucket(nullptr);
  unset->internalPrepareRequest();
  EXPECT_TRUE(unset->isPrepared());
}
