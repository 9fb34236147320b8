// The cache store as the unified store uses it: the back-end factory makes the real cache store,
// and a product-scheme path is resolved through the cache cluster's mount table to the back end
// that serves it, through the C interface against the fake cache cluster.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "capi_test_support.h"
#include "ccapi/common/qvfsx_store_system.h"
#include "client/qvfsx_store_config.h"
#include "core/common/unified_backend_factory.h"
#include "qvo_api.h"
#include "testing/fake_cache_cluster.h"

namespace {

TEST(CacheFsUnifiedTest, BackendFactoryMakesTheCacheStore) {
  UnifiedBackendCreator creator = UnifiedBackendFactory::getInstance().find(UnifiedBackendFactory::kCacheClientStore);
  ASSERT_TRUE(creator);
  auto config = creator.makeConfig();
  ASSERT_NE(std::dynamic_pointer_cast<QvfsxStoreConfig>(config), nullptr);
  EXPECT_STREQ(config->type(), "QvfsxStore");
  auto store = creator.makeStore(config, std::make_shared<std::string>("tarvo://ns/"));
  EXPECT_NE(std::dynamic_pointer_cast<QvfsxStoreSystem>(store), nullptr);
}

TEST(CacheFsUnifiedTest, ProductPathsAreServedThroughTheMountTable) {
  char tmpl[] = "/tmp/qvfsx-unified-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  { std::ofstream(dir + "/f") << "0123456789"; }

  qvtest::FakeCacheCluster::Options o;
  o.namespace_nodes = 1;
  qvtest::FakeCacheCluster cluster(o);
  qvtest::CacheClusterView view;
  view.mounts = std::vector<qvtest::CacheMount>{{"/lake", "local://" + dir}};
  view.mount_version = 1;
  view.cache_sets = std::vector<qvtest::CacheSetEntry>{};
  cluster.setView(view);

  qvo_options_t options = qvo_createOptions();
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"fs.xengine", "vozedevo"},
           {"fs.vozedevo.namespace.rpc.address", cluster.address(qvtest::CacheService::kNamespace)},
           {"fs.vozedevo.namespace.heartbeat.interval", "20"},
           {"fs.vozedevo.tmp.data.cleaner.enable", "false"}}) {
    qvo_setOption(options, k.c_str(), v.c_str());
  }
  qvo_store_t store = qvo_createStore(options, "tarvo://ns/");
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_init(ctx, "tester");
  ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << capiStatusOf(ctx).message;

  qvo_io_context_t in = qvo_open(ctx, "tarvo://ns/lake/f", QVO_OPEN_READ_ONLY, 0, nullptr);
  ASSERT_NE(in, nullptr) << capiStatusOf(ctx).message;
  qvo_handle_ctx_t r = qvo_createHandleCtx2(store, in);
  char buf[10] = {};
  EXPECT_EQ(qvo_pread(r, buf, 4, 3, nullptr), 4) << capiStatusOf(r).message;
  EXPECT_EQ(std::string(buf, 4), "3456");
  EXPECT_TRUE(qvo_close(r, nullptr));
  qvo_freeHandleCtx(r);
  qvo_freeIOContext(in);

  // A product path that no mount covers is refused with a status, never served as is.
  qvo_handle_ctx_t other = qvo_createHandleCtx1(store);
  EXPECT_EQ(qvo_open(other, "tarvo://ns/nowhere/f", QVO_OPEN_READ_ONLY, 0, nullptr), nullptr);
  EXPECT_NE(qvo_getHandleCtxErrorCode(other), 0);
  qvo_freeHandleCtx(other);

  qvo_freeHandleCtx(ctx);
  qvo_freeStore(store);
  qvo_freeOptions(options);
  std::filesystem::remove_all(dir);
}

}  // namespace
