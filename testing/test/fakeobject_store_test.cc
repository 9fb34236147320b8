// The fake object store's routes over raw HTTP, in both dialects: objects, ranges, copy,
// deletes, multipart, error documents, signature refusals and store-level faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "helpers/raw_http_client.h"
#include "helpers/run_program.h"
#include "testing/fake_body_pool.h"
#include "testing/fake_object_store.h"

namespace qvo::testing {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Reply {
  int status = 0;
  std::string body;
  RawHttpConnection::Response raw;
  std::string header(const std::string& n) const { return raw.header(n); }
};

class StoreClient {
 public:
  StoreClient(FakeObjectStore& store, std::string host = "127.0.0.1")
      : store_(store), host_(std::move(host)), conn_(store.server().port()) {}

  Reply send(const std::string& method, const std::string& target, const Headers& headers = {},
             const std::string& body = "") {
    const std::string req = requestText(method, target, host_, headers, body);
    EXPECT_TRUE(conn_.send(req));
    Reply r;
    r.raw = conn_.readResponse(method == "HEAD");
    r.status = r.raw.status;
    r.body = r.raw.body;
    return r;
  }

 private:
  FakeObjectStore& store_;
  std::string host_;
  RawHttpConnection conn_;
};

std::string between(const std::string& s, const std::string& open, const std::string& close) {
  std::size_t a = s.find(open);
  if (a == std::string::npos) return {};
  a += open.size();
  std::size_t b = s.find(close, a);
  return b == std::string::npos ? std::string() : s.substr(a, b - a);
}

std::string storeTag(const std::string& s, const std::string& name) {
  return between(s, "<" + name + ">", "</" + name + ">");
}

// Bodies from 1 MiB on have their two digests taken by two threads: the ETag and the Content-MD5
// check agree with the bytes on both sides of that size, for objects and parts alike.
TEST(FakeObjectStoreTest, DigestsOfBodiesOfEverySize) {
  FakeObjectStore::Options options;
  options.minPartSize = 1;
  FakeObjectStore store(options);
  store.createBucket("b");
  StoreClient c(store);
  auto init = c.send("POST", "/b/parts?uploads");
  const std::string id = storeTag(init.body, "UploadId");
  ASSERT_FALSE(id.empty()) << init.body;
  const std::size_t sizes[] = {0, 1, (1u << 20) - 1, 1u << 20, (3u << 20) + 7};
  int part = 0;
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string data = randomBytes(size, static_cast<unsigned>(size % 97));
    const std::string key = "/b/o" + std::to_string(size);
    auto put = c.send("PUT", key, {{"Content-MD5", md5Base64(data)}}, data);
    ASSERT_EQ(put.status, 200) << put.body;
    EXPECT_EQ(put.header("ETag"), "\"" + md5Hex(data) + "\"");
    EXPECT_EQ(store.objectData("b", key.substr(3)), data);

    auto bad = c.send("PUT", key + "-bad", {{"Content-MD5", md5Base64(data + "x")}}, data);
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(storeTag(bad.body, "Code"), "BadDigest");

    auto up = c.send("PUT", "/b/parts?partNumber=" + std::to_string(++part) + "&uploadId=" + id,
                     {{"Content-MD5", md5Base64(data)}}, data);
    ASSERT_EQ(up.status, 200) << up.body;
    EXPECT_EQ(up.header("ETag"), "\"" + md5Hex(data) + "\"");
  }
  // The server's journal still has each body's SHA-256.
  const auto journal = store.server().journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().bodySha256, sha256Hex(randomBytes(sizes[4], static_cast<unsigned>(sizes[4] % 97))));
}

// A body as sent in one of the transfer encodings a client may use: plain with Content-Length,
// HTTP chunked, or aws-chunked (signed-chunk framing, decoded by the store) inside Content-Length.
enum class Encoding { kLength, kChunked, kAwsChunked };

Reply sendEncoded(RawHttpConnection& conn, const std::string& target, Headers headers, const std::string& data,
                  Encoding encoding) {
  std::string body = data;
  if (encoding == Encoding::kAwsChunked) {
    headers.emplace_back("Content-Encoding", "aws-chunked");
    headers.emplace_back("x-amz-decoded-content-length", std::to_string(data.size()));
    body = chunkFrames(data, 700000, ";chunk-signature=00") + "\r\n";
  } else if (encoding == Encoding::kChunked) {
    headers.emplace_back("Transfer-Encoding", "chunked");
    body = chunkFrames(data, 700000, "") + "\r\n";
  }
  std::string req = "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  if (encoding != Encoding::kChunked) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  EXPECT_TRUE(conn.send(req + "\r\n" + body));
  Reply r;
  r.raw = conn.readResponse();
  r.status = r.raw.status;
  r.body = r.raw.body;
  return r;
}

// A store that checks signatures (key AK:SECRET, region us-east-1, any request date).
FakeObjectStore::Options signedStoreOptions() {
  FakeObjectStore::Options options;
  options.credentials = {{"AK", "SECRET", "", false}};
  options.checkClockSkew = false;
  options.region = "us-east-1";
  return options;
}

