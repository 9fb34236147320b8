// Object-store helpers of the file-system service client: encodings, digests, HTTP dates,
// endpoint kinds and regions, small XML bodies, typed response headers, path/key conversions.
// The encodings, digests, times, XML and header helpers are the object layer's (QvdcObjectUtils);
// the endpoint domains are settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/object/qvdc_object_utils.h"

// Service domains the endpoint kinds compare against; the defaults are the object layer's.
struct QvfsEndpointDomains {
  std::string vendorDomain;   // the vendor's public service domain ("" matches no host)
  std::string tencentDomain;  // Tencent Cloud's object-store domain
  std::string huaweiDomain;   // Huawei Cloud's object-store domain
  std::string googleHost;     // the Google Cloud Storage host

  static QvfsEndpointDomains defaults();
};

class QvfsObjUtils {
 public:
  QvfsObjUtils() = delete;

  // Largest source that encodeCopySource takes.
  static constexpr int32_t COPY_SOURCE_MAX = 1024;

  // Percent-encodes at most `maxLength` bytes of `input` into `out` (3 * maxLength + 1 bytes),
  // terminated; -1 (with that prefix encoded) when the input is longer.
  static int32_t urlEncode(char* out, const char* input, int32_t maxLength);
  static QvoSharedString urlEncode(const QvoSharedString& text, const char* safe);
  static int32_t base64EncodeMaxLength(int32_t n);
  static int32_t base64Encode(const unsigned char* bytes, int32_t count, char* out);
  // The percent-encoded copy source ("/" too); "" with a warning for a source over 1024
  // characters, which the copy would not name whole.
  static QvoSharedString encodeCopySource(const QvoSharedString& source);
  static QvoSharedString toHEX(const QvoSharedString& bytes, bool upperCase);
  static QvoSharedString stripExcessSpaces(const QvoSharedString& text);

  static QvoSharedString md5(const char* bytes, size_t length);
  static QvoSharedString md5WithFile(const QvoSharedString& localPath, int64_t length);
  static QvoSharedString contentMd5(const QvoSharedString& bytes);
  static QvoSharedString contentMd5(const QvoSharedString& localPath, int64_t length);
  static QvoSharedString HMAC_SHA1(const QvoSharedString& data, const QvoSharedString& key);
  static QvoSharedString HMAC_SHA256(const QvoSharedString& data, const QvoSharedString& key);
  static QvoSharedString HMAC_SHA256_HEX(const QvoSharedString& data, const QvoSharedString& key, bool upperCase);
  static QvoSharedString SHA256(const QvoSharedString& data);
  static QvoSharedString SHA256_HEX(const QvoSharedString& data, bool upperCase);
  static QvoSharedString SHA256_HEX(const QvoSharedString& localPath, int64_t length, bool upperCase);

  static QvoSharedString getGmtStrTime(int64_t seconds);
  static QvoSharedString getISO8601Time(int64_t seconds, bool local);
  static QvoSharedString getyyyymmddTime(int64_t seconds, bool local);
  static int64_t convertGMTtoTimeStamp(const std::string& text, const std::string& format);

  // Process-wide; set from the configuration before endpoints are classified.
  static void setEndpointDomains(const QvfsEndpointDomains& domains);
  static QvfsEndpointDomains getEndpointDomains();
  static bool isGoogleEndpoint(const QvoSharedString& host);
  static bool isCorvaneVosEndpoint(const QvoSharedString& host);
  static bool isTencentCosEndpoint(const QvoSharedString& host);
  static bool isHuaweiObsEndpoint(const QvoSharedString& host);
  static bool isAmazonFIPSGovCloudEndpoint(const QvoSharedString& host);
  static bool isAmazonGovCloudEndpoint(const QvoSharedString& host);
  static bool isAmazonEndpoint(const QvoSharedString& host);
  static QvoSharedString getS3RegionFromURL(const QvoSharedString& host);
  static QvoSharedString getVosRegionFromURL(const QvoSharedString& host);
  static QvoSharedString getCosRegionFromURL(const QvoSharedString& host);
  static QvoSharedString getObsRegionFromURL(const QvoSharedString& host);
  static QvoSharedString getRegionFromEndpoint(const QvoSharedString& host);

  static QvoSharedString newXmlBuff(rapidxml::xml_document<char>* document);
  static QvoSharedString buildRestoreObjectXml(int32_t days);
  static QvoSharedString getXmlNodeValue(rapidxml::xml_node<char>* node, const char* name);
  static void getCommonPrefix(rapidxml::xml_node<char>* node, const QvoStringsPtr& list);

  static QvoSharedString getHeaderStr(QvdcHeaderMap& headers, const std::string& name, const QvoSharedString& def);
  static int64_t getHeaderInt64(const QvdcHeaderMap& headers, const std::string& name);
  static bool getHeaderBool(const QvdcHeaderMap& headers, const std::string& name);
  static int64_t getHeaderTimeStamp(const QvdcHeaderMap& headers, const std::string& name);

  static QvoSharedString maybeAddTrailingSlash(const QvoSharedString& path);
  // "/" for a path of slashes only.
  static QvoSharedString pathToLegalPath(const QvoSharedString& path);
  static QvoSharedString getParent(const QvoSharedString& path);
  static QvoSharedString pathToVosPath(const QvoSharedString& path);
};
