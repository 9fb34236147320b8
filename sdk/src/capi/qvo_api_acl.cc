// ACL exports: set the whole ACL, modify or remove entries, remove the ACL or the default ACL, and
// read the ACL status of a path.
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_acl.h"
#include "core/qvo_acl_operation.h"
#include "core/qvo_meta_operation.h"
#include "qvo_api.h"

namespace {

using qvocapi::text;

#define QVO_META(op) &QvoMetaOperation::op##Options, &QvoMetaOperation::op##Call

auto boolResult = [](auto& call) -> bool { return call.getResult(); };
auto statusHandle = [](QvoGetAclStatusCall& call) {
  return qvocapi::newHandleOrNull<qvo_acl_status_t>(call.getResult());
};

template <typename Call>
auto boolSlot() {
  return qvocapi::toSlot<Call>(&QvoOptionsWithCallback::boolCallback, boolResult);
}

// The options record shares the host's list; a null list leaves the entry list absent.
template <typename Options>
auto specArgs(const char* path, qvo_acl_entry_list_t entries) {
  return [=](Options& o) {
    o.setPath(text(path));
    if (entries != nullptr) o.setAclSpec(qvocapi::object<QvoAclEntryList>(entries));
  };
}

auto removeArgs(const char* path, bool defaultAcl) {
  return [=](QvoRemoveAclOptions& o) {
    o.setPath(text(path));
    if (defaultAcl) o.setDefault(true);
  };
}

auto pathOnly(const char* path) {
  return [path](QvoPathedOptions& o) { o.setPath(text(path)); };
}

}  // namespace

extern "C" {

bool qvo_setAcl(qvo_handle_ctx_t ctx, const char* path, qvo_acl_entry_list_t entries, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(setAcl), specArgs<QvoSetAclOptions>(path, entries),
                          boolResult, false);
}

bool qvo_modifyAclEntries(qvo_handle_ctx_t ctx, const char* path, qvo_acl_entry_list_t entries,
                          qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(modifyAclEntries),
                          specArgs<QvoModifyAclEntriesOptions>(path, entries), boolResult, false);
}

bool qvo_removeAclEntries(qvo_handle_ctx_t ctx, const char* path, qvo_acl_entry_list_t entries,
                          qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(removeAclEntries),
                          specArgs<QvoRemoveAclEntriesOptions>(path, entries), boolResult, false);
}

bool qvo_removeAcl(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(removeAcl), removeArgs(path, false), boolResult,
                          false);
}

bool qvo_removeDefaultAcl(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(removeAcl), removeArgs(path, true), boolResult,
                          false);
}

qvo_acl_status_t qvo_getAclStatus(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(getAclStatus), pathOnly(path), statusHandle,
                          static_cast<qvo_acl_status_t>(nullptr));
}

qvo_operation_call_t qvo_setAclAsync(qvo_handle_ctx_t ctx, const char* path, qvo_acl_entry_list_t entries,
                                     qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(setAcl), specArgs<QvoSetAclOptions>(path, entries),
                           boolSlot<QvoSetAclCall>());
}

qvo_operation_call_t qvo_modifyAclEntriesAsync(qvo_handle_ctx_t ctx, const char* path, qvo_acl_entry_list_t entries,
                                               qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(modifyAclEntries),
                           specArgs<QvoModifyAclEntriesOptions>(path, entries), boolSlot<QvoModifyAclEntriesCall>());
}

qvo_operation_call_t qvo_removeAclEntriesAsync(qvo_handle_ctx_t ctx, const char* path, qvo_acl_entry_list_t entries,
                                               qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(removeAclEntries),
                           specArgs<QvoRemoveAclEntriesOptions>(path, entries), boolSlot<QvoRemoveAclEntriesCall>());
}

qvo_operation_call_t qvo_removeAclAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(removeAcl), removeArgs(path, false),
                           boolSlot<QvoRemoveAclCall>());
}

qvo_operation_call_t qvo_removeDefaultAclAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(removeAcl), removeArgs(path, true),
                           boolSlot<QvoRemoveAclCall>());
}

qvo_operation_call_t qvo_getAclStatusAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(getAclStatus), pathOnly(path),
                           qvocapi::toSlot<QvoGetAclStatusCall>(&QvoOptionsWithCallback::aclStatusCallback,
                                                                statusHandle));
}

}  // extern "C"
