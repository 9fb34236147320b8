// Helpers of the S3 dialect: the shared encodings and digests, the sub-resource list and canonical
// query texts, and the region and kind of an endpoint host (AWS, the vendor's S3-compatible
// endpoint, Huawei OBS, Tencent COS, Google).
#pragma once

#include <cstdint>
#include <string>

#include "core/object/qvdc_object_utils.h"

class QvdcS3Utils : public QvdcObjectUtils {
 public:
  static int64_t convertGMTtoTimeStamp(const std::string& text, const std::string& format) {
    return QvdcObjectUtils::convertGMTtoTimeStamp(text, format);
  }

  // A source key for "x-amz-copy-source" as the S3 SDKs send it: urlEncode keeping "/" (servers
  // that decode the header with decodeURI find no source whose slashes came as %2F).
  static QvoSharedString encodeCopySource(const QvoSharedString& key);

  // The 23 sub-resource names that open the URL query, compared exactly.
  static bool isSubResources(const std::string& name);
  static QvoSharedString buildQueryParams(const QvdcQueryParams& params, bool subResourcesOnly, char firstSeparator);
  // V4 canonical query: ordered by raw name, both sides percent-encoded, "=" always written.
  static QvoSharedString buildQueryParamsV4(const QvdcQueryParams& params);

  // The query names that the public S3 version-2 signature covers (a superset of the 23 above,
  // "restore", "tagging" and "cors" among them).
  static bool isV2SignedSubResource(const std::string& name);
  // The sub-resource tail of the version-2 canonical resource: "?" and the covered parameters
  // sorted by name, each "name" or "name=value" with the value as given (not percent-encoded);
  // empty when none is present.
  static QvoSharedString buildV2SignedSubResources(const QvdcQueryParams& params);

  // "RestoreRequest" with Days when not 0.
  static QvoSharedString buildRestoreObjectXml(int32_t days);
  // Appends the Prefix text of every CommonPrefixes child of node, in document order.
  static void getCommonPrefix(rapidxml::xml_node<char>* node, const QvoStringsPtr& prefixes);

  // Region of an endpoint host; empty when the host is of no known kind. The global and legacy
  // AWS hosts give "us-east-1".
  static QvoSharedString getRegionFromEndpoint(const QvoSharedString& host);
  static bool isAmazonEndpoint(const QvoSharedString& host);
  static bool isAmazonGovCloudEndpoint(const QvoSharedString& host);
  static bool isAmazonFIPSGovCloudEndpoint(const QvoSharedString& host);
  static bool isCorvaneVosEndpoint(const QvoSharedString& host);
  static bool isHuaweiObsEndpoint(const QvoSharedString& host);
  static bool isTencentCosEndpoint(const QvoSharedString& host);
  static bool isGoogleEndpoint(const QvoSharedString& host);
  static QvoSharedString getS3RegionFromURL(const QvoSharedString& host);
  static QvoSharedString getVosRegionFromURL(const QvoSharedString& host);
  static QvoSharedString getObsRegionFromURL(const QvoSharedString& host);
  static QvoSharedString getCosRegionFromURL(const QvoSharedString& host);
};
