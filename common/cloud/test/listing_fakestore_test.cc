// Listing pages as the fake object store sends them (both dialects, on 127.0.0.1), read page by
// page the way the listing call walks them: the next request starts at the page's next marker,
// or at its last key when it names none.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/object/response/qvdc_list_objects_inner_response.h"
#include "helpers/listing_test_support.h"
#include "helpers/raw_http_client.h"
#include "testing/fake_object_store.h"

namespace {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;
using qvo::testing::RawHttpConnection;

// Encodes byte by byte, so a multi-byte UTF-8 character becomes several escapes, and '/' is
// escaped too: "dir/x" gives "dir%2Fx". The unsigned loop variable matters, since std::isalnum
// must not be given a negative value.
std::string percentEncode(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating NUL.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Each test runs once per dialect against its own store, whose bucket "b" already holds every key
// in keys_.
class ListingFakeStore : public ::testing::TestWithParam<ObjectDialect> {
 protected:
  void SetUp() override {
    FakeObjectStore::Options options;
    options.dialect = GetParam();
    store_ = std::make_unique<FakeObjectStore>(options);
    store_->createBucket("b");
    for (const auto& key : keys_) store_->putObject("b", key, "data of " + key);
  }

  // Opens a new connection per request. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value, so after a failure the body is still handed to the caller.
  std::string get(const std::string& target) {
    RawHttpConnection c(store_->server().port());
    EXPECT_TRUE(c.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto r = c.readResponse();
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }

  // Walks an object listing; returns the keys and the common prefixes in the order listed.
  std::pair<std::vector<std::string>, std::vector<std::string>> walk(const std::string& query) {
    std::vector<std::string> keys, prefixes;
    std::string marker;
    // The cap ends the walk if a marker fails to advance and the listing would otherwise repeat
    // forever.
    for (int pages = 0; pages < 100; ++pages) {
      QvdcListObjectsInnerResponse page;
      const std::string body = get("/b?" + query + (marker.empty() ? "" : "&marker=" + percentEncode(marker)));
      EXPECT_TRUE(page.parseXml(body)) << listing_test::statusText(page) << "\n" << body;
      for (const auto& e : *page.getObjectList()) {
        keys.push_back(*e->getKey());
        EXPECT_EQ(e->getEtag()->size(), 32u) << *e->getEtag();  // unquoted MD5 in hex
        // The body written in SetUp is "data of " plus the key, so "a&b" must report 8 + 3 = 11
        // bytes.
        EXPECT_EQ(e->getSize(), static_cast<int64_t>(("data of " + *e->getKey()).size()));
        EXPECT_GT(e->getLastModified(), since_);
        EXPECT_EQ(*e->getOwnerId(), "fakeowner");
        EXPECT_EQ(*e->getOwnerDisplayName(), "fake");
      }
      for (const auto& p : *page.getCommonPrefix()) prefixes.push_back(*p);
      if (!page.isTruncated()) return {keys, prefixes};
      // The fallback needs at least one object on the page: a truncated page holding only common
      // prefixes has to name its next marker.
      marker = QvoStrUtil::isEmpty(page.getNextMarker()) ? *page.getObjectList()->back()->getKey()
                                                         : *page.getNextMarker();
    }
    ADD_FAILURE() << "no end of listing";
    return {keys, prefixes};
  }

  // Kept in ascending byte order, because the tests compare listings with this order directly. The
  // names also exercise XML escaping, spaces and non-ASCII bytes.
  const std::vector<std::string> keys_ = {"a&b",     "a<c>",      "dir/sub/z", "dir/x", "dir/y",
                                          "q\"uote", "space key", "z",         "\xC3\xA9/\xC3\xBC"};
  // One hour before the fixture is built, in milliseconds, which leaves slack while still catching
  // a time read in the wrong unit.
  const int64_t since_ =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() -
      3600 * 1000;
  std::unique_ptr<FakeObjectStore> store_;
};

TEST_P(ListingFakeStore, PagesOfTwoWithADelimiter) {
  const auto [keys, prefixes] = walk("max-keys=2&delimiter=%2F");
  EXPECT_EQ(keys, (std::vector<std::string>{"a&b", "a<c>", "q\"uote", "space key", "z"}));
  // The three "dir/" keys collapse into one prefix. A prefix repeated on a later page would appear
  // twice here and fail.
  EXPECT_EQ(prefixes, (std::vector<std::string>{"dir/", "\xC3\xA9/"}));
}

TEST_P(ListingFakeStore, WholeBucketInPagesOfThree) {
  // Nine keys fill three pages exactly, so the end must come from the truncation flag, not from a
  // short page.
  const auto [keys, prefixes] = walk("max-keys=3");
  EXPECT_EQ(keys, keys_);
  EXPECT_TRUE(prefixes.empty());
}

TEST_P(ListingFakeStore, VersionTwoPageThroughTheObjectReader) {
  QvdcListObjectsInnerResponse page;
  ASSERT_TRUE(page.parseXml(get("/b?list-type=2&prefix=dir%2F&max-keys=10")));
  ASSERT_EQ(page.getObjectList()->size(), 3u);
  EXPECT_EQ(*page.getObjectList()->at(0)->getKey(), "dir/sub/z");
  EXPECT_EQ(page.getObjectList()->at(0)->getOwnerId(), nullptr);  // no owner unless asked for
  EXPECT_EQ(page.getMaxKeys(), 10);
  EXPECT_FALSE(page.isTruncated());
}

TEST_P(ListingFakeStore, VersionListingMergesVersionsAndDeleteMarkers) {
  // The bucket keeps versions, so the second put of "k" adds an entry instead of replacing the
  // first.
  store_->createBucket("v", true);
  store_->putObject("v", "k", "one");
  store_->putObject("v", "k", "two");
  store_->putObject("v", "m", "three");
  {
    RawHttpConnection c(store_->server().port());
    // Deleting without a version id leaves the data of "m" in place and adds a delete marker as
    // its latest entry.
    ASSERT_TRUE(c.send("DELETE /v/m HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_EQ(c.readResponse().status, 204);
  }
  QvdcListObjectsInnerResponse page;
  ASSERT_TRUE(page.parseVersionsXml(get("/v?versions&max-keys=100")));
  const auto& objects = *page.getObjectList();
  ASSERT_EQ(objects.size(), 4u);
  std::vector<std::string> seen;
  for (const auto& e : objects) {
    seen.push_back(*e->getKey() + (e->isDeleteMarker() ? " deleted" : "") + (e->isLatest() ? " latest" : ""));
    EXPECT_FALSE(QvoStrUtil::isEmpty(e->getVersionId()));
  }
  // Entries are grouped by key. The versions of "k" run newest first, yet the version of "m"
  // precedes its newer delete marker.
  EXPECT_EQ(seen, (std::vector<std::string>{"k latest", "k", "m", "m deleted latest"}));
  // Merging leaves both source lists empty, so callers find the entries only in the object list.
  EXPECT_TRUE(page.Version->empty());
  EXPECT_TRUE(page.DeleteMarker->empty());
}

INSTANTIATE_TEST_SUITE_P(Dialects, ListingFakeStore, ::testing::Values(ObjectDialect::kVos, ObjectDialect::kS3),
                         [](const ::testing::TestParamInfo<ObjectDialect>& info) {
                           return std::string(info.param == ObjectDialect::kVos ? "Vendor" : "S3");
                         });

}  // namespace
