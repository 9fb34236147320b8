// A channel speaking HTTP/1.1 to one server, plain or over TLS (chain and host-name verification
// and SNI as the runtime HTTP client does them). Each call is one exchange on a connection taken
// from the endpoint's pool (kept apart per credential, socket_pool.h) and given back when the
// reply has been read; the "short" connection type closes it instead.
//
// The call is described by the controller: Controller::http_request() (method, URI, headers), the
// request attachment as body; a non-null request message is sent serialized instead. The reply's
// status and headers land in Controller::http_response(), its body in the response attachment (or
// parsed into a non-null response message). A status outside 2xx fails the call with EHTTP and
// the text "HTTP/1.1 <status> <reason>" followed by the reply body. Connection refused: EHOSTDOWN
// and the endpoint is marked down (endpoint_health.h); time-out: ERPCTIMEDOUT; TLS failure: ESSL;
// a connection lost mid-exchange: EFAILEDSOCKET. Calls are never retried.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "runtime/net/channel.h"
#include "runtime/net/channel_base.h"

namespace qvrt::net {

class HttpChannel : public ChannelBase {
 public:
  HttpChannel();
  ~HttpChannel() override;
  HttpChannel(const HttpChannel&) = delete;
  HttpChannel& operator=(const HttpChannel&) = delete;

  // "http://host[:port]", "https://host[:port]" or "host[:port]" (TLS when options->enable_tls).
  // A path after the host is ignored. 0, or -1 for a malformed address, a connection type other
  // than "pooled" and "short", or RDMA.
  int Init(const std::string& server, const ChannelOptions* options);

  // Synchronous when `done` is null (refused with EINVAL on a thread of the I/O context pool,
  // where waiting could block the exchange itself); otherwise `done` runs on an I/O thread.
  void CallMethod(const google::protobuf::MethodDescriptor* method, google::protobuf::RpcController* controller,
                  const google::protobuf::Message* request, google::protobuf::Message* response,
                  google::protobuf::Closure* done) override;

  // -1 while the server is marked down, else 0.
  int CheckHealth() override;
  void Describe(std::ostream& os, bool verbose) const override;

  const ChannelOptions& options() const;
  // "http://host:port" or "https://host:port": the pool key of the channel's connections.
  const std::string& endpoint() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qvrt::net
