// Frame of the exported C functions: handles, the options record with its callback slots, the
// fatal checks on missing handles, and the two shapes every operation export is built in.
//
// Handles. Every object handed to the host is held by one heap-allocated std::shared_ptr<T>
// whose address is the handle; the matching release deletes that holder. A borrowed handle is
// the address of a std::shared_ptr<T> slot inside a container (list element, record field) and
// is never released by the host.
//
//   auto xattr = qvocapi::object<QvoXAttr>(handle);          // null for a null handle
//   return qvocapi::newHandle<qvo_xattr_t>(record);           // never null
//   return qvocapi::newHandleOrNull<qvo_file_status_t>(rec);  // null when rec is null
//   qvocapi::freeHandle<QvoXAttr>(handle);                    // ignores null
//
// Synchronous export (family from the factory's group):
//
//   bool qvo_mkdir(qvo_handle_ctx_t ctx, const char* path, bool parent, int16_t perm,
//                  qvo_options_t options) {
//     return qvocapi::runSync(
//         QVO_CAPI_HERE, ctx, options, &QvoMetaOperation::mkdirOptions, &QvoMetaOperation::mkdirCall,
//         [&](QvoMkdirOptions& o) { o.setPath(qvocapi::text(path)); ... },
//         [](QvoMkdirCall& c) { return c.getResult(); }, false);
//   }
//
// Asynchronous export: the same arguments and a completion made by qvocapi::toSlot (or
// qvocapi::completion for a completion function of its own):
//
//   return qvocapi::runAsync(
//       QVO_CAPI_HERE, ctx, options, &QvoMetaOperation::mkdirOptions, &QvoMetaOperation::mkdirCall,
//       [&](QvoMkdirOptions& o) { ... },
//       qvocapi::toSlot<QvoMkdirCall>(&QvoOptionsWithCallback::boolCallback,
//                                     [](QvoMkdirCall& c) { return c.getResult(); }));
//
// Stream calls (family 2) get the caller's I/O context in their temporary context; pass
// qvocapi::IoContext::kNone for the exports that open a stream.
//
// No exception leaves an export: both sequences run inside qvocapi::guard, which turns what the
// layers below throw into 3005 with the exception's text on the caller's context and returns the
// export's failure value. Exports of another shape that call into the layers below wrap their
// body in guard themselves:
//
//   return qvocapi::guard(QVO_CAPI_HERE, ctx, false, [&] { return store->hasCapOf(...); });
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "core/qvo_exception_status.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_options.h"
#include "core/qvo_store.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "qvo_api.h"

class QvoIOContext;

// The 25 completion-callback slots of the options record, in slot order:
//   SLOT(Name, member, function pointer type)
// Name gives the exports qvo_set<Name>Callback and qvo_get<Name>Callback.
#define QVO_CAPI_CALLBACK_SLOTS(SLOT)                                                                  \
  SLOT(Bool, boolCallback, qvo_bool_callback_t)                                                        \
  SLOT(Int64, int64Callback, qvo_int64_callback_t)                                                     \
  SLOT(String, stringCallback, qvo_string_callback_t)                                                  \
  SLOT(FileStatus, fileStatusCallback, qvo_file_status_callback_t)                                     \
  SLOT(ListDirResult, listDirResultCallback, qvo_list_dir_result_callback_t)                           \
  SLOT(ContentSummary, contentSummaryCallback, qvo_content_summary_callback_t)                         \
  SLOT(LockInfo, lockInfoCallback, qvo_lock_info_callback_t)                                           \
  SLOT(XAttrList, xattrListCallback, qvo_xattr_list_callback_t)                                        \
  SLOT(AclStatus, aclStatusCallback, qvo_acl_status_callback_t)                                        \
  SLOT(FileChecksum, fileChecksumCallback, qvo_file_checksum_callback_t)                               \
  SLOT(ServerDefaults, serverDefaultsCallback, qvo_server_defaults_callback_t)                         \
  SLOT(SnapshotDiffReport, snapshotDiffReportCallback, qvo_snapshot_diff_report_callback_t)            \
  SLOT(GetListingCorruptFileBlocks, getListingCorruptFileBlocksCallback,                               \
       qvo_get_listing_corrupt_file_blocks_callback_t)                                                 \
  SLOT(IOContext, ioContextCallback, qvo_io_context_callback_t)                                        \
  SLOT(PutObject, putObjectCallback, qvo_put_object_callback_t)                                        \
  SLOT(InitiateMultipartUploadResult, initiateMultipartUploadResultCallback,                           \
       qvo_initiate_multipart_upload_result_callback_t)                                                \
  SLOT(UploadPart, uploadPartCallback, qvo_upload_part_callback_t)                                     \
  SLOT(CompleteMultipartUpload, completeMultipartUploadCallback, qvo_complete_multipart_upload_callback_t) \
  SLOT(AbortMultipartUpload, abortMultipartUploadCallback, qvo_abort_multipart_upload_callback_t)      \
  SLOT(GetObject, getObjectCallback, qvo_get_object_callback_t)                                        \
  SLOT(GetObjectWithMeta, getObjectWithMetaCallback, qvo_get_object_with_meta_callback_t)              \
  SLOT(GetObjectMeta, getObjectMetaCallback, qvo_get_object_meta_callback_t)                           \
  SLOT(ListObjects, listObjectsCallback, qvo_list_objects_callback_t)                                  \
  SLOT(DeleteObject, deleteObjectCallback, qvo_delete_object_callback_t)                               \
  SLOT(CopyObject, copyObjectCallback, qvo_copy_object_callback_t)

