// The tarvo:// mount world of the cache store benchmark as a process of its own, so that the fake
// cluster's and the fake object store's work is not the client's: a mount "/<name>" of a prefix of
// the fake object store under a DISTRIBUTED cache set (write-through, metadata ONCE), its handlers
// answering on the servers' I/O threads (four per server, QVO_BENCH_WORLD_IO_THREADS to change).
//
//   qvo_bench_cache_world [--name NAME]
//
// Prints "option <key> <value>" per store option, "product <uri>" and "backend <uri>" of the leaf
// "file", "port <object store port>", "bucket <name>", "storage <address>" and "datadir <dir>" of
// its storage node, then "ready". Then it reads commands on stdin, one a line, and answers each
// with one line: "counters" gives "served <bytes> backend <bytes>" (the storage node's served
// bytes, the object store's bytes read; "-" where unknown), "reset" resets them and gives "ok",
// "settle" waits for the dynamic caches the storage node took (it answers them first) and gives
// "ok" ("late" after 30 s), "locks" gives "locks" and, per read lock granted so far, " <blocklet>
// <container> <offset> <size>". It ends at the end of its input.
#include <chrono>
#include <iostream>
#include <string>

#include "bench_figures.h"
#include "testing/cache_mount_world.h"
#include "testing/fake_cache_cluster.h"
#include "testing/fake_object_store.h"

int main(int argc, char** argv) {
  qvtest::CacheMountWorldOptions options;
  options.backend = qvtest::CacheMountBackend::kObjectStore;
  options.write_policy = qvtest::kCacheWriteThrough;
  options.meta_policy = qvtest::kCacheMetaOnce;
  options.answer_on_io_thread = true;
  // The client reads and writes over several connections at once, as it does from the object store.
  options.io_threads = static_cast<int>(qvo_bench::envNumber("QVO_BENCH_WORLD_IO_THREADS", 4));
  bool clusterOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cluster") {
      clusterOnly = true;
    } else if (a == "--name" && i + 1 < argc) {
      options.name = argv[++i];
    } else {
      std::cerr << "usage: qvo_bench_cache_world [--name NAME | --cluster]\n";
      return 2;
    }
  }
  try {
    if (clusterOnly) {
      qvtest::FakeCacheCluster cluster{qvtest::FakeCacheCluster::Options{
          .namespace_nodes = 1,
          .storage_nodes = 1,
          .answer_on_io_thread = true,
          .io_threads = 4,  // the writer sends several blocklets at once, each over a connection of its own
          .keep_transmitted = false}};
      std::cout << "namespace=" << cluster.address(qvtest::CacheService::kNamespace)
                << " storage=" << cluster.address(qvtest::CacheService::kStorage) << std::endl;
      for (std::string line; std::getline(std::cin, line);) {
      }
      return 0;
    }
    qvtest::CacheMountWorld world(options);
    for (const auto& [k, v] : world.storeOptions()) std::cout << "option " << k << " " << v << "\n";
    std::cout << "product " << world.product("file") << "\n"
              << "backend " << world.backend("file") << "\n"
              << "port " << world.objectStore()->server().port() << "\n"
              << "bucket " << options.bucket << "\n"
              << "storage " << world.cluster().address(qvtest::CacheService::kStorage) << "\n"
              << "datadir " << world.cluster().dataDir(0) << "\n"
              << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
      if (line == "counters") {
        const auto backend = world.backendBytesRead();
        std::cout << "served " << world.storageBytesServed() << " backend "
                  << (backend ? std::to_string(*backend) : std::string("-")) << std::endl;
      } else if (line == "locks") {
        std::cout << "locks";
        for (const auto& l : world.cluster().grantedLocks()) {
          std::cout << " " << l.blocklet_id << " " << l.container_path << " " << l.offset << " " << l.size;
        }
        std::cout << std::endl;
      } else if (line == "reset") {
        world.resetCounters();
        std::cout << "ok" << std::endl;
      } else if (line == "settle") {
        const bool done = world.cluster().waitDynamicCaches(std::chrono::seconds(30));
        std::cout << (done ? "ok" : "late") << std::endl;
      } else {
        std::cout << "unknown " << line << std::endl;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "qvo_bench_cache_world: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
