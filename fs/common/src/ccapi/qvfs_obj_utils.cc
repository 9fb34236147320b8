/*
 * Gathers the helpers of the object store side behind one class: encoding, digests, times,
 * headers, endpoint recognition and path forms. Most calls are handed straight to QvdcObjectUtils
 * or QvdcS3Utils; the code here adds the endpoint domains, which can be changed at run time, and
 * the path rules. The domains sit in one process-wide slot guarded by a mutex, and the endpoint
 * tests and region readers that need them work on a copy taken through getEndpointDomains.
 */
#include "ccapi/qvfs_obj_utils.h"

#include <mutex>

#include "core/object/qvdc_endpoint_constants.h"
#include "core/object/qvdc_s3_utils.h"
#include "core/vev2_glog.h"

namespace {

std::mutex& domainsMutex() {
  static std::mutex m;
  return m;
}

// Built from the defaults on first use, so it also works when called while other units are still
// being initialized. The reference is bare: hold domainsMutex for as long as it is read or
// written.
QvfsEndpointDomains& domainsSlot() {
  static QvfsEndpointDomains domains = QvfsEndpointDomains::defaults();
  return domains;
}

// An empty domain matches no host, so clearing a domain switches its provider off. The size test
// must come before the subtraction, which would otherwise wrap around.
bool hostEndsWith(const QvoSharedString& host, const std::string& domain) {
  return !QvoStrUtil::isEmpty(host) && !domain.empty() && host->size() >= domain.size() &&
         host->compare(host->size() - domain.size(), domain.size(), domain) == 0;
}

// The group of "<label>?<group>?<domain>" over the whole host (any one character at each "?"),
// shortest group first; "" when the host has no such form.
std::string labelledRegion(const std::string& host, const std::string& label, const std::string& domain) {
  // The host must have room for the label, two separators and the domain; this keeps the
  // subtractions below from wrapping.
  if (domain.empty() || host.size() < label.size() + 2 + domain.size() + 0) return "";
  if (host.compare(0, label.size(), label) != 0) return "";
  if (host.compare(host.size() - domain.size(), domain.size(), domain) != 0) return "";
  // With label "cos", domain "example.com" and host "cos.eu.example.com" (18 characters), start is
  // 4 and end is 18 - 11 - 1 = 6, which gives "eu". Two adjacent separators make end equal to
  // start and give "".
  const size_t start = label.size() + 1;
  const size_t end = host.size() - domain.size() - 1;
  return end > start ? host.substr(start, end - start) : std::string();
}

}  // namespace

QvfsEndpointDomains QvfsEndpointDomains::defaults() {
  QvfsEndpointDomains d;
  d.vendorDomain = qvdc_endpoint::kVosPublicDomain;
  d.tencentDomain = qvdc_endpoint::kCosDomain;
  d.huaweiDomain = qvdc_endpoint::kObsDomain;
  d.googleHost = qvdc_endpoint::kGoogleHost;
  return d;
}

// Keeps letters, digits and "-_.~" and writes each other byte as "%XX", so "a b" becomes "a%20b"
// and "/" becomes "%2F". One input byte can take three output bytes, so out needs room for 3 *
// maxLength + 1. A null input gives an empty text and 0.
int32_t QvfsObjUtils::urlEncode(char* out, const char* input, int32_t maxLength) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* w = out;
  int32_t count = 0;
  for (const char* p = input; p != nullptr && *p != '\0'; ++p) {
    // The limit counts input bytes, not written ones. On one byte too many, out holds the encoded
    // first maxLength bytes, terminated, and the result is -1.
    if (++count > maxLength) {
      *w = '\0';
      return -1;
    }
    // Without the unsigned cast a byte from 0x80 up could be negative, and the shift below would
    // index before the start of kHex.
    const auto c = static_cast<unsigned char>(*p);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      *w++ = static_cast<char>(c);
    } else {
      *w++ = '%';
      *w++ = kHex[c >> 4];
      *w++ = kHex[c & 0x0F];
    }
  }
  *w = '\0';
  return 0;
}

QvoSharedString QvfsObjUtils::urlEncode(const QvoSharedString& text, const char* safe) {
  return QvdcObjectUtils::urlEncode(text, safe == nullptr ? "" : safe);
}

