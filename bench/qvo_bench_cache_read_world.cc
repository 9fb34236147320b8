// A fake of the cached read benchmark as a process of its own, so that its work is neither the
// client's nor slows the other fake: with --cluster a fake cache cluster (one namespace node,
// storage node 0 the client's own, node 1 a remote one) holding every blocklet of file BLOB on
// both nodes (blocklet i the bench bytes of i under SEED); with --objects the fake object store
// (keys AK:SK) holding the same bytes as vos://bench/file.
//
//   qvo_bench_cache_read_world --cluster|--objects --bytes N --blob BLOB --seed SEED
//
// Prints one line once it serves, "namespace=<address> storage0=<address> transfer0=<address>
// transfer1=<address> datadir0=<directory>" or "port=<object store port>", then ends (its
// containers removed) at the end of its input. A SIGTERM is ignored, so that the containers go
// whichever way the bench ends.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "bench_cache_objects.h"
#include "testing/fake_cache_cluster.h"

int main(int argc, char** argv) {
  int64_t bytes = 0;
  int64_t seed = 0;
  std::string blob;
  bool cluster = false, objects = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cluster") {
      cluster = true;
    } else if (a == "--objects") {
      objects = true;
    } else if (a == "--bytes" && i + 1 < argc) {
      bytes = std::atoll(argv[++i]);
    } else if (a == "--blob" && i + 1 < argc) {
      blob = argv[++i];
    } else if (a == "--seed" && i + 1 < argc) {
      seed = std::atoll(argv[++i]);
    } else {
      std::cerr << "usage: qvo_bench_cache_read_world --cluster|--objects --bytes N --blob BLOB --seed SEED\n";
      return 2;
    }
  }
  const int64_t blocklet = cacheBenchBlockletSize();
  if (bytes <= 0 || bytes % blocklet != 0 || blob.empty() || cluster == objects) {
    std::cerr << "qvo_bench_cache_read_world: one of --cluster and --objects, --blob and --bytes (a positive "
                 "number of whole blocklets) needed\n";
    return 2;
  }
  std::signal(SIGTERM, SIG_IGN);
  try {
    std::unique_ptr<qvtest::FakeCacheCluster> fake;
    std::unique_ptr<qvo::testing::FakeObjectStore> store;
    if (cluster) {
      // Written-back blocklets are checked and dropped: nothing reads them back here.
      fake = std::make_unique<qvtest::FakeCacheCluster>(qvtest::FakeCacheCluster::Options{
          .namespace_nodes = 1, .storage_nodes = 2, .answer_on_io_thread = true, .keep_transmitted = false});
      for (int64_t i = 0; i < bytes / blocklet; ++i) {
        fake->putBlocklet({blob, static_cast<int32_t>(i), cacheBenchBlockletBytes(i, seed), {{0, 1}, {1, 1}}});
      }
      fake->setProxyNodes(fake->address(qvtest::CacheService::kTransfer, 1));
      std::cout << "namespace=" << fake->address(qvtest::CacheService::kNamespace)
                << " storage0=" << fake->address(qvtest::CacheService::kStorage, 0)
                << " transfer0=" << fake->address(qvtest::CacheService::kTransfer, 0)
                << " transfer1=" << fake->address(qvtest::CacheService::kTransfer, 1)
                << " datadir0=" << fake->dataDir(0) << std::endl;
    } else {
      std::string all;
      all.reserve(static_cast<std::size_t>(bytes));
      for (int64_t i = 0; i < bytes / blocklet; ++i) all += cacheBenchBlockletBytes(i, seed);
      store = makeCacheBenchObjectFake(std::move(all));
      std::cout << "port=" << store->server().port() << std::endl;
    }
    for (std::string line; std::getline(std::cin, line);) {
    }
  } catch (const std::exception& e) {
    std::cerr << "qvo_bench_cache_read_world: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
