#include <uuid/uuid.h>

#include <string_view>

#include "core/object/qvdc_endpoint_constants.h"
#include "core/qvdc_utils.h"

namespace {

QvoSharedString str(std::string_view text = {}) { return std::make_shared<std::string>(text); }

// The last occurrence of the suffix starts after position 0 and ends at the end of the host.
bool endsWithDomain(const QvoSharedString& host, std::string_view suffix) {
  if (QvoStrUtil::isEmpty(host) || suffix.empty()) return false;
  auto pos = host->rfind(suffix);
  return pos != std::string::npos && pos > 0 && pos + suffix.size() == host->size();
}

// Regional S3 host suffixes, one per region.
constexpr const char* kAwsRegionalSuffixes[] = {
    ".s3.us-east-1.amazonaws.com",          ".s3.us-east-2.amazonaws.com",
    ".s3.us-west-1.amazonaws.com",          ".s3.us-west-2.amazonaws.com",
    ".s3.af-south-1.amazonaws.com",         ".s3.ap-east-1.amazonaws.com",
    ".s3.ap-south-1.amazonaws.com",         ".s3.ap-south-2.amazonaws.com",
    ".s3.ap-southeast-1.amazonaws.com",     ".s3.ap-southeast-2.amazonaws.com",
    ".s3.ap-southeast-3.amazonaws.com",     ".s3.ap-southeast-4.amazonaws.com",
    ".s3.ap-northeast-1.amazonaws.com",     ".s3.ap-northeast-2.amazonaws.com",
    ".s3.ap-northeast-3.amazonaws.com",     ".s3.ca-central-1.amazonaws.com",
    ".s3.eu-central-1.amazonaws.com",       ".s3.eu-central-2.amazonaws.com",
    ".s3.eu-west-1.amazonaws.com",          ".s3.eu-west-2.amazonaws.com",
    ".s3.eu-west-3.amazonaws.com",          ".s3.eu-south-1.amazonaws.com",
    ".s3.eu-south-2.amazonaws.com",         ".s3.eu-north-1.amazonaws.com",
    ".s3.sa-east-1.amazonaws.com",          ".s3.me-south-1.amazonaws.com",
    ".s3.me-central-1.amazonaws.com",       ".s3.il-central-1.amazonaws.com",
    ".s3.cn-north-1.amazonaws.com.cn",      ".s3.cn-northwest-1.amazonaws.com.cn",
    ".s3.us-gov-west-1.amazonaws.com",      ".s3.us-gov-east-1.amazonaws.com",
};
static_assert(std::size(kAwsRegionalSuffixes) == 32);

}  // namespace

QvoSharedString QvdcUtils::pathToVosPath(const QvoSharedString& path) {
  if (*path == "/") return str();
  if (!path->empty() && (*path)[0] == '/') return str(std::string_view(*path).substr(1));
  return path;
}

QvoStringsPtr QvdcUtils::getComponents(const QvoSharedString& path) {
  return QvoStrUtil::splitString(pathToVosPath(path), "/");
}

bool QvdcUtils::acceptPath(const QvoSharedString& name, const QvoSharedString& pattern) {
  if (QvoStrUtil::isEmpty(pattern) || pattern->size() == 1) return true;
  size_t n = pattern->size() - 1;
  return name != nullptr && name->size() >= n && name->compare(0, n, *pattern, 0, n) == 0;
}

QvoSharedString QvdcUtils::pathToLegalPath(const QvoSharedString& path) {
  if (QvoStrUtil::isEmpty(path)) return str();
  auto end = path->find_last_not_of('/');
  if (end == std::string::npos) return str("/");
  return str(std::string_view(*path).substr(0, end + 1));
}

QvoSharedString QvdcUtils::maybeAddTrailingSlash(const QvoSharedString& path) {
  if (QvoStrUtil::isEmpty(path)) return str();
  auto out = str(*path);
  if (out->back() != '/') out->push_back('/');
  return out;
}

