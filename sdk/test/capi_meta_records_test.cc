// Record accessors of the namespace, metadata, ACL and lock exports: creation values, sharing of
// list elements, the bit handling of permissions, and neutral values for absent handles.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "qvo_api.h"

namespace {

// Takes a heap copy returned by the interface, releases it and gives its text ("<null>" for null).
std::string recordsTake(char* text) {
  std::string out = text == nullptr ? std::string("<null>") : std::string(text);
  qvo_free(text);
  return out;
}

// ---- absent handles ----------------------------------------------------------------------------

TEST(CapiMetaRecordsTest, AbsentHandlesGiveNeutralValuesAndSettersDoNothing) {
  struct Case {
    const char* name;
    std::function<int64_t()> read;
    int64_t expected;
  } cases[] = {
      {"summary file size", [] { return qvo_getContentSummaryFileSize(nullptr); }, 0},
      {"summary file count", [] { return qvo_getContentSummaryFileCount(nullptr); }, 0},
      {"summary dir count", [] { return qvo_getContentSummaryDirectoryCount(nullptr); }, 0},
      {"checksum mode", [] { return qvo_getFileChecksumMode(nullptr); }, 0},
      {"concat list size", [] { return qvo_getConcatSourceListSize(nullptr); }, 0},
      {"longs size", [] { return qvo_getLongsSize(nullptr); }, 0},
      {"longs element", [] { return qvo_getLongsIterator(nullptr, 0); }, -1},
      {"meta permission", [] { return int64_t{qvo_getFileMetaInfoPermission(nullptr)}; }, 0},
      {"meta mtime", [] { return qvo_getFileMetaInfoMtime(nullptr); }, 0},
      {"meta atime", [] { return qvo_getFileMetaInfoAtime(nullptr); }, 0},
      {"meta replication", [] { return int64_t{qvo_getFileMetaInfoReplication(nullptr)}; }, 0},
      {"meta block size", [] { return qvo_getFileMetaInfoBlockSize(nullptr); }, 0},
      {"acl entry type", [] { return int64_t{qvo_getAclEntryType(nullptr)}; }, 0},
      {"acl entry permission", [] { return int64_t{qvo_getAclEntryPermission(nullptr)}; }, 0},
      {"acl entry scope", [] { return int64_t{qvo_getAclEntryScope(nullptr)}; }, 0},
      {"acl list size", [] { return qvo_getAclEntryListSize(nullptr); }, 0},
      {"acl status permission", [] { return int64_t{qvo_getAclStatusPermission(nullptr)}; }, 0},
      {"acl status sticky", [] { return int64_t{qvo_isAclStatusStickyBit(nullptr)}; }, 0},
      {"lock offset", [] { return qvo_getLockInfoOffset(nullptr); }, 0},
      {"lock length", [] { return qvo_getLockInfoLength(nullptr); }, 0},
      {"lock type", [] { return int64_t{qvo_getLockInfoType(nullptr)}; }, 0},
      {"lock pid", [] { return qvo_getLockInfoPid(nullptr); }, 0},
      {"lock owner", [] { return static_cast<int64_t>(qvo_getLockInfoOwner(nullptr)); }, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.expected) << c.name;

  EXPECT_EQ(qvo_getFileChecksumToString(nullptr), nullptr);
  EXPECT_EQ(qvo_getConcatSourcePath(nullptr), nullptr);
  EXPECT_EQ(qvo_getConcatSourceListIterator(nullptr, 0), nullptr);
  EXPECT_EQ(qvo_getFileMetaInfoOwner(nullptr), nullptr);
  EXPECT_EQ(qvo_getFileMetaInfoGroup(nullptr), nullptr);
  EXPECT_EQ(qvo_getFileMetaInfoAclSpec(nullptr), nullptr);
  EXPECT_EQ(qvo_getFileMetaInfoXAttrList(nullptr), nullptr);
  EXPECT_EQ(qvo_getAclEntryName(nullptr), nullptr);
  EXPECT_EQ(qvo_getAclEntrysListIterator(nullptr, 0), nullptr);
  EXPECT_EQ(qvo_getAclStatusOwner(nullptr), nullptr);
  EXPECT_EQ(qvo_getAclStatusGroup(nullptr), nullptr);
  EXPECT_EQ(qvo_getAclStatusAclEntry(nullptr, 0), nullptr);

  // Setters, appends and releases ignore absent handles.
  qvo_setConcatSourcePath(nullptr, "x");
  qvo_appendConcatSourceList(nullptr, nullptr);
  qvo_appendLong(nullptr, 1);
  qvo_setFileMetaInfoOwner(nullptr, "x");
  qvo_setFileMetaInfoPermission(nullptr, 0755);
  qvo_setFileMetaInfoXAttrList(nullptr, nullptr);
  qvo_setFileMetaInfoMtime(nullptr, 1);
  qvo_setAclEntryType(nullptr, 1);
  qvo_setAclEntryName(nullptr, "x");
  qvo_appendAclEntryList(nullptr, nullptr);
  qvo_setAclStatusOwner(nullptr, "x");
  qvo_setAclStatusAclEntries(nullptr, nullptr);
  qvo_setAclStatusPermission(nullptr, 0755);
  qvo_setAclStatusStickyBit(nullptr, true);
  qvo_setLockInfoOffset(nullptr, 1);
  qvo_setLockInfoOwner(nullptr, 1);
  qvo_freeContentSummary(nullptr);
  qvo_freeFileChecksum(nullptr);
  qvo_freeConcatSource(nullptr);
  qvo_freeConcatSourceList(nullptr);
  qvo_freeLongs(nullptr);
  qvo_freeFileMetaInfo(nullptr);
  qvo_freeAclEntry(nullptr);
  qvo_freeAclEntryList(nullptr);
  qvo_freeAclStatus(nullptr);
  qvo_freeLockInfo(nullptr);
  qvo_freeServerDefaults(nullptr);
  qvo_freeSnapshotDiffReport(nullptr);
  qvo_freeArchiveResult(nullptr);
  qvo_freeUnarchiveResult(nullptr);
  qvo_freeRestoreResult(nullptr);
  qvo_freeCredentialsProviderOptions(nullptr);
  qvo_freeRenameBatchResult(nullptr);
  qvo_freeRemoveBatchResult(nullptr);
  qvo_freeGetContentSummaryBatchResult(nullptr);
  qvo_freeGetFileStatusBatchResult(nullptr);
  qvo_freeListDirBatchResult(nullptr);
}

// ---- content summary, concat sources, number lists ----------------------------------------------

TEST(CapiMetaRecordsTest, NewContentSummaryReadsZero) {
  qvo_content_summary_t summary = qvo_createContentSummary();
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(qvo_getContentSummaryFileSize(summary), 0);
  EXPECT_EQ(qvo_getContentSummaryFileCount(summary), 0);
  EXPECT_EQ(qvo_getContentSummaryDirectoryCount(summary), 0);
  qvo_freeContentSummary(summary);
}

TEST(CapiMetaRecordsTest, ConcatSourcePathIsCopiedAndNullBecomesEmpty) {
  qvo_concat_source_t source = qvo_createConcatSource();
  EXPECT_EQ(recordsTake(qvo_getConcatSourcePath(source)), "<null>");
  qvo_setConcatSourcePath(source, nullptr);
  EXPECT_EQ(recordsTake(qvo_getConcatSourcePath(source)), "");
  char path[] = "local:///a/part-0";
  qvo_setConcatSourcePath(source, path);
  std::memset(path, 'x', sizeof(path) - 1);
  EXPECT_EQ(recordsTake(qvo_getConcatSourcePath(source)), "local:///a/part-0");
  // Every read is a copy of its own.
  char* first = qvo_getConcatSourcePath(source);
  char* second = qvo_getConcatSourcePath(source);
  EXPECT_NE(first, second);
  qvo_free(first);
  qvo_free(second);
  qvo_freeConcatSource(source);
}

TEST(CapiMetaRecordsTest, ConcatSourceListSharesItsElements) {
  qvo_concat_source_list_t list = qvo_createConcatSourceList();
  qvo_concat_source_t source = qvo_createConcatSource();
  qvo_appendConcatSourceList(list, source);
  qvo_appendConcatSourceList(list, source);
  qvo_appendConcatSourceList(list, nullptr);
  ASSERT_EQ(qvo_getConcatSourceListSize(list), 2);

  // Both elements are the host's record: a change through the host's handle shows in both.
  qvo_setConcatSourcePath(source, "local:///b");
  qvo_freeConcatSource(source);
  for (uint64_t i = 0; i < 2; ++i) {
    qvo_concat_source_t element = qvo_getConcatSourceListIterator(list, i);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(recordsTake(qvo_getConcatSourcePath(element)), "local:///b");
  }
  EXPECT_EQ(qvo_getConcatSourceListIterator(list, 2), nullptr);
  EXPECT_EQ(qvo_getConcatSourceListIterator(list, UINT64_MAX), nullptr);
  qvo_freeConcatSourceList(list);
}

TEST(CapiMetaRecordsTest, LongsKeepOrderAndMissesReadMinusOne) {
  qvo_longs_t longs = qvo_createLongs();
  EXPECT_EQ(qvo_getLongsSize(longs), 0);
  for (int64_t v : {INT64_MIN, int64_t{0}, int64_t{42}, INT64_MAX}) qvo_appendLong(longs, v);
  ASSERT_EQ(qvo_getLongsSize(longs), 4);
  EXPECT_EQ(qvo_getLongsIterator(longs, 0), INT64_MIN);
  EXPECT_EQ(qvo_getLongsIterator(longs, 2), 42);
  EXPECT_EQ(qvo_getLongsIterator(longs, 3), INT64_MAX);
  EXPECT_EQ(qvo_getLongsIterator(longs, 4), -1);
  EXPECT_EQ(qvo_getLongsIterator(longs, UINT64_MAX), -1);
  qvo_freeLongs(longs);
}

// ---- file meta info -------------------------------------------------------------------------------

TEST(CapiMetaRecordsTest, NewFileMetaInfoHasNothingGiven) {
  qvo_file_meta_info_t info = qvo_createFileMetaInfo();
  EXPECT_EQ(qvo_getFileMetaInfoOwner(info), nullptr);
  EXPECT_EQ(qvo_getFileMetaInfoGroup(info), nullptr);
  EXPECT_EQ(qvo_getFileMetaInfoAclSpec(info), nullptr);
  EXPECT_EQ(qvo_getFileMetaInfoPermission(info), 0);
  EXPECT_EQ(qvo_getFileMetaInfoMtime(info), -1);
  EXPECT_EQ(qvo_getFileMetaInfoAtime(info), -1);
  EXPECT_EQ(qvo_getFileMetaInfoReplication(info), 0);
  EXPECT_EQ(qvo_getFileMetaInfoBlockSize(info), 0);
  EXPECT_EQ(qvo_getFileMetaInfoXAttrList(info), nullptr);
  qvo_freeFileMetaInfo(info);
}

TEST(CapiMetaRecordsTest, FileMetaInfoFieldsRoundTrip) {
  qvo_file_meta_info_t info = qvo_createFileMetaInfo();
  qvo_setFileMetaInfoOwner(info, nullptr);
  EXPECT_EQ(recordsTake(qvo_getFileMetaInfoOwner(info)), "");
  qvo_setFileMetaInfoOwner(info, "alice");
  qvo_setFileMetaInfoGroup(info, "staff");
  qvo_setFileMetaInfoAclSpec(info, "user:bob:r-x");
  EXPECT_EQ(recordsTake(qvo_getFileMetaInfoOwner(info)), "alice");
  EXPECT_EQ(recordsTake(qvo_getFileMetaInfoAclSpec(info)), "user:bob:r-x");
  char* first = qvo_getFileMetaInfoGroup(info);
  char* second = qvo_getFileMetaInfoGroup(info);
  EXPECT_NE(first, second);
  qvo_free(first);
  EXPECT_STREQ(second, "staff");
  qvo_free(second);
  EXPECT_EQ(recordsTake(qvo_getFileMetaInfoGroup(info)), "staff");

  // Times, replication and block size are stored unchecked.
  qvo_setFileMetaInfoMtime(info, -7);
  qvo_setFileMetaInfoAtime(info, INT64_MAX);
  qvo_setFileMetaInfoReplication(info, -3);
  qvo_setFileMetaInfoBlockSize(info, 0);
  EXPECT_EQ(qvo_getFileMetaInfoMtime(info), -7);
  EXPECT_EQ(qvo_getFileMetaInfoAtime(info), INT64_MAX);
  EXPECT_EQ(qvo_getFileMetaInfoReplication(info), -3);
  EXPECT_EQ(qvo_getFileMetaInfoBlockSize(info), 0);
  qvo_freeFileMetaInfo(info);
}

// Only the mode bits 0 to 9 of the low 16 bits survive a permission set on either record.
TEST(CapiMetaRecordsTest, PermissionsKeepOnlyTheModeBits) {
  struct Case {
    int32_t in;
    int32_t out;
  } cases[] = {
      {0755, 0755}, {0x3ED, 0x3ED}, {0x11FF, 0x1FF}, {0x11ED, 0x1ED}, {0x10000 | 0644, 0644}, {-1, 0x3FF}, {0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    qvo_file_meta_info_t info = qvo_createFileMetaInfo();
    qvo_setFileMetaInfoPermission(info, c.in);
    EXPECT_EQ(qvo_getFileMetaInfoPermission(info), c.out);
    qvo_freeFileMetaInfo(info);

    qvo_acl_status_t status = qvo_createAclStatus();
    qvo_setAclStatusPermission(status, c.in);
    EXPECT_EQ(qvo_getAclStatusPermission(status), c.out);
    qvo_freeAclStatus(status);
  }
}

TEST(CapiMetaRecordsTest, FileMetaInfoSharesTheHostsAttributeList) {
  qvo_file_meta_info_t info = qvo_createFileMetaInfo();
  qvo_xattr_list_t list = qvo_createXAttrList();
  qvo_xattr_t xattr = qvo_createXAttr();
  qvo_setXAttrName(xattr, "user.a");
  qvo_appendXAttrList(list, xattr);
  qvo_setFileMetaInfoXAttrList(info, list);
  qvo_setFileMetaInfoXAttrList(info, nullptr);  // ignored: the list stays

  qvo_xattr_list_t borrowed = qvo_getFileMetaInfoXAttrList(info);
  ASSERT_NE(borrowed, nullptr);
  EXPECT_EQ(qvo_getXAttrListSize(borrowed), 1);
  qvo_appendXAttrList(list, xattr);
  EXPECT_EQ(qvo_getXAttrListSize(qvo_getFileMetaInfoXAttrList(info)), 2);

  // The record keeps the list after the host released its handle.
  qvo_freeXAttrList(list);
  qvo_freeXAttr(xattr);
  borrowed = qvo_getFileMetaInfoXAttrList(info);
  ASSERT_EQ(qvo_getXAttrListSize(borrowed), 2);
  EXPECT_EQ(recordsTake(qvo_getXAttrName(qvo_getXAttrsListIterator(borrowed, 1))), "user.a");

  // A replaced list is the one the borrowed handle reaches afterwards.
  qvo_xattr_list_t other = qvo_createXAttrList();
  qvo_setFileMetaInfoXAttrList(info, other);
  EXPECT_EQ(qvo_getXAttrListSize(qvo_getFileMetaInfoXAttrList(info)), 0);
  qvo_freeXAttrList(other);
  qvo_freeFileMetaInfo(info);
}

// ---- ACL records --------------------------------------------------------------------------------

TEST(CapiMetaRecordsTest, AclEntryStoresValuesUnchecked) {
  qvo_acl_entry_t entry = qvo_createAclEntry();
  EXPECT_EQ(qvo_getAclEntryType(entry), -1);
  EXPECT_EQ(qvo_getAclEntryPermission(entry), -1);
  EXPECT_EQ(qvo_getAclEntryScope(entry), 0);
  EXPECT_EQ(qvo_getAclEntryName(entry), nullptr);

  qvo_setAclEntryType(entry, 7);
  qvo_setAclEntryPermission(entry, 9);
  qvo_setAclEntryScope(entry, -4);
  qvo_setAclEntryName(entry, nullptr);
  EXPECT_EQ(qvo_getAclEntryType(entry), 7);
  EXPECT_EQ(qvo_getAclEntryPermission(entry), 9);
  EXPECT_EQ(qvo_getAclEntryScope(entry), -4);
  EXPECT_EQ(recordsTake(qvo_getAclEntryName(entry)), "");
  qvo_setAclEntryName(entry, "bob");
  EXPECT_EQ(recordsTake(qvo_getAclEntryName(entry)), "bob");
  qvo_freeAclEntry(entry);
}

TEST(CapiMetaRecordsTest, AclEntryListSharesEntriesAndBoundsIndexes) {
  qvo_acl_entry_list_t list = qvo_createAclEntryList();
  qvo_acl_entry_t first = qvo_createAclEntry();
  qvo_acl_entry_t second = qvo_createAclEntry();
  qvo_appendAclEntryList(list, first);
  qvo_appendAclEntryList(list, second);
  qvo_appendAclEntryList(list, nullptr);
  ASSERT_EQ(qvo_getAclEntryListSize(list), 2);

  qvo_setAclEntryPermission(first, 5);
  qvo_freeAclEntry(first);
  qvo_acl_entry_t element = qvo_getAclEntrysListIterator(list, 0);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(qvo_getAclEntryPermission(element), 5);
  // Writing through a borrowed handle reaches the host's record too.
  qvo_setAclEntryType(qvo_getAclEntrysListIterator(list, 1), 3);
  EXPECT_EQ(qvo_getAclEntryType(second), 3);

  EXPECT_EQ(qvo_getAclEntrysListIterator(list, 2), nullptr);
  EXPECT_EQ(qvo_getAclEntrysListIterator(list, -1), nullptr);
  qvo_freeAclEntry(second);
  qvo_freeAclEntryList(list);
}

TEST(CapiMetaRecordsTest, NewAclStatusIsEmpty) {
  qvo_acl_status_t status = qvo_createAclStatus();
  EXPECT_EQ(qvo_getAclStatusOwner(status), nullptr);
  EXPECT_EQ(qvo_getAclStatusGroup(status), nullptr);
  EXPECT_FALSE(qvo_isAclStatusStickyBit(status));
  EXPECT_EQ(qvo_getAclStatusPermission(status), 0);
  EXPECT_EQ(qvo_getAclStatusAclEntry(status, 0), nullptr);
  qvo_setAclStatusOwner(status, nullptr);
  qvo_setAclStatusGroup(status, "staff");
  EXPECT_EQ(recordsTake(qvo_getAclStatusOwner(status)), "");
  EXPECT_EQ(recordsTake(qvo_getAclStatusGroup(status)), "staff");
  qvo_freeAclStatus(status);
}

TEST(CapiMetaRecordsTest, AclStatusStickyBitIsIndependentOfThePermission) {
  qvo_acl_status_t status = qvo_createAclStatus();
  qvo_setAclStatusPermission(status, 0755);
  qvo_setAclStatusStickyBit(status, true);
  EXPECT_TRUE(qvo_isAclStatusStickyBit(status));
  EXPECT_EQ(qvo_getAclStatusPermission(status), 0755);

  qvo_setAclStatusStickyBit(status, false);
  qvo_setAclStatusPermission(status, 01755);
  EXPECT_FALSE(qvo_isAclStatusStickyBit(status));
  EXPECT_EQ(qvo_getAclStatusPermission(status), 01755);
  qvo_freeAclStatus(status);
}

TEST(CapiMetaRecordsTest, AclStatusSharesTheHostsEntryList) {
  qvo_acl_status_t status = qvo_createAclStatus();
  qvo_acl_entry_list_t list = qvo_createAclEntryList();
  qvo_setAclStatusAclEntries(status, list);
  qvo_setAclStatusAclEntries(status, nullptr);  // ignored: the list stays

  qvo_acl_entry_t entry = qvo_createAclEntry();
  qvo_setAclEntryName(entry, "carol");
  qvo_appendAclEntryList(list, entry);
  qvo_freeAclEntry(entry);
  qvo_freeAclEntryList(list);

  qvo_acl_entry_t element = qvo_getAclStatusAclEntry(status, 0);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(recordsTake(qvo_getAclEntryName(element)), "carol");
  EXPECT_EQ(qvo_getAclStatusAclEntry(status, 1), nullptr);
  EXPECT_EQ(qvo_getAclStatusAclEntry(status, -1), nullptr);
  qvo_freeAclStatus(status);
}

// ---- lock info ------------------------------------------------------------------------------------

TEST(CapiMetaRecordsTest, LockInfoKeepsFullWidths) {
  qvo_lock_info_t lock = qvo_createLockInfo();
  EXPECT_EQ(qvo_getLockInfoOffset(lock), 0);
  EXPECT_EQ(qvo_getLockInfoLength(lock), 0);
  EXPECT_EQ(qvo_getLockInfoType(lock), 0);
  EXPECT_EQ(qvo_getLockInfoPid(lock), 0);
  EXPECT_EQ(qvo_getLockInfoOwner(lock), 0u);

  qvo_setLockInfoOffset(lock, INT64_MIN);
  qvo_setLockInfoLength(lock, INT64_MAX);
  qvo_setLockInfoType(lock, -1);
  qvo_setLockInfoPid(lock, -42);
  qvo_setLockInfoOwner(lock, UINT64_MAX);
  EXPECT_EQ(qvo_getLockInfoOffset(lock), INT64_MIN);
  EXPECT_EQ(qvo_getLockInfoLength(lock), INT64_MAX);
  EXPECT_EQ(qvo_getLockInfoType(lock), -1);
  EXPECT_EQ(qvo_getLockInfoPid(lock), -42);
  EXPECT_EQ(qvo_getLockInfoOwner(lock), UINT64_MAX);
  qvo_freeLockInfo(lock);
}

}  // namespace