// The options record of the C interface: option map, callback context and callback slots. No
// lock: the host does not change it while calls built with it run.
struct QvoOptionsWithCallback {
  std::shared_ptr<QvoOptions> options = std::make_shared<QvoOptions>();
  void* callbackContext = nullptr;
#define QVO_CAPI_SLOT_MEMBER(Name, member, Type) Type member = nullptr;
  QVO_CAPI_CALLBACK_SLOTS(QVO_CAPI_SLOT_MEMBER)
#undef QVO_CAPI_SLOT_MEMBER
};

#define QVO_CAPI_HERE __FILE__, __LINE__

namespace qvocapi {

// ---- fatal checks --------------------------------------------------------------------------------

inline constexpr const char* kCtxIsNull = "ctx is NULL";
inline constexpr const char* kStoreIsNull = "storeSystem is NULL";
inline constexpr const char* kOptionsIsNull = "options is NULL";
inline constexpr const char* kUnifiedContextIsNull = "unifiedStoreContext is NULL";

// One ERROR record with `text` (carrying file and line), then abort.
[[noreturn]] void fatal(const char* file, int line, const char* text);

// ---- exceptions ----------------------------------------------------------------------------------

// Reports the exception being handled (call it only inside a catch block): 3005 with its text on
// the context `ctx` holds (none for a null handle) and an ERROR record naming file and line.
void reportException(const char* file, int line, qvo_handle_ctx_t ctx) noexcept;

// Runs `body` and returns what it returns; when it throws, the exception is reported on ctx (see
// reportException) and `failure` is returned.
template <typename R, typename Body>
R guard(const char* file, int line, qvo_handle_ctx_t ctx, R failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    reportException(file, line, ctx);
    return failure;
  }
}

// As above for an export without a result.
template <typename Body>
void guardVoid(const char* file, int line, qvo_handle_ctx_t ctx, Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    reportException(file, line, ctx);
  }
}

// ---- handles -------------------------------------------------------------------------------------

template <typename T, typename H>
std::shared_ptr<T>* holder(H handle) {
  return reinterpret_cast<std::shared_ptr<T>*>(handle);
}

// The object a handle holds (another reference to it); null for a null handle.
template <typename T, typename H>
std::shared_ptr<T> object(H handle) {
  return handle == nullptr ? std::shared_ptr<T>() : *holder<T>(handle);
}

// QvoPtrHelper::castToPtr: false and `out` unchanged for a null handle.
template <typename T, typename H>
bool castToPtr(H handle, std::shared_ptr<T>& out) {
  if (handle == nullptr) return false;
  out = *holder<T>(handle);
  return true;
}

// A new handle holding `obj` (also when obj is null).
template <typename H, typename T>
H newHandle(std::shared_ptr<T> obj) {
  return reinterpret_cast<H>(new std::shared_ptr<T>(std::move(obj)));
}

// A new handle holding `obj`, or null when obj is null.
template <typename H, typename T>
H newHandleOrNull(std::shared_ptr<T> obj) {
  return obj == nullptr ? nullptr : newHandle<H>(std::move(obj));
}

// A borrowed handle: the address of a slot owned by a container.
template <typename H, typename T>
H borrowed(std::shared_ptr<T>& slot) {
  return reinterpret_cast<H>(&slot);
}

