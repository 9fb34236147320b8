// Tells which credentials the client configuration gives for a path.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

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
  // The same for a path already parsed. The answer depends only on the path's scheme and bucket
  // and the configuration, which is fixed from construction: it is worked out once per scheme and
  // bucket and the same options object is given to every later path of that bucket.
  std::shared_ptr<QvoAuthCredentialsProviderOptions> getProviderOptions(const std::shared_ptr<QvauthPath>& parsed);

 private:
  struct Impl {
    std::shared_ptr<QvauthStoreConfig> config;
    std::shared_ptr<QvauthFileStoreConf> fileStoreConf;
    // Options per "scheme://bucket", null where the configuration gives none; bounded.
    std::mutex knownMutex;
    std::unordered_map<std::string, std::shared_ptr<QvoAuthCredentialsProviderOptions>> known;
  };
  std::shared_ptr<Impl> _impl;
};
