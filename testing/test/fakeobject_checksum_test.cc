// The additional checksums an S3 client declares for an object's or part's payload: the digests
// against their published check values, and the store verifying them over raw HTTP, declared as a
// header or as an aws-chunked trailer, for small bodies and bodies the server digests as they arrive.
#include <gtest/gtest.h>

#include <optional>

#include "helpers/raw_http_client.h"
#include "helpers/run_program.h"
#include "testing/fake_object_store.h"
#include "testing/object_checksums.h"
#include "testing/object_signature_verifier.h"

namespace qvo::testing::checksums {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

std::string bigEndian(std::uint64_t v, std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(v >> (8 * (size - 1 - i)));
  return out;
}

// Check values of "123456789" (the CRC catalogue's), and digests fed in uneven pieces agreeing
// with one pass (the running state carried over correctly between pieces, including the
// pre- and post-inversion of the CRCs).
TEST(ObjectChecksumTest, CheckValuesAndPiecewiseDigests) {
  struct Case {
    ChecksumAlgorithm algorithm;
    std::string check;
  } cases[] = {
      {ChecksumAlgorithm::kCrc32, bigEndian(0xcbf43926u, 4)},
      {ChecksumAlgorithm::kCrc32c, bigEndian(0xe3069283u, 4)},
      {ChecksumAlgorithm::kCrc64Nvme, bigEndian(0xae8b14860a799888ull, 8)},
      {ChecksumAlgorithm::kSha1, *base64Decode("98O8HYCOBHMq32eZZczDTKeuNEE=")},
      {ChecksumAlgorithm::kSha256, *base64Decode("FeKw08M4keuw8e9gnsQZQgwg4yDOlMZfvIwzEkSOsiU=")},
  };
  const std::string data = randomBytes(100003, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(checksumName(c.algorithm)));
    EXPECT_EQ(toHex(checksumOf(c.algorithm, "123456789")), toHex(c.check));
    EXPECT_EQ(checksumSize(c.algorithm), checksumOf(c.algorithm, "").size());
    BodyChecksum pieces(c.algorithm);
    for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1)
      pieces.update(data.data() + at, std::min(step, data.size() - at));
    EXPECT_EQ(toHex(pieces.digest()), toHex(checksumOf(c.algorithm, data)));
  }
  EXPECT_EQ(crc64Nvme("56789", crc64Nvme("1234")), 0xae8b14860a799888ull);
  // The vendor's CRC-64/XZ: its check value, whole and continued from a first piece's.
  EXPECT_EQ(crc64("123456789"), 0x995dc9bbdf1939faull);
  EXPECT_EQ(crc64("56789", crc64("1234")), 0x995dc9bbdf1939faull);
}

// Where a client puts its checksum: a request header, or a trailer of an aws-chunked body (with
// unsigned chunks, or with signed chunk extensions and a trailer signature line).
enum class Where { kHeader, kTrailer, kSignedTrailer };
// What it says: the payload's digest, another payload's, or not a digest of this algorithm.
enum class Value { kRight, kWrong, kMalformed };

struct Reply {
  int status = 0;
  std::string body;
  RawHttpConnection::Response raw;
};

Reply put(RawHttpConnection& conn, const std::string& target, Headers headers, const std::string& data,
          const std::optional<std::string>& trailer = std::nullopt, bool signedChunks = false) {
  std::string body = data;
  if (trailer) {
    headers.emplace_back("Content-Encoding", "aws-chunked");
    headers.emplace_back("x-amz-decoded-content-length", std::to_string(data.size()));
    headers.emplace_back("x-amz-content-sha256", signedChunks ? "STREAMING-AWS4-HMAC-SHA256-PAYLOAD-TRAILER"
                                                              : "STREAMING-UNSIGNED-PAYLOAD-TRAILER");
    body = chunkFrames(data, 300000, signedChunks ? ";chunk-signature=" + std::string(64, '0') : "") + *trailer;
    if (signedChunks) body += "x-amz-trailer-signature:" + std::string(64, '0') + "\r\n";
    body += "\r\n";
  }
  std::string req = "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  EXPECT_TRUE(conn.send(req + body));
  Reply r;
  r.raw = conn.readResponse();
  r.status = r.raw.status;
  r.body = r.raw.body;
  return r;
}

