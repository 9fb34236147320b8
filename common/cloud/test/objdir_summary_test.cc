// Content summaries, serial and split by key ranges, on the fake store in both dialects with the
// task scheduler held to parallelism 1 and 2: small cases as a table; a tree of depth 5 with
// thousands of files, non-ASCII names and keys equal to split points, counted exactly as a plain
// model of the keys counts it, with large and tiny pages; vanished and refused sub-directories.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <set>

#include "core/meta/call/qvdc_get_content_summary_inner_call.h"
#include "core/meta/call/qvdc_list_path_call.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "helpers/objdir_test_support.h"

using namespace objdir_test;
using rest_test::newCtx;
using rest_test::s;

namespace {

struct Counts {
  int64_t files = 0, bytes = 0, dirs = 0;
  bool operator==(const Counts& o) const { return files == o.files && bytes == o.bytes && dirs == o.dirs; }
};
void PrintTo(const Counts& c, std::ostream* os) { *os << "{files " << c.files << ", bytes " << c.bytes << ", dirs " << c.dirs << "}"; }

enum class Form { kSerial, kParallel };

class DirSummaryTest : public DirStoreTest {
 protected:
  Counts summarize(Form form, const std::string& path, int batch, std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                   bool recursive = true) {
    ctx = newCtx();
    if (form == Form::kSerial) {
      QvdcGetContentSummaryInnerCall call(rs().options());
      call.setBucket(s("bkt"));
      call.setPath(s(path));
      call.setBatchSize(batch);
      call.execute(ctx);
      const auto& r = call.getResponse();
      if (ctx->isOk()) {
        EXPECT_EQ(*r->getPathName(), path);
      }
      return {r->getFileCount(), r->getFileSize(), r->getDirectoryCount()};
    }
    QvdcGetContentSummaryParallelCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setPath(s(path));
    call.setBatchSize(batch);
    call.setRecursive(recursive);
    call.execute(ctx);
    const auto& r = call.getResponse();
    return {r->getFileCount(), r->getFileSize(), r->getDirectoryCount()};
  }

  // What a summary of directory `dir` ("" or ending with "/") must find, from the store's keys:
  // the directory itself, every marker and every implied directory below it; every other object
  // as a file of its size.
  Counts model(const std::string& dir) {
    std::set<std::string> dirs = {dir};
    Counts c;
    for (const auto& key : keysLeft()) {
      if (key.compare(0, dir.size(), dir) != 0) continue;
      for (size_t at = key.find('/', dir.size()); at != std::string::npos; at = key.find('/', at + 1))
        dirs.insert(key.substr(0, at + 1));
      const std::string data = fake().objectData("bkt", key).value_or("");
      if (key.back() == '/' && data.empty()) continue;
      c.files += 1;
      c.bytes += static_cast<int64_t>(data.size());
    }
    c.dirs = static_cast<int64_t>(dirs.size());
    return c;
  }
};

TEST_P(DirSummaryTest, SmallCasesInBothForms) {
  put("f", "0123456789");
  put("m/");
  put("a/x", "0123456789");
  put("a/b/y", "01234");
  put("s3/dir_$folder$", "");
  put("s3/dir/z", "zz");
  struct Case {
    std::string path;
    Counts want;
  };
  const std::vector<Case> cases = {
      {"f", {1, 10, 0}},
      {"m", {0, 0, 1}},
      {"m/", {0, 0, 1}},
      {"a", {2, 15, 2}},
      // A folder marker of S3 is an ordinary file here; its directory is found by the prefix.
      {"s3", {2, 2, 2}},
      {"", {5, 27, 6}},
  };
  for (Form form : {Form::kSerial, Form::kParallel}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(form == Form::kSerial ? "serial " : "parallel ") + "'" + c.path + "'");
      std::shared_ptr<QvdcStoreHandleCtx> ctx;
      EXPECT_EQ(summarize(form, c.path, 1000, ctx), c.want);
      EXPECT_TRUE(ctx->isOk()) << errText(ctx);
    }
    std::shared_ptr<QvdcStoreHandleCtx> ctx;
    EXPECT_EQ(summarize(form, "missing", 1000, ctx), Counts{});
    EXPECT_EQ(ctx->getErrCode(), 3001) << errText(ctx);
  }
  // Not recursive: the directory and those directly under it; files only directly under it.
  std::shared_ptr<QvdcStoreHandleCtx> ctx;
  EXPECT_EQ(summarize(Form::kParallel, "", 1000, ctx, false), (Counts{1, 10, 4}));
  EXPECT_TRUE(ctx->isOk()) << errText(ctx);
}

