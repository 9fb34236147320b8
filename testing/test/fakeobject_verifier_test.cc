// The fake object store's signature checks against published and independently computed
// vectors; each request is refused once a byte of it changes.
#include <gtest/gtest.h>

#include "testing/object_signature_verifier.h"

namespace qvo::testing {
namespace {

constexpr const char* kAwsSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
constexpr const char* kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct Vector {
  const char* name;
  ObjectDialect dialect;
  std::string method;
  std::string rawPath;
  std::string rawQuery;
  FakeHttpHeaders headers;
  std::string body;
  std::string bucket;
  bool virtualHost;
  std::string authorization;
};

CredentialLookup credentials() {
  return [](const std::string& ak) -> std::optional<ObjectCredential> {
    if (ak == "AKIAIOSFODNN7EXAMPLE") return ObjectCredential{ak, kAwsSecret, "", false};
    if (ak == "testid") return ObjectCredential{ak, "testsecret", "tok1234567", false};
    if (ak == "plainid") return ObjectCredential{ak, "testsecret", "", false};
    return std::nullopt;
  };
}

SignatureVerdict verify(const Vector& v, const CredentialLookup& lookup = credentials(),
                        SignatureVerifierOptions options = {}) {
  FakeHttpHeaders headers = v.headers;
  headers.add("Authorization", v.authorization);
  SignedRequestView r;
  r.method = v.method;
  r.rawPath = v.rawPath;
  r.rawQuery = v.rawQuery;
  r.headers = &headers;
  r.bodySha256 = sha256Hex(v.body);
  r.virtualHost = v.virtualHost;
  // Addressed as the server does: the Host names the bucket, or the first path segment does.
  std::string keyPart;
  if (v.virtualHost) {
    r.bucket = v.bucket;
    keyPart = v.rawPath.substr(1);
  } else {
    std::string rest = v.rawPath.substr(1);
    std::size_t slash = rest.find('/');
    r.bucket = rest.substr(0, slash);
    keyPart = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  }
  r.rawKey = keyPart;
  r.key = percentDecode(keyPart);
  return verifyObjectRequest(v.dialect, r, lookup, options);
}

std::vector<Vector> vectors() {
  const std::string s3Host = "examplebucket.s3.amazonaws.com";
  const std::string v4Cred = "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request";
  return {
      {"SigV4 GET object with range", ObjectDialect::kS3, "GET", "/test.txt", "",
       {{"Host", s3Host}, {"Range", "bytes=0-9"}, {"x-amz-content-sha256", kEmptySha},
        {"x-amz-date", "20130524T000000Z"}},
       "", "examplebucket", true,
       v4Cred + ",SignedHeaders=host;range;x-amz-content-sha256;x-amz-date,Signature="
                "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"SigV4 PUT object", ObjectDialect::kS3, "PUT", "/test%24file.text", "",
       {{"Host", s3Host}, {"Date", "Fri, 24 May 2013 00:00:00 GMT"},
        {"x-amz-date", "20130524T000000Z"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"},
        {"x-amz-content-sha256", "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072"}},
       "Welcome to Amazon S3.", "examplebucket", true,
       v4Cred + ",SignedHeaders=date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class,"
                "Signature=98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
      {"SigV4 GET bucket lifecycle", ObjectDialect::kS3, "GET", "/", "lifecycle",
       {{"Host", s3Host}, {"x-amz-content-sha256", kEmptySha}, {"x-amz-date", "20130524T000000Z"}},
       "", "examplebucket", true,
       v4Cred + ",SignedHeaders=host;x-amz-content-sha256;x-amz-date,Signature="
                "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"SigV4 list objects", ObjectDialect::kS3, "GET", "/", "max-keys=2&prefix=J",
       {{"Host", s3Host}, {"x-amz-content-sha256", kEmptySha}, {"x-amz-date", "20130524T000000Z"}},
       "", "examplebucket", true,
       v4Cred + ",SignedHeaders=host;x-amz-content-sha256;x-amz-date,Signature="
                "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
      {"SigV4 with content length signed", ObjectDialect::kS3, "GET", "/test.txt", "",
       {{"Host", s3Host}, {"Range", "bytes=0-9"}, {"Content-Length", "0"},
        {"x-amz-content-sha256", kEmptySha}, {"x-amz-date", "20130524T000000Z"}},
       "", "examplebucket", true,
       v4Cred + ", SignedHeaders=content-length;host;range;x-amz-content-sha256;x-amz-date, "
                "Signature=f5ce209c120daef7a45e768dc9c2d188268700cf6cc0024b5fd3fe3bcf5b2e58"},
      {"S3 V2 GET object", ObjectDialect::kS3, "GET", "/photos/puppy.jpg", "",
       {{"Host", "johnsmith.s3.amazonaws.com"}, {"Date", "Tue, 27 Mar 2007 19:36:42 +0000"}},
       "", "johnsmith", true, "AWS AKIAIOSFODNN7EXAMPLE:bWq2s1WEIj+Ydj0vQ697zp+IXMU="},
      {"S3 V2 PUT object", ObjectDialect::kS3, "PUT", "/photos/puppy.jpg", "",
       {{"Content-Type", "image/jpeg"}, {"Host", "johnsmith.s3.amazonaws.com"},
        {"Date", "Tue, 27 Mar 2007 21:15:45 +0000"}},
       "jpeg bytes", "johnsmith", true, "AWS AKIAIOSFODNN7EXAMPLE:MyyxeRY7whkBe+bq8fHCL/2kKUg="},
      {"S3 V2 list", ObjectDialect::kS3, "GET", "/", "prefix=photos&max-keys=50&marker=puppy",
       {{"User-Agent", "Mozilla/5.0"}, {"Host", "johnsmith.s3.amazonaws.com"},
        {"Date", "Tue, 27 Mar 2007 19:42:41 +0000"}},
       "", "johnsmith", true, "AWS AKIAIOSFODNN7EXAMPLE:htDYFYduRNen8P9ZfE/s9SuKy0U="},
      {"S3 V2 acl, path style", ObjectDialect::kS3, "GET", "/johnsmith/", "acl",
       {{"Host", "127.0.0.1"}, {"Date", "Tue, 27 Mar 2007 19:44:46 +0000"}},
       "", "johnsmith", false, "AWS AKIAIOSFODNN7EXAMPLE:c2WLPFtWHVgbEmeEG93a4cG37dM="},
      {"S3 V2 with token and sub-resources", ObjectDialect::kS3, "PUT", "/dir/a%20b.txt",
       "partNumber=1&uploadId=xyz",
       {{"Host", "alpha.localhost"}, {"Date", "Mon, 02 Jan 2023 10:00:00 GMT"},
        {"X-Amz-Security-Token", "tok1234567"}},
       "part", "alpha", true, "AWS testid:AfEYnDKTlDXnpxLrnfPfwbGV9KA="},
      {"S3 V2 signs decoded sub-resource values", ObjectDialect::kS3, "PUT", "/alpha/dir/a%20b.txt",
       "partNumber=1&uploadId=a%20b",
       {{"Host", "127.0.0.1"}, {"Date", "Mon, 02 Jan 2023 10:00:00 GMT"},
        {"X-Amz-Security-Token", "tok1234567"}},
       "part", "alpha", false, "AWS testid:S+3CyFfYBLp00+q3+m5b6ha3UE0="},
      {"Vos V1 with token", ObjectDialect::kVos, "GET", "/dir%2Fa%20b.txt", "",
       {{"Host", "alpha.vos.localhost"}, {"Content-Type", "text/plain"},
        {"Date", "Mon, 02 Jan 2023 10:00:00 GMT"}, {"x-vos-range-behavior", "standard"},
        {"x-vos-security-token", "tok1234567"}},
       "", "alpha", true, "VOS testid:5RzhmdIUFPEK0Ng6KA3YA8fgy5o="},
      {"Vos V1 on published S3 inputs", ObjectDialect::kVos, "GET", "/johnsmith/photos%2Fpuppy.jpg", "",
       {{"Host", "127.0.0.1"}, {"Date", "Tue, 27 Mar 2007 19:36:42 +0000"}},
       "", "johnsmith", false, "VOS AKIAIOSFODNN7EXAMPLE:bWq2s1WEIj+Ydj0vQ697zp+IXMU="},
      {"Vos V4 GET", ObjectDialect::kVos, "GET", "/dir%2Fa%20b.txt", "",
       {{"Host", "alpha.vos.localhost"}, {"Content-Type", "text/plain"}, {"Range", "bytes=0-9"},
        {"x-vos-range-behavior", "standard"}, {"X-Vos-Content-Sha256", "UNSIGNED-PAYLOAD"},
        {"X-Vos-Date", "20230102T100000Z"}},
       "", "alpha", true,
       "VOS4-HMAC-SHA256 Credential=plainid/20230102/region-1/vos/xketykp_k1_gbbwppw,Signature="
       "05d307df54635c3e65803c9749924dc9c3e133fca3e448727d4cfa0f68bf91b5"},
      {"Vos V4 upload part with token", ObjectDialect::kVos, "PUT", "/k", "partNumber=1&uploadId=a%20b",
       {{"Host", "alpha.vos.localhost"}, {"Content-Type", "text/plain"},
        {"x-vos-security-token", "tok1234567"}, {"X-Vos-Content-Sha256", "UNSIGNED-PAYLOAD"},
        {"X-Vos-Date", "20230102T100000Z"}},
       "part", "alpha", true,
       "VOS4-HMAC-SHA256 Credential=testid/20230102/region-1/vos/xketykp_k1_gbbwppw,Signature="
       "57133a86897dffcd2fef85258404767f7b5362840f4aba0b75e12e388d844de4"},
  };
}

TEST(ObjectSignatureVerifierTest, AcceptsTheVectors) {
  for (const auto& v : vectors()) {
    SCOPED_TRACE(v.name);
    auto verdict = verify(v);
    EXPECT_TRUE(verdict.ok) << verdict.code << " " << verdict.message << "\n" << verdict.stringToSign
                            << "\n" << verdict.canonicalRequest;
  }
}

TEST(ObjectSignatureVerifierTest, VendorV4CanonicalRequestIsTheComputedOne) {
  auto verdict = verify(vectors()[13]);
  ASSERT_TRUE(verdict.ok);
  EXPECT_EQ(verdict.canonicalRequest,
            "GET\n/alpha/dir/a%20b.txt\n\ncontent-type:text/plain\nx-vos-content-sha256:UNSIGNED-"
            "PAYLOAD\nx-vos-date:20230102T100000Z\nx-vos-range-behavior:standard\n\n\nUNSIGNED-PAYLOAD");
  EXPECT_EQ(sha256Hex(verdict.canonicalRequest),
            "1dbc057eb13f038127437029892282a40aac5039675ae497e366085be6f14cf8");
}

// Flips one byte of what was signed: the path, the query, a signed header or the signature.
TEST(ObjectSignatureVerifierTest, RefusesEachVectorWithOneByteChanged) {
  for (const auto& original : vectors()) {
    std::vector<std::pair<std::string, Vector>> mutants;
    Vector sig = original;
    char& last = sig.authorization.back();
    last = last == 'A' ? 'B' : 'A';
    mutants.emplace_back("signature", sig);
    Vector path = original;
    if (path.rawPath.back() == '/')
      path.rawPath += "t";
    else
      path.rawPath.back() = path.rawPath.back() == 't' ? 'u' : 't';
    mutants.emplace_back("path", path);
    // Version 2 signs only sub-resources of the query, so plain list parameters are not covered.
    if (!original.rawQuery.empty() && std::string(original.name) != "S3 V2 list") {
      Vector q = original;
      q.rawQuery.back() = q.rawQuery.back() == 'z' ? 'y' : 'z';
      mutants.emplace_back("query", q);
    }
    Vector date = original;
    for (auto name : {"Date", "x-amz-date", "X-Vos-Date"}) {
      auto v = date.headers.get(name);
      if (!v) continue;
      std::string changed = *v;
      changed[changed.size() - 3] = changed[changed.size() - 3] == '1' ? '2' : '1';
      date.headers.set(name, changed);
    }
    mutants.emplace_back("date", date);
    for (const auto& [what, m] : mutants) {
      SCOPED_TRACE(std::string(original.name) + " / " + what);
      auto verdict = verify(m);
      EXPECT_FALSE(verdict.ok);
      EXPECT_EQ(verdict.httpStatus, 403);
      EXPECT_EQ(verdict.code, "SignatureDoesNotMatch");
    }
  }
}

TEST(ObjectSignatureVerifierTest, RefusalsCarryTheServiceCodes) {
  auto base = vectors()[9];  // S3 V2 with a token
  struct Case {
    const char* name;
    CredentialLookup lookup;
    std::function<void(Vector&)> change;
    SignatureVerifierOptions options;
    int status;
    std::string code;
  };
  auto expired = [](const std::string& ak) -> std::optional<ObjectCredential> {
    return ObjectCredential{ak, "testsecret", "tok1234567", true};
  };
  auto none = [](const std::string&) -> std::optional<ObjectCredential> { return std::nullopt; };
  SignatureVerifierOptions skew;
  skew.now = 1672653600 + 3600;  // one hour after the request date
  SignatureVerifierOptions inTime;
  inTime.now = 1672653600 + 60;
  std::vector<Case> cases = {
      {"unknown key", none, [](Vector&) {}, {}, 403, "InvalidAccessKeyId"},
      {"expired token", expired, [](Vector&) {}, {}, 400, "ExpiredToken"},
      {"wrong token", credentials(),
       [](Vector& v) { v.headers.set("X-Amz-Security-Token", "tok1234568"); }, {}, 400, "InvalidToken"},
      {"missing token", credentials(), [](Vector& v) { v.headers.remove("X-Amz-Security-Token"); }, {},
       403, "InvalidAccessKeyId"},
      {"clock skew", credentials(), [](Vector&) {}, skew, 403, "RequestTimeTooSkewed"},
      {"no authorization", credentials(), [](Vector& v) { v.authorization.clear(); }, {}, 403,
       "AccessDenied"},
      {"vendor scheme on S3", credentials(), [](Vector& v) { v.authorization = "VOS testid:x"; }, {},
       400, "InvalidArgument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Vector v = base;
    c.change(v);
    SignatureVerdict verdict;
    if (v.authorization.empty()) {
      FakeHttpHeaders headers = v.headers;
      SignedRequestView r;
      r.method = v.method;
      r.headers = &headers;
      verdict = verifyObjectRequest(v.dialect, r, c.lookup, c.options);
    } else {
      verdict = verify(v, c.lookup, c.options);
    }
    EXPECT_FALSE(verdict.ok);
    EXPECT_EQ(verdict.httpStatus, c.status);
    EXPECT_EQ(verdict.code, c.code);
  }
  EXPECT_TRUE(verify(base, credentials(), inTime).ok);
  // The vendor dialect names an expired token its own way.
  auto vos = vectors()[11];
  auto verdict = verify(vos, expired);
  EXPECT_EQ(verdict.code, "SecurityTokenExpired");
}

TEST(ObjectSignatureVerifierTest, SigV4PayloadHashMustMatchTheBody) {
  auto v = vectors()[1];
  v.body = "Welcome to Amazon S4.";
  auto verdict = verify(v);
  EXPECT_FALSE(verdict.ok);
  EXPECT_EQ(verdict.httpStatus, 400);
  EXPECT_EQ(verdict.code, "XAmzContentSHA256Mismatch");
}

TEST(ObjectSignatureVerifierTest, Primitives) {
  std::string k = hmacSha256Raw(std::string("AWS4") + "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20120215");
  k = hmacSha256Raw(k, "us-east-1");
  k = hmacSha256Raw(k, "iam");
  k = hmacSha256Raw(k, "aws4_request");
  EXPECT_EQ(toHex(k), "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
  // RFC 4231 case 1, RFC 2202 case 2.
  EXPECT_EQ(toHex(hmacSha256Raw(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hmacSha1Base64("Jefe", "what do ya want for nothing?"),
            base64Encode(std::string("\xef\xfc\xdf\x6a\xe5\xeb\x2f\xa2\xd2\x74\x16\xd5\xf1\x84\xdf\x9c"
                                     "\x25\x9a\x7c\x79", 20)));
  EXPECT_EQ(md5Base64(""), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(base64Encode("{}"), "e30=");
  EXPECT_EQ(base64Decode("e30="), "{}");
  EXPECT_EQ(base64Decode("Zm9vYg=="), "foob");
  EXPECT_FALSE(base64Decode("abc").has_value());
  EXPECT_EQ(crc64("123456789"), 0x995DC9BBDF1939FAull);
  EXPECT_EQ(crc64("56789", crc64("1234")), 0x995DC9BBDF1939FAull);
  EXPECT_EQ(percentEncode("a b/c~", "/"), "a%20b/c~");
  EXPECT_EQ(percentDecode("a%20b%2Fc%zz%4"), "a b/c%zz%4");
}

// A SigV4 GET of examplebucket/test.txt signed over `names` in the order given, with the headers
// given, as a client that leaves a header out of the list or misorders it would sign it.
Vector mendSignedV4(const std::vector<std::string>& names, FakeHttpHeaders headers,
                    const std::string& region = "us-east-1") {
  const std::string date = "20130524T000000Z";
  std::string block, list;
  for (const auto& name : names) {
    block += name + ":" + headers.value(name) + "\n";
    list += (list.empty() ? "" : ";") + name;
  }
  const std::string cr = "GET\n/test.txt\n\n" + block + "\n" + list + "\n" + kEmptySha;
  const std::string scope = "20130524/" + region + "/s3/aws4_request";
  const std::string sts = "AWS4-HMAC-SHA256\n" + date + "\n" + scope + "\n" + sha256Hex(cr);
  std::string k = hmacSha256Raw(std::string("AWS4") + kAwsSecret, "20130524");
  k = hmacSha256Raw(k, region);
  k = hmacSha256Raw(k, "s3");
  k = hmacSha256Raw(k, "aws4_request");
  Vector v{"mend", ObjectDialect::kS3, "GET", "/test.txt", "", headers, "", "examplebucket", true, ""};
  v.authorization = "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/" + scope + ",SignedHeaders=" + list +
                    ",Signature=" + toHex(hmacSha256Raw(k, sts));
  return v;
}

// Requests signed correctly over an incomplete or unsorted name list, or for another region, are
// refused as the service refuses them.
TEST(MendObjectSignatureVerifier, SigV4InsistsOnTheSignedNamesAndTheRegion) {
  const FakeHttpHeaders base = {{"Host", "examplebucket.s3.amazonaws.com"},
                                {"x-amz-content-sha256", kEmptySha},
                                {"x-amz-date", "20130524T000000Z"},
                                {"x-amz-meta-a", "1"}};
  FakeHttpHeaders withDate = {{"Host", "examplebucket.s3.amazonaws.com"},
                              {"Date", "Fri, 24 May 2013 00:00:00 GMT"},
                              {"x-amz-content-sha256", kEmptySha}};
  SignatureVerifierOptions east, empty, any;
  east.region = "us-east-1";
  empty.region = "";
  struct Case {
    const char* name;
    std::vector<std::string> names;
    FakeHttpHeaders headers;
    std::string region;
    SignatureVerifierOptions options;
    int status;  // 0: accepted
    std::string code;
  };
  const std::vector<Case> cases = {
      {"all signed", {"host", "x-amz-content-sha256", "x-amz-date", "x-amz-meta-a"}, base, "us-east-1", east, 0, ""},
      {"host left out", {"x-amz-content-sha256", "x-amz-date", "x-amz-meta-a"}, base, "us-east-1", east, 403,
       "AccessDenied"},
      {"date left out", {"host", "x-amz-content-sha256", "x-amz-meta-a"}, base, "us-east-1", east, 403,
       "AccessDenied"},
      {"content hash left out", {"host", "x-amz-date", "x-amz-meta-a"}, base, "us-east-1", east, 403, "AccessDenied"},
      {"user metadata left out", {"host", "x-amz-content-sha256", "x-amz-date"}, base, "us-east-1", east, 403,
       "AccessDenied"},
      {"unsorted list", {"host", "x-amz-date", "x-amz-content-sha256", "x-amz-meta-a"}, base, "us-east-1", east, 400,
       "AuthorizationHeaderMalformed"},
      {"upper-case name", {"Host", "x-amz-content-sha256", "x-amz-date", "x-amz-meta-a"}, base, "us-east-1", east, 400,
       "AuthorizationHeaderMalformed"},
      {"Date header signed", {"date", "host", "x-amz-content-sha256"}, withDate, "us-east-1", east, 0, ""},
      {"Date header left out", {"host", "x-amz-content-sha256"}, withDate, "us-east-1", east, 403, "AccessDenied"},
      {"another region", {"host", "x-amz-content-sha256", "x-amz-date", "x-amz-meta-a"}, base, "eu-west-1", east, 400,
       "AuthorizationHeaderMalformed"},
      {"a region where an empty one is configured", {"host", "x-amz-content-sha256", "x-amz-date", "x-amz-meta-a"},
       base, "us-east-1", empty, 400, "AuthorizationHeaderMalformed"},
      {"the empty region configured", {"host", "x-amz-content-sha256", "x-amz-date", "x-amz-meta-a"}, base, "", empty,
       0, ""},
      {"any region", {"host", "x-amz-content-sha256", "x-amz-date", "x-amz-meta-a"}, base, "eu-west-1", any, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto verdict = verify(mendSignedV4(c.names, c.headers, c.region), credentials(), c.options);
    EXPECT_EQ(verdict.ok, c.status == 0) << verdict.code << " " << verdict.message;
    if (c.status != 0) {
      EXPECT_EQ(verdict.httpStatus, c.status);
      EXPECT_EQ(verdict.code, c.code);
    }
  }
}

}  // namespace
}  // namespace qvo::testing
