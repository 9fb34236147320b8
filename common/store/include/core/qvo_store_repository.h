// The store registry: store classes register an identity and a creation function under their
// type name; `getStore` hands out the cached store of a configuration's identity or creates,
// initialises and caches a new one (least recently used of 10 evicted).
//
// The cache only holds a reference: an evicted store lives on while anyone (a caller, a call in
// flight) holds it, and nothing here calls its stop or destroy.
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