// Depth 5, two sub-directories per level with 40 files each, a directory of 2,600 files whose
// names include non-ASCII ones and keys equal to the split points a first halving picks, under
// batch sizes 1000 and 7. Both forms count what the model counts; neither hangs.
TEST_P(DirSummaryTest, ADeepTreeIsCountedExactly) {
  std::function<void(const std::string&, int)> grow = [&](const std::string& dir, int depth) {
    put(dir);
    for (int i = 0; i < 40; ++i) put(dir + "f" + std::to_string(i), std::string(static_cast<size_t>(i % 7), 'x'));
    if (depth == 5) return;
    grow(dir + "l" + std::to_string(depth) + "a/", depth + 1);
    grow(dir + "l" + std::to_string(depth) + "b/", depth + 1);  // implied below: marker put anyway
  };
  grow("t/", 1);
  const std::string big = "t/big/";
  std::vector<std::string> names;
  for (int i = 0; i < 2500; ++i) names.push_back(big + "k" + std::to_string(10000 + i));
  for (const char* n : {"\xc3\xbc" "ber", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80", "\x7f" "del", "~tilde"})
    for (int i = 0; i < 20; ++i) names.push_back(big + n + std::to_string(i));
  // A sub-directory with a non-ASCII name, implied (no marker).
  for (int i = 0; i < 30; ++i) names.push_back(big + "\xc3\xa9t\xc3\xa9/g" + std::to_string(i));
  std::sort(names.begin(), names.end());
  for (const auto& n : names) put(n, "abc");
  // Keys equal to the split points of a first halving after a page of 7 and of 1000 entries.
  for (size_t page : {7u, 1000u}) {
    auto mid = QvdcGetContentSummaryParallelCall::alphabeticStringAvg(
        names[page - 1], QvdcGetContentSummaryParallelCall::openRangeEnd(big));
    ASSERT_TRUE(mid.has_value());
    put(*mid, "split");
    auto lower = QvdcGetContentSummaryParallelCall::alphabeticStringAvg(names[page - 1], *mid);
    ASSERT_TRUE(lower.has_value());
    put(*lower, "split");
  }
  const Counts want = model("t/");
  ASSERT_GT(want.files, 3000);
  for (int batch : {1000, 7}) {
    for (Form form : {Form::kSerial, Form::kParallel}) {
      if (batch == 7 && form == Form::kSerial && GetParam().parallelism == 2) continue;  // nothing new
      SCOPED_TRACE(std::string(form == Form::kSerial ? "serial" : "parallel") + " batch " + std::to_string(batch));
      std::shared_ptr<QvdcStoreHandleCtx> ctx;
      EXPECT_EQ(summarize(form, "t", batch, ctx), want);
      EXPECT_TRUE(ctx->isOk()) << errText(ctx);
    }
  }
  std::shared_ptr<QvdcStoreHandleCtx> ctx;
  EXPECT_EQ(summarize(Form::kParallel, "t/big", 7, ctx), model(big));
  EXPECT_TRUE(ctx->isOk()) << errText(ctx);
}

TEST_P(DirSummaryTest, VanishedSubdirectoriesAreLeftOutAndRefusedOnesFail) {
  put("v/x", "12");
  put("v/gone/y", "123");
  put("v/deny/z", "1234");
  put("v/deny/deeper/w", "1");
  put("v/ok/u", "12345");
  for (Form form : {Form::kSerial, Form::kParallel}) {
    SCOPED_TRACE(form == Form::kSerial ? "serial" : "parallel");
    fake().failOperation("ListObjects", "bkt", "v/gone/", 404, "NoSuchKey");
    std::shared_ptr<QvdcStoreHandleCtx> ctx;
    EXPECT_EQ(summarize(form, "v", 1000, ctx), (Counts{4, 12, 5}));
    EXPECT_TRUE(ctx->isOk()) << errText(ctx);

    fake().failOperation("ListObjects", "bkt", "v/deny/", 403, "AccessDenied");
    EXPECT_EQ(summarize(form, "v", 1000, ctx), (Counts{3, 10, 4}));
    EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
    const std::string message = ctx->getErrMsg() ? *ctx->getErrMsg() : "";
    EXPECT_EQ(message.substr(message.size() - std::string(" on v/deny/").size()), " on v/deny/") << message;
  }
}

TEST(DirSummarySplitTest, SplitPointsLieStrictlyInsideTheirRange) {
  using Call = QvdcGetContentSummaryParallelCall;
  struct Case {
    std::string start, end;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"abc", "abd", std::string("abc\x80")},
      {"a", "b", std::string("a\x80")},
      {"dir/\x7f", "dir/\xff", std::string("dir/\xbf")},
      {"dir/a", "dir/c", std::string("dir/b")},
      {"x", "x", std::nullopt},
      {"y", "x", std::nullopt},
      {"a", std::string("a\x01"), std::nullopt},  // only a key with a NUL byte lies between
  };
  for (const auto& c : cases) EXPECT_EQ(Call::alphabeticStringAvg(c.start, c.end), c.want) << c.start << " " << c.end;
  // Any two keys of printable and high bytes: a split point is strictly between them.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    auto key = [&] {
      std::string k = "d/";
      for (int n = static_cast<int>(rng() % 6); n >= 0; --n) k.push_back(static_cast<char>(0x21 + rng() % 0xDE));
      return k;
    };
    std::string a = key(), b = key();
    if (a == b) continue;
    if (b < a) std::swap(a, b);
    auto mid = Call::alphabeticStringAvg(a, b);
    if (!mid) continue;
    EXPECT_LT(a, *mid);
    EXPECT_LT(*mid, b);
  }
  EXPECT_LT(std::string("d/\xf4\x8f\xbf\xbf"), Call::openRangeEnd("d/"));
}

