#include "core/object/qvdc_s3_utils.h"

#include <set>

#include "core/object/qvdc_endpoint_constants.h"
#include "core/object/qvdc_endpoint_match.h"

using namespace qvdc_endpoint;

namespace {

const std::set<std::string>& s3SubResources() {
  static const std::set<std::string> names = {
      "acl", "delete", "lifecycle", "location", "logging", "notification", "partNumber", "policy", "replication",
      "requestPayment", "response-cache-control", "response-content-disposition", "response-content-encoding",
      "response-content-language", "response-content-type", "response-expires", "torrent", "uploadId", "uploads",
      "versionId", "versioning", "versions", "website"};
  return names;
}

// The query names covered by the public version-2 signature.
const std::set<std::string>& v2SignedSubResources() {
  static const std::set<std::string> names = {
      "accelerate", "acl", "analytics", "cors", "defaultObjectAcl", "delete", "inventory", "lifecycle", "location",
      "logging", "metrics", "notification", "object-lock", "partNumber", "policy", "replication", "requestPayment",
      "response-cache-control", "response-content-disposition", "response-content-encoding",
      "response-content-language", "response-content-type", "response-expires", "restore", "select", "select-type",
      "storageClass", "tagging", "torrent", "uploadId", "uploads", "versionId", "versioning", "versions", "website"};
  return names;
}

std::string dotted(const char* domain) { return std::string(".") + domain; }

}  // namespace

QvoSharedString QvdcS3Utils::encodeCopySource(const QvoSharedString& key) { return urlEncode(key, "/"); }

bool QvdcS3Utils::isSubResources(const std::string& name) { return s3SubResources().count(name) > 0; }

QvoSharedString QvdcS3Utils::buildQueryParams(const QvdcQueryParams& params, bool subResourcesOnly,
                                              char firstSeparator) {
  if (subResourcesOnly && params.count("append") && params.count("position")) {
    const auto& position = params.at("position");
    return QvoStrUtil::toPtr(std::string(1, firstSeparator) + "append&position=" +
                             (position ? *position : std::string()));
  }
  return joinQuery(params, firstSeparator,
                   [subResourcesOnly](const std::string& name) { return isSubResources(name) == subResourcesOnly; });
}

QvoSharedString QvdcS3Utils::buildQueryParamsV4(const QvdcQueryParams& params) {
  auto out = QvoStrUtil::toPtr();
  for (const auto& name : sortedNames(params)) {
    if (!out->empty()) out->push_back('&');
    out->append(urlEncode(name, ""));
    out->push_back('=');
    const auto& value = params.at(name);
    if (!QvoStrUtil::isEmpty(value)) out->append(urlEncode(*value, ""));
  }
  return out;
}

bool QvdcS3Utils::isV2SignedSubResource(const std::string& name) { return v2SignedSubResources().count(name) > 0; }

QvoSharedString QvdcS3Utils::buildV2SignedSubResources(const QvdcQueryParams& params) {
  auto out = QvoStrUtil::toPtr();
  for (const auto& name : sortedNames(params)) {
    if (!isV2SignedSubResource(name)) continue;
    out->push_back(out->empty() ? '?' : '&');
    out->append(name);
    const auto& value = params.at(name);
    if (!QvoStrUtil::isEmpty(value)) {
      out->push_back('=');
      out->append(*value);
    }
  }
  return out;
}

QvoSharedString QvdcS3Utils::getRegionFromEndpoint(const QvoSharedString& host) {
  if (isAmazonEndpoint(host)) return getS3RegionFromURL(host);
  if (isCorvaneVosEndpoint(host)) return getVosRegionFromURL(host);
  if (isHuaweiObsEndpoint(host)) return getObsRegionFromURL(host);
  if (isTencentCosEndpoint(host)) return getCosRegionFromURL(host);
  return QvoStrUtil::toPtr();
}

bool QvdcS3Utils::isAmazonEndpoint(const QvoSharedString& host) {
  if (QvoStrUtil::isEmpty(host)) return false;
  return *host == kAwsLegacyHost || *host == kAwsGlobalHost || !QvoStrUtil::isEmpty(getS3RegionFromURL(host));
}

