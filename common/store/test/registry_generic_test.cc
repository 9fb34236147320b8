#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/qvo_repository.h"
#include "registry_fakes.h"

namespace {

struct Widget {
  explicit Widget(std::string k) : key(std::move(k)) {}
  std::string key;
};

struct WidgetOptions {
  std::string type() const { return "Widget"; }
  std::string key;
};

struct FifoWidgetTraits {
  using Target = Widget;
  using Options = WidgetOptions;
  template <typename K, typename V, typename H>
  using Cache = QvcomFifoCache<K, V, H>;
  static constexpr const char* kNullTarget = "Widget is null";
  static constexpr const char* kNullOptions = "Widget options is null";
};

class FifoRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.registerIdentityFunc("Widget", [](std::shared_ptr<QvoHandleCtx>, std::shared_ptr<WidgetOptions> o) {
      return "W:" + o->key;
    });
    repo.registerCreateFunc("Widget", [this](std::shared_ptr<QvoHandleCtx>, std::shared_ptr<WidgetOptions> o) {
      ++created;
      return std::make_shared<Widget>(o->key);
    });
  }

  std::shared_ptr<Widget> get(const std::string& key) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto options = std::make_shared<WidgetOptions>();
    options->key = key;
    auto w = repo.getObject(ctx, options);
    EXPECT_TRUE(ctx->isOk());
    return w;
  }

  QvoRepository<FifoWidgetTraits> repo;
  int created = 0;
};

TEST_F(FifoRepositoryTest, OldestInsertionIsEvictedEvenWhenReadSince) {
  std::shared_ptr<Widget> oldest = get("0");
  for (int i = 1; i < 10; ++i) get(std::to_string(i));
  EXPECT_EQ(get("0"), oldest);  // a read does not refresh a first-in-first-out entry
  get("10");
  EXPECT_EQ(repo.getCacheSize(), 10);
  EXPECT_EQ(created, 11);

  auto again = get("0");
  EXPECT_NE(again, oldest);
  EXPECT_EQ(again->key, "0");
  EXPECT_EQ(created, 12);
  EXPECT_EQ(oldest->key, "0") << "the holder of an evicted object keeps it";
  EXPECT_EQ(get("2"), get("2"));
  EXPECT_EQ(created, 12);
}

TEST_F(FifoRepositoryTest, NullOptionsAndNullCreationReportTheTraitsTexts) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(repo.getObject(ctx, nullptr), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(*ctx->getErrMsg(), "Widget options is null");

  repo.registerCreateFunc("Widget", nullptr);  // an empty function counts as none
  auto options = std::make_shared<WidgetOptions>();
  options->key = "z";
  EXPECT_EQ(repo.getObject(ctx, options), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(*ctx->getErrMsg(), "Widget is null");
}

TEST(RepositoryCacheTest, PutHandsBackOnlyWhatItEvicts) {
  QvoRepositoryCache<QvcomLruCache, std::string, std::shared_ptr<int>> cache(2);
  auto one = std::make_shared<int>(1);
  EXPECT_EQ(cache.putTakingEvicted("a", one), nullptr);
  EXPECT_EQ(cache.putTakingEvicted("b", std::make_shared<int>(2)), nullptr);
  EXPECT_EQ(cache.putTakingEvicted("b", std::make_shared<int>(3)), nullptr) << "a replacement evicts nothing";
  EXPECT_EQ(cache.putTakingEvicted("c", std::make_shared<int>(4)), one);
  EXPECT_FALSE(cache.exists("a"));
  EXPECT_EQ(cache.count(), 2u);
}

}  // namespace

namespace {

// Two repositories whose creations look up objects of each other, and of their own, in both
// orders: no lock of either is held while a creation runs.
TEST(RepositoryNestingTest, CreationsMayLookUpObjectsOfAnyRepository) {
  QvoRepository<FifoWidgetTraits> a;
  QvoRepository<FifoWidgetTraits> b;
  const auto identity = [](std::shared_ptr<QvoHandleCtx>, std::shared_ptr<WidgetOptions> o) { return o->key; };
  a.registerIdentityFunc("Widget", identity);
  b.registerIdentityFunc("Widget", identity);
  const auto optionsOf = [](const std::string& key) {
    auto o = std::make_shared<WidgetOptions>();
    o->key = key;
    return o;
  };
  // A key "1/b2" is made after asking repository b for "2" (a nested key names its repository
  // by its first letter), so creations nest across both repositories and within one.
  std::function<std::shared_ptr<Widget>(std::shared_ptr<QvoHandleCtx>, std::shared_ptr<WidgetOptions>)> maker =
      [&](std::shared_ptr<QvoHandleCtx>, std::shared_ptr<WidgetOptions> o) {
        const auto slash = o->key.find('/');
        if (slash != std::string::npos) {
          const std::string rest = o->key.substr(slash + 1);
          auto& next = rest[0] == 'a' ? a : b;
          if (!next.getObject(std::make_shared<QvoHandleCtx>(), optionsOf(rest.substr(1)))) return std::shared_ptr<Widget>();
        }
        return std::make_shared<Widget>(o->key);
      };
  a.registerCreateFunc("Widget", maker);
  b.registerCreateFunc("Widget", maker);
  for (const std::string key : {"1/b2", "3/a4/b5", "6/b7/b8"}) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto w = a.getObject(ctx, optionsOf(key));
    ASSERT_NE(w, nullptr) << key;
    EXPECT_EQ(w->key, key);
  }
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_NE(b.getObject(ctx, optionsOf("9/a10")), nullptr);
  EXPECT_EQ(a.getCacheSize(), 5) << "1/b2, 4/b5, 3/a4/b5, 6/b7/b8, 10";
  EXPECT_EQ(b.getCacheSize(), 5) << "2, 5, 8, 7/b8, 9/a10";
}

}  // namespace
