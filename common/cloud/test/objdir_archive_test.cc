// Archive, unarchive, restore and tagging of files and directories on the fake store in both
// dialects, with the fake's restore state machine (a copy of an archived object that is not
// restored is refused, as by the service): which objects are copied, restored or tagged, which
// are skipped and why, that markers are never touched, that nothing is sent before the last
// listing page, and that failures of single objects or pages reach the caller.
#include <gtest/gtest.h>

#include "core/meta/call/qvdc_archive_dir_inner_call.h"
#include "core/meta/call/qvdc_put_dir_tagging_inner_call.h"
#include "core/meta/call/qvdc_restore_dir_inner_call.h"
#include "core/object/call/qvdc_vos_object_tagging_call.h"
#include "helpers/objdir_test_support.h"

using namespace objdir_test;
using rest_test::newCtx;
using rest_test::s;

namespace {

// Runs the storage-class, restore and tagging calls against the fake store and compares three
// views of each run: the response's result and skip lists, the state left in the store, and the
// log of operations. A test seeds keys, clears the log where seeding would disturb the counts,
// executes a call with a fresh context and then checks. The store keeps its state within a test,
// so a later call sees what an earlier one moved, restored or tagged. Lists are sorted before they
// are compared, so no test depends on the order of parallel work. Where the dialects differ, vos()
// picks the expectation.
struct Skip {
  std::string path;
  int code;
  std::string message;
  bool operator==(const Skip& o) const { return path == o.path && code == o.code && message == o.message; }
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to print a Skip in
// failure messages.
void PrintTo(const Skip& k, std::ostream* os) { *os << "{" << k.path << ", " << k.code << ", " << k.message << "}"; }

// Flattens the shared entries into values that compare with ==, ordered by path. The list and each
// entry's path and message must not be null, as they are dereferenced unchecked.
std::vector<Skip> skipsOf(const QvoErrorPathListPtr& list) {
  std::vector<Skip> out;
  for (const auto& e : *list) out.push_back({*e->getPath(), e->getErrorCode(), *e->getMessage()});
  std::sort(out.begin(), out.end(), [](const Skip& a, const Skip& b) { return a.path < b.path; });
  return out;
}
// Keeps duplicates, so a key selected twice fails the comparison with the expected list.
std::vector<std::string> texts(const QvoStringsPtr& list) {
  std::vector<std::string> out;
  for (const auto& e : *list) out.push_back(*e);
  return sorted(out);
}

class DirArchiveTest : public DirStoreTest {
 protected:
  // An object of a class, with a restore requested (1) or completed (2) through the store.
  void archived(const std::string& key, const std::string& storageClass, int restore = 0) {
    put(key, "data of " + key);
    fake().setStorageClass("bkt", key, storageClass);
    // Both 1 and 2 send the request; 2 also completes it below. The request must come first, as it
    // is what puts the object into the restoring state.
    if (restore >= 1) {
      QvdcRestoreObjectInnerCall call(rs().options());
      call.setBucket(s("bkt"));
      call.setObject(s(key));
      call.setDays(1);
      auto ctx = newCtx();
      call.execute(ctx);
      // A fatal assertion leaves just this helper: the calling test goes on, with the log not
      // cleared.
      ASSERT_TRUE(ctx->isOk()) << errText(ctx);
    }
    if (restore == 2) {
      ASSERT_TRUE(fake().finishRestore("bkt", key));
    }
    // Drops the seeding's own RestoreObject from the log, which would otherwise be counted among
    // those of the call under test.
    clearOps();
  }
  // The vendor's listing entries carry the restore state (version 2 entries beside the owner the
  // walk asks for); S3 entries read as never restored.
  std::string listedState(const char* vendorState, int /*listType*/ = 1) const {
    // An object under restore is thus expected as RESTORING in the vendor dialect and as UNKNOWN
    // in the S3 one, although the store holds the same state for both.
    return vos() ? vendorState : "QVO_RESTORE_STATUS_UNKNOWN";
  }
  // Operations named `name`, all of which come after the last listing page.
  std::vector<std::string> afterListing(const std::string& name) {
    std::vector<std::string> out;
    bool seen = false;
    for (const auto& op : fake().operations()) {
      // Matches by the start of the name, so ListObjects and ListObjectsV2 both count and the
      // check holds for either list type.
      if (op.name.rfind("List", 0) == 0) {
        // EXPECT and not ASSERT: a fatal assertion compiles only in a function that returns void.
        EXPECT_FALSE(seen) << "a listing after the first " << name;
      }
      if (op.name == name) {
        seen = true;
        out.push_back(op.key);
      }
    }
    return sorted(out);
  }
};

// Archives the same directory twice, with list type 1 and then 2. The second run works on what the
// first one left, so its expectations are not those of a fresh store.
TEST_P(DirArchiveTest, ArchiveOfADirectoryCopiesWhatMayMoveAndListsTheRest) {
  put("d/");
  put("d/std", "s");
  archived("d/ia", "IA");
  archived("d/arch", "Archive");
  put("d/sub/");
  archived("d/sub/restoring", "Archive", 1);
  archived("d/sub/restored", "ColdArchive", 2);
  // Restored, yet expected as 4001 in both dialects. S3 listings show no restore state, so a 4001
  // there means the class comparison is decided before the restore state; the other order would
  // give 4000.
  archived("d/deep", "DeepColdArchive", 2);
  // Shares the first letter with the path "d". It stays untouched only if the walk lists "d/" and
  // not "d".
  put("dx", "not under the prefix");
  for (int listType : {1, 2}) {
    SCOPED_TRACE(listType);
    auto path = s("d");
    QvdcArchiveDirInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setPath(path);
    call.setStorageClass(s("DeepColdArchive"));
    call.setListType(listType);
    auto ctx = newCtx();
    call.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << errText(ctx);
    EXPECT_EQ(*path, "d");  // the caller's string is not changed
    std::vector<std::string> copied = {"d/ia", "d/std"};
    std::vector<Skip> skipped = {
        {"d/arch", 4000, "not support storage class Archive with restore status QVO_RESTORE_STATUS_UNKNOWN"},
        {"d/deep", 4001, "not support storage class from DeepColdArchive to DeepColdArchive"},
        {"d/sub/restoring", 4000,
         "not support storage class Archive with restore status " +
             listedState("QVO_RESTORE_STATUS_RESTORING", listType)},
    };
    if (listType == 1) {
      // The vendor listing shows the completed restore, so ColdArchive may move on to
      // DeepColdArchive. The S3 listing cannot show it, and the same object is skipped with 4000.
      if (vos()) {
        copied.push_back("d/sub/restored");
      } else {
        skipped.push_back({"d/sub/restored", 4000,
                           "not support storage class ColdArchive with restore status QVO_RESTORE_STATUS_UNKNOWN"});
      }
    } else {
      // The first run moved everything it could: now all are DeepColdArchive or skipped.
      copied.clear();
      // The braced list is built in full before the assignment, so skipped[2].message still reads
      // the old third entry, "d/sub/restoring".
      skipped = {{"d/arch", 4000, "not support storage class Archive with restore status QVO_RESTORE_STATUS_UNKNOWN"},
                 {"d/deep", 4001, "not support storage class from DeepColdArchive to DeepColdArchive"},
                 {"d/ia", 4001, "not support storage class from DeepColdArchive to DeepColdArchive"},
                 {"d/std", 4001, "not support storage class from DeepColdArchive to DeepColdArchive"},
                 {"d/sub/restoring", 4000, skipped[2].message}};
      // In the vendor dialect the first run moved this object, so its class now equals the target.
      // In the S3 dialect it never moved and is refused for the same reason as before.
      if (vos()) {
        skipped.push_back({"d/sub/restored", 4001, "not support storage class from DeepColdArchive to DeepColdArchive"});
      } else {
        skipped.push_back({"d/sub/restored", 4000,
                           "not support storage class ColdArchive with restore status QVO_RESTORE_STATUS_UNKNOWN"});
      }
      std::sort(skipped.begin(), skipped.end(), [](const Skip& a, const Skip& b) { return a.path < b.path; });
    }
    // Needed for the first run too: "d/sub/restored" was appended after "d/sub/restoring" but
    // sorts before it.
    std::sort(skipped.begin(), skipped.end(), [](const Skip& a, const Skip& b) { return a.path < b.path; });
    EXPECT_EQ(texts(call.getResponse()->getArchiveResultList()), sorted(copied));
    EXPECT_EQ(skipsOf(call.getResponse()->getSkipResultList()), skipped);
    // The copies in the log must match the result list exactly, so the second run, which selects
    // nothing, must send no copy at all.
    EXPECT_EQ(afterListing("CopyObject"), sorted(copied));
    for (const auto& key : copied) EXPECT_EQ(fake().storageClassOf("bkt", key), "DeepColdArchive") << key;
    EXPECT_EQ(fake().objectData("bkt", "d/std").value_or(""), "s");
    clearOps();
  }
  EXPECT_EQ(fake().storageClassOf("bkt", "dx"), "");
}

TEST_P(DirArchiveTest, FileFormsDecideByRankAndRestoreState) {
  // One move of a single file. Code 0 means the copy is made, 4001 that the change of class is
  // refused, 4000 that the restore state forbids reading the object.
  struct Case {
    const char* name;
    bool archive;
    std::string current;  // "" standard
    int restore;
    std::string target;
    int code;
    std::string message;
  };
  // Archiving must lead to a colder class and unarchiving to a warmer one, so equal classes are
  // refused even when restored. One table serves both dialects: the file forms see the restore
  // state in each, unlike the directory walk over an S3 listing. Class names are matched with
  // their case, so "archive" is no valid target.
  const std::vector<Case> cases = {
      {"archive standard", true, "", 0, "ColdArchive", 0, ""},
      {"archive IA to Archive", true, "IA", 0, "Archive", 0, ""},
      {"archive into its own class", true, "ColdArchive", 2, "ColdArchive", 4001,
       "not support storage class from ColdArchive to ColdArchive"},
      {"archive an archived object, not restored", true, "Archive", 0, "ColdArchive", 4000,
       "not support storage class Archive with restore status QVO_RESTORE_STATUS_UNKNOWN"},
      {"archive an archived object, restoring", true, "Archive", 1, "ColdArchive", 4000,
       "not support storage class Archive with restore status QVO_RESTORE_STATUS_RESTORING"},
      {"archive an archived object, restored", true, "Archive", 2, "ColdArchive", 0, ""},
      {"archive to a class name of another case", true, "", 0, "archive", 4001,
       "not support storage class from STANDARD to archive"},
      {"unarchive IA", false, "IA", 0, "Standard", 0, ""},
      {"unarchive ColdArchive, not restored", false, "ColdArchive", 0, "IA", 4000,
       "not support storage class ColdArchive with restore status QVO_RESTORE_STATUS_UNKNOWN"},
      {"unarchive ColdArchive, restored", false, "ColdArchive", 2, "IA", 0, ""},
      {"unarchive standard to IA", false, "", 0, "IA", 4001, "not support storage class from STANDARD to IA"},
      // S3 class names rank beside the vendor's.
      {"archive standard to GLACIER", true, "", 0, "GLACIER", 0, ""},
      {"archive GLACIER to DEEP_ARCHIVE, restored", true, "GLACIER", 2, "DEEP_ARCHIVE", 0, ""},
      {"unarchive GLACIER, restored", false, "GLACIER", 2, "STANDARD_IA", 0, ""},
      {"unarchive DEEP_ARCHIVE, not restored", false, "DEEP_ARCHIVE", 0, "STANDARD", 4000,
       "not support storage class DEEP_ARCHIVE with restore status QVO_RESTORE_STATUS_UNKNOWN"},
      {"unarchive ONEZONE_IA to GLACIER_IR", false, "ONEZONE_IA", 0, "GLACIER_IR", 4001,
       "not support storage class from ONEZONE_IA to GLACIER_IR"},
  };
  // Taken by value because the message is adapted to the dialect: for the vendor, "from STANDARD
  // to archive" becomes "from Standard to archive".
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    // HEAD names a standard object's class by the dialect's default.
    if (vos() && c.message.find("STANDARD") != std::string::npos) c.message.replace(c.message.find("STANDARD"), 8, "Standard");
    // Each case has its own key, so no case sees the class or restore state left by another.
    const std::string key = std::string("f/") + c.name;
    if (c.current.empty()) {
      put(key, "x");
    } else {
      archived(key, c.current, c.restore);
    }
    clearOps();
    auto ctx = newCtx();
    // Declared outside the branches, as the call that produced it is destroyed at the end of its
    // branch.
    std::shared_ptr<QvdcStorageClassFileResponse> response;
    if (c.archive) {
      QvdcArchiveFileInnerCall call(rs().options());
      call.setBucket(s("bkt"));
      call.setPath(s(key));
      call.setStorageClass(s(c.target));
      call.execute(ctx);
      response = call.getResponse();
    } else {
      QvdcUnarchiveFileInnerCall call(rs().options());
      call.setBucket(s("bkt"));
      call.setPath(s(key));
      call.setStorageClass(s(c.target));
      call.execute(ctx);
      response = call.getResponse();
    }
    // A refused file is an error of the call itself, whereas a directory call lists the skipped
    // object and still succeeds.
    EXPECT_EQ(ctx->getErrCode(), c.code) << errText(ctx);
    if (c.code == 0) {
      EXPECT_EQ(*response->getResult(), key);
      EXPECT_EQ(fake().storageClassOf("bkt", key), c.target);
      EXPECT_EQ(ops("CopyObject"), std::vector<std::string>{"CopyObject " + key});
    } else {
      EXPECT_EQ(*ctx->getErrMsg(), c.message);
      EXPECT_EQ(*response->getResult(), "");
      // The reason is given twice, in the context and in the skip result, and the two must agree.
      EXPECT_EQ(response->getSkipResult()->getErrorCode(), c.code);
      EXPECT_EQ(*response->getSkipResult()->getMessage(), c.message);
      EXPECT_EQ(*response->getSkipResult()->getPath(), key);
      EXPECT_TRUE(ops("CopyObject").empty());
    }
  }
  // A missing key: HeadObject's 3001, defaults in the response.
  QvdcArchiveFileInnerCall missing(rs().options());
  missing.setBucket(s("bkt"));
  missing.setPath(s("f/none"));
  missing.setStorageClass(s("Archive"));
  auto ctx = newCtx();
  missing.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 3001) << errText(ctx);
  EXPECT_EQ(*missing.getResponse()->getResult(), "");
  // Code 0 tells a failed lookup from a refusal: no skip entry is filled in when the object could
  // not be examined.
  EXPECT_EQ(missing.getResponse()->getSkipResult()->getErrorCode(), 0);
}

