// Token-service request signing and the helpers under it, against values computed outside the
// client: RFC 2202 (HMAC-SHA1), RFC 4648 (Base64), a fixed request signed by an independent
// implementation, and the token service fake's own verifier.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <set>

#include "core/auth/qvo_auth_sts_assume_role_call.h"
#include "core/auth/qvo_auth_sts_http_request.h"
#include "core/auth/qvo_auth_sts_utils.h"
#include "core/qvo_auth_credentials.h"
#include "testing/fake_credential_services.h"

namespace {

// Builds token-service requests parameter by parameter, signs them, and compares the query text,
// signature and URL with literals or with a local HMAC. That HMAC and the client's Base64 each
// have a table test of their own, so the signature test that combines them rests on parts checked
// separately. Two static hooks for time and nonce make one request repeatable; a fixture clears
// them afterwards, since the re-signing test needs the client's changing nonces. The last tests
// cover optional parameters, time parsing and the reading of XML replies.
std::shared_ptr<std::string> signingStr(const std::string& t) { return std::make_shared<std::string>(t); }

// The loop variable is unsigned char so that bytes above 0x7f give an index from 0 to 15. The byte
// 0xb6, for example, gives c >> 4 = 11 and c & 15 = 6, so "b6" is appended.
std::string hex(const std::string& bytes) {
  static const char* k = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += k[c >> 4];
    out += k[c & 15];
  }
  return out;
}

// The test's own HMAC-SHA1 (OpenSSL's EVP_MAC), checked against RFC 2202 below.
std::string oracleHmacSha1(const std::string& key, const std::string& data) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  char digest[] = "SHA1";
  // The digest name sits in a writable array because the OpenSSL constructor takes a non-const
  // pointer. A size of 0 makes it measure the string itself, and the end marker must close the
  // list.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  unsigned char out[64];
  size_t len = 0;
  EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params);
  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // OpenSSL stores the real length in len, 20 bytes for SHA-1, so the result is cut from the
  // larger buffer by that count. It may contain zero bytes and must not be treated as a C string.
  EVP_MAC_final(ctx, out, &len, sizeof(out));
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string clientBase64(const std::string& bytes) {
  // The buffer gets the client's own upper bound, which for 20 bytes is 29 while the Base64 text
  // has 28 characters. The count returned by base64_encode then trims the spare place, or
  // comparisons with plain literals would fail.
  std::string out(static_cast<size_t>(QvoAuthStsUtils::base64_encode_max_length(static_cast<int>(bytes.size()))), '\0');
  int n = QvoAuthStsUtils::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<int>(bytes.size()), out.data());
  out.resize(static_cast<size_t>(n));
  return out;
}

// The last vector has an 80-byte key. SHA-1 works on 64-byte blocks, so HMAC must hash such a key
// before use, a path the short keys don't reach.
TEST(CredentialsSigningTest, Rfc2202HmacSha1Vectors) {
  struct Case {
    std::string key, data, digest;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(oracleHmacSha1(c.key, c.data)), c.digest) << c.data;
    EXPECT_EQ(hex(oracleHmacSha1(c.key, c.data)).size(), 40u);
  }
}

TEST(CredentialsSigningTest, Rfc4648Base64EncodeAndDecode) {
  // Lengths 0 to 6 cover each remainder modulo 3, so both padding forms, the unpadded form and the
  // empty string are met in both directions.
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(clientBase64(c.plain), c.encoded);
    unsigned char out[16];
    int n = QvoAuthStsUtils::base64_decode(out, c.encoded, static_cast<int>(std::strlen(c.encoded)), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.plain);
  }
  EXPECT_EQ(QvoAuthStsUtils::base64_encode_max_length(20), 29);
  unsigned char out[16];
  // A negative result tells the failures apart: -2 for a length that is no multiple of four or a
  // character outside the alphabet, -3 when the size limit in the last argument is too small, -1
  // for a null output. A limit of 0, as in the loop above, doesn't restrict the output.
  EXPECT_EQ(QvoAuthStsUtils::base64_decode(out, "QUJ", 3, 0), -2);
  EXPECT_EQ(QvoAuthStsUtils::base64_decode(out, "QU!D", 4, 0), -2);
  EXPECT_EQ(QvoAuthStsUtils::base64_decode(out, "QUJD", 4, 3), -3);
  // Decoding ends at the padding: "QUI=" gives the two bytes "AB", and the eight characters after
  // it are ignored although they are counted in the length.
  EXPECT_EQ(QvoAuthStsUtils::base64_decode(out, "QUI=trailing", 12, 0), 2);
  EXPECT_EQ(QvoAuthStsUtils::base64_decode(nullptr, "QUJD", 4, 0), -1);
}

