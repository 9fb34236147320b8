/*
 * Maps HTTP statuses to message texts, compares header names and shortens URLs for logs.
 */
#include "core/http/qvo_http_common.h"

#include <cctype>

#include "core/qvcom_fast_url.h"
#include "core/qvcom_uri.h"

namespace qvo_http {

// The trailing space matters, as mapReply appends the body directly. Adding a status here also
// changes its code, for example from 50418 to 6418, and keeps its connection open.
const char* knownStatusText(int status) {
  switch (status) {
    case 203:
      return "203 Non-Authoritative Informational ";
    case 400:
      return "400 Bad Request ";
    case 403:
      return "403 Forbidden ";
    case 404:
      return "404 Not Found ";
    case 405:
      return "405 Method Not Allowed ";
    case 409:
      return "409 Conflict ";
    case 411:
      return "411 Length Required ";
    case 412:
      return "412 Precondition Failed ";
    case 416:
      return "416 Requested Range Not Satisfiable ";
    case 424:
      return "424 ";
    case 500:
      return "500 Internal Server Error ";
    case 502:
      return "502 Bad Gateway ";
    case 503:
      return "503 Service Unavailable ";
    default:
      return nullptr;
  }
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, hence the casts for bytes above 127.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string printableUrl(std::string_view url) {
  std::string text(url);
  QvcomFastUrl parsed(text);
  if (parsed.isValid() && !parsed.getHost().empty()) return QvcomUri::redact(parsed.toString());
  // Unparsable or hostless text is cut at the first '?'; without one, find returns npos and substr
  // keeps everything.
  return QvcomUri::redact(text.substr(0, text.find('?')));
}

}  // namespace qvo_http
