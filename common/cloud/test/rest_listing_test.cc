// Listings and batch delete end to end against the fake store in both dialects: paging through
// every listing form, the next-marker rule, pages that would loop or cannot be read, and
// DeleteMultipleObjects reporting the keys it could not delete, in quiet mode too.
#include <gtest/gtest.h>

#include <set>

#include "core/meta/call/qvdc_delete_files_inner_call.h"
#include "core/object/call/qvdc_list_objects_inner_call.h"
#include "helpers/rest_test_support.h"
#include "testing/log_capture.h"

using namespace rest_test;
using qvo::testing::FakeHttpResponse;
using qvo::testing::FakeObjectStore;
using qvo::testing::LogCapture;

namespace {

std::string listingMsg(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return m ? *m : std::string("<null>");
}

class RestListingTest : public ::testing::TestWithParam<QvdcObjectType> {
 protected:
  // Seeds eight keys: d/k0 to d/k6 and d/sub/a. With the delimiter "/" they list as seven keys and
  // one common prefix, without it as eight keys. The page counts, key lists and totals in the
  // tests below rest on this set, so a change here changes them too.
  void SetUp() override {
    enableMetrics();
    store_ = std::make_unique<RestStore>(GetParam(), true);
    for (int i = 0; i < 7; ++i) rs().fake().putObject("bkt", "d/k" + std::to_string(i), "x");
    rs().fake().putObject("bkt", "d/sub/a", "x");
  }
  RestStore& rs() { return *store_; }
  std::unique_ptr<RestStore> store_;
};

TEST_P(RestListingTest, ListObjectsPagesWithTheNextMarker) {
  // Metrics are compared as differences from these starting values, so counts left by earlier
  // tests do not matter.
  double pages = metricValue("tarvosdk_listObjects_count"), bucketPages = metricValue("tarvosdk_bucket_listObjects_count", "bkt");
  std::vector<std::string> keys, prefixes;
  QvoSharedString marker = s("");
  int calls = 0;
  // The limit of ten calls stops a pager whose marker does not advance. With three entries a page
  // the eight entries come as k0 to k2, k3 to k5, then k6 with the prefix d/sub/, which makes
  // three calls.
  for (bool more = true; more && calls < 10; ++calls) {
    QvdcListObjectsInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setPrefix(s("d/"));
    call.setDelimter(s("/"));
    call.setMarker(marker);
    call.setMaxKeys(3);
    auto ctx = newCtx();
    call.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << listingMsg(ctx);
    auto r = call.getResponse();
    for (const auto& o : *r->getObjectList()) keys.push_back(*o->getKey());
    for (const auto& p : *r->getCommonPrefix()) prefixes.push_back(*p);
    more = r->isTruncated();
    marker = r->getNextMarker();
  }
  EXPECT_EQ(calls, 3);
  // The exact ordered list catches a skipped key as well as one that comes back on two pages.
  EXPECT_EQ(keys, (std::vector<std::string>{"d/k0", "d/k1", "d/k2", "d/k3", "d/k4", "d/k5", "d/k6"}));
  EXPECT_EQ(prefixes, std::vector<std::string>{"d/sub/"});
  EXPECT_EQ(metricValue("tarvosdk_listObjects_count"), pages + 3);
  EXPECT_EQ(metricValue("tarvosdk_bucket_listObjects_count", "bkt"), bucketPages + 3);
}

TEST_P(RestListingTest, ATruncatedPageWithoutNextMarkerGoesOnFromItsLastKey) {
  rs().fake().rewriteResponses("GET", "/", [](FakeHttpResponse& r) {
    // Cuts out the whole element: 13 is the length of "</NextMarker>", so the erased range ends
    // just after the closing tag. A reply without the element stays as it is.
    std::size_t a = r.body.find("<NextMarker>"), b = r.body.find("</NextMarker>");
    if (a != std::string::npos) r.body.erase(a, b + 13 - a);
  });
  QvdcListObjectsInnerCall call(rs().options());
  call.setBucket(s("bkt"));
  call.setMaxKeys(2);
  LogCapture log;
  auto ctx = newCtx();
  call.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << listingMsg(ctx);
  ASSERT_TRUE(call.getResponse()->isTruncated());
  // The page holds d/k0 and d/k1, so the last key takes the place of the marker that was removed
  // from the reply.
  EXPECT_EQ(*call.getResponse()->getNextMarker(), "d/k1");
  EXPECT_TRUE(log.contains("resultSize 2 nextMarker d/k1")) << log.text();
}

TEST_P(RestListingTest, PagesThatWouldLoopOrCannotBeReadFail) {
  struct Case {
    const char* name;
    std::string body;
    const char* marker;
  };
  // The first three pages are truncated but hold no key to go on from: a common prefix is not
  // taken as a marker, and a next marker equal to the one sent would fetch the same page again.
  // The last three cannot be read as a listing; the Error document is well-formed XML, so the
  // reply's root has to be checked even when the HTTP status is 200.
  std::vector<Case> cases = {
      {"truncated, prefixes only, no next marker",
       "<ListBucketResult><Name>bkt</Name><IsTruncated>true</IsTruncated>"
       "<CommonPrefixes><Prefix>d/sub/</Prefix></CommonPrefixes></ListBucketResult>",
       ""},
      {"truncated, prefixes only, no next marker, after a marker",
       "<ListBucketResult><Name>bkt</Name><Marker>d/k3</Marker><IsTruncated>true</IsTruncated>"
       "<CommonPrefixes><Prefix>d/sub/</Prefix></CommonPrefixes></ListBucketResult>",
       "d/k3"},
      {"truncated, next marker = the marker asked for",
       "<ListBucketResult><Name>bkt</Name><Marker>d/k3</Marker><NextMarker>d/k3</NextMarker><IsTruncated>true</IsTruncated>"
       "<CommonPrefixes><Prefix>d/sub/</Prefix></CommonPrefixes></ListBucketResult>",
       "d/k3"},
      {"not XML", "<ListBucketResult><Name>bkt</Name><Contents><Key>a", ""},
      {"an Error document in a 200 reply", "<Error><Code>InternalError</Code><Message>x</Message></Error>", ""},
      {"empty body", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rs().fake().rewriteResponses("GET", "/", FakeObjectStore::replaceBody(c.body));
    double pages = metricValue("tarvosdk_listObjects_count");
    QvdcListObjectsInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setMarker(s(c.marker));
    auto ctx = newCtx();
    call.execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), 3005) << listingMsg(ctx);
    EXPECT_EQ(call.getResponse()->getStatus()->getErrCode(), 3005);
    EXPECT_EQ(metricValue("tarvosdk_listObjects_count"), pages);  // a failed page is not counted
  }
}

