// Value records of the object operations: multipart elements and one result record per
// operation. Members are public; every member has a setter and a getter named after it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/qvo_class_export.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_object_summary.h"
#include "core/qvo_str_util.h"

// One part of a multipart upload.
class QVO_CLASS_EXPORT QvoObjectPartInfo {
 public:
  QvoObjectPartInfo() = default;
  QvoObjectPartInfo(int32_t partNum, int64_t partSize, QvoSharedString partEtag)
      : partNum(partNum), partSize(partSize), partEtag(std::move(partEtag)) {}

  void setPartNum(int32_t num) { partNum = num; }
  int32_t getPartNum() const { return partNum; }
  void setPartSize(int64_t size) { partSize = size; }
  int64_t getPartSize() const { return partSize; }
  void setPartEtag(QvoSharedString etag) { partEtag = std::move(etag); }
  QvoSharedString getPartEtag() const { return partEtag; }

  int32_t partNum = 0;
  int64_t partSize = 0;
  QvoSharedString partEtag;
};

using QvoObjectPartInfoList = std::vector<std::shared_ptr<QvoObjectPartInfo>>;
using QvoObjectPartInfoListPtr = std::shared_ptr<QvoObjectPartInfoList>;

class QvoObjectListPartResult;
using QvoObjectListPartResultList = std::vector<std::shared_ptr<QvoObjectListPartResult>>;
using QvoObjectListPartResultListPtr = std::shared_ptr<QvoObjectListPartResultList>;

// Read-only view of bytes the record does not own (the caller's buffer or the body).
using QvoByteSpan = std::span<const char>;

// A record table lists its members in order as
//   F(type, member, Name, init)  member with get<Name> and set<Name>
//   B(member, Name, init)        boolean member with is<Name> and set<Name>
//   M(type, member, init)        member whose accessors are written by hand
#define QVO_REC_ACCESS_F(T, m, N, init) \
  T get##N() const { return m; }        \
  void set##N(T value) { m = std::move(value); }
#define QVO_REC_ACCESS_B(m, N, init) \
  bool is##N() const { return m; }   \
  void set##N(bool value) { m = value; }
#define QVO_REC_ACCESS_M(T, m, init)
#define QVO_REC_MEMBER_F(T, m, N, init) T m = init;
#define QVO_REC_MEMBER_B(m, N, init) bool m = init;
#define QVO_REC_MEMBER_M(T, m, init) T m = init;
#define QVO_REC_BODY(Class, TABLE)                            \
 public:                                                      \
  Class() = default;                                          \
  virtual ~Class();                                           \
  TABLE(QVO_REC_ACCESS_F, QVO_REC_ACCESS_B, QVO_REC_ACCESS_M) \
  TABLE(QVO_REC_MEMBER_F, QVO_REC_MEMBER_B, QVO_REC_MEMBER_M)

#define QVO_OBJECT_LIST_PART_RESULT_FIELDS(F, B, M) \
  F(QvoSharedString, uploadId, UploadId, nullptr)   \
  F(QvoSharedString, key, Key, nullptr)             \
  F(QvoSharedString, initiated, Initiated, nullptr) \
  F(QvoSharedString, storageClass, StorageClass, nullptr)

#define QVO_BUCKET_INFO_FIELDS(F, B, M)                       \
  F(int64_t, createTime, CreateTime, 0)                       \
  F(QvoSharedString, versioning, Versioning, nullptr)         \
  F(QvoSharedString, dataLakeStorage, DataLakeStorage, nullptr) \
  F(QvoSharedString, exEndpoint, ExEndpoint, nullptr)         \
  F(QvoSharedString, inEndpoint, InEndpoint, nullptr)         \
  F(QvoSharedString, location, Location, nullptr)             \
  F(QvoSharedString, storageClass, StorageClass, nullptr)     \
  F(QvoSharedString, sseAlgorithm, SSEAlgorithm, nullptr)

#define QVO_PUT_OBJECT_RESULT_FIELDS(F, B, M)       \
  F(QvoSharedString, etag, Etag, nullptr)           \
  F(QvoSharedString, versionId, VersionId, nullptr) \
  F(QvoSharedString, checksumCrc64, ChecksumCrc64, nullptr)

#define QVO_APPEND_OBJECT_RESULT_FIELDS(F, B, M) \
  F(int64_t, size, Size, 0)                      \
  F(int64_t, nextPosition, NextPosition, 0)      \
  F(QvoSharedString, etag, Etag, nullptr)        \
  F(QvoSharedString, checksumCrc64, ChecksumCrc64, nullptr)

#define QVO_INITIATE_MULTIPART_UPLOAD_RESULT_FIELDS(F, B, M) \
  F(QvoSharedString, bucket, Bucket, nullptr)                \
  F(QvoSharedString, key, Key, nullptr)                      \
  F(QvoSharedString, uploadId, UploadId, nullptr)

