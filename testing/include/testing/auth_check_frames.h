// Check-permission calls to the authorization service written by hand, byte for byte as the
// authorization client frames them, and a bare blocking connection that sends such frames and reads
// each whole reply frame: for measuring and counting the service without the client's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvtest {

struct AuthCheckRequest {
  std::string user;
  std::string path;
  std::string ip;          // "" leaves it out of the request header and the check message
  std::string authMethod;  // "" leaves it out of the request header
  std::int32_t actionType = 1;
};

// The call's attachment: the check-permission envelope holding the request header and the check.
std::string authCheckAttachment(const AuthCheckRequest& request);
// A whole baidu_std frame of one authorization call `callId` carrying `attachment`.
std::string authCheckFrame(std::uint64_t callId, const std::string& attachment);

// A blocking TCP connection to 127.0.0.1:`port` (no Nagle delay). Room for a reply body of up to
// `maxBody` bytes is reserved up front, so a call allocates nothing on this side.
class RawFrameConnection {
 public:
  explicit RawFrameConnection(std::uint16_t port, std::size_t maxBody = 4096);
  ~RawFrameConnection();
  RawFrameConnection(const RawFrameConnection&) = delete;
  RawFrameConnection& operator=(const RawFrameConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends `frame` and reads the whole reply frame; false on a network error or a body over the room.
  bool call(const std::string& frame);
  const std::string& reply() const { return reply_; }  // the last reply's body: meta, payload, attachment
  std::size_t metaSize() const { return metaSize_; }

 private:
  int fd_ = -1;
  std::size_t maxBody_;
  std::string reply_;
  std::size_t metaSize_ = 0;
};

}  // namespace qvtest
