// Runs the fake cache cluster as a process for demos, benchmarks and programs in other languages.
//
//   qvo_fake_cache_cluster [--namespaces N] [--active I] [--storages N] [--mount PATH=UNDER]...
//                          [--mount-version V] [--cache-set NAME=PATH]... [--zstd]
//                          [--strategy S] [--write-policy P] [--meta-policy P] [--read-policy P]
//                          [--object-key AK:SECRET] [--log FILE]
//
// Its namespace serves the file-system calls of the cache. A mount of a local directory
// ("local:///<absolute path>", which must exist) or of an object-store prefix ("vos://BUCKET[/PREFIX]")
// is served from that back end: the directory itself, or a fake object store in the vendor dialect
// that the process runs (each such bucket created in it; --object-key gives the key it accepts,
// none: it takes any request; GET /_fake/journal answers the requests it served, as
// qvo_fake_object_store does). Other paths are the namespace's own tree, empty at the start. A
// dynamic cache a client asks of a storage node loads the blocklets it names from the back end of
// the mount that holds the file.
//
// A cache set covers PATH (a mount point or a path below one: its real path lies below the mount's
// back end) with the policies the flags name, the same for every set: strategy DISTRIBUTED (the
// default), DHT or LOCAL_CACHE; write policy WRITE_AROUND (the default), WRITE_THROUGH,
// WRITE_ASYNC or CACHE_ONLY; metadata policy ALWAYS (the default), ONCE, NEVER or TTL; read policy
// CACHE_ASIDE (the default), P2P, NONE or HIT_ONLY.
//
// Prints "namespace=<i> address=<host:port> role=active|standby" per namespace node,
// "storage=<i> address=<host:port> storage_id=<id> transfer=<host:port> data_dir=<path>" per storage
// node (data_dir: the directory its containers lie below, what a short-circuit read's
// client.shortcircuit.data.dirs names),
// "peer=<host:port>", "objects=<host:port>" when it runs the object store, then
// "namespaces=<host:port,...>" once every node listens, and serves until SIGINT or SIGTERM.
// --zstd compresses the connect and heartbeat replies. --log writes the requests served, when it
// ends, one line each: "<service> <method id> user=<name> code=<error code, 0 for a reply>"; the
// line of a download (transfer 5 or 7) names the data bytes it answered before the code,
// "data=<bytes>". It listens on 127.0.0.1 only.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "termination_signals.h"
#include "testing/cache_backing_tree.h"
#include "testing/fake_cache_cluster.h"
#include "testing/fake_cache_namespace.h"
#include "testing/fake_object_store.h"

namespace {

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "qvo_fake_cache_cluster: " << why << "\n"
            << "usage: qvo_fake_cache_cluster [--namespaces N] [--active I] [--storages N]\n"
               "       [--mount PATH=UNDER]... [--mount-version V] [--cache-set NAME=PATH]... [--zstd]\n"
               "       [--strategy S] [--write-policy P] [--meta-policy P] [--read-policy P]\n"
               "       [--object-key AK:SECRET] [--log FILE]\n";
  std::exit(2);
}

long long number(const std::string& text, const std::string& what, long long lo, long long hi) {
  try {
    std::size_t used = 0;
    const long long v = std::stoll(text, &used);
    if (used != text.size() || v < lo || v > hi) throw std::invalid_argument(text);
    return v;
  } catch (const std::exception&) {
    usage(what + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi));
  }
}

std::pair<std::string, std::string> pairOf(const std::string& text, const std::string& what, char sep = '=') {
  const auto at = text.find(sep);
  if (at == std::string::npos || at == 0) usage(what + " takes A" + sep + "B");
  return {text.substr(0, at), text.substr(at + 1)};
}

// The value of a policy name, in the order of the cluster's enumeration.
template <std::size_t N>
int policy(const std::string& text, const std::string& what, const std::array<const char*, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) return static_cast<int>(i);
  }
  std::string all;
  for (const char* n : names) all += std::string(all.empty() ? "" : ", ") + n;
  usage(what + " takes one of " + all);
}

