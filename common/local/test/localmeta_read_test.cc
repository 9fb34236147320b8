#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "localmeta_fixture.h"

namespace localmeta_test {
namespace {

// root/ f(5) sub/ (g(3) deep/ (h(2))) lf -> f, ld -> sub, dangling -> missing
class LocalMetaReadTest : public LocalMetaTest {
 protected:
  void SetUp() override {
    LocalMetaTest::SetUp();
    makeDir("root/sub/deep");
    writeFile("root/f", "12345");
    writeFile("root/sub/g", "abc");
    writeFile("root/sub/deep/h", "xy");
    link(local("root/f"), "root/lf");
    link(local("root/sub"), "root/ld");
    link(local("root/missing"), "root/dangling");
  }

  // Entry paths relative to the listed directory, in listing order.
  std::vector<std::string> names(const Outcome<QvoListDirCall>& listing, const std::string& listed) const {
    std::vector<std::string> out;
    for (const auto& status : *listing.call->getResult()->getFileStatuses()) {
      out.push_back(status->path->getPath()->substr(local(listed).size() + 1));
    }
    return out;
  }
};

TEST_F(LocalMetaReadTest, StatusOfALinkDescribesTheLink) {
  auto out = getFileStatus(uri("root/ld"));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.call->getResult()->type, QVO_FILE_TYPE_SYMLINK);
  EXPECT_EQ(out.call->getResult()->length, 0);

  auto missing = getFileStatus(uri("root/none"));
  EXPECT_EQ(missing.code(), QvoStatusCode::NOT_FOUND);
  EXPECT_EQ(missing.call->getResult(), nullptr);

  auto foreign = getFileStatus("s3://bucket/key");
  EXPECT_EQ(foreign.code(), QvoStatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(foreign.message(), "path is invalid, should begin with local:///");
}

TEST_F(LocalMetaReadTest, FlatListingShowsDirectChildren) {
  auto out = listDir(uri("root"), false);
  ASSERT_TRUE(out.ok()) << out.message();
  auto result = out.call->getResult();
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(result->isTruncated());
  auto got = names(out, "root");
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
            (std::set<std::string>{"f", "sub", "lf", "ld", "dangling"}));
  for (const auto& status : *result->getFileStatuses()) {
    // The entry keeps the scheme of the listed path.
    EXPECT_EQ(*status->path->toString(), "local://" + *status->path->getPath());
    const std::string name = status->path->getPath()->substr(local("root").size() + 1);
    const int32_t expected = name == "f"     ? QVO_FILE_TYPE_FILE
                             : name == "sub" ? QVO_FILE_TYPE_DIRECTORY
                                             : QVO_FILE_TYPE_SYMLINK;
    EXPECT_EQ(status->type, expected) << name;
  }
}

TEST_F(LocalMetaReadTest, RecursiveListingIsDepthFirstAndDoesNotFollowLinks) {
  auto out = listDir(uri("root"), true);
  ASSERT_TRUE(out.ok()) << out.message();
  auto got = names(out, "root");
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
            (std::set<std::string>{"f", "sub", "sub/g", "sub/deep", "sub/deep/h", "lf", "ld", "dangling"}));
  EXPECT_EQ(got.size(), 8U);  // the listed directory itself is not an entry, ld is not entered
  auto at = [&](const std::string& n) { return std::find(got.begin(), got.end(), n) - got.begin(); };
  // A directory's entry comes immediately before its contents.
  EXPECT_LT(at("sub"), at("sub/g"));
  EXPECT_LT(at("sub"), at("sub/deep"));
  EXPECT_LT(at("sub/deep"), at("sub/deep/h"));
  const auto subStart = at("sub");
  for (const char* inside : {"sub/g", "sub/deep", "sub/deep/h"}) EXPECT_LE(at(inside), subStart + 3) << inside;
}

