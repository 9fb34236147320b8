// Shared state of one local store: its loaded configuration, capability set, resolution of
// "local:///" URIs and the table of descriptors open for writing (path text -> descriptor).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/qvcom_safe_map.h"
#include "core/qvo_store_context.h"

class LocalStoreConfig;

class LocalStoreContext : public QvoStoreContext {
 public:
  LocalStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);
  ~LocalStoreContext() override;

  // Loads the options into a LocalStoreConfig, then fills the capability set (left empty when the
  // options do not load). The login user is not used.
  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  // Membership of capId in the capability set.
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // The parsed URI when it is "local:///" and a path (scheme exactly "local", no host, user info
  // or port); otherwise null with 1001 in ctx ("url is NULL", "url is not valid", "path is
  // invalid, should begin with local:///").
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                      std::shared_ptr<std::string> uri) override;

  // "fs.local.async.enable"; false before init.
  bool isAsync() const;
  const std::shared_ptr<LocalStoreConfig>& getLocalConfig() const { return _localConfig; }

  // Table of write descriptors; an absent or empty path is never recorded.
  void insertWriteFd(const std::shared_ptr<std::string>& path, int32_t fd);
  void removeWriteFd(const std::shared_ptr<std::string>& path);
  // Removes the path's entry only when it holds `fd` (a stream removes its own entry, never that
  // of another writer of the path). Call it before the descriptor is closed, while its number
  // cannot be handed to another open.
  void removeWriteFd(const std::shared_ptr<std::string>& path, int32_t fd);
  bool containsWriteFd(const std::shared_ptr<std::string>& path) const;
  // -1 for an absent or empty path or one without an entry.
  int32_t getWriteFd(const std::shared_ptr<std::string>& path) const;

 private:
  std::shared_ptr<LocalStoreConfig> _localConfig;
  QvcomSafeHashMap<std::string, int32_t> _writeFds;
  // Makes a conditional removal one step against inserts.
  std::mutex _writeFdsMutex;
};
