// Object and multipart result records: neutral values for null handles and out-of-range indexes,
// field read-out, borrowed listing entries and the part-info list.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_object_records.h"
#include "core/qvo_object_summary.h"
#include "qvo_api.h"

namespace {

QvoSharedString objectRecordStr(const char* text) { return std::make_shared<std::string>(text); }

TEST(WObjectRecordsTest, NullHandlesReadNeutralValues) {
  EXPECT_EQ(qvo_getObjectMetaSize(nullptr), 0);
  EXPECT_EQ(qvo_getObjectMetaMtime(nullptr), 0);
  EXPECT_EQ(qvo_getObjectMetaETag(nullptr), nullptr);
  EXPECT_EQ(qvo_getObjectMetaVersionId(nullptr), nullptr);
  EXPECT_EQ(qvo_getObjectMetaStorageClass(nullptr), nullptr);
  EXPECT_EQ(qvo_getObjectMetaChecksumCrc64(nullptr), nullptr);
  EXPECT_EQ(qvo_getObjectSize(nullptr), 0);
  EXPECT_EQ(qvo_getObjectMtime(nullptr), 0);
  EXPECT_EQ(qvo_getObjectETag(nullptr), nullptr);
  EXPECT_EQ(qvo_getObjectVersionId(nullptr), nullptr);
  EXPECT_EQ(qvo_getObjectChecksumCrc64(nullptr), nullptr);
  EXPECT_FALSE(qvo_getListObjectsTruncated(nullptr));
  EXPECT_EQ(qvo_getListObjectsMaxKeys(nullptr), 0);
  EXPECT_EQ(qvo_getListObjectsKeyCount(nullptr), 0);
  EXPECT_EQ(qvo_getListObjectsNextMarker(nullptr), nullptr);
  EXPECT_EQ(qvo_getListObjectsCommonPrefixSize(nullptr), 0);
  EXPECT_EQ(qvo_getListObjectsCommonPrefix(nullptr, 0), nullptr);
  EXPECT_EQ(qvo_getListObjectsObjectListSize(nullptr), 0);
  EXPECT_EQ(qvo_getListObjectsObjectList(nullptr, 0), nullptr);
  // The summary's numbers read -1, not 0, for a null handle.
  EXPECT_EQ(qvo_getObjectSummarySize(nullptr), -1);
  EXPECT_EQ(qvo_getObjectSummaryMtime(nullptr), -1);
  EXPECT_EQ(qvo_getObjectSummaryKey(nullptr), nullptr);
  EXPECT_EQ(qvo_getObjectSummaryETag(nullptr), nullptr);
  EXPECT_EQ(qvo_getObjectSummaryStorageClass(nullptr), nullptr);
  EXPECT_EQ(qvo_getObjectSummaryVersionId(nullptr), nullptr);
  EXPECT_EQ(qvo_getPutObjectResultETag(nullptr), nullptr);
  EXPECT_EQ(qvo_getPutObjectResultVersionId(nullptr), nullptr);
  EXPECT_EQ(qvo_getPutObjectResultChecksumCrc64(nullptr), nullptr);
  EXPECT_EQ(qvo_getInitiateMultipartUploadResultBucket(nullptr), nullptr);
  EXPECT_EQ(qvo_getInitiateMultipartUploadResultKey(nullptr), nullptr);
  EXPECT_EQ(qvo_getInitiateMultipartUploadResultUploadId(nullptr), nullptr);
  EXPECT_EQ(qvo_getCompleteMultipartUploadResultBucket(nullptr), nullptr);
  EXPECT_EQ(qvo_getCompleteMultipartUploadResultKey(nullptr), nullptr);
  EXPECT_EQ(qvo_getCompleteMultipartUploadResultETag(nullptr), nullptr);
  EXPECT_EQ(qvo_getCompleteMultipartUploadResultLocation(nullptr), nullptr);
  EXPECT_EQ(qvo_getCompleteMultipartUploadResultChecksumCrc64(nullptr), nullptr);
  EXPECT_EQ(qvo_getCompleteMultipartUploadResultVersionId(nullptr), nullptr);
  EXPECT_EQ(qvo_getObjectPartInfoPartNum(nullptr), 0);
  EXPECT_EQ(qvo_getObjectPartInfoPartSize(nullptr), 0);
  EXPECT_EQ(qvo_getObjectPartInfoETag(nullptr), nullptr);
  // Every release ignores null.
  qvo_freeGetObjectMetaResult(nullptr);
  qvo_freeGetObjectResult(nullptr);
  qvo_freeListObjectsResult(nullptr);
  qvo_freeObjectSummary(nullptr);
  qvo_freePutObjectResult(nullptr);
  qvo_freeCopyObjectResult(nullptr);
  qvo_freeDeleteObjectResult(nullptr);
  qvo_freeInitiateMultipartUploadResult(nullptr);
  qvo_freeCompleteMultipartUploadResult(nullptr);
  qvo_freeObjectPartInfo(nullptr);
  qvo_freeObjectPartInfos(nullptr);
  qvo_freeBucketInfo(nullptr);
  qvo_freeListMultipartUploadsResult(nullptr);
  qvo_freeTagSet(nullptr);
}

TEST(WObjectRecordsTest, CreatedRecordsStartEmpty) {
  qvo_put_object_result_t put = qvo_createPutObjectResult();
  EXPECT_EQ(qvo_getPutObjectResultETag(put), nullptr);
  EXPECT_EQ(qvo_getPutObjectResultVersionId(put), nullptr);
  EXPECT_EQ(qvo_getPutObjectResultChecksumCrc64(put), nullptr);
  qvo_freePutObjectResult(put);

  qvo_initiate_multipart_upload_result_t init = qvo_createInitiateMultipartUploadResult();
  EXPECT_EQ(qvo_getInitiateMultipartUploadResultBucket(init), nullptr);
  EXPECT_EQ(qvo_getInitiateMultipartUploadResultKey(init), nullptr);
  EXPECT_EQ(qvo_getInitiateMultipartUploadResultUploadId(init), nullptr);
  qvo_freeInitiateMultipartUploadResult(init);

  qvo_complete_multipart_upload_result_t done = qvo_createCompleteMultipartUploadResult();
  EXPECT_EQ(qvo_getCompleteMultipartUploadResultLocation(done), nullptr);
  EXPECT_EQ(qvo_getCompleteMultipartUploadResultETag(done), nullptr);
  qvo_freeCompleteMultipartUploadResult(done);

  qvo_object_part_info_t part = qvo_createObjectPartInfo();
  EXPECT_EQ(qvo_getObjectPartInfoPartNum(part), 0);
  EXPECT_EQ(qvo_getObjectPartInfoPartSize(part), 0);
  EXPECT_EQ(qvo_getObjectPartInfoETag(part), nullptr);
  qvo_freeObjectPartInfo(part);
}

TEST(WObjectRecordsTest, FilledRecordsReadEveryField) {
  auto meta = std::make_shared<QvoGetObjectMetaResult>();
  meta->setSize(42);
  meta->setLastModified(1700000000000);
  meta->setEtag(objectRecordStr("etag-m"));
  meta->setVersionId(objectRecordStr("v-m"));
  meta->setStorageClass(objectRecordStr("Standard"));
  meta->setChecksumCrc64(objectRecordStr("111"));
  auto mh = qvocapi::newHandle<qvo_get_object_meta_result_t>(meta);
  EXPECT_EQ(qvo_getObjectMetaSize(mh), 42);
  EXPECT_EQ(qvo_getObjectMetaMtime(mh), 1700000000000);
  EXPECT_STREQ(qvo_getObjectMetaETag(mh), "etag-m");
  EXPECT_STREQ(qvo_getObjectMetaVersionId(mh), "v-m");
  EXPECT_STREQ(qvo_getObjectMetaStorageClass(mh), "Standard");
  EXPECT_STREQ(qvo_getObjectMetaChecksumCrc64(mh), "111");
  qvo_freeGetObjectMetaResult(mh);

  auto got = std::make_shared<QvoGetObjectResult>();
  got->setSize(7);
  got->setLastModified(5);
  got->setEtag(objectRecordStr("etag-g"));
  got->setVersionId(objectRecordStr("v-g"));
  got->setChecksumCrc64(objectRecordStr("222"));
  auto gh = qvocapi::newHandle<qvo_get_object_result_t>(got);
  EXPECT_EQ(qvo_getObjectSize(gh), 7);
  EXPECT_EQ(qvo_getObjectMtime(gh), 5);
  EXPECT_STREQ(qvo_getObjectETag(gh), "etag-g");
  EXPECT_STREQ(qvo_getObjectVersionId(gh), "v-g");
  EXPECT_STREQ(qvo_getObjectChecksumCrc64(gh), "222");
  qvo_freeGetObjectResult(gh);

  auto put = std::make_shared<QvoPutObjectResult>();
  put->setEtag(objectRecordStr("etag-p"));
  put->setVersionId(objectRecordStr("v-p"));
  put->setChecksumCrc64(objectRecordStr("333"));
  auto ph = qvocapi::newHandle<qvo_put_object_result_t>(put);
  EXPECT_STREQ(qvo_getPutObjectResultETag(ph), "etag-p");
  EXPECT_STREQ(qvo_getPutObjectResultVersionId(ph), "v-p");
  EXPECT_STREQ(qvo_getPutObjectResultChecksumCrc64(ph), "333");
  qvo_freePutObjectResult(ph);

  auto init = std::make_shared<QvoInitiateMultipartUploadResult>();
  init->setBucket(objectRecordStr("bkt"));
  init->setKey(objectRecordStr("k"));
  init->setUploadId(objectRecordStr("up"));
  auto ih = qvocapi::newHandle<qvo_initiate_multipart_upload_result_t>(init);
  EXPECT_STREQ(qvo_getInitiateMultipartUploadResultBucket(ih), "bkt");
  EXPECT_STREQ(qvo_getInitiateMultipartUploadResultKey(ih), "k");
  EXPECT_STREQ(qvo_getInitiateMultipartUploadResultUploadId(ih), "up");
  qvo_freeInitiateMultipartUploadResult(ih);

  auto done = std::make_shared<QvoCompleteMultipartUploadResult>();
  done->setBucket(objectRecordStr("b2"));
  done->setKey(objectRecordStr("k2"));
  done->setLocation(objectRecordStr("https://b2.example/k2"));
  done->setEtag(objectRecordStr("etag-c"));
  done->setChecksumCrc64(objectRecordStr("444"));
  done->setVersionId(objectRecordStr("v-c"));
  auto dh = qvocapi::newHandle<qvo_complete_multipart_upload_result_t>(done);
  EXPECT_STREQ(qvo_getCompleteMultipartUploadResultBucket(dh), "b2");
  EXPECT_STREQ(qvo_getCompleteMultipartUploadResultKey(dh), "k2");
  EXPECT_STREQ(qvo_getCompleteMultipartUploadResultLocation(dh), "https://b2.example/k2");
  EXPECT_STREQ(qvo_getCompleteMultipartUploadResultETag(dh), "etag-c");
  EXPECT_STREQ(qvo_getCompleteMultipartUploadResultChecksumCrc64(dh), "444");
  EXPECT_STREQ(qvo_getCompleteMultipartUploadResultVersionId(dh), "v-c");
  qvo_freeCompleteMultipartUploadResult(dh);
}

TEST(WObjectRecordsTest, ListingHandsOutBorrowedSummariesAndBoundsItsIndexes) {
  auto listing = std::make_shared<QvoListObjectsResult>();
  listing->setTruncated(true);
  listing->setMaxKeys(2);
  listing->setKeyCount(2);
  listing->setNextMarker(objectRecordStr("dir/b"));
  listing->getCommonPrefixes()->push_back(objectRecordStr("dir/sub/"));
  listing->getCommonPrefixes()->push_back(nullptr);
  auto first = std::make_shared<QvoObjectSummary>();
  first->setKey(objectRecordStr("dir/a"));
  first->setEtag(objectRecordStr("abc"));
  first->setStorageClass(objectRecordStr("IA"));
  first->setVersionId(objectRecordStr("v1"));
  first->setSize(12);
  first->setLastModified(1600000000000);
  listing->getObjectList()->push_back(first);
  listing->getObjectList()->push_back(std::make_shared<QvoObjectSummary>());
  auto h = qvocapi::newHandle<qvo_list_objects_result_t>(listing);

  EXPECT_TRUE(qvo_getListObjectsTruncated(h));
  EXPECT_EQ(qvo_getListObjectsMaxKeys(h), 2);
  EXPECT_EQ(qvo_getListObjectsKeyCount(h), 2);
  EXPECT_STREQ(qvo_getListObjectsNextMarker(h), "dir/b");
  EXPECT_EQ(qvo_getListObjectsCommonPrefixSize(h), 2);
  EXPECT_STREQ(qvo_getListObjectsCommonPrefix(h, 0), "dir/sub/");
  EXPECT_EQ(qvo_getListObjectsCommonPrefix(h, 1), nullptr) << "an absent element";
  EXPECT_EQ(qvo_getListObjectsCommonPrefix(h, 2), nullptr) << "index equal to the count";
  EXPECT_EQ(qvo_getListObjectsObjectListSize(h), 2);
  EXPECT_EQ(qvo_getListObjectsObjectList(h, 2), nullptr);
  EXPECT_EQ(qvo_getListObjectsObjectList(h, static_cast<uint64_t>(-1)), nullptr);

  qvo_object_summary_t a = qvo_getListObjectsObjectList(h, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(qvo_getListObjectsObjectList(h, 0), a) << "the same borrowed slot every time";
  EXPECT_STREQ(qvo_getObjectSummaryKey(a), "dir/a");
  EXPECT_STREQ(qvo_getObjectSummaryETag(a), "abc");
  EXPECT_STREQ(qvo_getObjectSummaryStorageClass(a), "IA");
  EXPECT_STREQ(qvo_getObjectSummaryVersionId(a), "v1");
  EXPECT_EQ(qvo_getObjectSummarySize(a), 12);
  EXPECT_EQ(qvo_getObjectSummaryMtime(a), 1600000000000);
  qvo_object_summary_t empty = qvo_getListObjectsObjectList(h, 1);
  EXPECT_EQ(qvo_getObjectSummaryKey(empty), nullptr);
  EXPECT_EQ(qvo_getObjectSummarySize(empty), 0);
  qvo_freeListObjectsResult(h);

  // An empty page: no summary at index 0, default page size.
  auto emptyPage = qvocapi::newHandle<qvo_list_objects_result_t>(std::make_shared<QvoListObjectsResult>());
  EXPECT_EQ(qvo_getListObjectsObjectList(emptyPage, 0), nullptr);
  EXPECT_EQ(qvo_getListObjectsMaxKeys(emptyPage), 1000);
  EXPECT_FALSE(qvo_getListObjectsTruncated(emptyPage));
  qvo_freeListObjectsResult(emptyPage);
}

TEST(WObjectRecordsTest, PartListKeepsAppendedPartsAfterTheirHandlesGo) {
  qvo_object_part_info_list_t parts = qvo_createObjectPartInfos();
  auto listOf = [&] { return qvocapi::object<QvoObjectPartInfoList>(parts); };
  qvo_object_part_info_t p1 = qvocapi::newHandle<qvo_object_part_info_t>(
      std::make_shared<QvoObjectPartInfo>(3, 5242880, objectRecordStr("etag-3")));
  qvo_object_part_info_t p2 = qvo_createObjectPartInfo();
  qvo_appendObjectPartInfo(parts, p1);
  qvo_appendObjectPartInfo(parts, nullptr);
  qvo_appendObjectPartInfo(parts, p2);
  qvo_appendObjectPartInfo(nullptr, p2);
  EXPECT_EQ(qvo_getObjectPartInfoPartNum(p1), 3);
  EXPECT_EQ(qvo_getObjectPartInfoPartSize(p1), 5242880);
  EXPECT_STREQ(qvo_getObjectPartInfoETag(p1), "etag-3");
  qvo_freeObjectPartInfo(p1);
  qvo_freeObjectPartInfo(p2);
  ASSERT_EQ(listOf()->size(), 2u) << "a null part handle leaves the list unchanged";
  EXPECT_EQ((*listOf())[0]->getPartNum(), 3);
  EXPECT_EQ(*(*listOf())[0]->getPartEtag(), "etag-3");
  EXPECT_EQ((*listOf())[1]->getPartNum(), 0);
  // A handle that holds no record is ignored as well.
  auto emptyHolder = qvocapi::newHandle<qvo_object_part_info_t>(std::shared_ptr<QvoObjectPartInfo>());
  qvo_appendObjectPartInfo(parts, emptyHolder);
  EXPECT_EQ(listOf()->size(), 2u);
  qvo_freeObjectPartInfo(emptyHolder);
  qvo_freeObjectPartInfos(parts);
}

}  // namespace
