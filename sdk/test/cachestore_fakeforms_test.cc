// Through the C interface on tarvo:// mounts of the fake cache cluster: a file another program
// replaces in the back end reads with its new bytes under the ALWAYS metadata policy, and a vos
// mount lists whole whichever form (with or without the endpoint) the namespace names its entries
// in, in process and with the fake cluster as a process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cachestore_capi_io.h"
#include "helpers/run_program.h"
#include "qvo_api.h"
#include "testing/cache_mount_world.h"
#include "testing/fake_cache_namespace.h"
#include "testing/fake_object_store.h"
#include "testing/loopback_name.h"

namespace cachestore_fakeforms_test {

using qvtest::CacheMountBackend;
using qvtest::CacheMountWorld;

using cachestore_capi_io::statusText;

// A store on tarvo:// made with `options`, for one user.
class Store {
 public:
  Store(const std::map<std::string, std::string>& options, const std::string& uri) {
    options_ = qvo_createOptions();
    for (const auto& [k, v] : options) qvo_setOption(options_, k.c_str(), v.c_str());
    store_ = qvo_createStore(options_, uri.c_str());
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
    qvo_init(ctx, "mend");
    initStatus_ = statusText(ctx);
    initialised_ = qvo_getHandleCtxErrorCode(ctx) == 0;
    qvo_freeHandleCtx(ctx);
  }
  ~Store() {
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  bool initialised() const { return initialised_; }
  const std::string& initStatus() const { return initStatus_; }
  qvo_store_t get() const { return store_; }

  // True once a status of `path` succeeds.
  bool statusSucceeds(const std::string& path, std::chrono::seconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
      qvo_file_status_t s = qvo_getFileStatus(ctx, path.c_str(), nullptr);
      qvo_freeHandleCtx(ctx);
      if (s != nullptr) {
        qvo_freeFileStatus(s);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void write(const std::string& path, const std::string& data) const {
    cachestore_capi_io::writeFile(store_, path, data);
  }
  std::string read(const std::string& path) const { return cachestore_capi_io::readFile(store_, path); }

  // The paths a listing of `dir` names, without a directory's trailing "/"; the listing's status
  // in `status`.
  std::set<std::string> list(const std::string& dir, std::string* status = nullptr) const {
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
    qvo_list_dir_result_t r = qvo_listDir(ctx, dir.c_str(), false, nullptr);
    if (status != nullptr) *status = statusText(ctx);
    std::set<std::string> out;
    for (int64_t i = 0; r != nullptr && i < qvo_getListDirResultSize(r); ++i) {
      std::string path = qvo_getFileStatusPath(qvo_getListDirFileStatus(r, static_cast<uint64_t>(i)));
      if (path.size() > 1 && path.back() == '/') path.pop_back();
      out.insert(std::move(path));
    }
    if (r != nullptr) qvo_freeListDirResult(r);
    qvo_freeHandleCtx(ctx);
    return out;
  }

 private:
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
  bool initialised_ = false;
  std::string initStatus_;
};

// Bytes that differ at every offset, seeded so that two files of one size differ too.
std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7 + seed * 37) & 0xff);
  return s;
}

// `got` holds `want`'s bytes; otherwise says where they part.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes read, " << want.size() << " expected, first differing at "
                                       << at;
}

// Under ALWAYS the namespace compares the back end with what it saw of a file on every status
// and gives a changed file a new identity; the client reads what the open's reply says.
class MendAlwaysReadTest : public ::testing::TestWithParam<CacheMountBackend> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.initialised()) << store_.initStatus();
    ASSERT_TRUE(world_.ready(store_.get())) << "the store never reached the mount under ALWAYS";
  }

  // Another program replaces the file below the mount in the back end.
  void replaceInBackEnd(const std::string& leaf, const std::string& data) {
    if (auto* objects = world_.objectStore()) {
      objects->putObject(world_.options().bucket, world_.options().prefix + "/" + leaf, data);
      return;
    }
    const std::string path = world_.directory() + "/" + leaf;
    const std::string staged = path + ".new";
    std::ofstream(staged, std::ios::binary | std::ios::trunc) << data;
    std::filesystem::rename(staged, path);
  }

  CacheMountWorld world_{{.backend = GetParam(),
                          .write_policy = qvtest::kCacheWriteThrough,
                          .meta_policy = qvtest::kCacheMetaAlways}};
  Store store_{world_.storeOptions(), world_.storeUri()};
};

TEST_P(MendAlwaysReadTest, FileReplacedInTheBackEndReadsWithItsNewBytes) {
  const std::string before = pattern(300 * 1024, 1);
  ASSERT_NO_FATAL_FAILURE(store_.write(world_.product("f"), before));
  ASSERT_FALSE(world_.cluster().addBlocklets().empty()) << "the written blocklets were reported";
  world_.resetCounters();
  EXPECT_TRUE(sameBytes(store_.read(world_.product("f")), before));
  EXPECT_GE(world_.storageBytesServed(), before.size()) << "the file as written is read from the cache";

  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"same size, other bytes", pattern(before.size(), 2)},
      {"longer", pattern(before.size() + 4096, 3)},
      {"shorter", pattern(1000, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replaceInBackEnd("f", c.data);
    EXPECT_TRUE(sameBytes(store_.read(world_.product("f")), c.data));
    // Read again: what the second read may take from the cache is the new file's.
    EXPECT_TRUE(sameBytes(store_.read(world_.product("f")), c.data));
  }
}

INSTANTIATE_TEST_SUITE_P(MendBackEnds, MendAlwaysReadTest,
                         ::testing::Values(CacheMountBackend::kLocalDirectory, CacheMountBackend::kObjectStore),
                         [](const auto& info) {
                           return info.param == CacheMountBackend::kLocalDirectory ? std::string("Local")
                                                                                   : std::string("Objects");
                         });

