/*
 * Renews one expired read lock on a blocklet at the local storage node and keeps the lock that
 * comes back. The constructor encodes the request with the old lock inside it, execute() sends it,
 * and processReply() accepts only a reply that holds a lock.
 */
#include "corecall/qvfsx_cache_renew_read_lock_call.h"

#include "common/qvfsx_reading_slot.h"
#include "fbproto/qvfsx_blocklet_calls_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "qvfsx_cache_call_send.h"

namespace {

constexpr int32_t kRenewReadLockRequestId = 2005;
constexpr int32_t kParseFailed = 13006;

}  // namespace

QvfsxCacheRenewReadLockCall::QvfsxCacheRenewReadLockCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                         Bytes blockletId,
                                                         const std::shared_ptr<QvfsxReadingSlot>& slot,
                                                         const std::shared_ptr<QvfsxRequestHeaderProto>& header)
    : QvfsxCacheCallBase(std::move(engine)) {
  setMethodId(kRenewReadLockRequestId);
  QvfsxStsRenewReadLockRequestProto request;
  request.setRequestHeaderData(header ? header->encode() : nullptr);
  request.setBlockletId(std::move(blockletId));
  // The old lock travels as encoded bytes; a null slot is sent as null.
  request.setExpiredLockData(slot ? slot->encode() : nullptr);
  setRequest(request.encode());
}

void QvfsxCacheRenewReadLockCall::execute() { qvfsxSendToLocalSts(shared_from_this()); }

void QvfsxCacheRenewReadLockCall::processReply(Bytes bytes) {
  const auto reply = QvfsxStsRenewReadLockReplyProto::fromData(bytes);
  auto lock = reply ? reply->getReadLock() : nullptr;
  // A readable reply without a lock is treated like an unreadable one, so a completed renewal has
  // a lock to offer.
  if (!lock) {
    processError(kParseFailed, std::make_shared<std::string>("Failed to parse renew read lock reply"));
    return;
  }
  // The lock is replaced only on success; after a failed reply _readLock keeps its earlier value.
  _readLock = std::move(lock);
  QvfsxCacheCallBase::processReply(std::move(bytes));
}
