// The file-store registry: which store a path gets, which requests share one, failures, and
// concurrent first requests for one key.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "filestore/qvfsx_file_store_manager.h"
#include "filestore/qvfsx_local_file_store.h"
#include "filestore/qvfsx_object_stores.h"
#include "lakestore_fixture.h"
#include "testing/log_capture.h"

namespace lakefs {
namespace {

using StorePtr = std::shared_ptr<QvfsxFileStore>;
using qvo::testing::LogCapture;

class LakeRegistryTest : public LakeFixture {
 protected:
  Settings registrySettings() const {
    Settings kv = settings();
    for (const std::string word : {"vos", "s3"}) {
      kv["vozedevo." + word + ".endpoint"] = objects->endpoint();
      kv["vozedevo." + word + ".accessKeyId"] = "AK";
      kv["vozedevo." + word + ".accessKeySecret"] = "SK";
    }
    kv["vozedevo.qvo.https.enable"] = "false";
    kv["vozedevo.qvo.tmp.data.cleaner.enable"] = "false";
    // "lake" is an object-store bucket kept as data-lake storage on the namespace service.
    kv["vozedevo.vos.bucket.lake.data.lake.storage.enable"] = "true";
    kv["vozedevo.vos.bucket.lake.endpoint"] = ns.address(0);
    kv["vozedevo.vos.bucket.lake.second.level.domain.enable"] = "true";
    return kv;
  }

  std::shared_ptr<QvfsxFileStoreConf> confFor(const std::string& user) const {
    auto conf = confOf(registrySettings());
    conf->setUser(lakeStr(user));
    return conf;
  }

