// Path deletion with glob patterns on the fake store in both dialects, parallelism 1 and 2: which
// entries a trailing pattern selects, hidden names, patterns in earlier components, and failures
// of matches and of the pattern's listing.
#include <gtest/gtest.h>

#include "core/meta/call/qvdc_delete_path_call.h"
#include "helpers/objdir_test_support.h"

using namespace objdir_test;
using rest_test::newCtx;
using rest_test::s;

namespace {

// Every test starts from the same keys. dir/abcd, dir/.staging and aby have no marker of their own
// and exist only through the keys below them, so a match on one of them stands for a whole
// subtree.
class DirGlobTest : public DirStoreTest {
 protected:
  void SetUp() override {
    DirStoreTest::SetUp();
    // The names are near misses for one another: dir/xyz shares the directory but not the abc
    // prefix, other/abc9 shares the prefix but not the directory, and zz must outlive every
    // pattern.
    for (const char* k : {"dir/", "dir/abc1", "dir/abc2", "dir/abcd/x", "dir/abcd/y/z", "dir/xyz", "dir/_tmp",
                          "dir/.staging/a", "other/abc9", "abx", "aby/q", "zz"})
      put(k, "v");
  }
  // The operation log is cleared first, so a later ops() shows only this deletion. The context is
  // returned whatever the outcome, and callers read the status and message from it.
  std::shared_ptr<QvdcStoreHandleCtx> removeGlob(const std::string& path, bool recursive, bool ignoreHidden) {
    clearOps();
    QvdcDeletePathCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setPath(s(path));
    call.setRecursive(recursive);
    call.setIgnoreHidden(ignoreHidden);
    auto ctx = newCtx();
    call.execute(ctx);
    return ctx;
  }
};

TEST_P(DirGlobTest, ATrailingPatternSelectsEntriesOfOneDirectory) {
  struct Case {
    const char* name;
    std::string path;
    bool ignoreHidden;
    // Full keys, not matched entries: a matched directory counts with everything beneath it.
    std::vector<std::string> gone;
  };
  // For example, dir/abc* selects three entries, abc1, abc2 and abcd, but abcd holds two keys, so
  // four disappear. Hidden here means a name starting with an underscore or a dot. Selecting
  // nothing still counts as success.
  const std::vector<Case> cases = {
      {"prefix pattern", "dir/abc*", false, {"dir/abc1", "dir/abc2", "dir/abcd/x", "dir/abcd/y/z"}},
      {"every entry but never the directory itself, hidden ones left", "dir/*", true,
       {"dir/abc1", "dir/abc2", "dir/abcd/x", "dir/abcd/y/z", "dir/xyz"}},
      {"every entry, hidden ones too", "dir/*", false,
       {"dir/abc1", "dir/abc2", "dir/abcd/x", "dir/abcd/y/z", "dir/xyz", "dir/_tmp", "dir/.staging/a"}},
      {"pattern in the first component lists the root", "ab*", false, {"abx", "aby/q"}},
      {"a pattern that selects nothing", "dir/nomatch*", false, {}},
      {"a star in an earlier component is literal", "d*/abc1", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = keysLeft();
    // Recursive, because several patterns match directories that hold keys.
    auto ctx = removeGlob(c.path, true, c.ignoreHidden);
    EXPECT_TRUE(ctx->isOk()) << errText(ctx);
    std::vector<std::string> gone;
    const auto after = keysLeft();
    // The difference catches a key deleted by mistake as well as one wrongly kept. It keeps the
    // order of keysLeft(), which therefore has to be sorted for the comparison below.
    for (const auto& k : before)
      if (std::find(after.begin(), after.end(), k) == after.end()) gone.push_back(k);
    EXPECT_EQ(gone, sorted(c.gone));
    EXPECT_TRUE(fake().objectData("bkt", "dir/").has_value() || c.path.rfind("dir/", 0) != 0);
    for (const auto& k : c.gone) put(k, "v");  // back for the next case
  }
}

TEST_P(DirGlobTest, AFailingMatchDoesNotStopTheOthers) {
  // Not recursive: the non-empty directory dir/abcd fails with 4109, the files still go.
  auto ctx = removeGlob("dir/abc*", false, false);
  EXPECT_EQ(ctx->getErrCode(), 4109) << errText(ctx);
  EXPECT_EQ(*ctx->getErrMsg(), "Dir is not empty but recursive is false: dir/abcd");
  EXPECT_FALSE(fake().objectData("bkt", "dir/abc1").has_value());
  EXPECT_FALSE(fake().objectData("bkt", "dir/abc2").has_value());
  EXPECT_TRUE(fake().objectData("bkt", "dir/abcd/x").has_value());

  // Two failing matches: one status, the messages of both.
  put("dir/abc1", "v");
  // dir/abcd still holds its keys from the first call, so with dir/abce there are now two
  // non-empty directories to refuse.
  put("dir/abce/q", "v");
  ctx = removeGlob("dir/abc*", false, false);
  EXPECT_EQ(ctx->getErrCode(), 4109) << errText(ctx);
  const std::string message = *ctx->getErrMsg();
  // Searching for each message leaves their order and separator open.
  EXPECT_NE(message.find("Dir is not empty but recursive is false: dir/abcd"), std::string::npos) << message;
  EXPECT_NE(message.find("Dir is not empty but recursive is false: dir/abce"), std::string::npos) << message;
  EXPECT_FALSE(fake().objectData("bkt", "dir/abc1").has_value());
}

TEST_P(DirGlobTest, AFailedPatternListingIs4112) {
  // The lookup of the dir/ marker goes by a different operation in each dialect. Outside the
  // vendor dialect the listing is refused too, so the directory cannot be found that way either.
  fake().failOperation(vos() ? "GetObjectMeta" : "HeadObject", "bkt", "dir/", 403, "AccessDenied");
  if (!vos()) fake().failOperation("ListObjects", "bkt", "dir/", 403, "AccessDenied");
  const auto before = keysLeft();
  auto ctx = removeGlob("dir/abc*", true, false);
  // The caller gets 4112 for the pattern as a whole, not a code built from the 403.
  ASSERT_EQ(ctx->getErrCode(), 4112) << errText(ctx) << ::testing::PrintToString(ops());
  EXPECT_EQ(*ctx->getErrMsg(), "Failed to resolve path dir/abc*");
  EXPECT_EQ(keysLeft(), before);
}

// Without a star the path is deleted as it stands, and both spellings of the root are refused even
// with recursion on. The surviving zz shows that the refusal comes before any deletion there.
TEST_P(DirGlobTest, APlainPathIsOnePathDeletion) {
  auto ctx = removeGlob("dir/abcd", true, false);
  EXPECT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_FALSE(fake().objectData("bkt", "dir/abcd/x").has_value());
  ctx = removeGlob("/", true, false);
  EXPECT_EQ(ctx->getErrCode(), 4108);
  ctx = removeGlob("", true, false);
  EXPECT_EQ(ctx->getErrCode(), 4108);
  EXPECT_TRUE(fake().objectData("bkt", "zz").has_value());
}

INSTANTIATE_TEST_SUITE_P(Dialects, DirGlobTest, allDirParams(), dirParamName);

}  // namespace
