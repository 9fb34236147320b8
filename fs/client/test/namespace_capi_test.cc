// A wyke:// path through the C interface reaches an initialised file-system store: the store
// fetched its namespace's access information, and the operations it does not offer yet fail with
// 4001 (never success, never a crash).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qvo_api.h"
#include "front_fixture.h"
#include "testing/fake_namespace_service.h"

namespace nscapi {

using qvo::testing::FakeNamespaceService;
using qvo::testing::NamespaceAccessInfo;

TEST(NamespaceCapi, WykePathReachesAnInitialisedStore) {
  FakeNamespaceService::Options o;
  o.buckets = {"ns1"};
  o.keys = {{"AK", "SK", "", std::nullopt}};
  FakeNamespaceService ns(o);
  NamespaceAccessInfo info;
  info.dataEndpoint = "127.0.0.1:1";
  info.dataUri = "vos://data-bucket/";
  info.uid = "";
  ns.setAccessInfo(info);

  qvo_options_t options = qvo_createOptions();
  const auto settings = nsfront::wykeSettings(ns.address(0));
  for (const auto& [k, v] : settings) qvo_setOption(options, k.c_str(), v.c_str());
  qvo_store_t store = qvo_createStore(options, "wyke://ns1/");
  ASSERT_NE(store, nullptr);
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_init(ctx, "alice");
  ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << qvo_getHandleCtxErrorMsg(ctx);

  EXPECT_FALSE(qvo_putTagging(ctx, "wyke://ns1/dir/f", nullptr, nullptr));
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 4001) << qvo_getHandleCtxErrorMsg(ctx);
  EXPECT_STREQ(qvo_getHandleCtxErrorMsg(ctx), "current store not support put tagging yet.");
  // A call the store carries out reaches the service: no such directory.
  EXPECT_FALSE(qvo_renameSnapshot(ctx, "wyke://ns1/dir", "s1", "s2", nullptr));
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 3001) << qvo_getHandleCtxErrorMsg(ctx);

  const auto access = ns.logOfType(0, "getNamespaceAccessInfo");
  ASSERT_EQ(access.size(), 1u);
  EXPECT_EQ(access[0].keyId, "AK");
  EXPECT_EQ(access[0].user, "alice");
  // Nothing else reached the service.
  EXPECT_EQ(ns.logOfType(0, "renameSnapshot").size(), 1u);
  EXPECT_EQ(ns.log(0).size(), 2u);

  qvo_freeHandleCtx(ctx);
  qvo_destroyStore(store);
  qvo_freeStore(store);
  qvo_freeOptions(options);
}

}  // namespace nscapi
