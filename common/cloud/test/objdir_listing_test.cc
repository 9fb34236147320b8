// Directory listing on the fake store in both dialects: 250 keys at 100 a page in every list mode,
// whole and page by page; files before prefixes, the directory's own marker never an entry; a file
// lists as itself; detail; a vanished directory; pages that would loop fail after few requests.
#include <gtest/gtest.h>

#include "core/meta/call/qvdc_list_path_call.h"
#include "helpers/objdir_test_support.h"

using namespace objdir_test;
using qvo::testing::FakeObjectStore;
using rest_test::newCtx;
using rest_test::s;

namespace {

// Zero padding makes the store's lexicographic key order equal the numeric order: 7 gives
// big/k007, which sorts before big/k010. The order checks below rely on this, and it holds up to
// 999.
std::string listKeyName(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "big/k%03d", i);
  return buf;
}

// One way of asking for a listing, with the operation the fake store should log for its pages. In
// the versions row listType stays 1, yet the expected operation is ListObjectVersions, so the
// versions flag decides.
struct ListMode {
  const char* name;
  bool versions;
  int listType;
  const char* pageOp;
};
const ListMode kListModes[] = {
    {"ListObjects", false, 1, "ListObjects"},
    {"ListObjectsV2", false, 2, "ListObjectsV2"},
    {"versions", true, 1, "ListObjectVersions"},
};

// The tree has two kinds of subdirectory: big/sub/ exists only through the key big/sub/x, while
// big/sub2/ is a marker with nothing below it. Tests on detail and recursion depend on that
// difference.
class DirListingTest : public DirStoreTest {
 protected:
  void SetUp() override {
    DirStoreTest::SetUp();
    put("big/");
    for (int i = 0; i < 250; ++i) put(listKeyName(i), "v");
    put("big/sub/x", "x");
    put("big/sub2/");
  }
  // Entries of a one-level listing in the order required: files first, then prefixes. The marker
  // big/ is left out although the store returns it. Tests that look deeper replace the last two
  // entries, so the prefixes must stay at the end.
  std::vector<std::string> expectedEntries() const {
    std::vector<std::string> want;
    for (int i = 0; i < 250; ++i) want.push_back(listKeyName(i));
    want.push_back("big/sub/");
    want.push_back("big/sub2/");
    return want;
  }
};

// Keeps the list's order, so comparing the result directly also checks the ordering.
std::vector<std::string> entryKeys(const QvoObjectSummaryListPtr& list) {
  std::vector<std::string> out;
  for (const auto& e : *list) out.push_back(*e->getKey());
  return out;
}

// The path with and without its trailing slash must give the same entries.
TEST_P(DirListingTest, WholeListingReadsEveryPageInEveryMode) {
  for (const auto& mode : kListModes) {
    for (const char* path : {"big", "big/"}) {
      SCOPED_TRACE(std::string(mode.name) + " " + path);
      clearOps();
      QvdcListPathCall call(rs().options());
      call.setBucket(s("bkt"));
      call.setPath(s(path));
      call.setVersions(mode.versions);
      call.setListType(mode.listType);
      auto ctx = newCtx();
      call.execute(ctx);
      ASSERT_TRUE(ctx->isOk()) << errText(ctx);
      EXPECT_EQ(entryKeys(call.getResponse()->getObjectList()), expectedEntries());
      EXPECT_FALSE(call.getResponse()->isTruncated());
      // 253 entries (the marker, 250 files, 2 prefixes) at 100 a page, after the status probe.
      std::vector<std::string> pages;
      // The delimiter tells the directory's pages apart from other requests under the same
      // operation name, such as a status probe.
      for (const auto& op : ops(mode.pageOp))
        if (op.find("delimiter=/") != std::string::npos) pages.push_back(op);
      // 253 entries make pages of 100, 100 and 53.
      EXPECT_EQ(pages.size(), 3u) << ::testing::PrintToString(ops());
      for (const auto& p : pages) {
        if (!mode.versions) {
          EXPECT_NE(p.find("max-keys=100"), std::string::npos) << p;
        }
      }
    }
  }
}

