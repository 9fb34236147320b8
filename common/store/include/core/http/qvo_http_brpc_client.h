// The HTTP backend over the RPC layer's HTTP channels (backend type 0). Each request is one
// synchronous call on a selective channel that the process-wide channel pool keeps per target
// address (the request's root URL, or the proxy services for a proxied host); the channel
// balances over one HTTP sub-channel per comma-separated address. A transport failure asks the
// pool for a fresh channel at the next request. One attempt per call: retries, back-off and
// metrics belong to the facade, and the channels never retry by themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/http/qvo_http_client.h"

namespace qvrt::net {
class ChannelBase;
struct ChannelOptions;
}  // namespace qvrt::net

class QvoHttpBrpcRetryPolicy;

class QvoHttpBrpcChannelPool {
 public:
  struct Item {
    std::time_t lastAccess = 0;
    std::mutex lock;  // guards the channel and last access, held while a channel is built
    std::shared_ptr<qvrt::net::ChannelBase> channel;
  };

  static QvoHttpBrpcChannelPool& getInstance();

  void setRetryCount(int64_t count) { _retryCount = count; }
  void setRetryIntervalMilliSecond(int64_t ms) { _retryInterval = ms; }
  void setIdleTimeoutSecond(int64_t seconds) { _idleTimeout = seconds; }
  int64_t getRetryCount() const { return _retryCount; }
  int64_t getRetryIntervalMilliSecond() const { return _retryInterval; }
  int64_t getIdleTimeoutSecond() const { return _idleTimeout; }

  // The channel of `address`: the cached one unless it has been idle longer than the idle
  // timeout or `refresh` asks for a new one; otherwise a new one, built with up to
  // min(max retries of the options, the pool's retry count) attempts and exponential back-off.
  // A failed rebuild falls back to the old channel. Null when none could be had. `options` is
  // shared by concurrent calls and only read: the pool's retry policy goes into a copy.
  std::shared_ptr<qvrt::net::ChannelBase> getChannel(const std::string& address,
                                                     const qvrt::net::ChannelOptions& options, bool refresh);
  // A selective channel over one sub-channel per comma-separated piece of `address`, or null.
  std::shared_ptr<qvrt::net::ChannelBase> createSelectChannel(const std::string& address,
                                                              const qvrt::net::ChannelOptions& options);
  // Channels built so far (for tests and diagnostics).
  uint64_t createdChannels() const { return _created; }

 private:
  QvoHttpBrpcChannelPool();
  ~QvoHttpBrpcChannelPool();

  std::mutex _lock;
  std::unordered_map<std::string, std::shared_ptr<Item>> _channels;
  std::unique_ptr<QvoHttpBrpcRetryPolicy> _retryPolicy;
  std::atomic<int64_t> _idleTimeout{30};
  std::atomic<int64_t> _retryCount{5};
  std::atomic<int64_t> _retryInterval{30};
  std::atomic<uint64_t> _created{0};
};

class QvoHttpBrpcClient : public QvoHttpAbstractClient {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  explicit QvoHttpBrpcClient(std::shared_ptr<QvoHttpClientOptions> options);
  ~QvoHttpBrpcClient();
  QvoHttpBrpcClient(const QvoHttpBrpcClient&) = delete;
  QvoHttpBrpcClient& operator=(const QvoHttpBrpcClient&) = delete;

  // Does nothing: channels belong to the pool.
  void reset() override {}
  void sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response) override;
  // Runs sendRequest on the thread that runs the task.
  qvrt::coro::Lazy<void> asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                          std::shared_ptr<QvoHttpResponse> response) override;

  // default (or module) + "(brpc" + ";feature"... + ")" [+ " " + extended].
  static StrPtr getUserAgent(const StrPtr& module, const StrPtr& features, const StrPtr& extended);
  // The status of the first "HTTP/1.1 " status line in `text`, 4000 when there is none.
  int32_t parseHttpRetCode(const std::string& text);
  // 6000 + h for the statuses with a code of their own, else 50000 + h (and the refresh flag).
  int32_t httpCodeToQvoErrorCode(int32_t h);

  // Whether the next request asks the pool for a new channel.
  bool refreshRequested() const { return _refresh.load(); }

 private:
  std::unique_ptr<qvrt::net::ChannelOptions> _channelOptions;
  StrPtr _proxySource;
  StrPtr _proxyServices;
  std::atomic<bool> _refresh{false};
};