// Signed headers declaring `hash` as the payload's SHA-256, with a signature that never matches:
// the store checks the payload hash first.
Headers signedWithPayloadHash(const std::string& hash) {
  return {{"x-amz-date", "20230102T100000Z"},
          {"x-amz-content-sha256", hash},
          {"Authorization",
           "AWS4-HMAC-SHA256 Credential=AK/20230102/us-east-1/s3/aws4_request, "
           "SignedHeaders=host;x-amz-content-sha256;x-amz-date, Signature=" +
               std::string(64, '0')}};
}

// Whatever its size and transfer encoding, a body whose declared digest is wrong is refused: a
// Content-MD5 that does not match (BadDigest), and a signed x-amz-content-sha256 that does not
// match (checked before the signature itself, which the right hash then reaches).
TEST(FakeObjectStoreTest, DigestMismatchRefusedForEverySizeAndEncoding) {
  FakeObjectStore open;
  open.createBucket("b");
  FakeObjectStore signedStore(signedStoreOptions());
  signedStore.createBucket("b");
  const std::size_t sizes[] = {1000, 1u << 20, (3u << 20) + 7};
  const std::pair<Encoding, const char*> encodings[] = {
      {Encoding::kLength, "length"}, {Encoding::kChunked, "chunked"}, {Encoding::kAwsChunked, "aws-chunked"}};
  for (std::size_t size : sizes) {
    const std::string data = randomBytes(size, static_cast<unsigned>(size % 89));
    for (const auto& [encoding, name] : encodings) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + name);
      RawHttpConnection conn(open.server().port());
      auto good = sendEncoded(conn, "/b/good", {{"Content-MD5", md5Base64(data)}}, data, encoding);
      EXPECT_EQ(good.status, 200) << good.body;
      EXPECT_EQ(good.header("ETag"), "\"" + md5Hex(data) + "\"");
      EXPECT_TRUE(open.objectData("b", "good") == data);
      auto bad = sendEncoded(conn, "/b/bad", {{"Content-MD5", md5Base64(data + "x")}}, data, encoding);
      EXPECT_EQ(bad.status, 400);
      EXPECT_EQ(storeTag(bad.body, "Code"), "BadDigest");
      EXPECT_FALSE(open.objectData("b", "bad").has_value());

      if (encoding == Encoding::kAwsChunked) continue;  // its payload hash is a STREAMING- marker
      RawHttpConnection signedConn(signedStore.server().port());
      auto withHash = [&](const std::string& hash) {
        return sendEncoded(signedConn, "/b/k", signedWithPayloadHash(hash), data, encoding);
      };
      auto wrongHash = withHash(sha256Hex(data + "x"));
      EXPECT_EQ(wrongHash.status, 400);
      EXPECT_EQ(storeTag(wrongHash.body, "Code"), "XAmzContentSHA256Mismatch");
      auto rightHash = withHash(sha256Hex(data));
      EXPECT_EQ(storeTag(rightHash.body, "Code"), "SignatureDoesNotMatch");
      EXPECT_FALSE(signedStore.objectData("b", "k").has_value());
    }
  }
}

