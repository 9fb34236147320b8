// Path status on the fake store in both dialects: the probe ladder as a table of cases, each with
// its exact request sequence, outcome and name; failures that end the ladder; the root.
#include <gtest/gtest.h>

#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "helpers/objdir_test_support.h"

using namespace objdir_test;
using rest_test::newCtx;
using rest_test::s;

namespace {

// Asks for the status of paths on a seeded fake store and compares error code, response fields and
// the requests sent. SetUp stores a file, one folder marker in the style of each dialect, a
// directory known only by a key below it, and a key that merely shares letters with a queried
// path. The fake keeps a request log that ops() reads and clearOps() empties, so the log has to be
// cleared between calls whose requests are compared. Later tests use the same fixture for the
// fields of a response and for a call without a client service; a second fixture turns versioning
// on.
class DirStatusTest : public DirStoreTest {
 protected:
  void SetUp() override {
    DirStoreTest::SetUp();
    put("dir/file", "hello");
    put("marked/");
    put("folder_$folder$");
    put("implied/x/y", "y");
    put("abc", "c");
  }
};

// The table fills this aggregate by position, so the order of the fields is part of each case.
// Fields left off at the end keep their defaults; a case that needs only skipListCheck must still
// spell out setup and bucket before it.
struct StatusCase {
  const char* name;
  std::string path;
  // Expected for each dialect: code, isFolder, name, operations.
  struct Want {
    int code;
    bool folder;
    // Compared only when code is 0, so failing cases leave it empty. It can differ by dialect:
    // "marked" comes back as "marked/" from the Vos marker probe but as "marked" from the S3
    // listing.
    std::string name;
    // The full request log in order; an empty list demands that the path is answered without any
    // request, as for the root.
    std::vector<std::string> ops;
  } vos, s3;
  // A plain function pointer, so the lambdas in the table cannot capture; they reach the fixture
  // and the fake through the arguments.
  void (*setup)(DirStatusTest&, qvo::testing::FakeObjectStore&) = nullptr;
  std::string bucket = "bkt";
  // Ends the ladder after the marker probe, so "implied" turns from a directory into 3001.
  bool skipListCheck = false;
  bool lsExtended = false;
};

TEST_P(DirStatusTest, ProbeLadderDecidesWithTheExactRequests) {
  const std::vector<StatusCase> cases = {
      {"root", "/", {0, true, "/", {}}, {0, true, "/", {}}},
      {"empty path is the root", "", {0, true, "", {}}, {0, true, "", {}}},
      {"file", "/dir/file",
       {0, false, "dir/file", {"GetObjectMeta dir/file"}},
       {0, false, "dir/file", {"HeadObject dir/file"}}},
      {"vendor marker", "marked",
       {0, true, "marked/", {"GetObjectMeta marked", "GetObjectMeta marked/"}},
       {0, true, "marked",
        {"HeadObject marked", "HeadObject marked_$folder$", "ListObjects prefix=marked/ max-keys=1"}}},
      {"S3 folder marker", "folder",
       {3001, false, "", {"GetObjectMeta folder", "GetObjectMeta folder/", "ListObjects prefix=folder/ max-keys=1"}},
       {0, true, "folder", {"HeadObject folder", "HeadObject folder_$folder$"}}},
      {"implied directory", "implied",
       {0, true, "implied",
        {"GetObjectMeta implied", "GetObjectMeta implied/", "ListObjects prefix=implied/ max-keys=1"}},
       {0, true, "implied",
        {"HeadObject implied", "HeadObject implied_$folder$", "ListObjects prefix=implied/ max-keys=1"}}},
      {"a prefix that only shares letters", "ab",
       {3001, false, "", {"GetObjectMeta ab", "GetObjectMeta ab/", "ListObjects prefix=ab/ max-keys=1"}},
       {3001, false, "", {"HeadObject ab", "HeadObject ab_$folder$", "ListObjects prefix=ab/ max-keys=1"}}},
      {"trailing slash skips the object probe", "implied/",
       {0, true, "implied/", {"GetObjectMeta implied/", "ListObjects prefix=implied/ max-keys=1"}},
       {0, true, "implied/", {"HeadObject implied_$folder$", "ListObjects prefix=implied/ max-keys=1"}}},
      {"403 on the object probe ends the ladder", "dir/file",
       {6403, false, "", {"GetObjectMeta dir/file"}},
       {6403, false, "", {"HeadObject dir/file"}},
       [](DirStatusTest& t, qvo::testing::FakeObjectStore& f) {
         // The file exists, yet the refusal must come back as 6403 after one request: being
         // refused is not the same as being absent, so no later probe may run.
         f.failOperation(t.probeOp(), "bkt", "dir/file", 403, "AccessDenied");
       }},
      {"403 on the vendor marker probe ends it too; S3's folder probe hands over to the listing", "implied",
       {6403, false, "", {"GetObjectMeta implied", "GetObjectMeta implied/"}},
       {0, true, "implied",
        {"HeadObject implied", "HeadObject implied_$folder$", "ListObjects prefix=implied/ max-keys=1"}},
       [](DirStatusTest& t, qvo::testing::FakeObjectStore& f) {
         // Hits the second probe, whose key depends on the dialect. Vos stops there with 6403,
         // while S3 goes on to list and still finds the directory. The next case probes "implied/"
         // again and expects no refusal there, so the injected failure must not outlast this case.
         f.failOperation(t.probeOp(), "bkt", t.vos() ? "implied/" : "implied_$folder$", 403, "AccessDenied");
       }},
      {"403 on the listing probe", "implied",
       {6403, false, "", {"GetObjectMeta implied", "GetObjectMeta implied/", "ListObjects prefix=implied/ max-keys=1"}},
       {6403, false, "", {"HeadObject implied", "HeadObject implied_$folder$", "ListObjects prefix=implied/ max-keys=1"}},
       [](DirStatusTest&, qvo::testing::FakeObjectStore& f) {
         // For a listing the failure is matched by the prefix, "implied/", and not by an object
         // key. It is the last rung, so both dialects report 6403 and not 3001.
         f.failOperation("ListObjects", "bkt", "implied/", 403, "AccessDenied");
       }},
      {"missing bucket is not found", "x",
       {3001, false, "", {"GetObjectMeta x", "GetObjectMeta x/", "ListObjects prefix=x/ max-keys=1"}},
       {3001, false, "", {"HeadObject x", "HeadObject x_$folder$", "ListObjects prefix=x/ max-keys=1"}},
       [](DirStatusTest& t, qvo::testing::FakeObjectStore&) { t.rs().mapBucket("nobkt"); },
       "nobkt"},
      {"skipListCheck: an implied directory is not found", "implied",
       {3001, false, "", {"GetObjectMeta implied", "GetObjectMeta implied/"}},
       {3001, false, "", {"HeadObject implied", "HeadObject implied_$folder$"}},
       nullptr, "bkt", true},
      {"lsExtended probes with HeadObject in both dialects", "marked",
       {0, true, "marked/", {"HeadObject marked", "HeadObject marked/"}},
       {0, true, "marked",
        {"HeadObject marked", "HeadObject marked_$folder$", "ListObjects prefix=marked/ max-keys=1"}},
       nullptr, "bkt", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& want = vos() ? c.vos : c.s3;
    if (c.setup) c.setup(*this, fake());
    // Comes after setup and before the call, so that neither setup nor the previous case adds
    // entries to the log compared below.
    clearOps();
    QvdcGetFileStatusInnerCall call(rs().options());
    call.setBucket(s(c.bucket));
    call.setPath(s(c.path));
    call.setSkipListCheck(c.skipListCheck);
    call.setLsExtended(c.lsExtended);
    auto ctx = newCtx();
    // A reused context may still hold an error. The cases that want code 0 pass only if execute()
    // replaces it, including the root cases that send nothing.
    ctx->setError(5000, "left over from an earlier call");
    call.execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), want.code) << errText(ctx);
    EXPECT_EQ(ops(), want.ops);
    if (want.code == 0) {
      EXPECT_EQ(call.getResponse()->getIsFolder(), want.folder);
      EXPECT_EQ(*call.getResponse()->getName(), want.name);
    }
    // The message quotes the path as the caller gave it, without the slash a probe appends: "x" in
    // "nobkt" gives "File not found: x in bucket nobkt".
    if (want.code == 3001) {
      EXPECT_EQ(*ctx->getErrMsg(), "File not found: " + c.path + " in bucket " + c.bucket);
    }
  }
}

