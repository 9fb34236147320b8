// Entries of object-store replies: one deleted object, one batch-copy pair and a bucket
// inventory configuration.
#pragma once

#include <memory>
#include <vector>

#include "core/qvo_str_util.h"

// Pointer fields stay null and the flag false until the code that reads the reply sets them, so a
// reader must test a string for null before using it.
class QvoObjectDeleteResult {
 public:
  QvoObjectDeleteResult() = default;
  virtual ~QvoObjectDeleteResult() = default;

  void setKey(QvoSharedString key) { key_ = std::move(key); }
  // The string getters return a reference to the member itself: it lives only as long as the
  // record, and a later setter changes what it shows. Copy the pointer to keep the value.
  const QvoSharedString& getKey() const { return key_; }
  void setDeleteMarker(bool deleteMarker) { deleteMarker_ = deleteMarker; }
  bool isDeleteMarker() const { return deleteMarker_; }
  void setDeleteMarkerVersionId(QvoSharedString versionId) { deleteMarkerVersionId_ = std::move(versionId); }
  const QvoSharedString& getDeleteMarkerVersionId() const { return deleteMarkerVersionId_; }

 private:
  QvoSharedString key_;
  // Setting the version id does not raise this flag, nor the reverse; whoever fills the record
  // sets both.
  bool deleteMarker_ = false;
  QvoSharedString deleteMarkerVersionId_;
};
using QvoObjectDeleteResultList = std::vector<std::shared_ptr<QvoObjectDeleteResult>>;
using QvoObjectDeleteResultListPtr = std::shared_ptr<QvoObjectDeleteResultList>;

// One pair of a batch copy: the ETag for copied pairs, the error status for failed ones.
class QvoBatchCopySummary {
 public:
  // A new pair has four null strings.
  QvoBatchCopySummary() = default;
  virtual ~QvoBatchCopySummary() = default;

  void setSourceKey(QvoSharedString key) { sourceKey_ = std::move(key); }
  const QvoSharedString& getSourceKey() const { return sourceKey_; }
  void setTargetKey(QvoSharedString key) { targetKey_ = std::move(key); }
  const QvoSharedString& getTargetKey() const { return targetKey_; }
  void setETag(QvoSharedString etag) { etag_ = std::move(etag); }
  const QvoSharedString& getETag() const { return etag_; }
  // Does not clear an ETag set earlier, so the filling code must set only the one that fits the
  // pair's outcome.
  void setErrorStatus(QvoSharedString status) { errorStatus_ = std::move(status); }
  const QvoSharedString& getErrorStatus() const { return errorStatus_; }

 private:
  QvoSharedString sourceKey_;
  QvoSharedString targetKey_;
  QvoSharedString etag_;
  QvoSharedString errorStatus_;
};
using QvoBatchCopySummaryList = std::vector<std::shared_ptr<QvoBatchCopySummary>>;
using QvoBatchCopySummaryListPtr = std::shared_ptr<QvoBatchCopySummaryList>;

// A bucket inventory configuration; plain public fields.
class QvoBucketInventoryConfiguration {
 public:
  // Virtual so that a derived configuration can be deleted through a pointer to this class.
  virtual ~QvoBucketInventoryConfiguration() = default;

  // String fields are shared pointers: copying a configuration shares the strings instead of
  // duplicating them.
  QvoSharedString id;
  bool enabled = false;
  QvoSharedString filterPrefix;
  QvoSharedString accountId;
  QvoSharedString roleName;
  QvoSharedString format;
  QvoSharedString destinationBucket;
  QvoSharedString destinationPrefix;
  QvoSharedString encryption;
  QvoSharedString frequency;
  QvoSharedString includedObjectVersions;
  // Held by pointer, so copies of the configuration refer to one list, and a change made through
  // one is seen by the others.
  QvoStringsPtr optionalFields;
};
