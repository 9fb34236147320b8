// Path deletion on the fake store in both dialects, with the task scheduler held to parallelism 1
// and 2: files, trees of 250 and 12,000 keys (the first deletion after 100 pages, then one per
// page), the root refused however it is named, non-empty directories without recursion, and
// failures midway that leave exactly the keys they explain.
#include <gtest/gtest.h>

#include "core/meta/call/qvdc_delete_path_inner_call.h"
#include "helpers/objdir_test_support.h"

using namespace objdir_test;
using qvo::testing::FakeObjectStore;
using rest_test::newCtx;
using rest_test::s;

namespace {

std::string treeKey(int i) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "tree/d%02d/k%05d", i / 1000, i);
  return buf;
}

class DirPathDeleteTest : public DirStoreTest {
 protected:
  // "tree/" and n - 1 keys under it: n keys in all.
  void putTree(int n) {
    put("tree/");
    for (int i = 0; i < n - 1; ++i) put(treeKey(i), "x");
  }
  std::shared_ptr<QvdcStoreHandleCtx> remove(const std::string& path, bool recursive) {
    clearOps();
    QvdcDeletePathInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setPath(s(path));
    call.setRecursive(recursive);
    call.setDeleteWithVersions(false);
    auto ctx = newCtx();
    call.execute(ctx);
    return ctx;
  }
};

TEST_P(DirPathDeleteTest, FilesAndTheirParentMarker) {
  put("a/b/c", "x");
  put("c", "x");
  auto ctx = remove("a/b/c", false);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  auto all = ops();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(all.end() - 2, all.end()),
            (std::vector<std::string>{"PutObject a/b/", "DeleteObject a/b/c"}));
  EXPECT_EQ(keysLeft(), (std::vector<std::string>{"a/b/", "c"}));  // the parent outlives its last child

  ctx = remove("c", false);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_TRUE(ops("PutObject").empty());  // the root needs no marker
  EXPECT_EQ(ops("DeleteObject"), std::vector<std::string>{"DeleteObject c"});

  ctx = remove("missing", true);
  EXPECT_EQ(ctx->getErrCode(), 3001) << errText(ctx);
  EXPECT_TRUE(ops("PutObject").empty());
  EXPECT_TRUE(ops("DeleteObject").empty());
}

TEST_P(DirPathDeleteTest, RootAndNonEmptyDirectoriesAreRefused) {
  put("d/");
  put("d/f", "x");
  put("e/");
  put("s/sub/");
  struct Case {
    const char* name;
    std::string path;
    bool recursive;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"root, recursive", "/", true, 4108, "Cannot delete root directory "},
      {"bucket root as the empty key, recursive", "", true, 4108, "Cannot delete root directory "},
      {"root as slashes, recursive", "//", true, 4108, "Cannot delete root directory "},
      {"root with children, not recursive", "/", false, 4109, "Dir is not empty but recursive is false: /"},
      {"empty key with children, not recursive", "", false, 4109, "Dir is not empty but recursive is false: "},
      {"directory with a file", "d", false, 4109, "Dir is not empty but recursive is false: d"},
      {"directory with only a subdirectory", "s/", false, 4109, "Dir is not empty but recursive is false: s"},
  };
  const auto before = keysLeft();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = remove(c.path, c.recursive);
    EXPECT_EQ(ctx->getErrCode(), c.code) << errText(ctx);
    EXPECT_EQ(*ctx->getErrMsg(), c.message);
    EXPECT_EQ(keysLeft(), before);
    EXPECT_TRUE(ops("PutObject").empty());
    EXPECT_TRUE(ops("DeleteMultipleObjects").empty());
  }
  // A directory holding only its own marker goes without recursion.
  auto ctx = remove("e", false);
  EXPECT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_FALSE(fake().objectData("bkt", "e/").has_value());
}

TEST_P(DirPathDeleteTest, TrailingSlashesNameTheSameDirectory) {
  for (const char* path : {"t", "t/", "t//"}) {
    SCOPED_TRACE(path);
    put("p/t/x", "x");
    put("p/t/y/z", "z");
    auto ctx = remove(std::string("p/") + path, true);
    EXPECT_TRUE(ctx->isOk()) << errText(ctx);
    EXPECT_EQ(keysLeft(), std::vector<std::string>{"p/"});
  }
}

TEST_P(DirPathDeleteTest, ATreeOf250KeysGoesInOneBatchDeletion) {
  putTree(250);
  auto ctx = remove("tree", true);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_TRUE(keysLeft().empty());
  std::vector<std::string> pages;
  for (const auto& op : ops("ListObjects"))
    if (op.find("max-keys=100") != std::string::npos) pages.push_back(op);
  EXPECT_EQ(pages.size(), 3u);
  EXPECT_EQ(ops("DeleteMultipleObjects"), std::vector<std::string>{"DeleteMultipleObjects 250"});
}

