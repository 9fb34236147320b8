// Signing keeps per thread what repeats between requests (the derived signing key, the digest set
// on a MAC context): every result still equals the one computed afresh, whatever changed since.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <thread>

#include "core/object/qvdc_object_utils.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_str_util.h"
#include "core/signer/qvdc_signer_support.h"

namespace {

// Compares the signing helpers with values worked out here directly through OpenSSL, or written as
// literals, in sequences that change inputs and then return to earlier ones. A key, MAC context or
// date text left over from another input would show as a mismatch. The order of the table rows
// therefore matters: each is checked in the state the rows before it left. Expected signatures are
// built in a chain, from a plain MAC to the derived key to the MAC of the text.
std::string referenceMac(const EVP_MD* md, const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  static const unsigned char kNone = 0;
  // An empty key goes in as a valid pointer with length 0, so it is a key of no bytes and not an
  // absent one.
  HMAC(md, key.empty() ? static_cast<const void*>(&kNone) : key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &n);
  // The length is passed because a raw digest may contain zero bytes, which would end a C string
  // early.
  return std::string(reinterpret_cast<char*>(out), n);
}

// Each MAC becomes the key of the next, so the order date, region, service, fixed ending is part
// of the result. The result is the 32 raw bytes of the fourth MAC, not hex.
std::string referenceKey(const std::string& secret, const std::string& date, const std::string& region,
                         const std::string& service) {
  std::string key = "AWS4" + secret;
  for (const std::string& part : {date, region, service, std::string("aws4_request")})
    key = referenceMac(EVP_sha256(), key, part);
  return key;
}

// Up to the row with the empty secret, each row differs from the one before in a single input, so
// a kept key matched on fewer than all four would come back stale. The last row repeats the first
// after everything has changed.
TEST(SigningPerfTest, SigningKeysFollowEveryInputAcrossCalls) {
  struct Input {
    const char* secret;
    const char* date;
    const char* region;
    const char* service;
  } inputs[] = {
      {"secret-a", "20261219", "us-east-1", "s3"}, {"secret-b", "20261219", "us-east-1", "s3"},
      {"secret-a", "20261219", "us-east-1", "s3"}, {"secret-a", "20261220", "us-east-1", "s3"},
      {"secret-a", "20261220", "eu-west-1", "s3"}, {"secret-a", "20261220", "eu-west-1", "sts"},
      {"", "20261220", "eu-west-1", "sts"},        {"secret-a", "20261219", "us-east-1", "s3"},
  };
  auto check = [&] {
    for (const auto& in : inputs) {
      SCOPED_TRACE(std::string(in.secret) + " " + in.date + " " + in.region + " " + in.service);
      EXPECT_EQ(qvdc_signer::signingKey("AWS4", in.secret, in.date, in.region, in.service, "aws4_request"),
                referenceKey(in.secret, in.date, in.region, in.service));
    }
  };
  check();
  std::thread other(check);  // each thread keeps its own
  other.join();
  // The table's last row equals its first, so this run begins by asking again for the key used
  // last on this thread.
  check();
}

TEST(SigningPerfTest, KeysOfCredentialsFollowTheirSecretsAndDigestsAreWorkedOutOnce) {
  auto make = [](const std::string& secret) {
    return std::make_shared<QvoAuthCredentials>(QvoStrUtil::toPtr("AK"), QvoStrUtil::toPtr(secret));
  };
  auto a = make("secret-a"), b = make("secret-b"), sameAsA = make("secret-a"), empty = make("");
  // Held by reference so that its address can be compared with that of a second call; a has to
  // stay alive as long as it is used.
  const std::string& digest = a->getSecretDigest();
  unsigned char sha[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  ASSERT_EQ(EVP_Digest("secret-a", 8, sha, &n, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(digest, std::string(reinterpret_cast<char*>(sha), n));
  EXPECT_EQ(&a->getSecretDigest(), &digest) << "kept, not worked out again";
  EXPECT_EQ(sameAsA->getSecretDigest(), digest);
  EXPECT_NE(b->getSecretDigest(), digest);
  // Null credentials are expected to give the key of an empty secret, where the chain starts from
  // AWS4 alone. sameAsA is another object with the secret of a, so it must yield the same key. The
  // pointers are raw and rely on the shared pointers above outliving the table.
  struct Use {
    const QvoAuthCredentials* credentials;
    const char* secret;
    const char* date;
  } uses[] = {{a.get(), "secret-a", "20261219"}, {b.get(), "secret-b", "20261219"},
              {sameAsA.get(), "secret-a", "20261219"}, {nullptr, "", "20261219"},
              {empty.get(), "", "20261219"}, {a.get(), "secret-a", "20261219"},
              {a.get(), "secret-a", "20261220"}, {b.get(), "secret-b", "20261220"}};
  for (const auto& use : uses) {
    SCOPED_TRACE(std::string(use.secret) + " " + use.date);
    EXPECT_EQ(qvdc_signer::signingKey("AWS4", use.credentials, use.date, "us-east-1", "s3", "aws4_request"),
              referenceKey(use.secret, use.date, "us-east-1", "s3"));
  }
}

TEST(SigningPerfTest, SignaturesWithTheThreadsKeyEqualTheirMacWhateverCameBetween) {
  auto a = std::make_shared<QvoAuthCredentials>(QvoStrUtil::toPtr("AK"), QvoStrUtil::toPtr("secret-a"));
  auto b = std::make_shared<QvoAuthCredentials>(QvoStrUtil::toPtr("AK"), QvoStrUtil::toPtr("secret-b"));
  // The first three steps sign different texts, one of them empty, under one key; then the secret
  // changes, then the date. The last text, 300 bytes, spans several 64-byte SHA-256 blocks.
  struct Step {
    const QvoAuthCredentials* credentials;
    const char* secret;
    const char* date;
    std::string text;
  } steps[] = {{a.get(), "secret-a", "20261219", "first"},  {a.get(), "secret-a", "20261219", "second"},
               {a.get(), "secret-a", "20261219", ""},       {b.get(), "secret-b", "20261219", "first"},
               {a.get(), "secret-a", "20261220", "first"},  {a.get(), "secret-a", "20261220", std::string(300, 's')}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.secret) + " " + step.date + " " + step.text.substr(0, 10));
    const std::string& key =
        qvdc_signer::signingKey("AWS4", step.credentials, step.date, "us-east-1", "s3", "aws4_request");
    // Built from the secret and not from key, so a wrong derived key fails here as well as a wrong
    // MAC.
    const std::string want = *QvdcObjectUtils::toHEX(
        QvoStrUtil::toPtr(referenceMac(EVP_sha256(), referenceKey(step.secret, step.date, "us-east-1", "s3"), step.text)),
        false);
    EXPECT_EQ(qvdc_signer::signatureHex(key, step.text), want);
    EXPECT_EQ(qvdc_signer::signatureHex(key, step.text), want) << "signed again with the same key";
    // A MAC by the general function between two signatures leaves the key's context alone.
    QvdcObjectUtils::hmacSha256("other key", "other text");
    // The copy holds the same bytes at another address, so the signature has to follow the key's
    // content and not its location.
    EXPECT_EQ(qvdc_signer::signatureHex(std::string(key), step.text), want) << "a copy of the key";
    EXPECT_EQ(qvdc_signer::signatureHex(key, step.text), want);
  }
}

TEST(SigningPerfTest, DateTextsFollowEachSecondAndFormatAcrossCalls) {
  constexpr int64_t t = 1766188799;  // 20251219T235959Z
  // The second t is the last before midnight UTC, so t + 1 changes the day as well as the time.
  // Full and day texts of the same second alternate, which would expose a kept text matched on the
  // second but not on the format.
  struct Call {
    int64_t seconds;
    bool day;
    const char* text;
  } calls[] = {{t, false, "20251219T235959Z"},     {t, true, "20251219"},  {t, false, "20251219T235959Z"},
               {t + 1, false, "20251220T000000Z"}, {t, true, "20251219"},  {t + 1, true, "20251220"},
               {t + 1, false, "20251220T000000Z"}, {0, false, "19700101T000000Z"}, {t, false, "20251219T235959Z"}};
  auto check = [&] {
    for (const auto& c : calls) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(*(c.day ? QvdcObjectUtils::getyyyymmddTime(c.seconds, false)
                        : QvdcObjectUtils::getISO8601Time(c.seconds, false)),
                c.text);
    }
  };
  check();
  std::thread other(check);
  other.join();
}

TEST(SigningPerfTest, MacsOfBothDigestsTakeEachCallsKey) {
  // The 100-byte key is longer than the 64-byte block of both digests, so HMAC hashes it first.
  // The return to k1 shows that neither it nor the empty key lingers.
  const std::string keys[] = {"k1", "", std::string(100, 'x'), "k1"};
  for (const auto& key : keys) {
    SCOPED_TRACE("key of " + std::to_string(key.size()) + " bytes");
    const auto data = QvoStrUtil::toPtr("string to sign");
    // These functions take the data first and the key second, the reverse of referenceMac.
    EXPECT_EQ(*QvdcObjectUtils::HMAC_SHA256(data, QvoStrUtil::toPtr(key)),
              referenceMac(EVP_sha256(), key, "string to sign"));
    EXPECT_EQ(*QvdcObjectUtils::HMAC_SHA256_HEX(data, QvoStrUtil::toPtr(key), false),
              *QvdcObjectUtils::toHEX(QvoStrUtil::toPtr(referenceMac(EVP_sha256(), key, "string to sign")), false));
    const std::string sha1 = referenceMac(EVP_sha1(), key, "string to sign");
    // The SHA-1 form returns base64 text, while HMAC_SHA256 above returns raw bytes.
    EXPECT_EQ(*QvdcObjectUtils::HMAC_SHA1(data, QvoStrUtil::toPtr(key)),
              QvdcObjectUtils::base64Encode(sha1));
  }
}

}  // namespace
