// Registry of objects built by type name and shared by identity.
//
// A repository keeps, per type name, an identity function (options -> identity text) and, in its
// factory, a creation function (options -> new object). `getObject` hands out the cached object of
// the options' identity or creates one and caches it. The cache is bounded (10 by default); what
// it evicts lives on with whoever still holds it.
//
// A traits class fixes the types:
//   Target        the object type handed out (held by shared pointer; may stay incomplete
//                 until getObject is used)
//   Options       the options type; `options->type()` gives the type name
//   Cache<K,V,H>  QvcomLruCache or QvcomFifoCache
//   kNullTarget   text of 4120 when creation yields nothing
//   kNullOptions  text of 4120 when the options are null
//   adopt(p)      optional: turns a freshly created object into the pointer that is cached and
//                 handed out (for instance one that stops the object when its last holder goes)
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "core/qvcom_fifo_cache.h"
#include "core/qvcom_lru_cache.h"
#include "core/qvcom_safe_map.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_status.h"

namespace qvo_repository_detail {

inline std::string typeName(const char* type) { return type != nullptr ? std::string(type) : std::string(); }
inline std::string typeName(std::string type) { return type; }
inline std::string typeName(const std::shared_ptr<std::string>& type) { return type ? *type : std::string(); }

}  // namespace qvo_repository_detail

// The repository's cache: the chosen eviction order, plus a put that hands back the entry it
// pushed out so that the caller releases it after dropping its own locks.
template <template <typename, typename, typename> class CacheT, typename K, typename V>
class QvoRepositoryCache : public CacheT<K, V, std::hash<K>> {
 public:
  using Base = CacheT<K, V, std::hash<K>>;
  using Base::Base;

  // Inserts or replaces; the evicted value (empty when none was evicted) is returned.
  V putTakingEvicted(const K& key, const V& value) {
    std::lock_guard<std::mutex> lock(this->_mutex);
    V evicted{};
    if (this->_index.find(key) == this->_index.end() && !this->_entries.empty() &&
        this->_entries.size() + 1 > this->_capacity) {
      evicted = this->_entries.back().second;
    }
    this->internalPut(key, value);
    return evicted;
  }
};

// Creation functions by type name.
template <typename Traits>
class QvoFactory {
 public:
  using Target = typename Traits::Target;
  using Options = typename Traits::Options;
  using CreateFunc =
      std::function<std::shared_ptr<Target>(std::shared_ptr<QvoHandleCtx>, std::shared_ptr<Options>)>;

  QvoFactory() = default;
  virtual ~QvoFactory() = default;
  QvoFactory(const QvoFactory&) = delete;
  QvoFactory& operator=(const QvoFactory&) = delete;

  // Replaces an earlier function of the same type.
  void registerCreateFunc(const std::string& type, CreateFunc func) { _createFuncs.insert(type, std::move(func)); }

  // The registered function's result; null, and the context untouched, when the options' type
  // has no function.
  std::shared_ptr<Target> create(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<Options>& options) {
    if (!options) return nullptr;
    auto func = _createFuncs.get2(qvo_repository_detail::typeName(options->type()));
    if (!func || !*func) return nullptr;
    return (*func)(ctx, options);
  }

 private:
  QvcomSafeHashMap<std::string, CreateFunc> _createFuncs;
};

template <typename Traits, typename Factory = QvoFactory<Traits>>
class QvoRepository {
 public:
  using Target = typename Traits::Target;
  using Options = typename Traits::Options;
  using IdentityFunc = std::function<std::string(std::shared_ptr<QvoHandleCtx>, std::shared_ptr<Options>)>;
  using CreateFunc = typename Factory::CreateFunc;
  using Cache = QvoRepositoryCache<Traits::template Cache, std::string, std::shared_ptr<Target>>;

  static constexpr int kDefaultCapacity = 10;

