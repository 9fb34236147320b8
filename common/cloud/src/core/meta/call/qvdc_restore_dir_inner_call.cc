#include "core/meta/call/qvdc_restore_dir_inner_call.h"

#include <string>
#include <utility>
#include <vector>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/meta/call/qvdc_archive_dir_inner_call.h"
#include "core/meta/call/qvdc_dir_call_support.h"
#include "core/meta/call/qvdc_dir_walk.h"
#include "core/object/call/qvdc_vos_object_tagging_call.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/vev2_glog.h"


QvdcRestoreDirInnerCall::QvdcRestoreDirInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcRestoreDirInnerRequest>()),
      _response(std::make_shared<QvdcRestoreDirInnerResponse>()) {}

QvdcRestoreDirInnerCall::~QvdcRestoreDirInnerCall() = default;

void QvdcRestoreDirInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const QvoSharedString bucket = _request->getBucket();
  const QvoSharedString prefix = qvdc_walk::dirPrefix(_request->getPath());
  const auto& results = _response->getRestoreResultList();
  const auto& skips = _response->getSkipResultList();
  std::vector<QvoSharedString> classes;
  const size_t before = results->size();
  const bool listed = qvdc_walk::listAll(
      getOptions(), ctx, bucket, prefix, _request->getListType(), [&](const std::shared_ptr<QvoObjectSummary>& e) {
        const QvoSharedString key = std::make_shared<std::string>(QvoStrUtil::toCStr(e->getKey()));
        const QvoSharedString storageClass = e->getStorageClass();
        if (!qvdc_archive::isArchiveClass(storageClass)) {
          VLOG(99) << "Skip FilePath: " << *key << " is not support in this storageClass: "
                   << QvoStrUtil::toPrint(storageClass);
          skips->push_back(std::make_shared<QvoErrorPath>(
              4001, qvdc_dir::text(std::string("not support with storageClass ") + QvoStrUtil::toPrint(storageClass)),
              key));
        } else if (e->getRestoreStatus() != 0) {
          VLOG(99) << "Skip FilePath: " << *key << " is not support in this restoreStatus: " << e->getRestoreStatus();
          skips->push_back(std::make_shared<QvoErrorPath>(
              4000,
              qvdc_dir::text("not support with restoreStatus " +
                             *QvdcVosUtils::getRestoreStatusString(e->getRestoreStatus())),
              key));
        } else {
          results->push_back(key);
          classes.push_back(storageClass);
        }
      });
  if (!listed) {
    VLOG(99) << "Failed to list path " << *prefix;
    return;
  }
  if (results->empty()) return;
  if (results->size() - before != classes.size() || before != 0) {
    ctx->setError(1002, "restore request size mismatch");
    VLOG(1) << "Failed to restore dir after list";
    return;
  }
  const int32_t days = _request->getDays();
  const QvoSharedString tier = qvdc_records::orEmpty(_request->getTier());
  auto options = getOptions();
  auto failed = qvdc_walk::runEach(results->size(), [&](size_t i, std::shared_ptr<QvdcStoreHandleCtx>& taskCtx) {
    QvdcRestoreObjectInnerCall restore(options);
    restore.setBucket(bucket);
    restore.setObject((*results)[i]);
    restore.setDays(days);
    restore.setTier(*classes[i] == "Archive" ? qvdc_records::emptyStr() : tier);
    restore.execute(taskCtx);
  });
  qvdc_walk::reportFailures(ctx, *failed, "Failed to restore files ");
}