// Each page is fetched by a new call object, so the three position values are all that links one
// page to the next.
TEST_P(DirListingTest, IterativeListingHandsOnItsPosition) {
  for (const auto& mode : kListModes) {
    SCOPED_TRACE(mode.name);
    std::vector<std::string> all;
    std::vector<bool> truncated;
    // Empty positions start the listing at its beginning.
    QvoSharedString marker = s(""), versionMarker = s(""), token = s("");
    // The bound keeps a listing that never finishes from hanging the test; the check of the
    // truncated flags then fails instead.
    for (int page = 0; page < 10; ++page) {
      QvdcListPathCall call(rs().options());
      call.setBucket(s("bkt"));
      call.setPath(s("big"));
      call.setVersions(mode.versions);
      call.setListType(mode.listType);
      call.setIterative(true);
      call.setMaxKeys(100);
      call.setMarker(marker);
      call.setVersionIdMarker(versionMarker);
      call.setContinuationToken(token);
      auto ctx = newCtx();
      call.execute(ctx);
      ASSERT_TRUE(ctx->isOk()) << errText(ctx);
      const auto& r = call.getResponse();
      for (const auto& k : entryKeys(r->getObjectList())) all.push_back(k);
      truncated.push_back(r->isTruncated());
      if (mode.versions) {
        // A key can have several versions, so a key marker alone would not say where a truncated
        // page stopped.
        EXPECT_TRUE(!r->isTruncated() || !r->getNextVersionIdMarker()->empty());
      } else if (mode.listType == 2) {
        // ListObjectsV2 goes on by token and ListObjects by marker; the position of the other
        // scheme must stay empty. All three values are still passed on, whatever the mode.
        EXPECT_TRUE(r->getNextMarker()->empty());
      } else {
        EXPECT_TRUE(r->getNextContinuationToken()->empty());
      }
      if (!r->isTruncated()) break;
      marker = r->getNextMarker();
      versionMarker = r->getNextVersionIdMarker();
      token = r->getNextContinuationToken();
    }
    // The marker takes a place on a page without becoming an entry, so 253 items need three pages
    // in each mode, and only the last is not truncated.
    EXPECT_EQ(truncated, (std::vector<bool>{true, true, false}));
    // Over all pages every entry once. A version page lists every depth, whatever the delimiter.
    auto want = expectedEntries();
    // The two prefixes give way to the real keys below big/: big/sub/x, and big/sub2/, which is an
    // object itself.
    if (mode.versions) {
      want.pop_back();
      want.pop_back();
      want.push_back("big/sub/x");
      want.push_back("big/sub2/");
    }
    // Sorting leaves the order across pages open but keeps duplicates, so a key delivered on two
    // pages still fails.
    EXPECT_EQ(sorted(all), sorted(want));
  }
}

// big/sub/ has no object behind it and drops out, while big/sub2/ stays as a marker. The order is
// checked too: big/sub/x precedes big/sub2/ because a slash sorts before the digit 2.
TEST_P(DirListingTest, RecursiveListsEveryDepthWithSubdirectoryMarkers) {
  QvdcListPathCall call(rs().options());
  call.setBucket(s("bkt"));
  call.setPath(s("big"));
  call.setRecursive(true);
  auto ctx = newCtx();
  call.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  auto want = expectedEntries();
  want.pop_back();
  want.pop_back();
  want.push_back("big/sub/x");
  want.push_back("big/sub2/");
  EXPECT_EQ(entryKeys(call.getResponse()->getObjectList()), want);
}

TEST_P(DirListingTest, AFileListsAsItself) {
  QvdcListPathCall call(rs().options());
  call.setBucket(s("bkt"));
  call.setPath(s("big/k007"));
  auto ctx = newCtx();
  call.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  const auto& list = *call.getResponse()->getObjectList();
  // Must stop the test on failure, since the next lines index the list.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(*list[0]->getKey(), "big/k007");
  // SetUp wrote the single byte "v".
  EXPECT_EQ(list[0]->getSize(), 1);
  EXPECT_GT(list[0]->getLastModified(), 0);
}

TEST_P(DirListingTest, DetailCompletesSubdirectoriesFromTheirMarkers) {
  clearOps();
  QvdcListPathCall call(rs().options());
  call.setBucket(s("bkt"));
  call.setPath(s("big"));
  call.setDetail(true);
  auto ctx = newCtx();
  call.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  const auto& list = *call.getResponse()->getObjectList();
  // 250 files and two prefixes. With files first, indexes 250 and 251 are the subdirectories.
  ASSERT_EQ(list.size(), 252u);
  EXPECT_EQ(list[250]->getLastModified(), 0);  // big/sub/ has no marker: key only
  EXPECT_GT(list[251]->getLastModified(), 0);  // big/sub2/ from its marker
  // One HeadObject per directory entry, none for files.
  std::vector<std::string> heads;
  // The filter drops the probe of big itself but matches both subdirectories, as big/sub is a
  // prefix of either name.
  for (const auto& op : ops("HeadObject"))
    if (op.find("big/sub") != std::string::npos) heads.push_back(op);
  EXPECT_EQ(heads, (std::vector<std::string>{"HeadObject big/sub/", "HeadObject big/sub2/"}));

  // A missing marker, as for big/sub/, is tolerated, but a refused lookup is not.
  fake().failOperation("HeadObject", "bkt", "big/sub2/", 403, "AccessDenied");
  QvdcListPathCall failing(rs().options());
  failing.setBucket(s("bkt"));
  failing.setPath(s("big"));
  failing.setDetail(true);
  auto fctx = newCtx();
  failing.execute(fctx);
  EXPECT_EQ(fctx->getErrCode(), 6403) << errText(fctx);
  // The 250 files and big/sub/ were already in the list; big/sub2/, whose lookup failed, is not
  // added.
  EXPECT_EQ(failing.getResponse()->getObjectList()->size(), 251u);  // the walk stopped there
}

