// Work the fake object store does per request, which must not grow with what it holds: reads of
// objects as they were uploaded go over no whole object, and a listing page walks only the keys it
// names, whatever the bucket holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "helpers/raw_http_client.h"
#include "helpers/run_program.h"
#include "testing/fake_object_store.h"

namespace qvo::testing {
namespace {

struct PerfReply {
  int status = 0;
  std::string body;
  RawHttpConnection::Response raw;
};

// One connection to the store, unauthenticated, path style.
class PerfClient {
 public:
  explicit PerfClient(FakeObjectStore& store) : conn_(store.server().port()) {}

  PerfReply send(const std::string& method, const std::string& target,
                 const std::vector<std::pair<std::string, std::string>>& headers = {}, const std::string& body = "") {
    const std::string req = requestText(method, target, "127.0.0.1", headers, body);
    EXPECT_TRUE(conn_.send(req));
    PerfReply r;
    r.raw = conn_.readResponse(method == "HEAD");
    r.status = r.raw.status;
    r.body = r.raw.body;
    return r;
  }

 private:
  RawHttpConnection conn_;
};

std::string perfTag(const std::string& s, const std::string& name) {
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  std::size_t a = s.find(open);
  if (a == std::string::npos) return {};
  a += open.size();
  std::size_t b = s.find(close, a);
  return b == std::string::npos ? std::string() : s.substr(a, b - a);
}

// Every value of `name` in the document, in order.
std::vector<std::string> perfTags(const std::string& s, const std::string& name) {
  std::vector<std::string> out;
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  for (std::size_t a = s.find(open); a != std::string::npos; a = s.find(open, a)) {
    a += open.size();
    std::size_t b = s.find(close, a);
    if (b == std::string::npos) break;
    out.push_back(s.substr(a, b - a));
    a = b;
  }
  return out;
}

class FakeObjectPerfTest : public ::testing::TestWithParam<ObjectDialect> {};

// A multipart object is read by ranges inside one part, across part boundaries, over all parts,
// by suffix and whole, large and small bodies alike, every byte right, and no read joins its
// parts; a plain object's first read after its upload (its Content-MD5 in the vendor dialect)
// digests nothing either.
TEST_P(FakeObjectPerfTest, ReadsOfUploadedObjectsGoOverNoWholeObject) {
  FakeObjectStore::Options options;
  options.dialect = GetParam();
  options.minPartSize = 1;
  FakeObjectStore store(options);
  store.createBucket("b");
  PerfClient c(store);
  const std::string id = perfTag(c.send("POST", "/b/m?uploads").body, "UploadId");
  ASSERT_FALSE(id.empty());
  const std::string parts[] = {randomBytes(200003, 21), randomBytes(70001, 22), randomBytes(5, 23),
                               randomBytes(90000, 24)};
  std::string doc = "<CompleteMultipartUpload>", whole;
  for (int i = 0; i < 4; ++i) {
    auto up = c.send("PUT", "/b/m?partNumber=" + std::to_string(i + 1) + "&uploadId=" + id, {}, parts[i]);
    ASSERT_EQ(up.status, 200) << up.body;
    doc += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" + md5Hex(parts[i]) + "</ETag></Part>";
    whole += parts[i];
  }
  ASSERT_EQ(c.send("POST", "/b/m?uploadId=" + id, {}, doc + "</CompleteMultipartUpload>").status, 200);
  const std::string plain = randomBytes(300001, 25);
  ASSERT_EQ(c.send("PUT", "/b/plain", {}, plain).status, 200);

  const std::uint64_t before = FakeObjectStore::wholeObjectPasses();
  const std::uint64_t b1 = parts[0].size(), b2 = b1 + parts[1].size(), b3 = b2 + parts[2].size();
  const std::uint64_t size = whole.size();
  // The Range header ("" for a whole read) and the bytes it asks for.
  const std::string r = "bytes=";
  const std::vector<std::pair<std::string, std::pair<std::uint64_t, std::uint64_t>>> rows = {
      {r + "10-20", {10, 20}},                                                        // inside the first part
      {r + std::to_string(b1 - 3) + "-" + std::to_string(b1 + 2), {b1 - 3, b1 + 2}},  // a small range across
      {r + std::to_string(b2 - 1) + "-" + std::to_string(b3), {b2 - 1, b3}},          // over the 5-byte part
      {r + "100-" + std::to_string(size - 100), {100, size - 100}},                   // over every part
      {r + std::to_string(b3) + "-", {b3, size - 1}},                                 // the last part, open
      {r + "-90001", {size - 90001, size - 1}},                                       // a suffix
      {"", {0, size - 1}},                                                            // the whole object
  };
  for (const auto& [range, span] : rows) {
    SCOPED_TRACE(range);
    auto got = range.empty() ? c.send("GET", "/b/m") : c.send("GET", "/b/m", {{"Range", range}});
    EXPECT_EQ(got.status, range.empty() ? 200 : 206);
    EXPECT_TRUE(got.body == whole.substr(span.first, span.second - span.first + 1))
        << "got " << got.body.size() << " bytes";
  }
  auto head = c.send("HEAD", "/b/plain");
  auto read = c.send("GET", "/b/plain", {{"Range", "bytes=5-9"}});
  EXPECT_TRUE(read.body == plain.substr(5, 5));
  if (GetParam() == ObjectDialect::kVos) {
    EXPECT_EQ(head.raw.header("Content-MD5"), md5Base64(plain));
    EXPECT_EQ(read.raw.header("Content-MD5"), md5Base64(plain));
  }
  // Its size, as the cache's namespace learns it, without joining the parts.
  EXPECT_EQ(store.objectSize("b", "m"), std::optional<std::uint64_t>(size));
  EXPECT_EQ(store.objectSize("b", "missing"), std::nullopt);
  // Ranges as the cache's storage node takes them from its back end: inside a part, a view of it;
  // across parts, those bytes alone; none past the end.
  for (const auto& [range, span] : rows) {
    SCOPED_TRACE("objectRange " + range);
    const std::uint64_t n = span.second - span.first + 1;
    const auto got = store.objectRange("b", "m", span.first, n);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->second == whole.substr(span.first, n));
  }
  const auto inside = store.objectRange("b", "m", b1 + 1, 100);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->first->size(), parts[1].size()) << "a range inside a part is a view of the part";
  EXPECT_EQ(store.objectRange("b", "m", size - 1, 2), std::nullopt);
  EXPECT_EQ(store.objectRange("b", "m", size + 1, 0), std::nullopt);
  EXPECT_EQ(store.objectRange("b", "missing", 0, 0), std::nullopt);
  EXPECT_EQ(FakeObjectStore::wholeObjectPasses(), before);

