#include "core/meta/call/qvdc_delete_path_call.h"

#include <tbb/task_arena.h>

#include <string>
#include <vector>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/meta/call/qvdc_delete_path_inner_call.h"
#include "core/meta/call/qvdc_dir_call_support.h"
#include "core/meta/call/qvdc_dir_walk.h"
#include "core/meta/call/qvdc_list_path_call.h"
#include "core/qvcom_util.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"
#include "runtime/task_group.h"

QvdcDeletePathCall::QvdcDeletePathCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcDeletePathRequest>()),
      _response(std::make_shared<QvdcDeletePathResponse>()) {}

QvdcDeletePathCall::~QvdcDeletePathCall() = default;

void QvdcDeletePathCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const QvoSharedString& bucket = _request->getBucket();
  const QvoSharedString& path = _request->getPath();
  const bool recursive = _request->isRecursive();
  const bool ignoreHidden = _request->isIgnoreHidden();
  const bool withVersions = _request->isDeleteWithVersions();
  const bool quiet = _request->isQuiet();
  const int32_t listType = _request->getListType();
  VLOG(3) << "Delete path " << *path << " from bucket " << *bucket << " recursive " << recursive << " ignoreHidden "
          << ignoreHidden << " withVersions " << withVersions << " quiet " << quiet << " listType " << listType;
  CommonTimer timer;

  if (!_request->isGlob() || path->find('*') == std::string::npos) {
    QvdcDeletePathInnerCall inner(getOptions());
    inner.setBucket(bucket);
    inner.setPath(path);
    inner.setDeleteWithVersions(withVersions);
    inner.setRecursive(recursive);
    inner.setQuiet(quiet);
    inner.setListType(listType);
    inner.execute(ctx);
  } else {
    const QvoSharedString parent = QvdcUtils::getParent(path);
    QvoStringsPtr keys = resolveGlobPath(ctx, path, ignoreHidden);
    if (keys == nullptr) {
      VLOG(2) << "Failed to delete path when resolve " << *path << " from bucket " << *bucket
              << ", errorCode: " << ctx->getErrCode() << ", errorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
      ctx->setError(QvoStatusCode::INVALID_PATH, qvdc_dir::text("Failed to resolve path " + *path));
      return;
    }
    auto failed = std::make_shared<QvdcDeleteFailedMap>();
    std::vector<std::shared_ptr<QvdcDeletePathInternalTask>> tasks;
    for (const auto& key : *keys) {
      VLOG(5) << "Resolved path " << *key << " parent " << *parent;
      if (*key == *parent || *key == *parent + "/") continue;
      tasks.push_back(std::make_shared<QvdcDeletePathInternalTask>(getOptions(), bucket, key, recursive, withVersions,
                                                                   quiet, listType, failed));
    }
    tbb::this_task_arena::isolate([&] {
      qvrt::TaskGroup group;
      for (const auto& task : tasks) group.run([task] { task->execute(); });
      group.wait();
    });
    std::shared_ptr<std::string> message;
    int32_t code = 0;
    if (failed->popFirst(message, code)) {
      std::string all = message ? *message : std::string();
      while (failed->popFirst(message, code)) {
        if (message) all += *message;
      }
      ctx->setError(code, qvdc_dir::text(std::move(all)));
    } else {
      ctx->setObjectStatus(QvdcObjectStatus::newDefaultStatus());
    }
  }
  if (ctx->isOk()) {
    VLOG(5) << "Successfully delete path " << *path << " recursive " << recursive << " ignoreHidden " << ignoreHidden
            << " dur " << timer.elapsed2();
  } else {
    VLOG(2) << "Failed to delete path " << *path << " from bucket " << *bucket << ", errorCode: " << ctx->getErrCode()
            << ", errorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
  }
}

QvoStringsPtr QvdcDeletePathCall::resolveGlobPath(std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                                  const QvoSharedString& pattern, bool ignoreHidden) {
  return qvdc_walk::resolveGlob(getOptions(), ctx, _request->getBucket(), pattern, ignoreHidden,
                                _request->getListType());
}

QvdcDeletePathInternalTask::QvdcDeletePathInternalTask(std::shared_ptr<QvdcObjectHttpOptions> options,
                                                       QvoSharedString bucket, QvoSharedString path, bool recursive,
                                                       bool deleteWithVersions, bool quiet, int32_t listType,
                                                       QvdcDeleteFailedMapPtr failed)
    : _options(std::move(options)),
      _bucket(std::move(bucket)),
      _path(std::move(path)),
      _recursive(recursive),
      _deleteWithVersions(deleteWithVersions),
      _quiet(quiet),
      _listType(listType),
      _failed(std::move(failed)) {}

QvdcDeletePathInternalTask::~QvdcDeletePathInternalTask() = default;

void QvdcDeletePathInternalTask::execute() {
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  QvdcDeletePathInnerCall call(_options);
  call.setBucket(_bucket);
  call.setPath(_path);
  call.setRecursive(_recursive);
  call.setDeleteWithVersions(_deleteWithVersions);
  call.setQuiet(_quiet);
  call.setListType(_listType);
  call.execute(ctx);
  if (ctx->isOk()) return;
  VLOG(2) << "Failed to remove resolved path " << *_path;
  qvdc_delete::recordFailure(*_failed, ctx);
}
