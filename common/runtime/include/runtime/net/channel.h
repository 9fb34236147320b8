// Channels: a protobuf RpcChannel to one server over TCP, speaking baidu_std. With the "single"
// connection type (the default) one connection, made on first use, is shared by concurrent calls,
// matched by correlation id; "pooled" takes a connection per call from the endpoint's pool (kept
// apart per credential, socket_pool.h) and gives it back after the reply; "short" opens one per
// call. A server that refuses connections is marked down (endpoint_health.h): calls fail at once
// with EHOSTDOWN until its probe revives it. A call is sent once: channels never retry, whatever
// `max_retry` and `retry_policy` say.
#pragma once

#include <google/protobuf/service.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "runtime/net/channel_base.h"

namespace qvrt::net {

class Controller;

// Decides whether a failed call would be tried again. Channels of this layer never retry: the
// policy is kept for callers that state their choice (every policy in this system refuses).
class RetryPolicy {
 public:
  virtual ~RetryPolicy() = default;
  virtual bool DoRetry(const Controller* cntl) const = 0;
};

struct ChannelOptions {
  std::string protocol = "baidu_std";     // "baidu_std" or "http"
  std::int64_t timeout_ms = 500;          // per call; negative waits without limit
  std::int64_t connect_timeout_ms = 200;
  int max_retry = 0;                      // kept for callers that set it; calls are never retried
  const RetryPolicy* retry_policy = nullptr;
  std::size_t max_body_size = std::size_t{1} << 30;
  // "single", "pooled" or "short"; empty: the protocol's default ("single" for baidu_std,
  // "pooled" for http, which cannot share a connection between calls).
  std::string connection_type;
  // TLS for addresses without a scheme (http). The certificate chain and the host name are always
  // verified, and the host goes out as the server name.
  bool enable_tls = false;
  // Refused: this build has no RDMA.
  bool use_rdma = false;
  // Connections for calls on the caller's thread (BlockingCallScope), idle and in use, kept at
  // most this many; a call that finds none idle while this many are in use goes through the I/O
  // thread's connection instead (0: every call does).
  std::size_t max_caller_thread_connections = 32;
  // An idle caller-thread connection is closed after this many milliseconds without a call
  // (<= 0: kept until the channel goes).
  std::int64_t caller_thread_idle_timeout_ms = 30000;
};

// While an instance lives on a thread, the synchronous calls that thread makes on a baidu_std
// channel ("single" or "pooled") run their exchange on the thread itself, over a connection of
// their own that carries one call at a time and is kept for the next such call, instead of
// handing the call to the I/O thread and waiting to be woken. Calls with an authentication
// context keep the I/O-thread path, and so do calls beyond the channel's caller-thread
// connections (ChannelOptions::max_caller_thread_connections).
class BlockingCallScope {
 public:
  BlockingCallScope();
  ~BlockingCallScope();
  BlockingCallScope(const BlockingCallScope&) = delete;
  BlockingCallScope& operator=(const BlockingCallScope&) = delete;
  static bool active();

 private:
  bool outer_;
};

class Channel : public ChannelBase {
 public:
  Channel();
  ~Channel() override;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // "host:port"; returns 0, or -1 for a malformed address, an unknown protocol or connection
  // type, or RDMA.
  int Init(const std::string& server_addr_and_port, const ChannelOptions* options);

  // Synchronous when `done` is null; otherwise `done` runs on an I/O thread once the call ends.
  void CallMethod(const google::protobuf::MethodDescriptor* method, google::protobuf::RpcController* controller,
                  const google::protobuf::Message* request, google::protobuf::Message* response,
                  google::protobuf::Closure* done) override;

  const ChannelOptions& options() const;

  // -1 while the server is marked down, else 0.
  int CheckHealth() override;
  void Describe(std::ostream& os, bool verbose) const override;
  // Caller-thread connections open now, idle and in use.
  std::size_t callerThreadConnections() const;
  // Bytes read off the channel's connections so far.
  std::uint64_t bytesReceived() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qvrt::net