TEST_P(DirListingTest, RootAndVanishedDirectories) {
  // The bucket root lists with an empty prefix.
  QvdcListPathCall root(rs().options());
  root.setBucket(s("bkt"));
  root.setPath(s(""));
  auto ctx = newCtx();
  root.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  // Every key lies below big/, so the root shows one prefix and no files.
  EXPECT_EQ(entryKeys(root.getResponse()->getObjectList()), (std::vector<std::string>{"big/"}));

  // Whole listing of a prefix with nothing under it: not found in the vendor dialect.
  QvdcListDirInnerCall gone(rs().options());
  // The inner call is used directly, so no status probe of the outer call can answer first.
  gone.setBucket(s("bkt"));
  gone.setPath(s("nothing/"));
  auto gctx = newCtx();
  gone.execute(gctx);
  if (vos()) {
    EXPECT_EQ(gctx->getErrCode(), 3001);
    EXPECT_EQ(*gctx->getErrMsg(), "File not found: nothing/ in bucket bkt");
  } else {
    // In the S3 dialect an empty result is a successful listing.
    EXPECT_TRUE(gctx->isOk()) << errText(gctx);
  }

  // Both the whole and the paged inner call insist on the trailing slash. No bucket is set, so the
  // path check has to answer without one.
  for (bool iterative : {false, true}) {
    QvdcListDirInnerCall noSlash(rs().options());
    QvdcListDirIteratorInnerCall noSlashPage(rs().options());
    noSlash.setPath(s("big"));
    noSlashPage.setPath(s("big"));
    auto nctx = newCtx();
    if (iterative) noSlashPage.execute(nctx); else noSlash.execute(nctx);
    EXPECT_EQ(nctx->getErrCode(), -1);
    EXPECT_EQ(*nctx->getErrMsg(), "directory path should endswith /");
  }
}

// A truncated page that names no way on must end the listing with a failure, not a loop.
TEST_P(DirListingTest, TruncatedPageWithoutPositionFailsWithinFewRequests) {
  struct Case {
    const char* name;
    int listType;
    bool versions;
    std::string body;
  };
  // Each body claims to be truncated but lacks its mode's way on: the first has no NextMarker and
  // no object key to continue from, the second no NextContinuationToken, the third no
  // NextKeyMarker.
  const std::vector<Case> cases = {
      {"ListObjects, prefixes only", 1, false,
       "<ListBucketResult><Name>bkt</Name><Prefix>big/</Prefix><IsTruncated>true</IsTruncated>"
       "<CommonPrefixes><Prefix>big/sub/</Prefix></CommonPrefixes></ListBucketResult>"},
      {"ListObjectsV2 without a token", 2, false,
       "<ListBucketResult><Name>bkt</Name><Prefix>big/</Prefix><KeyCount>1</KeyCount><IsTruncated>true</IsTruncated>"
       "<Contents><Key>big/k000</Key><Size>1</Size></Contents></ListBucketResult>"},
      {"versions without a key marker", 1, true,
       "<ListVersionsResult><Name>bkt</Name><Prefix>big/</Prefix><IsTruncated>true</IsTruncated>"
       "<Version><Key>big/k000</Key><VersionId>null</VersionId><Size>1</Size></Version></ListVersionsResult>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // More rewritten pages than a sound listing would ask for.
    fake().rewriteResponses("GET", "/", FakeObjectStore::replaceBody(c.body), 3);
    clearOps();
    QvdcListDirInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setPath(s("big/"));
    call.setListType(c.listType);
    call.setVersions(c.versions);
    auto ctx = newCtx();
    call.execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), 3005) << errText(ctx);
    // Three rewritten replies are ready, so a call that kept asking for the same page would exceed
    // this limit.
    EXPECT_LE(fake().countOperations("*"), 2u) << ::testing::PrintToString(ops());
    // Use up the rest of the rewrite so the next case starts clean.
    for (int i = 0; i < 3; ++i) {
      QvdcListDirIteratorInnerCall drain(rs().options());
      drain.setBucket(s("bkt"));
      drain.setPath(s("big/"));
      drain.setMaxKeys(1);
      auto d = newCtx();
      drain.execute(d);
      if (d->isOk()) break;
    }
  }
}

// Each dialect runs once, with the second parameter fixed at 1.
INSTANTIATE_TEST_SUITE_P(Dialects, DirListingTest,
                         ::testing::Values(DirParam{QvdcObjectType::Vos, 1}, DirParam{QvdcObjectType::S3, 1}),
                         dirParamName);

}  // namespace
