// Per-call state of an RPC: error code and text, attachments, time-out, remote side, log id.
#pragma once

#include <google/protobuf/service.h>

#include <cstdint>
#include <string>

#include "runtime/net/iobuf.h"

namespace qvrt::net {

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

  // "ip:port" of the server the call went to (empty before a connection was chosen).
  const std::string& remote_side() const { return remote_side_; }
  void set_remote_side(std::string s) { remote_side_ = std::move(s); }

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
  std::string remote_side_;
  std::int64_t latency_us_ = 0;
};

}  // namespace qvrt::net
