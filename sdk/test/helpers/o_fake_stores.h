// Fake back-end stores for the unified store's resolution, root-policy and permission tests:
// a generic store, a cache client with a mount-point table, an authorization client that answers
// scripted checks, and a discovery store that lists scripted access policies.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/common/unified_backend_factory.h"
#include "core/qvo_auth_operation.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_store.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_context.h"
#include "core/qvo_store_handle_ctx.h"

class OFakeConfig : public QvoStoreConfig {
 public:
  explicit OFakeConfig(std::string type) : _type(std::move(type)) {}
  const char* type() const override { return _type.c_str(); }

 private:
  std::string _type;
};

class OFakeStoreContext : public QvoStoreContext {
 public:
  using Resolver = std::function<std::shared_ptr<QvoPath>(const std::shared_ptr<QvoStoreHandleCtx>&,
                                                          const std::shared_ptr<std::string>&)>;
  using CapAnswer = std::function<bool(int, const std::shared_ptr<std::string>&)>;

  OFakeStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
      : QvoStoreContext(std::move(config), std::move(uri)) {}

  void init(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoLoginUser>) override {}
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx>, int capId, std::shared_ptr<std::string> path) override {
    return capAnswer ? capAnswer(capId, path) : false;
  }
  void destroy(std::shared_ptr<QvoStoreHandleCtx>) override { ++destroyCount; }
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                      std::shared_ptr<std::string> uri) override;

  Resolver resolver;
  CapAnswer capAnswer;
  std::atomic<int> destroyCount{0};
};

class OFakeStore : public QvoStore {
 public:
  OFakeStore(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  void stop(std::shared_ptr<QvoStoreHandleCtx>) override {}
  void destroy(std::shared_ptr<QvoStoreHandleCtx>) override {}
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  void perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) override;
  std::shared_ptr<QvoStoreOperation> getStoreOperation(int family) override;
  std::shared_ptr<QvoStoreContext> getStoreContext() override { return context; }
  std::shared_ptr<QvoStoreHandleCtx> createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) override;

  std::shared_ptr<QvoStoreConfig> config;
  std::shared_ptr<std::string> uri;
  std::shared_ptr<OFakeStoreContext> context;
  std::map<int, std::shared_ptr<QvoStoreOperation>> groups;
  int32_t initCode = 0;  // status that init reports
};

// One scripted answer of the authorization client, and what it was asked.
struct OAuthScript {
  int32_t code = 0;
  std::string message;
  std::shared_ptr<QvoAuthCredentialsProviderOptions> result;

  std::mutex mutex;
  std::vector<std::pair<std::string, int>> asked;  // (path, action type)
  std::vector<std::pair<std::string, int>> takeAsked();
};

class OFakeAuthOperation : public QvoAuthOperation {
 public:
  explicit OFakeAuthOperation(std::shared_ptr<OAuthScript> script) : _script(std::move(script)) {}
  std::shared_ptr<QvoCheckPermissionCall> checkPermissionCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                              std::shared_ptr<QvoCheckPermissionOptions> options) override;

 private:
  std::shared_ptr<OAuthScript> _script;
};

// Scripted listing of access policies.
struct OPolicyScript {
  int32_t code = 0;
  std::string message;
  std::vector<std::pair<int8_t, std::string>> policies;  // (type, text)
  bool emptyResult = false;                              // the call sets no result at all
  std::shared_ptr<QvoAuthCredentialsProviderOptions> seenProviderOptions;
  int listings = 0;
};

// Metadata group that offers only the access-policy listing; every other call is refused.
class OFakeMetaOperation : public QvoMetaOperation {
 public:
  explicit OFakeMetaOperation(std::shared_ptr<OPolicyScript> script) : _script(std::move(script)) {}

#define O_FAKE_META_PURE(lower, Upper)                                                                          \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,                         \
                                                std::shared_ptr<Qvo##Upper##Options>) override {                \
    if (ctx) ctx->setError(4001, "fake store does not offer " #lower);                                          \
    return nullptr;                                                                                             \
  }
#define O_FAKE_META_REFUSE(lower, Upper)
#define O_FAKE_META(lower, Upper, Result, getter, factory, refusal) O_FAKE_META_##factory(lower, Upper)
  QVO_META_OPERATIONS(O_FAKE_META)
#undef O_FAKE_META
#undef O_FAKE_META_REFUSE
#undef O_FAKE_META_PURE

  std::shared_ptr<QvoListAccessPolicyCall> listAccessPolicyCall(
      std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoListAccessPolicyOptions> options) override;

 private:
  std::shared_ptr<OPolicyScript> _script;
};

// Registers a creator for one back-end type while it lives, then puts the earlier one back. Every
// store it makes is kept in `made`.
class OScopedBackend {
 public:
  using Setup = std::function<void(OFakeStore&)>;

  OScopedBackend(std::string type, Setup setup = nullptr);
  ~OScopedBackend();
  OScopedBackend(const OScopedBackend&) = delete;
  OScopedBackend& operator=(const OScopedBackend&) = delete;

  std::vector<std::shared_ptr<OFakeStore>> made() const;

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::shared_ptr<OFakeStore>> made;
  };
  std::string _type;
  std::shared_ptr<State> _state;
  UnifiedBackendCreator _previous;
};

// A cache-client setup: the mount table maps mount paths of "tarvo" URIs (for example "/warm")
// onto back-end roots; the client claims "tarvo://" URIs and texts beginning with "hdfs".
OScopedBackend::Setup oCacheClientSetup(std::map<std::string, std::string> mounts);
// An authorization-client setup answering from the script.
OScopedBackend::Setup oAuthClientSetup(std::shared_ptr<OAuthScript> script);
// A discovery-store setup listing the scripted policies.
OScopedBackend::Setup oDiscoverySetup(std::shared_ptr<OPolicyScript> script);
