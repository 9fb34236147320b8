// A minimal blocking HTTP/1.1 client on a plain socket to 127.0.0.1, for checking exactly which
// bytes a server sent (fault scripts cut responses on purpose).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvo::testing {

class RawHttpConnection {
 public:
  explicit RawHttpConnection(std::uint16_t port);
  ~RawHttpConnection();
  RawHttpConnection(const RawHttpConnection&) = delete;
  RawHttpConnection& operator=(const RawHttpConnection&) = delete;

  bool send(const std::string& bytes);
  // Reads one response: head, then a body by Content-Length or chunked coding, or until close.
  // Stops early at EOF or error; `complete` tells whether the whole response arrived.
  struct Response {
    bool complete = false;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string& name) const;  // case-insensitive; "" when absent
  };
  // `forHead`: the answer to a HEAD request (no body whatever the headers say).
  Response readResponse(bool forHead = false);
  // Reads up to and including `marker`; empty when the connection ends first.
  std::string readUntil(const std::string& marker);
  // Reads until the peer closes. Returns the bytes; `error` is the errno that ended it (0 on EOF).
  std::string readToEnd(int* error);
  // True when the peer has closed (EOF or reset) and nothing more is buffered.
  bool peerClosed();

 private:
  bool fill();  // reads more into buffer_; false at EOF/error (lastError_ set)
  int fd_ = -1;
  std::string buffer_;
  int lastError_ = 0;
};

// A request's bytes: the request line, Host, the headers, Content-Length when there is a body or the
// method sends one (PUT, POST), then the body.
std::string requestText(const std::string& method, const std::string& target, const std::string& host,
                        const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body);

// `data` in chunked framing, `piece` bytes a chunk, each size line followed by `extension`
// (";chunk-signature=..." for aws-chunked), up to and including the last "0<extension>\r\n": the
// caller adds the trailers, if any, and the closing "\r\n".
std::string chunkFrames(const std::string& data, std::size_t piece, const std::string& extension);

}  // namespace qvo::testing