  QvoRepository() : _cache(std::make_shared<Cache>(kDefaultCapacity)), _factory(std::make_shared<Factory>()) {}
  virtual ~QvoRepository() = default;
  QvoRepository(const QvoRepository&) = delete;
  QvoRepository& operator=(const QvoRepository&) = delete;

  // Both replace an earlier function of the same type. A new identity function waits for running
  // look-ups; a creation already running finishes with the function it began with.
  void registerIdentityFunc(const std::string& type, IdentityFunc func) {
    std::unique_lock<std::shared_mutex> lock(_identityLock);
    _identityFuncs.insert(type, std::move(func));
  }
  void registerCreateFunc(const std::string& type, CreateFunc func) { _factory->registerCreateFunc(type, std::move(func)); }

  // The object cached under the options' identity, or a new one that is then cached. The context
  // is cleared first and carries the failure, if any:
  //   no identity function for the type     null, context clear
  //   identity function failed              null, its status
  //   creation failed                       null, its status; nothing is cached
  //   creation gave null without a status   null, 4120 kNullTarget
  // When two threads create the same identity at once, the first to cache wins and the other's
  // object is dropped; evicted and dropped objects are released after every lock is let go.
  std::shared_ptr<Target> getObject(std::shared_ptr<QvoHandleCtx> ctx, const std::shared_ptr<Options>& options) {
    if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
    ctx->clear();
    if (!options) {
      ctx->setError(QvoStatusCode::INVALID_VALUE, Traits::kNullOptions);
      return nullptr;
    }
    const std::string type = qvo_repository_detail::typeName(options->type());

    std::string identity;
    {
      std::shared_lock<std::shared_mutex> lock(_identityLock);
      auto func = _identityFuncs.get2(type);
      if (!func || !*func) return nullptr;
      identity = (*func)(ctx, options);
      if (!ctx->isOk()) return nullptr;
    }

    {
      std::shared_lock<std::shared_mutex> lock(_cacheLock);
      std::shared_ptr<Target> cached;
      if (_cache->get(identity, cached)) return cached;
    }

    // No lock is held while creating: a creation may look up objects of this or another
    // repository (a client's credentials needing a client of their own).
    std::shared_ptr<Target> created = _factory->create(ctx, options);
    if (!ctx->isOk()) return nullptr;
    if (!created) {
      ctx->setError(QvoStatusCode::INVALID_VALUE, Traits::kNullTarget);
      return nullptr;
    }
    if constexpr (requires { Traits::adopt(std::move(created)); }) {
      created = Traits::adopt(std::move(created));
    }

    std::shared_ptr<Target> result;
    std::shared_ptr<Target> evicted;
    {
      std::unique_lock<std::shared_mutex> lock(_cacheLock);
      if (!_cache->get(identity, result)) {
        evicted = _cache->putTakingEvicted(identity, created);
        result = created;
      }
    }
    // `created` (when another thread won) and `evicted` go here, outside every lock.
    return result;
  }

  // Drops every cached object and starts over with an empty cache of the given capacity
  // (values below 1 are taken as 1).
  void resetCacheCapacity(int capacity) {
    std::shared_ptr<Cache> old;
    {
      std::unique_lock<std::shared_mutex> lock(_cacheLock);
      old = std::move(_cache);
      _capacity = std::max(capacity, 1);
      _cache = std::make_shared<Cache>(static_cast<uint64_t>(_capacity));
    }
    old->clear();
  }

  int getCacheCapacity() {
    std::shared_lock<std::shared_mutex> lock(_cacheLock);
    return _capacity;
  }

  int getCacheSize() {
    std::shared_lock<std::shared_mutex> lock(_cacheLock);
    return static_cast<int>(_cache->count());
  }

 private:
  QvcomSafeHashMap<std::string, IdentityFunc> _identityFuncs;
  std::shared_ptr<Cache> _cache;
  int _capacity = kDefaultCapacity;
  std::shared_mutex _identityLock;
  std::shared_mutex _cacheLock;
  std::shared_ptr<Factory> _factory;
};