TEST(CredentialsSigningTest, PercentEncodingTable) {
  struct Case {
    // The input is a std::string because one case holds a zero byte, which needs an explicit
    // length of 2 to survive.
    std::string in;
    const char* safe;
    const char* out;
  } cases[] = {
      {"a b*~/", "", "a%20b%2A~%2F"}, {"\xe4", "", "%E4"},  {"a/b", "/", "a/b"},  {"=&:%+", "", "%3D%26%3A%25%2B"},
      {"AZaz09-_.~", "", "AZaz09-_.~"}, {std::string("\x00\x7f", 2), "", "%00%7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*QvoAuthStsUtils::urlEncode(signingStr(c.in), c.safe), c.out) << c.in;
    // The fake's encoder has no parameter for characters to leave alone, so it can be compared
    // just for the cases where that set is empty.
    if (std::string(c.safe).empty()) {
      EXPECT_EQ(qvo::testing::tokenServicePercentEncode(c.in), c.out);
    }
  }
}

TEST(CredentialsSigningTest, WorkedExampleAndCanonicalQuery) {
  QvoAuthStsHttpRequest request;
  request.addQueryParam(signingStr("Action"), signingStr("AssumeRole"));
  request.addQueryParam(signingStr("Format"), signingStr("xml"));
  EXPECT_EQ(*request.buildQueryParams(), "Action=AssumeRole&Format=xml");
  request.setAuthCredentials(std::make_shared<QvoAuthCredentials>(signingStr("id"), signingStr("key")));
  // The HMAC key is the secret followed by "&". The signed text is the method, the encoded "/" and
  // the query encoded once more, so "=" becomes %3D and "&" becomes %26.
  EXPECT_EQ(*request.getSignatureStr(),
            clientBase64(oracleHmacSha1("key&", "GET&%2F&Action%3DAssumeRole%26Format%3Dxml")));

  QvoAuthStsHttpRequest params;
  params.addQueryParam(signingStr("Version"), signingStr("2015-04-01"));
  params.addQueryParam(signingStr("AccessKeyId"), signingStr("K"));
  params.addQueryParam(signingStr("Action"), signingStr("AssumeRole"));
  // Parameters come out sorted by name, not in the order they were added. Signer and verifier must
  // agree on this order, because the signature covers the joined text.
  EXPECT_EQ(*params.buildQueryParams(), "AccessKeyId=K&Action=AssumeRole&Version=2015-04-01");
  params.addQueryParam(signingStr("Policy"), signingStr(""));
  // An empty value is written as the bare name without "=". The fixed request below carries such a
  // parameter through the signature as well.
  EXPECT_EQ(*params.buildQueryParams(), "AccessKeyId=K&Action=AssumeRole&Policy&Version=2015-04-01");
}

class FixedSourcesTest : public ::testing::Test {
 protected:
  // The hooks are static and outlive the test. A fixed nonce left in place would make the three
  // nonces of the re-signing test equal. TearDown runs even when an assertion ends the test early.
  void TearDown() override {
    QvoAuthStsHttpRequest::setTimeSource(nullptr);
    QvoAuthStsHttpRequest::setNonceSource(nullptr);
  }
};

// A whole prepared request, signed with a fixed time and nonce, against a signature computed
// once by an independent implementation (Python's hmac) and written down.
TEST_F(FixedSourcesTest, PreparedRequestMatchesAnIndependentlyComputedSignature) {
  QvoAuthStsHttpRequest::setTimeSource([] { return int64_t{1427889600}; });  // 2015-04-01T12:00:00Z
  QvoAuthStsHttpRequest::setNonceSource([] { return std::string("0123456789abcdef0123456789abcdef"); });
  QvoAuthStsAssumeRoleRequest request;
  request.setRoleArn(signingStr("acs:ram::123:role/test"));
  request.setRoleSessionName(signingStr("session one"));
  request.prepareRequest();
  request.addQueryParam(signingStr("Policy"), signingStr(""));
  request.setEndpoint(signingStr("sts.test:8443"));
  request.setAuthCredentials(std::make_shared<QvoAuthCredentials>(signingStr("testid"), signingStr("testsecret")));
  // Signing comes last because it covers the parameters, so Policy, the credentials and the
  // endpoint must be set before it.
  request.internalPrepareRequest();
  // The stored parameter is the raw Base64 text; its final "=" turns into %3D when the URL is
  // built.
  EXPECT_EQ(*request.getQueryParam(signingStr("Signature")), "CyBQXeSD5FKMT8BsbWQuGO9L4wY=");
  EXPECT_EQ(*request.getQueryParam(signingStr("Timestamp")), "2015-04-01T12:00:00Z");
  EXPECT_EQ(*request.getUrl(),
            "https://sts.test:8443/?AccessKeyId=testid&Action=AssumeRole&Format=xml&Policy"
            "&RoleArn=acs%3Aram%3A%3A123%3Arole%2Ftest&RoleSessionName=session%20one"
            "&Signature=CyBQXeSD5FKMT8BsbWQuGO9L4wY%3D&SignatureMethod=HMAC-SHA1"
            "&SignatureNonce=0123456789abcdef0123456789abcdef&SignatureVersion=1.0"
            "&Timestamp=2015-04-01T12%3A00%3A00Z&Version=2015-04-01");
}

TEST(CredentialsSigningTest, ReSigningUsesAFreshNonceAndDropsTheOldSignature) {
  QvoAuthStsAssumeRoleRequest request;
  request.setRoleArn(signingStr("arn:role"));
  request.setRoleSessionName(signingStr("s"));
  request.prepareRequest();
  request.setEndpoint(signingStr("127.0.0.1:1"));
  request.setAuthCredentials(std::make_shared<QvoAuthCredentials>(signingStr("id"), signingStr("sec")));
  std::set<std::string> nonces;
  for (int i = 0; i < 3; ++i) {
    request.internalPrepareRequest();
    auto nonce = *request.getQueryParam(signingStr("SignatureNonce"));
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    nonces.insert(nonce);
    // The fake's verifier, written from the algorithm, accepts what the client signed.
    std::vector<std::pair<std::string, std::string>> params;
    for (const auto& [k, v] : request.getQueryParams()) params.emplace_back(k, *v);
    // A Signature left from the round before must not enter the text being signed, or rounds two
    // and three would differ from the verifier's value.
    EXPECT_EQ(qvo::testing::tokenServiceSignature(params, "sec"), *request.getQueryParam(signingStr("Signature")));
  }
  EXPECT_EQ(nonces.size(), 3u);
}

TEST(CredentialsSigningTest, DurationIsSentAsConfigured) {
  // An unset, zero or negative duration sends no parameter. Positive values go out unchanged: 3599
  // is neither rounded nor raised to 3600.
  struct Case {
    bool set;
    int64_t seconds;
    const char* sent;
  } cases[] = {{false, 0, nullptr}, {true, 3599, "3599"}, {true, 3600, "3600"}, {true, 7200, "7200"},
               {true, 0, nullptr},  {true, -1, nullptr}};
  for (const auto& c : cases) {
    QvoAuthStsAssumeRoleRequest request;
    if (c.set) request.setDurationSeconds(c.seconds);
    request.prepareRequest();
    auto value = request.getQueryParam(signingStr("DurationSeconds"));
    if (c.sent == nullptr) {
      EXPECT_EQ(value, nullptr) << c.seconds;
    } else {
      ASSERT_NE(value, nullptr) << c.seconds;
      EXPECT_EQ(*value, c.sent);
    }
  }
  QvoAuthStsAssumeRoleWithServiceIdentityRequest identity;
  // The action name is present straight after construction, before prepareRequest runs.
  EXPECT_EQ(*identity.getQueryParam(signingStr("Action")), "AssumeRoleWithServiceIdentity");
  identity.setAssumeRoleFor(signingStr("svc"));
  identity.prepareRequest();
  EXPECT_EQ(*identity.getQueryParam(signingStr("AssumeRoleFor")), "svc");
  EXPECT_EQ(identity.getQueryParam(signingStr("RoleArn")), nullptr);
}

TEST(CredentialsSigningTest, GmtTimesAndReplyReading) {
  // The odd start value shows that the first call writes the result. One hour after the epoch
  // gives 3600 seconds, and the unreadable text that follows leaves the variable as it was.
  int64_t out = -7;
  QvoAuthStsUtils::fast_convertGMTtoTimeStamp("1970-01-01T01:00:00Z", "%Y-%m-%dT%H:%M:%SZ", out);
  EXPECT_EQ(out, 3600);
  QvoAuthStsUtils::fast_convertGMTtoTimeStamp("garbage", "%Y-%m-%dT%H:%M:%SZ", out);
  EXPECT_EQ(out, 3600);

  QvoAuthStsAssumeRoleResponse response;
  response.parseXml(
      "<AssumeRoleResponse><RequestId>r1</RequestId><AssumedRoleUser><Arn>a</Arn><AssumedRoleId>i</AssumedRoleId>"
      "</AssumedRoleUser><Credentials><AccessKeyId>k</AccessKeyId><AccessKeySecret>s</AccessKeySecret>"
      "<Expiration>2030-01-01T00:00:00Z</Expiration></Credentials></AssumeRoleResponse>");
  EXPECT_EQ(*response.getRequestId(), "r1");
  EXPECT_EQ(*response.getAssumedRole()->getArn(), "a");
  ASSERT_NE(response.getCredentials(), nullptr);
  // The reply has no SecurityToken element. The credentials are still built, with an empty string
  // and not a null pointer.
  EXPECT_EQ(*response.getCredentials()->getSecurityToken(), "");
  EXPECT_EQ(*response.getCredentials()->getExpiration(), "2030-01-01T00:00:00Z");

  QvoAuthStsAssumeRoleWithServiceIdentityResponse other;
  // The root element is that of the other call and the credentials hold no secret. The reader
  // answers with null credentials, not half-filled ones.
  other.parseXml("<AssumeRoleResponse><Credentials><AccessKeyId>k</AccessKeyId></Credentials></AssumeRoleResponse>");
  EXPECT_EQ(other.getCredentials(), nullptr);
  QvoAuthStsAssumeRoleResponse broken;
  // Text that isn't well-formed XML leaves the getters null, so callers must check for null before
  // they dereference.
  broken.parseXml("not <xml");
  EXPECT_EQ(broken.getCredentials(), nullptr);
  EXPECT_EQ(broken.getRequestId(), nullptr);
}

}  // namespace