// 250 objects: three pages of at most 100, then the copies; failed copies of two objects fail
// the call and keep every selected key in the result list; a failed second page copies nothing.
TEST_P(DirArchiveTest, PagesFirstThenCopiesAndFailuresReachTheCaller) {
  // The marker takes a place in the listing, so there are 251 entries in pages of 100, 100 and 51.
  put("big/");
  // Starting at 1000 keeps all suffixes four digits long, so the listing order is the numeric
  // order and each key's page is known.
  for (int i = 0; i < 250; ++i) put("big/k" + std::to_string(1000 + i), "x");
  // The two refused keys lie on different pages: k1007 on the first, which ends at k1098, and
  // k1201 on the third, which starts at k1199.
  fake().failOperation("CopyObject", "bkt", "big/k1007", 403, "AccessDenied");
  fake().failOperation("CopyObject", "bkt", "big/k1201", 403, "AccessDenied");
  QvdcUnarchiveDirInnerCall call(rs().options());
  call.setBucket(s("bkt"));
  call.setPath(s("big/"));
  call.setStorageClass(s("Standard"));
  // Standard to Standard is no move: use IA objects.
  for (int i = 0; i < 250; ++i) fake().setStorageClass("bkt", "big/k" + std::to_string(1000 + i), "IA");
  auto ctx = newCtx();
  call.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
  // The list names what was selected, not what was moved: 250 keys, although two copies failed and
  // only 248 objects changed class.
  EXPECT_EQ(call.getResponse()->getUnarchiveResultList()->size(), 250u);
  EXPECT_TRUE(call.getResponse()->getSkipResultList()->empty());
  // All 250 copies were attempted, so a refused copy does not stop the rest.
  EXPECT_EQ(afterListing("CopyObject").size(), 250u);
  std::vector<std::string> pages;
  for (const auto& op : ops("ListObjects")) pages.push_back(op);
  EXPECT_EQ(pages.size(), 3u);
  for (const auto& page : pages) EXPECT_NE(page.find("max-keys=100"), std::string::npos) << page;
  EXPECT_EQ(fake().storageClassOf("bkt", "big/k1007"), "IA");
  EXPECT_EQ(fake().storageClassOf("bkt", "big/k1201"), "IA");
  EXPECT_EQ(fake().storageClassOf("bkt", "big/k1008"), "Standard");

  // The second page fails: the first page's keys are selected, nothing is copied.
  clearOps();
  // Faults are used up in order, one for each GET: the first page passes and the second is
  // answered with 403.
  std::vector<qvo::testing::FakeFault> faults = {qvo::testing::FakeFault::pass(),
                                                 fake().errorFault(403, "AccessDenied", "Access Denied")};
  fake().server().addFaults("GET", "/", faults);
  QvdcArchiveDirInnerCall archive(rs().options());
  archive.setBucket(s("bkt"));
  archive.setPath(s("big"));
  archive.setStorageClass(s("Archive"));
  ctx = newCtx();
  archive.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
  // The first page holds the marker "big/" and 99 objects.
  EXPECT_EQ(archive.getResponse()->getArchiveResultList()->size(), 99u);
  EXPECT_EQ(fake().countOperations("CopyObject"), 0u);
}

