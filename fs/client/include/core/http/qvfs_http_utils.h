// Stateless helpers of the namespace transport: percent-encoding and decoding, the URL and the
// version 4 query builders, the signed sub-resources, and the region of an endpoint. MACs,
// digests, date texts and space collapsing are the object layer's (message first, key second).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/object/qvdc_object_utils.h"

using QvfsQueryParams = std::unordered_map<std::string, QvoSharedString>;

class QvfsHttpUtils : public QvdcObjectUtils {
 public:
  QvfsHttpUtils() = delete;

  // Longest query parameter name or value that goes into a URL.
  static constexpr size_t kMaxQueryParamLength = 1024;
  // Public domain of the data-lake storage service: endpoints "<region>.<domain>".
  static constexpr const char* kServiceDomain = "wyke.corvanecs.com";

  using QvdcObjectUtils::getGmtStrTime;
  using QvdcObjectUtils::urlEncode;

  // Letters, digits, "-._~" kept, a blank as %20, any other byte %XX (upper case), into `out`
  // (3 bytes per input character plus 1). -1 when the text has more than `maxLength` characters.
  static int32_t urlEncode(char* out, const char* text, int64_t maxLength);
  // "%XX" (either case) gives the byte, "+" a blank; -1 at a "%" without two hex digits. A null
  // text gives "" and 0.
  static int32_t urlDecode(const char* text, char* out);
  static bool isSubResources(std::string_view name);
  // The sub-resources (subResourcesOnly) or the other parameters, each "name[=value]" encoded
  // and preceded by `first` for the first one and "&" after it. With subResourcesOnly and both
  // "append" and "position": first + "append&position=" + position alone. A name or value over
  // 1024 characters gives "" with a warning; `ok` (when given) tells that case apart.
  static std::string buildQueryParams(const QvfsQueryParams& params, bool subResourcesOnly, char first,
                                      bool* ok = nullptr);
  // Every parameter, the name encoded keeping "/", the value keeping nothing, sorted by encoded
  // name, joined by "&"; no "=" for an empty value.
  static std::string buildQueryParamsV4(const QvfsQueryParams& params);
  // The current time in RFC 1123 form.
  static QvoSharedString getGmtStrTime() { return QvdcObjectUtils::getGmtStrTime(0); }
  // The region of "<region>.<domain>"; "" for any other endpoint.
  static QvoSharedString getVosRegionFromURL(const QvoSharedString& endpoint, std::string_view domain = kServiceDomain);
  static QvoSharedString getRegionFromEndpoint(const QvoSharedString& endpoint,
                                               std::string_view domain = kServiceDomain) {
    return getVosRegionFromURL(endpoint, domain);
  }
};
