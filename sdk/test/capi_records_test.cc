// Record accessors: file status, listings, corrupt-file listings and extended attributes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/qvo_permission.h"
#include "core/qvo_xattr.h"
#include "qvo_api.h"

namespace {

std::string takeText(char* text) {
  std::string out = text == nullptr ? "<null>" : text;
  qvo_free(text);
  return out;
}

std::shared_ptr<QvoFileStatus> statusAt(const std::string& path) {
  auto s = std::make_shared<QvoFileStatus>();
  s->path = std::make_shared<QvoPath>(std::make_shared<std::string>(path));
  s->path->init(nullptr);
  return s;
}

TEST(CapiFileStatusTest, NewAndNullRecordsGiveNeutralValues) {
  qvo_file_status_t made = qvo_createFileStatus();
  for (qvo_file_status_t s : {made, static_cast<qvo_file_status_t>(nullptr)}) {
    EXPECT_EQ(qvo_getFileStatusPath(s), nullptr);
    EXPECT_EQ(qvo_getFileStatusUser(s), nullptr);
    EXPECT_EQ(qvo_getFileStatusGroup(s), nullptr);
    EXPECT_EQ(qvo_getFileStatusEtag(s), nullptr);
    EXPECT_EQ(qvo_getFileStatusVersionId(s), nullptr);
    EXPECT_EQ(qvo_getFileStatusType(s), 0);
    EXPECT_EQ(qvo_getFileStatusPerm(s), 0);
    EXPECT_EQ(qvo_getFileStatusSize(s), 0);
    EXPECT_EQ(qvo_getFileStatusMtime(s), 0);
    EXPECT_EQ(qvo_getFileStatusAtime(s), 0);
    EXPECT_EQ(qvo_getFileStatusFileIdInt64(s), -1);
  }
  qvo_freeFileStatus(made);
  qvo_freeFileStatus(nullptr);
}

TEST(CapiFileStatusTest, FieldsReadBackThroughTheAccessors) {
  auto record = statusAt("local:///dir/file");
  record->type = QVO_FILE_TYPE_FILE;
  record->owner = std::make_shared<std::string>("alice");
  record->group = std::make_shared<std::string>("staff");
  record->length = 1ll << 40;
  record->mtime = 1700000000123;
  record->atime = -5;
  record->etag = std::make_shared<std::string>("abc");
  record->versionId = std::make_shared<std::string>("v1");
  record->permission = std::make_shared<QvoFilePermission>(static_cast<int16_t>(01755));
  qvo_file_status_t h = qvocapi::newHandle<qvo_file_status_t>(record);
  EXPECT_STREQ(qvo_getFileStatusPath(h), "local:///dir/file");
  EXPECT_STREQ(qvo_getFileStatusUser(h), "alice");
  EXPECT_STREQ(qvo_getFileStatusGroup(h), "staff");
  EXPECT_EQ(qvo_getFileStatusType(h), 2);
  EXPECT_EQ(qvo_getFileStatusPerm(h), 01755);
  EXPECT_EQ(qvo_getFileStatusSize(h), 1ll << 40);
  EXPECT_EQ(qvo_getFileStatusMtime(h), 1700000000123);
  EXPECT_EQ(qvo_getFileStatusAtime(h), -5);
  EXPECT_STREQ(qvo_getFileStatusEtag(h), "abc");
  EXPECT_STREQ(qvo_getFileStatusVersionId(h), "v1");
  // The path text is kept by the record: the same pointer again.
  EXPECT_EQ(qvo_getFileStatusPath(h), qvo_getFileStatusPath(h));
  qvo_freeFileStatus(h);
}

// A path that never parsed, or did not parse, reads as empty text owned by the record.
TEST(CapiFileStatusTest, PathOfUnparsedOrInvalidPathIsEmptyText) {
  auto unparsed = std::make_shared<QvoFileStatus>();
  unparsed->path = std::make_shared<QvoPath>(std::make_shared<std::string>("vos://b.e/x"));
  auto invalid = statusAt("no-scheme/x");
  for (const auto& record : {unparsed, invalid}) {
    qvo_file_status_t h = qvocapi::newHandle<qvo_file_status_t>(record);
    const char* text = qvo_getFileStatusPath(h);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "");
    // Still readable after other calls made and freed texts of their own.
    for (int i = 0; i < 8; ++i) (void)qvo_getFileStatusPath(h);
    EXPECT_EQ(std::string(text), "");
    qvo_freeFileStatus(h);
  }
}

// Host threads may read one listing entry's path at once; the first read normalises the text.
TEST(CapiFileStatusTest, ConcurrentPathReadsOfOneEntryAgree) {
  for (int round = 0; round < 300; ++round) {
    auto record = statusAt("  local:///dir/f");  // leading blanks: the first read replaces the text
    qvo_file_status_t h = qvocapi::newHandle<qvo_file_status_t>(record);
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
      readers.emplace_back([&] {
        while (!go.load()) {
        }
        const char* text = qvo_getFileStatusPath(h);
        if (text == nullptr || std::string(text) != "local:///dir/f") ++wrong;
      });
    }
    go.store(true);
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    qvo_freeFileStatus(h);
  }
}