// Checks which classes and restore states lead to a request, and what days and tier each request
// carries.
TEST_P(DirArchiveTest, RestoreRequestsArchivedObjectsOnceWithTheirTier) {
  put("r/");
  archived("r/arch", "Archive");
  archived("r/cold", "ColdArchive");
  archived("r/deep", "DeepColdArchive");
  put("r/std", "x");
  put("r/sub/");
  archived("r/sub/glacier", "GLACIER");
  // Differs from "Archive" by case alone and is therefore refused as a class that cannot be
  // restored.
  archived("r/sub/lower", "archive");
  archived("r/sub/restoring", "ColdArchive", 1);
  archived("r/sub/restored", "Archive", 2);
  QvdcRestoreDirInnerCall call(rs().options());
  call.setBucket(s("bkt"));
  auto path = s("r");
  call.setPath(path);
  call.setDays(3);
  call.setTier(s("Bulk"));
  auto ctx = newCtx();
  call.execute(ctx);
  EXPECT_EQ(*path, "r");
  std::vector<std::string> requested = {"r/arch", "r/cold", "r/deep", "r/sub/glacier"};
  // Skipped in both dialects, by class alone. The listing names a standard object STANDARD for the
  // vendor as well, unlike the HEAD used by the file forms.
  std::vector<Skip> skipped = {
      {"r/std", 4001, "not support with storageClass STANDARD"},
      {"r/sub/lower", 4001, "not support with storageClass archive"},
  };
  // With the state in the listing, both objects are left out before any request and the call
  // succeeds. Otherwise both are requested, and they appear in the result list even though the
  // call fails.
  if (vos()) {
    ASSERT_TRUE(ctx->isOk()) << errText(ctx);
    skipped.push_back({"r/sub/restored", 4000, "not support with restoreStatus QVO_RESTORE_STATUS_COMPLETED"});
    skipped.push_back({"r/sub/restoring", 4000, "not support with restoreStatus QVO_RESTORE_STATUS_RESTORING"});
  } else {
    // S3 listings carry no restore state: the store answers for the object in progress.
    EXPECT_EQ(ctx->getErrCode(), 6409) << errText(ctx);
    requested.push_back("r/sub/restored");
    requested.push_back("r/sub/restoring");
  }
  std::sort(skipped.begin(), skipped.end(), [](const Skip& a, const Skip& b) { return a.path < b.path; });
  EXPECT_EQ(texts(call.getResponse()->getRestoreResultList()), sorted(requested));
  EXPECT_EQ(skipsOf(call.getResponse()->getSkipResultList()), skipped);
  EXPECT_EQ(afterListing("RestoreObject"), sorted(requested));
  // "Archive" goes without a tier; the S3 request has days only.
  EXPECT_EQ(fake().restoreRequestOf("bkt", "r/arch"), "Days=3 Tier=");
  EXPECT_EQ(fake().restoreRequestOf("bkt", "r/cold"), vos() ? "Days=3 Tier=Bulk" : "Days=3 Tier=");
  EXPECT_EQ(fake().restoreRequestOf("bkt", "r/deep"), vos() ? "Days=3 Tier=Bulk" : "Days=3 Tier=");
  EXPECT_EQ(fake().restoreRequestOf("bkt", "r/sub/glacier"), vos() ? "Days=3 Tier=Bulk" : "Days=3 Tier=");

  // Defaults: one day, no tier; a directory without archived objects requests nothing.
  archived("q/cold", "ColdArchive");
  put("q/std", "x");
  // Neither days nor tier is set here, which leaves the request's own defaults to be seen in the
  // store.
  QvdcRestoreDirInnerCall defaults(rs().options());
  defaults.setBucket(s("bkt"));
  defaults.setPath(s("q/"));
  ctx = newCtx();
  defaults.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_EQ(fake().restoreRequestOf("bkt", "q/cold"), "Days=1 Tier=");
  clearOps();
  QvdcRestoreDirInnerCall none(rs().options());
  none.setBucket(s("bkt"));
  none.setPath(s("r/sub/"));
  ctx = newCtx();
  none.execute(ctx);
  // The first run already requested "r/sub/glacier", so the vendor listing shows nothing left to
  // ask for. The S3 walk sees no state and asks again for glacier, restoring and restored, which
  // makes 3; "r/sub/lower" is out by its class.
  EXPECT_EQ(fake().countOperations("RestoreObject"), vos() ? 0u : 3u);
}

