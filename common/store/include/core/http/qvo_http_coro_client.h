// The default HTTP backend: requests go as coroutines over process-wide pools of kept
// connections, one pool per host entry, with a random balancer over several entries (a list of
// proxies, for instance). Connection work runs on the process-wide I/O context pool.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/http/qvo_http_client.h"

namespace qvrt::http {
class LoadBalancer;
}

class QvoHttpCoroClient : public QvoHttpAbstractClient {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // Pool and connection settings derived from the options (opaque here).
  struct load_blancer_config;

  // The request control record of one attempt; views point into the request, or into `host`
  // and `userAgent` for texts made for the attempt.
  struct coro_http_cntl {
    std::unordered_map<std::string_view, std::string_view> headers;
    StrPtr host;
    std::string userAgent;
    std::string_view body;
    std::string_view url;
    QvoHttpMethod method = QvoHttpMethod::GET;
  };

  explicit QvoHttpCoroClient(std::shared_ptr<QvoHttpClientOptions> options);
  ~QvoHttpCoroClient();
  QvoHttpCoroClient(const QvoHttpCoroClient&) = delete;
  QvoHttpCoroClient& operator=(const QvoHttpCoroClient&) = delete;

  // Does nothing: the backend keeps no connection state of its own.
  void reset() override {}
  void sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response) override;
  // One send: up to 5 attempts, a new one only when a reused connection ended before any reply
  // byte arrived and the method may be replayed. Every failure is a status in the response.
  qvrt::coro::Lazy<void> asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                          std::shared_ptr<QvoHttpResponse> response) override;

  std::unique_ptr<coro_http_cntl> prepare_cntl(QvoHttpRequest& request) const;

  // default (or module) + "(coro_http" + ";feature"... + ")" [+ " " + extended].
  static StrPtr getUserAgent(std::string_view module, std::string_view features, std::string_view extended);
  // Non-empty pieces of `text` between separators.
  static std::vector<std::string_view> split(std::string_view text, char separator);

  // Host entries of a request after the proxy rule; false (and 1001 in the response) when the
  // request matches the proxy source but no proxy services are configured.
  bool hostList(QvoHttpRequest& request, QvoHttpResponse& response, std::string* hosts) const;

 private:
  // The balancer over the host entries of a host list: made at the list's first send and kept
  // (the last few lists), as its pools are the process's own for good.
  std::shared_ptr<qvrt::http::LoadBalancer> balancerFor(const std::string& hosts) const;
  static constexpr size_t kMaxBalancers = 8;

  std::unique_ptr<load_blancer_config> _config;
  std::shared_ptr<QvoHttpClientOptions> _options;
  StrPtr _proxySource;
  StrPtr _proxyServices;
  mutable std::mutex _balancersMutex;
  mutable std::vector<std::pair<std::string, std::shared_ptr<qvrt::http::LoadBalancer>>> _balancers;
};