// The log's lines, see above.
bool writeLog(const std::string& file, const std::vector<qvtest::CacheLogEntry>& log) {
  std::ofstream out(file);
  for (const auto& e : log) {
    static constexpr const char* kServices[] = {"namespace", "storage", "transfer", "peer"};
    const int code = e.outcome == qvtest::CacheOutcome::kReply ? 0 : (e.error_code != 0 ? e.error_code : -1);
    out << kServices[static_cast<int>(e.service)] << " " << e.method_id << " user=" << e.user;
    // A download's reply is its data alone.
    if (e.service == qvtest::CacheService::kTransfer && (e.method_id == 5 || e.method_id == 7)) {
      out << " data=" << (code == 0 ? e.reply_size : 0);
    }
    out << " code=" << code << "\n";
  }
  return static_cast<bool>(out.flush());
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string withoutTrailingSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The real path of a cache set on `path`: below the back end of the mount that holds it, the
// longest mount point first; `path` itself when no mount holds it.
std::string realPathOf(const std::string& path, const std::vector<qvtest::CacheMount>& mounts) {
  const qvtest::CacheMount* best = nullptr;
  for (const auto& m : mounts) {
    const std::string point = withoutTrailingSlashes(m.mount_point);
    const bool holds = path == point || (startsWith(path, point) && (point == "/" || path[point.size()] == '/'));
    if (holds && (best == nullptr || point.size() > withoutTrailingSlashes(best->mount_point).size())) best = &m;
  }
  if (best == nullptr) return path;
  const std::string point = withoutTrailingSlashes(best->mount_point);
  return withoutTrailingSlashes(best->under_path) + (point == "/" ? path : path.substr(point.size()));
}

// "vos://BUCKET[/PREFIX]" as bucket and prefix (no '/' at either end); none for another URI.
std::optional<std::pair<std::string, std::string>> objectMount(const std::string& under) {
  const std::string scheme = "vos://";
  if (!startsWith(under, scheme)) return std::nullopt;
  const std::string rest = withoutTrailingSlashes(under.substr(scheme.size()));
  const auto slash = rest.find('/');
  std::string bucket = rest.substr(0, slash);
  std::string prefix = slash == std::string::npos ? "" : rest.substr(slash + 1);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  if (bucket.empty() || bucket.find(':') != std::string::npos) usage("a vos:// mount names a bucket: vos://BUCKET[/PREFIX]");
  return std::make_pair(bucket, prefix);
}

}  // namespace