TEST_P(DirArchiveTest, RestoreFailuresAndPageFailures) {
  // There is no marker here, so k100 to k219 fill one page of 100 and one of 20. The refused keys
  // k105 and k210 fall on different pages.
  for (int i = 0; i < 120; ++i) archived("p/k" + std::to_string(100 + i), "ColdArchive");
  fake().failOperation("RestoreObject", "bkt", "p/k105", 403, "AccessDenied");
  fake().failOperation("RestoreObject", "bkt", "p/k210", 403, "AccessDenied");
  QvdcRestoreDirInnerCall call(rs().options());
  call.setBucket(s("bkt"));
  call.setPath(s("p"));
  call.setListType(2);
  auto ctx = newCtx();
  call.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
  // As with the copies, the two refused keys stay in the list of selected ones.
  EXPECT_EQ(call.getResponse()->getRestoreResultList()->size(), 120u);
  EXPECT_EQ(fake().countOperations("ListObjectsV2"), 2u);
  EXPECT_EQ(fake().restoreRequestOf("bkt", "p/k105"), "");
  EXPECT_EQ(fake().restoreRequestOf("bkt", "p/k106"), "Days=1 Tier=");

  // The path "p" is listed as "p/", and the default list type sends ListObjects, so this fault
  // meets the very first page.
  fake().failOperation("ListObjects", "bkt", "p/", 403, "AccessDenied");
  clearOps();
  QvdcRestoreDirInnerCall refused(rs().options());
  refused.setBucket(s("bkt"));
  refused.setPath(s("p"));
  ctx = newCtx();
  refused.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
  EXPECT_EQ(fake().countOperations("RestoreObject"), 0u);
}

