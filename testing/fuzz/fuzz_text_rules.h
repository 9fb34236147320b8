// The small text rules the readers of replies apply after parsing, written out for the
// properties: numbers as strtoll reads them, percent-decoding, the vendor's Base64, times as cctz
// reads them, control bytes escaped, quotes stripped, the cache client's splitting of lists and
// its whole-text numbers.
#pragma once

#include <cctz/time_zone.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvo::fuzz {

// The text a C string holds: up to its first NUL.
inline std::string cText(std::string_view t) { return std::string(t.substr(0, t.find('\0'))); }

// strtoll's reading (leading blanks, a sign, the digits up to the first other byte); nothing
// when no digit starts the text or the number is out of range.
inline std::optional<int64_t> leadingInteger(std::string_view t) {
  const std::string c = cText(t);
  if (c.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(c.c_str(), &end, 10);
  if (end == c.c_str() || errno == ERANGE) return std::nullopt;
  return v;
}

// "%XX" (either case) a byte, "+" a blank; nothing when an escape is cut or not hexadecimal.
inline std::optional<std::string> percentDecoded(std::string_view t) {
  auto hex = [](char h) -> int {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '%') {
      if (i + 2 >= t.size() || hex(t[i + 1]) < 0 || hex(t[i + 2]) < 0) return std::nullopt;
      out.push_back(static_cast<char>(hex(t[i + 1]) * 16 + hex(t[i + 2])));
      i += 2;
    } else {
      out.push_back(t[i] == '+' ? ' ' : t[i]);
    }
  }
  return out;
}

// The standard alphabet in groups of four: "=" third or fourth ends the decoding (the rest is
// ignored); "=" first or second, another byte or a cut group fails.
inline std::optional<std::string> vendorBase64(std::string_view t) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 4 <= t.size(); i += 4) {
    int v[4] = {0, 0, 0, 0};
    int used = 4;
    for (int k = 0; k < 4; ++k) {
      if (t[i + k] == '=') {
        if (k < 2) return std::nullopt;
        used = k;
        break;
      }
      const std::size_t at = kAlphabet.find(t[i + k]);
      if (at == std::string_view::npos) return std::nullopt;
      v[k] = static_cast<int>(at);
    }
    out.push_back(static_cast<char>((v[0] << 2) | (v[1] >> 4)));
    if (used >= 3) out.push_back(static_cast<char>(((v[1] & 0x0f) << 4) | (v[2] >> 2)));
    if (used == 4) out.push_back(static_cast<char>(((v[2] & 0x03) << 6) | v[3]));
    if (used < 4) return out;
  }
  if (i < t.size()) return std::nullopt;
  return out;
}

// Seconds of a time as cctz reads it with the format in UTC; 0 when it does not read.
inline int64_t cctzSeconds(const std::string& format, const std::string& text) {
  std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds> tp;
  if (!cctz::parse(format, text, cctz::utc_time_zone(), &tp)) return 0;
  return tp.time_since_epoch().count();
}

// "2006-01-02T15:04:05Z", fraction allowed, in milliseconds.
inline int64_t isoMillis(const std::string& text) { return cctzSeconds("%Y-%m-%dT%H:%M:%E*SZ", text) * 1000; }

// Control bytes as "\xNN": upper-case hexadecimal, or lower case.
inline std::string escapedControls(std::string_view text, bool lower = false) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, lower ? "\\x%02x" : "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Without its first and last byte when it is longer than two and begins with a double quote.
inline std::string stripQuotes(std::string t) { return t.size() > 2 && t.front() == '"' ? t.substr(1, t.size() - 2) : t; }

// The pieces the cache client's splitter makes of a list: cut at every delimiter, each piece
// stripped of leading and trailing spaces unless it is nothing but spaces, empty pieces dropped.
inline std::vector<std::string> splitPieces(const std::string& s, char delim) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t end = s.find(delim, start);
    if (end == std::string::npos) end = s.size();
    std::string piece = s.substr(start, end - start);
    const std::size_t first = piece.find_first_not_of(' ');
    if (first != std::string::npos) piece = piece.substr(first, piece.find_last_not_of(' ') - first + 1);
    if (!piece.empty()) out.push_back(piece);
    if (end == s.size()) break;
    start = end + 1;
  }
  return out;
}

// The whole text as an optional sign and decimal digits within 32 bits.
inline std::optional<int32_t> wholeInt32(const std::string& s) {
  std::size_t i = s.empty() || (s[0] != '+' && s[0] != '-') ? 0 : 1;
  if (i == s.size()) return std::nullopt;
  int64_t v = 0;
  for (std::size_t k = i; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
    v = v * 10 + (s[k] - '0');
    if (v > (int64_t{1} << 31)) return std::nullopt;
  }
  v = s[0] == '-' ? -v : v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

}  // namespace qvo::fuzz
