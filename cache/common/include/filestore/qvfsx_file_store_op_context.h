// What one backend request needs beyond its store's settings: credentials, endpoint, region,
// connection flags, retries, time-outs and the end user's request headers. Filled by the thread
// that prepares the request, then only read; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QvoAuthCredentialsProviderOptions;
class QvdcObjectHttpOptions;
class QvfsxCloudCredentialProto;
class QvfsxUserRequestHeaderProto;
enum class QvdcObjectType : int32_t;

class QvfsxFileStoreOpContext {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using HeaderMap = std::unordered_map<std::string, StrPtr>;
  using CredentialPtr = std::shared_ptr<QvoAuthCredentialsProviderOptions>;
  using HeaderList = std::vector<std::shared_ptr<QvfsxUserRequestHeaderProto>>;

  static constexpr int32_t kDefaultRetryCount = 5;
  static constexpr int64_t kDefaultTimeout = 30000;
  static constexpr int64_t kDefaultConnectionTimeout = 5000;
  static constexpr int64_t kDefaultIdleTimeout = 30000;

  // From a credential record of the cache service (null: no credential).
  explicit QvfsxFileStoreOpContext(const std::shared_ptr<QvfsxCloudCredentialProto>& credential);
  QvfsxFileStoreOpContext(const std::shared_ptr<QvfsxCloudCredentialProto>& credential, bool reuseClient);
  explicit QvfsxFileStoreOpContext(CredentialPtr credential);

  const CredentialPtr& getCredential() const { return credential; }
  void setCredential(CredentialPtr v) { credential = std::move(v); }
  const StrPtr& getEndpoint() const { return endpoint; }
  void setEndpoint(StrPtr v) { endpoint = std::move(v); }
  const StrPtr& getRegion() const { return region; }
  void setRegion(StrPtr v) { region = std::move(v); }
  bool getUseSLD() const { return useSld; }
  void setUseSLD(bool v) { useSld = v; }
  bool getEnableHttps() const { return enableHttps; }
  void setEnableHttps(bool v) { enableHttps = v; }
  QvdcObjectType getObjectType() const;
  void setObjectType(QvdcObjectType v);
  int32_t getRetryCount() const { return retryCount; }
  void setRetryCount(int32_t v) { retryCount = v; }
  int64_t getTimeout() const { return timeout; }
  void setTimeout(int64_t v) { timeout = v; }
  int64_t getConnectionTimeout() const { return connectionTimeout; }
  void setConnectionTimeout(int64_t v) { connectionTimeout = v; }
  int64_t getIdleTimeout() const { return idleTimeout; }
  void setIdleTimeout(int64_t v) { idleTimeout = v; }
  int32_t getVosSignerVersion() const { return vosSignerVersion; }
  void setVosSignerVersion(int32_t v) { vosSignerVersion = v; }
  const std::shared_ptr<HeaderMap>& getUserRequestHeaders() const { return userRequestHeaders; }
  void setRequestHeaders(std::shared_ptr<HeaderMap> v) { userRequestHeaders = std::move(v); }

  bool isReuseClient() const { return reuseClient; }
  bool hasEmbedClient() const { return false; }

  // Adds the headers in list order; a key already present keeps its value. A header whose name or
  // value holds CR, LF or NUL, or whose name the backend request sets itself (Host,
  // Authorization, x-vos-*, in any case), is refused with a warning. A null list changes
  // nothing; any other list leaves a map (possibly empty). Log lines name keys only.
  void setUserRequestHeaders(const std::shared_ptr<HeaderList>& list);

  // New per-call options of the object HTTP layer; values below 1 give the defaults. The header
  // map is shared, not copied.
  std::shared_ptr<QvdcObjectHttpOptions> getRequestOptions() const;

 private:
  CredentialPtr credential;
  StrPtr endpoint;
  StrPtr region;
  bool reuseClient = false;
  bool useSld = false;
  bool enableHttps = false;
  int32_t objectType = 0;
  int32_t retryCount = kDefaultRetryCount;
  int64_t timeout = kDefaultTimeout;
  int64_t connectionTimeout = kDefaultConnectionTimeout;
  int64_t idleTimeout = kDefaultIdleTimeout;
  std::shared_ptr<HeaderMap> userRequestHeaders;
  int32_t vosSignerVersion = 0;
};
