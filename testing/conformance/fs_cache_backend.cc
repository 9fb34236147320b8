// The cache store (tarvo://) on the in-process fake cache cluster, whose namespace serves its
// mount from the mounted back end: a local directory and the fake object store (vendor dialect),
// each with no cache set (the back end serves the paths) and under a DISTRIBUTED cache set with
// WRITE_THROUGH and metadata ONCE. One world per configuration, made on first use and kept for
// the test program.
#include <unistd.h>

#include <atomic>
#include <chrono>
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
  vos.failedReadGivesZero = true;
  vos.closedStreamCode = 3005;
  vos.closeIsIdempotent = true;
  for (Backend* b : {&localCached, &vosCached}) {
    // The cache's namespace is of HDFS lineage: rename and remove refusals are false without a
    // status, mkdir of an existing directory is true, and a rename onto an existing directory
    // moves the source into it (the outcome the suite gives renameCopies; nothing is copied).
    b->refusesWithFalse = true;
    b->mkdirExistingIsTrue = true;
    b->renameCopies = true;
    // A lookup below a file is "not found"; a write open creates a missing file without the
    // create bit and refuses an existing one without the overwrite bit.
    b->belowFileNotFound = true;
    // A read-write open gives a reader only; a write there answers 0 (with 4120 "Writer is not
    // initialized.", which the suite does not look at under this flag).
    b->readBitWins = true;
  }
  // Files on the local mount are created at the namespace: written once, from the start. Objects
  // skip the namespace's create and are written whole, as the object store writes them.
  localCached.writeOnce = true;
  vosCached.replacesWholeFiles = true;
  vosCached.appendWinsOverOverwrite = true;

  // What cannot pass, and why.
  for (Backend* b : {&local, &localCached, &vos, &vosCached}) {
    b->cannotServe["remove_root_refused"] =
        "tarvo://ns/, the cache's namespace root, is no mount: the unified store refuses it with 4112 "
        "\"no matching mount point found\" and removes nothing";
    b->cannotServe["listing_missing_path_gives_no_result"] =
        "a tarvo:// listing starts with the mount points under the path: one that then fails keeps that "
        "(empty) result beside its 3001";
  }
  for (Backend* b : {&localCached, &vosCached}) {
    b->cannotServe["rename_file_onto_itself"] = "the cache's rename counts 14107 (onto itself) as done: true, no status";
    b->cannotServe["remove_non_empty_dir"] =
        "the cache's namespace refuses a non-empty directory with 14109, exported as 4109";
    b->cannotServe["read_fully_short"] =
        "a short read-fully through the cache answers 0 with 4126 \"Reach EOF\", delivers nothing and leaves "
        "the position";
    b->cannotServe["read_fully_negative_length"] = "a negative read-fully length answers 0 (with 4120), not -1";
    b->cannotServe["closed_stream_refuses_every_call"] =
        "after close, pread, seek and tell on a cached reader still succeed without a status, and the other "
        "refusals' codes differ per call (write and flush the back-end writer's, reads 2000 wrapping 1000)";
    for (const char* name : {"create_only_refuses_existing", "append_missing"}) {
      b->cannotServe[name] =
          "a refused open through the cache still gives a stream (the unified store's open keeps its result "
          "whatever the cache's status); the code is the suite's";
    }
  }
  const std::string refusedStream =
      "4111 as a write-once namespace gives it (an existing file opened without the overwrite bit), but the "
      "refused open still gives a stream";
  localCached.cannotServe["write_only_existing_keeps_tail"] = refusedStream;
  localCached.cannotServe["create_write_only_existing_keeps_tail"] = refusedStream;
  for (const char* name : {"create_in_missing_dir", "create_below_a_file"}) {
    localCached.cannotServe[name] = "the code is the suite's, but the refused open still gives a stream";
  }
  for (const char* name : {"write_only_on_a_dir", "create_only_refuses_existing_dir"}) {
    localCached.cannotServe[name] =
        "the cache's namespace refuses a directory with 14119 \"Path is a directory\" (4119), and the refused "
        "open still gives a stream";
  }
  localCached.cannotServe["create_overwrite_append_existing"] =
      "the overwrite and append bits together append at the namespace and then replace the file (it holds "
      "\"XY\"), where a write-once namespace refuses them with 4120";
  for (const char* name : {"overwrite_missing", "write_only_missing", "write_only_on_a_dir",
                           "create_only_refuses_existing_dir"}) {
    vosCached.cannotServe[name] =
        "the object store's writer refuses the open (its code), but the refused open still gives a stream";
  }
  for (const char* name : {"create_in_missing_dir", "create_below_a_file"}) {
    vosCached.cannotServe[name] =
        "an object path skips the namespace's create: the object store's implied directories let the open "
        "succeed, an outcome the suite gives impliedDirs, which the namespace calls of this mount do not have";
  }
  vosCached.cannotServe["read_write_existing"] =
      "a read-write open gives a reader only (a write answers 0 with 4120 \"Writer is not initialized.\"), "
      "while the suite puts whole-file writes before the read bit";
  vosCached.cannotServe["listing_names_entries"] =
      "the cache names the object store's paths at the namespace with the bucket's endpoint "
      "(vos://bucket.localhost:port/...) and the unified store rewrites results against the mount's "
      "vos://bucket/...: the listing drops entries named without the endpoint as stray, and names with it "
      "fail the status rewrite; the fake names them without, so the listing comes back empty";
  return {local, localCached, vos, vosCached};
}

}  // namespace conformance
