// Channels: a protobuf RpcChannel to one server over TCP, speaking baidu_std. The connection is
// made on first use and shared by concurrent calls, matched by correlation id. A call is sent
// once: the channel never retries.
#pragma once

#include <google/protobuf/service.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qvrt::net {

struct ChannelOptions {
  std::string protocol = "baidu_std";
  std::int64_t timeout_ms = 500;          // per call; negative waits without limit
  std::int64_t connect_timeout_ms = 200;
  int max_retry = 0;                      // kept for callers that set it; calls are never retried
  std::size_t max_body_size = std::size_t{1} << 30;
};

class Channel : public google::protobuf::RpcChannel {
 public:
  Channel();
  ~Channel() override;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // "host:port"; returns 0, or -1 when the address does not resolve or the protocol is unknown.
  int Init(const std::string& server_addr_and_port, const ChannelOptions* options);

  // Synchronous when `done` is null; otherwise `done` runs on an I/O thread once the call ends.
  void CallMethod(const google::protobuf::MethodDescriptor* method, google::protobuf::RpcController* controller,
                  const google::protobuf::Message* request, google::protobuf::Message* response,
                  google::protobuf::Closure* done) override;

  const ChannelOptions& options() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qvrt::net