#define QVO_UPLOAD_PART_RESULT_FIELDS(F, B, M) \
  F(QvoSharedString, etag, Etag, nullptr)      \
  F(QvoSharedString, checksumCrc64, ChecksumCrc64, nullptr)

#define QVO_COMPLETE_MULTIPART_UPLOAD_RESULT_FIELDS(F, B, M)  \
  F(QvoSharedString, bucket, Bucket, nullptr)                 \
  F(QvoSharedString, key, Key, nullptr)                       \
  F(QvoSharedString, location, Location, nullptr)             \
  F(QvoSharedString, etag, Etag, nullptr)                     \
  F(QvoSharedString, checksumCrc64, ChecksumCrc64, nullptr)   \
  F(QvoSharedString, versionId, VersionId, nullptr)

#define QVO_LIST_MULTIPART_UPLOADS_RESULT_FIELDS(F, B, M)                \
  B(truncated, Truncated, false)                                         \
  F(int32_t, maxUploads, MaxUploads, 1000)                               \
  F(QvoSharedString, bucket, Bucket, nullptr)                            \
  F(QvoSharedString, keyMarker, KeyMarker, nullptr)                      \
  F(QvoSharedString, delimiter, Delimiter, nullptr)                      \
  F(QvoSharedString, uploadIdMarker, UploadIdMarker, nullptr)            \
  F(QvoSharedString, nextKeyMarker, NextKeyMarker, nullptr)              \
  F(QvoSharedString, nextUploadIdMarker, NextUploadIdMarker, nullptr)    \
  F(QvoSharedString, prefix, Prefix, nullptr)                            \
  F(QvoStringsPtr, commonPrefixes, CommonPrefixes, QvoStrUtil::makeStrings()) \
  F(QvoObjectListPartResultListPtr, uploadList, UploadList, nullptr)

#define QVO_LIST_PARTS_RESULT_FIELDS(F, B, M)                    \
  B(truncated, Truncated, false)                                 \
  F(int32_t, maxParts, MaxParts, -1)                             \
  F(int32_t, nextPartNumberMarker, NextPartNumberMarker, -1)     \
  F(QvoSharedString, bucket, Bucket, nullptr)                    \
  F(QvoSharedString, object, Object, nullptr)                    \
  F(QvoSharedString, uploadId, UploadId, nullptr)                \
  F(QvoObjectPartInfoListPtr, partList, PartList, nullptr)

#define QVO_UPLOAD_PART_COPY_RESULT_FIELDS(F, B, M) \
  F(QvoSharedString, etag, Etag, nullptr)           \
  F(int64_t, lastModifyTime, LastModifyTime, 0)

#define QVO_GET_OBJECT_RESULT_FIELDS(F, B, M)               \
  F(int64_t, size, Size, 0)                                 \
  F(int64_t, lastModified, LastModified, 0)                 \
  M(QvoSharedString, body, nullptr)                         \
  M(QvoByteSpan, bodyView, QvoByteSpan())                   \
  F(QvoSharedString, etag, Etag, nullptr)                   \
  F(QvoSharedString, versionId, VersionId, nullptr)         \
  F(QvoSharedString, checksumCrc64, ChecksumCrc64, nullptr) \
  F(QvoSharedString, contentRange, ContentRange, nullptr)

#define QVO_GET_OBJECT_META_RESULT_FIELDS(F, B, M)          \
  F(int64_t, size, Size, 0)                                 \
  F(int64_t, lastModified, LastModified, 0)                 \
  F(QvoSharedString, etag, Etag, nullptr)                   \
  F(QvoSharedString, versionId, VersionId, nullptr)         \
  F(QvoSharedString, storageClass, StorageClass, nullptr)   \
  F(QvoSharedString, checksumCrc64, ChecksumCrc64, nullptr)

#define QVO_HEAD_OBJECT_RESULT_FIELDS(F, B, M)                \
  F(int32_t, restore, Restore, 0)                             \
  F(int32_t, objectType, ObjectType, 0)                       \
  F(int64_t, size, Size, 0)                                   \
  F(int64_t, lastModified, LastModified, 0)                   \
  F(QvoSharedString, etag, Etag, nullptr)                     \
  F(QvoSharedString, expiration, Expiration, nullptr)         \
  F(QvoSharedString, storageClass, StorageClass, nullptr)     \
  F(QvoSharedString, nextPosition, NextPosition, nullptr)     \
  F(QvoSharedString, checksumCrc32, ChecksumCrc32, nullptr)   \
  F(QvoSharedString, checksumCrc64, ChecksumCrc64, nullptr)   \
  F(QvoSharedString, checksumMd5, ChecksumMd5, nullptr)       \
  F(QvoSharedString, versionId, VersionId, nullptr)           \
  F(std::shared_ptr<QvoFileMetaInfo>, metaInfo, MetaInfo, nullptr)

