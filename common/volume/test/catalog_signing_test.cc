// Signing and encoding helpers of the catalog client against published vectors (RFC 2202, RFC
// 4231, RFC 4648, RFC 7231), the documented examples, and keys frozen from
// catalog_vectors/derive_key.py (Python's hmac and hashlib).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/marsk/marsk_http_request.h"
#include "core/qvo_auth_credentials.h"
#include "core/signer/marsk_http_utils.h"
#include "core/signer/marsk_roa_signer_v2.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
StrPtr sgStr(const std::string& s) { return std::make_shared<std::string>(s); }

// Encodes through the raw interface, which fills a buffer the caller owns: the buffer gets the
// upper bound for the input's size and is then cut to the count the encoder returns. One byte
// gives a bound of 4 and a result of 4 characters.
std::string sgBase64(const std::string& bytes) {
  std::string out(static_cast<size_t>(MarskHttpUtils::base64EncodeMaxLength(static_cast<int>(bytes.size()))), '?');
  int n = MarskHttpUtils::base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()), out.data());
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(CatalogSigning, HmacAndDigestVectors) {
  struct Case {
    // An empty expected value means the case is not run for that algorithm: the case with 50 bytes
    // of data checks SHA-1 alone, the 131-byte key SHA-256 alone.
    std::string key, data, sha1Base64, sha256Hex;
  };
  // Both hashes work on 64-byte blocks, so the 80-byte and 131-byte keys take HMAC's path that
  // hashes the key before use, while the 4-byte and 20-byte keys are padded.
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "thcxhlUFcmTii8C2+zeMjvFGvgA=",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "7/zfauXrL6LSdBbV8YTfnCWafHk=",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "El1zQrmsEc2Ro5r0iqF7T2PxddM=", ""},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First", "qkrl4VJy0A6VcFY3zoo7Ve1AIRI=", ""},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First", "",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    if (!c.sha1Base64.empty()) {
      EXPECT_EQ(*MarskHttpUtils::HMAC_SHA1(sgStr(c.data), sgStr(c.key)), c.sha1Base64);
    }
    if (!c.sha256Hex.empty()) {
      EXPECT_EQ(*MarskHttpUtils::HMAC_SHA256_HEX(sgStr(c.data), sgStr(c.key), false), c.sha256Hex);
      std::string upper = c.sha256Hex;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(*MarskHttpUtils::HMAC_SHA256_HEX(sgStr(c.data), sgStr(c.key), true), upper);
      EXPECT_EQ(MarskHttpUtils::HMAC_SHA256(sgStr(c.data), sgStr(c.key))->size(), 32u);
    }
  }
  EXPECT_EQ(*MarskHttpUtils::SHA256_HEX(sgStr("abc"), false),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(*MarskHttpUtils::SHA256_HEX(std::string_view("abc"), true),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  // The length is given because the literal begins with a zero byte; without it the string would
  // be empty. The zero byte must come out as two digits, not one.
  EXPECT_EQ(*MarskHttpUtils::toHEX(sgStr(std::string("\x00\xff\x10", 3)), false), "00ff10");
  // Any data under any key, the empty key and data with zero bytes included.
  for (const auto& [data, key] : {std::pair<std::string, std::string>{"", ""}, {std::string(3, '\0'), "k"}, {"x", std::string(200, 'k')}}) {
    auto sig = MarskHttpUtils::HMAC_SHA1(sgStr(data), sgStr(key));
    // SHA-1 gives 20 bytes whatever the input: 18 of them fill 24 characters and the last 2 take 3
    // characters and one '=', so the result has 28 characters with a single '=' at index 27.
    EXPECT_EQ(sig->size(), 28u);
    EXPECT_EQ(sig->back(), '=');
    EXPECT_NE((*sig)[26], '=');
  }
}

TEST(CatalogSigning, Base64Rfc4648AndDecodeRules) {
  const std::pair<std::string, std::string> rfc[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                     {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                     {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : rfc) {
    EXPECT_EQ(sgBase64(plain), encoded);
    unsigned char buf[16];
    ASSERT_EQ(MarskHttpUtils::base64Decode(buf, encoded.c_str(), static_cast<int>(encoded.size()), sizeof(buf)),
              static_cast<int>(plain.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), plain.size()), plain);
    EXPECT_EQ(buf[plain.size()], 0);
  }
  // The bound is 4 characters for each group of 3 bytes begun: 3 bytes give 4, a fourth byte gives
  // 8, and no bytes give 0. It counts no terminator.
  for (int n : {0, 1, 2, 3, 4}) EXPECT_EQ(MarskHttpUtils::base64EncodeMaxLength(n), n == 0 ? 0 : (n < 4 ? 4 : 8));

  struct Case {
    const char* text;
    int size;
    int result;
    const char* bytes;
  };
  // Results below zero separate bad text (-2) from too little room (-3). "QUJDR" leaves one
  // character over, which cannot make a byte, and "QUJDRA" lacks its padding; "QQ=x" is read up to
  // the first '='. "QUI=" holds 2 bytes yet fails at capacity 2, since the closing zero needs a
  // third; a capacity of 0 is not refused that way.
  const Case cases[] = {
      {"QQ==", 8, 1, "A"}, {"QUI=", 8, 2, "AB"}, {"QUJD", 8, 3, "ABC"}, {"QUJDR", 8, -2, ""},
      {"QQ=x", 8, 1, "A"}, {"Q===", 8, -2, ""},  {"QUI=", 2, -3, ""},   {"QU\xc3\xa9", 8, -2, ""},
      {"QUJD", 0, 3, "ABC"}, {"QUJDRA", 8, -2, ""}, {"====", 8, -2, ""},
  };
  for (const auto& c : cases) {
    unsigned char buf[8];
    // Filled with nonzero bytes so that a zero found later was written by the decoder, on failure
    // as on success.
    std::fill(buf, buf + 8, 0x55);
    int got = MarskHttpUtils::base64Decode(buf, c.text, static_cast<int>(std::strlen(c.text)), c.size);
    EXPECT_EQ(got, c.result) << c.text << " in " << c.size;
    if (got >= 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(got)), c.bytes) << c.text;
      EXPECT_EQ(buf[got], 0) << c.text;
    } else {
      EXPECT_EQ(buf[0], 0) << c.text;
    }
  }
  unsigned char one[1];
  // A null buffer or a null text has a code of its own, -1, apart from the codes for bad text and
  // lack of room.
  EXPECT_EQ(MarskHttpUtils::base64Decode(nullptr, "QQ==", 4, 8), -1);
  EXPECT_EQ(MarskHttpUtils::base64Decode(one, nullptr, 4, 1), -1);
}

