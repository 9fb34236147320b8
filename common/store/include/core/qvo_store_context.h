// State one store shares with all its calls: initial configuration, URI, root path and the
// capability set that the derived context fills during init.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_store_cap_set.h"

class QvoStoreConfig;
class QvoStoreHandleCtx;
class QvoLoginUser;
class QvoPath;

class QvoStoreContext {
 public:
  // Starts with a new, empty capability set and no root path.
  QvoStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);
  QvoStoreContext(const QvoStoreContext&) = delete;
  QvoStoreContext& operator=(const QvoStoreContext&) = delete;
  virtual ~QvoStoreContext();

  // Prepares the context for the login user and fills the capability set.
  virtual void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) = 0;
  virtual bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) = 0;
  virtual void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) = 0;
  // Parsed form of uri; null with the status in ctx on failure.
  virtual std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                               std::shared_ptr<std::string> uri) = 0;

  const std::shared_ptr<QvoStoreCapSet>& getCapSet() const { return _capSet; }
  const std::shared_ptr<QvoPath>& getRootPath() const { return _rootPath; }
  void setRootPath(std::shared_ptr<QvoPath> path) { _rootPath = std::move(path); }
  const std::shared_ptr<QvoStoreConfig>& getInitConfig() const { return _initConfig; }
  const std::shared_ptr<std::string>& getUri() const { return _uri; }

 protected:
  std::shared_ptr<QvoStoreCapSet> _capSet;
  std::shared_ptr<QvoPath> _rootPath;
  std::shared_ptr<QvoStoreConfig> _initConfig;
  std::shared_ptr<std::string> _uri;
};
