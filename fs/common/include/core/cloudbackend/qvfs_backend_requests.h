// Request records of the object-store backend and its object status record. A record is made by
// the caller, handed to one backend method by shared pointer and read back afterwards; result
// fields are written only as each method says. Fields that refer to caller-owned slots (upload id,
// ETag, read buffer, status, list) must outlive the operation, coroutines included.
//
// `options` (null by default) carries per-call options: their pairs and credential-provider
// options are copied into the SDK's options record of every call the method makes. The block
// token pair (QvfsConstant::BLOCK_TOKEN_HEADER) goes into the typed field of block reads, puts and
// part uploads instead, and is never logged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_object_records.h"
#include "core/qvo_options.h"
#include "core/qvo_str_util.h"

// Carries the inputs and results of object-store calls as plain data, with no logic beyond trivial
// accessors. Results come back either through a reference that the constructor binds to a caller's
// variable, or in a field of the record that starts out null, false or empty. A record with a
// reference member cannot be default-built or assigned; one without a constructor is filled field
// by field. A multipart upload passes values from record to record: the id from its start goes
// into the part records, and the parts' ETags belong in the list given to the completing record.
class AtomicRenameGuardLockImpl;
class QvfsBackendFileInputStream;

using QvfsStringPtr = std::shared_ptr<std::string>;
using QvfsOperationOptionsPtr = std::shared_ptr<QvoOperationOptions>;

// One object or directory as the backend reports it.
class QvfsVosFileStatus {
 public:
  // Type 0 means directory, so a fresh status already reads as a directory of size 0 with null
  // strings. Rely on it only after the call that fills it has succeeded.
  QvfsVosFileStatus() = default;
  ~QvfsVosFileStatus() = default;

  bool isFile() const { return type == 1; }
  int64_t getSize() const { return size; }
  const QvfsStringPtr& getName() const { return name; }

  int32_t type = 0;       // 1 file (symbolic links too), 0 directory
  QvfsStringPtr owner;    // never set by the backend
  int64_t size = 0;
  QvfsStringPtr name;     // full object path
  int64_t mtime = 0;
  int64_t reserved = 0;   // never set by the backend
  int32_t _restoreState = 0;  // 0 none, 1 restoring, 2 restored
  QvfsStringPtr storageClass;
  QvfsStringPtr expires;
  QvfsStringPtr restoreExpires;
};

using QvfsVosFileStatusList = std::vector<std::shared_ptr<QvfsVosFileStatus>>;

// The status object must exist before this record and is written in place, whereas the head
// request receives a pointer to one.
struct QvfsBeGetStatusRequest {
  QvfsBeGetStatusRequest(QvfsStringPtr path, QvfsVosFileStatus& status) : path(std::move(path)), status(status) {}
  QvfsStringPtr path;
  QvfsVosFileStatus& status;
  bool lsExtended = false;
  QvfsOperationOptionsPtr options;
};

struct QvfsBeRemoveRequest {
  QvfsBeRemoveRequest(QvfsStringPtr path, bool recursive) : path(std::move(path)), recursive(recursive) {}
  QvfsStringPtr path;
  bool recursive;
  bool ignoreHidden = false;
  bool deleteWithVersions = false;
  QvfsOperationOptionsPtr options;
};

// Doubles as the cursor of a listing, since the marker and the truncated flag sit beside the
// inputs. A fresh record built for the next page would begin again with a null marker.
struct QvfsBeListRequest {
  QvfsBeListRequest(QvfsStringPtr path, bool recursive, QvfsVosFileStatusList& statuses)
      : path(std::move(path)), recursive(recursive), statuses(statuses) {}
  QvfsStringPtr path;
  bool recursive;
  bool detail = false;
  int32_t maxKeys = 1000;
  QvfsStringPtr marker;
  bool truncated = false;
  bool iterative = false;
  QvfsOperationOptionsPtr options;
  QvfsVosFileStatusList& statuses;
};

struct QvfsBeListPrefixRequest {
  QvfsStringPtr path;
  QvfsStringPtr marker;
  // Stays 0 unless set, whereas the other listing record starts at 1000, so code moved from one to
  // the other must not count on the same default.
  int32_t maxKeys = 0;
  bool truncated = false;
  QvfsOperationOptionsPtr options;
  // Held by the record itself, so the results live as long as it does and need no outside list.
  QvfsVosFileStatusList statuses;
};

