// A reading of HTTP/1.1 messages of its own, for the HTTP targets to hold the readers against: a
// strict grammar (a subset of what RFC 9112 allows) under which every conforming reader must come
// to the same message. Outside it the reading says so and the targets check only invariants.
//   status line   "HTTP/1.0" or "HTTP/1.1", SP, three digits, SP, a reason of HTAB, SP, VCHAR and
//                 obs-text, CRLF; request line: a token, SP, a target of VCHAR and obs-text, SP,
//                 the same versions, CRLF
//   field line    a token, ":", a value of HTAB, SP, VCHAR and obs-text without its leading and
//                 trailing blanks, CRLF; no line folding; the head up to 32 KiB
//   framing       at most one Content-Length (1 to 15 digits) or one Transfer-Encoding that is
//                 "chunked", never both; Connection a list of tokens
//   chunks        1 to 15 hex digits, extensions ";name" or ";name=value" of tokens, CRLF, the data,
//                 CRLF; the last chunk's trailer fields of names other than the four above
//   bodies        none for HEAD, 1xx, 204 and 304 replies and for requests without framing; the
//                 rest of the stream for a reply without framing; interim (1xx but 101) replies
//                 before the final one are passed over
// A message the stream ends inside of, its bytes so far within the grammar, is cut: a reader
// must fail it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_input.h"

namespace qvo::fuzz {

enum class HttpVerdict {
  kWhole,    // a complete message within the grammar, as read below
  kCut,      // the stream ends inside a message that is within the grammar so far
  kUnknown,  // outside the grammar: readers may differ
};

struct HttpReading {
  HttpVerdict verdict = HttpVerdict::kUnknown;
  std::string method;  // requests
  std::string target;  // requests
  int version = 0;     // 10 or 11
  int status = 0;      // replies: the final one's
  std::vector<std::pair<std::string, std::string>> fields;  // the final head's, in order
  bool chunked = false;
  bool keepAlive = false;  // as the head's version and Connection tokens say
  std::string body;        // de-chunked
  std::size_t end = 0;     // where the message ends in the stream
};

namespace http_reading {

inline bool tchar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  for (const char* p = "!#$%&'*+-.^_`|~"; *p != '\0'; ++p) {
    if (c == static_cast<unsigned char>(*p)) return true;
  }
  return false;
}
inline bool blank(unsigned char c) { return c == ' ' || c == '\t'; }
inline bool textChar(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }
inline bool hexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// How a step of the reading ended: on, out of bytes, or off the grammar.
enum class Step { kOk, kCut, kOff };

constexpr std::size_t kMaxHead = 32 * 1024;

struct Reader {
  std::string_view s;
  std::size_t at = 0;

  bool more() const { return at < s.size(); }
  // The bytes up to the next CRLF (not taken); kCut when the stream ends first, kOff for a CR
  // or LF alone or a byte `allowed` refuses.
  template <typename Allowed>
  Step line(std::string_view& out, Allowed allowed) {
    const std::size_t from = at;
    for (std::size_t i = at; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == '\r') {
        if (i + 1 >= s.size()) return Step::kCut;
        if (s[i + 1] != '\n') return Step::kOff;
        out = s.substr(from, i - from);
        at = i + 2;
        return Step::kOk;
      }
      if (!allowed(c)) return Step::kOff;
    }
    return Step::kCut;
  }
  // Takes `text` when the stream holds it (or a prefix of it, then kCut).
  Step literal(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (at + i >= s.size()) return Step::kCut;
      if (s[at + i] != text[i]) return Step::kOff;
    }
    at += text.size();
    return Step::kOk;
  }
};

inline Step version(Reader& r, int& v) {
  if (Step st = r.literal("HTTP/1."); st != Step::kOk) return st;
  if (!r.more()) return Step::kCut;
  if (r.s[r.at] != '0' && r.s[r.at] != '1') return Step::kOff;
  v = r.s[r.at] == '1' ? 11 : 10;
  ++r.at;
  return Step::kOk;
}

