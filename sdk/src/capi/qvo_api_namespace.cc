// Namespace exports: mkdir, rename, remove, file status, existence test and listing.
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_file_status.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_status.h"
#include "qvo_api.h"

namespace {

using qvocapi::text;

auto boolResult = [](auto& call) { return call.getResult(); };
auto fileStatusHandle = [](QvoGetFileStatusCall& call) {
  return qvocapi::newHandleOrNull<qvo_file_status_t>(call.getResult());
};
auto listDirHandle = [](QvoListDirCall& call) {
  return qvocapi::newHandleOrNull<qvo_list_dir_result_t>(call.getResult());
};

// A missing path is not a failure of the existence test: the shared status object is cleared in
// place, so every context holding it sees code 0.
void clearNotFound(const std::shared_ptr<QvoHandleCtx>& ctx) {
  if (ctx->getErrCode() != QvoStatusCode::NOT_FOUND) return;
  if (auto status = ctx->getStatus()) {
    status->clear();
  } else {
    ctx->clear();
  }
}

#define QVO_META(op) &QvoMetaOperation::op##Options, &QvoMetaOperation::op##Call

}  // namespace

extern "C" {

bool qvo_mkdir(qvo_handle_ctx_t ctx, const char* path, bool createParent, int16_t permission,
               qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(mkdir),
      [&](QvoMkdirOptions& o) {
        o.setPath(text(path));
        o.setCreateParent(createParent);
        o.setPermission(permission);
      },
      boolResult, false);
}

bool qvo_rename(qvo_handle_ctx_t ctx, const char* oldPath, const char* newPath, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(rename),
      [&](QvoRenameOptions& o) {
        o.setOldPath(text(oldPath));
        o.setNewPath(text(newPath));
      },
      boolResult, false);
}

bool qvo_remove(qvo_handle_ctx_t ctx, const char* path, bool recursive, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(remove),
      [&](QvoRemoveOptions& o) {
        o.setPath(text(path));
        o.setRecursive(recursive);
      },
      boolResult, false);
}

qvo_file_status_t qvo_getFileStatus(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(getFileStatus), [&](QvoGetFileStatusOptions& o) { o.setPath(text(path)); },
      fileStatusHandle, static_cast<qvo_file_status_t>(nullptr));
}

bool qvo_exists(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  auto caller = qvocapi::requireCtx(QVO_CAPI_HERE, ctx);
  bool found = qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(getFileStatus), [&](QvoGetFileStatusOptions& o) { o.setPath(text(path)); },
      [](QvoGetFileStatusCall& call) { return call.getResult() != nullptr; }, false);
  if (!found) clearNotFound(caller);
  return found;
}

qvo_list_dir_result_t qvo_listDir(qvo_handle_ctx_t ctx, const char* path, bool recursive, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(listDir),
      [&](QvoListDirOptions& o) {
        o.setPath(text(path));
        o.setRecursive(recursive);
      },
      listDirHandle, static_cast<qvo_list_dir_result_t>(nullptr));
}

qvo_operation_call_t qvo_mkdirAsync(qvo_handle_ctx_t ctx, const char* path, bool createParent, int16_t permission,
                                    qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_META(mkdir),
      [&](QvoMkdirOptions& o) {
        o.setPath(text(path));
        o.setCreateParent(createParent);
        o.setPermission(permission);
      },
      qvocapi::toSlot<QvoMkdirCall>(&QvoOptionsWithCallback::boolCallback, boolResult));
}

qvo_operation_call_t qvo_renameAsync(qvo_handle_ctx_t ctx, const char* oldPath, const char* newPath,
                                     qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_META(rename),
      [&](QvoRenameOptions& o) {
        o.setOldPath(text(oldPath));
        o.setNewPath(text(newPath));
      },
      qvocapi::toSlot<QvoRenameCall>(&QvoOptionsWithCallback::boolCallback, boolResult));
}

qvo_operation_call_t qvo_removeAsync(qvo_handle_ctx_t ctx, const char* path, bool recursive, qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_META(remove),
      [&](QvoRemoveOptions& o) {
        o.setPath(text(path));
        o.setRecursive(recursive);
      },
      qvocapi::toSlot<QvoRemoveCall>(&QvoOptionsWithCallback::boolCallback, boolResult));
}

qvo_operation_call_t qvo_getFileStatusAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_META(getFileStatus), [&](QvoGetFileStatusOptions& o) { o.setPath(text(path)); },
      qvocapi::toSlot<QvoGetFileStatusCall>(&QvoOptionsWithCallback::fileStatusCallback, fileStatusHandle));
}

qvo_operation_call_t qvo_existsAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  auto finish = [](const std::shared_ptr<QvoOptionsWithCallback>& record, const std::shared_ptr<QvoStoreHandleCtx>& run,
                   QvoGetFileStatusCall& call) {
    clearNotFound(run);
    auto found = [](QvoGetFileStatusCall& c) { return c.getResult() != nullptr; };
    qvocapi::invokeSlot(record, &QvoOptionsWithCallback::boolCallback, run, call, found);
  };
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_META(getFileStatus), [&](QvoGetFileStatusOptions& o) { o.setPath(text(path)); },
      qvocapi::completion<QvoGetFileStatusCall>(finish));
}

qvo_operation_call_t qvo_listDirAsync(qvo_handle_ctx_t ctx, const char* path, bool recursive, qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_META(listDir),
      [&](QvoListDirOptions& o) {
        o.setPath(text(path));
        o.setRecursive(recursive);
      },
      qvocapi::toSlot<QvoListDirCall>(&QvoOptionsWithCallback::listDirResultCallback, listDirHandle));
}

}  // extern "C"
