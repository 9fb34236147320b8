// What the object HTTP client refuses to send and what it keeps out of statuses and logs: buckets
// that would redirect a signed request, split or reserved headers, tokens in clear over plain
// HTTP (one warning per client), signatures, tokens and secrets in status texts, and control
// characters of the server's error text.

#include <gtest/gtest.h>

#include <memory>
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
#include "testing/log_capture.h"

namespace {

using client_test::fixedKeys;
using client_test::optionsFor;
using qvo::testing::FakeFault;
using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

// Sends PUTs that the client must refuse, or that the store rejects, and then looks at what
// reached the store, the status and the captured log. The usual path is options, then request()
// and client() in either order, then sendRequest, after which the request itself is read as well,
// because the client writes the URL and the Authorization header into it. For refusals an empty
// store journal is the proof that nothing went out. Log checks need a LogCapture that exists
// before the client is used. The transport settings used by the mapped-host and TLS tests are
// static and not tied to one client.
class ClientSafety : public ::testing::TestWithParam<ObjectDialect> {
 protected:
  // Writes a new tenant into the caller's options so that the client is a fresh one. The count of
  // one warning per client depends on that.
  std::shared_ptr<QvdcObjectHttpClient> client(const std::shared_ptr<QvdcObjectHttpOptions>& options) {
    options->setTenant(std::make_shared<std::string>(client_test::uniqueName("safety")));
    auto c = client_test::clientFor(options);
    EXPECT_NE(c, nullptr);
    return c;
  }

  // The request is not signed yet. Tests read its headers and URL after sendRequest to see how far
  // the client got.
  std::shared_ptr<QvdcObjectHttpRequest> request(const std::shared_ptr<QvdcObjectHttpOptions>& options,
                                                 const std::string& bucket, const std::string& key) {
    auto r = client_test::objectRequest(dialect_, QvoHttpMethod::PUT, bucket, key, options);
    r->setBody(std::make_shared<std::string>("body"));
    return r;
  }