int main(int argc, char** argv) {
  using qvtest::CacheService;
  qvtest::FakeCacheCluster::Options options;
  std::vector<qvtest::CacheMount> mounts;
  std::vector<qvtest::CacheSetEntry> sets;
  std::int64_t mountVersion = 0;
  bool zstd = false;
  qvtest::CacheSetEntry policies;
  policies.read_cache_replica = 1;
  policies.write_cache_replica = 1;
  std::optional<std::pair<std::string, std::string>> objectKey;
  std::string logFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value for " + a);
      return argv[++i];
    };
    if (a == "--namespaces") {
      options.namespace_nodes = static_cast<int>(number(value(), a, 1, 64));
    } else if (a == "--active") {
      options.active_namespace = static_cast<int>(number(value(), a, 0, 63));
    } else if (a == "--storages") {
      options.storage_nodes = static_cast<int>(number(value(), a, 1, 64));
    } else if (a == "--mount") {
      auto [path, under] = pairOf(value(), a);
      qvtest::CacheMount m;
      m.mount_point = path;
      m.under_path = under;
      mounts.push_back(m);
    } else if (a == "--mount-version") {
      mountVersion = number(value(), a, -1, INT64_MAX);
    } else if (a == "--cache-set") {
      auto [name, path] = pairOf(value(), a);
      qvtest::CacheSetEntry e;
      e.name = name;
      e.path = path;
      sets.push_back(e);
    } else if (a == "--strategy") {
      policies.cache_strategy = policy(value(), a, std::array{"DISTRIBUTED", "DHT", "LOCAL_CACHE"});
    } else if (a == "--write-policy") {
      policies.write_policy =
          policy(value(), a, std::array{"WRITE_AROUND", "WRITE_THROUGH", "WRITE_ASYNC", "CACHE_ONLY"});
    } else if (a == "--meta-policy") {
      policies.meta_policy = policy(value(), a, std::array{"ALWAYS", "ONCE", "NEVER", "TTL"});
    } else if (a == "--read-policy") {
      policies.read_policy = policy(value(), a, std::array{"CACHE_ASIDE", "P2P", "NONE", "HIT_ONLY"});
    } else if (a == "--object-key") {
      objectKey = pairOf(value(), a, ':');
    } else if (a == "--log") {
      logFile = value();
    } else if (a == "--zstd") {
      zstd = true;
    } else {
      usage("unknown argument " + a);
    }
  }
  if (options.active_namespace >= options.namespace_nodes) usage("--active names no namespace node");
  for (auto& e : sets) {
    const std::string name = e.name, path = e.path;
    e = policies;
    e.name = name;
    e.path = path;
    e.real_path = realPathOf(path, mounts);
  }
  // The mounts' back ends, checked before anything starts: a local directory that exists, or a
  // bucket and key prefix.
  std::vector<std::string> localDirs(mounts.size());
  std::vector<std::optional<std::pair<std::string, std::string>>> objectPrefixes(mounts.size());
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    const auto& m = mounts[i];
    objectPrefixes[i] = objectMount(m.under_path);
    if (!startsWith(m.under_path, "local://")) continue;
    const std::string dir = withoutTrailingSlashes(m.under_path.substr(std::string("local://").size()));
    std::error_code ec;
    if (dir.empty() || dir[0] != '/' || !std::filesystem::is_directory(dir, ec)) {
      usage("--mount " + m.mount_point + "=" + m.under_path + ": no such directory");
    }
    localDirs[i] = dir;
  }
  options.locations_from_reports = true;

  const qvtest::TerminationSignals signals;  // before any thread starts

  try {
    qvtest::FakeCacheCluster cluster(options);
    qvtest::FakeCacheNamespace ns(cluster);
    std::unique_ptr<qvo::testing::FakeObjectStore> objects;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
      if (!localDirs[i].empty()) {
        ns.back("local://" + localDirs[i], qvtest::localBackingTree(localDirs[i]));
        continue;
      }
      const auto& bucketPrefix = objectPrefixes[i];
      if (!bucketPrefix) continue;
      if (!objects) {
        qvo::testing::FakeObjectStore::Options o;
        o.dialect = qvo::testing::ObjectDialect::kVos;
        if (objectKey) o.credentials.push_back({objectKey->first, objectKey->second, "", false});
        objects = std::make_unique<qvo::testing::FakeObjectStore>(std::move(o));
        objects->serveJournal();
      }
      const auto& [bucket, prefix] = *bucketPrefix;
      if (!objects->hasBucket(bucket)) objects->createBucket(bucket);
      auto tree = qvtest::objectStoreBackingTree(*objects, bucket, prefix);
      // The cache names an object path at the namespace with the endpoint it reached the bucket
      // on: the virtual host of the bucket on either loopback name.
      const std::string keys = prefix.empty() ? std::string() : "/" + prefix;
      const std::string port = std::to_string(objects->server().port());
      for (const std::string& host : {std::string(), ".localhost:" + port, ".127.0.0.1:" + port}) {
        ns.back("vos://" + bucket + host + keys, tree);
      }
    }
    auto view = cluster.view();
    view.mount_version = mountVersion;
    if (!mounts.empty()) view.mounts = mounts;
    if (!sets.empty()) view.cache_sets = sets;
    cluster.setView(view);
    // A dynamic cache loads the blocklets it names from the mount's back end.
    cluster.setDynamicCacheSource(ns.backedSource());
    if (zstd) {
      for (int id : {1003, 1004}) cluster.setReplyEncoding(CacheService::kNamespace, id, qvtest::CacheReplyEncoding::kZstd);
      for (int id : {1001, 1002}) cluster.setReplyEncoding(CacheService::kStorage, id, qvtest::CacheReplyEncoding::kZstd);
    }
    for (int i = 0; i < cluster.nodes(CacheService::kNamespace); ++i)
      std::cout << "namespace=" << i << " address=" << cluster.address(CacheService::kNamespace, i)
                << " role=" << (i == options.active_namespace ? "active" : "standby") << "\n";
    for (int i = 0; i < cluster.nodes(CacheService::kStorage); ++i)
      std::cout << "storage=" << i << " address=" << cluster.address(CacheService::kStorage, i)
                << " storage_id=" << cluster.storageId(i) << " transfer=" << cluster.address(CacheService::kTransfer, i)
                << " data_dir=" << cluster.dataDir(i) << "\n";
    std::cout << "peer=" << cluster.address(CacheService::kPeer, 0) << "\n";
    if (objects) std::cout << "objects=" << objects->endpoint() << "\n";
    std::cout << "namespaces=" << cluster.namespaceAddresses() << std::endl;
    signals.wait();
    cluster.setDynamicCacheSource({});  // before the object store goes
    if (!logFile.empty() && !writeLog(logFile, cluster.log())) {
      std::cerr << "qvo_fake_cache_cluster: cannot write " << logFile << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "qvo_fake_cache_cluster: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
