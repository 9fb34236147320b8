// The cache store's handle context: a store handle context that also carries what the call
// logic's path check builds for one call (credential-provider options, request header, backend
// file-store context, parsed backend path, cache set) and the path of a file opened for reading.
// Every status it makes is a QvfsxStatus; codes are stored as given (callers export the cache
// client's internal codes first).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

class QvoAuthCredentialsProviderOptions;
class QvfsxRequestHeaderProto;
class QvfsxFileStoreOpContext;
class QvfsxPath;
class QvfsxCacheSetInfo;
class QvfsxStoreSystem;
class QvfsxContext;
class QvfsxIOContext;

class QvfsxStatus : public QvoStatus {
 public:
  QvfsxStatus() = default;
  // A null text gives a status without message.
  QvfsxStatus(int32_t code, const char* text);
  QvfsxStatus(int32_t code, std::shared_ptr<std::string> message) : QvoStatus(code, std::move(message)) {}
  ~QvfsxStatus() override = default;

  static std::shared_ptr<QvfsxStatus> newDefaultStatus() { return std::make_shared<QvfsxStatus>(); }
};

class QvfsxStoreHandleCtx : public QvoStoreHandleCtx {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvfsxStoreHandleCtx();
  // `store` is held weakly; it is the cache store system that made the context.
  QvfsxStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvfsxContext> context,
                      std::shared_ptr<QvfsxIOContext> io = nullptr);
  ~QvfsxStoreHandleCtx() override = default;

  void setError(int32_t code, const char* text) override;
  void setError(int32_t code, std::shared_ptr<std::string> message) override;
  using QvoHandleCtx::setError;

  // Null once the store is gone, or when the store, context or I/O context is of another kind.
  // The store system stands above the handle context, which names it without knowing it: the
  // caller's unit, which includes the store system, makes the cast.
  template <typename System = QvfsxStoreSystem>
  std::shared_ptr<System> getQvfsxStoreSystem() const {
    return std::dynamic_pointer_cast<System>(getStoreSystem().lock());
  }
  std::shared_ptr<QvfsxContext> getQvfsxStoreContext() const;
  std::shared_ptr<QvfsxIOContext> getQvfsxIOContext() const;
  void setQvfsxIOContext(std::shared_ptr<QvfsxIOContext> io);

  const std::shared_ptr<QvoAuthCredentialsProviderOptions>& getCredentialInfo() const { return _credentialInfo; }
  void setCredentialInfo(std::shared_ptr<QvoAuthCredentialsProviderOptions> v) { _credentialInfo = std::move(v); }
  const std::shared_ptr<QvfsxRequestHeaderProto>& getHeader() const { return _header; }
  void setHeader(std::shared_ptr<QvfsxRequestHeaderProto> v) { _header = std::move(v); }
  const std::shared_ptr<QvfsxFileStoreOpContext>& getFileStoreOpContext() const { return _opContext; }
  void setFileStoreOpContext(std::shared_ptr<QvfsxFileStoreOpContext> v) { _opContext = std::move(v); }
  const std::shared_ptr<QvfsxPath>& getFsxPath() const { return _fsxPath; }
  void setFsxPath(std::shared_ptr<QvfsxPath> v) { _fsxPath = std::move(v); }
  const std::shared_ptr<QvfsxCacheSetInfo>& getCacheSet() const { return _cacheSet; }
  void setCacheSet(std::shared_ptr<QvfsxCacheSetInfo> v) { _cacheSet = std::move(v); }
  const StrPtr& getPath() const { return _path; }
  void setPath(StrPtr v) { _path = std::move(v); }

 private:
  std::shared_ptr<QvoAuthCredentialsProviderOptions> _credentialInfo;
  std::shared_ptr<QvfsxRequestHeaderProto> _header;
  std::shared_ptr<QvfsxFileStoreOpContext> _opContext;
  std::shared_ptr<QvfsxPath> _fsxPath;
  std::shared_ptr<QvfsxCacheSetInfo> _cacheSet;
  StrPtr _path;
};
