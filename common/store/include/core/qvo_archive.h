// Archive tiers: the options records of archive, unarchive and restore, and their results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/qvo_class_export.h"
#include "core/qvo_meta_options_fields.h"
#include "core/qvo_options.h"
#include "core/qvo_str_util.h"

// Storage class numbering belongs to the stores; every caller sets it.
class QvoArchiveOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(int8_t, StorageClass, storageClass_, 0)
};

class QvoUnarchiveOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(int8_t, StorageClass, storageClass_, 0)
};

// Days the restored copy stays readable.
class QvoRestoreOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(int32_t, Days, days_, 1)
};

// A path that was skipped or failed, with the status code and message of the failure.
class QVO_CLASS_EXPORT QvoErrorPath {
 public:
  QvoErrorPath() : message_(std::make_shared<std::string>()), path_(std::make_shared<std::string>()) {}
  QvoErrorPath(int32_t errorCode, QvoSharedString message, QvoSharedString path)
      : errorCode_(errorCode), message_(std::move(message)), path_(std::move(path)) {}
  virtual ~QvoErrorPath() = default;

  int32_t getErrorCode() const { return errorCode_; }
  QvoSharedString getMessage() const { return message_; }
  QvoSharedString getPath() const { return path_; }

 private:
  int32_t errorCode_ = 0;
  QvoSharedString message_;
  QvoSharedString path_;
};

using QvoErrorPathList = std::vector<std::shared_ptr<QvoErrorPath>>;
using QvoErrorPathListPtr = std::shared_ptr<QvoErrorPathList>;

// The paths an archive-tier operation handled and those it could not; both lists start empty.
#define QVO_ARCHIVE_RESULT_CLASS(Name)                                                        \
  class QVO_CLASS_EXPORT Name {                                                               \
   public:                                                                                    \
    Name() = default;                                                                         \
    virtual ~Name() = default;                                                                \
                                                                                              \
    QvoStringsPtr getSuccessPaths() const { return successPaths_; }                           \
    void setSuccessPaths(QvoStringsPtr paths) { successPaths_ = std::move(paths); }           \
    QvoErrorPathListPtr getErrorPaths() const { return errorPaths_; }                         \
    void setErrorPaths(QvoErrorPathListPtr paths) { errorPaths_ = std::move(paths); }         \
    /* True when the store completes the operation in the background. */                     \
    bool isAsync() const { return isAsync_; }                                                 \
    void setIsAsync(bool isAsync) { isAsync_ = isAsync; }                                     \
                                                                                              \
   private:                                                                                   \
    QvoStringsPtr successPaths_ = std::make_shared<QvoStrings>();                             \
    QvoErrorPathListPtr errorPaths_ = std::make_shared<QvoErrorPathList>();                   \
    bool isAsync_ = false;                                                                    \
  };

QVO_ARCHIVE_RESULT_CLASS(QvoArchiveResult)
QVO_ARCHIVE_RESULT_CLASS(QvoUnarchiveResult)
QVO_ARCHIVE_RESULT_CLASS(QvoRestoreResult)

#undef QVO_ARCHIVE_RESULT_CLASS