// Releases a handle made by newHandle; null is ignored.
template <typename T, typename H>
void freeHandle(H handle) {
  delete holder<T>(handle);
}

// The element `index` of a list held by a handle as a borrowed handle; null for a null handle,
// a null list or an index at or past the end (compared unsigned).
template <typename H, typename List, typename LH>
H borrowedElement(LH listHandle, int64_t index) {
  std::shared_ptr<List> list = object<List>(listHandle);
  if (list == nullptr || static_cast<uint64_t>(index) >= list->size()) return nullptr;
  return borrowed<H>((*list)[static_cast<size_t>(index)]);
}

// ---- text ----------------------------------------------------------------------------------------

// A new shared text; a null pointer gives an empty text.
inline QvoSharedString text(const char* s) { return QvoStrUtil::toPtr(s); }

// A heap copy released with qvo_free; null for an absent text.
char* heapCopy(const QvoSharedString& s);

// The text of a record, owned by the record; null for an absent text.
inline const char* recordText(const QvoSharedString& s) { return s == nullptr ? nullptr : s->c_str(); }

// ---- handle contexts and statuses ----------------------------------------------------------------

// The handle context a handle holds; aborts with "ctx is NULL" for a null handle.
std::shared_ptr<QvoStoreHandleCtx> requireCtx(const char* file, int line, qvo_handle_ctx_t ctx);
// The store of a context; aborts with "storeSystem is NULL" when it no longer exists.
std::shared_ptr<QvoStore> requireStore(const char* file, int line, const std::shared_ptr<QvoStoreHandleCtx>& ctx);

std::shared_ptr<QvoOptionsWithCallback> optionsOf(qvo_options_t options);

// `to` takes the status object of `from` (shared, not copied).
void shareStatus(const std::shared_ptr<QvoHandleCtx>& to, const std::shared_ptr<QvoHandleCtx>& from);
// `to` gets a new status with the code and message of `from`.
void copyStatus(const std::shared_ptr<QvoHandleCtx>& to, const std::shared_ptr<QvoHandleCtx>& from);

// A new handle-context handle on ctx.
inline qvo_handle_ctx_t newCtxHandle(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  return newHandle<qvo_handle_ctx_t>(std::move(ctx));
}

// ---- export sequences ----------------------------------------------------------------------------

enum class IoContext {
  kAuto,  // the caller's I/O context for the stream family, none for the others
  kNone,  // never (the exports that open a stream)
};

// Steps 1 to 5 of both export sequences: the checks, the caller's context and options, the store,
// the temporary context and the operation group. Every step reports into the temporary context.
class ExportFrame {
 public:
  ExportFrame(const char* file, int line, qvo_handle_ctx_t ctx, qvo_options_t options);

  const std::shared_ptr<QvoStoreHandleCtx>& callerCtx() const { return _callerCtx; }
  const std::shared_ptr<QvoOptionsWithCallback>& callerOptions() const { return _callerOptions; }
  const std::shared_ptr<QvoStore>& store() const { return _store; }
  const std::shared_ptr<QvoStoreHandleCtx>& tempCtx() const { return _tempCtx; }

  // Makes the temporary context (with the caller's I/O context when asked).
  void makeTempCtx(bool withIOContext);
  // The operation group of `family`; null with 1001 in the temporary context when the store
  // offers none (not initialised).
  std::shared_ptr<QvoStoreOperation> group(int family);
  // Copies the caller's per-call options into `record`.
  void copyOptions(QvoOptions& record) const;
  // The caller's context takes the temporary context's status.
  void reportShared() const { shareStatus(_callerCtx, _tempCtx); }

 private:
  std::shared_ptr<QvoStoreHandleCtx> _callerCtx;
  std::shared_ptr<QvoOptionsWithCallback> _callerOptions;
  std::shared_ptr<QvoStore> _store;
  std::shared_ptr<QvoStoreHandleCtx> _tempCtx;
};

