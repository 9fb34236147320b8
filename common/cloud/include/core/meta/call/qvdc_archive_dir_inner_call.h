// Storage-class changes of objects: archive (to a colder class) and unarchive (to a warmer one),
// each for one key (file form) or for every object under a key prefix (directory form). A
// selected object is copied onto itself with the target class.
//
// Classes rank "Standard" 0, "IA" 1, "Archive" 2, "ColdArchive" 3, "DeepColdArchive" 4, and the
// S3 names beside them (exact texts; anything else ranks 0). An object is skipped with 4001 when the move does not go in the
// call's direction, and with 4000 when it is in an archive class (rank 2 to 4) and not restored.
// The file forms fail with the skip; the directory forms list skips and succeed. Directory
// markers are never touched. The directory forms read every page (100 keys) before the first
// copy; copies run in parallel and the first recorded failure is the call's status.
//
//   QvdcArchiveDirInnerCall call(options);
//   call.setBucket(bucket);
//   call.setPath(s("logs"));          // "logs" and "logs/" walk "logs/"; "" the whole bucket
//   call.setStorageClass(s("ColdArchive"));
//   call.execute(ctx);
//   call.getResponse()->getArchiveResultList(); call.getResponse()->getSkipResultList();
#pragma once

#include <memory>

#include "core/meta/qvdc_dir_work_records.h"
#include "core/object/qvdc_object_http_base_call.h"

class QvdcStoreHandleCtx;

namespace qvdc_archive {

enum class Direction { kArchive, kUnarchive };

// The class's rank above; the S3 names rank too ("STANDARD_IA", "ONEZONE_IA",
// "INTELLIGENT_TIERING", "GLACIER_IR" 1, "GLACIER" 2, "DEEP_ARCHIVE" 4).
int32_t rank(const QvoSharedString& storageClass);
// Ranks 2 to 4: "Archive", "ColdArchive", "DeepColdArchive", "GLACIER", "DEEP_ARCHIVE".
bool isArchiveClass(const QvoSharedString& storageClass);

// 0 when the object is to be copied; otherwise the skip's code (4001 or 4000) with its message.
int32_t decide(Direction direction, const QvoSharedString& current, const QvoSharedString& target,
               bool restoreCompleted, int32_t restoreState, const QvoSharedString& key, std::string& message);

}  // namespace qvdc_archive

template <typename Request, typename Response>
class QvdcStorageClassCallBase : public QvdcObjectHttpBaseCall {
 public:
  void setBucket(QvoSharedString v) { _request->setBucket(std::move(v)); }
  void setPath(QvoSharedString v) { _request->setPath(std::move(v)); }
  void setStorageClass(QvoSharedString v) { _request->setStorageClass(std::move(v)); }
  const std::shared_ptr<Response>& getResponse() const { return _response; }

 protected:
  explicit QvdcStorageClassCallBase(std::shared_ptr<QvdcObjectHttpOptions> options)
      : QvdcObjectHttpBaseCall(std::move(options)),
        _request(std::make_shared<Request>()),
        _response(std::make_shared<Response>()) {}

  std::shared_ptr<Request> _request;
  std::shared_ptr<Response> _response;
};

template <typename Request, typename Response>
class QvdcStorageClassDirCall : public QvdcStorageClassCallBase<Request, Response> {
 public:
  void setListType(int v) { this->_request->setListType(v); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);

 protected:
  QvdcStorageClassDirCall(std::shared_ptr<QvdcObjectHttpOptions> options, qvdc_archive::Direction direction)
      : QvdcStorageClassCallBase<Request, Response>(std::move(options)), _direction(direction) {}

 private:
  qvdc_archive::Direction _direction;
};

template <typename Request, typename Response>
class QvdcStorageClassFileCall : public QvdcStorageClassCallBase<Request, Response> {
 public:
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);

 protected:
  QvdcStorageClassFileCall(std::shared_ptr<QvdcObjectHttpOptions> options, qvdc_archive::Direction direction)
      : QvdcStorageClassCallBase<Request, Response>(std::move(options)), _direction(direction) {}

 private:
  qvdc_archive::Direction _direction;
};

class QvdcArchiveDirInnerCall : public QvdcStorageClassDirCall<QvdcArchiveDirInnerRequest, QvdcArchiveDirInnerResponse> {
 public:
  explicit QvdcArchiveDirInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
      : QvdcStorageClassDirCall(std::move(options), qvdc_archive::Direction::kArchive) {}
};

class QvdcUnarchiveDirInnerCall
    : public QvdcStorageClassDirCall<QvdcUnarchiveDirInnerRequest, QvdcUnarchiveDirInnerResponse> {
 public:
  explicit QvdcUnarchiveDirInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
      : QvdcStorageClassDirCall(std::move(options), qvdc_archive::Direction::kUnarchive) {}
};

class QvdcArchiveFileInnerCall
    : public QvdcStorageClassFileCall<QvdcArchiveFileInnerRequest, QvdcArchiveFileInnerResponse> {
 public:
  explicit QvdcArchiveFileInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
      : QvdcStorageClassFileCall(std::move(options), qvdc_archive::Direction::kArchive) {}
};

class QvdcUnarchiveFileInnerCall
    : public QvdcStorageClassFileCall<QvdcUnarchiveFileInnerRequest, QvdcUnarchiveFileInnerResponse> {
 public:
  explicit QvdcUnarchiveFileInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
      : QvdcStorageClassFileCall(std::move(options), qvdc_archive::Direction::kUnarchive) {}
};

extern template class QvdcStorageClassDirCall<QvdcArchiveDirInnerRequest, QvdcArchiveDirInnerResponse>;
extern template class QvdcStorageClassDirCall<QvdcUnarchiveDirInnerRequest, QvdcUnarchiveDirInnerResponse>;
extern template class QvdcStorageClassFileCall<QvdcArchiveFileInnerRequest, QvdcArchiveFileInnerResponse>;
extern template class QvdcStorageClassFileCall<QvdcUnarchiveFileInnerRequest, QvdcUnarchiveFileInnerResponse>;
