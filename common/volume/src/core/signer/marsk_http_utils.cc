/*
 * Prepares arguments for shared helpers and hands them on: in the digest, hex and encoding calls a
 * null string becomes an empty one before it is passed down. Digests and HMACs come back as raw
 * bytes, so one result can key the next HMAC, and hex is a separate last step. Only the query
 * string and the GMT date text are put together here. No state is kept between calls.
 */
#include "core/signer/marsk_http_utils.h"

#include <algorithm>
#include <ctime>

#include "core/object/qvdc_object_utils.h"
#include "core/qvcom_base64.h"

// The digests, Base64, hex and encoding helpers are the object client's (OpenSSL underneath);
// this class keeps the catalog client's names and the few rules of its own.

int MarskHttpUtils::base64EncodeMaxLength(int n) { return QvdcObjectUtils::base64EncodeMaxLength(n); }

// A zero or negative length gives 0 and leaves `out` untouched, so not even a terminator is
// written then.
int MarskHttpUtils::base64Encode(const unsigned char* bytes, int length, char* out) {
  return length <= 0 ? 0 : QvdcObjectUtils::base64Encode(bytes, length, out);
}

// Returns -1 for a null buffer or text. A negative length counts as 0. With size 0 and 8
// characters of text the capacity is 8 / 4 * 3 + 1 = 7: six bytes and the 0.
int MarskHttpUtils::base64Decode(unsigned char* out, const char* text, int length, int size) {
  if (out == nullptr || text == nullptr) return -1;
  // A size of 0: the caller guarantees room for every byte the text can give and the 0 after it.
  size_t capacity = size > 0 ? static_cast<size_t>(size) : static_cast<size_t>(std::max(length, 0)) / 4 * 3 + 1;
  return static_cast<int>(
      QvcomBase64Util::base64Decode(out, text, static_cast<size_t>(std::max(length, 0)), capacity));
}

MarskHttpUtils::StrPtr MarskHttpUtils::HMAC_SHA1(const StrPtr& data, const StrPtr& key) {
  return QvdcObjectUtils::HMAC_SHA1(data ? data : std::make_shared<std::string>(), key ? key : std::make_shared<std::string>());
}

MarskHttpUtils::StrPtr MarskHttpUtils::HMAC_SHA256(const StrPtr& data, const StrPtr& key) {
  return QvdcObjectUtils::HMAC_SHA256(data ? data : std::make_shared<std::string>(), key ? key : std::make_shared<std::string>());
}

// Hexes the raw HMAC; `upper` picks the letter case of the digits only.
MarskHttpUtils::StrPtr MarskHttpUtils::HMAC_SHA256_HEX(const StrPtr& data, const StrPtr& key, bool upper) {
  return toHEX(HMAC_SHA256(data, key), upper);
}

MarskHttpUtils::StrPtr MarskHttpUtils::SHA256(const StrPtr& data) {
  return QvdcObjectUtils::SHA256(data ? data : std::make_shared<std::string>());
}

MarskHttpUtils::StrPtr MarskHttpUtils::SHA256_HEX(const StrPtr& data, bool upper) {
  return QvdcObjectUtils::SHA256_HEX(data ? std::string_view(*data) : std::string_view(), upper);
}

MarskHttpUtils::StrPtr MarskHttpUtils::SHA256_HEX(std::string_view data, bool upper) {
  return QvdcObjectUtils::SHA256_HEX(data, upper);
}

MarskHttpUtils::StrPtr MarskHttpUtils::toHEX(const StrPtr& data, bool upper) {
  return QvdcObjectUtils::toHEX(data ? data : std::make_shared<std::string>(), upper);
}

MarskHttpUtils::StrPtr MarskHttpUtils::queryEncode(const StrPtr& text, const char* safe) {
  return std::make_shared<std::string>(
      QvdcObjectUtils::urlEncode(text ? std::string_view(*text) : std::string_view(), safe ? safe : ""));
}

// Pairs keep the order of `params`. A null or empty value leaves the bare name without "=", so a=1
// and an empty b give "a=1&b". Whoever signs or compares the result depends on this form.
MarskHttpUtils::StrPtr MarskHttpUtils::buildQueryParams(const QueryParams& params, bool encode) {
  auto out = std::make_shared<std::string>();
  for (const auto& [name, value] : params) {
    if (!out->empty()) out->push_back('&');
    out->append(encode ? QvdcObjectUtils::urlEncode(name, "") : name);
    if (value && !value->empty()) {
      out->push_back('=');
      out->append(encode ? QvdcObjectUtils::urlEncode(*value, "") : *value);
    }
  }
  return out;
}

// Builds the date without strftime, whose day and month names follow the locale. For 784111777
// with `local` false, tm_year 94 + 1900 gives "Sun, 06 Nov 1994 08:49:37 GMT".
MarskHttpUtils::StrPtr MarskHttpUtils::getGMTTime(int64_t time, bool local) {
  // Fixed English names; time 0 is the epoch (not "now").
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  time_t t = static_cast<time_t>(time);
  if (local) {
    localtime_r(&t, &tm);
  } else {
    gmtime_r(&t, &tm);
  }
  char buf[64];
  snprintf(buf, sizeof(buf), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
           kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::make_shared<std::string>(buf);
}

MarskHttpUtils::StrPtr MarskHttpUtils::getISO8601Time(int64_t time, bool local) {
  return QvdcObjectUtils::getISO8601Time(time, local);
}

MarskHttpUtils::StrPtr MarskHttpUtils::getyyyymmddTime(int64_t time, bool local) {
  return QvdcObjectUtils::getyyyymmddTime(time, local);
}

MarskHttpUtils::StrPtr MarskHttpUtils::stripExcessSpaces(const StrPtr& text) {
  return QvdcObjectUtils::stripExcessSpaces(text);
}
