// Options records of the file and directory operations of the metadata group, and of the
// object-tagging operation. Records are copied memberwise; the stores read the typed fields and,
// where they offer them, per-call keys of the inherited option map.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_file_metadata.h"
#include "core/qvo_meta_options_fields.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_options.h"
#include "core/qvo_rename_info.h"
#include "core/qvo_str_util.h"

// Default permission bits of a new directory or file and of set-permission (octal 0755).
inline constexpr int16_t kQvoDefaultPermission = 0755;

class QvoMkdirOptions : public QvoPathedOptions {
  QVO_OPTION_FLAG(CreateParent, createParent_, false)
  QVO_OPTION_FIELD(int16_t, Permission, permission_, kQvoDefaultPermission)
  QVO_OPTION_FIELD_RO(std::shared_ptr<QvoFileMetaInfo>, FileMetaInfo, fileMetaInfo_, nullptr)
};

class QvoRemoveOptions : public QvoPathedOptions {
  QVO_OPTION_FLAG(Recursive, recursive_, false)
  QVO_OPTION_FLAG(IgnoreHidden, ignoreHidden_, false)
  QVO_OPTION_FLAG(DeleteWithVersions, deleteWithVersions_, false)
  QVO_OPTION_FLAG_RO(Quiet, quiet_, true)
};

class QvoGetFileStatusOptions : public QvoPathedOptions {
  QVO_OPTION_FLAG(Versions, versions_, false)
  QVO_OPTION_FLAG(LsExtended, lsExtended_, false)
  QVO_OPTION_FLAG_RO(SkipListCheck, skipListCheck_, false)
  // The block token of the object looked at: a vendor store gets it with the object probes, as
  // with the reads of the block. A secret, never logged.
  QVO_OPTION_FIELD(QvoSharedString, BlockToken, blockToken_, nullptr)
};

// Markers and tokens start as empty strings, not null.
class QvoListDirOptions : public QvoPathedOptions {
  QVO_OPTION_FLAG(Recursive, recursive_, false)
  QVO_OPTION_FLAG_RO(Versions, versions_, false)
  QVO_OPTION_FLAG(Detail, detail_, false)
  QVO_OPTION_FLAG(Iterative, iterative_, false)
  QVO_OPTION_FLAG_RO(NeedLocation, needLocation_, false)
  QVO_OPTION_FIELD(int32_t, MaxKeys, maxKeys_, 100)
  QVO_OPTION_FIELD(QvoSharedString, Marker, marker_, std::make_shared<std::string>())
  QVO_OPTION_FIELD_RO(QvoSharedString, VersionIdMarker, versionIdMarker_, std::make_shared<std::string>())
  QVO_OPTION_FIELD_RO(QvoSharedString, ContinuationToken, continuationToken_, std::make_shared<std::string>())
};

class QvoRenameOptions : public QvoPathedOptions {
 public:
  // The source path; also becomes the record's path.
  void setOldPath(QvoSharedString oldPath) {
    setPath(oldPath);
    oldPath_ = std::move(oldPath);
  }
  QvoSharedString getOldPath() const { return oldPath_; }

 private:
  QvoSharedString oldPath_;

  QVO_OPTION_FIELD(QvoSharedString, NewPath, newPath_, nullptr)
  QVO_OPTION_FIELD(int32_t, BatchSize, batchSize_, 0)
  QVO_OPTION_FLAG(IgnoreHidden, ignoreHidden_, false)
  QVO_OPTION_FLAG(AppendName, appendName_, false)
  QVO_OPTION_FLAG(PrefixMove, prefixMove_, false)
  QVO_OPTION_FLAG_RO(Quiet, quiet_, false)
  QVO_OPTION_FLAG(Atomic, atomic_, false)
  QVO_OPTION_FIELD_RO(std::shared_ptr<QvoAtomicRenameInfo>, AtomicRenameInfo, atomicRenameInfo_, nullptr)
};

class QvoGetContentSummaryOptions : public QvoPathedOptions {
  QVO_OPTION_FLAG_RO(Versions, versions_, false)
  QVO_OPTION_FLAG(Parallel, parallel_, false)
  QVO_OPTION_FLAG(Recursive, recursive_, true)
  QVO_OPTION_FIELD(int32_t, BatchSize, batchSize_, 1000)
};

class QvoSetOwnerOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(QvoSharedString, User, user_, nullptr)
  QVO_OPTION_FIELD(QvoSharedString, Group, group_, nullptr)
  QVO_OPTION_FIELD_RO(std::shared_ptr<QvoFileMetaInfo>, FileMetaInfo, fileMetaInfo_, nullptr)
};

class QvoSetPermissionOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(int16_t, Permission, permission_, kQvoDefaultPermission)
  QVO_OPTION_FIELD_RO(std::shared_ptr<QvoFileMetaInfo>, FileMetaInfo, fileMetaInfo_, nullptr)
};

class QvoSetTimesOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(int64_t, AccessTime, accessTime_, 0)
  QVO_OPTION_FIELD(int64_t, ModificationTime, modificationTime_, 0)
};

class QvoTruncateOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(int64_t, Size, size_, 0)
};

// The sources are appended to the path in list order.
class QvoConcatOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(QvoConcatSourceListPtr, Sources, sources_, nullptr)
};

// The checksum type is handed to the store unchanged.
class QvoGetFileChecksumOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(int8_t, ChecksumType, checksumType_, 0)
};

class QvoGetServerDefaultsOptions : public QvoPathedOptions {};

class QvoRecoverLeaseOptions : public QvoPathedOptions {};

class QvoIsFileClosedOptions : public QvoPathedOptions {};

class QvoGetListingCorruptFileBlocksOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(int32_t, MaxKeys, maxKeys_, 100)
  QVO_OPTION_FIELD(QvoSharedString, Marker, marker_, nullptr)
};

class QvoSetMetaOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(std::shared_ptr<QvoFileMetaInfo>, MetaInfo, metaInfo_, nullptr)
};

class QvoCreateSymlinkOptions : public QvoPathedOptions {
  QVO_OPTION_FLAG(CreateParent, createParent_, false)

 public:
  // The path of the new link; also becomes the record's path.
  void setLink(QvoSharedString link) {
    setPath(link);
    link_ = std::move(link);
  }
  QvoSharedString getLink() const { return link_; }

 private:
  QvoSharedString link_;

  QVO_OPTION_FIELD(QvoSharedString, Target, target_, nullptr)
};

class QvoGetLinkTargetOptions : public QvoPathedOptions {};

class QvoGetFileLinkStatusOptions : public QvoPathedOptions {
  QVO_OPTION_FLAG_RO(Versions, versions_, false)
  QVO_OPTION_FLAG(LsExtended, lsExtended_, false)
  QVO_OPTION_FLAG_RO(SkipListCheck, skipListCheck_, false)
};

class QvoMknodOptions : public QvoPathedOptions {
  QVO_OPTION_FLAG_RO(CreateParent, createParent_, false)
  QVO_OPTION_FIELD(int16_t, Permission, permission_, kQvoDefaultPermission)
};

// Every caller sets all three fields.
class QvoFallocateOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(int64_t, Offset, offset_, 0)
  QVO_OPTION_FIELD(int64_t, Length, length_, 0)
  QVO_OPTION_FIELD(int32_t, Flag, flag_, 0)
};

// Tags to put on an object (bucket and key from the object record); keys compare by their text.
class QvoPutTaggingOptions : public QvoObjectOptions {
  QVO_OPTION_FIELD(QvoStringPairMapPtr, TagSet, tagSet_, std::make_shared<QvoStringPairMap>())
};
