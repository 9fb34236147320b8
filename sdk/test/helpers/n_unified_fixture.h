// Small helpers for unified-store tests: options, a started unified store and a call whose run
// the test controls.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/common/unified_store_config.h"
#include "core/common/unified_store_context.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/common/unified_store_system.h"
#include "core/qvo_login_user.h"
#include "core/qvo_operation_call.h"

inline std::shared_ptr<UnifiedStoreConfig> nUnifiedConfig(const std::map<std::string, std::string>& options) {
  auto config = std::make_shared<UnifiedStoreConfig>();
  for (const auto& [key, value] : options) config->setString(key, value);
  return config;
}

inline std::shared_ptr<QvoLoginUser> nLoginUser(const char* name = "alice") {
  return std::make_shared<QvoLoginUser>(name ? std::make_shared<std::string>(name) : nullptr);
}

// A unified store made for `uri` with `options`; `ctx` holds the status of init.
struct NUnifiedStore {
  std::shared_ptr<UnifiedStoreSystem> store;
  std::shared_ptr<QvoStoreHandleCtx> ctx;

  NUnifiedStore(const std::string& uri, const std::map<std::string, std::string>& options, bool start = true,
                std::shared_ptr<QvoLoginUser> user = nLoginUser()) {
    store = std::make_shared<UnifiedStoreSystem>(nUnifiedConfig(options), std::make_shared<std::string>(uri));
    ctx = store->createStoreHandleCtx(nullptr);
    if (start) store->init(ctx, std::move(user));
  }
  std::shared_ptr<UnifiedStoreContext> context() const { return store->getUnifiedStoreContext(); }
  std::shared_ptr<QvoStoreHandleCtx> newCtx() const { return store->createStoreHandleCtx(nullptr); }
};

// A one-shot gate a test opens to let a blocked thread go on.
class NGate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(_mutex);
    _open = true;
    _cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(_mutex);
    _cv.wait(lock, [this] { return _open; });
  }
  bool isOpen() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _open;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _cv;
  bool _open = false;
};

// A call whose execute records its thread and, when a gate is given, waits for it.
class NGatedCall : public QvoOperationCall, public std::enable_shared_from_this<NGatedCall> {
 public:
  explicit NGatedCall(std::shared_ptr<NGate> gate = nullptr) : _gate(std::move(gate)) {}
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    if (_gate) _gate->wait();
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _thread = std::this_thread::get_id();
      _executed = true;
    }
    if (ctx) ctx->setError(7, "ran");
  }
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    doTask(std::weak_ptr<NGatedCall>(shared_from_this()), nullptr);
  }
  bool executed() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _executed;
  }
  std::thread::id thread() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _thread;
  }

 private:
  std::shared_ptr<NGate> _gate;
  std::mutex _mutex;
  std::thread::id _thread;
  bool _executed = false;
};
