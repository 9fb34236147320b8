// Options records of the snapshot operations and the snapshot difference report.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/qvo_class_export.h"
#include "core/qvo_meta_options_fields.h"
#include "core/qvo_options.h"
#include "core/qvo_str_util.h"

// Carries the input of the snapshot calls and the result of comparing two snapshots. The request
// types build on QvoPathedOptions and add only the snapshot names their operation takes; allowing
// and disallowing snapshots add none. On the result side, entries are built with a type and two
// paths, gathered in a shared list and passed to the report together with the snapshot root and
// both snapshot names. Entries and report have no setters, so their constructors fill them, while
// the list itself stays shared and can still change through another holder.
class QvoCreateSnapshotOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(QvoSharedString, SnapshotName, snapshotName_, nullptr)
};

class QvoDeleteSnapshotOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(QvoSharedString, SnapshotName, snapshotName_, nullptr)
};

class QvoRenameSnapshotOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(QvoSharedString, SnapshotOldName, snapshotOldName_, nullptr)
  QVO_OPTION_FIELD(QvoSharedString, SnapshotNewName, snapshotNewName_, nullptr)
};

class QvoSnapshotDiffOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(QvoSharedString, FromSnapshot, fromSnapshot_, nullptr)
  QVO_OPTION_FIELD(QvoSharedString, ToSnapshot, toSnapshot_, nullptr)
};

// Adds nothing to the path, yet being a type of its own keeps it from being passed where the
// disallow options are expected.
class QvoAllowSnapshotOptions : public QvoPathedOptions {};

class QvoDisallowSnapshotOptions : public QvoPathedOptions {};

// One changed path between two snapshots. The type numbering belongs to the reporting store.
class QVO_CLASS_EXPORT QvoDiffReportEntry {
 public:
  QvoDiffReportEntry(int32_t type, QvoSharedString sourcePath, QvoSharedString targetPath)
      : type_(type), sourcePath_(std::move(sourcePath)), targetPath_(std::move(targetPath)) {}
  virtual ~QvoDiffReportEntry() = default;

  int32_t getType() const { return type_; }
  QvoSharedString getSourcePath() const { return sourcePath_; }
  // The new path of an entry that moved.
  QvoSharedString getTargetPath() const { return targetPath_; }

 private:
  int32_t type_;
  QvoSharedString sourcePath_;
  QvoSharedString targetPath_;
};

using QvoDiffReportEntryList = std::vector<std::shared_ptr<QvoDiffReportEntry>>;
using QvoDiffReportEntryListPtr = std::shared_ptr<QvoDiffReportEntryList>;

// The changes between two snapshots of a snapshot root, one entry per changed path.
class QVO_CLASS_EXPORT QvoSnapshotDiffReport {
 public:
  // A null list is stored as it is, so a report may hold no list at all, which differs from
  // holding an empty one.
  QvoSnapshotDiffReport(QvoSharedString snapshotRoot, QvoSharedString fromSnapshot, QvoSharedString toSnapshot,
                        QvoDiffReportEntryListPtr diffList)
      : snapshotRoot_(std::move(snapshotRoot)),
        fromSnapshot_(std::move(fromSnapshot)),
        toSnapshot_(std::move(toSnapshot)),
        diffList_(std::move(diffList)) {}
  virtual ~QvoSnapshotDiffReport() = default;

  QvoSharedString getSnapshotRoot() const { return snapshotRoot_; }
  QvoSharedString getFromSnapshot() const { return fromSnapshot_; }
  QvoSharedString getToSnapshot() const { return toSnapshot_; }
  // Hands out the report's own vector, not a copy: entries added or removed through it show for
  // every holder.
  QvoDiffReportEntryListPtr getDiffList() const { return diffList_; }

 private:
  QvoSharedString snapshotRoot_;
  QvoSharedString fromSnapshot_;
  QvoSharedString toSnapshot_;
  QvoDiffReportEntryListPtr diffList_;
};
