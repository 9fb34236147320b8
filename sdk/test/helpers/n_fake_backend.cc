/*
 * Stands in for real storage backends by registering creators with the process-wide
 * UnifiedBackendFactory and putting the earlier ones back on destruction. A creator builds a store
 * that shares one behavior record per kind with its context, so a test can change that record and
 * affect stores already made. Stores count their calls and fail, delay or answer as the record
 * says. Operation groups are handed out only after an init has succeeded.
 */
#include "helpers/n_fake_backend.h"

#include <chrono>
#include <thread>

#include "core/qvo_operation_call.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"

namespace {
// Shared by every fake store, so destroy order can be compared across stores and kinds.
std::atomic<int64_t> g_destroySequence{0};
}

// Logs the asked path before answering; the answer depends on capId alone, whatever the path.
bool NFakeStoreContext::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _asked.push_back(path ? *path : std::string("<null>"));
  }
  return _behavior->caps.count(capId) != 0;
}

std::shared_ptr<QvoPath> NFakeStoreContext::resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                       std::shared_ptr<std::string> uri) {
  // A resolver set in the behavior replaces the default parsing entirely, including the path's
  // init.
  if (_behavior->resolve) return _behavior->resolve(ctx, uri);
  auto path = std::make_shared<QvoPath>(uri);
  path->init(ctx);
  return path;
}

std::vector<std::string> NFakeStoreContext::askedPaths() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _asked;
}

// The parameters are copied into the other members before _context moves them. Members initialise
// in declaration order, so _context must stay declared after those.
NFakeStore::NFakeStore(std::string kind, std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri,
                       std::shared_ptr<NFakeBehavior> behavior)
    : _kind(std::move(kind)),
      _config(config),
      _uri(uri),
      _behavior(behavior),
      _context(std::make_shared<NFakeStoreContext>(std::move(config), std::move(uri), std::move(behavior))) {}

NFakeStore::~NFakeStore() = default;

void NFakeStore::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) {
  _inits.fetch_add(1);
  // Sleeps before taking the mutex, so concurrent inits can overlap and the accessors stay usable
  // meanwhile.
  if (_behavior->initDelayMillis > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(_behavior->initDelayMillis));
  }
  std::lock_guard<std::mutex> lock(_mutex);
  _user = std::move(user);
  // A configured failure still leaves the user recorded, but returns before the store is marked
  // initialized.
  if (_behavior->initFailCode != 0) {
    ctx->setError(_behavior->initFailCode, _behavior->initFailMessage);
    return;
  }
  _initialized = true;
}

void NFakeStore::destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _destroys.fetch_add(1);
  // fetch_add returns the old value, so the first store destroyed gets 1 and the next 2.
  _destroySequence.store(g_destroySequence.fetch_add(1) + 1);
  if (_behavior->destroyCode != 0 && ctx) ctx->setError(_behavior->destroyCode, "destroy failed");
}

bool NFakeStore::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) {
  return _context->hasCapOf(ctx, capId, path);
}

// A callback selects the asynchronous path, where the call is given its context before it starts.
void NFakeStore::perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) {
  if (!call) return;
  if (call->getCallback()) {
    call->setHandleCtx(ctx);
    call->asyncExecute(ctx);
  } else {
    call->execute(ctx);
  }
}

// Null until init succeeds, and also for a family without a configured group.
std::shared_ptr<QvoStoreOperation> NFakeStore::getStoreOperation(int family) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_initialized) return nullptr;
  auto it = _behavior->groups.find(family);
  return it == _behavior->groups.end() ? nullptr : it->second;
}

std::shared_ptr<QvoStoreHandleCtx> NFakeStore::createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) {
  // weak_from_this is empty unless a shared_ptr owns the store, which the creator's make_shared
  // ensures.
  return std::make_shared<QvoStoreHandleCtx>(weak_from_this(), _context, std::move(io));
}

std::shared_ptr<QvoLoginUser> NFakeStore::loginUser() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _user;
}

std::string NFakeBackends::typeNameOf(const std::string& kind) {
  return kind == UnifiedBackendFactory::kCacheClientStore ? std::string("QvoStore") : kind;
}

// The creators capture this, so the object must outlive their use. List each kind once, since a
// repeat would overwrite the saved creator in _previous.
NFakeBackends::NFakeBackends(std::vector<std::string> kinds) {
  auto& factory = UnifiedBackendFactory::getInstance();
  for (const auto& kind : kinds) {
    auto behavior = std::make_shared<NFakeBehavior>();
    _behaviors[kind] = behavior;
    UnifiedBackendCreator creator{
        [kind] { return std::static_pointer_cast<QvoStoreConfig>(std::make_shared<NFakeStoreConfig>(typeNameOf(kind))); },
        [this, kind, behavior](std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri) {
          auto store = std::make_shared<NFakeStore>(kind, std::move(config), std::move(uri), behavior);
          std::lock_guard<std::mutex> lock(_mutex);
          _created.push_back(store);
          return std::static_pointer_cast<QvoStore>(store);
        }};
    _previous[kind] = factory.registerBackend(kind, std::move(creator));
  }
}

// Registers empty creators and adds no behavior entries, so behavior() throws std::out_of_range
// for these kinds.
std::unique_ptr<NFakeBackends> NFakeBackends::withUnavailable(std::vector<std::string> kinds) {
  std::unique_ptr<NFakeBackends> fakes(new NFakeBackends());
  for (const auto& kind : kinds) {
    fakes->_previous[kind] = UnifiedBackendFactory::getInstance().registerBackend(kind, UnifiedBackendCreator{});
  }
  return fakes;
}

NFakeBackends::~NFakeBackends() {
  auto& factory = UnifiedBackendFactory::getInstance();
  for (auto& [kind, creator] : _previous) factory.registerBackend(kind, std::move(creator));
}

NFakeBehavior& NFakeBackends::behavior(const std::string& kind) { return *_behaviors.at(kind); }

// Returns a copy taken under the lock; its shared pointers keep the stores alive for later checks.
std::vector<std::shared_ptr<NFakeStore>> NFakeBackends::created() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _created;
}

std::vector<std::shared_ptr<NFakeStore>> NFakeBackends::created(const std::string& kind) const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<std::shared_ptr<NFakeStore>> out;
  for (const auto& store : _created) {
    if (store->kind() == kind) out.push_back(store);
  }
  return out;
}

size_t NFakeBackends::createdCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _created.size();
}