// Steps 4 to 10: builds the options record and the call. Null, with the caller's context holding
// the temporary context's status, when either cannot be made.
template <typename Group, typename Options, typename Call, typename Setter>
std::shared_ptr<Call> buildCall(ExportFrame& frame, std::shared_ptr<Options> (Group::*makeOptions)(std::shared_ptr<QvoStoreHandleCtx>),
                                std::shared_ptr<Call> (Group::*makeCall)(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<Options>),
                                Setter&& setArguments, IoContext io) {
  frame.makeTempCtx(io == IoContext::kAuto && Group::kFamily == 2);
  const auto& tmp = frame.tempCtx();
  auto group = std::dynamic_pointer_cast<Group>(frame.group(Group::kFamily));
  std::shared_ptr<Call> call;
  if (group != nullptr) {
    std::shared_ptr<Options> record = ((*group).*makeOptions)(tmp);
    if (record != nullptr) {
      frame.copyOptions(*record);
      setArguments(*record);
      call = ((*group).*makeCall)(tmp, record);
    }
    if (tmp->isOk() && call == nullptr) {
      tmp->setError(QvoStatusCode::GENERIC_FAILURE, "operation call not built");
    }
  }
  if (!tmp->isOk()) {
    frame.reportShared();
    return nullptr;
  }
  return call;
}

// What the host gets of a call that has run with the status `run`: a count or position (a
// signed 64-bit result) of a call that failed is -1, and a record, list or text (a handle or
// pointer result) of a call that failed is null, whatever the store left in the call, so that
// every back end's failed call gives the failure value, from an export and to a completion alike.
// Other results (flags, codes) are the call's.
template <typename R>
inline constexpr bool kCountResult = std::is_same_v<R, int64_t>;
template <typename R>
inline constexpr bool kPointerResult = std::is_pointer_v<R>;

template <typename Call, typename Convert>
auto resultOf(QvoHandleCtx& run, Call& call, const Convert& convert) -> decltype(convert(call)) {
  using R = decltype(convert(call));
  if constexpr (kCountResult<R>) {
    if (!run.isOk()) return static_cast<R>(-1);
  } else if constexpr (kPointerResult<R>) {
    // Checked before convert runs: no handle or heap copy is made to be dropped.
    if (!run.isOk()) return static_cast<R>(nullptr);
  }
  return convert(call);
}

// Steps 11 to 13 of the synchronous sequence: runs a built call on the temporary context and
// reports its status; `failure` when no call was built, else resultOf the call.
template <typename Call, typename Convert, typename R>
R performBuilt(ExportFrame& frame, const std::shared_ptr<Call>& call, Convert&& convert, R failure) {
  if (call == nullptr) return failure;
  frame.store()->perform(frame.tempCtx(), call);
  frame.reportShared();
  return resultOf(*frame.tempCtx(), *call, convert);
}

// The synchronous export sequence. `convert` (Call&) gives the export's result; `failure` is
// returned when the call cannot be built.
template <typename Group, typename Options, typename Call, typename Setter, typename Convert, typename R>
R runSync(const char* file, int line, qvo_handle_ctx_t ctx, qvo_options_t options,
          std::shared_ptr<Options> (Group::*makeOptions)(std::shared_ptr<QvoStoreHandleCtx>),
          std::shared_ptr<Call> (Group::*makeCall)(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<Options>),
          Setter&& setArguments, Convert&& convert, R failure, IoContext io = IoContext::kAuto) {
  return guard(file, line, ctx, failure, [&]() -> R {
    ExportFrame frame(file, line, ctx, options);
    return performBuilt(frame, buildCall(frame, makeOptions, makeCall, setArguments, io), convert, failure);
  });
}

// What an asynchronous export attaches to its call: made from the caller's options record (null
// when none was given), it returns the call's completion function.
template <typename Call>
using CompletionMaker = std::function<QvoCallback(const std::shared_ptr<QvoOptionsWithCallback>&)>;

// Marks a completion that ran on the thread of qvo_perform before the start returned (the run
// then has ended, and its context may be read). Every completion of an export goes through it.
void noteCompletion();

// Marks the calling thread as starting a call while it lives; completedInline tells whether a
// completion ran on this thread meanwhile (a start that failed, or a run done before the start
// returned): only then may the run's context be read without racing the run.
class StartScope {
 public:
  StartScope();
  ~StartScope();
  StartScope(const StartScope&) = delete;
  StartScope& operator=(const StartScope&) = delete;
  bool completedInline() const;

 private:
  bool _outerActive;
  bool _outerCompleted;
};

// A completion function: `finish` (options record, run context, finished call) runs once when the
// call has finished; `options` may be null.
template <typename Call, typename Finish>
CompletionMaker<Call> completion(Finish finish) {
  return [finish](const std::shared_ptr<QvoOptionsWithCallback>& options) -> QvoCallback {
    return [options, finish](std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoCoreTask> task) {
      noteCompletion();
      auto call = std::dynamic_pointer_cast<Call>(task);
      if (call == nullptr) return;
      finish(options, ctx, *call);
    };
  };
}

