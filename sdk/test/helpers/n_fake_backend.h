// Fake back-end stores for unified-store tests: installed in the back-end factory under chosen
// kind names, they record every store created (kind, URI, configuration) and every init and
// destroy, can fail their init, and answer capability queries from a set.
//
//   NFakeBackends fakes({"QvdcStore", "LocalStore"});
//   ... create a unified store, run calls ...
//   fakes.created()            stores made so far, in order
//   fakes.behavior("QvdcStore").initFailCode = 2000;   the next inits fail
// The destructor puts the earlier creators back.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/common/unified_backend_factory.h"
#include "core/qvo_store.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_context.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_store_operation.h"

// What stores of one kind do; read when a store is initialised or asked.
struct NFakeBehavior {
  int32_t initFailCode = 0;          // non-zero: init sets this code
  std::string initFailMessage;       // and this message
  std::set<int> caps;                // capability ids the store context answers true for
  int initDelayMillis = 0;           // init sleeps this long (concurrency tests)
  int32_t destroyCode = 0;           // non-zero: destroy sets this code with "destroy failed"
  // Operation groups by family, handed out after a successful init.
  std::map<int, std::shared_ptr<QvoStoreOperation>> groups;
  // When set, the store context's resolveUri answers with it; otherwise it parses the text.
  std::function<std::shared_ptr<QvoPath>(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<std::string>)> resolve;
};

class NFakeStoreConfig : public QvoStoreConfig {
 public:
  explicit NFakeStoreConfig(std::string typeName) : _typeName(std::move(typeName)) {}
  const char* type() const override { return _typeName.c_str(); }

 private:
  std::string _typeName;
};

class NFakeBackends;

class NFakeStoreContext : public QvoStoreContext {
 public:
  NFakeStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri,
                    std::shared_ptr<NFakeBehavior> behavior)
      : QvoStoreContext(std::move(config), std::move(uri)), _behavior(std::move(behavior)) {}
  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override {}
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override {}
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                      std::shared_ptr<std::string> uri) override;

  // Paths the capability query was asked about, in order.
  std::vector<std::string> askedPaths();

 private:
  std::shared_ptr<NFakeBehavior> _behavior;
  std::mutex _mutex;
  std::vector<std::string> _asked;
};

class NFakeStore : public QvoStore {
 public:
  NFakeStore(std::string kind, std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri,
             std::shared_ptr<NFakeBehavior> behavior);
  ~NFakeStore() override;

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  void stop(std::shared_ptr<QvoStoreHandleCtx> ctx) override {}
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  // Runs the call on the caller's thread (asynchronously when it has a callback).
  void perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) override;
  std::shared_ptr<QvoStoreOperation> getStoreOperation(int family) override;
  std::shared_ptr<QvoStoreContext> getStoreContext() override { return _context; }
  std::shared_ptr<QvoStoreHandleCtx> createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) override;

  const std::string& kind() const { return _kind; }
  const std::shared_ptr<QvoStoreConfig>& config() const { return _config; }
  std::string uri() const { return _uri ? *_uri : std::string(); }
  std::shared_ptr<QvoLoginUser> loginUser() const;
  std::shared_ptr<NFakeStoreContext> fakeContext() const { return _context; }
  int initCount() const { return _inits.load(); }
  int destroyCount() const { return _destroys.load(); }
  // Global order of destroy calls across every fake store (for teardown order tests).
  int64_t destroySequence() const { return _destroySequence.load(); }

 private:
  std::string _kind;
  std::shared_ptr<QvoStoreConfig> _config;
  std::shared_ptr<std::string> _uri;
  std::shared_ptr<NFakeBehavior> _behavior;
  std::shared_ptr<NFakeStoreContext> _context;
  mutable std::mutex _mutex;
  std::shared_ptr<QvoLoginUser> _user;
  bool _initialized = false;
  std::atomic<int> _inits{0};
  std::atomic<int> _destroys{0};
  std::atomic<int64_t> _destroySequence{0};
};

class NFakeBackends {
 public:
  // Installs fakes for the kinds (names as in UnifiedBackendFactory); every other kind keeps its
  // creator.
  explicit NFakeBackends(std::vector<std::string> kinds);
  // Makes the kinds unavailable (their creators removed) until the destructor.
  static std::unique_ptr<NFakeBackends> withUnavailable(std::vector<std::string> kinds);
  ~NFakeBackends();
  NFakeBackends(const NFakeBackends&) = delete;
  NFakeBackends& operator=(const NFakeBackends&) = delete;

  NFakeBehavior& behavior(const std::string& kind);
  // Every fake store created so far, in creation order.
  std::vector<std::shared_ptr<NFakeStore>> created() const;
  std::vector<std::shared_ptr<NFakeStore>> created(const std::string& kind) const;
  size_t createdCount() const;

  // Type name a fake configuration of the kind reports ("QvoStore" for the cache client).
  static std::string typeNameOf(const std::string& kind);

 private:
  NFakeBackends() = default;

  std::map<std::string, UnifiedBackendCreator> _previous;
  std::map<std::string, std::shared_ptr<NFakeBehavior>> _behaviors;
  mutable std::mutex _mutex;
  std::vector<std::shared_ptr<NFakeStore>> _created;
};