TEST(CatalogSigning, QueryEncodingAndQueryString) {
  // A space becomes %20 and not '+', and a real '+' becomes %2B, so the two stay apart after
  // decoding; the second argument lists characters to leave as they are.
  EXPECT_EQ(*MarskHttpUtils::queryEncode(sgStr("a b+c"), ""), "a%20b%2Bc");
  EXPECT_EQ(*MarskHttpUtils::queryEncode(sgStr("a b+c"), "+"), "a%20b+c");
  EXPECT_EQ(*MarskHttpUtils::queryEncode(sgStr("x/y=z~._-\xc3\xa9"), ""), "x%2Fy%3Dz~._-%C3%A9");

  // The output is ordered by key, not by the order of this list. An empty value and a null one
  // both come out as the bare key with no '='.
  MarskHttpUtils::QueryParams params{{"VolumeId", sgStr("v 1/=\xc3\xa9")}, {"CatalogId", sgStr("c")},
                                     {"FilePath", sgStr("")}, {"StartAfter", nullptr}};
  EXPECT_EQ(*MarskHttpUtils::buildQueryParams(params, false), "CatalogId=c&FilePath&StartAfter&VolumeId=v 1/=\xc3\xa9");
  EXPECT_EQ(*MarskHttpUtils::buildQueryParams(params, true), "CatalogId=c&FilePath&StartAfter&VolumeId=v%201%2F%3D%C3%A9");
  EXPECT_EQ(*MarskHttpUtils::buildQueryParams({}, true), "");
}

