// The sending side of an RPC stream: messages written in order, a wait for room when the stream
// is congested, and closing.
#pragma once

#include <chrono>
#include <cstdint>

#include "runtime/net/iobuf.h"

namespace qvrt::net {

class RpcStream {
 public:
  virtual ~RpcStream() = default;

  virtual uint64_t id() const = 0;
  // Sends one message (the buffer stays intact); 0 when written, otherwise an error number
  // (EAGAIN while the stream is congested).
  virtual int write(const IOBuf& message) = 0;
  // Blocks until the stream can take a message or the deadline passes; 0 when writable,
  // otherwise an error number (ETIMEDOUT at the deadline).
  virtual int wait(std::chrono::steady_clock::time_point deadline) = 0;
  virtual int close() = 0;
};

}  // namespace qvrt::net