// Checks what the ladder table leaves out: size, time, ETag and request id, which depend on the
// rung that gave the answer.
TEST_P(DirStatusTest, OutcomesFillTheirOwnFields) {
  auto run = [&](const std::string& path) {
    auto call = std::make_shared<QvdcGetFileStatusInnerCall>(rs().options());
    call->setBucket(s("bkt"));
    call->setPath(s(path));
    auto ctx = newCtx();
    call->execute(ctx);
    EXPECT_TRUE(ctx->isOk()) << errText(ctx);
    return call->getResponse();
  };
  auto file = run("dir/file");
  // The length of "hello", the data stored by SetUp.
  EXPECT_EQ(file->getSize(), 5);
  EXPECT_GT(file->getModifyTime(), 0);
  EXPECT_FALSE(file->getEtag()->empty());
  EXPECT_FALSE(file->getRequestId()->empty());

  auto implied = run("implied");
  EXPECT_EQ(implied->getSize(), 0);
  EXPECT_EQ(implied->getModifyTime(), -1);  // no object of its own
  // The request id is filled even though only a listing found the directory.
  EXPECT_FALSE(implied->getRequestId()->empty());

  // Each dialect gets the marker its own probe recognises. With the names swapped, Vos would
  // report "folder" as not found and S3 would find "marked" only through the listing.
  auto marked = run(vos() ? "marked" : "folder");
  EXPECT_EQ(marked->getSize(), 0);
  EXPECT_GT(marked->getModifyTime(), 0);  // the marker's time

  auto root = run("/");
  EXPECT_EQ(root->getSize(), 0);
  EXPECT_EQ(root->getModifyTime(), -1);
}

