// The cache store (tarvo://) on the in-process fake cache cluster, whose namespace serves its
// mount from the mounted back end: a local directory and the fake object store (vendor dialect),
// each with no cache set (the back end serves the paths) and under a DISTRIBUTED cache set with
// WRITE_THROUGH and metadata ONCE. One world per configuration, made on first use and kept for
// the test program.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fs_conformance.h"
#include "testing/cache_mount_world.h"

namespace conformance {
namespace {

using qvtest::CacheMountBackend;
using qvtest::CacheMountWorld;
using qvtest::CacheMountWorldOptions;

// The worlds by back-end name, made on first use.
struct CacheWorlds {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<CacheMountWorld>> worlds;

  static CacheWorlds& get() {
    static CacheWorlds w;
    return w;
  }

  CacheMountWorld& world(const std::string& name, const CacheMountWorldOptions& options) {
    std::lock_guard<std::mutex> lock(mutex);
    auto& w = worlds[name];
    if (!w) w = std::make_unique<CacheMountWorld>(options);
    return *w;
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex);
    worlds.clear();
  }
};

class CacheWorldsEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { CacheWorlds::get().stop(); }
};
[[maybe_unused]] const auto* const kCacheWorlds = ::testing::AddGlobalTestEnvironment(new CacheWorldsEnvironment);

Backend cacheBackend(const std::string& name, CacheMountBackend mounted, bool cacheSet) {
  CacheMountWorldOptions options;
  options.name = "conf";
  options.backend = mounted;
  options.cache_set = cacheSet;
  options.write_policy = qvtest::kCacheWriteThrough;
  options.meta_policy = qvtest::kCacheMetaOnce;
  options.bucket = "cacheconf";
  const auto world = [name, options]() -> CacheMountWorld& { return CacheWorlds::get().world(name, options); };

  Backend b;
  b.name = name;
  b.storeUri = "tarvo://ns/";
  b.rootUri = "tarvo://ns/";
  b.makeBase = [world] {
    static std::atomic<int> next{0};
    return world().product("p" + std::to_string(::getpid()) + "t" + std::to_string(next++));
  };
  b.baseThroughStore = true;
  // The unified store names a directory of a product-scheme path with a trailing "/".
  b.slashedDirs = true;
  b.settings = [world] { return world().storeOptions(); };
  b.opened = [world](qvo_store_t store) {
    if (!world().ready(store)) ADD_FAILURE() << "the cache client never learnt the mount";
  };
  return b;
}

}  // namespace

std::vector<Backend> cacheBackends() {
  Backend local = cacheBackend("CacheLocal", CacheMountBackend::kLocalDirectory, false);
  Backend localCached = cacheBackend("CacheLocalCached", CacheMountBackend::kLocalDirectory, true);
  Backend vos = cacheBackend("CacheVos", CacheMountBackend::kObjectStore, false);
  Backend vosCached = cacheBackend("CacheVosCached", CacheMountBackend::kObjectStore, true);
  // The object store serves the mount without a cache set: its own semantics (as the suite's
  // entry of the fake in the vendor dialect has them).
  vos.impliedDirs = true;
  vos.markers = true;
  vos.renameCopies = true;
  vos.dirLayerCodes = true;
  vos.replacesWholeFiles = true;
  vos.appendWinsOverOverwrite = true;
  vos.closedStreamCode = 3005;
  vos.closeIsIdempotent = true;
  for (Backend* b : {&localCached, &vosCached}) {
    // The cache's namespace is of HDFS lineage: rename and remove refusals are false without a
    // status, mkdir of an existing directory is true, and a rename onto an existing directory
    // moves the source into it (the outcome the suite gives renameCopies; nothing is copied).
    b->refusesWithFalse = true;
    b->mkdirExistingIsTrue = true;
    b->renameCopies = true;
    // A lookup below a file is "not found".
    b->belowFileNotFound = true;
    // A read-write open gives a reader only; a write there answers -1 (with 4120 "Writer is not
    // initialized.", which the suite does not look at under this flag).
    b->readBitWins = true;
  }
  // Files on the local mount are created at the namespace: written once, from the start. Objects
  // skip the namespace's create and are written whole, as the object store writes them.
  localCached.writeOnce = true;
  vosCached.replacesWholeFiles = true;
  vosCached.appendWinsOverOverwrite = true;

  // What cannot pass, and why.
  const auto cannot = [](std::initializer_list<Backend*> backends, std::initializer_list<const char*> names,
                         const std::string& why) {
    for (Backend* b : backends) {
      for (const char* name : names) b->cannotServe[name] = why;
    }
  };
  cannot({&local, &localCached, &vos, &vosCached}, {"remove_root_refused"},
         "tarvo://ns/, the cache's namespace root, is no mount: the unified store refuses it with 4112 "
         "\"no matching mount point found\" and removes nothing");
  cannot({&local, &localCached, &vos, &vosCached}, {"listing_missing_path_gives_no_result"},
         "a tarvo:// listing starts with the mount points under the path: one that then fails keeps that "
         "(empty) result beside its 3001");
  cannot({&localCached, &vosCached}, {"rename_file_onto_itself"},
         "the cache's rename counts 14107 (onto itself) as done: true, no status");
  cannot({&localCached, &vosCached}, {"remove_non_empty_dir"},
         "the cache's namespace refuses a non-empty directory with 14109, exported as 4109");
  cannot({&localCached, &vosCached}, {"read_fully_short"},
         "a short read-fully through the cache (-1 with 4126 \"Reach EOF\") delivers nothing and leaves the "
         "position");
  cannot({&localCached}, {"write_only_on_a_dir", "create_only_refuses_existing_dir"},
         "the cache's namespace refuses a directory with 14119 \"Path is a directory\" (4119), where a "
         "write-once namespace gives 4111");
  cannot({&localCached}, {"create_overwrite_append_existing"},
         "the overwrite and append bits together append at the namespace and then replace the file (it holds "
         "\"XY\"), where a write-once namespace refuses them with 4120");
  cannot({&vosCached}, {"create_in_missing_dir", "create_below_a_file"},
         "an object path skips the namespace's create: the object store's implied directories let the open "
         "succeed, an outcome the suite gives impliedDirs, which the namespace calls of this mount do not have");
  cannot({&vosCached}, {"read_write_existing"},
         "a read-write open gives a reader only (a write answers -1 with 4120 \"Writer is not initialized.\"), "
         "while the suite puts whole-file writes before the read bit");
  return {local, localCached, vos, vosCached};
}

}  // namespace conformance