Reply send(RawHttpConnection& conn, const std::string& method, const std::string& target) {
  EXPECT_TRUE(conn.send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"));
  Reply r;
  r.raw = conn.readResponse();
  r.status = r.raw.status;
  r.body = r.raw.body;
  return r;
}

std::string tag(const std::string& s, const std::string& name) {
  std::size_t a = s.find("<" + name + ">");
  if (a == std::string::npos) return {};
  a += name.size() + 2;
  return s.substr(a, s.find("</" + name + ">", a) - a);
}

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Every algorithm, declared in every place, right, wrong and malformed, for a small body and one
// the server receives straight into the request and digests as it arrives, as a PUT and as a part.
// Accepted: stored, answered with the same checksum header. Refused as S3 refuses (BadDigest
// naming the algorithm, InvalidRequest for a malformed value): nothing stored, no part kept.
TEST(FakeObjectChecksumTest, DeclaredChecksumsAreVerifiedForObjectsAndParts) {
  FakeObjectStore::Options options;
  options.minPartSize = 1;
  FakeObjectStore store(options);
  store.createBucket("b");
  RawHttpConnection conn(store.server().port());
  const std::string uploadId = tag(send(conn, "POST", "/b/mp?uploads").body, "UploadId");
  ASSERT_FALSE(uploadId.empty());
  const std::pair<Where, const char*> places[] = {
      {Where::kHeader, "header"}, {Where::kTrailer, "trailer"}, {Where::kSignedTrailer, "signed trailer"}};
  const std::pair<Value, const char*> values[] = {
      {Value::kRight, "right"}, {Value::kWrong, "wrong"}, {Value::kMalformed, "malformed"}};
  int partNumber = 0;
  std::size_t partsKept = 0;
  for (std::size_t size : {std::size_t{1000}, (std::size_t{3} << 19) + 5}) {
    const std::string data = randomBytes(size, static_cast<unsigned>(size));
    for (ChecksumAlgorithm algorithm : kChecksumAlgorithms) {
      const std::string name = "x-amz-checksum-" + std::string(checksumName(algorithm));
      const std::string digest = checksumOf(algorithm, data);
      for (const auto& [where, whereName] : places) {
        for (const auto& [value, valueName] : values) {
          for (bool asPart : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + name + " " + whereName + ", " + valueName +
                         (asPart ? ", part" : ", object"));
            std::string declared = value == Value::kRight ? base64Encode(digest)
                                   : value == Value::kWrong ? base64Encode(checksumOf(algorithm, data + "x"))
                                                            : base64Encode(digest.substr(1));  // one byte short
            const std::string key = "o" + std::to_string(++partNumber);
            const std::string target = asPart ? "/b/mp?partNumber=" + std::to_string(partNumber) +
                                                    "&uploadId=" + uploadId
                                              : "/b/" + key;
            Headers headers = {{"x-amz-sdk-checksum-algorithm", std::string(checksumDisplayName(algorithm))}};
            Reply r;
            if (where == Where::kHeader) {
              headers.emplace_back(name, declared);
              r = put(conn, target, headers, data);
            } else {
              headers.emplace_back("x-amz-trailer", name);
              r = put(conn, target, headers, data, name + ":" + declared + "\r\n", where == Where::kSignedTrailer);
            }
            if (value == Value::kRight) {
              EXPECT_EQ(r.status, 200) << r.body;
              EXPECT_EQ(r.raw.header(name), declared);
              EXPECT_EQ(r.raw.header("ETag"), "\"" + md5Hex(data) + "\"");
              if (asPart) {
                ++partsKept;
              } else {
                EXPECT_TRUE(store.objectData("b", key) == data);
              }
              continue;
            }
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(r.raw.header(name), "");
            if (value == Value::kWrong) {
              EXPECT_EQ(tag(r.body, "Code"), "BadDigest");
              EXPECT_EQ(tag(r.body, "Message"), "The " + std::string(checksumDisplayName(algorithm)) +
                                                    " you specified did not match the calculated checksum.");
            } else {
              EXPECT_EQ(tag(r.body, "Code"), "InvalidRequest");
              EXPECT_NE(tag(r.body, "Message").find(name), std::string::npos) << r.body;
            }
            EXPECT_FALSE(store.objectData("b", key).has_value());
          }
        }
      }
    }
  }
  // Only the accepted parts are kept.
  auto parts = send(conn, "GET", "/b/mp?uploadId=" + uploadId + "&max-parts=1000");
  ASSERT_EQ(parts.status, 200);
  EXPECT_EQ(count(parts.body, "<Part>"), partsKept);
  EXPECT_EQ(partsKept, 2u * 5u * 3u);
}