// A truncated page that names no place to go on from would send a pager back to the start.
TEST_P(RestListingTest, TruncatedPagesWithoutNextPlaceFail) {
  rs().fake().rewriteResponses("GET", "/", FakeObjectStore::replaceBody(
      "<ListBucketResult><Name>bkt</Name><IsTruncated>true</IsTruncated><KeyCount>0</KeyCount></ListBucketResult>"));
  QvdcListObjectsV2InnerCall v2(rs().options());
  v2.setBucket(s("bkt"));
  v2.setContinuationToken(s("Y3Q6ZC9rMw=="));
  auto ctx = newCtx();
  v2.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 3005) << listingMsg(ctx);

  rs().fake().rewriteResponses("GET", "/", FakeObjectStore::replaceBody(
      "<ListVersionsResult><Name>bkt</Name><IsTruncated>true</IsTruncated></ListVersionsResult>"));
  // Both markers are already set in the request, as in the middle of a listing. The reply names no
  // next ones, and sending the old ones again would fetch the same page, so the call has to fail.
  QvdcListObjectVersionsInnerCall versions(rs().options());
  versions.setBucket(s("bkt"));
  versions.setKeyMarker(s("d/k3"));
  versions.setVersionIdMarker(s("v1"));
  // A new context, so that the 3005 checked below cannot be left over from the call before.
  ctx = newCtx();
  versions.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 3005) << listingMsg(ctx);
}