// Invokes `slot` of the options record, when present and set, with a new handle-context handle on
// ctx, resultOf the call on ctx (made only then) and the call's callback context. When the
// conversion throws, the slot still runs, with 3005 on ctx and an empty value (-1 for a count).
template <typename Call, typename Slot, typename Convert>
void invokeSlot(const std::shared_ptr<QvoOptionsWithCallback>& options, Slot QvoOptionsWithCallback::*slot,
                const std::shared_ptr<QvoStoreHandleCtx>& ctx, Call& call, const Convert& convert) {
  if (options == nullptr) return;
  Slot fn = (*options).*slot;
  if (fn == nullptr) return;
  using V = decltype(convert(call));
  V value{};
  try {
    value = resultOf(*ctx, call, convert);
  } catch (...) {
    qvoSetExceptionStatus(ctx.get(), "completion", std::current_exception());
    if constexpr (kCountResult<V>) value = static_cast<V>(-1);
  }
  fn(newCtxHandle(ctx), value, call.getCallbackContext());
}

// The usual completion: the slot receives what `convert` (Call&) makes of the call's result.
template <typename Call, typename Slot, typename Convert>
CompletionMaker<Call> toSlot(Slot QvoOptionsWithCallback::*slot, Convert convert) {
  return completion<Call>([slot, convert](const std::shared_ptr<QvoOptionsWithCallback>& options,
                                          const std::shared_ptr<QvoStoreHandleCtx>& ctx, Call& call) {
    invokeSlot(options, slot, ctx, call, convert);
  });
}

// Sets the completion and the caller's callback context on a built call and hands it out
// unstarted as a new operation-call handle.
template <typename Call>
qvo_operation_call_t handOutUnstarted(ExportFrame& frame, std::shared_ptr<Call> call,
                                      const CompletionMaker<Call>& makeCompletion) {
  call->setCallback(makeCompletion(frame.callerOptions()));
  if (frame.callerOptions() != nullptr && frame.callerOptions()->callbackContext != nullptr) {
    call->setCallbackContext(frame.callerOptions()->callbackContext);
  }
  return newHandle<qvo_operation_call_t>(std::shared_ptr<QvoOperationCall>(std::move(call)));
}

// For the exports whose call carries the caller's callback context only when `slot` is set at the
// time of the export (whatever the context holds): drops the context otherwise. Returns `handle`.
template <typename Slot>
qvo_operation_call_t contextOnlyWithSlot(qvo_operation_call_t handle, qvo_options_t options,
                                         Slot QvoOptionsWithCallback::*slot) {
  if (handle == nullptr) return nullptr;
  std::shared_ptr<QvoOptionsWithCallback> record = optionsOf(options);
  std::shared_ptr<QvoOperationCall> call = object<QvoOperationCall>(handle);
  if (record == nullptr || (*record).*slot == nullptr) {
    call->setCallbackContext(nullptr);
  } else {
    call->setCallbackContext(record->callbackContext);
  }
  return handle;
}

// The asynchronous export sequence: the call built, its completion and callback context set, and
// returned unstarted as a new operation-call handle; null when the call cannot be built.
template <typename Group, typename Options, typename Call, typename Setter>
qvo_operation_call_t runAsync(const char* file, int line, qvo_handle_ctx_t ctx, qvo_options_t options,
                              std::shared_ptr<Options> (Group::*makeOptions)(std::shared_ptr<QvoStoreHandleCtx>),
                              std::shared_ptr<Call> (Group::*makeCall)(std::shared_ptr<QvoStoreHandleCtx>,
                                                                       std::shared_ptr<Options>),
                              Setter&& setArguments, const CompletionMaker<Call>& makeCompletion,
                              IoContext io = IoContext::kAuto) {
  return guard(file, line, ctx, static_cast<qvo_operation_call_t>(nullptr), [&]() -> qvo_operation_call_t {
    ExportFrame frame(file, line, ctx, options);
    std::shared_ptr<Call> call = buildCall(frame, makeOptions, makeCall, setArguments, io);
    if (call == nullptr) return nullptr;
    return handOutUnstarted(frame, std::move(call), makeCompletion);
  });
}

}  // namespace qvocapi
