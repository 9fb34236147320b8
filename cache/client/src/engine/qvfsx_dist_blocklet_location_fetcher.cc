/*
 * Finds out where the blocklets of one file can be read: on this host by short circuit, on remote
 * nodes, or, for an empty record, in the backend. A lookup that misses asks the namespace service
 * for the blocklet's whole group, requests read locks for blocklets held on this host, and then
 * publishes the records for later lookups. Locks that are no longer valid are renewed when a
 * single blocklet is looked up. Failed calls lead to remote or empty records instead of errors.
 * release() gives the locks back and ends the fetcher's use.
 */
#include "engine/qvfsx_dist_blocklet_location_fetcher.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_client.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_read_cache_context.h"
#include "common/qvfsx_storage_volume_manager.h"
#include "common/qvfsx_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_cache_ask_blocklets_call.h"
#include "corecall/qvfsx_cache_release_read_lock_call.h"
#include "corecall/qvfsx_cache_renew_read_lock_call.h"
#include "corecall/qvfsx_cache_short_circuit_read_call.h"
#include "fbproto/qvfsx_blocklet_calls_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "replica/qvfsx_blocklet_location_info.h"

namespace {

// A blocklet index written in decimal digits only, below `limit`; -1 otherwise.
int64_t indexOf(const std::shared_ptr<std::string>& text, uint64_t limit) {
  // At most 19 digits keep the value below 10^19, which fits uint64_t, so the sum below can't
  // wrap.
  if (!text || text->empty() || text->size() > 19) return -1;
  uint64_t v = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v < limit ? static_cast<int64_t>(v) : -1;
}

// Runs a call and waits for it; false when the wait ran out or the call failed.
template <typename Call>
bool run(const std::shared_ptr<Call>& call, int64_t seconds) {
  call->execute();
  // waitFinish returns true when the time ran out, so success is asked only of a call that ended
  // in time.
  const bool timedOut = call->waitFinish(seconds);
  return !timedOut && call->isSuccess();
}

}  // namespace

QvfsxDistBlockletLocationFetcher::QvfsxDistBlockletLocationFetcher(std::shared_ptr<QvfsxDistCacheEngine> engine,
                                                                   std::shared_ptr<QvfsxReadCacheContext> context)
    : QvfsxDistBlockletLocationFetcher(std::move(engine), std::move(context), Options{}) {}

QvfsxDistBlockletLocationFetcher::QvfsxDistBlockletLocationFetcher(std::shared_ptr<QvfsxDistCacheEngine> engine,
                                                                   std::shared_ptr<QvfsxReadCacheContext> context,
                                                                   Options options)
    : _context(std::move(context)),
      _engine(std::move(engine)),
      _locks(std::move(options.locks)),
      _slotClock(options.slotClock) {
  // Without a context or file status the size is 0, so there are no blocklets and lookups count as
  // out of range. Data verification stays on in that case.
  _fileletStatus = _context ? _context->getFileletStatus() : nullptr;
  _blobId = _fileletStatus ? _fileletStatus->getId() : nullptr;
  _dataVerify = _context ? _context->getDataVerify() : true;
  // A size from a reply may be negative: as unsigned it would count blocklets without end.
  _fileSize = _fileletStatus ? static_cast<uint64_t>(std::max<int64_t>(_fileletStatus->getSize(), 0)) : 0;
  _blockletSize = QvfsxBlockletConf::getGlobalConf()->getBlockletSize();
  VLOG(99) << "Initialize blocklet cache: blobId " << QvoStrUtil::toPrint(_blobId) << ", fileSize " << _fileSize;
  // Rounds up without adding to the size first, which could overflow: with a blocklet size of 4, a
  // size of 10 gives 2 + 1 = 3 and a size of 8 gives 2.
  _blockletCount.store(_fileSize / _blockletSize + (_fileSize % _blockletSize != 0 ? 1 : 0));
  const auto& client = _context ? _context->getClient() : nullptr;
  // Decides later which locations count as local. When it is null, no blocklet is tried for
  // short-circuit reading.
  _localTransferAddress = client ? client->getStorageTransferAddress() : nullptr;
}

