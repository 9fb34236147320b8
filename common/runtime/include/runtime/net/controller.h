// Per-call state of an RPC: error code and text, attachments, time-out, remote side, log id,
// the HTTP request and reply of an HTTP call, and the credential the call carries.
#pragma once

#include <google/protobuf/service.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/net/auth_context.h"
#include "runtime/net/iobuf.h"
#include "runtime/net/lent_bytes.h"

namespace qvrt::net {

// Header fields in order; names compare without regard to case.
class HttpHeaders {
 public:
  using Entry = std::pair<std::string, std::string>;
  // Sets `name`, replacing every field of that name.
  void Set(std::string name, std::string value);
  // Adds a field, keeping others of the same name.
  void Add(std::string name, std::string value);
  // The first field of that name, or null.
  const std::string* Get(std::string_view name) const;
  void Remove(std::string_view name);
  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

enum class HttpMethod { kGet, kHead, kPut, kPost, kDelete };
const char* httpMethodName(HttpMethod m);

struct HttpRequestHeader {
  HttpMethod method = HttpMethod::kGet;
  // Absolute URL or "/path?query"; its path and query go on the request line. Empty: "/".
  std::string uri;
  HttpHeaders headers;
};

struct HttpResponseHeader {
  int status_code = 0;  // 0 until a reply arrived
  std::string reason;
  HttpHeaders headers;
};

class Controller : public google::protobuf::RpcController {
 public:
  Controller() = default;

  // google::protobuf::RpcController
  void Reset() override;
  bool Failed() const override { return error_code_ != 0; }
  std::string ErrorText() const override { return error_text_; }
  void StartCancel() override {}
  void SetFailed(const std::string& reason) override;
  bool IsCanceled() const override { return false; }
  void NotifyOnCancel(google::protobuf::Closure* callback) override;

  // Fails the call with `code` (an RPC or system error code) and `reason`. A call failed more than
  // once keeps the last code; the texts are joined with " [R1]" style separators.
  void SetFailed(int code, const std::string& reason);
  int ErrorCode() const { return error_code_; }

  // Time-out of this call in milliseconds; negative means the channel's.
  void set_timeout_ms(std::int64_t ms) { timeout_ms_ = ms; }
  std::int64_t timeout_ms() const { return timeout_ms_; }
  void set_log_id(std::int64_t id) { log_id_ = id; has_log_id_ = true; }
  bool has_log_id() const { return has_log_id_; }
  std::int64_t log_id() const { return log_id_; }

  IOBuf& request_attachment() { return request_attachment_; }
  IOBuf& response_attachment() { return response_attachment_; }
  const IOBuf& request_attachment() const { return request_attachment_; }
  const IOBuf& response_attachment() const { return response_attachment_; }
  // Where a synchronous call made on the caller's thread (BlockingCallScope) receives a large
  // reply attachment of exactly `size` bytes: straight to [data, data + size), uncopied, instead
  // of into response_attachment(); response_attachment_placed() then gives its size (0 when the
  // attachment went to response_attachment() as usual). Should the call fail, the memory may hold
  // part of an attachment. It must stay until the call returns; other calls ignore it.
  void set_response_attachment_target(char* data, std::size_t size) {
    response_target_ = data;
    response_target_size_ = data != nullptr ? size : 0;
  }
  char* response_attachment_target() const { return response_target_; }
  std::size_t response_attachment_target_size() const { return response_target_size_; }
  std::size_t response_attachment_placed() const { return response_placed_; }
  void set_response_attachment_placed(std::size_t n) { response_placed_ = n; }
  // The most reply attachment bytes a baidu_std call takes: a reply with a longer attachment, or
  // with a frame longer than that and kReplyFrameOverhead (its meta and message), fails the call
  // with ERESPONSE as soon as the frame's head shows it, before the rest is received, and the
  // connection is closed. kNoResponseLimit (the default): the channel's body limit alone.
  static constexpr std::size_t kNoResponseLimit = static_cast<std::size_t>(-1);
  static constexpr std::size_t kReplyFrameOverhead = 64 * 1024;
  void set_response_attachment_limit(std::size_t bytes) { response_limit_ = bytes; }
  std::size_t response_attachment_limit() const { return response_limit_; }

  // "ip:port" of the server the call went to (empty before a connection was chosen).
  const std::string& remote_side() const { return remote_side_; }
  void set_remote_side(std::string s) { remote_side_ = std::move(s); }

  // Bytes the baidu_std channel sends in front of the request attachment, uncopied (the frame's
  // attachment is both), in the order of the pieces (LentBytes); other channels send them copied.
  // Reset drops them.
  void lend_request_attachment_front(LentBytes lent) { lent_ = std::move(lent); }
  void lend_request_attachment_front(std::shared_ptr<const void> owner, std::string_view bytes) {
    lent_ = LentBytes(std::move(owner), bytes);
  }
  void lend_request_attachment_front(std::shared_ptr<const void> owner, const std::vector<std::string_view>& pieces) {
    lent_ = LentBytes(std::move(owner), pieces);
  }
  const LentBytes& lent_request() const { return lent_; }
  // The lent bytes in all.
  std::size_t lent_request_size() const { return lent_.size(); }

  // HTTP calls: the request to make and the reply's status line and headers. The body goes in the
  // request attachment and comes back in the response attachment.
  HttpRequestHeader& http_request() { return http_request_; }
  const HttpRequestHeader& http_request() const { return http_request_; }
  HttpResponseHeader& http_response() { return http_response_; }
  const HttpResponseHeader& http_response() const { return http_response_; }

  // The credential of the call: pooled connections are taken from and returned to its list
  // (user and group), never another's. Reset keeps it.
  void set_shared_auth_context(AuthContextPtr ctx) { shared_auth_context_ = std::move(ctx); }
  const AuthContextPtr& shared_auth_context() const { return shared_auth_context_; }
  // A plain authentication context pointer for callers that manage it themselves; the controller
  // never deletes it.
  void set_auth_context(AuthContext* ctx) { auth_context_ = ctx; }
  AuthContext* auth_context() const { return auth_context_; }

  // True once some request bytes went to the server (the call may have been acted on).
  bool request_sent() const { return request_sent_; }
  void set_request_sent(bool v) { request_sent_ = v; }

  // Controller of a sub-call made for this call by a channel over sub-channels (index 0), or null.
  const Controller* sub(int index) const { return index == 0 ? sub_.get() : nullptr; }
  void set_sub(std::shared_ptr<Controller> sub) { sub_ = std::move(sub); }

  // Microseconds from the call's start to its end.
  std::int64_t latency_us() const { return latency_us_; }
  void set_latency_us(std::int64_t us) { latency_us_ = us; }

 private:
  int error_code_ = 0;
  int failures_ = 0;
  std::string error_text_;
  std::int64_t timeout_ms_ = -1;
  std::int64_t log_id_ = 0;
  bool has_log_id_ = false;
  IOBuf request_attachment_;
  IOBuf response_attachment_;
  char* response_target_ = nullptr;
  std::size_t response_target_size_ = 0;
  std::size_t response_placed_ = 0;
  std::size_t response_limit_ = kNoResponseLimit;
  std::string remote_side_;
  std::int64_t latency_us_ = 0;
  LentBytes lent_;
  HttpRequestHeader http_request_;
  HttpResponseHeader http_response_;
  AuthContextPtr shared_auth_context_;
  AuthContext* auth_context_ = nullptr;
  bool request_sent_ = false;
  std::shared_ptr<Controller> sub_;
};

}  // namespace qvrt::net
