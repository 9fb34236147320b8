// Base configuration of every store: option entries, the URI served, the login user and the
// connection settings read by network back ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_class_export.h"
#include "core/qvo_login_user.h"
#include "core/qvo_options.h"

class QvoStore;

class QvoStoreConfig : public QvoOptions {
 public:
  QvoStoreConfig() = default;
  ~QvoStoreConfig() override = default;

  // Store type name that selects the store class in the registry.
  virtual const char* type() const { return "QvoStore"; }
  // Identity of the store built from this configuration; the URI pointer itself in the base.
  virtual std::shared_ptr<std::string> getCacheKey() const { return _uri; }

  const std::shared_ptr<std::string>& getUri() const { return _uri; }
  void setUri(std::shared_ptr<std::string> uri) { _uri = std::move(uri); }
  const std::shared_ptr<QvoLoginUser>& getLoginUser() const { return _loginUser; }
  void setLoginUser(std::shared_ptr<QvoLoginUser> user) { _loginUser = std::move(user); }

  // Connection settings: a derived configuration registers and loads them in configure.
  int32_t getMaxConnsPerHost() const { return _maxConnsPerHost; }
  int32_t getRetryCount() const { return _retryCount; }
  int32_t getRetryInterval() const { return _retryInterval; }
  int32_t getTimeout() const { return _timeout; }
  int32_t getIOTimeout() const { return _ioTimeout; }
  int32_t getConnectionTimeout() const { return _connectionTimeout; }
  int32_t getIdleConnectionTimeout() const { return _idleConnectionTimeout; }

 protected:
  std::shared_ptr<std::string> _uri;
  std::shared_ptr<QvoLoginUser> _loginUser;
  int32_t _maxConnsPerHost = 0;
  int32_t _retryCount = 0;
  int32_t _retryInterval = 0;
  int32_t _timeout = 0;
  int32_t _ioTimeout = 0;
  int32_t _connectionTimeout = 0;
  int32_t _idleConnectionTimeout = 0;
};

// A store and its configuration, as the C interface keeps them behind a store handle.
class QvoStoreWithConfig {
 public:
  QvoStoreWithConfig() = default;
  QvoStoreWithConfig(std::shared_ptr<QvoStore> store, std::shared_ptr<QvoStoreConfig> config)
      : _store(std::move(store)), _config(std::move(config)) {}

  const std::shared_ptr<QvoStore>& getStore() const { return _store; }
  void setStore(std::shared_ptr<QvoStore> store) { _store = std::move(store); }
  const std::shared_ptr<QvoStoreConfig>& getConfig() const { return _config; }
  void setConfig(std::shared_ptr<QvoStoreConfig> config) { _config = std::move(config); }

 private:
  std::shared_ptr<QvoStore> _store;
  std::shared_ptr<QvoStoreConfig> _config;
};

// Store type of a path as the C interface reports it.
class QVO_CLASS_EXPORT QvoStoreType {
 public:
  QvoStoreType(std::shared_ptr<std::string> name, bool xengineEnabled)
      : _name(std::move(name)), _xengineEnabled(xengineEnabled) {}

  const std::shared_ptr<std::string>& getName() const { return _name; }
  void setName(std::shared_ptr<std::string> name) { _name = std::move(name); }
  bool isXengineEnabled() const { return _xengineEnabled; }
  void setXengineEnabled(bool enabled) { _xengineEnabled = enabled; }

 private:
  std::shared_ptr<std::string> _name;
  bool _xengineEnabled;
};
