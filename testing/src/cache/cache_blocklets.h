// The fake cache cluster's cached blocklets: their placement, answered by the namespace's
// ask-blocklets (1005); their replicas in container files under each storage node's data
// directory; and the read locks the storage nodes grant (short-circuit read 2010, renew 2005)
// and take back (release 2004). Internal to testing/src/cache.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
  void setAskAnswer(CacheAskAnswer a);
  void setShortCircuitAnswer(CacheShortCircuitAnswer a);
  std::string dataDir(int node) const;
  // The bytes of the blocklet when `node` holds a replica of it; null otherwise.
  std::shared_ptr<const std::string> bytes(const std::string& blockletId, int node) const;

  // The handlers; `now` is the fake's clock, the locks' grant time.
  CacheReply ask(const CacheCall& c);
  CacheReply shortCircuit(const CacheCall& c, std::int64_t now);
  CacheReply renew(const CacheCall& c, std::int64_t now);
  CacheReply release(const CacheCall& c);

  std::vector<CacheLock> granted() const;
  std::vector<CacheLock> released() const;
  std::vector<CacheRenewal> renewals() const;

 private:
  // A replica as its node keeps it.
  struct Held {
    std::int64_t container_id = 0;
    std::string container_path;
    std::int32_t partition = 0;
    std::int64_t size = 0;
    std::string thumbnail;
    std::shared_ptr<const std::string> data;
  };
  using HeldKey = std::pair<std::string, int>;  // blocklet id, node

  CacheLock grant(const std::string& blockletId, int node, const Held& h, std::int64_t now);

  std::vector<std::string> _transfer;
  std::vector<std::string> _storageIds;
  std::string _root;
  mutable std::mutex _mu;
  std::map<std::string, CacheBlocklet> _blocklets;  // by blocklet id
  std::map<HeldKey, Held> _held;
  std::int64_t _nextContainer = 0;
  std::uint64_t _nextLock = 0;
  CacheAskAnswer _ask = CacheAskAnswer::kExact;
  CacheShortCircuitAnswer _shortCircuit;
  std::vector<CacheLock> _granted;
  std::vector<CacheLock> _released;
  std::vector<CacheRenewal> _renewals;
};

}  // namespace qvtest::cacheblocklets