TEST(CapiFileStatusTest, FileIdIsParsedAsADecimalNumber) {
  struct Case {
    const char* id;
    int64_t expected;
  };
  for (const Case& c : {Case{"12345", 12345}, Case{"abc", -1}, Case{"", -1}, Case{"99999999999999999999", -1},
                        Case{"42abc", 42}, Case{" -7", -7}, Case{nullptr, -1}}) {
    auto record = std::make_shared<QvoFileStatus>();
    if (c.id != nullptr) record->fileId = std::make_shared<std::string>(c.id);
    qvo_file_status_t h = qvocapi::newHandle<qvo_file_status_t>(record);
    EXPECT_EQ(qvo_getFileStatusFileIdInt64(h), c.expected) << (c.id ? c.id : "null");
    qvo_freeFileStatus(h);
  }
}

TEST(CapiListDirResultTest, EntriesAreBorrowedFromTheListing) {
  qvo_list_dir_result_t empty = qvo_createListDirResult();
  EXPECT_EQ(qvo_getListDirResultSize(empty), 0);
  EXPECT_FALSE(qvo_isListDirResultTruncated(empty));
  EXPECT_EQ(qvo_getListDirResultNextMarker(empty), nullptr);
  EXPECT_EQ(qvo_getListDirFileStatus(empty, 0), nullptr);
  qvo_freeListDirResult(empty);

  auto listing = std::make_shared<QvoListDirResult>();
  // Without a list the flag reads false.
  listing->setTruncated(true);
  qvo_list_dir_result_t h = qvocapi::newHandle<qvo_list_dir_result_t>(listing);
  EXPECT_FALSE(qvo_isListDirResultTruncated(h));

  auto entry = statusAt("local:///only");
  std::weak_ptr<QvoFileStatus> weakEntry = entry;
  listing->setQvoFileStatuss(std::make_shared<QvoFileStatusList>(QvoFileStatusList{entry}));
  entry.reset();
  listing.reset();
  EXPECT_TRUE(qvo_isListDirResultTruncated(h));
  EXPECT_EQ(qvo_getListDirResultSize(h), 1);
  qvo_file_status_t first = qvo_getListDirFileStatus(h, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(qvo_getListDirFileStatus(h, 0), first);
  EXPECT_STREQ(qvo_getFileStatusPath(first), "local:///only");
  EXPECT_EQ(qvo_getListDirFileStatus(h, 1), nullptr);
  EXPECT_EQ(qvo_getListDirFileStatus(h, UINT64_MAX), nullptr);
  qvo_freeListDirResult(h);
  EXPECT_TRUE(weakEntry.expired());

  EXPECT_EQ(qvo_getListDirResultSize(nullptr), 0);
  EXPECT_EQ(qvo_getListDirFileStatus(nullptr, 0), nullptr);
}

TEST(CapiCorruptListingTest, EntriesAndTheirStatusesAreBorrowed) {
  qvo_listing_corrupt_file_blocks_result_t empty = qvo_createListingCorruptFileBlocksResult();
  EXPECT_EQ(qvo_getListingCorruptFileBlocksResultSize(empty), 0);
  EXPECT_FALSE(qvo_isListingCorruptFileBlocksResultTruncated(empty));
  EXPECT_EQ(qvo_getListingCorruptFileBlocksResultNextMarker(empty), nullptr);
  EXPECT_EQ(qvo_getListingFileStatusWithCorruptCheck(empty, 0), nullptr);
  qvo_freeListingCorruptFileBlocksResult(empty);

  auto listing = std::make_shared<QvoGetListingCorruptFileBlocksResult>();
  listing->setTruncated(true);  // read even without a list
  qvo_listing_corrupt_file_blocks_result_t h = qvocapi::newHandle<qvo_listing_corrupt_file_blocks_result_t>(listing);
  EXPECT_TRUE(qvo_isListingCorruptFileBlocksResultTruncated(h));

  auto bad = std::make_shared<QvoFileStatusWithCorruptCheck>();
  bad->status = statusAt("local:///bad");
  bad->corrupt = true;
  auto noStatus = std::make_shared<QvoFileStatusWithCorruptCheck>();
  listing->setFilesWithCorruptCheck(
      std::make_shared<QvoFileStatusWithCorruptCheckList>(QvoFileStatusWithCorruptCheckList{bad, noStatus}));
  listing->setNextMarker(std::make_shared<std::string>("m"));
  EXPECT_EQ(qvo_getListingCorruptFileBlocksResultSize(h), 2);
  EXPECT_STREQ(qvo_getListingCorruptFileBlocksResultNextMarker(h), "m");
  qvo_file_status_with_corrupt_check_t e0 = qvo_getListingFileStatusWithCorruptCheck(h, 0);
  EXPECT_TRUE(qvo_isFileStatusCheckCorrupt(e0));
  EXPECT_STREQ(qvo_getFileStatusPath(qvo_getCheckedFileStatus(e0)), "local:///bad");
  qvo_file_status_with_corrupt_check_t e1 = qvo_getListingFileStatusWithCorruptCheck(h, 1);
  EXPECT_FALSE(qvo_isFileStatusCheckCorrupt(e1));
  EXPECT_EQ(qvo_getCheckedFileStatus(e1), nullptr);
  EXPECT_EQ(qvo_getListingFileStatusWithCorruptCheck(h, 2), nullptr);
  qvo_freeListingCorruptFileBlocksResult(h);

  qvo_file_status_with_corrupt_check_t made = qvo_createFileStatusWithCorruptCheck();
  EXPECT_FALSE(qvo_isFileStatusCheckCorrupt(made));
  EXPECT_EQ(qvo_getCheckedFileStatus(made), nullptr);
  qvo_freeFileStatusWithCorruptCheck(made);
  EXPECT_EQ(qvo_getCheckedFileStatus(nullptr), nullptr);
  EXPECT_FALSE(qvo_isFileStatusCheckCorrupt(nullptr));
}

TEST(CapiXAttrRecordTest, TextsAreCopiedInAndOut) {
  qvo_xattr_t x = qvo_createXAttr();
  EXPECT_EQ(qvo_getXAttrNamespace(x), 0);
  EXPECT_EQ(qvo_getXAttrName(x), nullptr);
  EXPECT_EQ(qvo_getXAttrValue(x), nullptr);

  qvo_setXAttrName(x, nullptr);
  EXPECT_EQ(takeText(qvo_getXAttrName(x)), "");
  char buffer[] = {'a', 'b', '\0', 'c', '\0'};
  qvo_setXAttrValue(x, buffer);
  buffer[0] = 'z';  // the record holds its own copy
  EXPECT_EQ(takeText(qvo_getXAttrValue(x)), "ab");
  qvo_setXAttrNamespace(x, -3);
  EXPECT_EQ(qvo_getXAttrNamespace(x), -3);
  // Every getter call is a new copy.
  char* one = qvo_getXAttrValue(x);
  char* two = qvo_getXAttrValue(x);
  EXPECT_NE(one, two);
  qvo_free(one);
  qvo_free(two);
  qvo_freeXAttr(x);

  qvo_setXAttrName(nullptr, "n");
  EXPECT_EQ(qvo_getXAttrName(nullptr), nullptr);
  EXPECT_EQ(qvo_getXAttrNamespace(nullptr), 0);
}

TEST(CapiXAttrListTest, ListSharesItsElements) {
  qvo_xattr_list_t list = qvo_createXAttrList();
  qvo_xattr_t kept = nullptr;
  for (int i = 0; i < 3; ++i) {
    qvo_xattr_t x = qvo_createXAttr();
    qvo_setXAttrName(x, ("n" + std::to_string(i)).c_str());
    qvo_appendXAttrList(list, x);
    if (i == 1) {
      kept = x;
    } else {
      qvo_freeXAttr(x);  // the list keeps the element
    }
  }
  qvo_appendXAttrList(list, nullptr);
  qvo_appendXAttrList(nullptr, kept);
  EXPECT_EQ(qvo_getXAttrListSize(list), 3);
  EXPECT_EQ(qvo_getXAttrsListIterator(list, 3), nullptr);
  EXPECT_EQ(qvo_getXAttrsListIterator(list, -1), nullptr);
  EXPECT_EQ(takeText(qvo_getXAttrName(qvo_getXAttrsListIterator(list, 2))), "n2");

  // A change through the record's own handle shows in the list; freeing it keeps the element.
  qvo_setXAttrValue(kept, "v");
  qvo_freeXAttr(kept);
  EXPECT_EQ(takeText(qvo_getXAttrValue(qvo_getXAttrsListIterator(list, 1))), "v");
  qvo_freeXAttrList(list);

  EXPECT_EQ(qvo_getXAttrListSize(nullptr), 0);
  EXPECT_EQ(qvo_getXAttrsListIterator(nullptr, 0), nullptr);
}

// A meta-info record made anywhere in the library (not by qvo_createFileMetaInfo) serves the
// attribute-list accessors too.
TEST(CapiFileMetaInfoTest, PlainRecordsServeTheAttributeList) {
  auto record = std::make_shared<QvoFileMetaInfo>();
  auto xattrs = std::make_shared<QvoXAttrList>();
  xattrs->push_back(std::make_shared<QvoXAttr>());
  record->setXAttrs(xattrs);
  qvo_file_meta_info_t info = qvocapi::newHandle<qvo_file_meta_info_t>(record);
  qvo_xattr_list_t got = qvo_getFileMetaInfoXAttrList(info);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(qvo_getXAttrListSize(got), 1);

  qvo_xattr_list_t other = qvo_createXAttrList();
  qvo_setFileMetaInfoXAttrList(info, other);
  EXPECT_EQ(record->getXAttrs(), qvocapi::object<QvoXAttrList>(other));
  EXPECT_EQ(qvo_getXAttrListSize(qvo_getFileMetaInfoXAttrList(info)), 0);
  qvo_freeXAttrList(other);
  qvo_freeFileMetaInfo(info);
}

}  // namespace
