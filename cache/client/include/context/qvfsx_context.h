// The cache store's context: the store's runtime, its settings, the capabilities it declares and
// answers per path, and the resolution of the paths SDK operations name: product-scheme paths
// ("tarvo://") through the cache's mount table, backend paths after a validity, scheme and
// endpoint check.
//
// Everything is written by init, before the store is shared, and only read afterwards. What a
// call's path check builds travels with the call (its handle context or its own state), never in
// this shared object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/qvo_store_context.h"

class QvfsxClientMain;
class QvfsxStoreConfig;
class QvoAuthCredentialsProviderOptions;
class QvoStoreCapSet;

class QvfsxContext : public QvoStoreContext {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // A null runtime fails with std::runtime_error "internal system is empty".
  QvfsxContext(std::shared_ptr<QvfsxClientMain> runtime, std::shared_ptr<QvoStoreConfig> config, StrPtr uri);
  ~QvfsxContext() override;

  // Loads the settings from the store configuration; when that left ctx OK, declares the
  // capabilities. `user` is not used.
  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  // False with 14112 "Invalid path." for a path that is not a valid cache path (every id).
  // Cache-engine ids: the cache set; path rewrite only on "tarvo://" and "hdfs" paths. Other ids:
  // the base set, flush on a vendor object-store path only with "vozedevo.vos.append.enable".
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, StrPtr path) override;
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override {}
  // The core path of a product-scheme path (through the mount table: the mount's under path
  // joined with the rest below the mount, 1001 for a rest that would leave it) or of a backend
  // path (endpoint completed from the file-store settings); null with an SDK status in ctx. ctx
  // is not cleared first and is left untouched on success.
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx, StrPtr path) override;

  void initCapSet(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
  // "vozedevo.async.enable"; false before init.
  bool isAsync() const;
  const std::shared_ptr<QvfsxClientMain>& getClientMain() const { return _runtime; }
  const std::shared_ptr<QvfsxStoreConfig>& getQvfsxConfig() const { return _settings; }
  // Credential-provider options of the store itself: none is ever set.
  const std::shared_ptr<QvoAuthCredentialsProviderOptions>& getCredentialInfo() const { return _credentialInfo; }
  const StrPtr& getPath() const { return _path; }
  const std::shared_ptr<QvoStoreCapSet>& getCacheCapSet() const { return _cacheCaps; }
  const std::shared_ptr<QvoStoreCapSet>& getConditionalCacheCapSet() const { return _conditionalCacheCaps; }

  // The encoded request header of the store's requests, built once by `make` on first use (the
  // user it names does not change while the store lives).
  StrPtr headerData(const std::function<StrPtr()>& make);

 private:
  std::shared_ptr<QvfsxClientMain> _runtime;
  std::shared_ptr<QvoAuthCredentialsProviderOptions> _credentialInfo;
  std::shared_ptr<QvoStoreCapSet> _cacheCaps;
  std::shared_ptr<QvoStoreCapSet> _conditionalCacheCaps;
  StrPtr _path;
  std::shared_ptr<QvfsxStoreConfig> _settings;
  std::once_flag _headerOnce;
  StrPtr _headerData;
};