class DirSummaryVersionsTest : public DirSummaryTest {
 protected:
  bool versioned() const override { return true; }
};

// With versions every version and every delete marker of a file counts as a file.
TEST_P(DirSummaryVersionsTest, EveryVersionAndDeleteMarkerCounts) {
  put("v/f", "one");
  put("v/f", "three");
  put("v/g", "gg");
  put("v/sub/h", "h");
  QvdcDeleteObjectInnerCall remove(rs().options());
  remove.setBucket(s("bkt"));
  remove.setObject(s("v/g"));
  auto ctx = newCtx();
  remove.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  for (Form form : {Form::kSerial, Form::kParallel}) {
    SCOPED_TRACE(form == Form::kSerial ? "serial" : "parallel");
    ctx = newCtx();
    Counts got;
    if (form == Form::kSerial) {
      QvdcGetContentSummaryInnerCall call(rs().options());
      call.setBucket(s("bkt"));
      call.setPath(s("v"));
      call.setVersions(true);
      call.execute(ctx);
      got = {call.getResponse()->getFileCount(), call.getResponse()->getFileSize(),
             call.getResponse()->getDirectoryCount()};
    } else {
      QvdcGetContentSummaryParallelCall call(rs().options());
      call.setBucket(s("bkt"));
      call.setPath(s("v"));
      call.setVersions(true);
      call.setBatchSize(2);
      call.execute(ctx);
      got = {call.getResponse()->getFileCount(), call.getResponse()->getFileSize(),
             call.getResponse()->getDirectoryCount()};
    }
    ASSERT_TRUE(ctx->isOk()) << errText(ctx);
    EXPECT_EQ(got, (Counts{5, 11, 2}));
  }
}

using MendDirSummaryRepeatTest = DirSummaryTest;

// A service that names a sub-directory again on a page that starts among its keys (the marker on
// the sub-directory's prefix or inside its keys): the parallel summary counts every sub-directory
// and its files once, on one thread and on two, with pages that end on a sub-directory.
TEST_P(MendDirSummaryRepeatTest, SubdirectoryNamedAgainAtTheMarkerIsCountedOnce) {
  for (const std::string sub : {"r/a/", "r/b/", "r/c/"})
    for (int i = 0; i < 3; ++i) put(sub + "f" + std::to_string(i), "xy");
  put("r/b/deeper/g", "g");
  put("r/z", "last");
  fake().setRepeatPrefixesAtMarker("bkt", true);
  // The store answers so: a page that starts at "r/a/" names it again.
  QvdcListDirIteratorInnerCall page(rs().options());
  page.setBucket(s("bkt"));
  page.setPath(s("r/"));
  page.setDelimiter(s("/"));
  page.setMaxKeys(1);
  page.setMarker(s("r/a/"));
  auto ctx = newCtx();
  page.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  ASSERT_NE(page.getResponse()->getCommonPrefix(), nullptr);
  std::vector<std::string> named;
  for (const auto& p : *page.getResponse()->getCommonPrefix()) named.push_back(*p);
  EXPECT_EQ(named, (std::vector<std::string>{"r/a/", "r/b/"}));

  const Counts want = model("r/");
  ASSERT_EQ(want, (Counts{11, 23, 5}));
  for (int batch : {1, 2, 3, 1000}) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    EXPECT_EQ(summarize(Form::kParallel, "r", batch, ctx), want);
    EXPECT_TRUE(ctx->isOk()) << errText(ctx);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, DirSummaryTest, allDirParams(), dirParamName);
INSTANTIATE_TEST_SUITE_P(Dialects, MendDirSummaryRepeatTest, allDirParams(), dirParamName);
INSTANTIATE_TEST_SUITE_P(Dialects, DirSummaryVersionsTest,
                         ::testing::Values(DirParam{QvdcObjectType::Vos, 2}, DirParam{QvdcObjectType::S3, 1}),
                         dirParamName);

}  // namespace
