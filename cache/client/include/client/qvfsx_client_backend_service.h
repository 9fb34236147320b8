// The cache client's access to the backing stores: the file-store registry ("client") and the
// file-store settings derived from the session configuration, and the parsing of a backend URL into a path and a per-operation backend
// context (credentials, endpoint, region, transport and signing settings).
#pragma once

#include <memory>
#include <string>

class QvoHandleCtx;
class QvfsxFileStore;
class QvfsxStoreConfig;
class QvfsxFileStoreConf;
class QvfsxFileStoreOpContext;
class QvfsxPath;
class QvfsxRequestHeaderProto;

class QvfsxClientBackendService {
 public:
  explicit QvfsxClientBackendService(std::shared_ptr<QvfsxStoreConfig> config);
  ~QvfsxClientBackendService();

  void start();
  // Drops the settings; the service serves nothing afterwards.
  void stop();
  void setUser(std::shared_ptr<std::string> user);
  std::shared_ptr<QvfsxFileStoreConf> getFileStoreConf() const;
  // The file-store setting "endpoint" of the path's scheme and bucket into `endpoint`; false for an
  // invalid path, a path without bucket, or no such setting. The settings of a scheme and bucket
  // are read once and kept.
  bool getEndpoint(const std::shared_ptr<QvfsxPath>& path, std::string& endpoint);
  // The registry's store for the path, created on first use with the file-store settings; null
  // with the registry's status (none for an invalid path), or 13008 after stop.
  std::shared_ptr<QvfsxFileStore> getFileStore(std::shared_ptr<QvoHandleCtx>& ctx,
                                               const std::shared_ptr<QvfsxPath>& path);
  // Test seam: while set, getFileStore hands out `store` for every path (null: the registry again).
  void setFileStoreForTests(std::shared_ptr<QvfsxFileStore> store);

  // The parsed path, or null (invalid URL; no endpoint or no credentials for an object-store or
  // data-lake path, each with a WARNING). Object-store and data-lake paths also get a new backend
  // context in `context`; other paths leave it as it was.
  std::shared_ptr<QvfsxPath> formatCacheModeUrl(const std::shared_ptr<std::string>& url,
                                                const std::shared_ptr<QvfsxRequestHeaderProto>& header,
                                                std::shared_ptr<QvfsxFileStoreOpContext>& context);

 private:
  struct Impl;
  std::shared_ptr<Impl> _impl;
};
