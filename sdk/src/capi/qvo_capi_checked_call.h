// Export sequences for exports that check their own arguments: `fill` sets the arguments on the
// options record (after the caller's per-call options were copied in) and returns a refusal text
// when they cannot be used. A refused export leaves 4120 with that text in the caller's context,
// runs nothing and returns its failure value (null for an asynchronous export).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_status.h"

namespace qvocapi {

using Refusal = std::optional<std::string>;

template <typename Group, typename Options, typename Call, typename Fill>
std::shared_ptr<Call> buildCheckedCall(
    ExportFrame& frame, std::shared_ptr<Options> (Group::*makeOptions)(std::shared_ptr<QvoStoreHandleCtx>),
    std::shared_ptr<Call> (Group::*makeCall)(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<Options>), Fill&& fill,
    IoContext io) {
  Refusal refusal;
  std::shared_ptr<Call> call =
      buildCall(frame, makeOptions, makeCall, [&](Options& record) { refusal = fill(record); }, io);
  if (call == nullptr) return nullptr;
  if (refusal.has_value()) {
    frame.callerCtx()->setError(QvoStatusCode::INVALID_VALUE, *refusal);
    return nullptr;
  }
  return call;
}

template <typename Group, typename Options, typename Call, typename Fill, typename Convert, typename R>
R runSyncChecked(const char* file, int line, qvo_handle_ctx_t ctx, qvo_options_t options,
                 std::shared_ptr<Options> (Group::*makeOptions)(std::shared_ptr<QvoStoreHandleCtx>),
                 std::shared_ptr<Call> (Group::*makeCall)(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<Options>),
                 Fill&& fill, Convert&& convert, R failure, IoContext io = IoContext::kAuto) {
  return guard(file, line, ctx, failure, [&]() -> R {
    ExportFrame frame(file, line, ctx, options);
    return performBuilt(frame, buildCheckedCall(frame, makeOptions, makeCall, fill, io), convert, failure);
  });
}

template <typename Group, typename Options, typename Call, typename Fill>
qvo_operation_call_t runAsyncChecked(const char* file, int line, qvo_handle_ctx_t ctx, qvo_options_t options,
                                     std::shared_ptr<Options> (Group::*makeOptions)(std::shared_ptr<QvoStoreHandleCtx>),
                                     std::shared_ptr<Call> (Group::*makeCall)(std::shared_ptr<QvoStoreHandleCtx>,
                                                                              std::shared_ptr<Options>),
                                     Fill&& fill, const CompletionMaker<Call>& makeCompletion,
                                     IoContext io = IoContext::kAuto) {
  return guard(file, line, ctx, static_cast<qvo_operation_call_t>(nullptr), [&]() -> qvo_operation_call_t {
    ExportFrame frame(file, line, ctx, options);
    std::shared_ptr<Call> call = buildCheckedCall(frame, makeOptions, makeCall, fill, io);
    if (call == nullptr) return nullptr;
    return handOutUnstarted(frame, std::move(call), makeCompletion);
  });
}

}  // namespace qvocapi
