// A tarvo:// world in one process for tests and benchmarks through the C interface: a fake cache
// cluster (one namespace node, one storage node) whose namespace serves a mount "/<name>" from its
// back end (a local temporary directory, or a prefix of an in-process fake object store in the
// vendor dialect), with a DISTRIBUTED cache set on the mount or none; the store options a unified
// store on "tarvo://ns/" needs; and counters of the bytes the storage node served and the back
// end was read for. The storage node does the dynamic caches it is asked for from the back end.
//
//   qvtest::CacheMountWorld world({.backend = qvtest::CacheMountBackend::kObjectStore});
//   qvo_options_t o = qvo_createOptions();
//   for (const auto& [k, v] : world.storeOptions()) qvo_setOption(o, k.c_str(), v.c_str());
//   qvo_store_t store = qvo_createStore(o, world.storeUri().c_str());
//   ... qvo_init, then world.ready(store) before the first call on world.product("leaf").
//
// The object-store world leads its bucket's virtual host on its store's port to the loopback while
// it lives, beside the process's other connect-to rules (another world's among them). The client
// needs qvo_sdk (or the product library) linked.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "testing/cache_backing_tree.h"
#include "testing/fake_cache_cluster.h"
#include "testing/fake_cache_namespace.h"

namespace qvo::testing {
class FakeObjectStore;
}

namespace qvtest {

enum class CacheMountBackend { kLocalDirectory, kObjectStore };

// Values of the cache set's policies as the cluster sends them.
inline constexpr int kCacheWriteAround = 0;
inline constexpr int kCacheWriteThrough = 1;
inline constexpr int kCacheMetaAlways = 0;
inline constexpr int kCacheMetaOnce = 1;
inline constexpr int kCacheDistributed = 0;
inline constexpr int kCacheHashRing = 1;

struct CacheMountWorldOptions {
  std::string name = "lake";  // the mount point "/<name>" and the cache set's name
  CacheMountBackend backend = CacheMountBackend::kLocalDirectory;
  bool cache_set = true;  // false: the mount alone (the back end serves its paths)
  int write_policy = kCacheWriteThrough;
  int meta_policy = kCacheMetaOnce;
  int read_policy = 0;  // CACHE_ASIDE
  int cache_strategy = kCacheDistributed;
  std::string bucket = "cachemount";  // object store
  std::string prefix = "mnt";         // object store: the mount's keys lie below "<prefix>/"
  // Handlers answer on the servers' I/O threads (benchmarks), `io_threads` of them per server.
  bool answer_on_io_thread = false;
  int io_threads = 1;
  std::chrono::milliseconds heartbeat{20};
};

class CacheMountWorld {
 public:
  explicit CacheMountWorld(CacheMountWorldOptions options = {});
  ~CacheMountWorld();
  CacheMountWorld(const CacheMountWorld&) = delete;
  CacheMountWorld& operator=(const CacheMountWorld&) = delete;

  const CacheMountWorldOptions& options() const;
  FakeCacheCluster& cluster();
  FakeCacheNamespace& ns();
  // The backed namespace's tree; the object store (null for a local directory).
  CacheBackingTree& tree();
  qvo::testing::FakeObjectStore* objectStore();
  // The local directory of the mount (empty for the object store).
  const std::string& directory() const;

  // Store options: "fs.xengine"="vozedevo", the namespace address, heartbeat interval, temporary
  // data cleaner off, and the object store's endpoint and keys where the mount is one.
  std::map<std::string, std::string> storeOptions() const;
  std::string storeUri() const;  // "tarvo://ns/"
  // "tarvo://ns/<name>/<leaf>" ("tarvo://ns/<name>" for an empty leaf).
  std::string product(const std::string& leaf) const;
  // The mounted back end's URI of `leaf` ("local:///tmp/.../leaf", "vos://bucket/prefix/leaf").
  std::string backend(const std::string& leaf) const;
  // The URL the cache names `leaf` by at the namespace.
  std::string namespaceUrl(const std::string& leaf) const;
  // The mount's real path as the cluster announces it.
  std::string realPath() const;

  // Waits until the client behind `store` knows the mount (and the cache set): a status call on
  // the mount's root succeeds (with a cache set: and reaches the namespace; under another
  // metadata policy than ONCE, which asks the back end, an open of the root for read does; on a
  // hash ring, which the namespace never hears of, two heartbeats came after the call began, so the
  // reply to the first, which carries the view, was taken). False on timeout.
  bool ready(void* store, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Data bytes the storage node served, and the back end was read for (none when the back end
  // cannot tell: a local directory), since the world started or resetCounters.
  std::uint64_t storageBytesServed() const;
  std::optional<std::uint64_t> backendBytesRead() const;
  void resetCounters();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvtest
