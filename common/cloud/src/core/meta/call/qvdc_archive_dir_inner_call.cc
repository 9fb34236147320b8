#include "core/meta/call/qvdc_archive_dir_inner_call.h"

#include <string>
#include <utility>

#include "ccapi/common/qvdc_object_status.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/meta/call/qvdc_dir_call_support.h"
#include "core/meta/call/qvdc_dir_walk.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"

namespace qvdc_archive {

int32_t rank(const QvoSharedString& storageClass) {
  // S3 names beside the vendor's: infrequent-access kinds rank as "IA", "GLACIER" as "Archive",
  // "DEEP_ARCHIVE" as "DeepColdArchive".
  static constexpr std::pair<const char*, int32_t> kS3Ranks[] = {
      {"STANDARD_IA", 1}, {"ONEZONE_IA", 1}, {"INTELLIGENT_TIERING", 1}, {"GLACIER_IR", 1},
      {"GLACIER", 2},     {"DEEP_ARCHIVE", 4}};
  if (storageClass != nullptr) {
    for (const auto& [name, value] : kS3Ranks) {
      if (*storageClass == name) return value;
    }
  }
  return QvdcUtils::getStorageClass(storageClass);
}

bool isArchiveClass(const QvoSharedString& storageClass) { return rank(storageClass) >= 2; }

int32_t decide(Direction direction, const QvoSharedString& current, const QvoSharedString& target,
               bool restoreCompleted, int32_t restoreState, const QvoSharedString& key, std::string& message) {
  const int32_t from = rank(current);
  const int32_t to = rank(target);
  const bool wrongWay = direction == Direction::kArchive ? from >= to : to >= from;
  if (wrongWay) {
    VLOG(99) << "Skip FilePath: " << QvoStrUtil::toPrint(key) << " not support in this policy: "
             << QvoStrUtil::toPrint(current) << " to policy: " << QvoStrUtil::toPrint(target);
    message = std::string("not support storage class from ") + QvoStrUtil::toPrint(current) + " to " +
              QvoStrUtil::toPrint(target);
    return 4001;
  }
  if (from >= 2 && !restoreCompleted) {
    VLOG(99) << "Skip FilePath: " << QvoStrUtil::toPrint(key) << " not support in this policy: "
             << QvoStrUtil::toPrint(current) << " and status " << restoreState;
    message = std::string("not support storage class ") + QvoStrUtil::toPrint(current) + " with restore status " +
              *QvdcVosUtils::getRestoreStatusString(restoreState);
    return 4000;
  }
  return 0;
}

namespace {

// Copies the object onto itself with the target class; nothing else of it changes.
void copyWithClass(const std::shared_ptr<QvdcObjectHttpOptions>& options, const QvoSharedString& bucket,
                   const QvoSharedString& key, const QvoSharedString& storageClass,
                   std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvdcCopyObjectInnerCall copy(options);
  copy.setSrcBucket(bucket);
  copy.setDstBucket(bucket);
  copy.setSrcObject(key);
  copy.setDstObject(key);
  copy.setStorageClass(storageClass);
  copy.execute(ctx);
}

}  // namespace
}  // namespace qvdc_archive

template <typename Request, typename Response>
void QvdcStorageClassDirCall<Request, Response>::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const bool archive = _direction == qvdc_archive::Direction::kArchive;
  const auto& request = this->_request;
  const QvoSharedString bucket = request->getBucket();
  const QvoSharedString target = request->getStorageClass();
  // The request's own path string is left as the caller gave it.
  const QvoSharedString prefix = qvdc_walk::dirPrefix(request->getPath());
  const auto& results = this->_response->getResultList();
  const auto& skips = this->_response->getSkipResultList();
  const bool listed = qvdc_walk::listAll(
      this->getOptions(), ctx, bucket, prefix, request->getListType(), [&](const std::shared_ptr<QvoObjectSummary>& e) {
        const QvoSharedString key = qvdc_records::orEmpty(e->getKey());
        std::string message;
        const int32_t code = qvdc_archive::decide(_direction, e->getStorageClass(), target, e->isRestoreCompleted(),
                                                  e->getRestoreStatus(), key, message);
        if (code == 0) {
          results->push_back(std::make_shared<std::string>(*key));
        } else {
          skips->push_back(std::make_shared<QvoErrorPath>(code, qvdc_dir::text(std::move(message)),
                                                          std::make_shared<std::string>(*key)));
        }
      });
  if (!listed) {
    VLOG(99) << (archive && request->getListType() == 2 ? "Failed to list path v2 " : "Failed to list path ")
             << *prefix;
    return;
  }
  if (results->empty()) return;
  auto options = this->getOptions();
  auto failed = qvdc_walk::runEach(results->size(), [&](size_t i, std::shared_ptr<QvdcStoreHandleCtx>& taskCtx) {
    qvdc_archive::copyWithClass(options, bucket, (*results)[i], target, taskCtx);
  });
  qvdc_walk::reportFailures(ctx, *failed, archive ? "Failed to archive files " : "Failed to unarchive files ");
}

template <typename Request, typename Response>
void QvdcStorageClassFileCall<Request, Response>::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const auto& request = this->_request;
  const QvoSharedString bucket = request->getBucket();
  const QvoSharedString path = qvdc_records::orEmpty(request->getPath());
  QvdcHeadObjectInnerCall head(this->getOptions());
  head.setBucket(bucket);
  head.setObject(path);
  head.execute(ctx);
  if (!ctx->isOk()) {
    VLOG(99) << (_direction == qvdc_archive::Direction::kArchive ? "Failed to get object "
                                                                 : "Failed to QvobjHeadObjectCall path ")
             << *path;
    return;
  }
  const auto& found = head.getResponse();
  std::string message;
  const int32_t code =
      qvdc_archive::decide(_direction, found->getStorageClass(), request->getStorageClass(),
                           found->isRestoreCompleted(), found->getRestoreState(), path, message);
  if (code != 0) {
    auto text = qvdc_dir::text(std::move(message));
    this->_response->setSkipResult(std::make_shared<QvoErrorPath>(code, text, path));
    ctx->setObjectStatus(std::make_shared<QvdcObjectStatus>(code, text));
    return;
  }
  this->_response->setResult(path);
  qvdc_archive::copyWithClass(this->getOptions(), bucket, path, request->getStorageClass(), ctx);
}

template class QvdcStorageClassDirCall<QvdcArchiveDirInnerRequest, QvdcArchiveDirInnerResponse>;
template class QvdcStorageClassDirCall<QvdcUnarchiveDirInnerRequest, QvdcUnarchiveDirInnerResponse>;
template class QvdcStorageClassFileCall<QvdcArchiveFileInnerRequest, QvdcArchiveFileInnerResponse>;
template class QvdcStorageClassFileCall<QvdcUnarchiveFileInnerRequest, QvdcUnarchiveFileInnerResponse>;
