// The base of every channel: a protobuf RpcChannel that can tell whether it may carry calls now
// and describe itself.
#pragma once

#include <google/protobuf/service.h>

#include <ostream>

namespace qvrt::net {

class ChannelBase : public google::protobuf::RpcChannel {
 public:
  // 0 when the channel can carry calls now, -1 when its server is marked down.
  virtual int CheckHealth() { return 0; }
  virtual void Describe(std::ostream& os, bool verbose) const;
  // Used by weighted balancers; 0 unless a channel says otherwise.
  virtual int Weight() { return 0; }
};

}  // namespace qvrt::net