struct QvfsBeRenameRequest {
  QvfsStringPtr path;
  QvfsStringPtr dstPath;
  bool atomic = false;
  bool appendName = false;
  bool ignoreHidden = false;
  int32_t batchSize = 0;
  bool prefixMove = false;
  std::shared_ptr<AtomicRenameGuardLockImpl> guardLockImpl;
  bool deleteParent = false;
  QvfsOperationOptionsPtr options;
};

struct QvfsBeMultiPartCopyRequest {
  QvfsStringPtr srcPath;
  QvfsStringPtr dstPath;
  QvfsStringPtr storageClass;
  int64_t size = 0;
  // Both sizes start at 0 and no constructor asks for them, so the caller has to fill them in
  // before the call.
  int64_t partSize = 0;
  bool directiveTags = false;
  QvfsOperationOptionsPtr options;
  bool useDirectiveTags() const { return directiveTags; }
};

struct QvfsBeInitUploadRequest {
  QvfsBeInitUploadRequest(QvfsStringPtr path, QvfsStringPtr& uploadId) : path(std::move(path)), uploadId(uploadId) {}
  QvfsStringPtr path;
  QvfsStringPtr& uploadId;
  QvfsStringPtr storageClass;
  QvfsStringPtr checksum;
  QvfsOperationOptionsPtr options;
};

struct QvfsBeCopyPartRequest {
  QvfsBeCopyPartRequest(QvfsStringPtr srcPath, QvfsStringPtr dstPath, QvfsStringPtr uploadId, int32_t partNumber,
                        int64_t rangeStart, int64_t rangeEnd, QvfsStringPtr& etag)
      : srcPath(std::move(srcPath)),
        dstPath(std::move(dstPath)),
        uploadId(std::move(uploadId)),
        partNumber(partNumber),
        rangeStart(rangeStart),
        rangeEnd(rangeEnd),
        etag(etag) {}
  QvfsStringPtr srcPath;
  QvfsStringPtr dstPath;
  // Copied when the record is built, so build it after the upload has started. One built earlier
  // keeps a null id even once the caller's slot is filled.
  QvfsStringPtr uploadId;
  int32_t partNumber;
  int64_t rangeStart;
  // Bytes 0 to 8388607 make a part of 8388608 bytes, and the next part starts at 8388608. Equal
  // start and end mean one byte.
  int64_t rangeEnd;  // inclusive
  QvfsOperationOptionsPtr options;
  // Parts copied at the same time need a slot each, or they overwrite one another's ETag.
  QvfsStringPtr& etag;
};

struct QvfsBeAbortUploadRequest {
  QvfsBeAbortUploadRequest(QvfsStringPtr path, QvfsStringPtr uploadId)
      : path(std::move(path)), uploadId(std::move(uploadId)) {}
  QvfsStringPtr path;
  QvfsStringPtr uploadId;
  QvfsOperationOptionsPtr options;
};

struct QvfsBeCompleteUploadRequest {
  QvfsBeCompleteUploadRequest(QvfsStringPtr path, QvfsStringPtr uploadId, QvoObjectPartInfoListPtr parts)
      : path(std::move(path)), uploadId(std::move(uploadId)), parts(std::move(parts)) {}
  QvfsStringPtr path;
  QvfsStringPtr uploadId;
  // The list is shared, not duplicated, so entries added later through the same pointer are seen
  // here too.
  QvoObjectPartInfoListPtr parts;
  QvfsStringPtr crc64;  // output
  QvfsOperationOptionsPtr options;
};

struct QvfsBeCopyRequest {
  QvfsBeCopyRequest(QvfsStringPtr srcPath, QvfsStringPtr dstPath)
      : srcPath(std::move(srcPath)), dstPath(std::move(dstPath)) {}
  QvfsStringPtr srcPath;
  QvfsStringPtr dstPath;
  QvfsStringPtr storageClass;
  bool directiveTags = false;
  QvfsOperationOptionsPtr options;
  bool useDirectiveTags() const { return directiveTags; }
};

struct QvfsBeReadRequest {
  QvfsBeReadRequest(QvfsStringPtr path, int64_t offset, int64_t length, QvfsStringPtr& buffer)
      : path(std::move(path)), offset(offset), length(length), buffer(buffer) {}
  QvfsStringPtr path;
  int64_t offset;
  // Counts bytes from the offset, unlike the inclusive end of a part copy: offset 512 with length
  // 100 covers bytes 512 to 611.
  int64_t length;  // not negative
  QvfsOperationOptionsPtr options;
  // Refers to the caller's pointer, not to its string, so other holders of the earlier string keep
  // their contents.
  QvfsStringPtr& buffer;  // output: a new string of `length` bytes
};

