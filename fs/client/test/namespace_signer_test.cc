// Version 1 and version 4 request signatures: the key chain against the published SigV4 example,
// golden canonical requests and strings to sign at a fixed time, and requests prepared by the
// client checked by the fake namespace service's verifiers.
#include <gtest/gtest.h>

#include <string>

#include "core/http/qvfs_http_request.h"
#include "core/http/qvfs_http_utils.h"
#include "core/signer/qvfs_corvane_signer_v1.h"
#include "core/signer/qvfs_corvane_signer_v4.h"
#include "namespace_wire.h"
#include "testing/log_capture.h"
#include "testing/namespace_signature_verifier.h"

namespace {

using nswire::str;

// The prefix and the terminator are arguments of this overload, so the same chain runs with AWS4
// and aws4_request here and with kKeyPrefix and kTerminator below. It returns raw bytes, compared
// as lower-case hex.
TEST(NamespaceSigner, KeyChainGivesThePublishedSigningKey) {
  const std::string key = QvfsCorvaneSignerV4::getSigningKey("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20120215",
                                                             "us-east-1", "iam", "AWS4", "aws4_request");
  EXPECT_EQ(*QvfsHttpUtils::toHEX(str(key), false),
            "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

// A request's key is the chain over its own credentials' secret and its day, whatever key the
// thread derived for the request before it.
TEST(NamespaceSigner, EachRequestsKeyFollowsItsCredentialsAndDay) {
  // The order matters: a row repeats the one before it or changes the secret, the day or both, so
  // a key kept from the earlier request would show. 1710028799 is 23:59:59 UTC on 9 March 2024,
  // and one second later the day is 20240310. The last row returns to the first values.
  struct Step {
    const char* secret;
    int64_t time;
    const char* day;
  } steps[] = {{"SK", 1710028799, "20240309"}, {"SK", 1710028799, "20240309"}, {"other", 1710028799, "20240309"},
               {"SK", 1710028800, "20240310"}, {"", 1710028800, "20240310"}, {"SK", 1710028799, "20240309"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.secret) + " " + step.day);
    nswire::RequestSpec spec;
    spec.signerVersion = 4;
    spec.secret = step.secret;
    auto r = nswire::makeRequest(spec);
    // The request overload finds day, region and service itself, while the string overload gets
    // them spelled out. They agree only if the request built from the default spec carries region
    // r1 and service wyke.
    EXPECT_EQ(*QvfsCorvaneSignerV4::getSigningKey(r, step.time, false),
              QvfsCorvaneSignerV4::getSigningKey(step.secret, step.day, "r1", "wyke", QvfsCorvaneSignerV4::kKeyPrefix,
                                                 QvfsCorvaneSignerV4::kTerminator));
  }
}

// The worked case: X-Vos-M and x-vos-m grouped into one trimmed, sorted, collapsed line.
std::shared_ptr<QvfsHttpRequest> groupedHeaderRequest(const std::string& region) {
  nswire::RequestSpec spec;
  spec.signerVersion = 4;
  spec.region = region;
  auto r = nswire::makeRequest(spec);
  // The two spellings stay separate entries here and signing folds them: the first value is
  // trimmed at the end and its double space collapsed to give "a b", then "c" follows after a
  // comma.
  auto headers = std::make_shared<QvoStringPairMap>();
  (*headers)[str("X-Vos-M")] = str("a  b ");
  (*headers)[str("x-vos-m")] = str("c");
  (*headers)[str("Date")] = str("not signed");
  r->setUserRequestHeaders(headers);
  return r;
}

// Line by line: the method, the bucket path, the query, then the headers in lower case and sorted
// by name. Two empty lines separate the last header from the payload marker, and no list of signed
// header names appears.
constexpr const char* kGoldenCanonical =
    "POST\n/b/\ndfs\ncontent-type:text/plain\nx-vos-content-sha256:UNSIGNED-PAYLOAD\n"
    "x-vos-date:20240309T235959Z\nx-vos-m:a b,c\n\n\nUNSIGNED-PAYLOAD";
// This is the last line of the string to sign. A change to the canonical text changes this value
// and the signatures expected in both the r1 and the empty-region tests, so they have to be
// updated together.
constexpr const char* kGoldenCanonicalHash = "e676acf628d11e3450c76530b90f8d0f8e839ef1d38ee53492490c31a219d5d1";

TEST(NamespaceSigner, V4GoldenCanonicalRequestAndStringToSign) {
  auto r = groupedHeaderRequest("r1");
  r->internalPrepareRequest();
  ASSERT_TRUE(r->isPrepared());
  // Computed after preparation, because the x-vos-date and x-vos-content-sha256 lines come from
  // headers that preparing adds.
  auto canonical = QvfsCorvaneSignerV4::getCanonicalRequest(r, str("dfs"), str("UNSIGNED-PAYLOAD"));
  EXPECT_EQ(*canonical, kGoldenCanonical);
  EXPECT_EQ(*QvfsCorvaneSignerV4::getStringToSign(r, 1710028799, false, canonical),
            std::string("VOS4-HMAC-SHA256\n20240309T235959Z\n20240309/r1/wyke/xketykp_k1_gbbwppw\n") +
                kGoldenCanonicalHash);
  // One date (23:59:59 UTC) in the date header, the scope and the key.
  EXPECT_EQ(*r->getHeader("X-Vos-Date"), "20240309T235959Z");
  EXPECT_EQ(*r->getHeader("Authorization"),
            "VOS4-HMAC-SHA256 Credential=AK/20240309/r1/wyke/xketykp_k1_gbbwppw,"
            "Signature=7cd59f7736c05f907086028769c5a2b7930c786ef5092342fb3e2f00f8f060b0");
  // The signed value is the value sent.
  EXPECT_EQ(*r->getHeader("X-Vos-M"), "a  b");
}

// The region keeps its place in the scope when it is empty, which gives two slashes in a row:
// 20240309//wyke. Dropping the element would move the service into the region's position and
// change the signature.
TEST(NamespaceSigner, V4EmptyRegionLeavesAnEmptyScopeElement) {
  auto r = groupedHeaderRequest("");
  r->internalPrepareRequest();
  EXPECT_EQ(*QvfsCorvaneSignerV4::getScope(r, 1710028799, false), "20240309//wyke/xketykp_k1_gbbwppw");
  EXPECT_EQ(*r->getHeader("Authorization"),
            "VOS4-HMAC-SHA256 Credential=AK/20240309//wyke/xketykp_k1_gbbwppw,"
            "Signature=c01c65fdac3fec817b9bdabada4604ad052dcde76fed306523014ffaf891bea0");
}

TEST(NamespaceSigner, V4CanonicalUriAndUnsignedHeaders) {
  auto r = nswire::makeRequest({});
  r->setHeader("Host", str("b.ns.example"));
  r->setHeader("Date", str("today"));
  r->setHeader("Content-Type", str("text/plain"));
  const std::string withBucket = *QvfsCorvaneSignerV4::getCanonicalRequest(r, str(""), str("UNSIGNED-PAYLOAD"));
  EXPECT_EQ(withBucket, "POST\n/b/\n\ncontent-type:text/plain\n\n\nUNSIGNED-PAYLOAD");
  r->setBucket(str(""));
  const std::string root = *QvfsCorvaneSignerV4::getCanonicalRequest(r, str(""), str("UNSIGNED-PAYLOAD"));
  EXPECT_EQ(root.substr(0, 7), "POST\n/\n");
  // The bucket is percent-encoded in the canonical path, so "a b" becomes /a%20b/. The 14
  // characters compared run through the line break after the empty query.
  r->setBucket(str("a b"));
  EXPECT_EQ(QvfsCorvaneSignerV4::getCanonicalRequest(r, str(""), str("x"))->substr(0, 14), "POST\n/a%20b/\n\n");
}

TEST(NamespaceSigner, V1GoldenStringToSign) {
  nswire::RequestSpec spec;
  spec.signerVersion = 1;
  spec.token = "TOK";
  // 784111777 seconds is Sun, 06 Nov 1994 08:49:37 GMT. The request's time wins over the Date
  // configured below.
  spec.time = 784111777;
  auto r = nswire::makeRequest(spec);
  auto headers = std::make_shared<QvoStringPairMap>();
  (*headers)[str("x-vos-b")] = str("2");
  (*headers)[str("x-vos-a")] = str("1");
  (*headers)[str("X-Vos-C")] = str("3");
  (*headers)[str("Date")] = str("configured");
  r->setUserRequestHeaders(headers);
  r->internalPrepareRequest();
  ASSERT_TRUE(r->isPrepared());
  EXPECT_EQ(*r->getHeader("Date"), "Sun, 06 Nov 1994 08:49:37 GMT");
  // The x-vos- lines are sorted by name whatever order they were set in, and the token joins them
  // as a header. X-Vos-C is not among them: version 1 takes the names already in lower case, while
  // version 4 folds X-Vos-M above.
  EXPECT_EQ(*QvfsCorvaneSignerV1::getStringToSign(r, str("?dfs")),
            "POST\n\ntext/plain\nSun, 06 Nov 1994 08:49:37 GMT\nx-vos-a:1\nx-vos-b:2\nx-vos-security-token:TOK\n/b/?dfs");
  EXPECT_EQ(*r->getHeader("Authorization"), "VOS AK:xfaPL18Jf3wpJdTcWhCd7Gw+X9s=");
  // Without a sub-resource query the string ends with the bucket and a slash.
  const std::string bare = *QvfsCorvaneSignerV1::getStringToSign(r, str(""));
  EXPECT_EQ(bare.substr(bare.size() - 4), "\n/b/");
}

// Requests prepared by the client pass the verifier; changing one signed byte fails it.
struct VerifyCase {
  // 1 and 4 name the signature wanted. With 0 the verifier is expected to see version 4.
  int32_t version;
  bool pathStyle;
  std::string token;
  bool userHeaders;
};

class NamespaceSignerVerified : public ::testing::TestWithParam<VerifyCase> {};

// Prepares a request, turns it into its wire form and lets the fake check the signature. The
// unchanged request must pass first, or the rejection of altered copies would prove nothing.
TEST_P(NamespaceSignerVerified, PassesTheFakeVerifierAndFailsOnAnyChange) {
  const auto& c = GetParam();
  nswire::RequestSpec spec;
  spec.signerVersion = c.version;
  spec.pathStyle = c.pathStyle;
  spec.token = c.token;
  spec.endpoint = c.pathStyle ? "127.0.0.1:1,127.0.0.1:2" : "ns.example";
  auto r = nswire::makeRequest(spec);
  r->addQueryParam("x", str("1 2"));
  if (c.userHeaders) {
    auto headers = std::make_shared<QvoStringPairMap>();
    (*headers)[str("x-vos-dfs-requester")] = str("alice");
    (*headers)[str("x-vos-dfs-ns")] = str("b");
    (*headers)[str("X-Vos-Hdfs-Extend-Field")] = str("getFileInfo");
    (*headers)[str("user-agent-module")] = str("mod");
    r->setUserRequestHeaders(headers);
  }
  r->internalPrepareRequest();
  ASSERT_TRUE(r->isPrepared()) << r->getPrepareStatus()->toString();

  qvo::testing::NamespaceKeyLookup lookup = [&](const std::string& id) -> std::optional<qvo::testing::NamespaceKey> {
    if (id != "AK") return std::nullopt;
    return qvo::testing::NamespaceKey{"AK", "SK", c.token, std::nullopt};
  };
  qvo::testing::NamespaceVerifierOptions options;
  // The verifier's clock is set to the signing time, so the result does not depend on when the
  // test runs.
  options.now = spec.time;
  options.region = "r1";
  options.service = "wyke";
  const auto wire = nswire::toWire(*r);
  auto verdict = qvo::testing::verifyNamespaceRequest(wire, "b", lookup, options);
  ASSERT_TRUE(verdict.ok) << verdict.code << ": " << verdict.message << "\n" << verdict.stringToSign;
  EXPECT_EQ(verdict.version, c.version == 1 ? 1 : 4);

  // Each mutation changes one signed byte.
  auto changed = [&](const std::function<void(qvo::testing::FakeHttpRequest&)>& change) {
    auto copy = wire;
    change(copy);
    return qvo::testing::verifyNamespaceRequest(copy, "b", lookup, options);
  };
  auto flipHeader = [](const char* name) {
    return [name](qvo::testing::FakeHttpRequest& w) {
      std::string v = w.headers.value(name);
      // The byte is sure to differ: Z becomes Y and anything else becomes Z. The value must not be
      // empty, so the token is flipped only when the case has one.
      v.back() = v.back() == 'Z' ? 'Y' : 'Z';
      w.headers.set(name, v);
    };
  };
  EXPECT_FALSE(changed(flipHeader("Content-Type")).ok);
  auto replaceInQuery = [](std::string from, std::string to) {
    return [from, to](qvo::testing::FakeHttpRequest& w) {
      // The text must be in the query, since replace throws std::out_of_range when find returns
      // npos. The target is rebuilt afterwards so that it agrees with the query.
      w.query.replace(w.query.find(from), from.size(), to);
      w.target = w.path + "?" + w.query;
    };
  };
  EXPECT_FALSE(changed(replaceInQuery("dfs", "dfsadmin")).ok);
  // Version 1 signs the sub-resources only; version 4 every parameter.
  EXPECT_EQ(changed(replaceInQuery("1%202", "1%203")).ok, c.version == 1);
  EXPECT_FALSE(qvo::testing::verifyNamespaceRequest(wire, "c", lookup, options).ok);
  if (!c.token.empty()) {
    EXPECT_FALSE(changed(flipHeader("x-vos-security-token")).ok);
  }
  if (c.userHeaders) {
    EXPECT_FALSE(changed(flipHeader("x-vos-dfs-requester")).ok);
  }
  // The Host is not signed: path style sends a placeholder.
  EXPECT_TRUE(changed([](auto& w) { w.headers.set("Host", "elsewhere"); }).ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, NamespaceSignerVerified,
                         ::testing::Values(VerifyCase{1, false, "", false}, VerifyCase{1, true, "TOK", true},
                                           VerifyCase{1, false, "TOK", true}, VerifyCase{1, true, "", false},
                                           VerifyCase{4, false, "", false}, VerifyCase{4, true, "TOK", true},
                                           VerifyCase{4, false, "TOK", true}, VerifyCase{0, true, "", false},
                                           VerifyCase{0, false, "", true}));

}  // namespace

namespace {

TEST(NamespaceSignerLog, NoSecretOrTokenReachesTheLog) {
  for (int32_t version : {1, 4}) {
    // Each version gets a new capture, so lines from the version 1 round cannot satisfy the checks
    // for version 4.
    qvo::testing::LogCapture log;
    nswire::RequestSpec spec;
    spec.signerVersion = version;
    spec.secret = "SecretValue1";
    spec.token = "TokenValue1";
    auto r = nswire::makeRequest(spec);
    auto headers = std::make_shared<QvoStringPairMap>();
    (*headers)[str("x-vos-security-token")] = str("TokenValue1");
    (*headers)[str("x-vos-dfs-requester")] = str("alice");
    r->setUserRequestHeaders(headers);
    r->internalPrepareRequest();
    ASSERT_TRUE(r->isPrepared());
    // Checked before the search for secrets, which a log that stayed silent would pass as well.
    EXPECT_TRUE(log.contains(version == 1 ? "Signed Str " : "canonicalRequest ")) << log.text();
    EXPECT_TRUE(log.contains("x-vos-security-token")) << log.text();
    EXPECT_TRUE(log.contains("userRequestHeader x-vos-dfs-requester@alice")) << log.text();
    // The tail of the Authorization value lies within the signature in both versions. Its start
    // holds the access key id, which is not searched for.
    const std::string signature = r->getHeader("Authorization")->substr(r->getHeader("Authorization")->size() - 16);
    EXPECT_TRUE(log.linesWithAny({"SecretValue1", "TokenValue1", signature}).empty()) << log.text();
  }
}

}  // namespace
