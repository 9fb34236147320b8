/*
 * Splits a URL into its parts once, in the constructor, and answers the getters from the stored
 * pieces. parseUrl() scans the authority with a character table, then takes host and port, bucket
 * and endpoint, path and query from what is left. Any rule broken on the way clears _valid, after
 * which the getters return empty strings and -1 for the port.
 */
#include "core/qvcom_fast_url.h"

#include <array>
#include <limits>

namespace {

// kStop ends the authority and kCheck marks characters that need a closer look; other bytes cost
// the scan one table lookup.
enum CharClass : uint8_t { kOrdinary = 0, kStop = 1, kCheck = 2 };

constexpr std::array<uint8_t, 256> makeClassTable() {
  std::array<uint8_t, 256> t{};
  t[static_cast<uint8_t>('\0')] = kStop;
  t[static_cast<uint8_t>('#')] = kStop;
  t[static_cast<uint8_t>('/')] = kStop;
  t[static_cast<uint8_t>('?')] = kStop;
  t[static_cast<uint8_t>(' ')] = kCheck;
  t[static_cast<uint8_t>(':')] = kCheck;
  t[static_cast<uint8_t>('@')] = kCheck;
  return t;
}

constexpr std::array<uint8_t, 256> kClass = makeClassTable();

// These schemes may come without a host.
bool isLocalScheme(const std::string& scheme) { return scheme == "local" || scheme == "tarvo"; }

}  // namespace

QvcomFastUrl::QvcomFastUrl(const std::string& url) : _text(url) { parseUrl(); }

bool QvcomFastUrl::isAllSpaces(std::string_view text) {
  for (char c : text) {
    if (c != ' ') return false;
  }
  return true;
}

// Reads the digits backwards from the end, so "h:8080" builds 0, 80, 80, 8080. Returns the end of
// the host and leaves port at -1 if there is none. "h:" gives port 0, while ":80" is all host
// because the loop stops before the first character.
const char* QvcomFastUrl::SplitHostAndPort(const char* first, const char* last, int32_t* port) {
  *port = -1;
  if (first == last) return last;
  int64_t value = 0;
  int64_t scale = 1;
  bool overflow = false;
  for (const char* p = last - 1; p > first; --p) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      if (!overflow) {
        value += (c - '0') * scale;
        scale *= 10;
        // Stops the sums long before 64 bits overflow. An eleventh digit counts as overflow even
        // if the leading ones are zeros.
        if (value > std::numeric_limits<int32_t>::max() || scale > 10000000000LL) overflow = true;
      }
      continue;
    }
    if (c == ':') {
      // A port too large for 32 bits is not a port: the whole authority is the host.
      if (overflow) return last;
      *port = static_cast<int32_t>(value);
      return p;
    }
    return last;
  }
  return last;
}

void QvcomFastUrl::parseUrl() {
  const char* const begin = _text.data();
  const char* const end = begin + _text.size();
  // Reads past the end yield NUL, which is a stop character, so the scan needs no bounds checks of
  // its own.
  auto at = [end](const char* p) -> char { return p < end ? *p : '\0'; };

  const char* p = begin;
  while (p < end && *p == ' ') ++p;

  // Authority scan.
  const char* mark = p;
  bool schemeSeen = false;
  bool userSeen = false;
  for (;;) {
    char c = at(p);
    uint8_t cls = kClass[static_cast<uint8_t>(c)];
    if (cls == kStop) break;
    if (cls == kCheck) {
      if (c == ':') {
        if (!schemeSeen && at(p + 1) == '/' && at(p + 2) == '/') {
          _scheme.assign(mark, p);
          schemeSeen = true;
          p += 3;
          mark = p;
          continue;
        }
      } else if (c == '@') {
        if (!userSeen) {
          _userInfo.assign(mark, p);
          userSeen = true;
          ++p;
          mark = p;
          continue;
        }
      } else {  // blank
        // A blank ends the URL; only more blanks may follow it.
        if (!isAllSpaces(std::string_view(p, end - p))) _valid = false;
        break;
      }
    }
    ++p;
  }

  // Host, port, bucket and endpoint.
  int32_t port = -1;
  const char* hostEnd = SplitHostAndPort(mark, p, &port);
  _host.assign(mark, hostEnd);
  _port = port;
  size_t dot = _host.find('.');
  // "b.ep.com" gives bucket "b" and endpoint "ep.com". With the s3 scheme, or without a dot, the
  // whole host is the bucket and the endpoint stays empty.
  if (dot == std::string::npos || _scheme == "s3") {
    _bucket = _host;
  } else {
    _bucket = _host.substr(0, dot);
    _endpoint = _host.substr(dot + 1);
  }

  // Path.
  char stop = at(p);
  if (stop == '/') {
    // The prefix covers https too. For other schemes a '?' after the path has begun is an ordinary
    // path character, as in object keys.
    if (_scheme.compare(0, 4, "http") == 0) {
      const char* q = p;
      while (q < end && *q != '?') ++q;
      _path.assign(p, q);
      p = q;
    } else {
      _path.assign(p, end);
      p = end;
    }
  }

  // Query.
  if (stop != '#' && p < end && *p == '?') {
    // The query runs to the first blank, so a '#' inside it is kept.
    const char* q = ++p;
    while (q < end && *q != ' ') ++q;
    _query.assign(p, q);
    if (!isAllSpaces(std::string_view(q, end - q))) _valid = false;
  }

  if (_scheme.empty() || (_host.empty() && !isLocalScheme(_scheme))) _valid = false;
  if (_path.empty()) _path = "/";
}

std::string QvcomFastUrl::getScheme() const { return _valid ? _scheme : std::string(); }
std::string QvcomFastUrl::getUserInfo() const { return _valid ? _userInfo : std::string(); }
std::string QvcomFastUrl::getHost() const { return _valid ? _host : std::string(); }
int32_t QvcomFastUrl::getPort() const { return _valid ? _port : -1; }
std::string QvcomFastUrl::getRawPath() const { return _valid ? _path : std::string(); }
std::string QvcomFastUrl::getQuery() const { return _valid ? _query : std::string(); }
std::string QvcomFastUrl::getBucket() const { return _valid ? _bucket : std::string(); }
std::string QvcomFastUrl::getEndpoint() const { return _valid ? _endpoint : std::string(); }

std::string QvcomFastUrl::getPath() const {
  if (!_valid) return std::string();
  // Drops one trailing slash, "/a/" to "/a", but keeps a lone "/".
  if (_path.size() > 1 && _path.back() == '/') return _path.substr(0, _path.size() - 1);
  return _path;
}

std::string QvcomFastUrl::getRoot() const {
  if (!_valid) return std::string();
  std::string root = _scheme;
  root += "://";
  if (!_userInfo.empty()) {
    root += _userInfo;
    root += '@';
  }
  root += _host;
  if (_port != -1) {
    root += ':';
    root += std::to_string(_port);
  }
  return root;
}

std::string QvcomFastUrl::toString() const {
  if (!_valid) return std::string();
  // Uses the raw path with its trailing slash; the query is not included.
  return getRoot() + _path;
}

std::string QvcomFastUrl::getAuthority() const {
  if (!_valid) return std::string();
  std::string out;
  if (!_userInfo.empty()) {
    out += _userInfo;
    out += '@';
  }
  out += _host;
  out += ':';
  out += std::to_string(_port);
  return out;
}
