#include <gtest/gtest.h>

#include "core/qvo_namespace_records.h"

namespace {

TEST(RecordsNamespace, NewRecordsHoldNoValues) {
  QvoListDirResult list;
  EXPECT_EQ(list.getFileStatuses(), nullptr);
  EXPECT_FALSE(list.isTruncated());
  EXPECT_EQ(list.getNextMarker(), nullptr);
  EXPECT_EQ(list.getNextVersionIdMarker(), nullptr);
  EXPECT_EQ(list.getNextContinuationToken(), nullptr);

  QvoContentSummary summary;
  EXPECT_EQ(summary.getQuota(), -1);
  EXPECT_EQ(summary.getSpaceConsumed(), 0);
  EXPECT_EQ(summary.getSpaceQuota(), -1);
  EXPECT_EQ(summary.getFileSize(), 0);
  EXPECT_EQ(summary.getFileCount(), 0);
  EXPECT_EQ(summary.getDirectoryCount(), 0);

  QvoGetListingCorruptFileBlocksResult corrupt;
  EXPECT_EQ(corrupt.getFilesWithCorruptCheck(), nullptr);
  EXPECT_FALSE(corrupt.isTruncated());
  EXPECT_EQ(corrupt.getNextMarker(), nullptr);

  QvoFileStatusWithCorruptCheck checked;
  EXPECT_EQ(checked.status, nullptr);
  EXPECT_FALSE(checked.corrupt);

  QvoConcatSource source;
  EXPECT_EQ(source.getPath(), nullptr);
}

TEST(RecordsNamespace, ListingKeepsTheGivenListAndEmptyMarkers) {
  QvoListDirResult result;
  auto statuses = std::make_shared<QvoFileStatusList>();
  result.setQvoFileStatuss(statuses);
  statuses->push_back(std::make_shared<QvoFileStatus>());
  EXPECT_EQ(result.getFileStatuses()->size(), 1u);  // shared, not copied

  result.setNextMarker(QvoStrUtil::toPtr(""));
  ASSERT_NE(result.getNextMarker(), nullptr);
  EXPECT_TRUE(result.getNextMarker()->empty());
}

TEST(RecordsNamespace, SummarySettersKeepEachValue) {
  QvoContentSummary s;
  s.setFileSize(1);
  s.setFileCount(2);
  s.setDirectoryCount(3);
  s.setQuota(4);
  s.setSpaceConsumed(5);
  s.setSpaceQuota(6);
  EXPECT_EQ(s.getFileSize(), 1);
  EXPECT_EQ(s.getFileCount(), 2);
  EXPECT_EQ(s.getDirectoryCount(), 3);
  EXPECT_EQ(s.getQuota(), 4);
  EXPECT_EQ(s.getSpaceConsumed(), 5);
  EXPECT_EQ(s.getSpaceQuota(), 6);
}

TEST(RecordsNamespace, ServerDefaultsTakeMembersInOrder) {
  auto uri = QvoStrUtil::toPtr("kms://x");
  QvoServerDefaults d(134217728, 512, 65536, 3, 4096, true, 1440, 2, uri, 7);
  EXPECT_EQ(d.blockSize, 134217728);
  EXPECT_EQ(d.bytesPerChecksum, 512);
  EXPECT_EQ(d.writePacketSize, 65536);
  EXPECT_EQ(d.replication, 3);
  EXPECT_EQ(d.fileBufferSize, 4096);
  EXPECT_TRUE(d.encryptDataTransfer);
  EXPECT_EQ(d.trashInterval, 1440);
  EXPECT_EQ(d.checksumType, 2);
  EXPECT_EQ(d.keyProviderUri, uri);
  EXPECT_EQ(d.storagePolicyId, 7);
}

}  // namespace