  static QvfsxPathPtr at(const std::string& url) { return std::make_shared<QvfsxPath>(lakeStr(url)); }
};

// Paths to stores: the kind of each, and which requests share one store.
TEST_F(LakeRegistryTest, PathsToStoresAndSharing) {
  ns.addBucket("lake");
  QvfsxFileStoreManager registry("client");
  auto alice = confFor("alice");
  auto bob = confFor("bob");
  struct Row {
    std::string name;
    std::string url;
    std::shared_ptr<QvfsxFileStoreConf> conf;
    std::string kind;
    std::string sameAs;  // the row whose store this one shares ("" for a new store)
  };
  const std::vector<Row> rows = {
      {"vos bucket", "vos://alpha/a", alice, "vos", ""},
      {"same bucket", "vos://alpha/b/c", alice, "vos", "vos bucket"},
      {"same bucket, other user", "vos://alpha/x", bob, "vos", "vos bucket"},
      {"another bucket", "vos://beta/a", alice, "vos", ""},
      {"another port", "vos://alpha:9000/a", alice, "vos", ""},
      {"s3 bucket", "s3://alpha/a", alice, "s3", ""},
      {"s3 same bucket", "s3://alpha/z", alice, "s3", "s3 bucket"},
      {"data-lake flagged vos bucket", "vos://lake/a", alice, "wyke", ""},
      {"flagged bucket again", "vos://lake/b", alice, "wyke", "data-lake flagged vos bucket"},
      {"flagged bucket, second user", "vos://lake/a", bob, "wyke", ""},
      {"wyke namespace", "wyke://ns1/d", alice, "wyke", ""},
      {"wyke namespace again", "wyke://ns1/", alice, "wyke", "wyke namespace"},
      {"local", "local:///tmp", alice, "local", ""},
      {"local again", "local:///var/tmp", bob, "local", "local"},
  };
  std::map<std::string, StorePtr> got;
  std::map<std::string, std::string> group;  // the first row of each shared store
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Ctx ctx = std::make_shared<QvoHandleCtx>();
    StorePtr store = registry.getFileStore(ctx, at(row.url), row.conf);
    ASSERT_NE(store, nullptr) << lakeCode(ctx) << " " << lakeMsg(ctx);
    EXPECT_EQ(lakeCode(ctx), 0);
    if (row.kind == "vos") {
      EXPECT_NE(std::dynamic_pointer_cast<QvfsxVosFileStore>(store), nullptr);
    } else if (row.kind == "s3") {
      EXPECT_NE(std::dynamic_pointer_cast<QvfsxS3FileStore>(store), nullptr);
    } else if (row.kind == "wyke") {
      EXPECT_NE(std::dynamic_pointer_cast<QvfsxWykeFileStore>(store), nullptr);
    } else {
      EXPECT_NE(std::dynamic_pointer_cast<QvfsxLocalFileStore>(store), nullptr);
    }
    group[row.name] = row.sameAs.empty() ? row.name : group[row.sameAs];
    for (const auto& [name, earlier] : got) {
      EXPECT_EQ(store == earlier, group[name] == group[row.name]) << "against " << name;
    }
    got[row.name] = store;
  }
  // A flagged bucket's store works on the namespace service as the second user.
  ns.putDirectory("lake", "/dir");
  bool found = false;
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  got["flagged bucket, second user"]->exists(ctx, at("vos://lake/dir"), found, std::make_shared<ExistOptions>());
  EXPECT_TRUE(found) << lakeCode(ctx) << " " << lakeMsg(ctx);
  ASSERT_FALSE(ns.log(0).empty());
  EXPECT_EQ(ns.log(0).back().user, "bob");
}

// Paths no store serves and broken requests.
TEST_F(LakeRegistryTest, RefusedRequests) {
  QvfsxFileStoreManager registry("client");
  auto conf = confFor("alice");
  LogCapture capture;

  Ctx ctx = std::make_shared<QvoHandleCtx>(14120, "stale");
  Ctx kept = ctx;
  EXPECT_EQ(registry.getFileStore(ctx, nullptr, conf), nullptr);
  EXPECT_EQ(ctx, kept);
  EXPECT_EQ(lakeCode(ctx), 14120);
  EXPECT_TRUE(capture.contains("Input path is invalid.")) << capture.text();

  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(registry.getFileStore(ctx, at("hdfs://nn:8020/x"), conf), nullptr);
  EXPECT_EQ(lakeCode(ctx), 13006);
  EXPECT_EQ(lakeMsg(ctx), "Unknown scheme for initialize QvfsxFileStore.");
  EXPECT_TRUE(capture.contains("Unknown scheme!"));

  auto noUser = confFor("");
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(registry.getFileStore(ctx, at("wyke://ns1/d"), noUser), nullptr);
  EXPECT_EQ(lakeCode(ctx), 15000);
  EXPECT_EQ(lakeMsg(ctx), "QvfsxWykeFileStore need user name.");
}

// A failed initialisation is reported with the store kind's message and not cached: the next
// request for the key runs init again.
TEST_F(LakeRegistryTest, FailedInitIsTriedAgain) {
  QvfsxFileStoreManager registry("client");
  Settings kv = registrySettings();
  kv.erase("vozedevo.wyke.endpoint");
  auto conf = confOf(kv);
  conf->setUser(lakeStr("alice"));
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(registry.getFileStore(ctx, at("wyke://ns1/d"), conf), nullptr);
  EXPECT_EQ(lakeCode(ctx), 11001);
  EXPECT_EQ(lakeMsg(ctx),
            "Initialize QvfsxWykeFileStore failed, cause Can not get endpoint info from configuration.");

  kv["vozedevo.wyke.endpoint"] = ns.address(0);
  conf->setKv(kv);
  conf->setUser(lakeStr("alice"));
  ctx = std::make_shared<QvoHandleCtx>();
  auto store = registry.getFileStore(ctx, at("wyke://ns1/d"), conf);
  EXPECT_NE(store, nullptr) << lakeMsg(ctx);
  EXPECT_EQ(lakeCode(ctx), 0);
}

// A store whose init counts its runs and fails while `failing` is set.
class CountingStore : public QvfsxFileStoreBase {
 public:
  CountingStore(std::atomic<int>& inits, const std::atomic<bool>& failing) : _inits(inits), _failing(failing) {}
  void init(QvfsxCtxRef ctx, std::shared_ptr<QvfsxFileStoreConf>&) override {
    ++_inits;
    std::this_thread::yield();
    ctx = std::make_shared<QvoHandleCtx>();
    if (_failing.load()) ctx->setError(11001, "no settings");
  }

