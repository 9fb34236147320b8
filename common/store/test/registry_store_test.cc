#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "registry_fakes.h"

using registry_test::createFake;
using registry_test::FakeConfig;
using registry_test::FakeStore;
using registry_test::identifyFake;
using registry_test::StoreEvents;

namespace {

constexpr const char* kType = "FakeStore";

class StoreRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo = std::make_shared<QvoStoreRepository>();
    events = std::make_shared<StoreEvents>();
    registerFake(kType);
  }

  void registerFake(const std::string& type) {
    repo->registerIdentityFunc(type, &identifyFake);
    auto ev = events;
    repo->registerCreateFunc(type, [ev](std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config) {
      return createFake(ev, ctx, config);
    });
  }

  std::shared_ptr<QvoStore> get(const std::string& key, const std::shared_ptr<QvoHandleCtx>& ctx = nullptr) {
    auto c = ctx ? ctx : std::make_shared<QvoHandleCtx>();
    auto store = repo->getStore(c, std::make_shared<FakeConfig>(kType, key));
    EXPECT_TRUE(c->isOk()) << c->getErrCode();
    return store;
  }

  std::shared_ptr<QvoStoreRepository> repo;
  std::shared_ptr<StoreEvents> events;
};

TEST_F(StoreRepositoryTest, EqualIdentitySharesOneInitialisedStore) {
  auto ctx = std::make_shared<QvoHandleCtx>(1000, "earlier failure");
  auto first = get("a", ctx);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(ctx->isOk()) << "an earlier status must be cleared on success";
  EXPECT_EQ(*static_cast<FakeStore*>(first.get())->uri(), "fake://a");

  ctx->setError(1000, "again");
  auto second = get("a", ctx);  // a different configuration object with the same identity
  EXPECT_EQ(second.get(), first.get());
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(events->created, 1);
  EXPECT_EQ(events->inits, 1);

  auto other = get("b");
  EXPECT_NE(other.get(), first.get());
  EXPECT_EQ(events->created, 2);
  EXPECT_EQ(repo->getCacheSize(), 2);
  EXPECT_EQ(events->stops, 0) << "cached stores keep running";
}

struct FailureCase {
  const char* name;
  std::function<void(QvoStoreRepository&)> setup;
  bool nullConfig;
  int32_t initFailCode;
  int32_t code;
  const char* text;
};

class StoreRepositoryFailureTest : public StoreRepositoryTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StoreRepositoryFailureTest, GivesNullStatusAndCachesNothing) {
  const FailureCase& c = GetParam();
  if (c.setup) c.setup(*repo);
  auto ctx = std::make_shared<QvoHandleCtx>(1000, "stale");
  std::shared_ptr<QvoStoreConfig> config;
  if (!c.nullConfig) {
    auto fake = std::make_shared<FakeConfig>(c.name, "k");
    fake->initFailCode = c.initFailCode;
    fake->initFailText = "init refused";
    config = fake;
  }
  EXPECT_EQ(repo->getStore(ctx, config), nullptr);
  EXPECT_EQ(ctx->getErrCode(), c.code);
  if (c.text != nullptr) {
    ASSERT_NE(ctx->getErrMsg(), nullptr);
    EXPECT_EQ(*ctx->getErrMsg(), c.text);
  }
  EXPECT_EQ(repo->getCacheSize(), 0);

  // Nothing was cached, so a second request goes through creation again.
  const int created = events->created;
  EXPECT_EQ(repo->getStore(ctx, config), nullptr);
  if (created > 0) {
    EXPECT_EQ(events->created, 2 * created);
  }
}