TEST_P(DirArchiveTest, TaggingReachesEveryObjectAtEveryDepthButNoMarker) {
  // Must come before any seeding or call, as GTEST_SKIP returns from the test body at once.
  if (!vos()) GTEST_SKIP() << "object tagging of directories is a vendor operation";
  put("a/b/");
  put("a/b/x", "x");
  put("a/b/c/");
  put("a/b/c/y", "y");
  put("a/b/odd/", "not empty");  // ends with "/" but holds data: an object
  put("a/bx", "outside");
  // Of these three pairs just the first reaches the store: the tagging read back below is
  // "team=data%20lake", with the space percent-encoded.
  auto tags = std::make_shared<QvoStringPairMap>();
  (*tags)[s("team")] = s("data lake");
  (*tags)[s("")] = s("no key");
  (*tags)[s("empty")] = s("");
  // Both spellings must select the same keys. Without the added slash, "a/b" would also take in
  // "a/bx".
  for (const char* path : {"a/b", "a/b/"}) {
    SCOPED_TRACE(path);
    clearOps();
    QvdcPutDirTaggingInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setObject(s(path));
    call.setTagPair(tags);
    auto ctx = newCtx();
    call.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << errText(ctx);
    EXPECT_EQ(afterListing("PutObjectTagging"), (std::vector<std::string>{"a/b/c/y", "a/b/odd/", "a/b/x"}));
    EXPECT_EQ(fake().taggingOf("bkt", "a/b/x"), "team=data%20lake");
    EXPECT_EQ(fake().taggingOf("bkt", "a/b/"), "");
    EXPECT_EQ(fake().taggingOf("bkt", "a/bx"), "");
  }
  // One object refused: the others are tagged, the call fails.
  fake().failOperation("PutObjectTagging", "bkt", "a/b/c/y", 403, "AccessDenied");
  QvdcPutDirTaggingInnerCall call(rs().options());
  call.setBucket(s("bkt"));
  // One level higher than before, so "a/bx" is now inside the directory and gets tagged.
  call.setObject(s("a"));
  auto one = std::make_shared<QvoStringPairMap>();
  (*one)[s("k")] = s("v");
  call.setTagPair(one);
  call.setListType(2);
  auto ctx = newCtx();
  call.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
  // Tagging replaces the whole set: the earlier team tag is gone, not merged with the new one.
  EXPECT_EQ(fake().taggingOf("bkt", "a/b/x"), "k=v");
  EXPECT_EQ(fake().taggingOf("bkt", "a/bx"), "k=v");
  // The refused object still carries the tags of the first loop.
  EXPECT_EQ(fake().taggingOf("bkt", "a/b/c/y"), "team=data%20lake");
  // Only markers, or nothing at all, under the prefix: success with no request.
  for (const char* path : {"a/b/c/z", "none"}) {
    // The marker is created only for its own case; "none" has no key under it at all.
    if (std::string(path) == "a/b/c/z") put("a/b/c/z/");
    clearOps();
    QvdcPutDirTaggingInnerCall empty(rs().options());
    empty.setBucket(s("bkt"));
    empty.setObject(s(path));
    ctx = newCtx();
    empty.execute(ctx);
    EXPECT_TRUE(ctx->isOk()) << errText(ctx);
    EXPECT_EQ(fake().countOperations("PutObjectTagging"), 0u);
  }
}

// Runs every TEST_P above once for each parameter set, named by dirParamName. Without this line
// the bodies would compile but not run.
INSTANTIATE_TEST_SUITE_P(Dialects, DirArchiveTest, allDirParams(), dirParamName);

}  // namespace
