// Shared state of one volume store: the volume it serves, the loaded configuration, the catalog
// and data endpoints, regions and credentials, the capability set, and the volume record the
// catalog returned at init, whose storage location is the volume's home in the object store.
// init runs once, before the store is published; afterwards the context is only read.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/qvo_store_context.h"

class MarskHttpOptions;
class MarskVolumeStoreConfig;
class MarskVolumePath;
class QvdcStoreConfig;
class QvoAuthCredentialsProviderOptions;
class QvoHandleCtx;
class QvoOperationOptions;
struct MarskVolumeInfo;

class MarskVolumeStoreContext : public QvoStoreContext {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using HeaderMap = std::map<std::string, StrPtr>;

  MarskVolumeStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);
  ~MarskVolumeStoreContext() override;

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // A parsed MarskVolumePath, or null with 1001 "url is not valid".
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<std::string> uri) override;

  void initCapSet(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
  // Asks the catalog (InitVolume); null with the catalog's status in ctx.
  std::shared_ptr<MarskVolumeInfo> getMarskVolumeInfo(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
  StrPtr getHomeDirectory() const { return _homeDirectory; }
  const StrPtr& getCatalogId() const { return _catalogId; }
  const StrPtr& getVolumeId() const { return _volumeId; }
  const std::shared_ptr<MarskVolumeStoreConfig>& getConfig() const { return _config; }
  bool isConnected() const { return _connected; }

  // Endpoints, regions and credentials.
  StrPtr guessMarskRegion() const;
  StrPtr guessDataRegion() const;
  StrPtr guessDataEndpoint() const;
  StrPtr guessDataProviderEndpoint() const;
  void initCredentialInfo(const std::shared_ptr<QvoHandleCtx>& ctx);
  std::shared_ptr<MarskHttpOptions> getMarskHttpOptions(const std::shared_ptr<QvoOperationOptions>& options,
                                                        bool forIO) const;
  std::shared_ptr<HeaderMap> getHttpRequestHeaders(const std::shared_ptr<QvoOperationOptions>& options) const;
  // The object store's configuration for the volume's data; null with 1001 "data credential
  // config invalid" when no data credentials are configured.
  std::shared_ptr<QvdcStoreConfig> getQvdcStoreConfig(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                      const std::shared_ptr<MarskHttpOptions>& httpOptions) const;
  int32_t guessMarskSignerVersion() const;
  bool isAsync() const;

  const StrPtr& getMarskEndpoint() const { return _marskEndpoint; }
  const StrPtr& getMarskRegion() const { return _marskRegion; }
  const StrPtr& getDataEndpoint() const { return _dataEndpoint; }
  const StrPtr& getDataRegion() const { return _dataRegion; }
  const StrPtr& getDataProviderEndpoint() const { return _dataProviderEndpoint; }

 private:
  bool _connected = false;
  StrPtr _catalogId;
  StrPtr _volumeId;
  StrPtr _homeDirectory;
  std::shared_ptr<MarskVolumeInfo> _volumeInfo;
  std::shared_ptr<MarskVolumeStoreConfig> _config;
  StrPtr _marskEndpoint;
  StrPtr _marskRegion;
  std::shared_ptr<QvoAuthCredentialsProviderOptions> _providerOptions;
  StrPtr _dataEndpoint = std::make_shared<std::string>();
  StrPtr _dataRegion = std::make_shared<std::string>();
  StrPtr _dataProviderEndpoint = std::make_shared<std::string>();
};
