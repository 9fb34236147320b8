// One object of a listing. The first ten members carry the names of the listing reply's
// elements, which the listing reader matches by name; the rest are filled after parsing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/qvo_str_util.h"

// The owner element of one listing entry: views into the reply body, valid while it lives.
struct Owner_t {
  std::string_view ID;
  std::string_view DisplayName;
};

enum QvoRestoreStatus : int32_t {
  QVO_RESTORE_NONE = 0,
  QVO_RESTORE_ONGOING = 1,
  QVO_RESTORE_COMPLETED = 2,
};

class QvoObjectSummary {
 public:
  void setKey(QvoSharedString key) { Key = std::move(key); }
  QvoSharedString getKey() const { return Key; }
  void setEtag(QvoSharedString etag) { ETag = std::move(etag); }
  QvoSharedString getEtag() const { return ETag; }
  void setStorageClass(QvoSharedString storageClass) { StorageClass = std::move(storageClass); }
  QvoSharedString getStorageClass() const { return StorageClass; }
  void setVersionId(QvoSharedString versionId) { VersionId = std::move(versionId); }
  QvoSharedString getVersionId() const { return VersionId; }
  void setSize(int64_t size) { Size = size; }
  int64_t getSize() const { return Size; }
  void setIsLatest(bool latest) { IsLatest = latest; }
  bool isLatest() const { return IsLatest; }
  void setType(QvoSharedString type) { Type = std::move(type); }
  QvoSharedString getType() const { return Type; }
  std::optional<Owner_t> getOwner() const { return Owner; }

  // Milliseconds since the epoch.
  void setLastModified(int64_t lastModified) { lastModifiedMs = lastModified; }
  int64_t getLastModified() const { return lastModifiedMs; }
  void setRestoreStatus(int32_t status) { restoreStatus = status; }
  int32_t getRestoreStatus() const { return restoreStatus; }
  void setRestoreExpires(QvoSharedString expires) { restoreExpires = std::move(expires); }
  QvoSharedString getRestoreExpires() const { return restoreExpires; }
  void setIsDeleteMarker(bool marker) { deleteMarker = marker; }
  bool isDeleteMarker() const { return deleteMarker; }
  void setOwnerId(QvoSharedString id) { ownerId = std::move(id); }
  QvoSharedString getOwnerId() const { return ownerId; }
  void setOwnerDisplayName(QvoSharedString name) { ownerDisplayName = std::move(name); }
  QvoSharedString getOwnerDisplayName() const { return ownerDisplayName; }

  bool isRestoreStarted() const { return restoreStatus != QVO_RESTORE_NONE; }
  bool isRestoring() const { return restoreStatus == QVO_RESTORE_ONGOING; }
  bool isRestoreCompleted() const { return restoreStatus == QVO_RESTORE_COMPLETED; }
  // A non-empty key ending in "/" with size 0.
  bool isDir() const;
  // The type is exactly "Symlink".
  bool isSymlink() const;

  QvoSharedString Key;
  QvoSharedString ETag;
  QvoSharedString StorageClass;
  QvoSharedString VersionId;
  std::string_view RestoreInfo;
  int64_t Size = 0;
  std::string_view LastModified;
  bool IsLatest = true;
  QvoSharedString Type;
  std::optional<Owner_t> Owner;

  int32_t restoreStatus = QVO_RESTORE_NONE;
  QvoSharedString restoreExpires;
  int64_t lastModifiedMs = 0;
  bool deleteMarker = false;
  QvoSharedString ownerId;
  QvoSharedString ownerDisplayName;
};

using QvoObjectSummaryList = std::vector<std::shared_ptr<QvoObjectSummary>>;
using QvoObjectSummaryListPtr = std::shared_ptr<QvoObjectSummaryList>;
