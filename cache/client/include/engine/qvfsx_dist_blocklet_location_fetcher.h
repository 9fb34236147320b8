// The location fetcher of the distributed cache engine, one per open file. It answers where each
// blocklet can be read, working in pre-read groups of 16 consecutive blocklets: the first
// question about a group asks the namespace service for the whole group (one ask-blocklets call),
// takes the replicas on the local storage node in a partition that allows short circuit out of
// the lists, and gets read locks and thumbnails for them from the local storage service (one
// short-circuit read call). Later questions are answered from the records; a record's read lock
// is renewed when its lease has run out or the storage service restarted after the grant. A
// group the namespace service cannot answer gets empty records (read the backend store) and is
// not asked again; a read for the remote store only asks nobody. `release` hands every read
// lock back in one call and forgets the records.
//
// Questions about one group are serialized by the group's lock; different groups run in
// parallel. A group's records are published when complete; a question that walks into other
// groups reads their records under the records' own lock, never while they are being filled.
// `release` must not overlap another operation; afterwards every question gets a new empty
// record.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/qvfsx_reading_slot.h"
#include "engine/qvcom_lock_manager.h"
#include "replica/qvfsx_blocklet_location_fetcher.h"

class QvfsxDistCacheEngine;
class QvfsxReadCacheContext;
class QvfsxInodeInfo;
class QvfsxRequestHeaderProto;

class QvfsxDistBlockletLocationFetcher final : public QvfsxBlockletLocationFetcher {
 public:
  static constexpr int32_t kGroupSize = 16;
  static constexpr int32_t kAskWaitSeconds = 5;
  static constexpr int64_t kReleaseWaitSeconds = 3;

  struct Options {
    QvcomLockManager::Options locks;
    // The clock of the reading slots made from granted locks (null: the wall clock).
    QvfsxReadingSlot::Clock slotClock = nullptr;
  };

  // Takes the file (id, size) and the client's transfer address from the context. Sends nothing.
  QvfsxDistBlockletLocationFetcher(std::shared_ptr<QvfsxDistCacheEngine> engine,
                                   std::shared_ptr<QvfsxReadCacheContext> context);
  QvfsxDistBlockletLocationFetcher(std::shared_ptr<QvfsxDistCacheEngine> engine,
                                   std::shared_ptr<QvfsxReadCacheContext> context, Options options);
  ~QvfsxDistBlockletLocationFetcher();

  // The record of blocklet `index` (a new empty record for an index outside the file).
  std::shared_ptr<QvfsxBlockletLocationInfo> getBlockletLocation(int64_t index, bool remoteStoreOnly) override;
  // The records from `index` up to the first blocklet without one; empty outside the file.
  std::shared_ptr<LocationList> getPreReadBlockletLocations(int64_t index, bool remoteStoreOnly) override;
  void release() override;

  uint64_t getBlockletCount() const { return _blockletCount.load(); }
  // Group locks alive now (held or waited for).
  std::size_t liveGroupLocks() const { return _locks.size(); }

 private:
  using Bytes = std::shared_ptr<std::string>;
  using Record = std::shared_ptr<QvfsxBlockletLocationInfo>;
  using Group = std::array<Record, kGroupSize>;

  void updatePreReadBlocklets(int64_t group, bool remoteStoreOnly);
  // 0, or -1 when the range's records must be mocked.
  int32_t prepareBlockletsFromNss(int64_t start, int64_t end, int32_t timeoutSeconds);
  void mockVosLocations(int64_t start, int64_t end);
  // Asks for read locks of the local candidates; fills their records (by blocklet id).
  void prepareShortCircuitRead(const std::vector<std::pair<Bytes, int32_t>>& candidates,
                               const std::unordered_map<std::string, Record>& byId);
  // Renews the record's lock when it has run out or the storage service restarted since.
  void renewIfNeeded(int64_t index, const Record& record);

  Record load(int64_t index) const;
  // Stores records[k] as the record of blocklet start + k.
  void publish(int64_t start, const std::vector<Record>& records);
  std::shared_ptr<QvcomExclusiveLock> groupLock(int64_t group);
  // A header wrapper of its own for one call (calls encode it).
  std::shared_ptr<QvfsxRequestHeaderProto> callHeader() const;
  Bytes blockletId(int64_t index) const;

  std::shared_ptr<QvfsxReadCacheContext> _context;
  std::shared_ptr<QvfsxDistCacheEngine> _engine;
  Bytes _blobId;
  std::shared_ptr<QvfsxInodeInfo> _fileletStatus;
  uint64_t _fileSize = 0;
  std::atomic<uint64_t> _blockletCount{0};  // 0 after release
  uint64_t _blockletSize = 0;
  bool _dataVerify = true;
  QvcomLockManager _locks;
  QvfsxReadingSlot::Clock _slotClock;
  // The records by group, made as groups are filled; guarded by _recordsMutex (never held
  // across a call).
  mutable std::shared_mutex _recordsMutex;
  std::unordered_map<int64_t, Group> _records;
  std::atomic<bool> _shortCircuitLocksHeld{false};
  Bytes _localTransferAddress;
};
