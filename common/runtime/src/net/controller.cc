/*
 * Keeps the state of one RPC call and the HTTP headers that go with it. Failures accumulate in the
 * controller until Reset clears them, while headers form an ordered list whose names match without
 * regard to ASCII case.
 */
#include "runtime/net/controller.h"

#include <cctype>

#include "runtime/net/channel_base.h"
#include "runtime/net/errno.h"

namespace qvrt::net {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative values, so bytes above 127 must pass through unsigned
    // char first.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

void ChannelBase::Describe(std::ostream& os, bool) const { os << "Channel"; }

void HttpHeaders::Set(std::string name, std::string value) {
  // Dropping every match first leaves exactly one entry, now last in order; Add skips this and so
  // keeps duplicates.
  Remove(name);
  entries_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::Add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

// Returns the first match or null. The pointer refers into entries_, so don't hold it across Set,
// Add or Remove.
const std::string* HttpHeaders::Get(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    if (sameName(n, name)) return &v;
  }
  return nullptr;
}

void HttpHeaders::Remove(std::string_view name) {
  std::erase_if(entries_, [name](const Entry& e) { return sameName(e.first, name); });
}

const char* httpMethodName(HttpMethod m) {
  switch (m) {
    case HttpMethod::kGet: return "GET";
    case HttpMethod::kHead: return "HEAD";
    case HttpMethod::kPut: return "PUT";
    case HttpMethod::kPost: return "POST";
    case HttpMethod::kDelete: return "DELETE";
  }
  return "GET";
}

void Controller::Reset() {
  error_code_ = 0;
  failures_ = 0;
  error_text_.clear();
  timeout_ms_ = -1;
  log_id_ = 0;
  has_log_id_ = false;
  request_attachment_.clear();
  response_attachment_.clear();
  response_target_ = nullptr;
  response_target_size_ = 0;
  response_placed_ = 0;
  response_limit_ = kNoResponseLimit;
  remote_side_.clear();
  latency_us_ = 0;
  lent_ = LentBytes();
  http_request_ = HttpRequestHeader();
  http_response_ = HttpResponseHeader();
  request_sent_ = false;
  sub_.reset();
  // The credential and the plain authentication context stay.
}

void Controller::SetFailed(const std::string& reason) { SetFailed(EINTERNAL, reason); }

// The code reflects the latest failure, while the text collects them all. Failing with 5 "a" and
// then 7 "b" gives "[E5]a [R1][E7]b" and code 7. Code 0 becomes EINTERNAL, so a failed call can't
// look successful.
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