struct QvfsBePutRequest {
  QvfsBePutRequest(QvfsStringPtr path, const char* data, uint64_t length)
      : path(std::move(path)), data(data), length(length) {}
  QvfsBePutRequest(QvfsStringPtr path, const char* data, uint64_t length, QvfsStringPtr storageClass,
                   QvfsStringPtr checksum)
      : path(std::move(path)),
        data(data),
        length(length),
        storageClass(std::move(storageClass)),
        checksum(std::move(checksum)) {}
  // The local-file form leaves `data` null, as the memory forms leave `localFile` null, so the
  // pointer that is set tells the source.
  QvfsBePutRequest(QvfsStringPtr path, QvfsStringPtr localFile, uint64_t length, uint64_t localFileOffset,
                   QvfsStringPtr storageClass, QvfsStringPtr checksum)
      : path(std::move(path)),
        length(length),
        localFile(std::move(localFile)),
        localFileOffset(localFileOffset),
        storageClass(std::move(storageClass)),
        checksum(std::move(checksum)) {}
  QvfsStringPtr path;
  // The bytes must stay valid until the put returns.
  const char* data = nullptr;  // not owned
  uint64_t length = 0;
  QvfsStringPtr localFile;
  uint64_t localFileOffset = 0;
  QvfsStringPtr storageClass;
  QvfsStringPtr checksum;
  QvfsStringPtr crc64;  // output
  QvfsOperationOptionsPtr options;
};

struct QvfsBeUploadPartRequest {
  QvfsBeUploadPartRequest(QvfsStringPtr path, QvfsStringPtr uploadId, QvfsStringPtr data, int64_t length,
                          int32_t partNumber, QvfsStringPtr& etag)
      : path(std::move(path)),
        uploadId(std::move(uploadId)),
        data(std::move(data)),
        length(length),
        partNumber(partNumber),
        etag(etag) {}
  // The third argument has the same type as in the constructor above, so only the argument count
  // separates them: six take it as content, seven as a local file. Dropping the offset still
  // compiles and turns the file argument into the data to upload.
  QvfsBeUploadPartRequest(QvfsStringPtr path, QvfsStringPtr uploadId, QvfsStringPtr localFile, int64_t length,
                          uint64_t localFileOffset, int32_t partNumber, QvfsStringPtr& etag)
      : path(std::move(path)),
        uploadId(std::move(uploadId)),
        localFile(std::move(localFile)),
        localFileOffset(localFileOffset),
        length(length),
        partNumber(partNumber),
        etag(etag) {}
  QvfsStringPtr path;
  QvfsStringPtr uploadId;
  QvfsStringPtr localFile;
  uint64_t localFileOffset = 0;
  // Shared ownership keeps the bytes alive as long as the record, which matters for the coroutine
  // form.
  QvfsStringPtr data;  // at least `length` bytes
  int64_t length = 0;
  int32_t partNumber = 0;
  QvfsOperationOptionsPtr options;
  QvfsStringPtr& etag;  // output
};

struct QvfsBeMkdirRequest {
  QvfsStringPtr path;
  QvfsOperationOptionsPtr options;
};

struct QvfsBeOpenRequest {
  explicit QvfsBeOpenRequest(QvfsStringPtr path) : path(std::move(path)) {}
  QvfsStringPtr path;
  QvfsOperationOptionsPtr options;
  // Shared, so the stream can outlive this record if the caller keeps a copy of the pointer.
  std::shared_ptr<QvfsBackendFileInputStream> stream;  // output
};

struct QvfsBeRestoreRequest {
  QvfsStringPtr path;
  int32_t days = 0;
  QvfsOperationOptionsPtr options;
};

struct QvfsBeHeadObjectRequest {
  QvfsStringPtr path;
  QvfsOperationOptionsPtr options;
  // Null until a call sets it, so check that call's result before dereferencing.
  std::shared_ptr<QvfsVosFileStatus> status;  // output
};

struct QvfsBeGetObjectTaggingRequest {
  QvfsStringPtr path;
  QvfsOperationOptionsPtr options;
  QvoStringPairMapPtr tagSet;  // output
};
