#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/common/unified_entrance_counter.h"
#include "core/qvcom_logging.h"
#include "core/qvo_status.h"
#include "core/qvo_store_cap_set.h"
#include "helpers/n_fake_backend.h"
#include "helpers/n_unified_fixture.h"

namespace {

const std::map<std::string, std::string> kVos = {{"fs.vos.endpoint", "e.example"}};

class UnifiedContextLifecycleTest : public ::testing::Test {
 protected:
  NFakeBackends fakes{{UnifiedBackendFactory::kObjectStore, UnifiedBackendFactory::kLocalStore,
                       UnifiedBackendFactory::kCacheClientStore}};
};

TEST_F(UnifiedContextLifecycleTest, CacheEngineFlagsComeFromOptionsAndStoreUri) {
  struct Case {
    std::string uri;
    std::map<std::string, std::string> options;
    bool xengine;
    bool initWithFsx;
  };
  const Case cases[] = {
      {"vos://b/", {}, false, false},
      {"vos://b/", {{"fs.xengine", "zidarizivi"}}, true, false},
      {"vos://b/", {{"fs.xengine", "my-vozedevo-1"}}, true, false},
      {"vos://b/", {{"fs.xengine", "other"}}, false, false},
      {"tarvo://ns/", {}, true, false},
      {"vos://b/", {{"fs.xengine", "zidarizivi"}, {"fs.xengine.initWithFsxSystem", "true"}}, true, true},
      {"vos://b/", {{"fs.xengine.initWithFsxSystem", "true"}}, false, false},
  };
  for (const auto& c : cases) {
    UnifiedStoreContext context(nUnifiedConfig(c.options), std::make_shared<std::string>(c.uri));
    EXPECT_EQ(context.isXengineEnable(), c.xengine) << c.uri;
    EXPECT_EQ(context.isInitWithFsxSystem(), c.initWithFsx) << c.uri;
  }
}

TEST_F(UnifiedContextLifecycleTest, InitFillsUserAgentDefaultsWithoutOverwriting) {
  NUnifiedStore plain("vos://b/", kVos);
  auto config = plain.context()->getUnifiedConfig();
  EXPECT_EQ(config->getString("fs.vos.user.agent.module", "").rfind("TarvoSDK/6.10.4", 0), 0u);
  EXPECT_FALSE(config->contains("fs.vos.user.agent.features"));

  auto options = kVos;
  options["fs.vos.user.agent.module"] = "MyApp/1";
  options["fs.xengine"] = "zidarizivi";
  NUnifiedStore cached("vos://b/", options);
  config = cached.context()->getUnifiedConfig();
  EXPECT_EQ(config->getString("fs.vos.user.agent.module", ""), "MyApp/1");
  EXPECT_EQ(config->getString("fs.vos.user.agent.features", ""), " ZidarIzivi");

  options["fs.vos.user.agent.features"] = "a ZidarIzivi b";
  NUnifiedStore kept("vos://b/", options);
  EXPECT_EQ(kept.context()->getUnifiedConfig()->getString("fs.vos.user.agent.features", ""), "a ZidarIzivi b");
}

TEST_F(UnifiedContextLifecycleTest, LoginUserIsRequiredButMayHaveAnEmptyName) {
  NUnifiedStore none("vos://b/", kVos, true, nullptr);
  EXPECT_EQ(none.ctx->getErrCode(), QvoStatusCode::INVALID_VALUE);
  EXPECT_EQ(*none.ctx->getErrMsg(), "loginUser is empty");

  NUnifiedStore nameless("vos://b/", kVos, true, nLoginUser(nullptr));
  EXPECT_EQ(nameless.ctx->getErrCode(), QvoStatusCode::INVALID_VALUE);
  EXPECT_EQ(*nameless.ctx->getErrMsg(), "loginUser _userName is empty");
  EXPECT_TRUE(fakes.created().empty());

  NUnifiedStore empty("vos://b/", kVos, true, nLoginUser(""));
  EXPECT_TRUE(empty.ctx->isOk()) << UnifiedStoreContext::ctxToString(empty.ctx);
  ASSERT_EQ(fakes.created().size(), 1u);
  EXPECT_EQ(*fakes.created()[0]->loginUser()->getUserName(), "");
}

TEST_F(UnifiedContextLifecycleTest, InitOnAFailedContextOnlyCopiesTheConfiguration) {
  NUnifiedStore s("vos://b/", kVos, /*start=*/false);
  s.ctx->setError(1234, "earlier");
  s.store->init(s.ctx, nLoginUser());
  EXPECT_EQ(s.ctx->getErrCode(), 1234);
  EXPECT_FALSE(s.store->isInitialized());
  ASSERT_NE(s.context()->getUnifiedConfig(), nullptr);
  EXPECT_EQ(s.context()->getUnifiedConfig()->getString("fs.vos.endpoint", ""), "e.example");
  EXPECT_FALSE(s.context()->getUnifiedConfig()->contains("fs.vos.user.agent.module"));
  EXPECT_EQ(s.context()->getLoginUser(), nullptr);
  EXPECT_TRUE(fakes.created().empty());
}

TEST_F(UnifiedContextLifecycleTest, InitCreatesTheBackendOfTheStoreUriAtOnce) {
  NUnifiedStore s("vos://bkt/dir", kVos);
  ASSERT_TRUE(s.ctx->isOk()) << UnifiedStoreContext::ctxToString(s.ctx);
  ASSERT_EQ(fakes.created().size(), 1u);
  EXPECT_EQ(fakes.created()[0]->uri(), "vos://bkt/dir");
  EXPECT_EQ(s.context()->getRealSystemKeys(), std::vector<std::string>{"vos://bkt"});
  EXPECT_EQ(s.context()->getRootScheme(), "vos");
  EXPECT_EQ(s.context()->getRootBucket(), "bkt");

  fakes.behavior(UnifiedBackendFactory::kObjectStore).initFailCode = 2000;
  fakes.behavior(UnifiedBackendFactory::kObjectStore).initFailMessage = "unreachable";
  NUnifiedStore failing("vos://other/", kVos);
  EXPECT_EQ(failing.ctx->getErrCode(), 2000);
  EXPECT_EQ(*failing.ctx->getErrMsg(), "unreachable");
  EXPECT_FALSE(failing.store->isInitialized());
  EXPECT_TRUE(failing.context()->getRealSystemKeys().empty());
}

TEST_F(UnifiedContextLifecycleTest, IllegalStoreUrisFailWith4112) {
  struct Case {
    std::string uri;
    std::map<std::string, std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {"not a uri", {}, "invalid path not a uri"},
      {"tarvo://ns/x", {}, ""},  // the store URI itself enables the cache engine
      {"vos:///nohost", {}, "invalid path vos:///nohost"},
  };
  for (const auto& c : cases) {
    NUnifiedStore s(c.uri, c.options);
    if (c.message.empty()) continue;
    EXPECT_EQ(s.ctx->getErrCode(), QvoStatusCode::INVALID_PATH) << c.uri;
    EXPECT_EQ(*s.ctx->getErrMsg(), c.message) << c.uri;
  }

  NUnifiedStore s("vos://b/", kVos);
  auto ctx = s.newCtx();
  EXPECT_FALSE(s.context()->checkLegalUri(ctx, nullptr));
  EXPECT_EQ(*ctx->getErrMsg(), "invalid path <null>");
  ctx = s.newCtx();
  EXPECT_FALSE(s.context()->checkLegalUri(ctx, std::make_shared<std::string>("tarvo://ns/x")));
  EXPECT_EQ(*ctx->getErrMsg(), "invalid path tarvo://ns/x because fs.xengine tarvofsx is not enabled!");
  ctx = s.newCtx();
  EXPECT_TRUE(s.context()->checkLegalUri(ctx, std::make_shared<std::string>("vos://c/x")));
  EXPECT_TRUE(ctx->isOk());
}

TEST_F(UnifiedContextLifecycleTest, StatusHelpersCopyAndPrint) {
  auto from = std::make_shared<QvoHandleCtx>();
  auto to = std::make_shared<QvoHandleCtx>(3001, "missing");
  EXPECT_EQ(UnifiedStoreContext::ctxToString(to), "code=3001, msg=missing");
  UnifiedStoreContext::copyHandleCtxError(from, to);
  EXPECT_TRUE(to->isOk());
  EXPECT_EQ(to->getErrMsg(), nullptr);
  EXPECT_EQ(UnifiedStoreContext::ctxToString(to), "ok");
  UnifiedStoreContext::copyHandleCtxError(nullptr, to);
  UnifiedStoreContext::copyHandleCtxError(to, nullptr);

  auto noMessage = std::make_shared<QvoHandleCtx>();
  noMessage->setErrCode(5);
  EXPECT_EQ(UnifiedStoreContext::ctxToString(noMessage), "code=5, msg=<null>");
}

TEST_F(UnifiedContextLifecycleTest, CapabilityQueryAsksBackendOfThePathAndCacheEngine) {
  NUnifiedStore s("vos://b/", kVos);
  fakes.behavior(UnifiedBackendFactory::kObjectStore).caps = {QVO_OPERATION_CAP_OPEN};

  auto ctx = s.newCtx();
  EXPECT_TRUE(s.context()->hasCapOf(ctx, QVO_OPERATION_CAP_OPEN, std::make_shared<std::string>("vos://c/k")));
  EXPECT_EQ(s.context()->getRealSystemKeys(), (std::vector<std::string>{"vos://b", "vos://c"}));
  EXPECT_EQ(fakes.created().back()->fakeContext()->askedPaths().back(), "vos://c/k");

  ctx = s.newCtx();
  EXPECT_FALSE(s.context()->hasCapOf(ctx, QVO_OPERATION_CAP_OPEN, std::make_shared<std::string>("")));
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_PATH);