// A large body is received into the buffer an earlier body left behind (an object deleted): what
// is stored, answered and journalled is that body's own bytes, never the earlier one's, and a
// body that is refused or cut short is not stored from it.
TEST(FakeObjectStoreTest, BodyInAReusedBufferIsExactlyItsOwnBytes) {
  FakeObjectStore open;
  open.createBucket("b");
  FakeObjectStore signedStore(signedStoreOptions());
  signedStore.createBucket("b");
  const std::string earlier = randomBytes((3u << 20) + 7, 21);
  const std::string data = randomBytes((2u << 20) + 3, 22);

  enum class Send { kPlain, kAwsChunked, kWrongMd5, kWrongPayloadHash, kCutShort };
  const struct {
    Send send;
    const char* name;
    int status;
    const char* code;
  } cases[] = {
      {Send::kPlain, "plain", 200, ""},
      {Send::kAwsChunked, "aws-chunked", 200, ""},
      {Send::kWrongMd5, "wrong Content-MD5", 400, "BadDigest"},
      {Send::kWrongPayloadHash, "wrong signed payload hash", 400, "XAmzContentSHA256Mismatch"},
      {Send::kCutShort, "connection closed mid-body", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeObjectStore& store = c.send == Send::kWrongPayloadHash ? signedStore : open;
    {
      StoreClient client(open);
      ASSERT_EQ(client.send("PUT", "/b/earlier", {}, earlier).status, 200);
      ASSERT_EQ(client.send("DELETE", "/b/earlier").status, 204);
    }
    ASSERT_GE(bodyPoolBytes(), earlier.size());
    const std::size_t journalBefore = store.server().journal().size();
    std::optional<RawHttpConnection> connection(std::in_place, store.server().port());
    RawHttpConnection& conn = *connection;
    Reply r;
    switch (c.send) {
      case Send::kPlain:
        r = sendEncoded(conn, "/b/k", {}, data, Encoding::kLength);
        break;
      case Send::kAwsChunked:
        r = sendEncoded(conn, "/b/k", {}, data, Encoding::kAwsChunked);
        break;
      case Send::kWrongMd5:
        r = sendEncoded(conn, "/b/k", {{"Content-MD5", md5Base64(earlier.substr(0, data.size()))}}, data,
                        Encoding::kLength);
        break;
      case Send::kWrongPayloadHash:
        r = sendEncoded(conn, "/b/k", signedWithPayloadHash(sha256Hex(earlier.substr(0, data.size()))), data,
                        Encoding::kLength);
        break;
      case Send::kCutShort:
        ASSERT_TRUE(conn.send("PUT /b/k HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string(data.size()) + "\r\n\r\n" + data.substr(0, data.size() / 2)));
        break;
    }
    if (c.send == Send::kCutShort) {
      connection.reset();
      for (int i = 0; i < 500 && store.server().openConnections() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(store.server().openConnections(), 0u);
      EXPECT_EQ(store.server().journal().size(), journalBefore);
    } else {
      EXPECT_EQ(r.status, c.status) << r.body;
      EXPECT_EQ(storeTag(r.body, "Code"), c.code);
      const auto journal = store.server().journal();
      ASSERT_EQ(journal.size(), journalBefore + 1);
      if (c.send != Send::kAwsChunked) {
        EXPECT_EQ(journal.back().bodySize, data.size());
        EXPECT_EQ(journal.back().bodySha256, sha256Hex(data));
      }
    }
    if (c.status == 200) {
      EXPECT_EQ(r.header("ETag"), "\"" + md5Hex(data) + "\"");
      EXPECT_TRUE(store.objectData("b", "k") == data);
      StoreClient(store).send("DELETE", "/b/k");
    } else {
      EXPECT_FALSE(store.objectData("b", "k").has_value());
    }
  }
}

// Malformed aws-chunked framing is refused whole and nothing is stored.
TEST(FakeObjectStoreTest, MalformedAwsChunkedBodiesAreRefused) {
  FakeObjectStore store;
  store.createBucket("b");
  const std::string data = randomBytes(3000, 23);
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"size not hex", "zz;chunk-signature=00\r\n" + data + "\r\n0;chunk-signature=00\r\n\r\n"},
      {"size with a sign", "+bb8\r\n" + data + "\r\n0\r\n\r\n"},
      {"empty size line", "\r\n" + data + "\r\n0\r\n\r\n"},
      {"size past the body", "ffff\r\n" + data + "\r\n0\r\n\r\n"},
      {"data not followed by CRLF", "bb7\r\n" + data + "\r\n0\r\n\r\n"},
      {"no last chunk", "bb8\r\n" + data + "\r\n"},
      {"size line without CRLF", "bb8"},
      {"trailer without a colon", "bb8\r\n" + data + "\r\n0\r\nx-amz-checksum-crc32\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreClient client(store);
    auto r = client.send("PUT", "/b/k", {{"Content-Encoding", "aws-chunked"}}, c.body);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(storeTag(r.body, "Code"), "IncompleteBody");
    EXPECT_FALSE(store.objectData("b", "k").has_value());
  }
  StoreClient client(store);
  auto good = client.send("PUT", "/b/k", {{"Content-Encoding", "aws-chunked"}},
                          "bb8;chunk-signature=00\r\n" + data + "\r\n0;chunk-signature=00\r\n\r\n");
  EXPECT_EQ(good.status, 200) << good.body;
  EXPECT_TRUE(store.objectData("b", "k") == data);
}

// Completing an upload keeps its parts as the object: the object reads whole and in ranges, lists
// and heads with its size, and a copy made before it was ever read holds the same bytes; in the
// vendor dialect its CRC-64 (combined from the parts') is the whole object's.
TEST(FakeObjectStoreTest, CompletedUploadReadsListsAndCopiesAsOneObject) {
  for (auto dialect : {ObjectDialect::kS3, ObjectDialect::kVos}) {
    const bool vos = dialect == ObjectDialect::kVos;
    SCOPED_TRACE(vos ? "vos" : "s3");
    FakeObjectStore::Options options;
    options.dialect = dialect;
    FakeObjectStore store(options);
    store.createBucket("b");
    StoreClient c(store);
    const std::string id = storeTag(c.send("POST", "/b/m?uploads").body, "UploadId");
    ASSERT_FALSE(id.empty());
    // Sizes that are not multiples of 8 or of one another, so every combining step counts.
    const std::string parts[] = {randomBytes((1u << 20) + 3, 11), randomBytes(4097, 12), randomBytes(1, 13)};
    std::string doc = "<CompleteMultipartUpload>", whole;
    for (int i = 0; i < 3; ++i) {
      auto up = c.send("PUT", "/b/m?partNumber=" + std::to_string(i + 1) + "&uploadId=" + id, {}, parts[i]);
      ASSERT_EQ(up.status, 200) << up.body;
      if (vos) {
        EXPECT_EQ(up.header("x-vos-hash-crc64ecma"), std::to_string(crc64(parts[i])));
      }
      doc += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" + md5Hex(parts[i]) + "</ETag></Part>";
      whole += parts[i];
    }
    auto done = c.send("POST", "/b/m?uploadId=" + id, {}, doc + "</CompleteMultipartUpload>");
    ASSERT_EQ(done.status, 200) << done.body;
    if (vos) {
      EXPECT_EQ(done.header("x-vos-hash-crc64ecma"), std::to_string(crc64(whole)));
    }
    const std::string p = vos ? "x-vos-" : "x-amz-";
    ASSERT_EQ(c.send("PUT", "/b/copy", {{p + "copy-source", "/b/m"}}).status, 200);
    EXPECT_NE(c.send("GET", "/b?list-type=2&prefix=m").body.find("<Size>" + std::to_string(whole.size()) + "</Size>"),
              std::string::npos);
    EXPECT_EQ(c.send("HEAD", "/b/m").header("Content-Length"), std::to_string(whole.size()));
    // Ranges before the object is ever read whole: inside one part, a part's first and last
    // bytes, across part boundaries, the object's last byte and a suffix.
    const uint64_t p1 = parts[0].size(), p2 = p1 + parts[1].size();
    const std::pair<uint64_t, uint64_t> ranges[] = {
        {0, 0}, {5, 1000}, {p1 - 1, p1 - 1}, {p1, p1}, {p1, p2 - 1}, {p1 + 7, p2 - 2},
        {p1 - 6, p1 + 4}, {p2 - 1, p2}, {0, p2}, {p2, p2}, {3, p2 + 100}};
    for (const auto& [first, last] : ranges) {
      SCOPED_TRACE(std::to_string(first) + "-" + std::to_string(last));
      auto r = c.send("GET", "/b/m", {{"Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last)}});
      const uint64_t end = std::min<uint64_t>(last, whole.size() - 1);
      EXPECT_EQ(r.status, 206);
      EXPECT_EQ(r.header("Content-Range"), "bytes " + std::to_string(first) + "-" + std::to_string(end) + "/" +
                                               std::to_string(whole.size()));
      EXPECT_TRUE(r.body == whole.substr(first, end - first + 1));
    }
    auto suffix = c.send("GET", "/b/m", {{"Range", "bytes=-4099"}});
    EXPECT_EQ(suffix.status, 206);
    EXPECT_TRUE(suffix.body == whole.substr(whole.size() - 4099));
    auto range = c.send("GET", "/b/m", {{"Range", "bytes=1048570-1048580"}});
    EXPECT_EQ(range.status, 206);
    EXPECT_TRUE(range.body == whole.substr(1048570, 11));
    EXPECT_TRUE(c.send("GET", "/b/m").body == whole);
    // Ranges of the object once it was read whole.
    EXPECT_TRUE(c.send("GET", "/b/m", {{"Range", "bytes=5-1000"}}).body == whole.substr(5, 996));
    EXPECT_TRUE(store.objectData("b", "copy") == whole);
  }
}

TEST(FakeObjectStoreTest, PutGetHeadDeleteInBothDialects) {
  for (auto dialect : {ObjectDialect::kS3, ObjectDialect::kVos}) {
    const bool vos = dialect == ObjectDialect::kVos;
    const std::string p = vos ? "x-vos-" : "x-amz-";
    SCOPED_TRACE(vos ? "vos" : "s3");
    FakeObjectStore::Options options;
    options.dialect = dialect;
    FakeObjectStore store(options);
    store.createBucket("alpha");
    StoreClient c(store);
    std::string data = randomBytes(100000, 5);
    // The vendor sends "/" inside keys as %2F; S3 keeps it.
    std::string target = vos ? "/alpha/dir%2Fa%20b.txt" : "/alpha/dir/a%20b.txt";
    auto put = c.send("PUT", target,
                      {{"Content-MD5", md5Base64(data)}, {p + "meta-Color", "blue"}, {"Content-Type", "app/x"}},
                      data);
    ASSERT_EQ(put.status, 200) << put.body;
    EXPECT_EQ(put.header("ETag"), "\"" + md5Hex(data) + "\"");
    EXPECT_FALSE(put.header(vos ? "x-vos-request-id" : "x-amz-request-id").empty());
    EXPECT_FALSE(put.header("x-vos-request-id").empty());  // read in both dialects
    if (vos) {
      EXPECT_EQ(put.header("x-vos-hash-crc64ecma"), std::to_string(crc64(data)));
    }
    EXPECT_EQ(store.objectData("alpha", "dir/a b.txt"), data);
    EXPECT_EQ(store.objectMetadata("alpha", "dir/a b.txt").at(p + "meta-color"), "blue");

    auto get = c.send("GET", target);
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, data);
    EXPECT_EQ(get.header(p + "meta-color"), "blue");
    EXPECT_EQ(get.header("Content-Type"), "app/x");
    EXPECT_FALSE(get.header("Last-Modified").empty());

    auto head = c.send("HEAD", target);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), "100000");
    if (vos) {
      EXPECT_EQ(head.header("x-vos-object-type"), "Normal");
    }

    auto badMd5 = c.send("PUT", target, {{"Content-MD5", md5Base64("other")}}, data);
    EXPECT_EQ(badMd5.status, 400);
    EXPECT_EQ(storeTag(badMd5.body, "Code"), "BadDigest");

    EXPECT_EQ(c.send("DELETE", target).status, 204);
    auto missing = c.send("GET", target);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(storeTag(missing.body, "Code"), "NoSuchKey");
    EXPECT_FALSE(storeTag(missing.body, "RequestId").empty());
    auto headMissing = c.send("HEAD", target);
    EXPECT_EQ(headMissing.status, 404);
    if (vos) {  // bodiless errors carry the document in Base64 headers
      EXPECT_EQ(headMissing.header("x-vos-ec"), "NoSuchKey");
      auto doc = base64Decode(headMissing.header("x-vos-err"));
      ASSERT_TRUE(doc.has_value());
      EXPECT_EQ(storeTag(*doc, "Code"), "NoSuchKey");
    }
    auto noBucket = c.send("GET", "/nobucket/k");
    EXPECT_EQ(storeTag(noBucket.body, "Code"), "NoSuchBucket");
  }
}

TEST(FakeObjectStoreTest, VirtualHostAddressing) {
  FakeObjectStore::Options options;
  options.endpoint = "s3.localhost";
  FakeObjectStore store(options);
  store.createBucket("alpha");
  StoreClient c(store, "alpha.s3.localhost:" + std::to_string(store.server().port()));
  EXPECT_EQ(c.send("PUT", "/dir/k", {}, "v").status, 200);
  EXPECT_EQ(store.objectData("alpha", "dir/k"), "v");
  EXPECT_EQ(c.send("GET", "/dir/k").body, "v");
}

TEST(FakeObjectStoreTest, Ranges) {
  for (auto dialect : {ObjectDialect::kS3, ObjectDialect::kVos}) {
    FakeObjectStore::Options options;
    options.dialect = dialect;
    FakeObjectStore store(options);
    store.createBucket("b");
    store.putObject("b", "k", "0123456789");
    StoreClient c(store);
    struct Case {
      std::string range;
      Headers extra;
      int status;
      std::string body;
      std::string contentRange;
    };
    std::vector<Case> cases = {
        {"bytes=0-3", {}, 206, "0123", "bytes 0-3/10"},
        {"bytes=7-", {}, 206, "789", "bytes 7-9/10"},
        {"bytes=-2", {}, 206, "89", "bytes 8-9/10"},
        {"bytes=5-100", {}, 206, "56789", "bytes 5-9/10"},
        {"bytes=3-1", {}, 200, "0123456789", ""},  // invalid: ignored
    };
    if (dialect == ObjectDialect::kS3) {
      cases.push_back({"bytes=10-20", {}, 416, "", "bytes */10"});
    } else {
      // The vendor's legacy behaviour gives the whole object; the standard behaviour 416.
      cases.push_back({"bytes=10-20", {}, 200, "0123456789", ""});
      cases.push_back({"bytes=10-20", {{"x-vos-range-behavior", "standard"}}, 416, "", "bytes */10"});
    }
    for (const auto& cs : cases) {
      SCOPED_TRACE(cs.range);
      Headers h = cs.extra;
      h.emplace_back("Range", cs.range);
      auto r = c.send("GET", "/b/k", h);
      EXPECT_EQ(r.status, cs.status);
      if (cs.status != 416) {
        EXPECT_EQ(r.body, cs.body);
      } else {
        EXPECT_EQ(storeTag(r.body, "Code"), "InvalidRange");
      }
      EXPECT_EQ(r.header("Content-Range"), cs.contentRange);
    }
  }
}

TEST(FakeObjectStoreTest, CopyWithDirectivesAndForbidOverwrite) {
  FakeObjectStore::Options options;
  options.dialect = ObjectDialect::kVos;
  FakeObjectStore store(options);
  store.createBucket("src");
  store.createBucket("dst");
  store.putObject("src", "a/b", "payload", {{"x-vos-meta-one", "1"}});
  StoreClient c(store);
  auto copy = c.send("PUT", "/dst/c", {{"x-vos-copy-source", "/src/a%2Fb"}});
  ASSERT_EQ(copy.status, 200) << copy.body;
  EXPECT_EQ(copy.header("ETag"), "\"" + md5Hex("payload") + "\"");
  EXPECT_EQ(copy.header("x-vos-hash-crc64ecma"), std::to_string(crc64("payload")));
  EXPECT_EQ(store.objectData("dst", "c"), "payload");
  EXPECT_EQ(store.objectMetadata("dst", "c").at("x-vos-meta-one"), "1");  // copied
  auto replace = c.send("PUT", "/dst/d",
                        {{"x-vos-copy-source", "/src/a%2Fb"}, {"x-vos-metadata-directive", "Replace"},
                         {"x-vos-meta-two", "2"}});
  ASSERT_EQ(replace.status, 200);
  auto meta = store.objectMetadata("dst", "d");
  EXPECT_EQ(meta.count("x-vos-meta-one"), 0u);
  EXPECT_EQ(meta.at("x-vos-meta-two"), "2");
  auto forbidden = c.send("PUT", "/dst/d", {{"x-vos-copy-source", "/src/a%2Fb"}, {"x-vos-forbid-overwrite", "true"}});
  EXPECT_EQ(forbidden.status, 409);
  EXPECT_EQ(storeTag(forbidden.body, "Code"), "FileAlreadyExists");
  auto forbiddenPut = c.send("PUT", "/dst/d", {{"x-vos-forbid-overwrite", "true"}}, "x");
  EXPECT_EQ(storeTag(forbiddenPut.body, "Code"), "FileAlreadyExists");
  auto missing = c.send("PUT", "/dst/e", {{"x-vos-copy-source", "/src/none"}});
  EXPECT_EQ(storeTag(missing.body, "Code"), "NoSuchKey");
}

TEST(FakeObjectStoreTest, DeleteMultipleQuietAndVerboseWithPerKeyErrors) {
  FakeObjectStore store;
  store.createBucket("b");
  for (auto k : {"k1", "k2", "k3"}) store.putObject("b", k, "x");
  store.failDeletesOf("b", "k2");
  StoreClient c(store);
  std::string body =
      "<Delete><Quiet>false</Quiet><Object><Key>k1</Key></Object><Object><Key>k2</Key></Object>"
      "<Object><Key>k9</Key></Object></Delete>";
  auto r = c.send("POST", "/b?delete", {{"Content-MD5", md5Base64(body)}}, body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("<Deleted><Key>k1</Key></Deleted>"), std::string::npos);
  EXPECT_NE(r.body.find("<Deleted><Key>k9</Key></Deleted>"), std::string::npos);  // absent is fine
  EXPECT_NE(r.body.find("<Error><Key>k2</Key><Code>AccessDenied</Code>"), std::string::npos);
  EXPECT_EQ(store.listKeys("b"), (std::vector<std::string>{"k2", "k3"}));

  std::string quiet = "<Delete><Quiet>true</Quiet><Object><Key>k3</Key></Object><Object><Key>k2</Key></Object></Delete>";
  auto q = c.send("POST", "/b?delete", {}, quiet);
  EXPECT_EQ(q.body.find("<Deleted>"), std::string::npos);
  EXPECT_NE(q.body.find("<Error><Key>k2</Key>"), std::string::npos);
  EXPECT_EQ(store.listKeys("b"), (std::vector<std::string>{"k2"}));

  auto bad = c.send("POST", "/b?delete", {{"Content-MD5", md5Base64("x")}}, quiet);
  EXPECT_EQ(storeTag(bad.body, "Code"), "BadDigest");
  auto malformed = c.send("POST", "/b?delete", {}, "<Delete>");
  EXPECT_EQ(storeTag(malformed.body, "Code"), "MalformedXML");
}

TEST(FakeObjectStoreTest, MultipartLifecycle) {
  for (auto dialect : {ObjectDialect::kS3, ObjectDialect::kVos}) {
    const bool vos = dialect == ObjectDialect::kVos;
    SCOPED_TRACE(vos ? "vos" : "s3");
    FakeObjectStore::Options options;
    options.dialect = dialect;
    options.minPartSize = 1000;
    FakeObjectStore store(options);
    store.createBucket("b");
    store.putObject("b", "src", "ABCDEFGHIJ");
    StoreClient c(store);
    const std::string p = vos ? "x-vos-" : "x-amz-";
    auto init = c.send("POST", "/b/big?uploads", {{p + "meta-m", "v"}});
    ASSERT_EQ(init.status, 200);
    std::string id = storeTag(init.body, "UploadId");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(store.uploadsInProgress("b"), 1u);

    std::string p1 = randomBytes(2000, 1), p2 = randomBytes(1500, 2);
    auto u1 = c.send("PUT", "/b/big?partNumber=1&uploadId=" + id, {{"Content-MD5", md5Base64(p1)}}, p1);
    ASSERT_EQ(u1.status, 200);
    EXPECT_EQ(u1.header("ETag"), "\"" + md5Hex(p1) + "\"");
    auto u2 = c.send("PUT", "/b/big?partNumber=2&uploadId=" + id, {}, p2);
    auto u3 = c.send("PUT", "/b/big?partNumber=3&uploadId=" + id,
                     {{p + "copy-source", "/b/src"}, {p + "copy-source-range", "bytes=2-5"}});
    ASSERT_EQ(u3.status, 200) << u3.body;
    EXPECT_EQ(storeTag(u3.body, "ETag"), "&quot;" + md5Hex("CDEF") + "&quot;");
    auto cond = c.send("PUT", "/b/big?partNumber=4&uploadId=" + id,
                       {{p + "copy-source", "/b/src"}, {p + "copy-source-if-match", "\"nope\""}});
    EXPECT_EQ(cond.status, 412);
    EXPECT_EQ(storeTag(c.send("PUT", "/b/big?partNumber=1&uploadId=nope", {}, "x").body, "Code"), "NoSuchUpload");
    EXPECT_EQ(storeTag(c.send("PUT", "/b/big?partNumber=0&uploadId=" + id, {}, "x").body, "Code"), "InvalidArgument");

    auto lp = c.send("GET", "/b/big?uploadId=" + id + "&max-parts=2");
    EXPECT_EQ(storeTag(lp.body, "IsTruncated"), "true");
    EXPECT_EQ(storeTag(lp.body, "NextPartNumberMarker"), "2");
    auto lp2 = c.send("GET", "/b/big?uploadId=" + id + "&part-number-marker=2");
    EXPECT_EQ(storeTag(lp2.body, "PartNumber"), "3");
    EXPECT_EQ(storeTag(lp2.body, "Size"), "4");
    auto lu = c.send("GET", "/b?uploads");
    EXPECT_EQ(storeTag(lu.body, "UploadId"), id);
    EXPECT_EQ(storeTag(lu.body, "Key"), "big");

    auto doc = [&](std::vector<std::pair<int, std::string>> parts) {
      std::string x = "<CompleteMultipartUpload>";
      for (auto& [n, e] : parts)
        x += "<Part><PartNumber>" + std::to_string(n) + "</PartNumber><ETag>" + e + "</ETag></Part>";
      return x + "</CompleteMultipartUpload>";
    };
    std::string e1 = md5Hex(p1), e2 = md5Hex(p2), e3 = md5Hex("CDEF");
    struct Bad {
      std::string body;
      std::string code;
    } bads[] = {
        {doc({{2, e2}, {1, e1}}), "InvalidPartOrder"},
        {doc({{1, e1}, {2, e1}}), "InvalidPart"},
        {doc({{1, e1}, {5, e1}}), "InvalidPart"},
        {doc({{1, e1}, {3, e3}, {2, e2}}), "InvalidPartOrder"},
        {doc({{3, e3}, {4, e1}}), "InvalidPart"},
        {doc({}), "MalformedXML"},
    };
    for (const auto& b : bads) {
      auto r = c.send("POST", "/b/big?uploadId=" + id, {}, b.body);
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(storeTag(r.body, "Code"), b.code) << b.body;
    }
    // Part 3 is 4 bytes: it may only be the last one.
    ASSERT_EQ(c.send("PUT", "/b/big?partNumber=5&uploadId=" + id, {}, p1).status, 200);
    auto small = c.send("POST", "/b/big?uploadId=" + id, {}, doc({{3, e3}, {5, e1}}));
    EXPECT_EQ(storeTag(small.body, "Code"), "EntityTooSmall");
    auto done = c.send("POST", "/b/big?uploadId=" + id, {}, doc({{1, "\"" + e1 + "\""}, {2, e2}, {3, e3}}));
    ASSERT_EQ(done.status, 200) << done.body;
    std::string whole = p1 + p2 + "CDEF";
    EXPECT_EQ(store.objectData("b", "big"), whole);
    EXPECT_EQ(store.objectMetadata("b", "big").at(p + "meta-m"), "v");
    std::string raw;
    for (auto e : {e1, e2, e3})
      for (std::size_t i = 0; i < e.size(); i += 2) raw.push_back(static_cast<char>(std::stoi(e.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(storeTag(done.body, "ETag"), "&quot;" + md5Hex(raw) + "-3&quot;");
    if (vos) {
      EXPECT_EQ(done.header("x-vos-hash-crc64ecma"), std::to_string(crc64(whole)));
    }
    EXPECT_EQ(store.uploadsInProgress("b"), 0u);
    EXPECT_EQ(storeTag(c.send("POST", "/b/big?uploadId=" + id, {}, doc({{1, e1}})).body, "Code"), "NoSuchUpload");

    auto init2 = c.send("POST", "/b/other?uploads");
    std::string id2 = storeTag(init2.body, "UploadId");
    EXPECT_EQ(c.send("DELETE", "/b/other?uploadId=" + id2).status, 204);
    EXPECT_EQ(storeTag(c.send("DELETE", "/b/other?uploadId=" + id2).body, "Code"), "NoSuchUpload");
  }
}

TEST(FakeObjectStoreTest, VersionedBucketKeepsVersionsAndDeleteMarkers) {
  FakeObjectStore store;
  store.createBucket("v", true);
  StoreClient c(store);
  auto a = c.send("PUT", "/v/k", {}, "one");
  auto b = c.send("PUT", "/v/k", {}, "two");
  std::string va = a.header("x-amz-version-id"), vb = b.header("x-amz-version-id");
  ASSERT_FALSE(va.empty());
  EXPECT_NE(va, vb);
  EXPECT_EQ(c.send("GET", "/v/k?versionId=" + va).body, "one");
  auto del = c.send("DELETE", "/v/k");
  EXPECT_EQ(del.header("x-amz-delete-marker"), "true");
  EXPECT_EQ(c.send("GET", "/v/k").status, 404);
  EXPECT_EQ(store.versionCount("v", "k"), 3u);
  auto list = c.send("GET", "/v?versions");
  EXPECT_NE(list.body.find("<DeleteMarker><Key>k</Key>"), std::string::npos);
  EXPECT_NE(list.body.find("<VersionId>" + va + "</VersionId><IsLatest>false</IsLatest>"), std::string::npos);
  // Removing the marker brings the object back.
  EXPECT_EQ(c.send("DELETE", "/v/k?versionId=" + del.header("x-amz-version-id")).status, 204);
  EXPECT_EQ(c.send("GET", "/v/k").body, "two");
}

TEST(FakeObjectStoreTest, StoreFaults) {
  FakeObjectStore::Options options;
  options.dialect = ObjectDialect::kVos;
  FakeObjectStore store(options);
  store.createBucket("b");
  store.putObject("b", "k", "data");
  StoreClient c(store);
  store.rewriteResponses("GET", "/b/", FakeObjectStore::wrongCrc64());
  auto wrong = c.send("GET", "/b/k");
  EXPECT_EQ(wrong.status, 200);
  EXPECT_NE(wrong.header("x-vos-hash-crc64ecma"), std::to_string(crc64("data")));
  EXPECT_EQ(c.send("GET", "/b/k").header("x-vos-hash-crc64ecma"), std::to_string(crc64("data")));

  store.server().addFaults("GET", "/b", {store.errorFault(403, "SignatureDoesNotMatch", "bad"),
                                          store.errorFault(503, "ServiceUnavailable", "busy"),
                                          FakeFault::withStatus(200, "<Error><Code>InternalError</Code></Error>"),
                                          FakeFault::withStatus(200, "<ListBucketResult><Name>b"),
                                          FakeFault::withStatus(200, "")});
  auto r1 = c.send("GET", "/b/k");
  EXPECT_EQ(r1.status, 403);
  EXPECT_EQ(storeTag(r1.body, "Code"), "SignatureDoesNotMatch");
  EXPECT_FALSE(r1.header("x-vos-request-id").empty());
  EXPECT_EQ(c.send("GET", "/b/k").status, 503);
  EXPECT_EQ(storeTag(c.send("GET", "/b/k").body, "Code"), "InternalError");
  EXPECT_EQ(c.send("GET", "/b?prefix=").body, "<ListBucketResult><Name>b");
  EXPECT_EQ(c.send("GET", "/b/k").body, "");
  EXPECT_EQ(c.send("GET", "/b/k").body, "data");
}

// The store checks signatures when it has keys: the computed vectors, sent over the wire.
TEST(FakeObjectStoreTest, SignedRequestsOverTheWire) {
  FakeObjectStore::Options options;
  options.dialect = ObjectDialect::kVos;
  options.endpoint = "vos.localhost";
  options.checkClockSkew = false;
  options.credentials = {{"plainid", "testsecret", "", false}};
  FakeObjectStore store(options);
  store.createBucket("alpha");
  store.putObject("alpha", "dir/a b.txt", "0123456789abc");
  StoreClient c(store, "alpha.vos.localhost");
  Headers h = {{"Content-Type", "text/plain"}, {"Range", "bytes=0-9"},
               {"x-vos-range-behavior", "standard"}, {"X-Vos-Content-Sha256", "UNSIGNED-PAYLOAD"},
               {"X-Vos-Date", "20230102T100000Z"}};
  Headers signedH = h;
  signedH.emplace_back("Authorization",
                       "VOS4-HMAC-SHA256 Credential=plainid/20230102/region-1/vos/xketykp_k1_gbbwppw,"
                       "Signature=05d307df54635c3e65803c9749924dc9c3e133fca3e448727d4cfa0f68bf91b5");
  auto ok = c.send("GET", "/dir%2Fa%20b.txt", signedH);
  EXPECT_EQ(ok.status, 206) << ok.body;
  EXPECT_EQ(ok.body, "0123456789");
  auto anonymous = c.send("GET", "/dir%2Fa%20b.txt", h);
  EXPECT_EQ(anonymous.status, 403);
  EXPECT_EQ(storeTag(anonymous.body, "Code"), "AccessDenied");
  Headers tampered = signedH;
  tampered[1].second = "bytes=0-8";  // Range is not signed by this scheme...
  EXPECT_EQ(c.send("GET", "/dir%2Fa%20b.txt", tampered).status, 206);
  tampered[2].second = "standarD";  // ...but x-vos-* headers are.
  auto bad = c.send("GET", "/dir%2Fa%20b.txt", tampered);
  EXPECT_EQ(bad.status, 403);
  EXPECT_EQ(storeTag(bad.body, "Code"), "SignatureDoesNotMatch");
  EXPECT_NE(bad.body.find("<StringToSign>VOS4-HMAC-SHA256\n20230102T100000Z"), std::string::npos);
  EXPECT_EQ(store.server().countRequests("GET"), 4u);
}

TEST(FakeObjectStoreTest, ClockSkewIsRefusedByDefault) {
  FakeObjectStore::Options options;
  options.credentials = {{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "", false}};
  FakeObjectStore store(options);
  store.createBucket("johnsmith");
  StoreClient c(store);
  auto r = c.send("GET", "/johnsmith/", {{"Date", "Tue, 27 Mar 2007 19:44:46 +0000"},
                                        {"Authorization", "AWS AKIAIOSFODNN7EXAMPLE:c2WLPFtWHVgbEmeEG93a4cG37dM="}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(storeTag(r.body, "Code"), "RequestTimeTooSkewed");
}

}  // namespace
}  // namespace qvo::testing

namespace qvo::testing {
namespace {

TEST(FakeObjectStoreTest, ManyClientsAtOnce) {
  FakeObjectStore store;
  store.createBucket("b");
  constexpr int kThreads = 8, kRounds = 40;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      StoreClient c(store);
      for (int i = 0; i < kRounds; ++i) {
        std::string key = "/b/t" + std::to_string(t) + "/k" + std::to_string(i);
        std::string data = randomBytes(1000 + static_cast<std::size_t>(i), static_cast<unsigned>(t * 1000 + i));
        if (c.send("PUT", key, {}, data).status != 200) ++failures;
        if (c.send("GET", key).body != data) ++failures;
        if (c.send("GET", "/b?list-type=2&prefix=t" + std::to_string(t) + "/&max-keys=5").status != 200) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(store.listKeys("b").size(), static_cast<std::size_t>(kThreads * kRounds));
  EXPECT_EQ(store.server().countRequests(), static_cast<std::size_t>(3 * kThreads * kRounds));
}

}  // namespace
}  // namespace qvo::testing