inline std::string_view trim(std::string_view v) {
  while (!v.empty() && blank(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
  while (!v.empty() && blank(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
  return v;
}

// A list of tokens separated by commas and blanks, at least one.
inline bool tokenList(std::string_view v, std::vector<std::string_view>* tokens) {
  std::size_t i = 0;
  for (;;) {
    const std::size_t from = i;
    while (i < v.size() && tchar(static_cast<unsigned char>(v[i]))) ++i;
    if (i == from) return false;
    tokens->push_back(v.substr(from, i - from));
    while (i < v.size() && blank(static_cast<unsigned char>(v[i]))) ++i;
    if (i == v.size()) return true;
    if (v[i] != ',') return false;
    ++i;
    while (i < v.size() && blank(static_cast<unsigned char>(v[i]))) ++i;
  }
}

// Field lines up to the empty line. `trailer` refuses the framing fields.
inline Step fields(Reader& r, std::size_t headStart, bool trailer, HttpReading& m,
                   std::optional<std::uint64_t>& length, bool& closeToken, bool& keepAliveToken) {
  for (;;) {
    if (r.at - headStart > kMaxHead) return Step::kOff;
    if (!r.more()) return Step::kCut;
    if (r.s[r.at] == '\r') {
      if (Step st = r.literal("\r\n"); st != Step::kOk) return st;
      return r.at - headStart > kMaxHead ? Step::kOff : Step::kOk;
    }
    std::string_view text;
    if (Step st = r.line(text, textChar); st != Step::kOk) return st;
    if (r.at - headStart > kMaxHead) return Step::kOff;
    // A line after a field that starts blank folds it.
    if (!r.more()) return Step::kCut;
    if (blank(static_cast<unsigned char>(r.s[r.at]))) return Step::kOff;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return Step::kOff;
    const std::string_view name = text.substr(0, colon);
    for (unsigned char c : name) {
      if (!tchar(c)) return Step::kOff;
    }
    const std::string_view value = trim(text.substr(colon + 1));
    if (iequals(name, "Content-Length")) {
      if (trailer || length || m.chunked || value.empty() || value.size() > 15) return Step::kOff;
      std::uint64_t n = 0;
      for (unsigned char c : value) {
        if (c < '0' || c > '9') return Step::kOff;
        n = n * 10 + (c - '0');
      }
      length = n;
    } else if (iequals(name, "Transfer-Encoding")) {
      if (trailer || length || m.chunked || !iequals(value, "chunked")) return Step::kOff;
      m.chunked = true;
    } else if (iequals(name, "Connection") || iequals(name, "Proxy-Connection")) {
      std::vector<std::string_view> tokens;
      if (trailer || !tokenList(value, &tokens)) return Step::kOff;
      for (auto t : tokens) {
        if (iequals(t, "close")) closeToken = true;
        if (iequals(t, "keep-alive")) keepAliveToken = true;
      }
    }
    if (!trailer) m.fields.emplace_back(std::string(name), std::string(value));
  }
}

// The start line and the fields of one message.
inline Step head(Reader& r, bool request, HttpReading& m, std::optional<std::uint64_t>& length) {
  const std::size_t start = r.at;
  m.fields.clear();
  m.chunked = false;
  length.reset();
  if (request) {
    std::string_view method;
    std::size_t i = r.at;
    while (i < r.s.size() && tchar(static_cast<unsigned char>(r.s[i]))) ++i;
    if (i == r.s.size()) return Step::kCut;
    if (i == r.at || r.s[i] != ' ') return Step::kOff;
    m.method = std::string(r.s.substr(r.at, i - r.at));
    r.at = i + 1;
    i = r.at;
    while (i < r.s.size() && static_cast<unsigned char>(r.s[i]) > 0x20 && r.s[i] != 0x7f) ++i;
    if (i == r.s.size()) return Step::kCut;
    if (i == r.at || r.s[i] != ' ') return Step::kOff;
    m.target = std::string(r.s.substr(r.at, i - r.at));
    r.at = i + 1;
    if (Step st = version(r, m.version); st != Step::kOk) return st;
    if (Step st = r.literal("\r\n"); st != Step::kOk) return st;
  } else {
    if (Step st = version(r, m.version); st != Step::kOk) return st;
    if (Step st = r.literal(" "); st != Step::kOk) return st;
    int status = 0;
    for (int k = 0; k < 3; ++k) {
      if (!r.more()) return Step::kCut;
      const char c = r.s[r.at];
      if (c < '0' || c > '9') return Step::kOff;
      status = status * 10 + (c - '0');
      ++r.at;
    }
    m.status = status;
    if (Step st = r.literal(" "); st != Step::kOk) return st;
    std::string_view reason;
    if (Step st = r.line(reason, textChar); st != Step::kOk) return st;
  }
  if (r.at - start > kMaxHead) return Step::kOff;
  bool closeToken = false;
  bool keepAliveToken = false;
  if (Step st = fields(r, start, false, m, length, closeToken, keepAliveToken); st != Step::kOk) return st;
  m.keepAlive = m.version == 11 ? !closeToken : keepAliveToken;
  return Step::kOk;
}

// A chunked body, de-chunked into m.body.
inline Step chunks(Reader& r, HttpReading& m) {
  for (;;) {
    std::string_view sizeLine;
    if (Step st = r.line(sizeLine, textChar); st != Step::kOk) return st;
    std::size_t i = 0;
    std::uint64_t size = 0;
    while (i < sizeLine.size() && hexDigit(static_cast<unsigned char>(sizeLine[i]))) {
      const auto c = static_cast<unsigned char>(sizeLine[i]);
      size = size * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      ++i;
    }
    if (i == 0 || i > 15) return Step::kOff;
    while (i < sizeLine.size()) {
      if (sizeLine[i] != ';') return Step::kOff;
      ++i;
      const std::size_t name = i;
      while (i < sizeLine.size() && tchar(static_cast<unsigned char>(sizeLine[i]))) ++i;
      if (i == name) return Step::kOff;
      if (i < sizeLine.size() && sizeLine[i] == '=') {
        ++i;
        const std::size_t value = i;
        while (i < sizeLine.size() && tchar(static_cast<unsigned char>(sizeLine[i]))) ++i;
        if (i == value) return Step::kOff;
      }
    }
    if (size == 0) break;
    if (r.s.size() - r.at < size) return Step::kCut;
    m.body.append(r.s.substr(r.at, static_cast<std::size_t>(size)));
    r.at += static_cast<std::size_t>(size);
    if (Step st = r.literal("\r\n"); st != Step::kOk) return st;
  }
  HttpReading trailers;
  std::optional<std::uint64_t> none;
  bool closeToken = false;
  bool keepAliveToken = false;
  return fields(r, r.at, true, trailers, none, closeToken, keepAliveToken);
}

inline HttpVerdict verdictOf(Step st) { return st == Step::kCut ? HttpVerdict::kCut : HttpVerdict::kUnknown; }

}  // namespace http_reading

using HttpFields = std::vector<std::pair<std::string, std::string>>;

// Fields in the order that carries meaning (RFC 9110, 5.3): the fields of each name in the order
// they came, the names in order of their case-folded text. Readers may put a field after the
// others of its name (Beast's field list does).
template <typename Fields>
HttpFields byName(const Fields& fields) {
  HttpFields out;
  for (const auto& [name, value] : fields) out.emplace_back(name, value);
  const auto folded = [](const std::string& n) {
    std::string f = n;
    for (char& c : f) c = http_reading::lower(c);
    return f;
  };
  std::stable_sort(out.begin(), out.end(),
                   [&](const auto& a, const auto& b) { return folded(a.first) < folded(b.first); });
  return out;
}

namespace http_reading {

// A body framed by its head: `length` bytes or chunks; `toEnd` for one framed by neither (a
// reply's), else none.
inline Step framedBody(Reader& r, const std::optional<std::uint64_t>& length, bool toEnd, HttpReading& m) {
  if (length) {
    if (r.s.size() - r.at < *length) return Step::kCut;
    m.body = std::string(r.s.substr(r.at, static_cast<std::size_t>(*length)));
    r.at += static_cast<std::size_t>(*length);
  } else if (m.chunked) {
    return chunks(r, m);
  } else if (toEnd) {
    m.body = std::string(r.s.substr(r.at));
    r.at = r.s.size();
    m.keepAlive = false;
  }
  return Step::kOk;
}

inline HttpReading finished(HttpReading m, Step st, const Reader& r) {
  m.verdict = st == Step::kOk ? HttpVerdict::kWhole : verdictOf(st);
  m.end = st == Step::kOk ? r.at : 0;
  return m;
}

}  // namespace http_reading

// The reply a client reads off `stream` for a request (HEAD when `head`): interim replies
// passed over, the final one with its body.
inline HttpReading readHttpReply(std::string_view stream, bool head) {
  using namespace http_reading;
  HttpReading m;
  Reader r{.s = stream, .at = 0};
  std::optional<std::uint64_t> length;
  for (;;) {
    if (Step st = http_reading::head(r, false, m, length); st != Step::kOk) return finished(std::move(m), st, r);
    if (m.status < 100 || m.status >= 200 || m.status == 101) break;
  }
  // No body for these, whatever the head announces.
  if (head || m.status / 100 == 1 || m.status == 204 || m.status == 304) return finished(std::move(m), Step::kOk, r);
  const Step st = framedBody(r, length, true, m);
  return finished(std::move(m), st, r);
}

// The request a server reads off `stream` from `from` on.
inline HttpReading readHttpRequest(std::string_view stream, std::size_t from) {
  using namespace http_reading;
  HttpReading m;
  Reader r{.s = stream, .at = from};
  std::optional<std::uint64_t> length;
  Step st = http_reading::head(r, true, m, length);
  if (st == Step::kOk) st = framedBody(r, length, false, m);
  return finished(std::move(m), st, r);
}

// Aborts unless every field a reader reports, whatever the bytes, has a token for its name and a
// value without CR, LF, NUL or blanks at its ends.
template <typename Fields>
void checkFieldText(const Fields& fields) {
  for (const auto& [name, value] : fields) {
    QVO_FUZZ_CHECK(!name.empty());
    for (unsigned char c : name) QVO_FUZZ_CHECK(http_reading::tchar(c));
    QVO_FUZZ_CHECK(value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    QVO_FUZZ_CHECK(value.empty() || (!http_reading::blank(static_cast<unsigned char>(value.front())) &&
                                     !http_reading::blank(static_cast<unsigned char>(value.back()))));
  }
}

// Aborts unless a reader's fields are the ones the reading took from the bytes (byName).
template <typename Fields>
void checkSameFields(const Fields& fields, const HttpReading& want) {
  const HttpFields got = byName(fields);
  const HttpFields expected = byName(want.fields);
  for (std::size_t i = 0; i < got.size() && i < expected.size(); ++i) {
    if (got[i] != expected[i]) {
      std::fprintf(stderr, "field \"%s: %s\" read where its bytes give \"%s: %s\"\n", got[i].first.c_str(),
                   got[i].second.c_str(), expected[i].first.c_str(), expected[i].second.c_str());
    }
    QVO_FUZZ_CHECK(got[i] == expected[i]);
  }
  QVO_FUZZ_CHECK(got.size() == expected.size());
}

}  // namespace qvo::fuzz