int32_t QvfsObjUtils::base64EncodeMaxLength(int32_t n) { return QvdcObjectUtils::base64EncodeMaxLength(n); }

int32_t QvfsObjUtils::base64Encode(const unsigned char* bytes, int32_t count, char* out) {
  return QvdcObjectUtils::base64Encode(bytes, count, out);
}

// The limit applies to the source before encoding, so the encoded text may be longer than
// COPY_SOURCE_MAX. A source that is too long is logged by its length only and gives an empty text,
// which callers have to tell from a usable value.
QvoSharedString QvfsObjUtils::encodeCopySource(const QvoSharedString& source) {
  if (source && source->size() > static_cast<size_t>(COPY_SOURCE_MAX)) {
    LOG(WARNING) << "Copy source of " << source->size() << " characters is longer than " << COPY_SOURCE_MAX;
    return QvoStrUtil::toPtr();
  }
  return QvdcObjectUtils::urlEncode(source, "");
}

QvoSharedString QvfsObjUtils::toHEX(const QvoSharedString& bytes, bool upperCase) {
  return QvdcObjectUtils::toHEX(bytes, upperCase);
}

QvoSharedString QvfsObjUtils::stripExcessSpaces(const QvoSharedString& text) {
  return QvdcObjectUtils::stripExcessSpaces(text);
}

QvoSharedString QvfsObjUtils::md5(const char* bytes, size_t length) { return QvdcObjectUtils::md5(bytes, length); }

QvoSharedString QvfsObjUtils::md5WithFile(const QvoSharedString& localPath, int64_t length) {
  return QvdcObjectUtils::md5WithFile(localPath, length);
}

QvoSharedString QvfsObjUtils::contentMd5(const QvoSharedString& bytes) { return QvdcObjectUtils::contentMd5(bytes); }

QvoSharedString QvfsObjUtils::contentMd5(const QvoSharedString& localPath, int64_t length) {
  return QvdcObjectUtils::contentMd5(localPath, length);
}

QvoSharedString QvfsObjUtils::HMAC_SHA1(const QvoSharedString& data, const QvoSharedString& key) {
  return QvdcObjectUtils::HMAC_SHA1(data, key);
}

QvoSharedString QvfsObjUtils::HMAC_SHA256(const QvoSharedString& data, const QvoSharedString& key) {
  return QvdcObjectUtils::HMAC_SHA256(data, key);
}

QvoSharedString QvfsObjUtils::HMAC_SHA256_HEX(const QvoSharedString& data, const QvoSharedString& key,
                                              bool upperCase) {
  return QvdcObjectUtils::HMAC_SHA256_HEX(data, key, upperCase);
}

QvoSharedString QvfsObjUtils::SHA256(const QvoSharedString& data) { return QvdcObjectUtils::SHA256(data); }

QvoSharedString QvfsObjUtils::SHA256_HEX(const QvoSharedString& data, bool upperCase) {
  return QvdcObjectUtils::SHA256_HEX(data, upperCase);
}

// The type of the second argument decides between the overloads: an int64_t length selects this
// one, which takes localPath, and a bool the one above, which takes the data itself.
QvoSharedString QvfsObjUtils::SHA256_HEX(const QvoSharedString& localPath, int64_t length, bool upperCase) {
  return QvdcObjectUtils::SHA256_HEX(localPath, length, upperCase);
}

QvoSharedString QvfsObjUtils::getGmtStrTime(int64_t seconds) { return QvdcObjectUtils::getGmtStrTime(seconds); }

QvoSharedString QvfsObjUtils::getISO8601Time(int64_t seconds, bool local) {
  return QvdcObjectUtils::getISO8601Time(seconds, local);
}

QvoSharedString QvfsObjUtils::getyyyymmddTime(int64_t seconds, bool local) {
  return QvdcObjectUtils::getyyyymmddTime(seconds, local);
}

int64_t QvfsObjUtils::convertGMTtoTimeStamp(const std::string& text, const std::string& format) {
  return QvdcObjectUtils::convertGMTtoTimeStamp(text, format);
}