TEST_P(RestListingTest, ListObjectsV2AndVersionsPage) {
  std::set<std::string> keys;
  // The token starts out null, which asks for the first page; later pages pass on what the reply
  // returned.
  QvoSharedString token;
  int calls = 0;
  for (bool more = true; more && calls < 10; ++calls) {
    QvdcListObjectsV2InnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setPrefix(s("d/"));
    call.setMaxKeys(3);
    call.setContinuationToken(token);
    auto ctx = newCtx();
    call.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << listingMsg(ctx);
    for (const auto& o : *call.getResponse()->getObjectList()) keys.insert(*o->getKey());
    more = call.getResponse()->isTruncated();
    token = call.getResponse()->getNextContinuationToken();
  }
  EXPECT_EQ(calls, 3);
  // The set drops repeated keys, so a size of 8 shows that none was missed. Without a delimiter
  // d/sub/a is listed as a key of its own, and eight keys at three a page make the three calls
  // expected above.
  EXPECT_EQ(keys.size(), 8u);

  // Writing d/k0 again adds a version instead of replacing the first: eight keys and one extra
  // version give the nine entries expected below.
  rs().fake().putObject("bkt", "d/k0", "second version");
  size_t versions = 0;
  QvoSharedString keyMarker, versionMarker;
  calls = 0;
  for (bool more = true; more && calls < 10; ++calls) {
    QvdcListObjectVersionsInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setPrefix(s("d/"));
    call.setMaxKeys(4);
    call.setKeyMarker(keyMarker);
    call.setVersionIdMarker(versionMarker);
    auto ctx = newCtx();
    call.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << listingMsg(ctx);
    versions += call.getResponse()->getObjectList()->size();
    more = call.getResponse()->isTruncated();
    // The two markers have to move on together. A page can end between two versions of one key,
    // and the key alone would not say which version comes next.
    keyMarker = call.getResponse()->getNextKeyMarker();
    versionMarker = call.getResponse()->getNextVersionIdMarker();
  }
  EXPECT_EQ(versions, 9u);
  EXPECT_NE(rs().lastTarget("GET").find("versions"), std::string::npos);
}

QvoObjectSummaryListPtr summaries(std::initializer_list<const char*> keys) {
  auto list = std::make_shared<QvoObjectSummaryList>();
  for (const char* k : keys) {
    // A null name becomes a null entry in the list, which the edge-case test needs. It is handled
    // before s(k), since building a string from a null pointer is undefined behaviour.
    if (k == nullptr) {
      list->push_back(nullptr);
      continue;
    }
    auto o = std::make_shared<QvoObjectSummary>();
    o->setKey(s(k));
    list->push_back(o);
  }
  return list;
}

// One refused key makes the whole call fail with 3005, although the other two keys are deleted.
// The error list names the refused key in quiet mode as well, so a caller can tell which part of
// the batch is left.
TEST_P(RestListingTest, DeleteMultipleReportsTheKeysItCouldNotDelete) {
  rs().fake().failDeletesOf("bkt", "d/k2", "AccessDenied");
  for (bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "quiet" : "verbose");
    QvdcDeleteMultipleObjectsInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setObjects(summaries({"d/k0", "d/k1", "d/k2"}));
    call.setQuiet(quiet);
    auto ctx = newCtx();
    call.execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), 3005) << listingMsg(ctx);
    EXPECT_EQ(call.getResponse()->getStatus()->getErrCode(), 3005);
    EXPECT_NE(listingMsg(ctx).find("d/k2 (AccessDenied"), std::string::npos) << listingMsg(ctx);
    // An ASSERT, because front() on an empty list in the next check would be undefined behaviour.
    ASSERT_EQ(call.getResponse()->getDeleteErrors().size(), 1u);
    EXPECT_EQ(*call.getResponse()->getDeleteErrors().front().key, "d/k2");
    if (!quiet) {
      // By this second pass d/k0 and d/k1 are already gone, yet both are reported as deleted:
      // deleting a key that does not exist counts as a success.
      EXPECT_EQ(call.getResponse()->getDeleteResults()->size(), 2u);
    }
  }
  EXPECT_FALSE(rs().fake().objectData("bkt", "d/k0"));
  EXPECT_TRUE(rs().fake().objectData("bkt", "d/k2"));
}

TEST_P(RestListingTest, DeleteMultipleEdgeLists) {
  struct Case {
    const char* name;
    QvoObjectSummaryListPtr list;
    int32_t code;
    size_t posts;
  };
  // A null or empty list succeeds without sending a request. One null entry rejects the whole
  // batch with 4120 before any POST goes out, so the valid keys beside it stay in the store, as
  // the check of d/k0 at the end shows.
  std::vector<Case> cases = {
      {"null list: nothing to do", nullptr, 0, 0},
      {"empty list: nothing to do", summaries({}), 0, 0},
      {"a null entry", summaries({"d/k0", nullptr, "d/k1"}), 4120, 0},
      {"all deleted", summaries({"d/k3", "d/k4"}), 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the journal makes the POST count below that of this case alone.
    rs().fake().server().clearJournal();
    QvdcDeleteMultipleObjectsInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setObjects(c.list);
    auto ctx = newCtx();
    call.execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), c.code) << listingMsg(ctx);
    EXPECT_EQ(rs().fake().server().countRequests("POST"), c.posts);
  }
  EXPECT_FALSE(rs().fake().objectData("bkt", "d/k3"));
  EXPECT_TRUE(rs().fake().objectData("bkt", "d/k0"));
}