QvfsxDistBlockletLocationFetcher::~QvfsxDistBlockletLocationFetcher() = default;

QvfsxDistBlockletLocationFetcher::Bytes QvfsxDistBlockletLocationFetcher::blockletId(int64_t index) const {
  // Short-circuit replies are matched to their records by this exact text, such as "77-3" for blob
  // 77 and blocklet 3, so requests and lookups must both build it here.
  return std::make_shared<std::string>(std::string(QvoStrUtil::toPrint(_blobId)) + "-" + std::to_string(index));
}

std::shared_ptr<QvfsxRequestHeaderProto> QvfsxDistBlockletLocationFetcher::callHeader() const {
  // Decoded anew on each use, from the header data kept in the context.
  return _context ? QvfsxRequestHeaderProto::fromData(_context->getHeaderData()) : nullptr;
}

std::shared_ptr<QvcomExclusiveLock> QvfsxDistBlockletLocationFetcher::groupLock(int64_t group) {
  // Lookups take this before they check or fill a group, so two threads missing the same group
  // don't both ask for it.
  return _locks.getLock(std::make_shared<std::string>(std::to_string(group)));
}

QvfsxDistBlockletLocationFetcher::Record QvfsxDistBlockletLocationFetcher::load(int64_t index) const {
  // Null means that the slot has not been filled. If kGroupSize were 100, index 250 would be slot
  // 50 of group 2.
  std::shared_lock<std::shared_mutex> guard(_recordsMutex);
  const auto found = _records.find(index / kGroupSize);
  return found == _records.end() ? nullptr : found->second[static_cast<std::size_t>(index % kGroupSize)];
}

void QvfsxDistBlockletLocationFetcher::publish(int64_t start, const std::vector<Record>& records) {
  // One exclusive hold covers the whole batch, so a reader sees all of it or nothing. The batch
  // may span several groups, and operator[] adds those not yet in the table.
  std::unique_lock<std::shared_mutex> guard(_recordsMutex);
  for (std::size_t k = 0; k < records.size(); ++k) {
    const int64_t i = start + static_cast<int64_t>(k);
    _records[i / kGroupSize][static_cast<std::size_t>(i % kGroupSize)] = records[k];
  }
}

std::shared_ptr<QvfsxBlockletLocationInfo> QvfsxDistBlockletLocationFetcher::getBlockletLocation(int64_t index,
                                                                                                 bool remoteStoreOnly) {
  // The sign is tested first, because a negative index would turn into a huge unsigned value.
  // After release() the count is 0, so this branch then answers every lookup.
  if (index < 0 || static_cast<uint64_t>(index) >= _blockletCount) {
    LOG(WARNING) << "Blocklet " << index << " lies outside inode " << QvoStrUtil::toPrint(_blobId) << " of "
                 << _blockletCount << " blocklets, will read it from the backend";
    return std::make_shared<QvfsxBlockletLocationInfo>();
  }
  const int64_t group = index / kGroupSize;
  const auto lock = groupLock(group);
  // Held across the remote calls below: a second thread that misses the same group waits here and
  // then finds the records.
  QvcomGuardLock guard(lock);
  Record record = load(index);
  if (!record) {
    updatePreReadBlocklets(group, remoteStoreOnly);
    // The slot can still be null if the reply listed fewer blocklets than were asked for; the
    // caller then gets an empty record that is not stored.
    record = load(index);
    return record ? record : std::make_shared<QvfsxBlockletLocationInfo>();
  }
  // Only records that were already in the table get here; those filled just now returned above,
  // with newly granted locks.
  renewIfNeeded(index, record);
  return record;
}