bool QvdcS3Utils::isAmazonGovCloudEndpoint(const QvoSharedString& host) {
  return !QvoStrUtil::isEmpty(host) && (*host == kAwsGovCloudHost || isAmazonFIPSGovCloudEndpoint(host));
}

bool QvdcS3Utils::isAmazonFIPSGovCloudEndpoint(const QvoSharedString& host) {
  return !QvoStrUtil::isEmpty(host) && (*host == kAwsFipsGovCloudHost || *host == kAwsFipsDualStackGovCloudHost);
}

bool QvdcS3Utils::isCorvaneVosEndpoint(const QvoSharedString& host) {
  return !QvoStrUtil::isEmpty(host) && endsWith(*host, kVosPublicDomain);
}

bool QvdcS3Utils::isHuaweiObsEndpoint(const QvoSharedString& host) {
  return !QvoStrUtil::isEmpty(host) && endsWith(*host, kObsDomain);
}

bool QvdcS3Utils::isTencentCosEndpoint(const QvoSharedString& host) {
  return !QvoStrUtil::isEmpty(host) && endsWith(*host, kCosDomain);
}

bool QvdcS3Utils::isGoogleEndpoint(const QvoSharedString& host) {
  return !QvoStrUtil::isEmpty(host) && *host == kGoogleHost;
}

QvoSharedString QvdcS3Utils::getS3RegionFromURL(const QvoSharedString& host) {
  if (QvoStrUtil::isEmpty(host)) return QvoStrUtil::toPtr();
  const std::string& h = *host;
  // The global hosts sign in us-east-1; an empty region would give a scope no server accepts.
  if (h == kAwsLegacyHost || h == kAwsGlobalHost) return QvoStrUtil::toPtr(kAwsGlobalRegion);
  if (isAmazonGovCloudEndpoint(host)) return QvoStrUtil::toPtr(kAwsGovCloudRegion);
  if (startsWith(h, kAwsElbLabel) && (endsWith(h, dotted(kAwsDomain)) || endsWith(h, dotted(kAwsChinaDomain)))) {
    return QvoStrUtil::toPtr();
  }
  const std::string s3 = kAwsS3Label;
  std::string r = between(h, s3 + "." + kAwsDualStackLabel + ".", dotted(kAwsDomain));
  if (r.empty()) r = between(h, s3 + "-", dotted(kAwsDomain));
  if (r.empty()) {
    r = between(h, s3 + ".", dotted(kAwsChinaDomain));
    if (!startsWith(r, "cn")) r.clear();
  }
  if (r.empty()) r = between(h, s3 + ".", dotted(kAwsDomain));
  return QvoStrUtil::moveToPtr(std::move(r));
}

QvoSharedString QvdcS3Utils::getVosRegionFromURL(const QvoSharedString& host) {
  if (QvoStrUtil::isEmpty(host)) return QvoStrUtil::toPtr();
  std::string r = between(*host, "", dotted(kVosPublicDomain));
  if (endsWith(r, kVosInternalSuffix) && r.size() > std::string_view(kVosInternalSuffix).size()) {
    r.resize(r.size() - std::string_view(kVosInternalSuffix).size());
  }
  return QvoStrUtil::moveToPtr(std::move(r));
}

QvoSharedString QvdcS3Utils::getObsRegionFromURL(const QvoSharedString& host) {
  if (QvoStrUtil::isEmpty(host)) return QvoStrUtil::toPtr();
  return QvoStrUtil::moveToPtr(between(*host, std::string(kObsLabel) + ".", dotted(kObsDomain)));
}

QvoSharedString QvdcS3Utils::getCosRegionFromURL(const QvoSharedString& host) {
  if (QvoStrUtil::isEmpty(host)) return QvoStrUtil::toPtr();
  return QvoStrUtil::moveToPtr(between(*host, std::string(kCosLabel) + ".", dotted(kCosDomain)));
}