#define QVO_COPY_OBJECT_RESULT_FIELDS(F, B, M)              \
  F(int64_t, size, Size, 0)                                 \
  F(int64_t, lastModified, LastModified, 0)                 \
  F(QvoSharedString, etag, Etag, nullptr)                   \
  F(QvoSharedString, versionId, VersionId, nullptr)         \
  F(QvoSharedString, checksumCrc32, ChecksumCrc32, nullptr) \
  F(QvoSharedString, checksumCrc64, ChecksumCrc64, nullptr)

#define QVO_DELETE_OBJECT_RESULT_FIELDS(F, B, M) \
  B(deleteMarker, DeleteMarker, false)           \
  F(QvoSharedString, deleteMarkerVersionId, DeleteMarkerVersionId, nullptr)

#define QVO_DELETE_MULTIPLE_OBJECTS_RESULT_FIELDS(F, B, M) \
  B(deleteMarker, DeleteMarker, false)                     \
  F(QvoSharedString, key, Key, nullptr)                    \
  F(QvoSharedString, deleteMarkerVersionId, DeleteMarkerVersionId, nullptr)

#define QVO_LIST_OBJECTS_RESULT_FIELDS(F, B, M)                                  \
  B(truncated, Truncated, false)                                                 \
  F(int32_t, maxKeys, MaxKeys, 1000)                                             \
  F(int32_t, keyCount, KeyCount, 0)                                              \
  F(QvoSharedString, bucket, Bucket, nullptr)                                    \
  F(QvoSharedString, marker, Marker, nullptr)                                    \
  F(QvoSharedString, delimiter, Delimiter, nullptr)                              \
  F(QvoSharedString, nextMarker, NextMarker, nullptr)                            \
  F(QvoSharedString, prefix, Prefix, nullptr)                                    \
  F(QvoStringsPtr, commonPrefixes, CommonPrefixes, QvoStrUtil::makeStrings())    \
  F(QvoObjectSummaryListPtr, objectList, ObjectList, std::make_shared<QvoObjectSummaryList>())

#define QVO_LIST_OBJECTS_V2_RESULT_FIELDS(F, B, M)                               \
  B(truncated, Truncated, false)                                                 \
  M(int64_t, maxKeys, 1000)                                                      \
  M(int64_t, keyCount, 0)                                                        \
  F(QvoSharedString, bucket, Bucket, nullptr)                                    \
  F(QvoSharedString, prefix, Prefix, nullptr)                                    \
  F(QvoSharedString, delimiter, Delimiter, nullptr)                              \
  F(QvoSharedString, continuationToken, ContinuationToken, nullptr)              \
  F(QvoSharedString, nextContinuationToken, NextContinuationToken, nullptr)      \
  F(QvoStringsPtr, commonPrefixes, CommonPrefixes, QvoStrUtil::makeStrings())    \
  F(QvoObjectSummaryListPtr, objectList, ObjectList, std::make_shared<QvoObjectSummaryList>())

#define QVO_LIST_OBJECT_VERSIONS_RESULT_FIELDS(F, B, M)                          \
  B(truncated, Truncated, false)                                                 \
  F(int32_t, keyCount, KeyCount, 0)                                              \
  F(QvoSharedString, nextKeyMarker, NextKeyMarker, nullptr)                      \
  F(QvoSharedString, nextVersionIdMarker, NextVersionIdMarker, nullptr)          \
  F(QvoStringsPtr, commonPrefixes, CommonPrefixes, QvoStrUtil::makeStrings())    \
  F(QvoObjectSummaryListPtr, objectList, ObjectList, std::make_shared<QvoObjectSummaryList>())

// Tags keyed and compared by text.
#define QVO_GET_OBJECT_TAGGING_RESULT_FIELDS(F, B, M) F(QvoStringPairMapPtr, tagSet, TagSet, nullptr)

#define QVO_GET_SYMLINK_RESULT_FIELDS(F, B, M)      \
  F(QvoSharedString, etag, Etag, nullptr)           \
  F(QvoSharedString, versionId, VersionId, nullptr) \
  F(QvoSharedString, target, Target, nullptr)       \
  F(int64_t, lastModified, LastModified, 0)

#define QVO_PUT_SYMLINK_RESULT_FIELDS(F, B, M) \
  F(QvoSharedString, etag, Etag, nullptr)      \
  F(QvoSharedString, versionId, VersionId, nullptr)