void QvfsxDistBlockletLocationFetcher::renewIfNeeded(int64_t index, const Record& record) {
  const auto slot = record->getReadingSlot();
  // Without a slot there is no local read lock, so there is nothing to renew.
  if (!slot) return;
  // The start time is read only for a lock whose lease has not run out.
  if (!slot->expired()) {
    const auto& client = _context ? _context->getClient() : nullptr;
    // An unexpired lease is not enough: the slot is also checked against the storage service's
    // start time, or against 0 without a client.
    if (slot->isValid(client ? client->getStsStartTime() : 0)) return;
  }
  const auto id = blockletId(index);
  auto call = std::make_shared<QvfsxCacheRenewReadLockCall>(_engine, id, slot, callHeader());
  const auto lock = run(call, kAskWaitSeconds) ? call->getReadLock() : nullptr;
  if (!lock) {
    LOG(WARNING) << "Failed to renew reading lock for blocklet " << *id;
    // Only the local route is dropped; remote locations in the record stay usable. With the slot
    // cleared, later lookups return at the first test and don't repeat the renewal.
    record->setIsLocal(false);
    record->setReadingSlot(nullptr);
    return;
  }
  VLOG(99) << "Successfully renewed reading lock for blocklet " << *id;
  record->setReadingSlot(std::make_shared<QvfsxReadingSlot>(lock, _slotClock));
  record->setIsLocal(true);
}

void QvfsxDistBlockletLocationFetcher::updatePreReadBlocklets(int64_t group, bool remoteStoreOnly) {
  const int64_t start = group * kGroupSize;
  const auto count = static_cast<int64_t>(_blockletCount);
  // No service is asked here, so empty records are published from the start of the group to the
  // end of the file, not just for this group. Later groups then need no filling of their own.
  if (remoteStoreOnly) {
    mockVosLocations(start, count);
    return;
  }
  // The last group may be short: with kGroupSize 100 and 250 blocklets, group 2 covers 200 up to
  // but not including 250.
  const int64_t end = std::min<int64_t>((group + 1) * kGroupSize, count);
  // The empty records count as filled, so a group whose request failed is not asked for again by
  // later lookups.
  if (prepareBlockletsFromNss(start, end, kAskWaitSeconds) != 0) mockVosLocations(start, end);
}

