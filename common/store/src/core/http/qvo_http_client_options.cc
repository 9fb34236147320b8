/*
 * Holds the settings of an HTTP client, turns a configured library name into its enum value and
 * makes independent copies of a whole set. An unrecognised name is no error: the coroutine library
 * takes over and a warning can be logged.
 */
#include "core/http/qvo_http_client_options.h"

#include "core/vev2_glog.h"

namespace {

std::shared_ptr<std::string> copyOf(const std::shared_ptr<std::string>& s) {
  return s ? std::make_shared<std::string>(*s) : nullptr;
}

}  // namespace

// The comparison is exact, so "CURL" selects the coroutine library as well.
QvoHttpLibType QvoHttpClientOptions::libOf(const std::string& impl) {
  if (impl == "curl") return QVO_HTTP_LIB_CURL;
  if (impl == "brpc") return QVO_HTTP_LIB_BRPC;
  return QVO_HTTP_LIB_CORO;
}

void QvoHttpClientOptions::warnUnknownHttpImpl(const QvoOptions& config, const std::string& key) {
  const auto it = config.find(key);
  if (it == config.getAll().end()) return;
  const std::string& v = it->second;
  // Keep these names in step with libOf, or a supported library would be reported as unknown. An
  // absent key stays silent.
  if (v == "curl" || v == "brpc" || v == "coro") return;
  LOG(WARNING) << "Unknown HTTP library \"" << v << "\" of " << it->first
               << " (accepted: curl, brpc, coro): the coroutine library serves";
}

QvoHttpClientOptions::QvoHttpClientOptions(int32_t maxConnsPerHost, int32_t retryCount, int64_t retryInterval,
                                           int64_t timeout, int64_t connectionTimeout)
    : _maxConnsPerHost(maxConnsPerHost),
      _retryCount(retryCount),
      _retryInterval(retryInterval),
      _timeout(timeout),
      _connectionTimeout(connectionTimeout) {}

QvoHttpClientOptions::QvoHttpClientOptions(const std::shared_ptr<QvoHttpClientOptions>& source)
    : QvoOptions(std::static_pointer_cast<QvoOptions>(source)) {
  if (!source) return;
  _maxConnsPerHost = source->_maxConnsPerHost;
  _retryCount = source->_retryCount;
  _retryInterval = source->_retryInterval;
  _timeout = source->_timeout;
  _connectionTimeout = source->_connectionTimeout;
  _idleTimeout = source->_idleTimeout;
  _enableHttps = source->_enableHttps;
  _httpLib = source->_httpLib;
  // The strings are duplicated rather than shared, so changing one set's text leaves the other
  // alone; null stays null.
  _connectionGroup = copyOf(source->_connectionGroup);
  _proxySource = copyOf(source->_proxySource);
  _proxyServices = copyOf(source->_proxyServices);
}
