// Operation-call control for the calls the asynchronous exports build.
//
// The caller's context receives a copy of the code and message of each control step, never the
// status object of a running call: the run keeps writing into its own context.
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "qvo_api.h"

namespace {

struct Control {
  std::shared_ptr<QvoStoreHandleCtx> caller;
  std::shared_ptr<QvoStore> store;
  std::shared_ptr<QvoStoreHandleCtx> temp;
  std::shared_ptr<QvoOperationCall> call;
};

Control control(const char* file, int line, qvo_handle_ctx_t ctx, qvo_operation_call_t call) {
  Control out;
  out.caller = qvocapi::requireCtx(file, line, ctx);
  out.store = qvocapi::requireStore(file, line, out.caller);
  out.temp = out.store->createStoreHandleCtx(out.caller->getIOContext());
  out.call = qvocapi::object<QvoOperationCall>(call);
  return out;
}

}  // namespace

extern "C" {

void qvo_perform(qvo_handle_ctx_t ctx, qvo_operation_call_t call) {
  // An exception here comes from the start (a run's own exceptions end in its status).
  qvocapi::guardVoid(QVO_CAPI_HERE, ctx, [&] {
    Control c = control(QVO_CAPI_HERE, ctx, call);
    if (c.call == nullptr) {
      c.caller->setError(QvoStatusCode::INVALID_VALUE, "call is NULL");
      return;
    }
    if (!c.call->claimStart()) {
      c.caller->setError(QvoStatusCode::INVALID_VALUE, "call has already been performed");
      return;
    }
    const bool async = static_cast<bool>(c.call->getCallback());
    bool ended = true;
    {
      qvocapi::StartScope scope;
      c.store->perform(c.temp, c.call);
      ended = !async || scope.completedInline();
    }
    // A run still going may write its context at any time: report the start (success) without
    // reading it. A run that has ended no longer touches it.
    if (ended) {
      qvocapi::copyStatus(c.caller, c.temp);
    } else {
      c.caller->setError(QvoStatusCode::OK, std::shared_ptr<std::string>());
    }
  });
}

void qvo_wait(qvo_handle_ctx_t ctx, qvo_operation_call_t call) {
  qvocapi::guardVoid(QVO_CAPI_HERE, ctx, [&] {
    Control c = control(QVO_CAPI_HERE, ctx, call);
    if (c.call == nullptr) {
      c.caller->setError(QvoStatusCode::INVALID_VALUE, "call is NULL");
      return;
    }
    c.call->wait(c.temp);
    qvocapi::copyStatus(c.caller, c.temp);
  });
}

void qvo_cancel(qvo_handle_ctx_t ctx, qvo_operation_call_t call) {
  qvocapi::guardVoid(QVO_CAPI_HERE, ctx, [&] {
    Control c = control(QVO_CAPI_HERE, ctx, call);
    if (c.call == nullptr) {
      c.caller->setError(QvoStatusCode::INVALID_VALUE, "call is NULL");
      return;
    }
    c.call->cancel(c.temp);
    qvocapi::copyStatus(c.caller, c.temp);
  });
}

void qvo_freeOperationCall(qvo_operation_call_t call) { qvocapi::freeHandle<QvoOperationCall>(call); }

}  // extern "C"