TEST_F(LocalMetaReadTest, ListingOfANonDirectoryIsItsOwnStatus) {
  for (const char* name : {"root/f", "root/ld", "root/dangling"}) {
    auto out = listDir(uri(name), true);
    ASSERT_TRUE(out.ok()) << name;
    ASSERT_EQ(out.call->getResult()->getFileStatuses()->size(), 1U) << name;
    EXPECT_EQ(*out.call->getResult()->getFileStatuses()->at(0)->path->getPath(), local(name));
  }
  makeDir("empty");
  auto empty = listDir(uri("empty"), false);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.call->getResult()->getFileStatuses()->empty());

  auto missing = listDir(uri("root/none"), false);
  EXPECT_EQ(missing.code(), QvoStatusCode::NOT_FOUND);
  EXPECT_EQ(missing.call->getResult(), nullptr);
}

TEST_F(LocalMetaReadTest, ContentSummaryCountsTheWholeTree) {
  for (bool recursive : {true, false}) {
    auto out = summary(uri("root"), recursive);
    ASSERT_TRUE(out.ok()) << out.message();
    auto result = out.call->getResult();
    // root, sub, deep and the link to sub (counted, not entered)
    EXPECT_EQ(result->getDirectoryCount(), 4) << recursive;
    // f, g, h and the link to f (with the target's length); the dangling link counts as nothing
    EXPECT_EQ(result->getFileCount(), 4) << recursive;
    EXPECT_EQ(result->getFileSize(), 5 + 3 + 2 + 5) << recursive;
    EXPECT_EQ(result->getQuota(), -1);
    EXPECT_EQ(result->getSpaceQuota(), -1);
  }
}

TEST_F(LocalMetaReadTest, ContentSummaryOfSingleRoots) {
  struct Case {
    const char* name;
    int64_t dirs, files, size;
  };
  makeDir("empty");
  writeFile("ten", "0123456789");
  const Case cases[] = {{"empty", 1, 0, 0}, {"ten", 0, 1, 10}, {"root/ld", 0, 0, 0}, {"root/lf", 0, 0, 0}};
  for (const auto& c : cases) {
    auto out = summary(uri(c.name));
    ASSERT_TRUE(out.ok()) << c.name;
    EXPECT_EQ(out.call->getResult()->getDirectoryCount(), c.dirs) << c.name;
    EXPECT_EQ(out.call->getResult()->getFileCount(), c.files) << c.name;
    EXPECT_EQ(out.call->getResult()->getFileSize(), c.size) << c.name;
  }
  auto missing = summary(uri("none"));
  EXPECT_EQ(missing.code(), QvoStatusCode::NOT_FOUND);
  EXPECT_EQ(missing.call->getResult(), nullptr);
}

// Run as an unprivileged user: a directory that cannot be read is reported, never listed as empty.
TEST_F(LocalMetaReadTest, UnreadableDirectoryIsAFailureNotAnEmptyResult) {
  ASSERT_EQ(::chmod(local("root/sub").c_str(), 0311), 0);
  const int rc = runAsNobody([&]() -> int {
    auto flat = listDir(uri("root/sub"), false);
    if (flat.code() != QvoStatusCode::PERMISSION_DENIED) return 1;
    if (flat.call->getResult() != nullptr) return 2;
    auto deep = listDir(uri("root/sub"), true);
    if (deep.code() != QvoStatusCode::PERMISSION_DENIED) return 3;
    auto sum = summary(uri("root/sub"));
    if (sum.code() != QvoStatusCode::PERMISSION_DENIED) return 4;
    if (sum.call->getResult() != nullptr) return 5;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// Inside a walk an unreadable subdirectory is skipped with a warning; its own entry stays.
TEST_F(LocalMetaReadTest, UnreadableSubdirectoryInsideAWalkIsSkipped) {
  ASSERT_EQ(::chmod(local("root/sub").c_str(), 0311), 0);
  const int rc = runAsNobody([&]() -> int {
    auto out = listDir(uri("root"), true);
    if (!out.ok()) return 1;
    auto got = names(out, "root");
    if (std::set<std::string>(got.begin(), got.end()) !=
        std::set<std::string>{"f", "sub", "lf", "ld", "dangling"}) {
      return 2;
    }
    auto sum = summary(uri("root"));
    if (!sum.ok()) return 3;
    // root, sub and ld; f and lf
    if (sum.call->getResult()->getDirectoryCount() != 3) return 4;
    if (sum.call->getResult()->getFileCount() != 2 || sum.call->getResult()->getFileSize() != 10) return 5;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace localmeta_test
