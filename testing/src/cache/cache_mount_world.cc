// A tarvo:// world: the fake cache cluster with a backed namespace, a mount of a local directory
// or of the in-process fake object store, an optional cache set, the store options and counters.
#include "testing/cache_mount_world.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qvo_api.h"
#include "testing/fake_object_store.h"
#include "testing/loopback_name.h"

namespace qvtest {

namespace {

// The fake's own test keys (not a secret of anything real).
constexpr const char* kAccessKey = "AKCACHEMOUNT";
constexpr const char* kSecret = "cachemount/Secret+Key=";

FakeCacheCluster::Options clusterOptions(const CacheMountWorldOptions& o) {
  FakeCacheCluster::Options c;
  c.namespace_nodes = 1;
  c.storage_nodes = 1;
  c.answer_on_io_thread = o.answer_on_io_thread;
  c.io_threads = o.io_threads;
  c.locations_from_reports = true;
  return c;
}

std::string joined(const std::string& base, const std::string& leaf) { return leaf.empty() ? base : base + "/" + leaf; }

}  // namespace

// Member order matters. options comes first because the cluster is built from it, and cluster
// precedes ns, which is constructed on it. tree comes after objects, so on destruction Impl drops
// its share of the tree before the object store it was made from.
struct CacheMountWorld::Impl {
  CacheMountWorldOptions options;
  FakeCacheCluster cluster;
  FakeCacheNamespace ns;
  std::unique_ptr<qvo::testing::FakeObjectStore> objects;
  std::optional<LoopbackName> bucketHost;  // the bucket's virtual host on the object store's port
  std::string directory;
  std::string realPath;       // as announced
  std::string namespaceRoot;  // as the cache names it at the namespace
  std::shared_ptr<CacheBackingTree> tree;

  // The cluster reads the options member, not the parameter o, which has already been moved from
  // by then.
  explicit Impl(CacheMountWorldOptions o)
      : options(std::move(o)), cluster(clusterOptions(options)), ns(cluster) {
    if (options.backend == CacheMountBackend::kLocalDirectory) {
      // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
      // literal.
      char tmpl[] = "/tmp/qvo_cachemount_XXXXXX";
      if (::mkdtemp(tmpl) != nullptr) directory = tmpl;
      realPath = "local://" + directory;
      namespaceRoot = realPath;
      tree = localBackingTree(directory);
    } else {
      objects = std::make_unique<qvo::testing::FakeObjectStore>(qvo::testing::FakeObjectStore::Options{
          .dialect = qvo::testing::ObjectDialect::kVos, .credentials = {{kAccessKey, kSecret, "", false}}});
      // The bucket must exist before the prefix object is put into it. That object's key ends in a
      // slash: prefix "p" gives "p/".
      objects->createBucket(options.bucket);
      // The mount's root exists on the back end from the start.
      if (!options.prefix.empty()) objects->putObject(options.bucket, options.prefix + "/", std::string());
      const std::string port = std::to_string(objects->server().port());
      bucketHost.emplace(options.bucket + ".localhost", objects->server().port());
      const std::string keys = options.prefix.empty() ? std::string() : "/" + options.prefix;
      realPath = "vos://" + options.bucket + keys;
      // The cache names the bucket with its endpoint at the namespace.
      namespaceRoot = "vos://" + options.bucket + ".localhost:" + port + keys;
      tree = objectStoreBackingTree(*objects, options.bucket, options.prefix);
    }
    // Either form a request uses names one tree; replies name paths as the cache names them at
    // the namespace (the namespace keeps the paths it was sent).
    ns.back(namespaceRoot, tree);
    // For a local directory both names are equal and one registration does. For the object store
    // the same tree is registered a second time, so a change made under one name is seen under the
    // other.
    if (namespaceRoot != realPath) ns.back(realPath, tree);

    CacheClusterView view;
    // The mount's path is "/" plus the name, which is the path part of the URLs product() builds.
    // The cache set below uses the same path and real path, so the three have to change together.
    view.mounts = std::vector<CacheMount>{{"/" + options.name, realPath}};
    view.mount_version = 1;
    if (options.cache_set) {
      CacheSetEntry set;
      set.name = options.name;
      set.path = "/" + options.name;
      set.real_path = realPath;
      set.cache_strategy = options.cache_strategy;
      set.write_policy = options.write_policy;
      set.meta_policy = options.meta_policy;
      set.read_policy = options.read_policy;
      // Both replica counts match the single storage node that clusterOptions starts.
      set.read_cache_replica = 1;
      set.write_cache_replica = 1;
      view.cache_sets = std::vector<CacheSetEntry>{set};
    } else {
      view.cache_sets = std::vector<CacheSetEntry>{};
    }
    cluster.setView(view);
    // The storage node caches what a dynamic cache asks for from the mount's back end.
    cluster.setDynamicCacheSource(ns.backedSource());
  }

