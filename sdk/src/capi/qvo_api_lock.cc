// Byte-range lock exports: place a lock, and ask the back end about a lock on a range.
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_lock.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_status.h"
#include "qvo_api.h"

namespace {

using qvocapi::text;

#define QVO_META(op) &QvoMetaOperation::op##Options, &QvoMetaOperation::op##Call

constexpr const char* kNoLockInfo = "lockInfo is null";

auto boolResult = [](QvoSetLockCall& call) -> bool { return call.getResult(); };
auto lockHandle = [](QvoGetLockCall& call) { return qvocapi::newHandleOrNull<qvo_lock_info_t>(call.getResult()); };

// The record the handle holds; null, with 4120 in the caller's context, when there is none. The
// lock services read every field of the description, so a call is never built without one.
std::shared_ptr<QvoLockInfo> requireLockInfo(qvo_handle_ctx_t ctx, qvo_lock_info_t lockInfo) {
  auto caller = qvocapi::requireCtx(QVO_CAPI_HERE, ctx);
  auto record = qvocapi::object<QvoLockInfo>(lockInfo);
  if (record == nullptr) caller->setError(QvoStatusCode::INVALID_VALUE, kNoLockInfo);
  return record;
}

// The options record shares the host's lock description.
template <typename Options>
auto lockArgs(const char* path, std::shared_ptr<QvoLockInfo> lockInfo) {
  return [path, lockInfo](Options& o) {
    o.setPath(text(path));
    o.setLockInfo(lockInfo);
  };
}

}  // namespace

extern "C" {

bool qvo_setLock(qvo_handle_ctx_t ctx, const char* path, qvo_lock_info_t lockInfo, qvo_options_t options) {
  auto record = requireLockInfo(ctx, lockInfo);
  if (record == nullptr) return false;
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(setLock), lockArgs<QvoSetLockOptions>(path, record),
                          boolResult, false);
}

qvo_lock_info_t qvo_getLock(qvo_handle_ctx_t ctx, const char* path, qvo_lock_info_t lockInfo,
                            qvo_options_t options) {
  auto record = requireLockInfo(ctx, lockInfo);
  if (record == nullptr) return nullptr;
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(getLock), lockArgs<QvoGetLockOptions>(path, record),
                          lockHandle, static_cast<qvo_lock_info_t>(nullptr));
}

qvo_operation_call_t qvo_setLockAsync(qvo_handle_ctx_t ctx, const char* path, qvo_lock_info_t lockInfo,
                                      qvo_options_t options) {
  auto record = requireLockInfo(ctx, lockInfo);
  if (record == nullptr) return nullptr;
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(setLock), lockArgs<QvoSetLockOptions>(path, record),
                           qvocapi::toSlot<QvoSetLockCall>(&QvoOptionsWithCallback::boolCallback, boolResult));
}

qvo_operation_call_t qvo_getLockAsync(qvo_handle_ctx_t ctx, const char* path, qvo_lock_info_t lockInfo,
                                      qvo_options_t options) {
  auto record = requireLockInfo(ctx, lockInfo);
  if (record == nullptr) return nullptr;
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(getLock), lockArgs<QvoGetLockOptions>(path, record),
                           qvocapi::toSlot<QvoGetLockCall>(&QvoOptionsWithCallback::lockInfoCallback, lockHandle));
}

}  // extern "C"
