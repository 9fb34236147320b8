// Result and value records of the snapshot, extended-attribute, lock, archive and policy
// operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/qvo_archive.h"
#include "core/qvo_lock.h"
#include "core/qvo_snapshot.h"
#include "core/qvo_storage_policy.h"
#include "core/qvo_str_util.h"
#include "core/qvo_xattr.h"

namespace {

QvoSharedString recordText(const char* s) { return std::make_shared<std::string>(s); }

TEST(MetaXAttr, PrintsNamespaceNameAndValue) {
  const std::string nullMark = QvoStrUtil::toPrint(QvoSharedString());
  struct Row {
    int32_t nameSpace;
    QvoSharedString name;
    QvoSharedString value;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {1, recordText("user.tag"), nullptr, "1:user.tag:" + nullMark},
      {0, nullptr, nullptr, "0:" + nullMark + ":" + nullMark},
      {3, recordText("trusted.k"), recordText("v:1"), "3:trusted.k:v:1"},
      {-2, recordText(""), recordText(""), "-2::"},
  };
  for (const Row& row : rows) {
    QvoXAttr xattr;
    xattr.setNameSpace(row.nameSpace);
    xattr.setName(row.name);
    xattr.setValue(row.value);
    auto printed = xattr.toString();
    ASSERT_NE(printed, nullptr);
    EXPECT_EQ(*printed, row.expected);
  }
  QvoXAttr fresh;
  EXPECT_EQ(fresh.getName(), nullptr);
  EXPECT_EQ(fresh.getValue(), nullptr);
}

// The three archive-tier results have the same form and start with empty, separate lists.
template <typename T>
class MetaArchiveResult : public ::testing::Test {};
using MetaArchiveResultTypes = ::testing::Types<QvoArchiveResult, QvoUnarchiveResult, QvoRestoreResult>;
TYPED_TEST_SUITE(MetaArchiveResult, MetaArchiveResultTypes);

TYPED_TEST(MetaArchiveResult, StartsEmptyAndSynchronous) {
  TypeParam first;
  TypeParam second;
  ASSERT_NE(first.getSuccessPaths(), nullptr);
  ASSERT_NE(first.getErrorPaths(), nullptr);
  EXPECT_TRUE(first.getSuccessPaths()->empty());
  EXPECT_TRUE(first.getErrorPaths()->empty());
  EXPECT_FALSE(first.isAsync());
  EXPECT_NE(first.getSuccessPaths(), second.getSuccessPaths());
  EXPECT_NE(first.getErrorPaths(), second.getErrorPaths());

  first.getSuccessPaths()->push_back(recordText("/ok"));
  first.getErrorPaths()->push_back(std::make_shared<QvoErrorPath>(4001, recordText("cold"), recordText("/bad")));
  first.setIsAsync(true);
  EXPECT_TRUE(second.getSuccessPaths()->empty());
  EXPECT_TRUE(first.isAsync());
  EXPECT_EQ(first.getErrorPaths()->at(0)->getErrorCode(), 4001);
  EXPECT_EQ(*first.getErrorPaths()->at(0)->getPath(), "/bad");
}

TEST(MetaErrorPath, DefaultIsZeroWithEmptyTexts) {
  QvoErrorPath path;
  EXPECT_EQ(path.getErrorCode(), 0);
  ASSERT_NE(path.getMessage(), nullptr);
  ASSERT_NE(path.getPath(), nullptr);
  EXPECT_TRUE(path.getMessage()->empty());
  EXPECT_TRUE(path.getPath()->empty());

  QvoErrorPath failed(3001, recordText("not found"), recordText("/x"));
  EXPECT_EQ(failed.getErrorCode(), 3001);
  EXPECT_EQ(*failed.getMessage(), "not found");
  EXPECT_EQ(*failed.getPath(), "/x");
}

TEST(MetaAccessPolicy, DefaultsAndListing) {
  QvoAccessPolicy policy;
  EXPECT_EQ(policy.getPolicyType(), 1);
  EXPECT_EQ(policy.getPolicyText(), nullptr);

  QvoListAccessPolicyResult result;
  EXPECT_EQ(result.getAccessPolicys(), nullptr);
  auto list = std::make_shared<QvoAccessPolicyList>();
  list->push_back(std::make_shared<QvoAccessPolicy>());
  result.setAccessPolicys(list);
  EXPECT_EQ(result.getAccessPolicys(), list);
}

TEST(MetaSnapshotDiff, ReportKeepsItsMembersInOrder) {
  auto entries = std::make_shared<QvoDiffReportEntryList>();
  entries->push_back(std::make_shared<QvoDiffReportEntry>(2, recordText("/r/a"), recordText("/r/b")));
  entries->push_back(std::make_shared<QvoDiffReportEntry>(0, recordText("/r/c"), nullptr));
  QvoSnapshotDiffReport report(recordText("/r"), recordText("s1"), recordText("s2"), entries);
  EXPECT_EQ(*report.getSnapshotRoot(), "/r");
  EXPECT_EQ(*report.getFromSnapshot(), "s1");
  EXPECT_EQ(*report.getToSnapshot(), "s2");
  ASSERT_EQ(report.getDiffList()->size(), 2u);
  auto moved = report.getDiffList()->at(0);
  EXPECT_EQ(moved->getType(), 2);
  EXPECT_EQ(*moved->getSourcePath(), "/r/a");
  EXPECT_EQ(*moved->getTargetPath(), "/r/b");
  EXPECT_EQ(report.getDiffList()->at(1)->getTargetPath(), nullptr);
}

TEST(MetaLockInfo, MembersHoldTheirFullRange) {
  QvoLockInfo lock;
  lock.setOffset(INT64_MIN);
  lock.setLength(INT64_MAX);
  lock.setPid(-1);
  lock.setOwner(UINT64_MAX);
  lock.setType(INT16_MIN);
  EXPECT_EQ(lock.getOffset(), INT64_MIN);
  EXPECT_EQ(lock.getLength(), INT64_MAX);
  EXPECT_EQ(lock.getPid(), -1);
  EXPECT_EQ(lock.getOwner(), UINT64_MAX);
  EXPECT_EQ(lock.getType(), INT16_MIN);
}

}  // namespace
