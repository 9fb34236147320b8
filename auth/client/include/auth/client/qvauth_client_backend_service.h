// Tells which credentials the client configuration gives for a path.
#pragma once

#include <memory>
#include <string>

class QvauthStoreConfig;
class QvauthFileStoreConf;
class QvauthPath;
class QvoAuthCredentialsProviderOptions;

class QvauthClientBackendService {
 public:
  explicit QvauthClientBackendService(std::shared_ptr<QvauthStoreConfig> config);

  void start() {}
  void stop();
  // Token-service options when a provider endpoint is configured for the path's scheme and
  // bucket, else static-key options; null for an unusable path or when neither is configured.
  std::shared_ptr<QvoAuthCredentialsProviderOptions> getProviderOptions(const std::shared_ptr<std::string>& path);
  // The same for a path already parsed.
  std::shared_ptr<QvoAuthCredentialsProviderOptions> getProviderOptions(const std::shared_ptr<QvauthPath>& parsed);

 private:
  struct Impl {
    std::shared_ptr<QvauthStoreConfig> config;
    std::shared_ptr<QvauthFileStoreConf> fileStoreConf;
  };
  std::shared_ptr<Impl> _impl;
};
