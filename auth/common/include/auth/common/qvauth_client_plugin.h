// The authorization client plugin: a shared library found at run time in the plugin directory,
// exporting five C entry points, and the records handed to it. The plugin receives the client's
// own objects (the address of a shared pointer to each), so the member order and types of the
// records below are its binary interface.
//
// Loading is restricted: the directory must be absolute, the file must exist there (no search of
// the loader's default paths), be a regular file owned by the effective user or root and not be
// writable by group or others; it is opened with RTLD_NOW | RTLD_LOCAL and never unloaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/qvo_handle_ctx.h"

class QvoAuthCredentials;

// The handle context given to the plugin: it sends requests to the authorization servers and
// carries the plugin's failures and its session id.
class QvauthClientPluginHandleCtx : public QvoHandleCtx {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvauthClientPluginHandleCtx() = default;
  ~QvauthClientPluginHandleCtx() override = default;
  virtual void sendAuthRequest(int32_t kind, const StrPtr& message, StrPtr& reply) = 0;
  StrPtr getSessionId() const { return _sessionId; }
  void setSessionId(StrPtr sessionId) { _sessionId = std::move(sessionId); }

 protected:
  explicit QvauthClientPluginHandleCtx(WithoutStatus w) : QvoHandleCtx(w) {}
  StrPtr _sessionId;
};

// Read in place by the plugin library: the order and types of the fields are an interface.
class QvauthClientPluginOptions {
 public:
  virtual ~QvauthClientPluginOptions() = default;

  std::shared_ptr<std::string> pluginDir;
  std::shared_ptr<std::string> programName;
  std::shared_ptr<std::string> logDir;
  int32_t logLevel = 0;
  int32_t logVerbose = 0;
  bool syncLog = false;
  bool asyncLogger = false;
  bool logCleaner = false;
};

struct QvoInitAuthRequest {
  std::shared_ptr<std::string> username;
  std::shared_ptr<std::string> authMethod;
};

// Created and filled by the plugin; the client does not read it.
struct QvoInitAuthResult {
  virtual ~QvoInitAuthResult() = default;
};

struct QvoGetAuthTokenRequest {
  std::shared_ptr<QvoAuthCredentials> oldToken;
  std::shared_ptr<std::string> username;
  std::shared_ptr<std::string> authMethod;
  std::shared_ptr<std::string> actionPath;
  int32_t actionType = 0;
  bool forceUpdate = false;
  std::shared_ptr<std::string> clientIp;
};

// Created and filled by the plugin; the client reads only `credentials`.
struct QvoGetAuthTokenResult {
  virtual ~QvoGetAuthTokenResult() = default;
  std::shared_ptr<QvoAuthCredentials> credentials;
};

// A shared library opened by path. The library is never unloaded: functions bound from it stay
// valid for the life of the process.
class QvcomDynamicLib {
 public:
  explicit QvcomDynamicLib(std::string path) : _path(std::move(path)) {}

  // The library file "lib<name>.so" in the first directory of the comma-separated list that
  // holds it (items trimmed, empty items skipped, no doubled "/"). Directories must be absolute;
  // null when an argument is null or no directory holds the file.
  static std::shared_ptr<QvcomDynamicLib> find(const char* directories, const char* name);
  // Opens the file with RTLD_NOW | RTLD_LOCAL after checking it is a regular file owned by the
  // effective user or root and not writable by group or others.
  bool load();
  template <typename F>
  F* bind(const char* name) {
    return reinterpret_cast<F*>(bindSymbol(name));
  }

  const std::string& getPath() const { return _path; }

 private:
  void* bindSymbol(const char* name);

  std::string _path;
  void* _handle = nullptr;
};

namespace QvcomPtrHelper {
// Takes over a heap-allocated shared pointer left in `holder` by the plugin: copies it to `out`,
// frees the holder. False, with `out` untouched, for a null holder.
template <typename T>
bool castToPtrAndFree(void* holder, std::shared_ptr<T>& out) {
  if (holder == nullptr) return false;
  auto* p = static_cast<std::shared_ptr<T>*>(holder);
  out = *p;
  delete p;
  return true;
}
}  // namespace QvcomPtrHelper

class QvauthClientPluginBase {
 public:
  using CtxPtr = std::shared_ptr<QvauthClientPluginHandleCtx>;

  virtual void init(CtxPtr ctx, std::shared_ptr<QvauthClientPluginOptions>& options) = 0;
  virtual void initAuth(CtxPtr ctx, std::shared_ptr<QvoInitAuthRequest>& request,
                        std::shared_ptr<QvoInitAuthResult>& result) = 0;
  virtual void getAuthToken(CtxPtr ctx, std::shared_ptr<QvoGetAuthTokenRequest>& request,
                            std::shared_ptr<QvoGetAuthTokenResult>& result) = 0;
  virtual void stop(CtxPtr ctx) = 0;
  virtual void destroy(CtxPtr ctx) = 0;

 protected:
  ~QvauthClientPluginBase() = default;
};

// The process-wide plugin object: binds the five entry points once and forwards calls to them.
// Failures are 4120 in the handle context.
class QvauthClientPlugin : public QvauthClientPluginBase {
 public:
  static constexpr const char* kLibraryName = "tarvo-auth-client-plugin-velden";

  static std::shared_ptr<QvauthClientPlugin> getInstance();
  static void Destroy(QvauthClientPlugin* plugin);

  QvauthClientPlugin() = default;
  virtual ~QvauthClientPlugin() = default;

  // Finds, loads and binds the library once; the plugin's own init decides the outcome. Later
  // calls after a success do nothing.
  void init(CtxPtr ctx, std::shared_ptr<QvauthClientPluginOptions>& options) override;
  void initAuth(CtxPtr ctx, std::shared_ptr<QvoInitAuthRequest>& request,
                std::shared_ptr<QvoInitAuthResult>& result) override;
  void getAuthToken(CtxPtr ctx, std::shared_ptr<QvoGetAuthTokenRequest>& request,
                    std::shared_ptr<QvoGetAuthTokenResult>& result) override;
  void stop(CtxPtr ctx) override;
  void destroy(CtxPtr ctx) override;

  bool isInited() const { return _inited.load(); }

  using InitFn = void(void*, void*);
  using CallFn = void(void*, void*, void*);
  using CtxFn = void(void*);

 private:
  static std::shared_ptr<QvauthClientPlugin> _saslAuthClient;

  std::mutex _initMutex;
  std::atomic<bool> _inited{false};
  InitFn* qvo_cauth_init = nullptr;
  CallFn* qvo_cauth_initAuth = nullptr;
  CallFn* qvo_cauth_getAuthToken = nullptr;
  CtxFn* qvo_cauth_stop = nullptr;
  CtxFn* qvo_cauth_destroy = nullptr;
};