 private:
  std::atomic<int>& _inits;
  const std::atomic<bool>& _failing;
};

class CountingRegistry : public QvfsxFileStoreManager {
 public:
  CountingRegistry() : QvfsxFileStoreManager("client") {}
  std::atomic<int> inits{0};
  std::atomic<bool> failing{false};

 protected:
  std::shared_ptr<QvfsxFileStore> newVosStore(const std::shared_ptr<std::string>&) override {
    return std::make_shared<CountingStore>(inits, failing);
  }
  std::shared_ptr<QvfsxFileStore> newWykeStore(const std::shared_ptr<std::string>&,
                                               const std::shared_ptr<std::string>&) override {
    return std::make_shared<CountingStore>(inits, failing);
  }
};

// Eight threads asking at once for a new key get one store, initialised once; a failing init
// runs on every request.
TEST_F(LakeRegistryTest, ConcurrentFirstRequestsShareOneStore) {
  for (const std::string url : {"vos://fresh/a", "wyke://ns1/a"}) {
    SCOPED_TRACE(url);
    CountingRegistry registry;
    auto conf = confFor("alice");
    std::vector<StorePtr> got(8);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (size_t i = 0; i < got.size(); ++i) {
      threads.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        Ctx ctx = std::make_shared<QvoHandleCtx>();
        got[i] = registry.getFileStore(ctx, at(url), conf);
      });
    }
    go.store(true);
    for (auto& t : threads) t.join();
    EXPECT_EQ(registry.inits.load(), 1);
    ASSERT_NE(got[0], nullptr);
    for (const auto& s : got) EXPECT_EQ(s, got[0]);

    registry.failing.store(true);
    Ctx ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(registry.getFileStore(ctx, at("vos://other/a"), conf), nullptr);
    EXPECT_EQ(registry.getFileStore(ctx, at("vos://other/a"), conf), nullptr);
    EXPECT_EQ(registry.inits.load(), 3);
    EXPECT_EQ(lakeMsg(ctx), "Initialize QvfsxVosFileStore failed, cause no settings");
  }
}

// Concurrent first requests for the local store get one store.
TEST_F(LakeRegistryTest, LocalStoreIsOneAndSyncsEveryRequest) {
  QvfsxFileStoreManager registry("client");
  auto conf = confFor("alice");
  std::vector<StorePtr> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      Ctx ctx = std::make_shared<QvoHandleCtx>();
      got[i] = registry.getFileStore(ctx, at("local:///tmp"), conf);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : got) EXPECT_EQ(s, got[0]);
  EXPECT_NE(got[0], nullptr);
}

// Stores whose init waits at a gate of their root while the test holds it, and fails when the
// test says so.
class GatedRegistry : public QvfsxFileStoreManager {
 public:
  GatedRegistry() : QvfsxFileStoreManager("client") {}

  void hold(const std::string& root, bool fail = false) {
    std::lock_guard<std::mutex> l(_mu);
    _held.insert(root);
    if (fail) _failing.insert(root);
  }
  void open(const std::string& root) {
    std::lock_guard<std::mutex> l(_mu);
    _held.erase(root);
    _cv.notify_all();
  }
  void openAll() {
    std::lock_guard<std::mutex> l(_mu);
    _held.clear();
    _cv.notify_all();
  }
  // Whether n inits of the root have begun within the limit.
  bool entered(const std::string& root, int n) {
    std::unique_lock<std::mutex> l(_mu);
    return _cv.wait_for(l, std::chrono::seconds(30), [&] { return _inits[root] >= n; });
  }
  int inits(const std::string& root) {
    std::lock_guard<std::mutex> l(_mu);
    return _inits[root];
  }

 protected:
  std::shared_ptr<QvfsxFileStore> newVosStore(const std::shared_ptr<std::string>& root) override;