QvoSharedString QvdcUtils::maybeAddS3FolderTrailingSlash(const QvoSharedString& path) {
  if (QvoStrUtil::isEmpty(path) || *path == "/") return str();
  auto out = str(*path);
  if (out->back() == '/') out->pop_back();
  out->append("_$folder$");
  return out;
}

bool QvdcUtils::hasTrailingSlash(const QvoSharedString& path) {
  return QvoStrUtil::isEmpty(path) || path->back() == '/';
}

QvoSharedString QvdcUtils::getParent(const QvoSharedString& path) {
  if (path != nullptr && *path == "/") return str("/");
  auto legal = pathToLegalPath(path);
  auto pos = legal->rfind('/');
  if (pos != std::string::npos && pos > 0) return str(std::string_view(*legal).substr(0, pos));
  return str("/");
}

QvoSharedString QvdcUtils::getLastSection(const QvoSharedString& path) {
  if (*path == "/") return str();
  auto end = path->find_last_not_of('/');
  path->resize(end == std::string::npos ? 0 : end + 1);
  auto pos = path->rfind('/');
  if (pos == std::string::npos) return str();
  return str(std::string_view(*path).substr(pos + 1));
}

QvoSharedString QvdcUtils::getUuid() {
  uuid_t id;
  uuid_generate(id);
  char text[37];
  uuid_unparse(id, text);
  return str(text);
}

int32_t QvdcUtils::getStorageClass(const QvoSharedString& name) {
  if (name == nullptr) return 0;
  static constexpr const char* kClasses[] = {"Standard", "IA", "Archive", "ColdArchive", "DeepColdArchive"};
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kClasses)); ++i) {
    if (*name == kClasses[i]) return i;
  }
  return 0;
}

bool QvdcUtils::isCorvaneVosEndpoint(const QvoSharedString& host) {
  return endsWithDomain(host, qvdc_endpoint::kVosPublicDomain) ||
         (!QvoStrUtil::isEmpty(host) && host->find(qvdc_endpoint::kVosInternalDomain) != std::string::npos);
}

bool QvdcUtils::isTencentCosEndpoint(const QvoSharedString& host) {
  return endsWithDomain(host, qvdc_endpoint::kCosDomain);
}

bool QvdcUtils::isHuaweiObsEndpoint(const QvoSharedString& host) {
  return endsWithDomain(host, qvdc_endpoint::kObsDomain);
}

bool QvdcUtils::isGoogleEndpoint(const QvoSharedString& host) {
  return endsWithDomain(host, qvdc_endpoint::kGoogleHost);
}

bool QvdcUtils::isAmazonEndpoint(const QvoSharedString& host) {
  return endsWithDomain(host, qvdc_endpoint::kAwsDomain);
}

void QvdcUtils::parseAuthority(const QvoSharedString& authority, QvoSharedString& bucket,
                               QvoSharedString& endpoint) {
  bucket = nullptr;
  endpoint = nullptr;
  if (isCorvaneVosEndpoint(authority) || isTencentCosEndpoint(authority) || isHuaweiObsEndpoint(authority) ||
      isGoogleEndpoint(authority)) {
    auto dot = authority->find('.');
    if (dot == std::string::npos) {
      bucket = str(*authority);
      endpoint = str();
    } else {
      bucket = str(std::string_view(*authority).substr(0, dot));
      endpoint = str(std::string_view(*authority).substr(dot + 1));
    }
  } else if (isAmazonEndpoint(authority)) {
    for (std::string_view suffix : kAwsRegionalSuffixes) {
      if (authority->size() >= suffix.size() &&
          std::string_view(*authority).substr(authority->size() - suffix.size()) == suffix) {
        bucket = str(std::string_view(*authority).substr(0, authority->size() - suffix.size()));
        endpoint = str(suffix.substr(1));
        break;
      }
    }
  }
  if (QvoStrUtil::isEmpty(bucket)) bucket = str(authority ? std::string_view(*authority) : std::string_view());
  if (QvoStrUtil::isEmpty(endpoint)) endpoint = str();
}
