// Test stores and configurations for the store registry.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/qvo_handle_ctx.h"
#include "core/qvo_status.h"
#include "core/qvo_store.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_store_repository.h"
#include "core/qvo_store_service.h"

namespace registry_test {

// What the fake stores of one test did.
struct StoreEvents {
  std::atomic<int> created{0};
  std::atomic<int> inits{0};
  std::atomic<int> stops{0};
  std::atomic<int> destroys{0};
  std::atomic<int> destructed{0};
};

class FakeConfig : public QvoStoreConfig {
 public:
  FakeConfig(std::string type, std::string key) : _type(std::move(type)) {
    setUri(std::make_shared<std::string>("fake://" + key));
    _key = std::make_shared<std::string>(std::move(key));
  }
  const char* type() const override { return _type.c_str(); }
  std::shared_ptr<std::string> getCacheKey() const override { return _key; }

  // Makes the store's init fail with this status.
  int32_t initFailCode = 0;
  std::string initFailText;

 private:
  std::string _type;
  std::shared_ptr<std::string> _key;
};

class FakeStore : public QvoStore {
 public:
  FakeStore(std::shared_ptr<StoreEvents> events, std::shared_ptr<std::string> uri)
      : _events(std::move(events)), _uri(std::move(uri)) {
    _events->created++;
  }
  ~FakeStore() override { _events->destructed++; }

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser>) override {
    _events->inits++;
    if (_failCode != 0) ctx->setError(_failCode, _failText);
  }
  void stop(std::shared_ptr<QvoStoreHandleCtx>) override {
    _stopped = true;
    _events->stops++;
  }
  void destroy(std::shared_ptr<QvoStoreHandleCtx>) override { _events->destroys++; }
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx>, int, std::shared_ptr<std::string>) override { return !_stopped; }
  void perform(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoOperationCall>) override {}
  std::shared_ptr<QvoStoreOperation> getStoreOperation(int) override { return nullptr; }
  std::shared_ptr<QvoStoreContext> getStoreContext() override { return nullptr; }
  std::shared_ptr<QvoStoreHandleCtx> createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) override {
    return std::make_shared<QvoStoreHandleCtx>(weak_from_this(), nullptr, std::move(io));
  }

  void failInitWith(int32_t code, std::string text) {
    _failCode = code;
    _failText = std::move(text);
  }
  bool stopped() const { return _stopped; }
  const std::shared_ptr<std::string>& uri() const { return _uri; }

 private:
  std::shared_ptr<StoreEvents> _events;
  std::shared_ptr<std::string> _uri;
  int32_t _failCode = 0;
  std::string _failText;
  std::atomic<bool> _stopped{false};
};

// The identity and creation functions in the form the store classes follow.
inline std::string identifyFake(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoStoreConfig>& config) {
  if (!config) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "config is null");
    return {};
  }
  std::string identity = std::string("TYPE:") + config->type();
  auto key = config->getCacheKey();
  if (key && !key->empty()) identity += "." + *key;
  return identity;
}

inline std::shared_ptr<QvoStore> createFake(const std::shared_ptr<StoreEvents>& events,
                                            const std::shared_ptr<QvoHandleCtx>& ctx,
                                            const std::shared_ptr<QvoStoreConfig>& config) {
  if (!config) return nullptr;
  auto store = std::make_shared<FakeStore>(events, config->getUri());
  if (auto fake = std::dynamic_pointer_cast<FakeConfig>(config); fake && fake->initFailCode != 0) {
    store->failInitWith(fake->initFailCode, fake->initFailText);
  }
  auto storeCtx = store->createStoreHandleCtx(nullptr);
  store->init(storeCtx, config->getLoginUser());
  if (storeCtx->isOk()) return store;
  ctx->setError(storeCtx->getErrCode(), storeCtx->getErrMsg());
  return nullptr;
}

// A store class registered at load time through the nested-registrator pattern. Every test file
// that includes this header carries the guarded initialiser; only the first to run registers.
class RegisteredFakeStore {
 public:
  static constexpr const char* kType = "RegistryTestStore";

  class Registrator {
   public:
    Registrator() {
      runs()++;
      auto repository = QvoStoreService::getInstance()->getStoreRepository();
      repository->registerIdentityFunc(kType, &RegisteredFakeStore::identify);
      repository->registerCreateFunc(kType, &RegisteredFakeStore::create);
    }
  };

  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config) {
    return identifyFake(ctx, config);
  }
  static std::shared_ptr<QvoStore> create(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config) {
    return createFake(events(), ctx, config);
  }

  static std::shared_ptr<StoreEvents> events() {
    static auto shared = std::make_shared<StoreEvents>();
    return shared;
  }
  static int& runs() {
    static int count = 0;
    return count;
  }

  static inline Registrator _registrator;
};

}  // namespace registry_test
