// The fake cache cluster's cached blocklets: their placement, answered by the namespace's
// ask-blocklets (1005); their replicas, kept as they were received and held in container files
// under each storage node's data directory (written by the nodes' writer thread once a replica is
// held, off the path of the reply that made it so; a read lock naming one still being written
// waits for it, bounded); and the read locks the storage nodes grant (short-circuit read 2010,
// renew 2005) and take back (release 2004). Internal to testing/src/cache.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/fake_cache_cluster.h"

namespace qvtest::cacheblocklets {

// Whether (service, method id) is one of the calls below.
bool isBlockletRequest(CacheService s, int methodId);
// Verifies the request bytes as the service does: the table, a request header naming a user,
// and what the service needs (the blob id, the lock list, the expired lock, the entries' ids).
bool verifyBlockletRequest(CacheService s, int methodId, std::string_view bytes, std::string* user, std::string* error);

class Store {
 public:
  // One data directory per storage node; `transfer` and `storageIds` name the nodes in replies.
  Store(std::vector<std::string> transfer, std::vector<std::string> storageIds);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  void put(CacheBlocklet b);
  // The blocklet "<blobId>-<index>" held by each replica's node, of `data` as given (not copied).
  void put(const std::string& blobId, std::int32_t index, const std::vector<CacheReplica>& replicas, SharedBytes data);
  void setAskAnswer(CacheAskAnswer a);
  void setShortCircuitAnswer(CacheShortCircuitAnswer a);
  std::string dataDir(int node) const;
  // `length` bytes from `offset` of the blocklet (cut at its end) when `node` holds a replica of
  // it, else as received (receivedRange); no owner when neither. A range inside one received part
  // is a view of it; one across parts is copied out.
  SharedBytes range(const std::string& blockletId, int node, std::int64_t offset, std::int64_t length) const;

  // Keeps a transmitted part (its data the first `part.length` bytes of `frame`, which is taken,
  // not copied) as its blocklet's bytes on the part's node; a part at offset 0 starts the
  // blocklet anew (written again). False with the reason when the part is no range of the frame.
  bool receive(const CacheTransmit& part, std::string frame, std::string* error);
  // A part as received, by path, blocklet id and offset.
  std::optional<std::string> received(const std::string& path, const std::string& blockletId,
                                      std::int32_t offset) const;
  // The blocklet as received last (on `node`, else on any node) becomes `node`'s replica, cut to
  // `size`: its parts are recorded, nothing is copied. False while fewer than `size` bytes have
  // arrived from offset 0 on.
  bool place(const std::string& blockletId, int node, std::int64_t size);
  // Forgets every blocklet "<blobId>-<index>", as the nodes reclaim a deleted file's: its
  // placement, its replicas with their container files, its parts as received. Their bytes go
  // once no reply still sends them (received ones back to the fakes' body pool).
  void forgetBlob(const std::string& blobId);
  // Bytes of received blocklets copied on the paths of replies: into download replies that span
  // parts, and into a container a read lock wrote itself (its write had not ended in time).
  std::uint64_t bytesCopied() const;
  // Bytes the writer wrote into container files (once per replica).
  std::uint64_t containerBytes() const;
  // Ends the writer thread; containers not written by then are written when a lock names them.
  void stopWriter();

  // The handlers; `now` is the fake's clock, the locks' grant time.
  CacheReply ask(const CacheCall& c);
  CacheReply shortCircuit(const CacheCall& c, std::int64_t now);
  CacheReply renew(const CacheCall& c, std::int64_t now);
  CacheReply release(const CacheCall& c);

  std::vector<CacheLock> granted() const;
  std::vector<CacheLock> released() const;
  std::vector<CacheRenewal> renewals() const;

 private:
  // Bytes by offset: each a view of the buffer that holds it.
  using Pieces = std::map<std::int64_t, SharedBytes>;
  // A replica as its node keeps it: its bytes, and its container once written.
  struct Held {
    std::int64_t container_id = 0;
    std::string container_path;
    bool queued = false;  // its container waits for the writer or is being written
    std::int32_t partition = 0;
    std::int64_t size = 0;
    std::string thumbnail;
    Pieces data;
  };
  using HeldKey = std::pair<std::string, int>;  // blocklet id, node
  // A blocklet being received on a node: its parts, and when it was started, so that the one
  // started last is found.
  struct Receiving {
    Pieces parts;
    std::uint64_t started = 0;
  };
  // The placement ask-blocklets answers.
  struct Placed {
    std::int64_t size = 0;
    std::vector<CacheReplica> replicas;
  };

  CacheLock grant(const std::string& blockletId, int node, Held& h, std::int64_t now);
  // The path of container `c` on the node, its directories made.
  std::string containerPath(int node, std::int64_t c) const;
  // Writes the replica's container when it has none; the mutex is held.
  void writeContainer(int node, Held& h);
  // The container file of `path` holding `data` at kCacheSlotOffset.
  static void writeContainerFile(const std::string& path, const Pieces& data);
  // Hands the replica's container to the writer; the mutex is held.
  void queueContainer(const HeldKey& key, Held& h);
  void writeQueued();
  // Waits, bounded, until no container of the blocklets `ids` on `node` is still being written.
  void awaitContainers(std::unique_lock<std::mutex>& lock, const std::vector<std::string>& ids, int node);
  // Forgets every replica of the blocklet; the mutex is held.
  void eraseHeld(const std::string& blockletId);
  // The blocklet received last, on `node` when it has one; the mutex is held.
  const Receiving* receivingOf(const std::string& blockletId, int node) const;
  // The bytes from offset 0 on without a gap.
  static std::int64_t prefixOf(const Pieces& p);
  // `length` bytes from `offset` of `p`, cut at `size`; counts a copy; the mutex is held.
  SharedBytes rangeOf(const Pieces& p, std::int64_t size, std::int64_t offset, std::int64_t length) const;

  std::vector<std::string> _transfer;
  std::vector<std::string> _storageIds;
  std::string _root;
  mutable std::mutex _mu;
  std::map<std::string, Placed> _blocklets;  // by blocklet id
  std::map<HeldKey, Held> _held;
  std::map<HeldKey, Receiving> _receiving;
  std::map<std::tuple<std::string, std::string, std::int32_t>, SharedBytes> _parts;  // path, blocklet id, offset
  std::uint64_t _started = 0;
  mutable std::uint64_t _stored = 0;
  std::uint64_t _containerBytes = 0;
  // The writer: replicas whose containers are to be written (blocklet id, node, container id).
  std::deque<std::tuple<std::string, int, std::int64_t>> _toWrite;
  std::condition_variable _writeWork;
  std::condition_variable _written;
  bool _stopWriter = false;
  std::thread _writer;
  std::int64_t _nextContainer = 0;
  std::uint64_t _nextLock = 0;
  CacheAskAnswer _ask = CacheAskAnswer::kExact;
  CacheShortCircuitAnswer _shortCircuit;
  std::vector<CacheLock> _granted;
  std::vector<CacheLock> _released;
  std::vector<CacheRenewal> _renewals;
};

}  // namespace qvtest::cacheblocklets
