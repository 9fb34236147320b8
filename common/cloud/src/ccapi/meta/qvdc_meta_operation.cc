#include "ccapi/meta/qvdc_meta_operation.h"

#include <string>
#include <string_view>
#include <type_traits>

#include "ccapi/common/qvdc_refusal.h"
#include "ccapi/meta/qvdc_list_dir_call.h"
#include "ccapi/meta/qvdc_meta_calls.h"
#include "ccapi/meta/qvdc_namespace_calls.h"
#include "ccapi/meta/qvdc_archive_state_calls.h"
#include "ccapi/meta/qvdc_owner_calls.h"
#include "ccapi/meta/qvdc_tagging_meta_calls.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

namespace {

// The object store's call class of a core call class; void where the store offers none yet.
template <typename CoreCall>
struct QvdcMetaCallOf {
  using type = void;
};
template <>
struct QvdcMetaCallOf<QvoGetFileStatusCall> {
  using type = QvdcGetFileStatusCall;
};
template <>
struct QvdcMetaCallOf<QvoArchiveCall> {
  using type = QvdcArchiveCall;
};
template <>
struct QvdcMetaCallOf<QvoCreateSymlinkCall> {
  using type = QvdcCreateSymlinkCall;
};
template <>
struct QvdcMetaCallOf<QvoListDirCall> {
  using type = QvdcListDirCall;
};
template <>
struct QvdcMetaCallOf<QvoMkdirCall> {
  using type = QvdcMkdirCall;
};
template <>
struct QvdcMetaCallOf<QvoMknodCall> {
  using type = QvdcMknodCall;
};
template <>
struct QvdcMetaCallOf<QvoRemoveCall> {
  using type = QvdcRemoveCall;
};
template <>
struct QvdcMetaCallOf<QvoRenameCall> {
  using type = QvdcRenameCall;
};
// Tagging, metadata, owner, permission and archive state.
template <>
struct QvdcMetaCallOf<QvoPutTaggingCall> {
  using type = QvdcPutTaggingCall;
};
template <>
struct QvdcMetaCallOf<QvoSetMetaCall> {
  using type = QvdcSetMetaCall;
};
template <>
struct QvdcMetaCallOf<QvoSetOwnerCall> {
  using type = QvdcSetOwnerCall;
};
template <>
struct QvdcMetaCallOf<QvoSetPermissionCall> {
  using type = QvdcSetPermissionCall;
};
template <>
struct QvdcMetaCallOf<QvoRestoreCall> {
  using type = QvdcRestoreCall;
};
template <>
struct QvdcMetaCallOf<QvoUnarchiveCall> {
  using type = QvdcUnarchiveCall;
};

// Operations an object store can never carry out, refused with "cloud store not support <words>
// yet"; the others not offered yet keep the refusal of an unfinished store.
constexpr std::string_view kCloudRefusals[] = {
    "setTimes",         "truncate",          "concat",           "getServerDefaults", "recoverLease",
    "isFileClosed",     "createSnapshot",    "deleteSnapshot",   "renameSnapshot",    "snapshotDiff",
    "allowSnapshot",    "disallowSnapshot",  "setAcl",           "removeAcl",         "removeAclEntries",
    "modifyAclEntries", "setXAttr",          "removeXAttr",      "fallocate",         "setLock",
    "getLock",          "setStoragePolicy",  "unsetStoragePolicy", "getStoragePolicy", "getLocalStoragePolicy",
    "checkStoragePolicy"};

void refuse(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const char* operation) {
  const std::string_view name(operation);
  for (std::string_view cloud : kCloudRefusals) {
    if (cloud != name) continue;
    // The deletion of a snapshot is refused with the text of its creation.
    const char* words = name == "deleteSnapshot" ? "createSnapshot" : operation;
    const std::string text = "cloud store not support " + qvdc::operationWords(words) + " yet";
    if (ctx) ctx->setError(QvoStatusCode::NOT_SUPPORTED, text.c_str());
    return;
  }
  qvdc::refuseOperation(ctx, operation);
}

// A new call of the object store on the options, or the refusal (4001) with a null call.
template <typename CoreCall, typename Options>
std::shared_ptr<CoreCall> makeMetaCall(const std::shared_ptr<QvoStoreHandleCtx>& ctx, std::shared_ptr<Options> options,
                                       const char* operation) {
  using Call = typename QvdcMetaCallOf<CoreCall>::type;
  if constexpr (std::is_void_v<Call>) {
    refuse(ctx, operation);
    return nullptr;
  } else {
    return std::make_shared<Call>(std::move(options));
  }
}

}  // namespace

#define QVDC_META_MAKE_PURE(lower, Upper)                                                                         \
  std::shared_ptr<Qvo##Upper##Call> QvdcMetaOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,         \
                                                                   std::shared_ptr<Qvo##Upper##Options> options) { \
    return makeMetaCall<Qvo##Upper##Call>(ctx, std::move(options), #lower);                                       \
  }
#define QVDC_META_MAKE_REFUSE(lower, Upper)
#define QVDC_META_MAKE(lower, Upper, Result, getter, factory, refusal) QVDC_META_MAKE_##factory(lower, Upper)
QVO_META_OPERATIONS(QVDC_META_MAKE)
#undef QVDC_META_MAKE
#undef QVDC_META_MAKE_REFUSE
#undef QVDC_META_MAKE_PURE

// The base group refuses tagging; the object store tags files and directories.
std::shared_ptr<QvoPutTaggingCall> QvdcMetaOperation::putTaggingCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                                     std::shared_ptr<QvoPutTaggingOptions> options) {
  return makeMetaCall<QvoPutTaggingCall>(ctx, std::move(options), "putTagging");
}
