// The authorization servers: one RPC client per configured server, a shared start position in
// their ring, and fail-over to the next server on transport failures (2000, 2001, 2002).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QvauthStoreConfig;
class QvauthClientCallBase;
class QvoHandleCtx;
class QvoRpcClient;

class QvauthClientServerRpcClient {
 public:
  // Uniform draw in [low, high] that picks the server swapped to the front at start.
  using RangeDraw = std::function<int32_t(int32_t low, int32_t high)>;

  explicit QvauthClientServerRpcClient(std::shared_ptr<QvauthStoreConfig> config);
  virtual ~QvauthClientServerRpcClient();

  // One RPC client per address of the list (in list order after the start swap). A server whose
  // client does not initialise leaves 11001 "Failed to initialize rpc client with address <a>" in
  // ctx; the others still start.
  void start(const std::shared_ptr<QvoHandleCtx>& ctx);
  void stop() {}
  // Runs the call against the servers from the shared start position; the outcome is in the
  // call's request object.
  void doCall(const std::shared_ptr<QvauthClientCallBase>& call);

  void setRangeDraw(RangeDraw draw);
  // The draw that clients made later start with (tests; an empty draw restores the random one).
  static void setDefaultRangeDraw(RangeDraw draw);
  // Addresses of the started clients, in ring order.
  std::vector<std::string> getClientAddresses() const;
  int32_t getIndex() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

class QvauthClientServerConnector : public std::enable_shared_from_this<QvauthClientServerConnector> {
 public:
  explicit QvauthClientServerConnector(std::shared_ptr<QvauthStoreConfig> config);

  // Starts the RPC client once; a failure (in ctx) leaves the connector not started.
  void start(const std::shared_ptr<QvoHandleCtx>& ctx);
  // Drops the RPC client: every later call fails with 13008 and start does nothing.
  void stop();
  std::shared_ptr<std::string> getServerRpcAddress() const;
  // Null after stop.
  std::shared_ptr<QvauthClientServerRpcClient> getRpcClient() const;
  bool equals(const std::shared_ptr<QvauthClientServerConnector>& other) const;

 private:
  struct Impl {
    ~Impl();
    std::shared_ptr<QvauthStoreConfig> config;
    std::shared_ptr<std::string> serverRpcAddress;
    std::shared_ptr<QvauthClientServerRpcClient> rpcClient;
    mutable std::mutex mutex;
    bool started = false;
  };
  std::shared_ptr<Impl> _impl;
};