// With versions, the listing probe lists versions: a prefix whose keys are all deleted (only
// delete markers left) is still a directory.
class DirStatusVersionsTest : public DirStoreTest {
 protected:
  bool versioned() const override { return true; }
};

// Stores one object and deletes it, then asks for its directory twice on the same store state. The
// plain listing no longer sees "gone/x" and gives 3001; the versions listing sees the delete
// marker and gives a directory.
TEST_P(DirStatusVersionsTest, DeleteMarkersAloneMakeADirectoryWithVersions) {
  put("gone/x", "x");
  QvdcDeleteObjectInnerCall del(rs().options());
  del.setBucket(s("bkt"));
  del.setObject(s("gone/x"));
  auto dctx = newCtx();
  del.execute(dctx);
  // Stops here on failure, because with "gone/x" still present the plain listing would find the
  // directory and the 3001 below would mean nothing.
  ASSERT_TRUE(dctx->isOk()) << errText(dctx);
  for (bool versions : {false, true}) {
    SCOPED_TRACE(versions ? "versions" : "objects");
    clearOps();
    QvdcGetFileStatusInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setPath(s("gone"));
    call.setVersions(versions);
    auto ctx = newCtx();
    call.execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), versions ? 0 : 3001) << errText(ctx);
    // Only the last request is compared, since that is where the two runs differ: the versions
    // listing asks for up to 100 entries, the plain one for a single key.
    EXPECT_EQ(ops().back(), versions ? "ListObjectVersions prefix=gone/ max-keys=100" : "ListObjects prefix=gone/ max-keys=1");
  }
}

// A null client service must be noticed before the first probe. The log is not cleared here, so
// the final check also relies on the puts in SetUp leaving no entries in it.
TEST_P(DirStatusTest, WithoutClientServiceNothingIsSent) {
  QvdcGetFileStatusInnerCall call(rs().options());
  call.setClientService(nullptr);
  call.setBucket(s("bkt"));
  call.setPath(s("dir/file"));
  auto ctx = newCtx();
  call.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(*ctx->getErrMsg(), "Failed to get QvdcObjectClientService, please check your configuration.");
  EXPECT_TRUE(ops().empty());
}

INSTANTIATE_TEST_SUITE_P(Dialects, DirStatusTest,
                         ::testing::Values(DirParam{QvdcObjectType::Vos, 1}, DirParam{QvdcObjectType::S3, 1}),
                         dirParamName);
// A TEST_P suite runs only for the parameters it is instantiated with, so the versions fixture
// needs its own line although the values are the same.
INSTANTIATE_TEST_SUITE_P(Dialects, DirStatusVersionsTest,
                         ::testing::Values(DirParam{QvdcObjectType::Vos, 1}, DirParam{QvdcObjectType::S3, 1}),
                         dirParamName);

}  // namespace