int32_t QvfsxDistBlockletLocationFetcher::prepareBlockletsFromNss(int64_t start, int64_t end, int32_t timeoutSeconds) {
  auto call = std::make_shared<QvfsxCacheAskBlockletsCall>(_engine, _blobId, static_cast<int32_t>(start),
                                                           static_cast<int32_t>(end), callHeader());
  // Nothing is published before either return of -1, which leaves the caller to fill the range.
  // The call blocks for up to timeoutSeconds, with the group lock held by the lookup.
  if (!run(call, timeoutSeconds)) {
    LOG(WARNING) << "Returned response error for getting blocklet locations from namespace service, start from "
                    "blocklet "
                 << start << " for inode " << QvoStrUtil::toPrint(_blobId) << ", will mock VOS locations";
    return -1;
  }
  const auto blocklets = call->getBlocklets();
  // Only a null list is a failure. An empty one returns 0 with nothing published, so the next
  // lookup asks again.
  if (!blocklets) {
    LOG(WARNING) << "Returned blocklet location info is null, start from blocklet " << start << " for inode "
                 << QvoStrUtil::toPrint(_blobId) << ", will mock VOS locations";
    return -1;
  }
  std::vector<Record> records;
  records.reserve(blocklets->size());
  std::vector<std::pair<Bytes, int32_t>> candidates;
  std::unordered_map<std::string, Record> byId;
  for (std::size_t k = 0; k < blocklets->size(); ++k) {
    const int64_t index = start + static_cast<int64_t>(k);
    auto record = std::make_shared<QvfsxBlockletLocationInfo>();
    // Added before the checks that may skip the entry, so that position k keeps standing for
    // blocklet start + k. A skipped entry leaves an empty record.
    records.push_back(record);
    const auto& entry = (*blocklets)[k];
    const Bytes hosts = entry ? entry->getHosts() : nullptr;
    VLOG(99) << "Received blocklet locations from nss for inode " << QvoStrUtil::toPrint(_blobId) << ", blocklet "
             << index << ", locations " << QvoStrUtil::toPrint(hosts);
    if (QvoStrUtil::isEmpty(hosts)) continue;
    const uint64_t size = entry->getBlockletSize();
    // Compared as unsigned, before the cast to int64_t below; the record of an oversized blocklet
    // stays empty.
    if (size > _blockletSize) {
      LOG(WARNING) << "Blocklet " << index << " of inode " << QvoStrUtil::toPrint(_blobId) << " has size " << size
                   << " beyond the blocklet size " << _blockletSize << ", will read it from the backend";
      continue;
    }
    auto locations = std::make_shared<QvfsxBlockletLocationInfo::Locations>();
    QvoStrUtil::splitString(*hosts, ";", *locations);
    for (auto it = locations->begin(); it != locations->end() && _localTransferAddress; ++it) {
      Bytes address;
      int32_t partition = -1;
      QvfsxUtil::parseBlockletLocation(*it, address, partition);
      // A location on this host that doesn't support short circuit stays in the list and is used
      // like a remote one.
      if (address && *address == *_localTransferAddress && QvfsxStoragePartitionUtil::supportShortCircuit(partition)) {
        const auto id = blockletId(index);
        candidates.emplace_back(id, partition);
        byId.emplace(*id, record);
        // The local location leaves the remote list: of L and R, with L on this host, L becomes
        // the candidate and R stays. erase invalidates the iterator, so the loop has to end here,
        // with at most one candidate per blocklet.
        locations->erase(it);
        break;
      }
    }
    // A blocklet held only on this host has an empty list by now. It gets neither remote mark nor
    // size here, and becomes local only if the short-circuit request grants a lock.
    if (!locations->empty()) {
      record->setIsRemote(true);
      record->setSize(static_cast<int64_t>(size));
      record->setLocations(std::move(locations));
    }
  }
  // Must come before publish: getPreReadBlockletLocations walks into other groups without their
  // group locks, and would otherwise meet records whose local fields are still being set.
  prepareShortCircuitRead(candidates, byId);
  publish(start, records);
  return 0;
}

void QvfsxDistBlockletLocationFetcher::prepareShortCircuitRead(const std::vector<std::pair<Bytes, int32_t>>& candidates,
                                                               const std::unordered_map<std::string, Record>& byId) {
  VLOG(99) << "Prepare short-circuit read for " << candidates.size() << " blocklets";
  if (candidates.empty()) return;
  auto requests = std::make_shared<QvfsxCacheShortCircuitReadCall::RequestList>();
  for (const auto& [id, partition] : candidates) {
    auto r = std::make_shared<QvfsxShortCircuitReadBlockletRequestProto>();
    r->setBlockletId(id);
    r->setPartitionId(partition);
    requests->push_back(std::move(r));
  }
  auto call = std::make_shared<QvfsxCacheShortCircuitReadCall>(_engine, requests, _dataVerify, callHeader());
  // On failure the records stay as they are: those with other locations are read remotely, the
  // others from the backend.
  if (!run(call, kAskWaitSeconds)) {
    LOG(WARNING) << "Failed to request short circuit read";
    return;
  }
  const auto replies = call->getBlockletReplies();
  if (!replies || replies->empty()) return;
  // Set as soon as there are replies, even if all are skipped below, so release() may send its
  // call with an empty list.
  _shortCircuitLocksHeld.store(true);
  for (const auto& reply : *replies) {
    // Only a decodable lock for a blocklet asked for, once: anything else is left out.
    const auto lock = reply ? reply->getReadLock() : nullptr;
    const Bytes id = reply ? reply->getBlockletId() : nullptr;
    // The record is found by the full id, blob included; the index serves only to check that the
    // id ends in a number within the file.
    const auto found = id ? byId.find(*id) : byId.end();
    const int64_t index = indexOf(QvfsxUtil::blockletId2BlockletIdx(id), _blockletCount);
    if (!lock || found == byId.end() || index < 0 || found->second->getReadingSlot()) {
      LOG(WARNING) << "Skip short-circuit reply for blocklet " << QvoStrUtil::toPrint(id) << " of inode "
                   << QvoStrUtil::toPrint(_blobId) << (lock ? "" : ": no read lock");
      continue;
    }
    found->second->setReadingSlot(std::make_shared<QvfsxReadingSlot>(lock, _slotClock));
    found->second->setThumbnail(reply->getThumbnail());
    found->second->setIsLocal(true);
  }
}

