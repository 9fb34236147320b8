// Client of one RPC service, given as one server address or a comma-separated list. It owns one
// channel: a single channel over the address text (channel type 0) or an active/standby channel
// with one sub-channel per listed address (type 1, the default). Calls are sent synchronously with
// a retry loop and back-off of its own (the channels never retry); a host-down failure makes the
// next try re-create the channel. Registered in the RPC client repository as "QvoRpcClient".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/qvo_handle_ctx.h"
#include "core/qvo_status.h"

namespace qvrt::net {
class ChannelBase;
struct ChannelOptions;
}  // namespace qvrt::net

class QvoRpcClientCall;
class QvoRpcClientOptions;

class QvoRpcClient {
 public:
  using ChannelPtr = std::shared_ptr<qvrt::net::ChannelBase>;

  class Registrator {
   public:
    Registrator();
  };

  QvoRpcClient();
  virtual ~QvoRpcClient();
  QvoRpcClient(const QvoRpcClient&) = delete;
  QvoRpcClient& operator=(const QvoRpcClient&) = delete;

  // A new client on which init has run, whatever its outcome (errors in ctx).
  static std::shared_ptr<QvoRpcClient> create(std::shared_ptr<QvoHandleCtx> ctx,
                                              std::shared_ptr<QvoRpcClientOptions> options);
  // "QvoRpc." followed by the options' cache key (empty when it is null).
  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoRpcClientOptions> options);

  // Keeps the options and creates the channel. Errors in ctx: 4120 "rpcAddress shouldn't be
  // null", 2000 "init brpc client failed".
  virtual void init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoRpcClientOptions> options);
  // The channel; with `refresh` a new one is created first (null when that fails).
  virtual ChannelPtr getChannel(bool refresh);
  // Sends the call, trying it up to max RPC retry + 1 times while shouldRetry allows.
  virtual std::shared_ptr<QvoStatus> sendRequest(std::shared_ptr<QvoRpcClientCall> call);
  // True for the transport failures 2000, 2001 and 2002.
  virtual bool shouldRetry(std::shared_ptr<QvoStatus> status);

  // Each returns 0 or -1; `onInit` is true when called by init (log successes, pause between
  // tries) and false when the channel is re-created.
  int initChannel(bool onInit);
  int createChannel(bool onInit);
  int createActiveStandbyChannel(bool onInit);

  const std::shared_ptr<std::string>& getRpcAddress() const { return _rpcAddress; }
  bool isMultiAddress() const { return _multiAddress; }
  int32_t getAddressCount() const { return _addressCount; }
  const std::vector<std::string>& getAddresses() const { return _addresses; }
  const std::shared_ptr<QvoRpcClientOptions>& getOptions() const { return _options; }
  bool needsRefresh() const { return _refresh.load(); }

 private:
  void fillChannelOptions(qvrt::net::ChannelOptions* out) const;
  // Sleeps (1 << shift) retry intervals.
  void pause(int shift) const;

  std::shared_ptr<std::string> _rpcAddress;
  bool _multiAddress = false;
  std::shared_mutex _channelLock;
  ChannelPtr _channel;
  std::shared_ptr<QvoRpcClientOptions> _options;
  std::atomic<bool> _refresh{false};
  int32_t _addressCount = 3;
  std::vector<std::string> _addresses;

  static inline Registrator _registrator;
};
