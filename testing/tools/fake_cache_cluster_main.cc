// Runs the fake cache cluster as a process for demos, benchmarks and programs in other languages.
//
//   qvo_fake_cache_cluster [--namespaces N] [--active I] [--storages N] [--mount PATH=UNDER]...
//                          [--mount-version V] [--cache-set NAME=PATH]... [--zstd]
//
// Prints "namespace=<i> address=<host:port> role=active|standby" per namespace node,
// "storage=<i> address=<host:port> storage_id=<id> transfer=<host:port>" per storage node,
// "peer=<host:port>", then "namespaces=<host:port,...>" once every node listens, and serves until
// SIGINT or SIGTERM. --zstd compresses the connect and heartbeat replies. It listens on 127.0.0.1
// only.
#include <cstdlib>
#include <iostream>
#include <string>

#include "testing/fake_cache_cluster.h"
#include "termination_signals.h"

namespace {

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "qvo_fake_cache_cluster: " << why << "\n"
            << "usage: qvo_fake_cache_cluster [--namespaces N] [--active I] [--storages N]\n"
               "       [--mount PATH=UNDER]... [--mount-version V] [--cache-set NAME=PATH]... [--zstd]\n";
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

std::pair<std::string, std::string> pairOf(const std::string& text, const std::string& what) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) usage(what + " takes A=B");
  return {text.substr(0, eq), text.substr(eq + 1)};
}

}  // namespace

int main(int argc, char** argv) {
  using qvtest::CacheService;
  qvtest::FakeCacheCluster::Options options;
  std::vector<qvtest::CacheMount> mounts;
  std::vector<qvtest::CacheSetEntry> sets;
  std::int64_t mountVersion = 0;
  bool zstd = false;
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
      e.real_path = path;
      sets.push_back(e);
    } else if (a == "--zstd") {
      zstd = true;
    } else {
      usage("unknown argument " + a);
    }
  }
  if (options.active_namespace >= options.namespace_nodes) usage("--active names no namespace node");

  const qvtest::TerminationSignals signals;  // before any thread starts

  try {
    qvtest::FakeCacheCluster cluster(options);
    auto view = cluster.view();
    view.mount_version = mountVersion;
    if (!mounts.empty()) view.mounts = mounts;
    if (!sets.empty()) view.cache_sets = sets;
    cluster.setView(view);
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
                << "\n";
    std::cout << "peer=" << cluster.address(CacheService::kPeer, 0) << "\n";
    std::cout << "namespaces=" << cluster.namespaceAddresses() << std::endl;
    signals.wait();
  } catch (const std::exception& e) {
    std::cerr << "qvo_fake_cache_cluster: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