TEST(CatalogSigning, TimeFormatsAndSpaces) {
  EXPECT_EQ(*MarskHttpUtils::getGMTTime(0, false), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(*MarskHttpUtils::getISO8601Time(0, false), "19700101T000000Z");
  EXPECT_EQ(*MarskHttpUtils::getyyyymmddTime(0, false), "19700101");
  EXPECT_EQ(*MarskHttpUtils::getGMTTime(784111777, false), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(*MarskHttpUtils::getISO8601Time(784111777, false), "19941106T084937Z");
  EXPECT_EQ(*MarskHttpUtils::getGMTTime(1704164645, false), "Tue, 02 Jan 2024 03:04:05 GMT");

  auto given = sgStr("  a   b ");
  // Works in two steps: the ends are trimmed in the argument itself, then runs of spaces inside
  // are collapsed in a new string. With no run to collapse, the argument comes back as the same
  // pointer, so a caller must expect its own string to change.
  auto out = MarskHttpUtils::stripExcessSpaces(given);
  EXPECT_EQ(*out, "a b");
  EXPECT_EQ(*given, "a   b");
  auto plain = sgStr("\ta b\n");
  EXPECT_EQ(MarskHttpUtils::stripExcessSpaces(plain), plain);
  EXPECT_EQ(*plain, "a b");
  EXPECT_EQ(MarskHttpUtils::stripExcessSpaces(nullptr), nullptr);
}

// The documented request: mixed header order, path /p, CatalogId=c and VolumeId=v.
std::shared_ptr<MarskHttpRequest> sgDocumentedRequest(const std::string& endpoint) {
  auto r = std::make_shared<MarskHttpRequest>();
  r->setHeader(std::string("x-zcs-version"), sgStr("2024-07-05"));
  r->setHeader(std::string("accept"), sgStr("application/json"));
  r->setHeader(std::string("x-zcs-signature-version"), sgStr("1.0"));
  r->setHeader(std::string("content-type"), sgStr("application/x-www-form-urlencoded"));
  r->setHeader(std::string("x-zcs-action"), sgStr("InitVolume"));
  r->setHeader(std::string("date"), sgStr("Sun, 06 Nov 1994 08:49:37 GMT"));
  r->setHeader(std::string("x-zcs-signature-method"), sgStr("HMAC-SHA1"));
  // The endpoint picks the kind of signing key but is no part of the signed text or of the derived
  // key, so requests that differ here alone can be compared.
  r->setEndpoint(sgStr(endpoint));
  r->setRegion(sgStr("cn-test"));
  r->setService(sgStr("marsk"));
  r->setAuthCredentials(std::make_shared<QvoAuthCredentials>(sgStr("AK"), sgStr("SECRET"), sgStr("")));
  return r;
}

TEST(CatalogSigning, StringToSignGoldenAndBothKeyModes) {
  auto r = sgDocumentedRequest("catalog.internal:8080");
  const std::string resource = "/p?CatalogId=c&VolumeId=v";
  // The fields come in a fixed order, one per line, and a field the request lacks keeps its empty
  // line, as between accept and content-type. GET is there although no method was set. The x-zcs-
  // headers follow sorted by name, then the resource.
  EXPECT_EQ(MarskROASignerV2::stringToSign(r, resource),
            "GET\napplication/json\n\napplication/x-www-form-urlencoded\nSun, 06 Nov 1994 08:49:37 GMT\n"
            "x-zcs-action:InitVolume\nx-zcs-signature-method:HMAC-SHA1\nx-zcs-signature-version:1.0\n"
            "x-zcs-version:2024-07-05\n/p?CatalogId=c&VolumeId=v");

  // Derived key: frozen from derive_key.py.
  EXPECT_EQ(*MarskHttpUtils::toHEX(MarskROASignerV2::getSigningKey(r, 784111777, false), false),
            "8c177a392b90ad9458746b4d581f2f73df2fcbad28ea5b3db3f4c2054083b4e9");
  MarskROASignerV2::setAuthorizeHeader(r, sgStr(resource), 784111777);
  EXPECT_EQ(*r->getHeader("authorization"), "zcs AK:rRDc4X9kF7yGb7ZRU/EB/6+KddY=");

  // The public domain signs with the secret; a name holding the domain in its middle does not.
  std::string domain = MarskROASignerV2::getPublicDomain();
  auto pub = sgDocumentedRequest("catalog" + domain);
  MarskROASignerV2::setAuthorizeHeader(pub, sgStr(resource), 784111777);
  // The signed text equals that of the first request, so the different signature comes from the
  // key alone.
  EXPECT_EQ(*pub->getHeader("authorization"), "zcs AK:sInIU0rK6LSSHKELE1lJKOa1+BA=");
  auto middle = sgDocumentedRequest("catalog" + domain + ".elsewhere");
  EXPECT_EQ(*MarskHttpUtils::toHEX(MarskROASignerV2::getSigningKey(middle, 784111777, false), false),
            "8c177a392b90ad9458746b4d581f2f73df2fcbad28ea5b3db3f4c2054083b4e9");

  // No region, epoch date; another secret, region and service.
  auto noRegion = sgDocumentedRequest("e");
  noRegion->setRegion(nullptr);
  EXPECT_EQ(*MarskHttpUtils::toHEX(MarskROASignerV2::getSigningKey(noRegion, 0, false), false),
            "b572f29bd267b26dbeedbf2b8f0911654f35b3dd3ccb8cf84bcbd6f9caa60217");
  auto other = sgDocumentedRequest("e");
  other->setRegion(sgStr("region-1"));
  other->setService(sgStr("other"));
  other->setAuthCredentials(std::make_shared<QvoAuthCredentials>(sgStr("AK"), sgStr("s3cr\xc3\xa9t"), sgStr("")));
  EXPECT_EQ(*MarskHttpUtils::toHEX(MarskROASignerV2::getSigningKey(other, 1798675200, false), false),
            "d1cbc8920131d01caddd07324d4276fc99f53a33c19ce7d5707a3948b175edee");

  // The key changes at UTC midnight and not within a day.
  const int64_t midnight = 1798761600;  // 2027-01-01T00:00:00Z
  // One second before midnight is 23:59:59 on 31 December 2026. One second after it falls on the
  // next day and changes the key; 86399 seconds before it is 00:00:01 of the same day and does
  // not.
  auto before = MarskROASignerV2::getSigningKey(r, midnight - 1, false);
  EXPECT_NE(*before, *MarskROASignerV2::getSigningKey(r, midnight + 1, false));
  EXPECT_EQ(*before, *MarskROASignerV2::getSigningKey(r, midnight - 86399, false));
}

// The frozen keys and signatures are what the stdlib-only script prints.
TEST(CatalogSigning, FrozenValuesMatchThePythonScript) {
  std::string command = "python3 " QVO_CATALOG_VECTORS_DIR "/derive_key.py 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // popen starts a shell, so it succeeds without python3 too; the failure shows in the exit status
  // from pclose, which is taken once the output has been read to its end.
  if (pclose(pipe) != 0 || out.empty()) GTEST_SKIP() << "python3 is not available";
  for (const char* frozen : {"8c177a392b90ad9458746b4d581f2f73df2fcbad28ea5b3db3f4c2054083b4e9",
                             "b572f29bd267b26dbeedbf2b8f0911654f35b3dd3ccb8cf84bcbd6f9caa60217",
                             "d1cbc8920131d01caddd07324d4276fc99f53a33c19ce7d5707a3948b175edee",
                             "derived rRDc4X9kF7yGb7ZRU/EB/6+KddY=", "public sInIU0rK6LSSHKELE1lJKOa1+BA="}) {
    EXPECT_NE(out.find(frozen), std::string::npos) << frozen << " not in\n" << out;
  }
}

TEST(CatalogSigning, CanonicalHeaderBlock) {
  auto r = std::make_shared<MarskHttpRequest>();
  EXPECT_EQ(*MarskROASignerV2::getCanonicalHeader(r), "");
  r->setHeader(std::string("X-ZCS-Custom"), sgStr("Value"));
  r->setHeader(std::string("zcs-other"), sgStr("1"));
  r->setHeader(std::string("x-zcsother"), sgStr("2"));
  r->setHeader(std::string("x-zcs-action"), sgStr("A"));
  // The prefix is x-zcs- with its last dash, so x-zcsother and zcs-other stay out. Names come out
  // sorted and in lower case, while values keep their case.
  EXPECT_EQ(*MarskROASignerV2::getCanonicalHeader(r), "x-zcs-action:A\nx-zcs-custom:Value\n");
  // Without credentials: an empty id.
  MarskROASignerV2::setAuthorizeHeader(r, sgStr("/"), 0);
  EXPECT_EQ(r->getHeader("authorization")->rfind("zcs :", 0), 0u);
}

}  // namespace