  ctx = s.newCtx();
  EXPECT_FALSE(s.context()->hasCapOf(ctx, QVO_OPERATION_CAP_OPEN, std::make_shared<std::string>("ftp://h/x")));
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::CREATE_SYSTEM_FAILED);

  // With the cache engine on, its answer is OR-ed with the back end's.
  auto options = kVos;
  options["fs.xengine"] = "zidarizivi";
  NUnifiedStore cached("vos://b/", options);
  fakes.behavior(UnifiedBackendFactory::kCacheClientStore).caps = {QVO_OPERATION_CAP_XENGINE_READ_CACHE};
  ctx = cached.newCtx();
  EXPECT_TRUE(cached.context()->hasCapOf(ctx, QVO_OPERATION_CAP_XENGINE_READ_CACHE, nullptr));
  ctx = cached.newCtx();
  EXPECT_TRUE(cached.context()->hasCapOf(ctx, QVO_OPERATION_CAP_OPEN, nullptr));
  ctx = cached.newCtx();
  EXPECT_FALSE(cached.context()->hasCapOf(ctx, QVO_OPERATION_CAP_MKDIR, nullptr));
}

TEST_F(UnifiedContextLifecycleTest, CloseWaitsForCallsInFlightThenRefusesWith4001) {
  NUnifiedStore s("vos://b/", kVos);
  auto context = s.context();
  auto backend = fakes.created().at(0);

  auto inFlight = std::make_unique<UnifiedEntranceCounter>(context);
  EXPECT_EQ(context->getEntranceCount(), 1);
  auto destroyCtx = s.newCtx();
  std::atomic<bool> destroyed{false};
  std::thread closer([&] {
    context->destroy(destroyCtx);
    destroyed = true;
  });
  while (!context->isClosing()) std::this_thread::yield();

  // While the call is in flight nothing is torn down, and new work is refused.
  EXPECT_EQ(backend->destroyCount(), 0);
  EXPECT_FALSE(destroyed.load());
  auto initCtx = s.newCtx();
  context->init(initCtx, nLoginUser());
  EXPECT_EQ(initCtx->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(*initCtx->getErrMsg(), "UnifiedSystem is closing");

  inFlight.reset();
  closer.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_EQ(context->getEntranceCount(), 0);
  EXPECT_EQ(backend->destroyCount(), 1);

  // After the teardown no back end can be created any more.
  auto ctx = s.newCtx();
  EXPECT_EQ(context->getOrCreateRealSystem(ctx, std::make_shared<std::string>("vos://new/k")), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(*ctx->getErrMsg(), "UnifiedSystem is closing");
}

TEST_F(UnifiedContextLifecycleTest, TeardownDestroysEveryBackendOnceInKeyOrder) {
  NUnifiedStore s("vos://b/", kVos);
  auto context = s.context();
  auto ctx = s.newCtx();
  ASSERT_NE(context->getOrCreateRealSystem(ctx, std::make_shared<std::string>("local:///tmp/x")), nullptr);
  ASSERT_NE(context->getOrCreateRealSystem(ctx, std::make_shared<std::string>("vos://a/x")), nullptr);
  auto stores = fakes.created();
  ASSERT_EQ(stores.size(), 3u);  // vos://b, local://, vos://a
  fakes.behavior(UnifiedBackendFactory::kLocalStore).destroyCode = 3005;

  auto destroyCtx = s.newCtx();
  context->destroy(destroyCtx);
  // Ascending keys: "local://" < "vos://a" < "vos://b"; the last store's status stays.
  EXPECT_LT(stores[1]->destroySequence(), stores[2]->destroySequence());
  EXPECT_LT(stores[2]->destroySequence(), stores[0]->destroySequence());
  EXPECT_TRUE(destroyCtx->isOk());

  context->destroy(s.newCtx());
  std::weak_ptr<UnifiedStoreContext> weak = context;
  ctx.reset();
  destroyCtx.reset();
  context.reset();
  s.ctx.reset();
  s.store.reset();
  EXPECT_TRUE(weak.expired());
  for (const auto& store : stores) EXPECT_EQ(store->destroyCount(), 1) << store->uri();
}

// The store's destroy does nothing: the store keeps working until its last holder lets go.
TEST_F(UnifiedContextLifecycleTest, DestroyOfTheStoreLeavesItWorking) {
  NUnifiedStore s("vos://b/", kVos);
  auto backend = fakes.created().at(0);
  s.store->destroy(s.newCtx());
  s.store->stop(s.newCtx());
  EXPECT_FALSE(s.context()->isClosing());
  EXPECT_EQ(backend->destroyCount(), 0);
  auto ctx = s.newCtx();
  EXPECT_NE(s.context()->getOrCreateRealSystem(ctx, std::make_shared<std::string>("vos://b/k")), nullptr);
  EXPECT_TRUE(ctx->isOk()) << UnifiedStoreContext::ctxToString(ctx);
}

TEST_F(UnifiedContextLifecycleTest, ReleasingTheLastHolderRunsTheCloseSequence) {
  auto backendStore = [&] {
    NUnifiedStore s("vos://b/", kVos);
    auto backend = fakes.created().back();
    EXPECT_EQ(backend->destroyCount(), 0);
    return backend;
  }();
  EXPECT_EQ(backendStore->destroyCount(), 1);
}

TEST_F(UnifiedContextLifecycleTest, FileLoggerIsHeldOncePerStoreAndReleasedOnClose) {
  char dirTemplate[] = "/tmp/unified_log_XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  const int32_t holds = QvcomLogging::holdCount();
  {
    auto options = kVos;
    options["logger.appender"] = "console,file";
    options["logger.dir"] = dir;
    options["logger.program"] = "unifiedtest";
    NUnifiedStore first("vos://b/", options);
    EXPECT_TRUE(first.context()->isLoggingInited());
    NUnifiedStore second("vos://b/", options);
    EXPECT_TRUE(second.context()->isLoggingInited());
    EXPECT_EQ(QvcomLogging::holdCount(), holds + 2);
    EXPECT_TRUE(std::filesystem::exists(dir + "/unifiedtest.LOG"));
    first.context()->destroy(first.newCtx());
    EXPECT_FALSE(first.context()->isLoggingInited());
    EXPECT_EQ(QvcomLogging::holdCount(), holds + 1);
  }
  EXPECT_EQ(QvcomLogging::holdCount(), holds);

  NUnifiedStore none("vos://b/", kVos);
  EXPECT_FALSE(none.context()->isLoggingInited());
  std::filesystem::remove_all(dir);
}

}  // namespace
