// Settings of one catalog volume store. Keys are suffixes looked up under "fs.qvo." first and
// "fs.wyke." second; a key present under the first prefix hides the second even when empty.
// The typed values are read once, by loadFrom.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_store_config.h"

class QvoHandleCtx;

class MarskVolumeStoreConfig : public QvoStoreConfig {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  static constexpr const char* kType = "MarskVolumeStore";

  MarskVolumeStoreConfig() = default;
  ~MarskVolumeStoreConfig() override = default;

  // Copies every option of `source` and loads the keys; a refused or malformed value leaves
  // 1008 in ctx (a missing or empty "endpoint" stops loading there).
  void loadFrom(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoStoreConfig>& source);

  Entries::const_iterator find(const std::string& key) const override { return findFirstOf(key); }
  // The global key, then the scheme's.
  std::vector<std::string> keysFor(const std::string& key) const override;
  void configure() override;
  const char* type() const override { return kType; }
  // "URI:<uri>[;USER:<login user>];HASH:<hash of every option>"; no secret in the clear.
  StrPtr getCacheKey() const override;

  StrPtr getEndpoint() const { return copy(_endpoint); }
  StrPtr getRegion() const { return copy(_region); }
  StrPtr getAccessKey() const { return copy(_accessKeyId); }
  StrPtr getAccessKeySecret() const { return copy(_accessKeySecret); }
  StrPtr getAccessToken() const { return copy(_securityToken); }
  StrPtr getTokenProviderEndpoint() const { return copy(_providerEndpoint); }
  StrPtr getTokenProviderFormat() const { return copy(_providerFormat); }
  StrPtr getDataEndpoint() const { return copy(_dataEndpoint); }
  StrPtr getDataRegion() const { return copy(_dataRegion); }
  StrPtr getDataAccessKey() const { return copy(_dataAccessKeyId); }
  StrPtr getDataAccessKeySecret() const { return copy(_dataAccessKeySecret); }
  StrPtr getDataAccessToken() const { return copy(_dataSecurityToken); }
  StrPtr getDataTokenProviderEndpoint() const { return copy(_dataProviderEndpoint); }
  StrPtr getDataTokenProviderFormat() const { return copy(_dataProviderFormat); }
  StrPtr getHttpImpl() const { return copy(_httpImpl); }
  StrPtr getUserAgentModule() const { return copy(_userAgentModule); }
  StrPtr getUserAgentFeatures() const { return copy(_userAgentFeatures); }
  StrPtr getUserAgentExtended() const { return copy(_userAgentExtended); }
  bool getEnableHttps() const { return _enableHttps; }
  bool getEnableMd5() const { return _enableMd5; }
  int32_t getSignerVersion() const { return _signerVersion; }
  bool isAsyncEnable() const { return _asyncEnable; }

 private:
  static StrPtr copy(const std::string& s) { return std::make_shared<std::string>(s); }

  bool _asyncEnable = false;
  bool _enableHttps = false;
  bool _enableMd5 = false;
  int32_t _signerVersion = 0;
  std::string _endpoint;
  std::string _region;
  std::string _accessKeyId;
  std::string _accessKeySecret;
  std::string _securityToken;
  std::string _providerEndpoint;
  std::string _providerFormat;
  std::string _dataEndpoint;
  std::string _dataRegion;
  std::string _dataAccessKeyId;
  std::string _dataAccessKeySecret;
  std::string _dataSecurityToken;
  std::string _dataProviderEndpoint;
  std::string _dataProviderFormat;
  std::string _httpImpl;
  std::string _userAgentModule;
  std::string _userAgentFeatures;
  std::string _userAgentExtended;
  std::string _scheme;
  std::string _schemePrefix;
  std::string _globalPrefix;
};