// With url encoding the store names keys encoded in its reply: a failed key must still be found
// in the batch and deleted again, quiet or not, before the call reports every key gone.
TEST_P(RestListingTest, BatchDeleteRetriesAFailedKeyTheStoreNamedEncoded) {
  // The space is what url encoding changes in this key. If the name in the reply were compared
  // with the batch without decoding it, no entry would match and the key could not be tried again.
  rs().fake().failDeletesOf("bkt", "d/k 9", "AccessDenied");
  for (bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "quiet" : "verbose");
    // Both objects are written again for each pass. The first pass deletes them, and without this
    // the second would find them absent whatever the call did.
    rs().fake().putObject("bkt", "d/k0", "x");
    rs().fake().putObject("bkt", "d/k 9", "x");
    QvdcDeleteFilesInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setObjects(summaries({"d/k0", "d/k 9"}));
    call.setQuiet(quiet);
    call.setEncodingType(s("url"));
    auto ctx = newCtx();
    call.execute(ctx);
    // Unlike DeleteMultipleObjects above, which reports a refused key as 3005, this call deals
    // with the key itself and succeeds once it is gone. The object checks below confirm that the
    // success is real.
    EXPECT_TRUE(ctx->isOk()) << listingMsg(ctx);
    EXPECT_FALSE(rs().fake().objectData("bkt", "d/k0"));
    EXPECT_FALSE(rs().fake().objectData("bkt", "d/k 9"));
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, RestListingTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(dialectName(info.param)); });

// Inherits the store and the seeded d/ keys but not the tests of RestListingTest. Its own keys go
// under e/, so the seeded ones stay out of its listings.
class MendRestListing : public RestListingTest {};

// Version 1 pages with url encoding asked for: every key, prefix and marker comes back decoded,
// and paging by the next marker neither skips nor repeats a key.
TEST_P(MendRestListing, UrlEncodedListingPagesThroughEveryKeyDecoded) {
  // Each key catches a decoding mistake: "%41" decoded twice would become "A", and a plus sign
  // taken for a space would turn "a+b" into "a b", which is a key of its own. The last key is two
  // bytes of UTF-8. The keys stand in byte order because the listing is compared with this vector
  // as it is.
  const std::vector<std::string> keys = {"e/%41", "e/a b", "e/a+b", "e/\xC3\xBC"};
  for (const auto& k : keys) rs().fake().putObject("bkt", k, "x");
  rs().fake().putObject("bkt", "e/x y/z", "x");
  std::vector<std::string> seen, prefixes;
  QvoSharedString marker = s("");
  int calls = 0;
  // Four keys and one prefix at two a page make three calls: "e/%41" and "e/a b", then "e/a+b" and
  // the prefix "e/x y/", then the UTF-8 key. Both page ends contain a space, so a marker sent back
  // still encoded would not name the right place.
  for (bool more = true; more && calls < 10; ++calls) {
    QvdcListObjectsInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setPrefix(s("e/"));
    call.setDelimter(s("/"));
    call.setMarker(marker);
    call.setMaxKeys(2);
    call.setEncodingType(s("url"));
    auto ctx = newCtx();
    call.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << listingMsg(ctx);
    auto r = call.getResponse();
    for (const auto& o : *r->getObjectList()) seen.push_back(*o->getKey());
    for (const auto& p : *r->getCommonPrefix()) prefixes.push_back(*p);
    EXPECT_EQ(*r->getPrefix(), "e/");
    more = r->isTruncated();
    marker = r->getNextMarker();
  }
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(seen, keys);
  EXPECT_EQ(prefixes, std::vector<std::string>{"e/x y/"});
}

// The instantiation above covers RestListingTest alone; a derived fixture is a suite of its own
// and needs this one for its tests to run in both dialects.
INSTANTIATE_TEST_SUITE_P(MendDialects, MendRestListing, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(dialectName(info.param)); });

}  // namespace
