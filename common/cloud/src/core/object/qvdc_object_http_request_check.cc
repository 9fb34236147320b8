// What preparation refuses to put on the wire: buckets that could redirect a request, header text
// that could split a header, and caller headers that would override what signing owns.

#include <array>
#include <cctype>

#include "core/object/qvdc_object_http_request.h"

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

bool QvdcObjectHttpRequest::isValidBucket(std::string_view bucket) {
  for (unsigned char c : bucket) {
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  }
  // "." and ".." would become path segments of a path-style URL ("/../key").
  return bucket.empty() || bucket.find_first_not_of('.') != std::string_view::npos;
}

bool QvdcObjectHttpRequest::isValidHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool QvdcObjectHttpRequest::isValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c == ':' || c == 0x7f) return false;
  }
  return true;
}

bool QvdcObjectHttpRequest::isReservedHeader(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kReserved = {
      "Authorization",        "Host",           "Date",
      "Content-MD5",          "Content-Length", "Transfer-Encoding",
      "Expect",               "X-Vos-Date",     "X-Vos-Security-Token",
      "X-Vos-Content-Sha256", "X-Amz-Date",     "X-Amz-Security-Token",
      "X-Amz-Content-Sha256", "Connection"};
  for (std::string_view reserved : kReserved) {
    if (equalsIgnoreCase(name, reserved)) return true;
  }
  return false;
}