std::shared_ptr<QvoStore> createNothing(std::shared_ptr<QvoHandleCtx>, std::shared_ptr<QvoStoreConfig>) {
  return nullptr;
}
std::string identifyFailing(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig>) {
  ctx->setError(4001, "identity refused");
  return "x";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreRepositoryFailureTest,
    ::testing::Values(
        FailureCase{"Unregistered", nullptr, false, 0, 0, nullptr},
        FailureCase{"IdentityFails",
                    [](QvoStoreRepository& r) { r.registerIdentityFunc("IdentityFails", &identifyFailing); }, false, 0,
                    4001, "identity refused"},
        FailureCase{"NoCreateFunc",
                    [](QvoStoreRepository& r) { r.registerIdentityFunc("NoCreateFunc", &identifyFake); }, false, 0,
                    4120, "store is null"},
        FailureCase{"CreateGivesNull",
                    [](QvoStoreRepository& r) {
                      r.registerIdentityFunc("CreateGivesNull", &identifyFake);
                      r.registerCreateFunc("CreateGivesNull", &createNothing);
                    },
                    false, 0, 4120, "store is null"},
        FailureCase{kType, nullptr, false, 3005, 3005, "init refused"},
        FailureCase{"NullConfig", nullptr, true, 0, 4120, "config is null"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      return std::string(info.param.name) == kType ? std::string("InitFails") : std::string(info.param.name);
    });

TEST_F(StoreRepositoryTest, InitFailureStoreIsNeitherCachedNorStopped) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto config = std::make_shared<FakeConfig>(kType, "bad");
  config->initFailCode = 4112;
  config->initFailText = "bad uri";
  EXPECT_EQ(repo->getStore(ctx, config), nullptr);
  EXPECT_EQ(events->destructed, 1) << "the failed store is released";
  EXPECT_EQ(events->stops, 0);
}

TEST_F(StoreRepositoryTest, LeastRecentlyUsedIsEvictedAndRefetchedStays) {
  std::vector<std::shared_ptr<QvoStore>> firstTen;
  for (int i = 0; i < 10; ++i) firstTen.push_back(get("id" + std::to_string(i)));
  EXPECT_EQ(repo->getCacheSize(), 10);
  QvoStore* refetched = firstTen[0].get();
  firstTen.clear();

  EXPECT_EQ(get("id0").get(), refetched);  // a use: id1 is now the oldest
  get("id10");
  EXPECT_EQ(repo->getCacheSize(), 10);
  EXPECT_EQ(events->created, 11);
  EXPECT_EQ(events->stops, 0) << "eviction only drops the cache's reference";
  EXPECT_EQ(events->destroys, 0);
  EXPECT_EQ(events->destructed, 1) << "the evicted, unheld store is released";

  EXPECT_EQ(get("id0").get(), refetched);
  EXPECT_EQ(events->created, 11);
  auto again = get("id1");
  EXPECT_EQ(events->created, 12) << "an evicted identity gets a new store";
}

TEST_F(StoreRepositoryTest, EvictedStoreLivesWithItsHolderAndIsNeverStopped) {
  auto held = get("held");
  auto* fake = static_cast<FakeStore*>(held.get());
  for (int i = 0; i < 10; ++i) get("filler" + std::to_string(i));  // pushes "held" out

  EXPECT_FALSE(fake->stopped());
  auto hctx = held->createStoreHandleCtx(nullptr);
  EXPECT_TRUE(held->hasCapOf(hctx, 0x10001, nullptr)) << "the holder keeps a working store";

  auto fresh = get("held");
  EXPECT_NE(fresh.get(), held.get());

  held.reset();
  EXPECT_TRUE(hctx->getStoreSystem().expired());
  EXPECT_EQ(events->stops, 0);
  EXPECT_EQ(events->destroys, 0);
}

// A call in flight holds its store through its handle context: the store keeps working after
// the cache evicted it and every caller of getStore let go.
TEST_F(StoreRepositoryTest, StoreHeldByACallInFlightKeepsRunning) {
  auto held = get("busy");
  auto* fake = static_cast<FakeStore*>(held.get());
  auto callCtx = held->createStoreHandleCtx(nullptr);
  std::shared_ptr<QvoStore> inFlight = callCtx->getStoreSystem().lock();
  ASSERT_NE(inFlight, nullptr);
  held.reset();
  for (int i = 0; i < 10; ++i) get("filler" + std::to_string(i));  // evicts "busy"

  EXPECT_FALSE(fake->stopped());
  EXPECT_EQ(events->stops, 0);
  EXPECT_EQ(events->destroys, 0);
  EXPECT_TRUE(inFlight->hasCapOf(callCtx, 0x10001, nullptr));
  const int destructedBefore = events->destructed;
  inFlight.reset();
  EXPECT_EQ(events->destructed, destructedBefore + 1);
}

TEST_F(StoreRepositoryTest, DroppingTheRepositoryReleasesCachedStores) {
  for (int i = 0; i < 3; ++i) get("s" + std::to_string(i));
  repo.reset();
  EXPECT_EQ(events->stops, 0);
  EXPECT_EQ(events->destroys, 0);
  EXPECT_EQ(events->destructed, 3);
}

