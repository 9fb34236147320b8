#include "o_fake_stores.h"

#include "core/qvo_path.h"
#include "core/qvo_storage_policy.h"

std::shared_ptr<QvoPath> OFakeStoreContext::resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                       std::shared_ptr<std::string> uri) {
  if (resolver) return resolver(ctx, uri);
  auto path = std::make_shared<QvoPath>(uri);
  path->init(ctx);
  return path;
}

OFakeStore::OFakeStore(std::shared_ptr<QvoStoreConfig> cfg, std::shared_ptr<std::string> u)
    : config(std::move(cfg)), uri(std::move(u)), context(std::make_shared<OFakeStoreContext>(config, uri)) {}

void OFakeStore::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser>) {
  if (initCode != 0 && ctx) ctx->setError(initCode, "fake init failed");
}

bool OFakeStore::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) {
  return context->hasCapOf(ctx, capId, path);
}

void OFakeStore::perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) {
  if (!call) return;
  if (!call->getCallback()) {
    call->execute(ctx);
    return;
  }
  call->setHandleCtx(ctx);
  call->asyncExecute(ctx);
}

std::shared_ptr<QvoStoreOperation> OFakeStore::getStoreOperation(int family) {
  auto it = groups.find(family);
  return it == groups.end() ? nullptr : it->second;
}

std::shared_ptr<QvoStoreHandleCtx> OFakeStore::createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) {
  return std::make_shared<QvoStoreHandleCtx>(weak_from_this(), context, std::move(io));
}

std::vector<std::pair<std::string, int>> OAuthScript::takeAsked() {
  std::lock_guard<std::mutex> lock(mutex);
  auto out = std::move(asked);
  asked.clear();
  return out;
}

namespace {

class OFakeCheckPermissionCall : public QvoCheckPermissionCall {
 public:
  OFakeCheckPermissionCall(std::shared_ptr<QvoCheckPermissionOptions> options, std::shared_ptr<OAuthScript> script)
      : QvoCheckPermissionCall(std::move(options)), _script(std::move(script)) {}

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    {
      std::lock_guard<std::mutex> lock(_script->mutex);
      _script->asked.emplace_back(_options->getPath() ? *_options->getPath() : std::string("<null>"),
                                  _options->getActionType());
    }
    if (_script->code != 0) {
      ctx->setError(_script->code, _script->message);
      return;
    }
    _result = _script->result;
  }

 private:
  std::shared_ptr<OAuthScript> _script;
};

class OFakeListAccessPolicyCall : public QvoListAccessPolicyCall {
 public:
  OFakeListAccessPolicyCall(std::shared_ptr<QvoListAccessPolicyOptions> options, std::shared_ptr<OPolicyScript> script)
      : QvoListAccessPolicyCall(std::move(options)), _script(std::move(script)) {}

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    ++_script->listings;
    _script->seenProviderOptions = _options->getProviderOptions();
    if (_script->code != 0) {
      ctx->setError(_script->code, _script->message);
      return;
    }
    if (_script->emptyResult) return;
    auto list = std::make_shared<QvoAccessPolicyList>();
    for (const auto& [type, text] : _script->policies) {
      auto policy = std::make_shared<QvoAccessPolicy>();
      policy->setPolicyType(type);
      policy->setPolicyText(std::make_shared<std::string>(text));
      list->push_back(policy);
    }
    _result = std::make_shared<QvoListAccessPolicyResult>();
    _result->setAccessPolicys(list);
  }

 private:
  std::shared_ptr<OPolicyScript> _script;
};

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::shared_ptr<QvoCheckPermissionCall> OFakeAuthOperation::checkPermissionCall(
    std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoCheckPermissionOptions> options) {
  return std::make_shared<OFakeCheckPermissionCall>(std::move(options), _script);
}

std::shared_ptr<QvoListAccessPolicyCall> OFakeMetaOperation::listAccessPolicyCall(
    std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoListAccessPolicyOptions> options) {
  return std::make_shared<OFakeListAccessPolicyCall>(std::move(options), _script);
}

OScopedBackend::OScopedBackend(std::string type, Setup setup) : _type(std::move(type)), _state(std::make_shared<State>()) {
  UnifiedBackendCreator creator;
  std::string typeName = _type;
  creator.makeConfig = [typeName]() -> std::shared_ptr<QvoStoreConfig> { return std::make_shared<OFakeConfig>(typeName); };
  auto state = _state;
  creator.makeStore = [state, setup](std::shared_ptr<QvoStoreConfig> config,
                                     std::shared_ptr<std::string> uri) -> std::shared_ptr<QvoStore> {
    auto store = std::make_shared<OFakeStore>(std::move(config), std::move(uri));
    if (setup) setup(*store);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->made.push_back(store);
    return store;
  };
  _previous = UnifiedBackendFactory::getInstance().registerBackend(_type, creator);
}

OScopedBackend::~OScopedBackend() { UnifiedBackendFactory::getInstance().registerBackend(_type, _previous); }

std::vector<std::shared_ptr<OFakeStore>> OScopedBackend::made() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return _state->made;
}

OScopedBackend::Setup oCacheClientSetup(std::map<std::string, std::string> mounts) {
  return [mounts](OFakeStore& store) {
    store.context->capAnswer = [](int capId, const std::shared_ptr<std::string>& path) {
      if (capId != 0x50004 || !path) return false;
      return startsWith(*path, "tarvo://") || startsWith(*path, "hdfs");
    };
    store.context->resolver = [mounts](const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                       const std::shared_ptr<std::string>& uri) -> std::shared_ptr<QvoPath> {
      if (!uri || uri->empty()) {
        ctx->setError(1001, "Input path is empty.");
        return nullptr;
      }
      std::string text = *uri;
      if (startsWith(text, "tarvo://")) {
        size_t slash = text.find('/', 8);
        std::string path = slash == std::string::npos ? "/" : text.substr(slash);
        const std::pair<const std::string, std::string>* best = nullptr;
        for (const auto& entry : mounts) {
          bool covers = path == entry.first || startsWith(path, entry.first + "/");
          if (covers && (best == nullptr || entry.first.size() > best->first.size())) best = &entry;
        }
        if (best != nullptr) text = best->second + path.substr(best->first.size());
      }
      auto parsed = std::make_shared<QvoPath>(std::make_shared<std::string>(text));
      parsed->init(ctx);
      if (!parsed->isValid()) {
        ctx->setError(1001, "Input path is not valid");
        return nullptr;
      }
      return parsed;
    };
  };
}

OScopedBackend::Setup oAuthClientSetup(std::shared_ptr<OAuthScript> script) {
  return [script](OFakeStore& store) { store.groups[4] = std::make_shared<OFakeAuthOperation>(script); };
}

OScopedBackend::Setup oDiscoverySetup(std::shared_ptr<OPolicyScript> script) {
  return [script](OFakeStore& store) { store.groups[1] = std::make_shared<OFakeMetaOperation>(script); };
}
