#include <gtest/gtest.h>

#include <memory>

#include "core/qvo_store_service.h"
#include "registry_fakes.h"

namespace {

using registry_test::FakeConfig;
using registry_test::RegisteredFakeStore;

// Several test files include the registered class's header; its registration still runs once,
// before main, into the process root's store service.
TEST(RegistratorTest, RegistersOnceAtLoadTimeIntoTheRootsRegistry) {
  EXPECT_EQ(RegisteredFakeStore::runs(), 1);

  auto ctx = std::make_shared<QvoHandleCtx>();
  auto service = QvoStoreService::getInstance();
  auto a = service->getStore(ctx, std::make_shared<FakeConfig>(RegisteredFakeStore::kType, "reg"));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(ctx->isOk());
  auto b = service->getStore(ctx, std::make_shared<FakeConfig>(RegisteredFakeStore::kType, "reg"));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(RegisteredFakeStore::events()->created, 1);
}

}  // namespace
