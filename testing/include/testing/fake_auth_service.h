// A fake authorization service on 127.0.0.1 for tests: one or more instances of
// "tarvoauthrpc.TarvoAuthService.tarvoAuthRpcCall" on the baidu_std test server. Each request is
// checked as the service does (envelope with method 4200, 4201 or 4202 and a call id; an
// attachment that verifies as the method's request envelope with a verifiable nested request
// header) and refused with EREQUEST (1003) otherwise; it is logged, then answered: check
// permission from an allow/deny table, security tokens issued per user, init auth by a test's
// handler. Replies go out plain or compressed, or damaged, and RPC errors, delays and stops are
// scripted per instance.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

inline constexpr int kAuthInitAuthId = 4200;
inline constexpr int kAuthCheckPermissionId = 4201;
inline constexpr int kAuthGetSecurityTokenId = 4202;
// RPC error of a refused request.
inline constexpr int kAuthRequestRefused = 1003;

// Every field of a request header as received; a field absent from the buffer is nullopt.
struct AuthHeaderFields {
  std::optional<std::string> username, ip, credentials, endpoint, authMethod, authToken, actionPath;
  std::optional<std::int64_t> nsConnectorPtr, timeout, connectionTimeout;
  std::optional<bool> enableHttps;
  std::optional<std::int32_t> retryCount, actionType;
  std::optional<std::size_t> userRequestHeaders;  // number of entries when the vector is there
};

// One request as a handler and the log see it.
struct AuthCall {
  int instance = 0;
  std::chrono::system_clock::time_point arrival;
  std::string payload;                    // the serialized envelope message as received
  int method = 0;                         // 0 when the envelope did not name one
  std::optional<std::uint64_t> callId;
  std::size_t attachmentSize = 0;
  std::string headerBytes;                // the nested request header
  AuthHeaderFields header;
  std::string message;                    // the payload bytes inside the envelope
  std::uint64_t connection = 0;
};

struct AuthLogEntry : AuthCall {
  std::string refusal;      // why it was refused (empty: accepted)
  int errorCode = 0;        // RPC error answered (0: a reply)
  std::string fault;        // the scripted fault taken, if any
  std::string encoding;     // how the reply attachment was sent
  // Token requests: whether an old token came and whether it matched the last one issued.
  bool oldTokenSent = false;
  bool oldTokenMatched = false;
  bool forceUpdate = false;
  std::int32_t tokenActionType = 0;
};

// Reply of a test's handler (init auth) or of a scripted replacement.
struct AuthReply {
  int errorCode = 0;
  std::string errorText;
  std::optional<std::string> attachment;  // nullopt: no attachment
};
using AuthHandler = std::function<AuthReply(const AuthCall&)>;

enum class AuthReplyEncoding {
  kPlain,
  kZstd,               // a zstd frame with its content size, then the marker
  kZstdNoContentSize,  // a streamed frame without content size, then the marker
  kMarkerOnly,         // the 13 marker bytes alone
  kCorruptFrame,       // garbage behind a frame magic, then the marker
  kNoAttachment,       // the reply carries no attachment
};

struct AuthFault {
  enum class Kind { kRpcError, kDelay };
  Kind kind = Kind::kRpcError;
  int code = 0;
  std::string text;
  std::chrono::milliseconds delay{0};

  static AuthFault rpcError(int code, std::string text) { return {Kind::kRpcError, code, std::move(text), {}}; }
  static AuthFault delayed(std::chrono::milliseconds d) { return {Kind::kDelay, 0, {}, d}; }
};

struct AuthToken {
  std::string accessKeyId, accessKeySecret, securityToken;
};

class FakeAuthService {
 public:
  struct Options {
    int instances = 1;
    // Answer each call on the server's I/O thread (see BaiduStdServer::answerOnIoThread): for
    // benchmarks; init-auth handlers and reply overrides must then not block.
    bool answerOnIoThread = false;
    // Answer each call on a thread of its connection's own, blocking on the socket (see
    // BaiduStdServer::answerOnConnectionThreads): for benchmarks, the fewest wake-ups and system
    // calls per call; a delay holds up later calls of its connection. Before answerOnIoThread.
    bool answerOnConnectionThread = false;
    // Entries each instance's log keeps, the oldest dropped first (0: every entry). For long
    // benchmark runs; logged() still counts every request.
    std::size_t logLimit = 0;
  };

  FakeAuthService();
  explicit FakeAuthService(Options options);
  ~FakeAuthService();
  FakeAuthService(const FakeAuthService&) = delete;
  FakeAuthService& operator=(const FakeAuthService&) = delete;

  int instances() const;
  std::string address(int instance) const;  // "127.0.0.1:port"
  std::string addresses() const;            // every instance, comma-separated
  // Stops accepting and closes the connections (clients then see connection refused);
  // restart listens again on the same port.
  void stop(int instance);
  void restart(int instance);

  // Check permission: the rule of (user, path, action type) decides; without one the default
  // (deny, "no rule") holds. The reply carries the path, the action type, the verdict and the
  // message.
  void allow(const std::string& user, const std::string& path, int actionType, std::string message = {});
  void deny(const std::string& user, const std::string& path, int actionType, std::string message);
  void setDefaultVerdict(bool allowed, std::string message);

  // Security tokens: a user's first request, or one with forceUpdate, gets a new token
  // ("AK-<user>-<n>", "SK-<user>-<n>", "TOKEN-<user>-<n>"); otherwise the last one issued comes
  // back. An old token that does not match the last issue is refused (1003), and so is a request
  // whose (user, path, action type) a deny rule names (1003 with the rule's message; the default
  // verdict does not apply to tokens).
  std::optional<AuthToken> lastToken(const std::string& user) const;
  std::size_t tokensIssued() const;

  // Init auth goes to this handler (none: an empty reply without attachment).
  void setInitAuthHandler(AuthHandler handler);
  // Replaces the answer of one method (all instances) until cleared with an empty handler.
  void setReplyOverride(int method, AuthHandler handler);

  // Encoding of every later reply of an instance (-1: all instances).
  void setReplyEncoding(AuthReplyEncoding encoding, int instance = -1);
  // The next `count` requests to the instance take the fault.
  void addFault(int instance, AuthFault fault, int count = 1);

  std::vector<AuthLogEntry> log(int instance) const;
  // Requests naming the method (0: none named) logged by every instance since the last clearLog,
  // including those the log limit has dropped.
  std::size_t logged(int method) const;
  void clearLog();

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

}  // namespace qvtest
