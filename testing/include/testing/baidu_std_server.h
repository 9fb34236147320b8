// A baidu_std server on 127.0.0.1 for tests: services registered by the test as handlers of raw
// payloads, with scripted error codes, delays, dropped connections and raw reply bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qvtest {

struct RpcRequest {
  std::string service;   // full service name, e.g. "example.EchoService"
  std::string method;
  std::int64_t correlation_id = 0;
  std::int64_t log_id = 0;
  bool has_log_id = false;
  std::int32_t compress_type = 0;  // the meta's compress_type (0: none)
  std::string payload;     // serialized request message
  std::string attachment;
  std::uint64_t connection = 0;  // which connection carried it: 1 for the first accepted, ...
};

// Bytes kept by their owner and sent without a copy: `view` lies in what `owner` keeps alive.
struct SharedBytes {
  std::shared_ptr<const void> owner;
  std::string_view view;
};

struct RpcReply {
  int error_code = 0;
  std::string error_text;
  std::string payload;     // serialized reply message
  std::string attachment;
  SharedBytes shared_attachment;       // the attachment instead, uncopied, when `attachment` is empty
  std::chrono::milliseconds delay{0};  // waited before the reply is written (other calls go on)
  bool drop_connection = false;        // close the connection instead of replying
  bool no_reply = false;               // never answer
  std::string raw;                     // when not empty, written instead of a frame
};

class BaiduStdServer {
 public:
  // A handler may take what it needs out of the request (the call ends with it).
  using Handler = std::function<RpcReply(RpcRequest&)>;

  BaiduStdServer();
  ~BaiduStdServer();
  BaiduStdServer(const BaiduStdServer&) = delete;
  BaiduStdServer& operator=(const BaiduStdServer&) = delete;

  // Handles "service.method" (the service's full name). Unknown methods get ENOMETHOD (1002),
  // or go to the fallback handler when one is set.
  void handle(const std::string& service, const std::string& method, Handler h);
  void fallback(Handler h);
  // Off (the default): each call runs on a pooled thread of its own, so a handler may block.
  // On: handlers run on the server's I/O thread and the reply is written from there, without a
  // thread hop (a scripted delay is a timer); a handler must then not block.
  void answerOnIoThread(bool on);
  // On: each connection accepted from now on is served by a thread of its own that blocks on its
  // socket, reads a request, runs the handler and writes the reply: no reactor and no thread hop
  // between the wire and the handler, one receive and one send per call (for benchmarks, whose
  // figures the fake must not set). Calls of one connection are answered in turn: a scripted
  // delay holds up the later calls of its connection, no other. Takes precedence over
  // answerOnIoThread.
  void answerOnConnectionThreads(bool on);
  // Connections accepted from now on are spread over n I/O threads, each staying on one (1: all
  // on the server's own thread, the default). For benchmarks, whose client reads over several
  // connections at once; handlers answering on the I/O threads then run concurrently.
  void ioThreads(int n);

  std::uint16_t port() const;
  std::string address() const;  // "127.0.0.1:port"

  std::size_t requests() const;     // requests received
  std::size_t connections() const;  // connections accepted
  // Connections accepted and not closed yet (a peer's close shows once the server has read it).
  std::size_t openConnections() const;

  // Stops accepting and closes every connection; start() listens again on the same port.
  void stop();
  void start();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace qvtest