 private:
  friend class GatedStore;
  void init(const std::string& root, QvfsxCtxRef ctx) {
    std::unique_lock<std::mutex> l(_mu);
    ++_inits[root];
    _cv.notify_all();
    _cv.wait(l, [&] { return _held.count(root) == 0; });
    ctx = std::make_shared<QvoHandleCtx>();
    if (_failing.count(root) != 0) ctx->setError(11001, "provider unreachable");
  }

  std::mutex _mu;
  std::condition_variable _cv;
  std::set<std::string> _held;
  std::set<std::string> _failing;
  std::map<std::string, int> _inits;
};

class GatedStore : public QvfsxFileStoreBase {
 public:
  GatedStore(GatedRegistry& registry, std::string root) : _registry(registry), _root(std::move(root)) {}
  void init(QvfsxCtxRef ctx, std::shared_ptr<QvfsxFileStoreConf>&) override { _registry.init(_root, ctx); }

 private:
  GatedRegistry& _registry;
  std::string _root;
};

std::shared_ptr<QvfsxFileStore> GatedRegistry::newVosStore(const std::shared_ptr<std::string>& root) {
  return std::make_shared<GatedStore>(*this, *root);
}

// A store's start-up runs outside the registry lock: a cached bucket is answered while other
// buckets start, new buckets start at once, and the requests for a bucket being started share
// its one start-up and its outcome.
TEST(MendFileStoreRegistry, StartUpsRunOutsideTheLookUps) {
  struct Outcome {
    StorePtr store;
    int code = 0;
    std::string message;
  };
  GatedRegistry registry;
  const auto get = [&registry](const std::string& url) {
    Ctx ctx = std::make_shared<QvoHandleCtx>();
    Outcome o;
    o.store = registry.getFileStore(ctx, std::make_shared<QvfsxPath>(lakeStr(url)), nullptr);
    o.code = lakeCode(ctx);
    o.message = lakeMsg(ctx);
    return o;
  };
  const Outcome cached = get("vos://cached/a");
  ASSERT_NE(cached.store, nullptr) << cached.message;
  registry.hold("vos://slow");
  registry.hold("vos://unreachable", true);
  std::future<Outcome> slow, slowAgain, unreachable, unreachableAgain, lookUp;
  struct OpenOnExit {
    GatedRegistry& r;
    ~OpenOnExit() { r.openAll(); }
  } openOnExit{registry};
  slow = std::async(std::launch::async, get, "vos://slow/a");
  unreachable = std::async(std::launch::async, get, "vos://unreachable/a");
  ASSERT_TRUE(registry.entered("vos://slow", 1));
  ASSERT_TRUE(registry.entered("vos://unreachable", 1)) << "a new bucket waited for another's start-up";

  lookUp = std::async(std::launch::async, get, "vos://cached/b");
  ASSERT_EQ(lookUp.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "a cached bucket waited for another bucket's start-up";
  EXPECT_EQ(lookUp.get().store, cached.store);

  slowAgain = std::async(std::launch::async, get, "vos://slow/b");
  unreachableAgain = std::async(std::launch::async, get, "vos://unreachable/b");
  registry.open("vos://slow");
  registry.open("vos://unreachable");
  const Outcome s1 = slow.get();
  const Outcome s2 = slowAgain.get();
  ASSERT_NE(s1.store, nullptr) << s1.message;
  EXPECT_EQ(s2.store, s1.store);
  EXPECT_EQ(s2.code, 0);
  EXPECT_EQ(registry.inits("vos://slow"), 1);
  for (const Outcome& o : {unreachable.get(), unreachableAgain.get()}) {
    EXPECT_EQ(o.store, nullptr);
    EXPECT_EQ(o.code, 11001);
    EXPECT_EQ(o.message, "Initialize QvfsxVosFileStore failed, cause provider unreachable");
  }
  // Not cached: the next request starts it again.
  EXPECT_EQ(get("vos://unreachable/c").code, 11001);
  EXPECT_EQ(get("vos://slow/c").store, s1.store);
  EXPECT_GE(registry.inits("vos://unreachable"), 2);
}

}  // namespace
}  // namespace lakefs
