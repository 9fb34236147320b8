// Settings of one HTTP client: connection limits, retries, time-outs, TLS, the backend kind and
// the connection group that is part of the client's identity. No lock: the owner fills it before
// handing it to the repository; afterwards only the client's backend switch writes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_options.h"

// Backend of the HTTP client facade.
enum QvoHttpLibType : int32_t {
  QVO_HTTP_LIB_BRPC = 0,
  QVO_HTTP_LIB_CURL = 1,
  QVO_HTTP_LIB_CORO = 2,
};

class QvoHttpClientOptions : public QvoOptions {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvoHttpClientOptions() = default;
  // The five given values; everything else at its default.
  QvoHttpClientOptions(int32_t maxConnsPerHost, int32_t retryCount, int64_t retryInterval, int64_t timeout,
                       int64_t connectionTimeout);
  // A copy of the source's map and settings. The asynchronous upload and download and the
  // send-file switches are not copied; the strings are copied into new strings. Null: defaults.
  explicit QvoHttpClientOptions(const std::shared_ptr<QvoHttpClientOptions>& source);
  ~QvoHttpClientOptions() override = default;

  // The backend an "http.impl" value selects: "curl", "brpc", any other the coroutine backend.
  static QvoHttpLibType libOf(const std::string& impl);
  // Logs one WARNING naming the entry and the accepted values when the value `config` holds for
  // `key` is none of "curl", "brpc" and "coro" (the coroutine backend then serves).
  static void warnUnknownHttpImpl(const QvoOptions& config, const std::string& key);

  // Type name under which the repository finds the client's functions.
  virtual const char* type() const { return "QvoHttpClient"; }
  // The connection group (may be null).
  virtual StrPtr getCacheKey() const { return _connectionGroup; }

  int32_t getMaxConnsPerHost() const { return _maxConnsPerHost; }
  void setMaxConnsPerHost(int32_t v) { _maxConnsPerHost = v; }
  int32_t getRetryCount() const { return _retryCount; }
  void setRetryCount(int32_t v) { _retryCount = v; }
  int64_t getRetryInterval() const { return _retryInterval; }
  void setRetryInterval(int64_t v) { _retryInterval = v; }
  int64_t getTimeout() const { return _timeout; }
  void setTimeout(int64_t v) { _timeout = v; }
  int64_t getConnectionTimeout() const { return _connectionTimeout; }
  void setConnectionTimeout(int64_t v) { _connectionTimeout = v; }
  int64_t getIdleTimeout() const { return _idleTimeout; }
  void setIdleTimeout(int64_t v) { _idleTimeout = v; }
  bool getEnableHttps() const { return _enableHttps; }
  void setEnableHttps(bool v) { _enableHttps = v; }
  bool getUploadAsyncEnable() const { return _uploadAsync; }
  void setUploadAsyncEnable(bool v) { _uploadAsync = v; }
  bool getDownloadAsyncEnable() const { return _downloadAsync; }
  void setDownloadAsyncEnable(bool v) { _downloadAsync = v; }
  bool getUploadSendFileEnable() const { return _uploadSendFile; }
  void setUploadSendFileEnable(bool v) { _uploadSendFile = v; }
  QvoHttpLibType getHttpLib() const { return _httpLib; }
  void setHttpLib(QvoHttpLibType v) { _httpLib = v; }
  const StrPtr& getConnectionGroup() const { return _connectionGroup; }
  void setConnectionGroup(StrPtr v) { _connectionGroup = std::move(v); }
  const StrPtr& getProxySource() const { return _proxySource; }
  void setProxySource(StrPtr v) { _proxySource = std::move(v); }
  const StrPtr& getProxyServices() const { return _proxyServices; }
  void setProxyServices(StrPtr v) { _proxyServices = std::move(v); }

 private:
  int32_t _maxConnsPerHost = 100;
  int32_t _retryCount = 5;
  int64_t _retryInterval = 500;
  int64_t _timeout = 30000;
  int64_t _connectionTimeout = 5000;
  int64_t _idleTimeout = 30000;
  bool _enableHttps = false;
  bool _uploadAsync = false;
  bool _downloadAsync = false;
  bool _uploadSendFile = false;
  QvoHttpLibType _httpLib = QVO_HTTP_LIB_CORO;
  StrPtr _connectionGroup;
  StrPtr _proxySource;
  StrPtr _proxyServices;
};
