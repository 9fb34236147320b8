// Encodings, digests and time texts shared by both dialect helper classes (QvdcVosUtils and
// QvdcS3Utils derive from this class and behave identically for these operations). Stateless;
// every operation is static. A null shared string counts as empty text. Digests are returned as
// shared strings holding raw bytes; hex texts have two digits per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/qvo_str_util.h"

namespace rapidxml {
template <class Ch>
class xml_document;
template <class Ch>
class xml_node;
}  // namespace rapidxml

// Header map of a request or a reply: exact, case-sensitive names.
using QvdcHeaderMap = std::unordered_map<std::string, QvoSharedString>;

// Query parameters of one request: name to value; an empty value is a parameter without value.
using QvdcQueryParams = std::unordered_map<std::string, QvoSharedString>;

// Digests of a request body known before it is sent: SHA-256 as lowercase hex (the SigV4 payload
// hash) and MD5 as base64 (Content-MD5). One left null is taken from the body as it is prepared.
struct QvdcBodyDigests {
  QvoSharedString sha256Hex;
  QvoSharedString md5Base64;
};

// SHA-256 and MD5, each when asked, of bytes given piece by piece.
class QvdcRunningDigests {
 public:
  QvdcRunningDigests(bool sha256, bool md5);
  ~QvdcRunningDigests();
  QvdcRunningDigests(const QvdcRunningDigests&) = delete;
  QvdcRunningDigests& operator=(const QvdcRunningDigests&) = delete;
  void update(const char* data, size_t length);
  // The digests of every byte given (a failed one stays null); ends the digests.
  std::shared_ptr<const QvdcBodyDigests> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class QvdcObjectUtils {
 public:
  QvdcObjectUtils() = delete;

  // Letters, digits, "-", "_", ".", "~" and the bytes of extraSafe stay; every other byte becomes
  // "%" and two upper-case hex digits.
  static QvoSharedString urlEncode(const QvoSharedString& text, const char* extraSafe);
  static std::string urlEncode(std::string_view text, std::string_view extraSafe);
  // urlEncode with nothing extra kept: a slash is sent as %2F.
  static QvoSharedString encodeCopySource(const QvoSharedString& key);

  // Base64 (RFC 4648 standard alphabet, "=" padding, no line breaks).
  static int base64EncodeMaxLength(int n);
  static int base64Encode(const unsigned char* data, int n, char* out);
  static std::string base64Encode(std::string_view bytes);

  static QvoSharedString md5(const char* data, size_t length);
  // MD5 of `length` bytes of a local file from `offset` on; empty on failure.
  static QvoSharedString md5WithFile(const QvoSharedString& path, int64_t length, uint64_t offset = 0);
  // Base64 of the MD5 digest (24 characters); the file form gives "" when the file cannot be read.
  static QvoSharedString contentMd5(const QvoSharedString& body);
  static QvoSharedString contentMd5(std::string_view body);
  static QvoSharedString contentMd5(const QvoSharedString& path, int64_t length, uint64_t offset = 0);

  // Data first, key second. Empty text when the computation fails.
  static QvoSharedString HMAC_SHA1(const QvoSharedString& data, const QvoSharedString& key);  // Base64
  static QvoSharedString HMAC_SHA256(const QvoSharedString& data, const QvoSharedString& key);  // raw
  static QvoSharedString HMAC_SHA256_HEX(const QvoSharedString& data, const QvoSharedString& key, bool upper);
  static QvoSharedString SHA256(const QvoSharedString& text);  // raw
  // The same as plain text, for callers that build their own: raw MAC, lower-case hex MAC and digest.
  static std::string hmacSha256(std::string_view key, std::string_view data);
  static std::string hmacSha256Hex(std::string_view key, std::string_view data);
  static std::string sha256Hex(std::string_view bytes);
  static std::string lowerHex(std::string_view bytes);
  static QvoSharedString SHA256_HEX(const QvoSharedString& text, bool upper);
  static QvoSharedString SHA256_HEX(std::string_view bytes, bool upper);
  // SHA-256 of `length` bytes of a local file from `offset` on; empty on failure.
  static QvoSharedString SHA256_HEX(const QvoSharedString& path, int64_t length, bool upper, uint64_t offset = 0);
  static QvoSharedString toHEX(const QvoSharedString& bytes, bool upper);

  // Trims the caller's string in place; returns the same pointer unless it holds a run of spaces,
  // in which case a new string with every run of spaces collapsed to one is returned.
  static QvoSharedString stripExcessSpaces(const QvoSharedString& text);
  // The same on the caller's own text from `from` on, in place.
  static void stripExcessSpaces(std::string& text, size_t from = 0);

  // "Fri, 02 Jan 1970 00:00:00 GMT"; 0 means now. Names do not depend on the locale.
  static QvoSharedString getGmtStrTime(int64_t seconds);
  // "%Y%m%dT%H%M%SZ" and "%Y%m%d" of the time, in UTC or (local) the local time zone.
  static QvoSharedString getISO8601Time(int64_t seconds, bool local);
  static QvoSharedString getyyyymmddTime(int64_t seconds, bool local);
  // Seconds since the epoch, or 0 (with a warning) when the text does not parse. With the
  // head-time format the weekday is skipped.
  static int64_t convertGMTtoTimeStamp(const std::string& text, const std::string& format);

  // The document printed without declaration, indentation or line breaks; "" for null.
  static QvoSharedString newXmlBuff(rapidxml::xml_document<char>* document);
  // The header's own value object (one pair of surrounding double quotes removed from it, in
  // the map, when it is longer than 2 characters and starts with a quote), or `def` when absent.
  static QvoSharedString getHeaderStr(QvdcHeaderMap& headers, const std::string& name, const QvoSharedString& def);
  // 0 when absent or not a number (logged).
  static int64_t getHeaderInt64(const QvdcHeaderMap& headers, const std::string& name);
  // True when the value contains "true".
  static bool getHeaderBool(const QvdcHeaderMap& headers, const std::string& name);
  // Milliseconds since the epoch of an HTTP date header; 0 when absent or malformed.
  static int64_t getHeaderTimeStamp(const QvdcHeaderMap& headers, const std::string& name);
  // Text of the first child element of that name; "" when there is none.
  static QvoSharedString getXmlNodeValue(rapidxml::xml_node<char>* node, const char* name);

  // Sign time source: whole seconds of the wall clock.
  static int64_t nowSeconds();

 protected:
  // Parameter names in ascending byte order.
  static std::vector<std::string> sortedNames(const QvdcQueryParams& params);
  // Writes "sep name[=value]" pairs (both percent-encoded) for the selected names.
  template <typename Pred>
  static QvoSharedString joinQuery(const QvdcQueryParams& params, char separator, Pred selected);
};

template <typename Pred>
QvoSharedString QvdcObjectUtils::joinQuery(const QvdcQueryParams& params, char separator, Pred selected) {
  auto out = QvoStrUtil::toPtr();
  for (const auto& name : sortedNames(params)) {
    if (!selected(name)) continue;
    out->push_back(separator);
    out->append(urlEncode(name, ""));
    const auto& value = params.at(name);
    if (!QvoStrUtil::isEmpty(value)) {
      out->push_back('=');
      out->append(urlEncode(*value, ""));
    }
    separator = '&';
  }
  return out;
}