  // The secrets and the token are distinctive texts, so finding one in a status or a log line
  // means it was really printed there. The second key is accepted only together with its token.
  client_test::LoopbackStore store_{
      GetParam(), {{"AK", "SECRET-never-shown", "", false}, {"TAK", "TSECRET-never-shown", "tok-0123456789", false}}};
  QvdcObjectType dialect_ = store_.dialect();
  std::string endpoint_ = store_.endpoint();
};

// The refusal has to come before signing: otherwise a valid signature would exist for a host or
// path other than the bucket's own.
TEST_P(ClientSafety, BucketsThatWouldRedirectAreRefusedBeforeSigning) {
  auto options = optionsFor(endpoint_, dialect_, fixedKeys("AK", "SECRET-never-shown"));
  auto c = client(options);
  // Each name would change the URL or the header block it is placed in. A slash, "?" or "#" ends
  // the host part, "@" turns what precedes it into user information, ":" starts a port, and a line
  // break begins a new header.
  for (const std::string bucket : {"alpha/../other", "alpha?x=", "alpha#frag", "user@evil.example", "alpha:99",
                                   "al pha", "alpha\r\nX-Injected: 1"}) {
    SCOPED_TRACE(bucket);
    auto r = request(options, bucket, "k");
    auto response = std::make_shared<QvdcObjectHttpResponse>();
    c->sendRequest(r, response);
    EXPECT_EQ(response->getStatus()->code(), 4112);
    EXPECT_FALSE(r->getHeaders().count("Authorization"));
    EXPECT_EQ(*r->getUrl(), "");
    // The last name contains a line break, and the status may quote the name, so the text must not
    // carry it through raw.
    EXPECT_EQ(response->getStatus()->toString().find('\n'), std::string::npos);
  }
  EXPECT_EQ(store_->server().journal().size(), 0u);
  // Upper case, underscores and dots inside a name are allowed. The empty name passes as well, so
  // isValidBucket does not tell whether a bucket was given.
  for (const std::string bucket : {"alpha", "a.b-c_d", "Legacy.Bucket", ""}) {
    EXPECT_TRUE(QvdcObjectHttpRequest::isValidBucket(bucket)) << bucket;
  }
}

// A header can reach the request directly or through the per-call user headers, and both ways must
// end in the same refusal with nothing sent.
TEST_P(ClientSafety, SplitHeadersAndReservedUserHeadersAreRefused) {
  struct Case {
    std::string name;
    std::string value;
    bool asUserHeader;  // through the options' per-call headers (vendor dialect only) or set directly
  };
  // The second value is built with an explicit length of 3. From a plain literal the string would
  // stop at the zero byte and become "a", which is a legal value.
  std::vector<Case> cases = {
      {"x-vos-storage-class", "STANDARD\r\nX-Evil: 1", false},
      {"x-vos-meta-a", std::string("a\0b", 3), false},
      {"x-vos-meta-\nb", "v", false},
  };
  if (dialect_ == QvdcObjectType::Vos) {
    // These are headers that signing or the HTTP layer fills in itself. A caller's value for one
    // of them would compete with the value the client computes.
    for (const std::string reserved : {"x-vos-security-token", "X-Vos-Date", "x-vos-content-sha256", "Authorization",
                                       "Date", "Host", "Content-Length", "Content-MD5"}) {
      cases.push_back({reserved, "caller value", true});
    }
    // The name is not reserved, so this row shows that user headers also go through the check for
    // line breaks.
    cases.push_back({"x-vos-meta-c", "line\nbreak", true});
  }
  for (const auto& c : cases) {
    // The rows hold line breaks and a zero byte, so the trace is escaped to stay readable on one
    // line.
    SCOPED_TRACE(QvdcObjectHttpResponse::escapeControl(c.name + ": " + c.value));
    auto options = optionsFor(endpoint_, dialect_, fixedKeys("AK", "SECRET-never-shown"));
    auto r = request(options, "alpha", "k");
    if (c.asUserHeader) {
      auto headers = std::make_shared<QvoStringPairMap>();
      (*headers)[std::make_shared<std::string>(c.name)] = std::make_shared<std::string>(c.value);
      r->setUserRequestHeaders(headers);
    } else {
      r->setHeader(c.name, std::make_shared<std::string>(c.value));
    }
    auto response = std::make_shared<QvdcObjectHttpResponse>();
    client(options)->sendRequest(r, response);
    EXPECT_EQ(response->getStatus()->code(), 4120) << response->getStatus()->toString();
  }
  // Checked before the accepted request below, which does reach the store and would fill the
  // journal.
  EXPECT_EQ(store_->server().journal().size(), 0u);

  // Per-call headers that are not reserved go out as given (vendor dialect).
  if (dialect_ == QvdcObjectType::Vos) {
    auto options = optionsFor(endpoint_, dialect_, fixedKeys("AK", "SECRET-never-shown"));
    auto r = request(options, "alpha", "k");
    auto headers = std::make_shared<QvoStringPairMap>();
    (*headers)[std::make_shared<std::string>("x-vos-meta-owner")] = std::make_shared<std::string>("me");
    r->setUserRequestHeaders(headers);
    auto response = std::make_shared<QvdcObjectHttpResponse>();
    client(options)->sendRequest(r, response);
    EXPECT_TRUE(response->isOk()) << response->getStatus()->toString();
    EXPECT_EQ(store_->objectMetadata("alpha", "k")["x-vos-meta-owner"], "me");
  }
}

// The warning depends on three things: a token is present, the connection is plain HTTP, and the
// host is not a loopback name. The cases switch off the token and the foreign host one at a time.
TEST_P(ClientSafety, TokenOverPlainHttpToAnotherHostWarnsOncePerClient) {
  // A store named "store.test", mapped to the loopback interface: the name is not a loopback name.
  FakeObjectStore::Options o;
  o.dialect = GetParam();
  o.endpoint = "store.test";
  o.credentials = {{"AK", "SECRET-never-shown", "", false}, {"TAK", "TSECRET-never-shown", "tok-0123456789", false}};
  FakeObjectStore named(o);
  named.createBucket("alpha");
  const std::string namedEndpoint = "store.test:" + std::to_string(named.server().port());
  // Each entry maps a virtual host, bucket included, to 127.0.0.1. The port after the address is
  // left empty, which keeps the port of the request. Both stores are listed because the loop sends
  // to both.
  ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo(
      {"alpha." + namedEndpoint + ":127.0.0.1:", "alpha." + endpoint_ + ":127.0.0.1:"}));
  const std::string warning = "A security token is sent over plain HTTP";
  // Counts occurrences in the whole log text and not lines, moving one character past each hit to
  // look for the next.
  auto count = [&](const qvo::testing::LogCapture& log) {
    size_t n = 0;
    const std::string text = log.text();
    for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++n;
    return n;
  };
  struct Case {
    std::string endpoint;
    std::string token;
    size_t warnings;
  };
  for (const Case& c : std::vector<Case>{
           {namedEndpoint, "tok-0123456789", 1}, {endpoint_, "tok-0123456789", 0}, {namedEndpoint, "", 0}}) {
    SCOPED_TRACE(c.endpoint + " token " + c.token);
    // A new capture per case, so each count starts at zero.
    qvo::testing::LogCapture log;
    auto options = optionsFor(c.endpoint, dialect_,
                              fixedKeys(c.token.empty() ? "AK" : "TAK",
                                        c.token.empty() ? "SECRET-never-shown" : "TSECRET-never-shown", c.token));
    // One client serves the three requests below, so the expected count of 1 shows that the second
    // and third sends stay silent. A client per request would give 3.
    auto c1 = client(options);
    for (int i = 0; i < 3; ++i) {
      auto r = request(options, "alpha", "k" + std::to_string(i));
      auto response = std::make_shared<QvdcObjectHttpResponse>();
      c1->sendRequest(r, response);
      EXPECT_TRUE(response->isOk()) << response->getStatus()->toString();
    }
    EXPECT_EQ(count(log), c.warnings);
    // The warning is about the token but must not quote it.
    EXPECT_TRUE(log.linesWithAny({"tok-0123456789", "TSECRET-never-shown"}).empty());
  }
}

