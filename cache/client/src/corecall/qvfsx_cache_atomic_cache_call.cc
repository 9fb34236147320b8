/*
 * Sends an atomic cache request, prepared by the caller, to the namespace and keeps the parsed
 * reply. The constructor encodes the request, so later changes to the caller's object have no
 * effect on what is sent.
 */
#include "corecall/qvfsx_cache_atomic_cache_call.h"

#include "core/vev2_glog.h"
#include "fbproto/qvfsx_cache_commands_proto.h"
#include "qvfsx_cache_call_send.h"

namespace {

constexpr int32_t kAtomicCacheId = 3024;
constexpr int32_t kParseFailed = 13006;

}  // namespace

QvfsxCacheAtomicCacheCall::QvfsxCacheAtomicCacheCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                     const std::shared_ptr<QvfsxNssAtomicCacheRequestProto>& request)
    : QvfsxCacheCallBase(std::move(engine)) {
  setMethodId(kAtomicCacheId);
  // A null request becomes a null body; it is not refused here.
  setRequest(request ? request->encode() : nullptr);
}

void QvfsxCacheAtomicCacheCall::execute() { qvfsxSendToNss(shared_from_this()); }

void QvfsxCacheAtomicCacheCall::processReply(Bytes bytes) {
  auto reply = QvfsxNssAtomicCacheReplyProto::fromData(bytes);
  if (!reply) {
    // bytes may itself be null, so its size is guarded for the log.
    LOG(WARNING) << "Failed to parse atomic cache reply: " << (bytes ? bytes->size() : 0) << " bytes";
    processError(kParseFailed, std::make_shared<std::string>("Failed to parse atomic cache reply"));
    return;
  }
  // Kept before the base class completes the call; on the failure path above _result is left
  // untouched.
  _result = std::move(reply);
  QvfsxCacheCallBase::processReply(std::move(bytes));
}
