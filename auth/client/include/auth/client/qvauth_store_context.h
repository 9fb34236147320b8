// State of one authorization store: the working configuration, login user, scheme and bucket,
// backend service, server connector and capability set; the store's handle context with its
// status rule; its I/O-context type.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "auth/common/qvauth_client_plugin.h"
#include "core/qvo_io_context.h"
#include "core/qvo_store_context.h"
#include "core/qvo_store_handle_ctx.h"

class QvauthStoreConfig;
class QvauthClientBackendService;
class QvauthClientServerConnector;
class QvoLoginUser;
class QvoPath;
class QvoStoreConfig;

class QvauthIOContext : public QvoIOContext {};

class QvauthStoreContext : public QvoStoreContext, public std::enable_shared_from_this<QvauthStoreContext> {
 public:
  QvauthStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);
  ~QvauthStoreContext() override;

  // Resolves the URI, loads the working configuration for its scheme and bucket, starts the
  // backend service and the server connector and fills the capability set; the first failure
  // stays in ctx and ends the initialisation.
  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  // Stops and releases the connector and the backend service and releases the configuration,
  // once; later calls only log.
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // 1001 "url is NULL" / "url is not valid" (replacing the path's own error).
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<std::string> uri) override;
  void initCapSet(const std::shared_ptr<QvoStoreHandleCtx>& ctx);

  std::shared_ptr<QvauthStoreConfig> getConfig() const { return _config; }
  std::shared_ptr<QvoLoginUser> getLoginUser() const { return _loginUser; }
  std::shared_ptr<QvauthClientBackendService> getBackendService() const { return _backendService; }
  std::shared_ptr<QvauthClientServerConnector> getServerConnector() const { return _serverConnector; }
  const std::shared_ptr<std::string>& getScheme() const { return _scheme; }
  const std::shared_ptr<std::string>& getBucket() const { return _bucket; }
  bool isAsync() const;

 private:
  std::shared_ptr<QvauthStoreConfig> _config;
  std::shared_ptr<QvoLoginUser> _loginUser;
  std::shared_ptr<std::string> _scheme;
  std::shared_ptr<std::string> _bucket;
  std::shared_ptr<QvauthClientBackendService> _backendService;
  std::shared_ptr<QvauthClientServerConnector> _serverConnector;
  std::atomic<bool> _destroyed{false};
  std::mutex _destroyMutex;
};

class QvauthStoreHandleCtx : public QvoStoreHandleCtx {
 public:
  QvauthStoreHandleCtx() = default;
  QvauthStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvoStoreContext> context)
      : QvoStoreHandleCtx(std::move(store), std::move(context), nullptr) {}
  QvauthStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvoStoreContext> context,
                       std::shared_ptr<QvoIOContext> ioContext)
      : QvoStoreHandleCtx(std::move(store), std::move(context), std::move(ioContext)) {}
  ~QvauthStoreHandleCtx() override = default;

  std::shared_ptr<QvauthStoreContext> getQvauthStoreContext() const {
    return std::dynamic_pointer_cast<QvauthStoreContext>(getStoreContext());
  }
  std::shared_ptr<QvauthIOContext> getQvauthIOContext() const {
    return std::dynamic_pointer_cast<QvauthIOContext>(getIOContext());
  }

  // Code 0 clears the context. A code that is not 0 and at most 10000 gets the message
  // "ErrorCode=<code>, ErrorMsg: <message>"; larger codes keep their message.
  void setStatus(int32_t code, const std::shared_ptr<std::string>& message);
  using QvoStoreHandleCtx::setStatus;
};
