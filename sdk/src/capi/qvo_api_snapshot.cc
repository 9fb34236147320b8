// Snapshot exports: create, delete, rename, compare, allow and disallow snapshots of a directory.
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_snapshot.h"
#include "qvo_api.h"

namespace {

using qvocapi::text;

#define QVO_META(op) &QvoMetaOperation::op##Options, &QvoMetaOperation::op##Call

auto boolResult = [](auto& call) -> bool { return call.getResult(); };
auto reportHandle = [](QvoSnapshotDiffCall& call) {
  return qvocapi::newHandleOrNull<qvo_snapshot_diff_report_t>(call.getResult());
};

template <typename Call>
auto boolSlot() {
  return qvocapi::toSlot<Call>(&QvoOptionsWithCallback::boolCallback, boolResult);
}

auto pathOnly(const char* path) {
  return [path](QvoPathedOptions& o) { o.setPath(text(path)); };
}

template <typename Options>
auto namedArgs(const char* path, const char* name) {
  return [=](Options& o) {
    o.setPath(text(path));
    o.setSnapshotName(text(name));
  };
}

auto renameArgs(const char* path, const char* oldName, const char* newName) {
  return [=](QvoRenameSnapshotOptions& o) {
    o.setPath(text(path));
    o.setSnapshotOldName(text(oldName));
    o.setSnapshotNewName(text(newName));
  };
}

auto diffArgs(const char* path, const char* fromSnapshot, const char* toSnapshot) {
  return [=](QvoSnapshotDiffOptions& o) {
    o.setPath(text(path));
    o.setFromSnapshot(text(fromSnapshot));
    o.setToSnapshot(text(toSnapshot));
  };
}

}  // namespace

extern "C" {

bool qvo_createSnapshot(qvo_handle_ctx_t ctx, const char* path, const char* snapshotName, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(createSnapshot),
                          namedArgs<QvoCreateSnapshotOptions>(path, snapshotName), boolResult, false);
}

bool qvo_deleteSnapshot(qvo_handle_ctx_t ctx, const char* path, const char* snapshotName, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(deleteSnapshot),
                          namedArgs<QvoDeleteSnapshotOptions>(path, snapshotName), boolResult, false);
}

bool qvo_renameSnapshot(qvo_handle_ctx_t ctx, const char* path, const char* oldName, const char* newName,
                        qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(renameSnapshot), renameArgs(path, oldName, newName),
                          boolResult, false);
}

qvo_snapshot_diff_report_t qvo_snapshotDiff(qvo_handle_ctx_t ctx, const char* path, const char* fromSnapshot,
                                            const char* toSnapshot, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(snapshotDiff),
                          diffArgs(path, fromSnapshot, toSnapshot), reportHandle,
                          static_cast<qvo_snapshot_diff_report_t>(nullptr));
}

bool qvo_allowSnapshot(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(allowSnapshot), pathOnly(path), boolResult, false);
}

bool qvo_disallowSnapshot(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(disallowSnapshot), pathOnly(path), boolResult,
                          false);
}

qvo_operation_call_t qvo_createSnapshotAsync(qvo_handle_ctx_t ctx, const char* path, const char* snapshotName,
                                             qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(createSnapshot),
                           namedArgs<QvoCreateSnapshotOptions>(path, snapshotName), boolSlot<QvoCreateSnapshotCall>());
}

qvo_operation_call_t qvo_deleteSnapshotAsync(qvo_handle_ctx_t ctx, const char* path, const char* snapshotName,
                                             qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(deleteSnapshot),
                           namedArgs<QvoDeleteSnapshotOptions>(path, snapshotName), boolSlot<QvoDeleteSnapshotCall>());
}

qvo_operation_call_t qvo_renameSnapshotAsync(qvo_handle_ctx_t ctx, const char* path, const char* oldName,
                                             const char* newName, qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(renameSnapshot), renameArgs(path, oldName, newName),
                           boolSlot<QvoRenameSnapshotCall>());
}

qvo_operation_call_t qvo_snapshotDiffAsync(qvo_handle_ctx_t ctx, const char* path, const char* fromSnapshot,
                                           const char* toSnapshot, qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_META(snapshotDiff), diffArgs(path, fromSnapshot, toSnapshot),
      qvocapi::toSlot<QvoSnapshotDiffCall>(&QvoOptionsWithCallback::snapshotDiffReportCallback, reportHandle));
}

qvo_operation_call_t qvo_allowSnapshotAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(allowSnapshot), pathOnly(path),
                           boolSlot<QvoAllowSnapshotCall>());
}

qvo_operation_call_t qvo_disallowSnapshotAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(disallowSnapshot), pathOnly(path),
                           boolSlot<QvoDisallowSnapshotCall>());
}

void qvo_freeSnapshotDiffReport(qvo_snapshot_diff_report_t report) {
  qvocapi::freeHandle<QvoSnapshotDiffReport>(report);
}

}  // extern "C"
