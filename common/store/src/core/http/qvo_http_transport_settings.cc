/*
 * Checks transport settings given as text and hands them to the runtime's HTTP layer, from which
 * the curl client reads them for each request.
 */
#include "core/http/qvo_http_transport_settings.h"

#include "runtime/http/client.h"

namespace {

bool parsePort(const std::string& text, uint16_t* port) {
  *port = 0;
  // An empty port is valid and gives 0.
  if (text.empty()) return true;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
    // Tested at each digit, so a long number stops before v can overflow.
    if (v > 65535) return false;
  }
  *port = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

void QvoHttpTransportSettings::setTrustedCaFile(const std::string& path) { qvrt::http::setTrustedCaFile(path); }

bool QvoHttpTransportSettings::setConnectTo(const std::vector<std::string>& rules) {
  std::vector<qvrt::http::ConnectTo> parsed;
  for (const std::string& rule : rules) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
      // Empty parts are kept: "store::proxy:8080" gives four.
      size_t colon = rule.find(':', pos);
      parts.push_back(rule.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos));
      if (colon == std::string::npos) break;
      pos = colon + 1;
    }
    qvrt::http::ConnectTo c;
    if (parts.size() != 4 || parts[0].empty() || !parsePort(parts[1], &c.port) || !parsePort(parts[3], &c.toPort)) {
      return false;
    }
    c.host = parts[0];
    c.toHost = parts[2];
    parsed.push_back(std::move(c));
  }
  // Reached only when all rules parsed, so one bad rule leaves the old set in place.
  qvrt::http::setConnectTo(std::move(parsed));
  return true;
}
