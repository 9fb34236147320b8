// The reply that completes an upload.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_class_export.h"
#include "core/qvo_object_records.h"
#include "core/qvo_str_util.h"

// The reply that completes an upload, as a writer hands it out after close. Text setters ignore a
// null text, setPartList a null list and addPartInfo a null part.
class QVO_CLASS_EXPORT QvoGetFinalizeReplyResult {
 public:
  QvoGetFinalizeReplyResult() = default;
  virtual ~QvoGetFinalizeReplyResult() = default;

  void setRequestId(QvoSharedString value) { assignIfSet(_requestId, std::move(value)); }
  void setETag(QvoSharedString value) { assignIfSet(_eTag, std::move(value)); }
  void setVersionId(QvoSharedString value) { assignIfSet(_versionId, std::move(value)); }
  void setChecksumCrc64(QvoSharedString value) { assignIfSet(_checksumCrc64, std::move(value)); }
  void setClientCrc64(QvoSharedString value) { assignIfSet(_clientCrc64, std::move(value)); }
  QvoSharedString getClientCrc64() const { return _clientCrc64; }
  void setBucket(QvoSharedString value) { assignIfSet(_bucket, std::move(value)); }
  QvoSharedString getBucket() const { return _bucket; }
  void setUri(QvoSharedString value) { assignIfSet(_uri, std::move(value)); }
  QvoSharedString getUri() const { return _uri; }
  void setDestinationKey(QvoSharedString value) { assignIfSet(_destinationKey, std::move(value)); }
  QvoSharedString getDestinationKey() const { return _destinationKey; }
  void setUploadId(QvoSharedString value) { assignIfSet(_uploadId, std::move(value)); }
  QvoSharedString getUploadId() const { return _uploadId; }
  void setDate(QvoSharedString value) { assignIfSet(_date, std::move(value)); }
  QvoSharedString getDate() const { return _date; }
  void setPartList(QvoObjectPartInfoListPtr parts) {
    if (parts != nullptr) _partList = std::move(parts);
  }
  QvoObjectPartInfoListPtr getPartList() const { return _partList; }
  void addPartInfo(std::shared_ptr<QvoObjectPartInfo> part) {
    if (part != nullptr) _partList->push_back(std::move(part));
  }
  void setCreated(int64_t value) { _created = value; }
  int64_t getCreated() const { return _created; }
  void setSaved(int64_t value) { _saved = value; }
  int64_t getSaved() const { return _saved; }

 private:
  static void assignIfSet(QvoSharedString& field, QvoSharedString value) {
    if (value != nullptr) field = std::move(value);
  }

  QvoSharedString _requestId;
  QvoSharedString _eTag;
  QvoSharedString _versionId;
  QvoSharedString _checksumCrc64;
  QvoSharedString _clientCrc64;
  QvoSharedString _bucket;
  QvoSharedString _uri;
  QvoSharedString _destinationKey;
  QvoSharedString _uploadId;
  QvoSharedString _date;
  QvoObjectPartInfoListPtr _partList = std::make_shared<QvoObjectPartInfoList>();
  int64_t _created = 0;
  int64_t _saved = 0;
};
