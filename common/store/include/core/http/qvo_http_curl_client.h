// HTTP backend over libcurl easy handles taken from a process-wide pool. An exchange runs
// synchronously on the calling thread (the asynchronous form too: it blocks the thread that
// awaits it).
#pragma once

#include <memory>
#include <string>

#include "core/http/qvo_http_client.h"

class QvoHttpCurlClient : public QvoHttpAbstractClient {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // Hands the connection limit and time-outs of the options to the process-wide handle pool
  // (each construction overwrites them); keeps nothing.
  explicit QvoHttpCurlClient(const std::shared_ptr<QvoHttpClientOptions>& options);
  ~QvoHttpCurlClient();

  // Does nothing: the pool and its connections stay.
  void reset() override {}
  void sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response) override;
  qvrt::coro::Lazy<void> asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                          std::shared_ptr<QvoHttpResponse> response) override;

  // default (or module) + "(curl" + ";feature"... + ")" [+ " " + extended].
  static StrPtr getUserAgent(const StrPtr& module, const StrPtr& features, const StrPtr& extended);
};