  ~Impl() {
    // The source comes from ns and reads the mount's back end. Members are destroyed only after
    // this body, with the cluster among the last, so without this reset the cluster would still
    // hold the source while the directory and tree are going away.
    cluster.setDynamicCacheSource({});  // before the back end goes
    if (!directory.empty()) {
      // The error_code overload keeps a failed removal from throwing out of the destructor.
      std::error_code ignored;
      std::filesystem::remove_all(directory, ignored);
    }
  }
};

CacheMountWorld::CacheMountWorld(CacheMountWorldOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Defined here and not in the header because unique_ptr needs the complete Impl to delete it.
CacheMountWorld::~CacheMountWorld() = default;

const CacheMountWorldOptions& CacheMountWorld::options() const { return impl_->options; }
FakeCacheCluster& CacheMountWorld::cluster() { return impl_->cluster; }
FakeCacheNamespace& CacheMountWorld::ns() { return impl_->ns; }
CacheBackingTree& CacheMountWorld::tree() { return *impl_->tree; }
// Null when the mount is a local directory. directory() is the counterpart and is empty for an
// object-store mount.
qvo::testing::FakeObjectStore* CacheMountWorld::objectStore() { return impl_->objects.get(); }
const std::string& CacheMountWorld::directory() const { return impl_->directory; }

// Needs the cluster, and for an object-store mount the object store, to be running already, as
// their addresses and port go into the values. The map is built anew on each call, so a caller may
// alter its copy.
std::map<std::string, std::string> CacheMountWorld::storeOptions() const {
  std::map<std::string, std::string> o = {
      {"fs.xengine", "vozedevo"},
      {"fs.vozedevo.namespace.rpc.address", impl_->cluster.address(CacheService::kNamespace)},
      {"fs.vozedevo.namespace.heartbeat.interval", std::to_string(impl_->options.heartbeat.count())},
      {"fs.vozedevo.tmp.data.cleaner.enable", "false"},
      {"fs.qvo.tmp.data.cleaner.enable", "false"},
      {"fs.qvo.metrics.level", "0"},
  };
  if (impl_->objects) {
    const std::string endpoint = "localhost:" + std::to_string(impl_->objects->server().port());
    // The endpoint and keys are given twice, once under the general fs.vos names and once under
    // names made for this bucket. Here the endpoint is plain "localhost:port", without the bucket
    // name that namespaceRoot puts in front.
    const std::string bucket = "fs.vozedevo.vos.bucket." + impl_->options.bucket;
    o.insert({{"fs.vos.endpoint", endpoint},
              {"fs.vos.accessKeyId", kAccessKey},
              {"fs.vos.accessKeySecret", kSecret},
              {"fs.qvo.https.enable", "false"},
              {"fs.qvo.retry.count", "0"},
              {bucket + ".endpoint", endpoint},
              {bucket + ".accessKeyId", kAccessKey},
              {bucket + ".accessKeySecret", kSecret},
              {"fs.vozedevo.filestore.https.enable", "false"}});
  }
  return o;
}

std::string CacheMountWorld::storeUri() const { return "tarvo://ns/"; }

std::string CacheMountWorld::product(const std::string& leaf) const {
  return joined("tarvo://ns/" + impl_->options.name, leaf);
}

std::string CacheMountWorld::backend(const std::string& leaf) const { return joined(impl_->realPath, leaf); }

std::string CacheMountWorld::namespaceUrl(const std::string& leaf) const { return joined(impl_->namespaceRoot, leaf); }

std::string CacheMountWorld::realPath() const { return impl_->realPath; }

// Polls every 2 ms until the store is seen using the cache, and returns false at the timeout. What
// counts as seen depends on the options: namespace heartbeats for a hash-ring cache set, otherwise
// requests that reach the namespace or, without a cache set, a plain successful status. A zero
// timeout returns false without probing.
bool CacheMountWorld::ready(void* store, std::chrono::milliseconds timeout) {
  const std::string root = product("");
  const auto until = std::chrono::steady_clock::now() + timeout;
  if (impl_->options.cache_set && impl_->options.cache_strategy == kCacheHashRing) {
    const auto namespaceBeats = [this] {
      std::size_t n = 0;
      for (const auto& beat : impl_->cluster.heartbeats()) n += beat.service == CacheService::kNamespace ? 1 : 0;
      return n;
    };
    // The heartbeat log may already hold beats from before this call, so the wait is for two more
    // than are there now: with 3 logged, it ends at 5.
    const std::size_t before = namespaceBeats();
    while (std::chrono::steady_clock::now() < until) {
      if (namespaceBeats() >= before + 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Statuses reach the namespace under ONCE only; an open for read does under every policy.
  const bool byOpen = impl_->options.cache_set && impl_->options.meta_policy != kCacheMetaOnce;
  while (std::chrono::steady_clock::now() < until) {
    // Counted before this round's calls, so that requests logged earlier can't pass for an answer
    // to this probe.
    const std::size_t asked = impl_->ns.requests(byOpen ? 3004 : 3009).size();
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
    qvo_file_status_t s = qvo_getFileStatus(ctx, root.c_str(), nullptr);
    if (s != nullptr) qvo_freeFileStatus(s);
    // The open is tried only when the status call left no error in the context. Both results are
    // freed before the context they were obtained with.
    if (byOpen && qvo_getHandleCtxErrorCode(ctx) == 0) {
      qvo_io_context_t io = qvo_open(ctx, root.c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
      if (io != nullptr) qvo_freeIOContext(io);
    }
    qvo_freeHandleCtx(ctx);
    // By open, a new 3004 request is enough, whether or not the open succeeded. By status, a
    // result is required, and with a cache set a new 3009 request as well, since a status alone
    // wouldn't show that the namespace was asked.
    const bool served = byOpen ? impl_->ns.requests(3004).size() > asked
                               : s != nullptr && (!impl_->options.cache_set || impl_->ns.requests(3009).size() > asked);
    if (served) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::uint64_t CacheMountWorld::storageBytesServed() const { return impl_->cluster.bytesServed(); }

std::optional<std::uint64_t> CacheMountWorld::backendBytesRead() const { return impl_->tree->bytesRead(); }

// The two counters are reset one after the other, not as one step, so reads still running may be
// counted in one and not the other. Call it when the store is idle.
void CacheMountWorld::resetCounters() {
  impl_->cluster.resetBytesServed();
  impl_->tree->resetBytesRead();
}

}  // namespace qvtest