void QvfsxDistBlockletLocationFetcher::mockVosLocations(int64_t start, int64_t end) {
  VLOG(99) << "Mock vos location " << start << " ~ " << end;
  std::vector<Record> records;
  // A range can be reversed when release() has set the count to 0, as in 100 to 0. Without the
  // clamp, the negative length would become a huge reservation.
  records.reserve(static_cast<std::size_t>(std::max<int64_t>(end - start, 0)));
  for (int64_t i = start; i < end; ++i) records.push_back(std::make_shared<QvfsxBlockletLocationInfo>());
  publish(start, records);
}

std::shared_ptr<QvfsxBlockletLocationFetcher::LocationList>
QvfsxDistBlockletLocationFetcher::getPreReadBlockletLocations(int64_t index, bool remoteStoreOnly) {
  auto out = std::make_shared<LocationList>();
  // An index out of range gives an empty list, not null.
  if (index < 0 || static_cast<uint64_t>(index) >= _blockletCount) return out;
  const int64_t group = index / kGroupSize;
  const auto lock = groupLock(group);
  QvcomGuardLock guard(lock);
  VLOG(99) << "Get pre-read block location from blocklet " << index << "/ blocklet group " << group;
  // Only the group of the first blocklet is filled on demand; later groups are included just as
  // far as they are already known. Read locks are not renewed on this path.
  if (!load(index)) updatePreReadBlocklets(group, remoteStoreOnly);
  {
    // Later groups are read under the records' lock: never while their questions fill them.
    std::shared_lock<std::shared_mutex> records(_recordsMutex);
    for (auto i = static_cast<uint64_t>(index); i < _blockletCount; ++i) {
      const auto found = _records.find(static_cast<int64_t>(i / kGroupSize));
      const Record r = found == _records.end() ? nullptr : found->second[i % kGroupSize];
      // Stopping at the first gap keeps the list contiguous, so its element k belongs to blocklet
      // index + k.
      if (!r) break;
      out->push_back(r);
      VLOG(99) << "Fetch blocklet " << i << ", location ok";
    }
  }
  VLOG(99) << "Successfully fetch " << out->size() << " blocklets for pre-read from " << index;
  return out;
}

void QvfsxDistBlockletLocationFetcher::release() {
  if (_shortCircuitLocksHeld.load()) {
    VLOG(99) << "Release short-circuit read locks for filelet " << QvoStrUtil::toPrint(_blobId);
    auto slots = std::make_shared<QvfsxCacheReleaseReadLockCall::SlotList>();
    {
      // The slots are collected in a scope of their own, so the records' lock is free again before
      // the remote call and its wait.
      std::shared_lock<std::shared_mutex> guard(_recordsMutex);
      std::vector<int64_t> groups;
      for (const auto& [g, unused] : _records) groups.push_back(g);
      // Sorting the group numbers puts the slots in blocklet order, whatever order the map yields.
      std::sort(groups.begin(), groups.end());
      for (int64_t g : groups) {
        for (const auto& r : _records.at(g)) {
          if (const auto slot = r ? r->getReadingSlot() : nullptr) slots->push_back(slot);
        }
      }
    }
    auto call = std::make_shared<QvfsxCacheReleaseReadLockCall>(_engine, slots, callHeader());
    call->execute();
    // The wait is bounded and its outcome is not used: the table is cleared either way.
    call->waitFinish(kReleaseWaitSeconds);
  }
  std::unique_lock<std::shared_mutex> guard(_recordsMutex);
  _records.clear();
  // With the count at 0, later lookups fail the range check and can't fill the table again.
  _blockletCount.store(0);
}