TEST_P(DirPathDeleteTest, ATreeOf12000KeysDeletesAfter100PagesThenPageByPage) {
  putTree(12000);
  auto ctx = remove("tree/", true);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_TRUE(keysLeft().empty());
  // The tree's requests: 100 pages, 10 batches of 1000, then a page and its deletion 20 times.
  std::vector<std::string> seq;
  for (const auto& op : fake().operations()) {
    if (op.name == "ListObjects" && op.params.count("max-keys") && op.params.at("max-keys") == "100") seq.push_back("L");
    if (op.name == "DeleteMultipleObjects") seq.push_back("D" + std::to_string(op.keys.size()));
  }
  std::vector<std::string> want(100, "L");
  for (int i = 0; i < 10; ++i) want.push_back("D1000");
  for (int i = 0; i < 20; ++i) {
    want.push_back("L");
    want.push_back("D100");
  }
  EXPECT_EQ(seq, want);
}

// Failures midway: a listing failure before the first deletion deletes nothing; a refused batch
// of the first deletion leaves exactly its 1000 keys.
TEST_P(DirPathDeleteTest, FailuresMidwayLeaveWhatTheyExplain) {
  putTree(10000);
  // The 50th page of the tree listing fails.
  clearOps();
  QvdcDeleteDirInnerCall dir(rs().options());
  dir.setBucket(s("bkt"));
  dir.setPath(s("tree/"));
  std::vector<qvo::testing::FakeFault> faults(49, qvo::testing::FakeFault::pass());
  faults.push_back(fake().errorFault(403, "AccessDenied", "Access Denied"));
  fake().server().addFaults("GET", "/", faults);
  auto ctx = newCtx();
  dir.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
  EXPECT_EQ(keysLeft().size(), 10000u);
  EXPECT_EQ(fake().countOperations("DeleteMultipleObjects"), 0u);

  fake().failOperation("DeleteMultipleObjects", "bkt", treeKey(2500), 403, "AccessDenied");
  ctx = remove("tree", true);
  EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
  // Listed in key order with "tree/" first, the refused third batch holds treeKey(1999) up to
  // treeKey(2998); all other batches ran to their end.
  std::vector<std::string> want;
  for (int i = 1999; i < 2999; ++i) want.push_back(treeKey(i));
  EXPECT_EQ(keysLeft(), want);
}

TEST_P(DirPathDeleteTest, ATreeDeletionFailureReachesTheCaller) {
  putTree(30);
  fake().failOperation("DeleteMultipleObjects", "bkt", "", 403, "AccessDenied");
  auto ctx = remove("tree", true);
  EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
  EXPECT_EQ(keysLeft().size(), 30u);

  // The tree deletion itself takes only a directory key.
  clearOps();
  QvdcDeleteDirInnerCall dir(rs().options());
  dir.setBucket(s("bkt"));
  dir.setPath(s("tree"));
  ctx = newCtx();
  dir.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), -1);
  EXPECT_EQ(*ctx->getErrMsg(), "directory path should endswith /");
  EXPECT_TRUE(ops().empty());
}

class DirPathDeleteVersionsTest : public DirPathDeleteTest {
 protected:
  bool versioned() const override { return true; }
};

TEST_P(DirPathDeleteVersionsTest, WithVersionsAFileGoesByItsVersionAndATreeEntirely) {
  put("v/f", "one");
  put("v/f", "two");
  ASSERT_EQ(fake().versionCount("bkt", "v/f"), 2u);
  clearOps();
  QvdcDeletePathInnerCall call(rs().options());
  call.setBucket(s("bkt"));
  call.setPath(s("v/f"));
  call.setRecursive(false);
  call.setDeleteWithVersions(true);
  auto ctx = newCtx();
  call.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  if (vos()) {
    // GetObjectMeta names the version: that version goes, no delete marker is added.
    EXPECT_EQ(fake().versionCount("bkt", "v/f"), 1u) << ::testing::PrintToString(ops());
    EXPECT_EQ(fake().objectData("bkt", "v/f").value_or("<none>"), "one");
  } else {
    // S3's HeadObject reply is read without its version id: the current object gets a delete marker.
    EXPECT_EQ(fake().versionCount("bkt", "v/f"), 3u) << ::testing::PrintToString(ops());
  }

  QvdcDeletePathInnerCall tree(rs().options());
  tree.setBucket(s("bkt"));
  tree.setPath(s("v"));
  tree.setRecursive(true);
  tree.setDeleteWithVersions(true);
  ctx = newCtx();
  tree.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_EQ(fake().versionCount("bkt", "v/f"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Dialects, DirPathDeleteTest, allDirParams(), dirParamName);
INSTANTIATE_TEST_SUITE_P(Dialects, DirPathDeleteVersionsTest,
                         ::testing::Values(DirParam{QvdcObjectType::Vos, 2}, DirParam{QvdcObjectType::S3, 2}),
                         dirParamName);

}  // namespace
