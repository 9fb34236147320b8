// Per-endpoint pools of idle connections for calls that use one connection at a time ("pooled"
// connection type). Besides the default list each pool keeps one list per credential (user and
// group of an AuthContext): a connection opened for a credential is only ever handed to calls of
// the same credential, and a call without a credential only gets connections of the default list.
// The number of idle connections per endpoint, over all lists, is bounded by
// flags::max_connection_pool_size; a connection returned beyond it is closed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/net/auth_context.h"

namespace qvrt::net {

// A connection that can rest in a pool. Protocols derive from it.
class PooledSocket {
 public:
  PooledSocket();
  virtual ~PooledSocket();
  PooledSocket(const PooledSocket&) = delete;
  PooledSocket& operator=(const PooledSocket&) = delete;

  // False when the connection cannot carry another call (closed by either side, stray bytes).
  virtual bool Usable() = 0;
  // Closes the connection; `code` and `reason` say why (for its own bookkeeping).
  virtual void Close(int code, const std::string& reason) = 0;

  // Process-unique id of the connection.
  std::uint64_t id() const { return id_; }
  // The credential of the list the connection was opened for; null for the default list. Set
  // once, when the pool hands out a new connection.
  const AuthContextPtr& credential() const { return credential_; }
  // Closing code and reason once Close was called through the pool (0 before).
  int closeCode() const { return close_code_.load(); }

 private:
  friend class SocketPool;
  std::uint64_t id_;
  AuthContextPtr credential_;
  std::chrono::steady_clock::time_point idle_since_;
  std::atomic<int> close_code_{0};
};

class SocketPool {
 public:
  using Opener = std::function<std::shared_ptr<PooledSocket>()>;

  explicit SocketPool(std::string endpoint);
  ~SocketPool();
  SocketPool(const SocketPool&) = delete;
  SocketPool& operator=(const SocketPool&) = delete;

  // The process-wide pool of `endpoint` (any text naming protocol, host and port), created on
  // first use and never removed.
  static std::shared_ptr<SocketPool> forEndpoint(const std::string& endpoint);

  // An idle connection of the credential's list (the default list when `credential` is null),
  // else a new one from `open`, which then belongs to that list. Idle connections that are no
  // longer usable, or idle longer than flags::idle_timeout_second, are closed on the way. Null
  // when `open` gives null.
  std::shared_ptr<PooledSocket> GetSocket(const AuthContextPtr& credential, const Opener& open);
  // Puts a connection handed out by GetSocket back into its list, or closes it with EUNUSED
  // "Close unused pooled socket" when the endpoint already keeps the maximum of idle ones.
  void ReturnSocket(std::shared_ptr<PooledSocket> socket);
  // The caller closed a connection handed out by GetSocket instead of returning it.
  void Discard(const std::shared_ptr<PooledSocket>& socket);

  const std::string& endpoint() const { return endpoint_; }
  // Idle connections over all lists.
  std::size_t idleCount() const;
  // Idle connections of one list (the default list for null).
  std::size_t idleCount(const AuthContextPtr& credential) const;
  // Credential lists made so far (a list stays once made, empty or not).
  std::size_t credentialListCount() const;
  std::size_t inUseCount() const { return static_cast<std::size_t>(std::max(in_use_.load(), 0)); }
  // Ids of idle connections, the default list first, at most `max` (0: all).
  void ListSockets(std::vector<std::uint64_t>* out, std::size_t max) const;

 private:
  using List = std::vector<std::shared_ptr<PooledSocket>>;
  std::shared_ptr<PooledSocket> takeIdle(const AuthContextPtr& credential);

  const std::string endpoint_;
  mutable std::mutex mu_;
  List default_list_;
  std::unordered_map<AuthContextPtr, List, AuthContextPtrKeyHash, AuthContextKeyEqual> credential_lists_;
  std::atomic<int> idle_{0};
  std::atomic<int> in_use_{0};
};

}  // namespace qvrt::net
