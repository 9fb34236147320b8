// The object-store back ends of the conformance suite: the fake object store in the vendor
// dialect (vos://) and in the S3 dialect (s3://), both addressed by virtual host, and s3rver, an
// S3 server nobody here wrote (s3://, path style, version-2 signatures, which it checks). Each
// server starts on first use and serves the whole test program; they listen on 127.0.0.1 only.
//
// What s3rver cannot serve is listed on its back end below (Backend::cannotServe), with the reason;
// those cases are skipped there, saying why.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "fs_conformance.h"
#include "helpers/s3rver_process.h"
#include "testing/fake_object_store.h"
#include "testing/loopback_name.h"

namespace conformance {
namespace {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;
using qvo::testing::S3rverProcess;

// The fake's own test keys (not a secret of anything real).
constexpr const char* kAccessKey = "AKIDCONFORMANCE";
constexpr const char* kSecret = "conformance/Secret+Key=";
constexpr const char* kBucket = "conformance";

// The servers, started once, stopped when the program's tests end.
struct Servers {
  std::mutex mutex;
  std::unique_ptr<FakeObjectStore> vos;
  std::unique_ptr<FakeObjectStore> s3;
  std::vector<std::unique_ptr<qvtest::LoopbackName>> bucketHosts;
  bool s3rverTried = false;
  std::unique_ptr<S3rverProcess> s3rver;
  std::string s3rverWhy;

  static Servers& get() {
    static Servers servers;
    return servers;
  }

  // Both fakes, with the virtual-host names of the bucket leading to them.
  void startFakes() {
    std::lock_guard<std::mutex> lock(mutex);
    if (vos) return;
    auto make = [](ObjectDialect dialect) {
      auto store = std::make_unique<FakeObjectStore>(
          FakeObjectStore::Options{.dialect = dialect, .credentials = {{kAccessKey, kSecret, "", false}}});
      store->createBucket(kBucket);
      return store;
    };
    vos = make(ObjectDialect::kVos);
    s3 = make(ObjectDialect::kS3);
    for (FakeObjectStore* store : {vos.get(), s3.get()}) {
      bucketHosts.push_back(
          std::make_unique<qvtest::LoopbackName>(std::string(kBucket) + ".localhost", store->server().port()));
    }
  }

  // Empty when s3rver runs, else why not.
  std::string startS3rver() {
    std::lock_guard<std::mutex> lock(mutex);
    if (s3rverTried) return s3rverWhy;
    s3rverTried = true;
    s3rverWhy = S3rverProcess::unavailableReason(QVO_S3RVER_MODULES);
    if (!s3rverWhy.empty()) return s3rverWhy;
    s3rver = std::make_unique<S3rverProcess>(
        S3rverProcess::Options{QVO_S3RVER_MODULES, QVO_S3RVER_LAUNCHER, kAccessKey, kSecret});
    if (s3rver->port() <= 0) {
      s3rverWhy = "s3rver did not start: " + s3rver->error();
      s3rver.reset();
    } else if (!s3rver->createBucket(kBucket, &s3rverWhy)) {
      s3rverWhy = "s3rver did not make the bucket: " + s3rverWhy;
      s3rver.reset();
    }
    return s3rverWhy;
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex);
    bucketHosts.clear();
    vos.reset();
    s3.reset();
    s3rver.reset();
  }
};

class ServersEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { Servers::get().stop(); }
};
[[maybe_unused]] const auto* const kServers = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

// Settings every object-store back end shares: the keys, plain HTTP to the loopback server, no
// retries (a fault shows at once), no background cleaner or metrics threads.
std::map<std::string, std::string> commonSettings(const std::string& scheme, const std::string& endpoint) {
  return {
      {"fs." + scheme + ".endpoint", endpoint},
      {"fs." + scheme + ".accessKeyId", kAccessKey},
      {"fs." + scheme + ".accessKeySecret", kSecret},
      {"fs.qvo.https.enable", "false"},
      {"fs.qvo.retry.count", "0"},
      {"fs.qvo.tmp.data.cleaner.enable", "false"},
      {"fs.qvo.metrics.level", "0"},
  };
}

// A fresh working directory name per test: the objects of earlier tests never show.
std::string uniqueBase(const std::string& scheme) {
  static std::atomic<int> next{0};
  return scheme + "://" + kBucket + "/p" + std::to_string(::getpid()) + "t" + std::to_string(next++);
}

Backend objectBackend(const std::string& name, const std::string& scheme) {
  Backend b;
  b.name = name;
  b.storeUri = scheme + "://" + kBucket + "/";
  b.rootUri = b.storeUri;
  b.makeBase = [scheme] { return uniqueBase(scheme); };
  b.baseThroughStore = true;
  b.impliedDirs = true;
  b.markers = true;
  b.renameCopies = true;
  b.dirLayerCodes = true;
  b.replacesWholeFiles = true;
  b.closedStreamCode = 3005;
  b.closeIsIdempotent = true;
  return b;
}

}  // namespace

std::vector<Backend> objectStoreBackends() {
  Backend vos = objectBackend("VosFake", "vos");
  vos.appendWinsOverOverwrite = true;
  vos.settings = [] {
    Servers::get().startFakes();
    return commonSettings("vos", "localhost:" + std::to_string(Servers::get().vos->server().port()));
  };

  Backend s3 = objectBackend("S3Fake", "s3");
  s3.appendRefused = true;
  s3.untimedDirs = true;
  s3.settings = [] {
    Servers::get().startFakes();
    return commonSettings("s3", "localhost:" + std::to_string(Servers::get().s3->server().port()));
  };

  // Path style against a plain S3 server: version-2 signatures sign the path, not the host.
  Backend s3rver = objectBackend("S3rver", "s3");
  s3rver.appendRefused = true;
  s3rver.untimedDirs = true;
  // Its file-system store fails a delete-multiple naming nested directory markers ("d/", "d/e/"
  // and "d/e/f" together) with 500 InternalError; one by one they go. It removes the keys of one
  // request at the same time, each pruning the folders it emptied, and they race: the same 500
  // comes now and then at the end of a directory rename, whose copies are all made.
  s3rver.cannotServe["remove_non_empty_dir_recursively"] =
      "s3rver answers 500 InternalError to a delete-multiple naming nested directory markers";
  for (const char* name : {"rename_dir_with_contents", "rename_dir_onto_empty_dir", "rename_dir_onto_non_empty_dir"}) {
    s3rver.cannotServe[name] =
        "s3rver answers 500 InternalError now and then to the delete-multiple of a renamed directory's nested keys";
  }
  s3rver.unavailable = [] { return Servers::get().startS3rver(); };
  s3rver.settings = [] {
    auto settings = commonSettings("s3", "127.0.0.1:" + std::to_string(Servers::get().s3rver->port()));
    settings["fs.s3.second.level.domain.enable"] = "true";
    settings["fs.s3.signer.version"] = "2";
    return settings;
  };
  return {vos, s3, s3rver};
}

}  // namespace conformance
