// Headers, requests, responses and faults of the fake HTTP server.
#include <openssl/evp.h>
#include <strings.h>

#include <algorithm>
#include <stdexcept>

#include "testing/fake_http_server.h"

namespace qvo::testing {
namespace {

// The sizes are compared first because the views need not end in NUL; strncasecmp then stays
// within both.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "%41" to "A" and copies a malformed or cut-off escape unchanged, so "%zz" and a trailing
// "%4" stay as they are. A "+" is not turned into a space.
std::string percentDecode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

}  // namespace

FakeHttpHeaders::FakeHttpHeaders(std::initializer_list<FakeHttpHeader> headers)
    : entries_(headers) {}

// Keeps existing entries of the same name, so a header can repeat; set() replaces them.
void FakeHttpHeaders::add(std::string name, std::string value) {
  entries_.push_back({std::move(name), std::move(value)});
}

// Replaces every entry of this name by one at the position of the first. Setting A on the list A,
// B, a leaves A, B.
void FakeHttpHeaders::set(std::string name, std::string value) {
  auto first = std::find_if(entries_.begin(), entries_.end(),
                            [&](const FakeHttpHeader& h) { return sameName(h.name, name); });
  if (first == entries_.end()) {
    entries_.push_back({std::move(name), std::move(value)});
    return;
  }
  // Kept as an index because erase_if invalidates iterators. It stays right because no entry
  // before the first match is erased.
  std::size_t index = static_cast<std::size_t>(first - entries_.begin());
  std::string key = name;
  std::erase_if(entries_, [&](const FakeHttpHeader& h) { return sameName(h.name, key); });
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index),
                  FakeHttpHeader{std::move(name), std::move(value)});
}

std::size_t FakeHttpHeaders::remove(std::string_view name) {
  std::size_t before = entries_.size();
  std::erase_if(entries_, [&](const FakeHttpHeader& h) { return sameName(h.name, name); });
  return before - entries_.size();
}

bool FakeHttpHeaders::has(std::string_view name) const { return count(name) > 0; }

std::optional<std::string> FakeHttpHeaders::get(std::string_view name) const {
  for (const auto& h : entries_)
    if (sameName(h.name, name)) return h.value;
  return std::nullopt;
}

// The fallback stands in for a missing header only; one that is present but empty returns the
// empty string.
std::string FakeHttpHeaders::value(std::string_view name, std::string_view fallback) const {
  auto v = get(name);
  return v ? *v : std::string(fallback);
}

std::vector<std::string> FakeHttpHeaders::getAll(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& h : entries_)
    if (sameName(h.name, name)) out.push_back(h.value);
  return out;
}

std::size_t FakeHttpHeaders::count(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& h : entries_)
    if (sameName(h.name, name)) ++n;
  return n;
}

