// A unified store over in-memory fake back ends (object store, local store, cache client and
// authorization client kinds), with shortcuts to its operation groups.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/common/unified_store_context.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/common/unified_store_system.h"
#include "core/io/unified_io_context.h"
#include "core/qvo_status.h"
#include "helpers/n_fake_backend.h"
#include "helpers/n_unified_fixture.h"
#include "helpers/t_fake_backend.h"

// Runs a unified store over recording fakes, so a test can drive calls through the store's own
// groups and then look at what reached which side. The constructor installs the fake families. A
// test then calls start(), since store is null until that point and the shortcuts dereference it.
// Object and local kinds share one state, while the cache client and the authorization client log
// to states of their own, so the log that holds a call tells which side served it.
class TUnifiedTest : public ::testing::Test {
 protected:
  using Ctx = std::shared_ptr<QvoStoreHandleCtx>;

  TUnifiedTest() {
    // Both kinds get the same two instances, so they see the same files and their calls land in
    // one log. The keys 2, 3 and 4 are the group numbers that getStoreOperation takes below.
    for (const char* kind : {UnifiedBackendFactory::kObjectStore, UnifiedBackendFactory::kLocalStore}) {
      fakes.behavior(kind).groups = {{2, io}, {3, object}};
    }
    fakes.behavior(UnifiedBackendFactory::kCacheClientStore).groups = {{2, cacheIo}, {3, cacheObject}};
    fakes.behavior(UnifiedBackendFactory::kAuthClientStore).groups = {{4, auth}};
  }

  void start(std::map<std::string, std::string> options = {}, const std::string& uri = "vos://bkt/") {
    // emplace leaves an endpoint the test passed itself in place.
    options.emplace("fs.vos.endpoint", "e.example");
    store = std::make_unique<NUnifiedStore>(uri, options);
    // A fatal failure here leaves start() but not the test body that called it.
    ASSERT_TRUE(store->ctx->isOk()) << UnifiedStoreContext::ctxToString(store->ctx);
  }

  // The parameter hides the member io, the fake family.
  Ctx newCtx(std::shared_ptr<QvoIOContext> io = nullptr) const { return store->store->createStoreHandleCtx(io); }
  std::shared_ptr<UnifiedIOOperation> ioGroup() const {
    return std::dynamic_pointer_cast<UnifiedIOOperation>(store->store->getStoreOperation(2));
  }
  std::shared_ptr<UnifiedObjectOperation> objectGroup() const {
    return std::dynamic_pointer_cast<UnifiedObjectOperation>(store->store->getStoreOperation(3));
  }
  std::shared_ptr<UnifiedAuthOperation> authGroup() const {
    return std::dynamic_pointer_cast<UnifiedAuthOperation>(store->store->getStoreOperation(4));
  }

  // Opens `path` (flags 0x10000: read only, otherwise create); null with the status in *status.
  std::shared_ptr<UnifiedIOContext> open(const std::string& path, int32_t flags, Ctx* status = nullptr) {
    auto ctx = newCtx();
    auto options = ioGroup()->openOptions(ctx);
    options->setPath(std::make_shared<std::string>(path));
    options->setFlags(flags);
    auto call = ioGroup()->openCall(ctx, options);
    store->store->perform(ctx, call);
    // The status is handed out on failure too, when the returned pointer is null.
    if (status != nullptr) *status = ctx;
    return std::dynamic_pointer_cast<UnifiedIOContext>(call->getResult());
  }

  std::shared_ptr<TFakeState> state = std::make_shared<TFakeState>();
  std::shared_ptr<TFakeState> cacheState = std::make_shared<TFakeState>();
  std::shared_ptr<TFakeIOOperation> io = std::make_shared<TFakeIOOperation>(state);
  std::shared_ptr<TFakeObjectOperation> object = std::make_shared<TFakeObjectOperation>(state);
  std::shared_ptr<TFakeIOOperation> cacheIo = std::make_shared<TFakeIOOperation>(cacheState);
  std::shared_ptr<TFakeObjectOperation> cacheObject = std::make_shared<TFakeObjectOperation>(cacheState);
  std::shared_ptr<TFakeState> authState = std::make_shared<TFakeState>();
  std::shared_ptr<TFakeAuthOperation> auth = std::make_shared<TFakeAuthOperation>(authState);
  NFakeBackends fakes{{UnifiedBackendFactory::kObjectStore, UnifiedBackendFactory::kLocalStore,
                       UnifiedBackendFactory::kCacheClientStore, UnifiedBackendFactory::kAuthClientStore}};
  // Declared last and so destroyed first, while the fakes and their states still exist.
  std::unique_ptr<NUnifiedStore> store;
};