// One multipart upload in a listing.
class QvoObjectListPartResult {
  QVO_REC_BODY(QvoObjectListPartResult, QVO_OBJECT_LIST_PART_RESULT_FIELDS)
};
class QVO_CLASS_EXPORT QvoBucketInfo {
  QVO_REC_BODY(QvoBucketInfo, QVO_BUCKET_INFO_FIELDS)
};
class QvoPutObjectResult {
  QVO_REC_BODY(QvoPutObjectResult, QVO_PUT_OBJECT_RESULT_FIELDS)
};
class QvoAppendObjectResult {
  QVO_REC_BODY(QvoAppendObjectResult, QVO_APPEND_OBJECT_RESULT_FIELDS)
};
class QVO_CLASS_EXPORT QvoInitiateMultipartUploadResult {
  QVO_REC_BODY(QvoInitiateMultipartUploadResult, QVO_INITIATE_MULTIPART_UPLOAD_RESULT_FIELDS)
};
class QvoUploadPartResult {
  QVO_REC_BODY(QvoUploadPartResult, QVO_UPLOAD_PART_RESULT_FIELDS)
};
class QVO_CLASS_EXPORT QvoCompleteMultipartUploadResult {
  QVO_REC_BODY(QvoCompleteMultipartUploadResult, QVO_COMPLETE_MULTIPART_UPLOAD_RESULT_FIELDS)
};
class QVO_CLASS_EXPORT QvoListMultipartUploadsResult {
  QVO_REC_BODY(QvoListMultipartUploadsResult, QVO_LIST_MULTIPART_UPLOADS_RESULT_FIELDS)
};
class QvoListPartsResult {
  QVO_REC_BODY(QvoListPartsResult, QVO_LIST_PARTS_RESULT_FIELDS)
};
class QvoUploadPartCopyResult {
  QVO_REC_BODY(QvoUploadPartCopyResult, QVO_UPLOAD_PART_COPY_RESULT_FIELDS)
};

class QvoGetObjectResult {
  QVO_REC_BODY(QvoGetObjectResult, QVO_GET_OBJECT_RESULT_FIELDS)

 public:
  // Stores the body and, when it is not null, points the body view at its bytes.
  void setBody(QvoSharedString value);
  // The body; when it is null it is first made from the bytes under the body view.
  QvoSharedString getBody();
  void setBodyView(QvoByteSpan view) { bodyView = view; }
  QvoByteSpan getBodyView() const { return bodyView; }
};

class QvoGetObjectMetaResult {
  QVO_REC_BODY(QvoGetObjectMetaResult, QVO_GET_OBJECT_META_RESULT_FIELDS)
};
class QvoHeadObjectResult {
  QVO_REC_BODY(QvoHeadObjectResult, QVO_HEAD_OBJECT_RESULT_FIELDS)
};
class QvoCopyObjectResult {
  QVO_REC_BODY(QvoCopyObjectResult, QVO_COPY_OBJECT_RESULT_FIELDS)
};
class QvoDeleteObjectResult {
  QVO_REC_BODY(QvoDeleteObjectResult, QVO_DELETE_OBJECT_RESULT_FIELDS)
};
class QvoDeleteMultipleObjectsResult {
  QVO_REC_BODY(QvoDeleteMultipleObjectsResult, QVO_DELETE_MULTIPLE_OBJECTS_RESULT_FIELDS)
};
class QvoListObjectsResult {
  QVO_REC_BODY(QvoListObjectsResult, QVO_LIST_OBJECTS_RESULT_FIELDS)
};

class QvoListObjectsV2Result {
  QVO_REC_BODY(QvoListObjectsV2Result, QVO_LIST_OBJECTS_V2_RESULT_FIELDS)

 public:
  // The counts are 64-bit; their setters take 32-bit values.
  void setMaxKeys(int32_t value) { maxKeys = value; }
  int64_t getMaxKeys() const { return maxKeys; }
  void setKeyCount(int32_t value) { keyCount = value; }
  int64_t getKeyCount() const { return keyCount; }
};

class QvoListObjectVersionsResult {
  QVO_REC_BODY(QvoListObjectVersionsResult, QVO_LIST_OBJECT_VERSIONS_RESULT_FIELDS)
};
class QvoGetObjectTaggingResult {
  QVO_REC_BODY(QvoGetObjectTaggingResult, QVO_GET_OBJECT_TAGGING_RESULT_FIELDS)
};
class QvoGetSymlinkResult {
  QVO_REC_BODY(QvoGetSymlinkResult, QVO_GET_SYMLINK_RESULT_FIELDS)
};
class QvoPutSymlinkResult {
  QVO_REC_BODY(QvoPutSymlinkResult, QVO_PUT_SYMLINK_RESULT_FIELDS)
};

#undef QVO_REC_BODY
#undef QVO_REC_MEMBER_M
#undef QVO_REC_MEMBER_B
#undef QVO_REC_MEMBER_F
#undef QVO_REC_ACCESS_M
#undef QVO_REC_ACCESS_B
#undef QVO_REC_ACCESS_F
