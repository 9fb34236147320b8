// Archive, unarchive and restore, storage-policy and permission-check exports. Their asynchronous
// forms build nothing and always return null.
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_archive.h"
#include "core/qvo_auth_operation.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_storage_policy.h"
#include "qvo_api.h"

namespace {

using qvocapi::text;

#define QVO_META(op) &QvoMetaOperation::op##Options, &QvoMetaOperation::op##Call

auto result = [](auto& call) { return call.getResult(); };

template <typename H>
auto handleResult() {
  return [](auto& call) { return qvocapi::newHandleOrNull<H>(call.getResult()); };
}

auto pathOnly(const char* path) {
  return [path](QvoPathedOptions& o) { o.setPath(text(path)); };
}

template <typename Options>
auto storageClassArgs(const char* path, signed char storageClass) {
  return [=](Options& o) {
    o.setPath(text(path));
    o.setStorageClass(storageClass);
  };
}

}  // namespace

extern "C" {

qvo_archive_result_t qvo_archive(qvo_handle_ctx_t ctx, const char* path, signed char storageClass,
                                 qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(archive),
                          storageClassArgs<QvoArchiveOptions>(path, storageClass), handleResult<qvo_archive_result_t>(),
                          static_cast<qvo_archive_result_t>(nullptr));
}

qvo_unarchive_result_t qvo_unarchive(qvo_handle_ctx_t ctx, const char* path, signed char storageClass,
                                     qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(unarchive),
                          storageClassArgs<QvoUnarchiveOptions>(path, storageClass),
                          handleResult<qvo_unarchive_result_t>(), static_cast<qvo_unarchive_result_t>(nullptr));
}

qvo_restore_result_t qvo_restore(qvo_handle_ctx_t ctx, const char* path, int days, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(restore),
      [=](QvoRestoreOptions& o) {
        o.setPath(text(path));
        o.setDays(days);
      },
      handleResult<qvo_restore_result_t>(), static_cast<qvo_restore_result_t>(nullptr));
}

bool qvo_setStoragePolicy(qvo_handle_ctx_t ctx, const char* path, signed char storagePolicy,
                          qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(setStoragePolicy),
      [=](QvoSetStoragePolicyOptions& o) {
        o.setPath(text(path));
        o.setStoragePolicyId(storagePolicy);
      },
      result, false);
}

bool qvo_unsetStoragePolicy(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(unsetStoragePolicy), pathOnly(path), result, false);
}

signed char qvo_getStoragePolicy(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(getStoragePolicy), pathOnly(path), result,
                          static_cast<signed char>(0));
}

signed char qvo_getLocalStoragePolicy(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(getLocalStoragePolicy), pathOnly(path), result,
                          static_cast<signed char>(0));
}

char* qvo_checkStoragePolicy(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(checkStoragePolicy), pathOnly(path),
      [](QvoCheckStoragePolicyCall& call) { return qvocapi::heapCopy(call.getResult()); }, static_cast<char*>(nullptr));
}

// The action type travels as its low 8 bits, read as a signed code.
qvo_credentials_provider_options_t qvo_checkPermission(qvo_handle_ctx_t ctx, const char* path, int actionType,
                                                       qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, &QvoAuthOperation::checkPermissionOptions, &QvoAuthOperation::checkPermissionCall,
      [=](QvoCheckPermissionOptions& o) {
        o.setPath(text(path));
        o.setActionType(static_cast<int8_t>(static_cast<uint8_t>(actionType & 0xFF)));
      },
      // The handle holds the granted options through their common base (either kind, "STS" or
      // "SIMPLE", is recovered with a checked downcast), so one release export serves both.
      handleResult<qvo_credentials_provider_options_t>(),
      static_cast<qvo_credentials_provider_options_t>(nullptr));
}

qvo_operation_call_t qvo_archiveAsync(qvo_handle_ctx_t, const char*, signed char, qvo_options_t) { return nullptr; }

qvo_operation_call_t qvo_unarchiveAsync(qvo_handle_ctx_t, const char*, signed char, qvo_options_t) { return nullptr; }

qvo_operation_call_t qvo_restoreAsync(qvo_handle_ctx_t, const char*, int, qvo_options_t) { return nullptr; }

qvo_operation_call_t qvo_setStoragePolicyAsync(qvo_handle_ctx_t, const char*, signed char, qvo_options_t) {
  return nullptr;
}

qvo_operation_call_t qvo_unsetStoragePolicyAsync(qvo_handle_ctx_t, const char*, qvo_options_t) { return nullptr; }

qvo_operation_call_t qvo_getStoragePolicyAsync(qvo_handle_ctx_t, const char*, qvo_options_t) { return nullptr; }

qvo_operation_call_t qvo_checkStoragePolicyAsync(qvo_handle_ctx_t, const char*, qvo_options_t) { return nullptr; }

qvo_operation_call_t qvo_getLocalStoragePolicyAsync(qvo_handle_ctx_t, const char*, qvo_options_t) { return nullptr; }

qvo_operation_call_t qvo_checkPermissionAsync(qvo_handle_ctx_t, const char*, int, qvo_options_t) { return nullptr; }

void qvo_freeArchiveResult(qvo_archive_result_t result) { qvocapi::freeHandle<QvoArchiveResult>(result); }

void qvo_freeUnarchiveResult(qvo_unarchive_result_t result) { qvocapi::freeHandle<QvoUnarchiveResult>(result); }

void qvo_freeRestoreResult(qvo_restore_result_t result) { qvocapi::freeHandle<QvoRestoreResult>(result); }

void qvo_freeCredentialsProviderOptions(qvo_credentials_provider_options_t credentials) {
  qvocapi::freeHandle<QvoAuthCredentialsProviderOptions>(credentials);
}

}  // extern "C"
