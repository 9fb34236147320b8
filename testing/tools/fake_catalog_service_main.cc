// Runs the fake catalog service as a process, with a fake object store (vendor dialect) beside it
// that holds the data of seeded volumes.
//
//   qvo_fake_catalog_service [--port N] [--tls] [--key AK:SECRET[:TOKEN]]... [--catalog NAME]
//                            [--volume ID=LOCATION]... [--public-domain SUFFIX] [--region R]
//                            [--full-uri-paths] [--seed DIR]
//
// --volume adds a volume to the catalog named by the --catalog before it ("catalog" by default);
// LOCATION is "vos://BUCKET/PREFIX". --seed copies a local directory into the last volume: its
// tree as file records, its files as objects under the storage location. The keys sign both
// services. --region is the region of derived signing keys; --full-uri-paths names entries by
// their full volume URI.
//
// Prints "catalog=127.0.0.1:PORT object=127.0.0.1:PORT ca=<PEM file or ->" once both listen,
// then serves until SIGINT or SIGTERM. Listens on 127.0.0.1 only.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/fake_catalog_service.h"
#include "testing/fake_object_store.h"
#include "termination_signals.h"

namespace {

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "qvo_fake_catalog_service: " << why << "\n"
            << "usage: qvo_fake_catalog_service [--port N] [--tls] [--key AK:SECRET[:TOKEN]]...\n"
               "       [--catalog NAME] [--volume ID=LOCATION]... [--public-domain SUFFIX] [--region R]\n"
               "       [--full-uri-paths] [--seed DIR]\n";
  std::exit(2);
}

struct VolumeArg {
  std::string catalog;
  std::string id;
  std::string location;
};

// "vos://bucket/prefix" -> bucket, "prefix" (no trailing slash).
bool splitLocation(const std::string& location, std::string& bucket, std::string& prefix) {
  size_t scheme = location.find("://");
  if (scheme == std::string::npos) return false;
  std::string rest = location.substr(scheme + 3);
  size_t slash = rest.find('/');
  bucket = rest.substr(0, slash);
  prefix = slash == std::string::npos ? "" : rest.substr(slash + 1);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  return !bucket.empty();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qvo::testing;
  FakeCatalogService::Options options;
  std::string catalog = "catalog";
  std::vector<VolumeArg> volumes;
  std::string seed;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value for " + a);
      return argv[++i];
    };
    if (a == "--port") {
      options.port = static_cast<std::uint16_t>(std::stoi(value()));
    } else if (a == "--tls") {
      options.tls = true;
    } else if (a == "--key") {
      std::string k = value();
      size_t c1 = k.find(':');
      if (c1 == std::string::npos) usage("--key takes AK:SECRET[:TOKEN]");
      size_t c2 = k.find(':', c1 + 1);
      CatalogKey key{k.substr(0, c1), k.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1), ""};
      if (c2 != std::string::npos) key.securityToken = k.substr(c2 + 1);
      options.keys.push_back(key);
    } else if (a == "--catalog") {
      catalog = value();
    } else if (a == "--volume") {
      std::string v = value();
      size_t eq = v.find('=');
      if (eq == std::string::npos) usage("--volume takes ID=LOCATION");
      volumes.push_back({catalog, v.substr(0, eq), v.substr(eq + 1)});
    } else if (a == "--public-domain") {
      options.publicDomain = value();
    } else if (a == "--region") {
      options.region = value();
    } else if (a == "--full-uri-paths") {
      options.fullUriPaths = true;
    } else if (a == "--seed") {
      seed = value();
    } else {
      usage("unknown argument " + a);
    }
  }
  if (!seed.empty() && volumes.empty()) usage("--seed needs a --volume");

  const qvtest::TerminationSignals signals;  // before any thread starts

  try {
    FakeCatalogService service(options);
    FakeObjectStore::Options objectOptions;
    objectOptions.dialect = ObjectDialect::kVos;
    objectOptions.tls = options.tls;
    // One CA for both services.
    if (options.tls) objectOptions.certificates = service.server().certificates();
    for (const auto& k : options.keys) objectOptions.credentials.push_back({k.accessKeyId, k.secret, k.securityToken});
    FakeObjectStore store(objectOptions);
    for (const auto& v : volumes) {
      service.addVolume(v.catalog, {.volumeId = v.id, .storageLocation = v.location, .volumeName = v.id});
      std::string bucket, prefix;
      if (!splitLocation(v.location, bucket, prefix)) usage("bad storage location " + v.location);
      if (!store.hasBucket(bucket)) store.createBucket(bucket);
    }
    if (!seed.empty()) {
      const VolumeArg& v = volumes.back();
      std::string bucket, prefix;
      splitLocation(v.location, bucket, prefix);
      namespace fs = std::filesystem;
      for (const auto& e : fs::recursive_directory_iterator(seed, fs::directory_options::skip_permission_denied)) {
        std::string rel = "/" + fs::relative(e.path(), seed).generic_string();
        if (e.is_symlink()) continue;  // never followed out of the seed directory
        if (e.is_directory()) {
          service.mkdir(v.catalog, v.id, rel);
        } else if (e.is_regular_file()) {
          std::ifstream in(e.path(), std::ios::binary);
          std::ostringstream data;
          data << in.rdbuf();
          CatalogFileEntry entry;
          entry.length = static_cast<int64_t>(data.str().size());
          entry.modificationTime = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       fs::last_write_time(e.path()).time_since_epoch())
                                       .count();
          service.putFile(v.catalog, v.id, rel, entry);
          store.putObject(bucket, (prefix.empty() ? "" : prefix + "/") + rel.substr(1), data.str());
        }
      }
    }
    std::cout << "catalog=" << service.endpoint() << " object=127.0.0.1:" << store.server().port()
              << " ca=" << (options.tls ? service.server().certificates().caCertFile() : "-") << std::endl;
    signals.wait();
  } catch (const std::exception& e) {
    std::cerr << "qvo_fake_catalog_service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