// Replaces the whole set, not single fields: a field left empty in domains turns off recognition
// of that provider. To change one domain, start from getEndpointDomains or defaults().
void QvfsObjUtils::setEndpointDomains(const QvfsEndpointDomains& domains) {
  std::lock_guard<std::mutex> lock(domainsMutex());
  domainsSlot() = domains;
}

// Returns a copy made under the lock, so callers can go on using it while another thread sets new
// domains.
QvfsEndpointDomains QvfsObjUtils::getEndpointDomains() {
  std::lock_guard<std::mutex> lock(domainsMutex());
  return domainsSlot();
}

// Compares the whole host, case included, unlike the suffix tests below: a host with a port or a
// leading label does not match.
bool QvfsObjUtils::isGoogleEndpoint(const QvoSharedString& host) {
  const std::string google = getEndpointDomains().googleHost;
  return !QvoStrUtil::isEmpty(host) && !google.empty() && *host == google;
}

bool QvfsObjUtils::isCorvaneVosEndpoint(const QvoSharedString& host) {
  return hostEndsWith(host, getEndpointDomains().vendorDomain);
}

bool QvfsObjUtils::isTencentCosEndpoint(const QvoSharedString& host) {
  return hostEndsWith(host, getEndpointDomains().tencentDomain);
}

bool QvfsObjUtils::isHuaweiObsEndpoint(const QvoSharedString& host) {
  return hostEndsWith(host, getEndpointDomains().huaweiDomain);
}

// The Amazon tests are passed on with the host alone; no domain from QvfsEndpointDomains is handed
// to them.
bool QvfsObjUtils::isAmazonFIPSGovCloudEndpoint(const QvoSharedString& host) {
  return QvdcS3Utils::isAmazonFIPSGovCloudEndpoint(host);
}

bool QvfsObjUtils::isAmazonGovCloudEndpoint(const QvoSharedString& host) {
  return QvdcS3Utils::isAmazonGovCloudEndpoint(host);
}

bool QvfsObjUtils::isAmazonEndpoint(const QvoSharedString& host) { return QvdcS3Utils::isAmazonEndpoint(host); }

QvoSharedString QvfsObjUtils::getS3RegionFromURL(const QvoSharedString& host) {
  return QvdcS3Utils::getS3RegionFromURL(host);
}

// Takes what stands before the domain and its separator, then drops the internal suffix if there
// is one. With domain "example.com", "eu.example.com" gives "eu"; were the suffix "-int",
// "eu-int.example.com" would give "eu" as well.
QvoSharedString QvfsObjUtils::getVosRegionFromURL(const QvoSharedString& host) {
  const std::string domain = getEndpointDomains().vendorDomain;
  // At least one region character and one separator must precede the domain, so the length
  // computed below is 1 or more.
  if (QvoStrUtil::isEmpty(host) || domain.empty() || host->size() < domain.size() + 2 ||
      !hostEndsWith(host, domain)) {
    return QvoStrUtil::toPtr();
  }
  std::string region = host->substr(0, host->size() - domain.size() - 1);
  static const std::string kInternal = qvdc_endpoint::kVosInternalSuffix;
  // The strict comparison leaves a region that consists of the suffix alone as it is, instead of
  // cutting it to nothing.
  if (region.size() > kInternal.size() &&
      region.compare(region.size() - kInternal.size(), kInternal.size(), kInternal) == 0) {
    region.resize(region.size() - kInternal.size());
  }
  return QvoStrUtil::moveToPtr(std::move(region));
}

QvoSharedString QvfsObjUtils::getCosRegionFromURL(const QvoSharedString& host) {
  if (QvoStrUtil::isEmpty(host)) return QvoStrUtil::toPtr();
  return QvoStrUtil::moveToPtr(labelledRegion(*host, qvdc_endpoint::kCosLabel, getEndpointDomains().tencentDomain));
}

QvoSharedString QvfsObjUtils::getObsRegionFromURL(const QvoSharedString& host) {
  if (QvoStrUtil::isEmpty(host)) return QvoStrUtil::toPtr();
  return QvoStrUtil::moveToPtr(labelledRegion(*host, qvdc_endpoint::kObsLabel, getEndpointDomains().huaweiDomain));
}

