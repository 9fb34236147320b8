// Extended-attribute exports: set, remove, get (all or named) and list the attributes of a path.
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_xattr.h"
#include "qvo_api.h"

namespace {

using qvocapi::text;

// resultOf does not replace a bool after a failed run, so what the call holds is returned and the
// status on the context decides whether it counts.
auto boolResult = [](auto& call) { return call.getResult(); };
// Used for both get and list. The host owns the new handle and must release it; a call without a
// list gives null.
auto listHandle = [](auto& call) { return qvocapi::newHandleOrNull<qvo_xattr_list_t>(call.getResult()); };

// Names the factory pair of one operation: QVO_META(setXAttr) gives
// &QvoMetaOperation::setXAttrOptions, &QvoMetaOperation::setXAttrCall.
#define QVO_META(op) &QvoMetaOperation::op##Options, &QvoMetaOperation::op##Call

}  // namespace

extern "C" {

bool qvo_setXAttr(qvo_handle_ctx_t ctx, const char* path, qvo_xattr_t xattr, int flag, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(setXAttr),
      [&](QvoSetXAttrOptions& o) {
        o.setPath(text(path));
        // Passes another reference to the host's attribute object; a null xattr handle arrives as
        // a null attribute.
        o.setXAttr(qvocapi::object<QvoXAttr>(xattr));
        o.setFlag(flag);
      },
      boolResult, false);
}

bool qvo_removeXAttr(qvo_handle_ctx_t ctx, const char* path, qvo_xattr_t xattr, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(removeXAttr),
      [&](QvoRemoveXAttrOptions& o) {
        o.setPath(text(path));
        o.setXAttr(qvocapi::object<QvoXAttr>(xattr));
      },
      boolResult, false);
}

qvo_xattr_list_t qvo_getXAttrs2(qvo_handle_ctx_t ctx, const char* path, qvo_xattr_list_t names,
                                qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(getXAttrs),
      [&](QvoGetXAttrsOptions& o) {
        o.setPath(text(path));
        // A null handle leaves the names unset, which is the request for all attributes that
        // qvo_getXAttrs makes. A handle on an empty list is still set, so the two are different
        // requests.
        if (names != nullptr) o.setXAttrs(qvocapi::object<QvoXAttrList>(names));
      },
      listHandle, static_cast<qvo_xattr_list_t>(nullptr));
}

qvo_xattr_list_t qvo_getXAttrs(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvo_getXAttrs2(ctx, path, nullptr, options);
}

qvo_xattr_list_t qvo_listXAttrs(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(listXAttrs), [&](QvoListXAttrsOptions& o) { o.setPath(text(path)); },
      listHandle, static_cast<qvo_xattr_list_t>(nullptr));
}

// The host may release its xattr handle as soon as this returns, even though the call has not
// started, because the handle is resolved while the record is filled.
qvo_operation_call_t qvo_setXAttrAsync(qvo_handle_ctx_t ctx, const char* path, qvo_xattr_t xattr, int flag,
                                       qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_META(setXAttr),
      [&](QvoSetXAttrOptions& o) {
        o.setPath(text(path));
        o.setXAttr(qvocapi::object<QvoXAttr>(xattr));
        o.setFlag(flag);
      },
      qvocapi::toSlot<QvoSetXAttrCall>(&QvoOptionsWithCallback::boolCallback, boolResult));
}

qvo_operation_call_t qvo_removeXAttrAsync(qvo_handle_ctx_t ctx, const char* path, qvo_xattr_t xattr,
                                          qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_META(removeXAttr),
      [&](QvoRemoveXAttrOptions& o) {
        o.setPath(text(path));
        o.setXAttr(qvocapi::object<QvoXAttr>(xattr));
      },
      qvocapi::toSlot<QvoRemoveXAttrCall>(&QvoOptionsWithCallback::boolCallback, boolResult));
}

qvo_operation_call_t qvo_getXAttrs2Async(qvo_handle_ctx_t ctx, const char* path, qvo_xattr_list_t names,
                                         qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_META(getXAttrs),
      [&](QvoGetXAttrsOptions& o) {
        o.setPath(text(path));
        // As in qvo_getXAttrs2, unset names ask for all attributes. The choice is fixed now, not
        // when the call starts.
        if (names != nullptr) o.setXAttrs(qvocapi::object<QvoXAttrList>(names));
      },
      qvocapi::toSlot<QvoGetXAttrsCall>(&QvoOptionsWithCallback::xattrListCallback, listHandle));
}

qvo_operation_call_t qvo_getXAttrsAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvo_getXAttrs2Async(ctx, path, nullptr, options);
}

// Delivers through the same slot as the get exports, so an options record used for both needs one
// callback that suits either. The callback gets null after a failed run.
qvo_operation_call_t qvo_listXAttrsAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_META(listXAttrs), [&](QvoListXAttrsOptions& o) { o.setPath(text(path)); },
      qvocapi::toSlot<QvoListXAttrsCall>(&QvoOptionsWithCallback::xattrListCallback, listHandle));
}

}  // extern "C"