// A vos mount whose namespace names listed entries without the bucket's endpoint: the client
// takes them by their canonical form.
TEST(MendCacheListing, EntriesNamedWithoutTheEndpointAreListed) {
  CacheMountWorld world({.backend = CacheMountBackend::kObjectStore, .meta_policy = qvtest::kCacheMetaOnce});
  Store store(world.storeOptions(), world.storeUri());
  ASSERT_TRUE(store.initialised()) << store.initStatus();
  ASSERT_TRUE(world.ready(store.get()));
  const std::string& bucket = world.options().bucket;
  const std::string keys = world.options().prefix + "/d/";
  world.objectStore()->putObject(bucket, keys + "named-as-asked", "1");
  // The same directory as the namespace would name it without the endpoint, and one outside it.
  qvtest::CacheFilelet file;
  file.size = 2;
  file.id = "inode-bare";
  world.ns().addListingEntry(world.namespaceUrl("d"),
                             qvtest::FakeCacheNamespace::fileletStatus("vos://" + bucket + "/" + keys + "bare", file));
  world.ns().addListingEntry(world.namespaceUrl("d"),
                             qvtest::FakeCacheNamespace::fileletStatus("vos://" + bucket + "/elsewhere/x", file));
  std::string status;
  const auto listed = store.list(world.product("d"), &status);
  EXPECT_EQ(listed, (std::set<std::string>{world.product("d/named-as-asked"), world.product("d/bare")})) << status;
}

// "key=value" words of the lines a process printed.
std::map<std::string, std::string> wordsOf(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string head;
    in >> head;
    for (std::string w = head; !w.empty(); w.clear(), in >> w) {
      const auto eq = w.find('=');
      // "storage=0 address=..." names the storage node's address "storage.address".
      const std::string prefix = head.rfind("storage=", 0) == 0 && w != head ? "storage." : "";
      if (eq != std::string::npos) out.emplace(prefix + w.substr(0, eq), w.substr(eq + 1));
    }
  }
  return out;
}

// The fake cluster as a process, serving a vos mount from the object store it runs: a listing
// through tarvo:// names every entry (the client asks with the bucket's endpoint).
TEST(MendCacheListing, ProcessFakeListsAVosMountWhole) {
  const std::string key = "AKMENDFORMS";
  const std::string secret = "mendforms/Secret+Key";
  const qvo::testing::ServingProcess proc = qvo::testing::startServing(
      {QVO_FAKE_CACHE_CLUSTER_BIN, "--namespaces", "1", "--mount", "/objs=vos://bkt/data", "--cache-set",
       "objs=/objs", "--write-policy", "WRITE_THROUGH", "--meta-policy", "ONCE", "--object-key", key + ":" + secret},
      "namespaces=");
  ASSERT_GT(proc.pid, 0);
  const auto words = wordsOf(proc.output);
  const std::string objects = words.count("objects") ? words.at("objects") : "";
  const std::string storage = words.count("storage.address") ? words.at("storage.address") : "";
  ASSERT_FALSE(objects.empty() || storage.empty()) << proc.output;
  const std::string port = objects.substr(objects.rfind(':') + 1);
  const std::string endpoint = "localhost:" + port;
  const qvtest::LoopbackName bucketHost("bkt.localhost", static_cast<std::uint16_t>(std::stoi(port)));
  const std::string bucket = "fs.vozedevo.vos.bucket.bkt";
  {
    Store store({{"fs.xengine", "vozedevo"},
                 {"fs.vozedevo.namespace.rpc.address", words.at("namespaces")},
                 {"fs.vozedevo.storage.host", storage.substr(0, storage.rfind(':'))},
                 {"fs.vozedevo.storage.port", storage.substr(storage.rfind(':') + 1)},
                 {"fs.vozedevo.namespace.heartbeat.interval", "20"},
                 {"fs.vozedevo.tmp.data.cleaner.enable", "false"},
                 {"fs.qvo.tmp.data.cleaner.enable", "false"},
                 {"fs.qvo.metrics.level", "0"},
                 {"fs.vos.endpoint", endpoint},
                 {"fs.vos.accessKeyId", key},
                 {"fs.vos.accessKeySecret", secret},
                 {"fs.qvo.https.enable", "false"},
                 {"fs.qvo.retry.count", "0"},
                 {bucket + ".endpoint", endpoint},
                 {bucket + ".accessKeyId", key},
                 {bucket + ".accessKeySecret", secret},
                 {"fs.vozedevo.filestore.https.enable", "false"}},
                "tarvo://proc/");
    ASSERT_TRUE(store.initialised()) << store.initStatus();
    ASSERT_TRUE(store.statusSucceeds("tarvo://proc/objs", std::chrono::seconds(30)));
    const std::vector<std::string> leaves = {"d/a", "d/b", "d/sub/c"};
    for (const auto& leaf : leaves) ASSERT_NO_FATAL_FAILURE(store.write("tarvo://proc/objs/" + leaf, leaf));
    std::string status;
    EXPECT_EQ(store.list("tarvo://proc/objs/d", &status),
              (std::set<std::string>{"tarvo://proc/objs/d/a", "tarvo://proc/objs/d/b", "tarvo://proc/objs/d/sub"}))
        << status;
    EXPECT_EQ(store.read("tarvo://proc/objs/d/sub/c"), "d/sub/c");
  }
  EXPECT_EQ(qvo::testing::stopServing(proc.pid), 0);
}

}  // namespace cachestore_fakeforms_test