// Keeps order and repeated names. Splitting comes before decoding, so an encoded "&" or "=" stays
// inside its value: "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y).
std::vector<std::pair<std::string, std::string>> FakeHttpRequest::queryParams() const {
  std::vector<std::pair<std::string, std::string>> out;
  std::string_view q = query;
  while (!q.empty()) {
    std::size_t amp = q.find('&');
    std::string_view part = q.substr(0, amp);
    if (!part.empty()) {
      std::size_t eq = part.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(percentDecode(part), std::string());
      else
        out.emplace_back(percentDecode(part.substr(0, eq)), percentDecode(part.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return out;
}

bool FakeHttpRequest::hasQueryParam(std::string_view name) const {
  return queryParam(name).has_value();
}

std::optional<std::string> FakeHttpRequest::queryParam(std::string_view name) const {
  // Parses the whole query on each call and returns the first match.
  for (auto& [k, v] : queryParams())
    if (k == name) return v;
  return std::nullopt;
}

// Returns views into this response, so it must outlive them unchanged. Shared pieces win over a
// shared body, and that over the plain body; the offset and length apply to the shared kinds only.
std::vector<std::string_view> FakeHttpResponse::bodyPieces() const {
  if (sharedPieces.empty()) {
    if (!sharedBody) return {std::string_view(body)};
    std::string_view all(*sharedBody);
    if (sharedOffset >= all.size()) return {};
    return {all.substr(sharedOffset, sharedLength ? *sharedLength : std::string_view::npos)};
  }
  std::vector<std::string_view> out;
  std::uint64_t skip = sharedOffset;
  std::uint64_t left = sharedLength ? *sharedLength : ~std::uint64_t{0};
  for (const auto& piece : sharedPieces) {
    if (left == 0) break;
    std::string_view v(*piece);
    // The window starts after this piece, so its size comes off the skip. With pieces of 4 and 4
    // bytes, offset 5 and length 2, the first is passed over and the second yields its bytes 1 and
    // 2.
    if (skip >= v.size()) {
      skip -= v.size();
      continue;
    }
    // substr clamps to the end of the piece, so left goes down by what was really taken.
    v = v.substr(skip, left);
    skip = 0;
    left -= v.size();
    out.push_back(v);
  }
  return out;
}

void FakeHttpResponse::materializeBody() {
  if (!sharedBody && sharedPieces.empty()) return;
  std::string joined;
  // Joined before the resets below, since the views point into the shared strings those release.
  for (std::string_view piece : bodyPieces()) joined.append(piece);
  body = std::move(joined);
  sharedBody.reset();
  sharedPieces.clear();
  sharedOffset = 0;
  sharedLength.reset();
}

FakeHttpResponse FakeHttpResponse::text(int status, std::string body, std::string contentType) {
  FakeHttpResponse r;
  r.status = status;
  r.body = std::move(body);
  // An empty content type means no header at all.
  if (!contentType.empty()) r.headers.add("Content-Type", std::move(contentType));
  return r;
}

FakeHttpResponse FakeHttpResponse::empty(int status) {
  FakeHttpResponse r;
  r.status = status;
  return r;
}

FakeFault FakeFault::pass() { return FakeFault{}; }

FakeFault FakeFault::withStatus(int status, std::string body, FakeHttpHeaders headers) {
  FakeFault f;
  f.kind = Kind::kStatus;
  f.status = status;
  f.body = std::move(body);
  f.headers = std::move(headers);
  return f;
}

// The server waits after it has read and journaled the request and before the handler runs.
FakeFault FakeFault::delayed(std::chrono::milliseconds delay) {
  FakeFault f;
  f.kind = Kind::kDelay;
  f.delay = delay;
  return f;
}

// The request is read and journaled, but its handler does not run.
FakeFault FakeFault::resetBeforeReply() {
  FakeFault f;
  f.kind = Kind::kResetBeforeReply;
  return f;
}

// The handler runs and its effects stay; the client sees a reset and no response.
FakeFault FakeFault::resetAfterHandling() {
  FakeFault f;
  f.kind = Kind::kResetAfterHandling;
  return f;
}

// Counts body bytes only: the status line and headers go out whole before them.
FakeFault FakeFault::resetMidBody(std::uint64_t afterBytes) {
  FakeFault f;
  f.kind = Kind::kResetMidBody;
  f.bytes = afterBytes;
  return f;
}

// Ends the connection in order after the first bytes, while the headers still describe the whole
// body.
FakeFault FakeFault::truncateBody(std::uint64_t sentBytes) {
  FakeFault f;
  f.kind = Kind::kTruncateBody;
  f.bytes = sentBytes;
  return f;
}

// The real body is sent, under a false Content-Length that replaces the handler's, and the
// connection then closes.
FakeFault FakeFault::wrongContentLength(std::uint64_t advertised) {
  FakeFault f;
  f.kind = Kind::kWrongContentLength;
  f.contentLength = advertised;
  return f;
}

FakeFault FakeFault::closeConnection() {
  FakeFault f;
  f.kind = Kind::kCloseConnection;
  return f;
}

// The wait comes between reading the headers and reading the body, and before any 100 Continue.
FakeFault FakeFault::stallRequestBody(std::chrono::milliseconds delay) {
  FakeFault f;
  f.kind = Kind::kStallRequestBody;
  f.delay = delay;
  return f;
}

// Sends the first bytes, waits, then sends the rest, so the response is late but complete.
FakeFault FakeFault::stallResponseBody(std::uint64_t afterBytes, std::chrono::milliseconds delay) {
  FakeFault f;
  f.kind = Kind::kStallResponseBody;
  f.bytes = afterBytes;
  f.delay = delay;
  return f;
}

// One fault per code in the given order, so {500, 503} fails two matching requests and lets the
// third through.
std::vector<FakeFault> FakeFault::statuses(std::initializer_list<int> codes) {
  std::vector<FakeFault> out;
  for (int c : codes) out.push_back(withStatus(c));
  return out;
}

std::string sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("sha256 failed");
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 15]);
  }
  return out;
}

}  // namespace qvo::testing
