#include "runtime/net/controller.h"

#include "runtime/net/errno.h"

namespace qvrt::net {

void Controller::Reset() {
  error_code_ = 0;
  failures_ = 0;
  error_text_.clear();
  timeout_ms_ = -1;
  log_id_ = 0;
  has_log_id_ = false;
  request_attachment_.clear();
  response_attachment_.clear();
  remote_side_.clear();
  latency_us_ = 0;
}

void Controller::SetFailed(const std::string& reason) { SetFailed(EINTERNAL, reason); }

void Controller::SetFailed(int code, const std::string& reason) {
  ++failures_;
  error_code_ = code == 0 ? EINTERNAL : code;
  if (failures_ == 1) {
    error_text_ = "[E" + std::to_string(error_code_) + "]" + reason;
  } else {
    error_text_ += " [R" + std::to_string(failures_ - 1) + "][E" + std::to_string(error_code_) + "]" + reason;
  }
}

void Controller::NotifyOnCancel(google::protobuf::Closure* callback) {
  // Calls are not cancellable; the callback runs at once as protobuf's contract allows.
  if (callback != nullptr) callback->Run();
}

}  // namespace qvrt::net