TEST_P(ClientSafety, RejectedSignatureStatusShowsNoSecretTokenOrSignature) {
  // Every signer: the default V4 of the dialect and the older version of each.
  for (int32_t version : {0, dialect_ == QvdcObjectType::Vos ? 1 : 2}) {
    SCOPED_TRACE(version);
    qvo::testing::LogCapture log;
    // Key id and token are ones the store knows and only the secret is wrong, so the store gets as
    // far as comparing signatures and answers SignatureDoesNotMatch.
    auto options = optionsFor(endpoint_, dialect_, fixedKeys("TAK", "WRONG-secret-never-shown", "tok-0123456789"));
    options->setSignerVersion(version);
    auto r = request(options, "alpha", "k");
    const std::string meta = dialect_ == QvdcObjectType::Vos ? "x-vos-meta-private" : "x-amz-meta-private";
    r->setHeader(meta, std::make_shared<std::string>("private-value-123"));
    auto response = std::make_shared<QvdcObjectHttpResponse>();
    client(options)->sendRequest(r, response);
    const std::string text = response->getStatus()->toString();
    ASSERT_NE(text.find("SignatureDoesNotMatch"), std::string::npos) << text;
    // rfind with position 0 tests for a prefix: the client's own account of the signing has to
    // come first in the text.
    ASSERT_EQ(text.rfind("[signingContext]: {", 0), 0u) << text;
    // What the client prints of the signing: names of unknown headers, not their values.
    const std::string context = text.substr(0, text.find("}\n"));
    // Only the part up to the first closing brace and line break is searched here, since that is
    // what the client wrote. The header's name helps to explain a mismatch, while its value is the
    // caller's data.
    EXPECT_NE(context.find(meta), std::string::npos) << context;
    EXPECT_EQ(context.find("private-value-123"), std::string::npos) << context;
    const std::string auth = *r->getHeader("Authorization");
    const size_t v4 = auth.find("Signature=");
    // The V4 header carries "Signature=", ten characters, followed by the signature. The older
    // signers put it after the last colon, so that form is cut there.
    const std::string signature = v4 != std::string::npos ? auth.substr(v4 + 10) : auth.substr(auth.rfind(':') + 1);
    // Makes sure a signature was really cut out. An empty string is found in every text, so the
    // search below would otherwise fail for the wrong reason.
    ASSERT_GE(signature.size(), 20u) << auth;
    for (const std::string& secret : {std::string("WRONG-secret-never-shown"), std::string("tok-0123456789"), signature}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
    EXPECT_TRUE(log.linesWithAny({"WRONG-secret-never-shown", "tok-0123456789", signature}).empty());
  }
}

TEST_P(ClientSafety, ServerErrorTextReachesStatusAndLogsEscaped) {
  qvo::testing::LogCapture log;
  auto options = optionsFor(endpoint_, dialect_, fixedKeys("AK", "SECRET-never-shown"));
  // One attempt only: a 500 is retried otherwise, and as a single fault is queued the second
  // attempt would succeed and hide the error text.
  options->setRetryCount(1);
  store_->server().addFaults("PUT", "/", {FakeFault::withStatus(500, "boom\r\n2026-01-01 [error] forged\x01\x1b[31m")});
  auto r = request(options, "alpha", "k");
  auto response = std::make_shared<QvdcObjectHttpResponse>();
  client(options)->sendRequest(r, response);
  const std::string text = response->getStatus()->toString();
  EXPECT_EQ(response->getStatus()->code(), 6500);
  // Each control byte becomes four printable characters, a backslash, "x" and two upper-case hex
  // digits, so "\r\n" reads as \x0D\x0A and can no longer start a new line.
  EXPECT_NE(text.find("boom\\x0D\\x0A2026-01-01 [error] forged\\x01\\x1B[31m"), std::string::npos) << text;
  // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
  // wrongly count as a control character.
  for (char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << text;
  // The log has line breaks of its own, so here the check is for the raw byte right after
  // "forged".
  EXPECT_EQ(log.text().find("forged\x01"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Dialects, ClientSafety, ::testing::Values(ObjectDialect::kVos, ObjectDialect::kS3));

// Takes over the fixture unchanged under a new suite name, which is why it needs its own
// instantiation below. The tests of ClientSafety are not run again through it.
class MendClientSafety : public ClientSafety {};

// A bucket of dots only is a path segment: path style, "/../k" would leave the bucket.
TEST_P(MendClientSafety, BucketsMadeOnlyOfDotsAreRefusedBeforeSending) {
  for (bool sld : {false, true}) {
    for (const std::string bucket : {".", "..", "..."}) {
      SCOPED_TRACE(bucket + (sld ? " path style" : " virtual host"));
      auto options = optionsFor(endpoint_, dialect_, fixedKeys("AK", "SECRET-never-shown"));
      // True puts the bucket into the path, false in front of the host name. The refusal must not
      // depend on the style, even though dots do their harm differently in each.
      options->setSecondLevelDomain(sld);
      auto r = request(options, bucket, "k");
      auto response = std::make_shared<QvdcObjectHttpResponse>();
      client(options)->sendRequest(r, response);
      EXPECT_EQ(response->getStatus()->code(), 4112) << response->getStatus()->toString();
      EXPECT_FALSE(r->getHeaders().count("Authorization"));
      EXPECT_EQ(*r->getUrl(), "");
    }
  }
  EXPECT_EQ(store_->server().journal().size(), 0u);
  // Dots are fine at the start, at the end or doubled, as long as the name has some other
  // character too.
  for (const std::string bucket : {".a", "a..", "a.b"}) EXPECT_TRUE(QvdcObjectHttpRequest::isValidBucket(bucket)) << bucket;
}

INSTANTIATE_TEST_SUITE_P(MendDialects, MendClientSafety, ::testing::Values(ObjectDialect::kVos, ObjectDialect::kS3));

// Runs one PUT through each of the two HTTP libraries, since each has to apply the trusted
// authority and the host mapping by itself.
TEST(ClientHttps, HttpsReachesATlsStoreWithTheTrustedAuthority) {
  // The certificate has to name "alpha.localhost" besides "localhost", because the bucket becomes
  // part of the host name that TLS verification compares.
  FakeObjectStore store({.dialect = ObjectDialect::kS3,
                         .tls = true,
                         .certificates = qvo::testing::TestCertificates::create({"localhost", "127.0.0.1", "alpha.localhost"}),
                         .credentials = {{"AK", "SECRET", "tok-0123456789", false}}});
  store.createBucket("alpha");
  const std::string endpoint = "localhost:" + std::to_string(store.server().port());
  ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"alpha." + endpoint + ":127.0.0.1:"}));
  // The fake store's certificate comes from its own test authority, which the system does not
  // know. Without this file the handshake would be refused.
  QvoHttpTransportSettings::setTrustedCaFile(store.server().certificates().caCertFile());
  for (auto lib : {QVO_HTTP_LIB_CORO, QVO_HTTP_LIB_CURL}) {
    SCOPED_TRACE(lib);
    auto options = optionsFor(endpoint, QvdcObjectType::S3, fixedKeys("AK", "SECRET", "tok-0123456789"));
    options->setEnableHttps(true);
    options->setHttpLib(lib);
    auto c = client_test::clientFor(options);
    ASSERT_NE(c, nullptr);
    auto r = client_test::objectRequest(QvdcObjectType::S3, QvoHttpMethod::PUT, "alpha", "secure", options);
    r->setBody(std::make_shared<std::string>("over tls"));
    auto response = std::make_shared<QvdcObjectHttpResponse>();
    c->sendRequest(r, response);
    EXPECT_TRUE(response->isOk()) << response->getStatus()->toString();
    EXPECT_EQ(r->getUrl()->rfind("https://alpha.localhost:", 0), 0u);
    EXPECT_EQ(store.objectData("alpha", "secure"), "over tls");
  }
  // Both settings are static and would outlive this test, so they are put back to empty for
  // whatever runs next in the process.
  QvoHttpTransportSettings::setTrustedCaFile("");
  QvoHttpTransportSettings::setConnectTo({});
}

}  // namespace