// Declarations S3 refuses whatever the payload, and the ones it takes: each refused with its code
// and nothing stored.
TEST(FakeObjectChecksumTest, InconsistentDeclarationsAreRefused) {
  FakeObjectStore store;
  store.createBucket("b");
  RawHttpConnection conn(store.server().port());
  const std::string data = "payload bytes";
  const std::string crc32 = base64Encode(checksumOf(ChecksumAlgorithm::kCrc32, data));
  const std::string sha256 = base64Encode(checksumOf(ChecksumAlgorithm::kSha256, data));
  const std::string crc32Trailer = "x-amz-checksum-crc32:" + crc32 + "\r\n";
  struct Case {
    const char* what;
    Headers headers;
    std::optional<std::string> trailer;  // an aws-chunked body with this trailer section
    int status;
    const char* code;
  } cases[] = {
      {"nothing declared", {}, std::nullopt, 200, ""},
      {"algorithm named with its header", {{"x-amz-sdk-checksum-algorithm", "crc32"}, {"x-amz-checksum-crc32", crc32}}, std::nullopt, 200, ""},
      {"two headers", {{"x-amz-checksum-crc32", crc32}, {"x-amz-checksum-sha256", sha256}}, std::nullopt, 400, "InvalidRequest"},
      {"a header and a trailer",
       {{"x-amz-checksum-sha256", sha256}, {"x-amz-trailer", "x-amz-checksum-crc32"}}, crc32Trailer, 400, "InvalidRequest"},
      {"algorithm named, no value", {{"x-amz-sdk-checksum-algorithm", "CRC32"}}, std::nullopt, 400, "InvalidRequest"},
      {"algorithm named, another's value",
       {{"x-amz-sdk-checksum-algorithm", "CRC32C"}, {"x-amz-checksum-crc32", crc32}}, std::nullopt, 400, "InvalidRequest"},
      {"unknown algorithm named", {{"x-amz-sdk-checksum-algorithm", "MD5"}, {"x-amz-checksum-crc32", crc32}}, std::nullopt, 400, "InvalidRequest"},
      {"not base64", {{"x-amz-checksum-crc32", "!!!!!!=="}}, std::nullopt, 400, "InvalidRequest"},
      {"base64 not in its canonical form", {{"x-amz-checksum-crc32", crc32.substr(0, 6)}}, std::nullopt, 400, "InvalidRequest"},
      {"trailer named, missing from the body", {{"x-amz-trailer", "x-amz-checksum-crc32"}}, "", 400, "IncompleteBody"},
      {"trailer of an unknown checksum", {{"x-amz-trailer", "x-amz-checksum-md5"}}, crc32Trailer, 400, "InvalidRequest"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = "k" + std::to_string(++n);
    Reply r = put(conn, "/b/" + key, c.headers, data, c.trailer);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(tag(r.body, "Code"), c.code);
    EXPECT_EQ(store.objectData("b", key).has_value(), c.status == 200);
  }
  // A trailer named on a body that is not aws-chunked has nowhere to come from.
  Reply plain = put(conn, "/b/plain", {{"x-amz-trailer", "x-amz-checksum-crc32"}}, data);
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(tag(plain.body, "Code"), "InvalidRequest");
  EXPECT_FALSE(store.objectData("b", "plain").has_value());
}

}  // namespace
}  // namespace qvo::testing::checksums
