// The store registry: store classes register an identity and a creation function under their
// type name; `getStore` hands out the cached store of a configuration's identity or creates,
// initialises and caches a new one (least recently used of 10 evicted).
//
// Stores handed out are stopped and destroyed when their last holder lets go: a store evicted
// from the cache, or created by a thread that lost a creation race, does not keep running.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_repository.h"
#include "core/qvo_store_config.h"

class QvoStore;

struct QvoStoreRepositoryTraits {
  using Target = QvoStore;
  using Options = QvoStoreConfig;
  template <typename K, typename V, typename H>
  using Cache = QvcomLruCache<K, V, H>;
  static constexpr const char* kNullTarget = "store is null";
  static constexpr const char* kNullOptions = "config is null";

  // The pointer that is cached and handed out: when its last copy goes, the store's `stop` and
  // `destroy` run before the store is released.
  static std::shared_ptr<QvoStore> adopt(std::shared_ptr<QvoStore> store);
};

class QvoStoreFactory : public QvoFactory<QvoStoreRepositoryTraits> {
 public:
  ~QvoStoreFactory() override = default;
};

class QvoStoreRepository : public QvoRepository<QvoStoreRepositoryTraits, QvoStoreFactory> {
 public:
  ~QvoStoreRepository() override = default;

  std::shared_ptr<QvoStore> getStore(const std::shared_ptr<QvoHandleCtx>& ctx,
                                     const std::shared_ptr<QvoStoreConfig>& config);
};
