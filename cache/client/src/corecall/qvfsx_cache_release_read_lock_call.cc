/*
 * Gives back a batch of read locks at the local storage node. The constructor turns the reading
 * slots into a nested, encoded lock list inside the request, and execute() sends it; the reply is
 * left to the base class.
 */
#include "corecall/qvfsx_cache_release_read_lock_call.h"

#include "common/qvfsx_reading_slot.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_blocklet_calls_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "qvfsx_cache_call_send.h"

namespace {

constexpr int32_t kReleaseReadLockRequestId = 2004;

}  // namespace

QvfsxCacheReleaseReadLockCall::QvfsxCacheReleaseReadLockCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                             const std::shared_ptr<SlotList>& slots,
                                                             const std::shared_ptr<QvfsxRequestHeaderProto>& header)
    : QvfsxCacheCallBase(std::move(engine)) {
  setMethodId(kReleaseReadLockRequestId);
  // Created even when slots is null, so the list that gets encoded is then empty, not absent.
  auto locks = std::make_shared<std::vector<std::shared_ptr<QvfsxReadBlockletLockProto>>>();
  if (slots) {
    VLOG(99) << "Release read lock, number " << slots->size();
    locks->reserve(slots->size());
    for (const auto& slot : *slots) {
      // Null slots are skipped, so three slots with one null are logged as 3 but send 2 locks.
      if (slot) locks->push_back(slot->toProto());
    }
  }
  QvfsxReadBlockletLockListProto list;
  list.setLocks(std::move(locks));
  QvfsxStsReleaseReadLockRequestProto request;
  request.setRequestHeaderData(header ? header->encode() : nullptr);
  // The list is encoded on its own first, because the request carries it as bytes.
  request.setLocksData(list.encode());
  setRequest(request.encode());
}

void QvfsxCacheReleaseReadLockCall::execute() { qvfsxSendToLocalSts(shared_from_this()); }
