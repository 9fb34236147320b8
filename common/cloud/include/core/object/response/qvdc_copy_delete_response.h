// CopyObject, DeleteObject, DeleteMultipleObjects and RestoreObject responses.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/qvdc_object_http_response.h"
#include "core/qvdc_utils.h"

class QvdcCopyObjectInnerResponse : public QvdcObjectHttpResponse {
 public:
  virtual void parseXml(QvoHttpHeaderMap& headers) {}
  // The ETag of a "CopyObjectResult" body, unquoted, when the headers named none (S3 sends it in
  // the body only).
  void readBodyEtag(const QvoSharedString& body);

  int64_t getSize() const { return size_; }
  const QvoSharedString& getEtag() const { return etag_; }
  const QvoSharedString& getChecksumCrc32() const { return checksumCrc32_; }
  const QvoSharedString& getChecksumCrc64() const { return checksumCrc64_; }
  int64_t getLastModified() const { return lastModified_; }
  const QvoSharedString& getVersionId() const { return versionId_; }

 protected:
  int64_t size_ = 0;
  QvoSharedString etag_;
  QvoSharedString checksumCrc32_;
  QvoSharedString checksumCrc64_;
  int64_t lastModified_ = 0;
  QvoSharedString versionId_;
};

class QvdcVosCopyObjectResponse : public QvdcCopyObjectInnerResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) override;
};

class QvdcS3CopyObjectResponse : public QvdcCopyObjectInnerResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) override;
};

class QvdcDeleteObjectInnerResponse : public QvdcObjectHttpResponse {
 public:
  virtual void parseXml(QvoHttpHeaderMap& headers) {}
  bool getDeleteMarker() const { return deleteMarker_; }
  const QvoSharedString& getVersionId() const { return versionId_; }

 protected:
  bool deleteMarker_ = false;
  QvoSharedString versionId_;
};

class QvdcVosDeleteObjectResponse : public QvdcDeleteObjectInnerResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) override;
};

class QvdcS3DeleteObjectResponse : public QvdcDeleteObjectInnerResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) override;
};

// The deleted entries and, in quiet mode too, the per-key errors. A reply that is empty, not XML
// or an "Error" document fails the status (3005).
class QvdcDeleteMultipleObjectsInnerResponse : public QvdcObjectHttpResponse {
 public:
  virtual void parseXml(const QvoSharedString& body);
  const QvoObjectDeleteResultListPtr& getDeleteResults() const { return deleteResults_; }
  const QvdcDeleteErrorList& getDeleteErrors() const { return deleteErrors_; }

 private:
  QvoObjectDeleteResultListPtr deleteResults_ = std::make_shared<QvoObjectDeleteResultList>();
  QvdcDeleteErrorList deleteErrors_;
};

class QvdcVosDeleteMultipleObjectsResponse : public QvdcDeleteMultipleObjectsInnerResponse {};
class QvdcS3DeleteObjectsResponse : public QvdcDeleteMultipleObjectsInnerResponse {};

class QvdcRestoreObjectInnerResponse : public QvdcObjectHttpResponse {
 public:
  virtual void parseXml(QvoHttpHeaderMap& headers) {}
};

class QvdcVosRestoreObjectResponse : public QvdcRestoreObjectInnerResponse {};
class QvdcS3RestoreObjectResponse : public QvdcRestoreObjectInnerResponse {};
