// Through the C interface on tarvo:// mounts of the fake cache cluster: a file another program
// replaces in the back end reads with its new bytes under the ALWAYS metadata policy, and a vos
// mount lists whole whichever form (with or without the endpoint) the namespace names its entries
// in, in process and with the fake cluster as a process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

// The store options for the fake cluster run as a process (its printed words), its object store
// reached with `key` and `secret` through the bucket `bkt`.
std::map<std::string, std::string> processStoreOptions(const std::map<std::string, std::string>& words,
                                                       const std::string& key, const std::string& secret) {
  const std::string objects = words.at("objects");
  const std::string storage = words.at("storage.address");
  const std::string endpoint = "localhost:" + objects.substr(objects.rfind(':') + 1);
  const std::string bucket = "fs.vozedevo.vos.bucket.bkt";
  return {{"fs.xengine", "vozedevo"},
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
          {"fs.vozedevo.filestore.https.enable", "false"}};
}

// The fake cluster run as a process with `args`, its printed words, and the virtual host of its
// object store's bucket `bkt` led to the loopback while it lives.
struct CacheProcess {
  explicit CacheProcess(std::vector<std::string> args) {
    args.insert(args.begin(), QVO_FAKE_CACHE_CLUSTER_BIN);
    proc = qvo::testing::startServing(args, "namespaces=");
    words = wordsOf(proc.output);
    if (proc.pid <= 0 || words.count("objects") == 0 || words.count("storage.address") == 0) return;
    objects = words.at("objects");
    bucketHost.emplace("bkt.localhost", static_cast<std::uint16_t>(std::stoi(objects.substr(objects.rfind(':') + 1))));
  }
  // It serves, with an object store.
  bool started() const { return bucketHost.has_value(); }

  qvo::testing::ServingProcess proc;
  std::map<std::string, std::string> words;
  std::string objects;  // the object store's "host:port"
  std::optional<qvtest::LoopbackName> bucketHost;
};

// The fake cluster as a process, serving a vos mount from the object store it runs: a listing
// through tarvo:// names every entry (the client asks with the bucket's endpoint).
TEST(MendCacheListing, ProcessFakeListsAVosMountWhole) {
  const std::string key = "AKMENDFORMS";
  const std::string secret = "mendforms/Secret+Key";
  CacheProcess cluster({"--namespaces", "1", "--mount", "/objs=vos://bkt/data", "--cache-set", "objs=/objs",
                        "--write-policy", "WRITE_THROUGH", "--meta-policy", "ONCE", "--object-key", key + ":" + secret});
  ASSERT_TRUE(cluster.started()) << cluster.proc.output;
  {
    Store store(processStoreOptions(cluster.words, key, secret), "tarvo://proc/");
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
  EXPECT_EQ(qvo::testing::stopServing(cluster.proc.pid), 0);
}

// Body bytes of the GETs of `key` in `bucket` (virtual-host style or not) that the object store at
// `objects` served, from its journal.
std::uint64_t objectGetBytes(const std::string& objects, const std::string& bucket, const std::string& key) {
  const auto r = qvo::testing::runProgram({"curl", "-sS", "--noproxy", "*", "http://" + objects + "/_fake/journal"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::uint64_t total = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string method, target, status;
    std::uint64_t bytes = 0;
    in >> method >> target >> status >> bytes;
    target = target.substr(0, target.find('?'));
    // The key's slashes may come escaped.
    for (std::size_t at; (at = target.find("%2F")) != std::string::npos || (at = target.find("%2f")) != std::string::npos;) {
      target.replace(at, 3, "/");
    }
    if (method == "GET" && (target == "/" + key || target == "/" + bucket + "/" + key)) total += bytes;
  }
  return total;
}

// The fake cluster as a process caches what a dynamic cache names from the mount's back end, as it
// does in process: a file read once through tarvo:// (the back end's alone, every blocklet but the
// first handed to the node to cache) is read again from the storage node alone, on a vos mount (no
// byte more from the object store the process runs) and on a local one (the cache's bytes, not
// those the directory holds since).
TEST(PerfCacheProcessDynamicCache, SecondReadOfAFileReadOnceTakesNothingFromTheBackEnd) {
  qvo::testing::TempDir dir;
  const std::string lake = dir.file("lake");
  std::filesystem::create_directories(lake);
  const std::size_t blocklet = 8u << 20;
  const std::string data = cachestore_capi_io::pattern(2 * blocklet + 4097);
  qvo::testing::writeFile(lake + "/f", data);
  CacheProcess cluster({"--namespaces", "1", "--mount", "/lake=local://" + lake, "--mount", "/objs=vos://bkt/data",
                        "--cache-set", "lake=/lake", "--cache-set", "objs=/objs", "--write-policy", "WRITE_THROUGH",
                        "--meta-policy", "ONCE"});
  ASSERT_TRUE(cluster.started()) << cluster.proc.output;
  const std::string& objects = cluster.objects;
  const auto put = qvo::testing::runProgram({"curl", "-sS", "--noproxy", "*", "-X", "PUT", "--data-binary",
                                             "@" + lake + "/f", "http://" + objects + "/bkt/data/f"});
  ASSERT_EQ(put.exitCode, 0) << put.err;
  {
    auto options = processStoreOptions(cluster.words, "AKPROCESS", "process/Secret+Key");
    // No blocklet waits to be written back: all but the first are cached by the node from the back end.
    options["fs.vozedevo.stream.maxPendingBlocks"] = "0";
    Store store(options, "tarvo://proc/");
    ASSERT_TRUE(store.initialised()) << store.initStatus();
    ASSERT_TRUE(store.statusSucceeds("tarvo://proc/objs", std::chrono::seconds(30)));
    ASSERT_TRUE(store.statusSucceeds("tarvo://proc/lake", std::chrono::seconds(30)));

    EXPECT_EQ(store.read("tarvo://proc/lake/f"), data);
    std::uint64_t before = objectGetBytes(objects, "bkt", "data/f");
    EXPECT_EQ(store.read("tarvo://proc/objs/f"), data);
    std::uint64_t after = objectGetBytes(objects, "bkt", "data/f");
    EXPECT_GE(after - before, data.size()) << "the first read is the back end's";

    // The node answers a dynamic cache first, then loads its blocklets and writes their containers:
    // once each of the files' blocklets has one, the second reads follow.
    const std::string dataDir = cluster.words.at("storage.data_dir");
    const std::size_t blocklets = 2 * ((data.size() + blocklet - 1) / blocklet);
    const auto containers = [&dataDir] {
      std::size_t n = 0;
      for (const auto& e : std::filesystem::recursive_directory_iterator(dataDir)) n += e.is_regular_file() ? 1 : 0;
      return n;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (containers() < blocklets && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(containers(), blocklets) << "every blocklet of the two files is cached";
    before = after;
    EXPECT_EQ(store.read("tarvo://proc/objs/f"), data);
    after = objectGetBytes(objects, "bkt", "data/f");
    EXPECT_EQ(after - before, 0u) << "the object's second read takes nothing from the back end";

    // The directory's bytes change (size and time kept): the read that follows is the cache's alone.
    const auto written = std::filesystem::last_write_time(lake + "/f");
    qvo::testing::writeFile(lake + "/f", std::string(data.size(), 'x'));
    std::filesystem::last_write_time(lake + "/f", written);
    EXPECT_TRUE(store.read("tarvo://proc/lake/f") == data) << "the local file's second read is the cache's";
  }
  EXPECT_EQ(qvo::testing::stopServing(cluster.proc.pid), 0);
}

}  // namespace cachestore_fakeforms_test