TEST_F(StoreRepositoryTest, ConcurrentCreationYieldsOneStoreAndReleasesTheLosers) {
  constexpr int kThreads = 16;
  std::mutex mu;
  std::condition_variable cv;
  int entered = 0;
  auto ev = events;
  repo->registerCreateFunc(kType, [&, ev](std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config) {
    auto store = createFake(ev, ctx, config);
    std::unique_lock<std::mutex> lock(mu);
    ++entered;
    cv.notify_all();
    // Nothing is cached before a creation returns, so every thread reaches this point.
    cv.wait(lock, [&] { return entered == kThreads; });
    return store;
  });

  std::vector<std::shared_ptr<QvoStore>> results(kThreads);
  std::vector<std::shared_ptr<QvoHandleCtx>> ctxs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    ctxs[i] = std::make_shared<QvoHandleCtx>();
    threads.emplace_back([&, i] { results[i] = repo->getStore(ctxs[i], std::make_shared<FakeConfig>(kType, "one")); });
  }
  for (auto& t : threads) t.join();

  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(ctxs[i]->isOk());
    ASSERT_NE(results[i], nullptr);
    EXPECT_EQ(results[i].get(), results[0].get());
  }
  EXPECT_EQ(events->created, kThreads);
  EXPECT_EQ(events->stops, 0);
  EXPECT_EQ(events->destructed, kThreads - 1) << "every store that lost the race is released";
  EXPECT_FALSE(static_cast<FakeStore*>(results[0].get())->stopped());
  EXPECT_EQ(repo->getCacheSize(), 1);
}

TEST_F(StoreRepositoryTest, ConcurrentMixedIdentitiesStayConsistent) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto ctx = std::make_shared<QvoHandleCtx>();
        auto key = "k" + std::to_string((i * 7 + t) % 14);
        auto store = repo->getStore(ctx, std::make_shared<FakeConfig>(kType, key));
        if (!store || !ctx->isOk() || *static_cast<FakeStore*>(store.get())->uri() != "fake://" + key) failures++;
        if (i % 50 == 0) repo->getCacheSize();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(repo->getCacheSize(), 10);
  repo.reset();
  EXPECT_EQ(events->stops, 0);
  EXPECT_EQ(events->destructed, events->created.load());
}

TEST_F(StoreRepositoryTest, ResetCacheCapacityEmptiesAndResizes) {
  EXPECT_EQ(repo->getCacheCapacity(), 10);
  EXPECT_EQ(repo->getCacheSize(), 0);
  auto kept = get("kept");
  get("dropped");
  repo->resetCacheCapacity(5);
  EXPECT_EQ(repo->getCacheCapacity(), 5);
  EXPECT_EQ(repo->getCacheSize(), 0);
  EXPECT_EQ(events->stops, 0);
  EXPECT_EQ(events->destructed, 1) << "only the store nobody holds is released";

  for (int i = 0; i < 7; ++i) get("n" + std::to_string(i));
  EXPECT_EQ(repo->getCacheSize(), 5);
  EXPECT_NE(get("kept").get(), kept.get());

  repo->resetCacheCapacity(0);
  EXPECT_EQ(repo->getCacheCapacity(), 1) << "the cache holds at least one store";
  get("x");
  get("y");
  EXPECT_EQ(repo->getCacheSize(), 1);
}

TEST_F(StoreRepositoryTest, LaterRegistrationReplacesEarlier) {
  auto other = std::make_shared<StoreEvents>();
  repo->registerIdentityFunc(kType, [](std::shared_ptr<QvoHandleCtx>, std::shared_ptr<QvoStoreConfig>) {
    return std::string("same-for-all");
  });
  repo->registerCreateFunc(kType, [other](std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config) {
    return createFake(other, ctx, config);
  });
  auto a = get("a");
  auto b = get("b");
  EXPECT_EQ(a.get(), b.get()) << "the later identity function decides";
  EXPECT_EQ(other->created, 1) << "the later creation function runs";
  EXPECT_EQ(events->created, 0);
}

TEST_F(StoreRepositoryTest, NullHandleContextIsTolerated) {
  auto store = repo->getStore(nullptr, std::make_shared<FakeConfig>(kType, "a"));
  EXPECT_NE(store, nullptr);
}

}  // namespace