  // A copy asks for the bytes whole: the store joins the parts once, and reads still agree.
  const std::string p = GetParam() == ObjectDialect::kVos ? "x-vos-" : "x-amz-";
  ASSERT_EQ(c.send("PUT", "/b/copy", {{p + "copy-source", "/b/m"}}).status, 200);
  EXPECT_TRUE(c.send("GET", "/b/copy").body == whole);
  EXPECT_TRUE(c.send("GET", "/b/m", {{"Range", rows[1].first}}).body == whole.substr(b1 - 3, 6));
}

// A page of a bucket of 20,000 keys in 200 directories walks the keys it names (and the one that
// ends it), not the keys before its marker nor those under the common prefixes it names, and
// names what a full walk would.
TEST_P(FakeObjectPerfTest, AListingPageWalksOnlyTheKeysItNames) {
  FakeObjectStore::Options options;
  options.dialect = GetParam();
  FakeObjectStore store(options);
  store.createBucket("big");
  char name[32];
  for (int d = 0; d < 200; ++d) {
    for (int k = 0; k < 100; ++k) {
      std::snprintf(name, sizeof name, "d%03d/k%03d", d, k);
      store.putObject("big", name, "");
    }
  }
  PerfClient c(store);
  struct Row {
    const char* query;
    std::vector<std::string> keys, prefixes;
    bool truncated;
  };
  const Row rows[] = {
      {"max-keys=3&marker=d150/k050", {"d150/k051", "d150/k052", "d150/k053"}, {}, true},
      {"max-keys=2&marker=d199/k097", {"d199/k098", "d199/k099"}, {}, false},
      {"max-keys=3&prefix=d120/&marker=d120/k090", {"d120/k091", "d120/k092", "d120/k093"}, {}, true},
      {"max-keys=3&delimiter=/", {}, {"d000/", "d001/", "d002/"}, true},
      {"max-keys=2&delimiter=/&marker=d100/k042", {}, {"d101/", "d102/"}, true},
      {"max-keys=5&delimiter=/&marker=d197/", {}, {"d198/", "d199/"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    const std::uint64_t before = store.listingKeysVisited();
    auto page = c.send("GET", std::string("/big?") + row.query);
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(perfTags(page.body, "Key"), row.keys);
    std::vector<std::string> prefixes;
    for (const std::string& p : perfTags(page.body, "CommonPrefixes")) prefixes.push_back(perfTag(p, "Prefix"));
    EXPECT_EQ(prefixes, row.prefixes);
    EXPECT_EQ(perfTag(page.body, "IsTruncated"), row.truncated ? "true" : "false");
    EXPECT_LE(store.listingKeysVisited() - before, row.keys.size() + row.prefixes.size() + 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, FakeObjectPerfTest, ::testing::Values(ObjectDialect::kS3, ObjectDialect::kVos),
                         [](const auto& info) { return info.param == ObjectDialect::kS3 ? "s3" : "vos"; });

}  // namespace
}  // namespace qvo::testing
