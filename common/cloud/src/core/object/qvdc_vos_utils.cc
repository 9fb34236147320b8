#include "core/object/qvdc_vos_utils.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "core/object/qvdc_endpoint_constants.h"
#include "core/object/qvdc_endpoint_match.h"

using namespace qvdc_endpoint;

namespace {

int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

const std::set<std::string>& vosSubResources() {
  static const std::set<std::string> names = {
      "acl", "location", "bucketInfo", "stat", "referer", "cors", "website", "restore", "logging", "symlink",
      "qos", "uploadId", "uploads", "partNumber", "response-content-type", "response-content-language",
      "response-expires", "response-cache-control", "response-content-disposition", "response-content-encoding",
      "append", "position", "lifecycle", "delete", "copy", "live", "status", "comp", "vod", "startTime", "endTime",
      "x-vos-process", "security-token", "objectMeta", "versions", "versionId", "tagging", "continuation-token",
      "bucketArchiveDirectRead"};
  return names;
}

std::string publicDomainSuffix() { return std::string(".") + kVosPublicDomain; }

}  // namespace

int QvdcVosUtils::base64Decode(unsigned char* out, const char* text, int n, int capacity) {
  if (out == nullptr || text == nullptr) return -1;
  if (capacity > 0) std::memset(out, 0, static_cast<size_t>(capacity));
  auto fail = [out](int code) {
    out[0] = 0;
    return code;
  };
  std::string decoded;
  int i = 0;
  bool ended = false;
  for (; i + 4 <= n && !ended; i += 4) {
    int v[4];
    int used = 4;
    for (int k = 0; k < 4; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      if (c == '=') {
        if (k < 2) return fail(-2);
        used = k;
        break;
      }
      v[k] = base64Value(c);
      if (v[k] < 0) return fail(-2);
    }
    decoded.push_back(static_cast<char>((v[0] << 2) | (v[1] >> 4)));
    if (used >= 3) decoded.push_back(static_cast<char>(((v[1] & 0x0f) << 4) | (v[2] >> 2)));
    if (used == 4) decoded.push_back(static_cast<char>(((v[2] & 0x03) << 6) | v[3]));
    ended = used < 4;
  }
  if (!ended && i < n) return fail(-2);
  if (capacity > 0 && decoded.size() + 1 > static_cast<size_t>(capacity)) return fail(-3);
  std::memcpy(out, decoded.data(), decoded.size());
  out[decoded.size()] = 0;
  return static_cast<int>(decoded.size());
}

bool QvdcVosUtils::isSubResources(const std::string& name) { return vosSubResources().count(name) > 0; }

QvoSharedString QvdcVosUtils::buildQueryParams(const QvdcQueryParams& params, bool subResourcesOnly,
                                               char firstSeparator) {
  if (subResourcesOnly && params.count("append") && params.count("position")) {
    const auto& position = params.at("position");
    return QvoStrUtil::toPtr(std::string(1, firstSeparator) + "append&position=" +
                             (position ? *position : std::string()));
  }
  return joinQuery(params, firstSeparator,
                   [subResourcesOnly](const std::string& name) { return isSubResources(name) == subResourcesOnly; });
}

QvoSharedString QvdcVosUtils::buildQueryParamsV4(const QvdcQueryParams& params) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(params.size());
  for (const auto& [name, value] : params) {
    pairs.emplace_back(urlEncode(name, "/"), urlEncode(value ? std::string_view(*value) : std::string_view(), ""));
  }
  std::sort(pairs.begin(), pairs.end());
  auto out = QvoStrUtil::toPtr();
  for (const auto& [name, value] : pairs) {
    if (!out->empty()) out->push_back('&');
    out->append(name);
    if (!value.empty()) {
      out->push_back('=');
      out->append(value);
    }
  }
  return out;
}

QvoSharedString QvdcVosUtils::getRegionFromEndpoint(const QvoSharedString& host) {
  auto region = getVosRegionFromOndrelEndpoint(host);
  if (!QvoStrUtil::isEmpty(region)) return region;
  return getVosRegionFromIncEndpoint(host);
}

QvoSharedString QvdcVosUtils::getVosRegionFromOndrelEndpoint(const QvoSharedString& host) {
  if (QvoStrUtil::isEmpty(host)) return QvoStrUtil::toPtr();
  const std::string internalSuffix =
      std::string(kVosDataLakeMarker) + "." + kVosInternalLabel + "." + kVosInternalDomain;
  std::string candidate = between(*host, kVosLabelPrefix, internalSuffix);  // form A
  if (candidate.empty()) candidate = between(*host, kVosLabelPrefix, publicDomainSuffix());  // form B
  if (candidate.empty()) return QvoStrUtil::toPtr();
  for (const char* suffix : {kVosInternalSuffix, kVosZoneSuffix}) {
    if (endsWith(candidate, suffix) && candidate.size() > std::strlen(suffix)) {
      candidate.resize(candidate.size() - std::strlen(suffix));
      break;
    }
  }
  return QvoStrUtil::moveToPtr(std::move(candidate));
}

QvoSharedString QvdcVosUtils::getVosRegionFromIncEndpoint(const QvoSharedString& host) {
  if (QvoStrUtil::isEmpty(host)) return QvoStrUtil::toPtr();
  // Form C: R.vos.<public domain>.
  std::string region = between(*host, "", std::string(".") + kVosLabel + publicDomainSuffix());
  if (!region.empty()) return QvoStrUtil::moveToPtr(std::move(region));
  // Form D: R.<service label>.<internal domain>; the shortest R wins.
  std::string best;
  for (const char* label : kVosInternalServiceLabels) {
    std::string r = between(*host, "", std::string(".") + label + "." + kVosInternalDomain);
    if (!r.empty() && (best.empty() || r.size() < best.size())) best = r;
  }
  if (!best.empty()) return QvoStrUtil::moveToPtr(std::move(best));
  // Form E: the old VPC form.
  return QvoStrUtil::moveToPtr(between(*host, std::string(kVosVpcLabel) + kVosLabelPrefix, publicDomainSuffix()));
}