// The first matching provider decides and its reader's result is final, even when empty; later
// providers are not tried. A host that none of the four tests accepts gives an empty text, and
// there is no branch for the Google host.
QvoSharedString QvfsObjUtils::getRegionFromEndpoint(const QvoSharedString& host) {
  if (isAmazonEndpoint(host)) return getS3RegionFromURL(host);
  if (isCorvaneVosEndpoint(host)) return getVosRegionFromURL(host);
  if (isHuaweiObsEndpoint(host)) return getObsRegionFromURL(host);
  if (isTencentCosEndpoint(host)) return getCosRegionFromURL(host);
  return QvoStrUtil::toPtr();
}

QvoSharedString QvfsObjUtils::newXmlBuff(rapidxml::xml_document<char>* document) {
  return QvdcObjectUtils::newXmlBuff(document);
}

QvoSharedString QvfsObjUtils::buildRestoreObjectXml(int32_t days) { return QvdcS3Utils::buildRestoreObjectXml(days); }

QvoSharedString QvfsObjUtils::getXmlNodeValue(rapidxml::xml_node<char>* node, const char* name) {
  return QvdcObjectUtils::getXmlNodeValue(node, name);
}

void QvfsObjUtils::getCommonPrefix(rapidxml::xml_node<char>* node, const QvoStringsPtr& list) {
  QvdcS3Utils::getCommonPrefix(node, list);
}

// Takes the map by non-const reference, unlike the three header readers below, so a const map
// cannot be passed here.
QvoSharedString QvfsObjUtils::getHeaderStr(QvdcHeaderMap& headers, const std::string& name,
                                           const QvoSharedString& def) {
  return QvdcObjectUtils::getHeaderStr(headers, name, def);
}

int64_t QvfsObjUtils::getHeaderInt64(const QvdcHeaderMap& headers, const std::string& name) {
  return QvdcObjectUtils::getHeaderInt64(headers, name);
}

bool QvfsObjUtils::getHeaderBool(const QvdcHeaderMap& headers, const std::string& name) {
  return QvdcObjectUtils::getHeaderBool(headers, name);
}

int64_t QvfsObjUtils::getHeaderTimeStamp(const QvdcHeaderMap& headers, const std::string& name) {
  return QvdcObjectUtils::getHeaderTimeStamp(headers, name);
}

// An empty path stays empty and does not become "/", which would turn "no path" into the root. The
// slash is added to a new string; the caller's path is not touched.
QvoSharedString QvfsObjUtils::maybeAddTrailingSlash(const QvoSharedString& path) {
  if (QvoStrUtil::isEmpty(path)) return QvoStrUtil::toPtr();
  auto out = QvoStrUtil::toPtr(*path);
  if (out->back() != '/') out->push_back('/');
  return out;
}

// Drops all trailing slashes: "/a/b//" gives "/a/b". A path of slashes only has no other character
// to stop at and is reduced to "/", not to an empty text.
QvoSharedString QvfsObjUtils::pathToLegalPath(const QvoSharedString& path) {
  if (QvoStrUtil::isEmpty(path)) return QvoStrUtil::toPtr();
  const size_t last = path->find_last_not_of('/');
  if (last == std::string::npos) return QvoStrUtil::toPtr("/");
  return QvoStrUtil::toPtr(path->substr(0, last + 1));
}

// Trailing slashes are removed first, so "/a/b/" is treated as "/a/b" and gives "/a". A path
// directly below the root, a name without a slash, and a null or empty path all give "/"; climbing
// in a loop must therefore stop at "/" itself.
QvoSharedString QvfsObjUtils::getParent(const QvoSharedString& path) {
  if (path && *path == "/") return QvoStrUtil::toPtr("/");
  const QvoSharedString legal = pathToLegalPath(path);
  const size_t slash = legal->rfind('/');
  if (slash == std::string::npos || slash == 0) return QvoStrUtil::toPtr("/");
  return QvoStrUtil::toPtr(legal->substr(0, slash));
}

// Removes exactly one leading slash: "/a/b" gives "a/b" and "//a" gives "/a". The root gives an
// empty text, as a null or empty path does.
QvoSharedString QvfsObjUtils::pathToVosPath(const QvoSharedString& path) {
  if (QvoStrUtil::isEmpty(path) || *path == "/") return QvoStrUtil::toPtr();
  return QvoStrUtil::toPtr(path->front() == '/' ? path->substr(1) : *path);
}
