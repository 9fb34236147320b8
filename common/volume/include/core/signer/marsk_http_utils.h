// Stateless helpers of the catalog client: Base64, HMAC-SHA1/SHA-256 and SHA-256 (OpenSSL),
// hexadecimal text, percent-encoding of query text, the query string of a request, the three
// time formats of the catalog protocol and a white-space normaliser. Keys and data are used with
// their full length (a raw digest may hold 0 bytes).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class MarskHttpUtils {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using QueryParams = std::map<std::string, StrPtr>;

  // (n + 2) / 3 * 4: the exact length of the encoding of n bytes.
  static int base64EncodeMaxLength(int n);
  // Standard Base64 of `length` bytes into `out` (room for base64EncodeMaxLength(length)); no
  // terminating 0. Returns the characters written.
  static int base64Encode(const unsigned char* bytes, int length, char* out);
  // Decodes `text` into `out` (`size` bytes, 0: the caller guarantees room) and writes a 0 after
  // the decoded bytes. Returns the decoded count; -1 for a null buffer or text, -2 for a character
  // outside the alphabet or a trailing group of 1 to 3 characters, -3 when `out` is too small.
  static int base64Decode(unsigned char* out, const char* text, int length, int size);

  // Base64 HMAC-SHA1 of data under key (28 characters); "" when the computation fails.
  static StrPtr HMAC_SHA1(const StrPtr& data, const StrPtr& key);
  // Raw HMAC-SHA256 (32 bytes); "" on failure.
  static StrPtr HMAC_SHA256(const StrPtr& data, const StrPtr& key);
  static StrPtr HMAC_SHA256_HEX(const StrPtr& data, const StrPtr& key, bool upper);
  static StrPtr SHA256(const StrPtr& data);
  static StrPtr SHA256_HEX(const StrPtr& data, bool upper);
  static StrPtr SHA256_HEX(std::string_view data, bool upper);
  static StrPtr toHEX(const StrPtr& data, bool upper);

  // Letters, digits and "-_.~" stay, as do the bytes in `safe`; every other byte becomes %XX.
  static StrPtr queryEncode(const StrPtr& text, const char* safe);
  // Names in byte order joined by "&"; "=value" only for a present, non-empty value; names and
  // values through queryEncode when `encode`.
  static StrPtr buildQueryParams(const QueryParams& params, bool encode);

  // "%a, %d %b %Y %H:%M:%S GMT", "%Y%m%dT%H%M%SZ" and "%Y%m%d" of `time` (seconds since the
  // epoch), in UTC or, with `local`, in the process's local time. English names always.
  static StrPtr getGMTTime(int64_t time, bool local);
  static StrPtr getISO8601Time(int64_t time, bool local);
  static StrPtr getyyyymmddTime(int64_t time, bool local);

  // Trims white space from `text` itself; returns it, or a new string with runs of spaces
  // reduced to one when it holds such a run. Null or empty: returned as given.
  static StrPtr stripExcessSpaces(const StrPtr& text);
};
