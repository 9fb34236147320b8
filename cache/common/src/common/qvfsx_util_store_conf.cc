#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "common/qvfsx_util.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_records_proto.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_file_store_op_context.h"
#include "format/qvfsx_path.h"

namespace {

bool qualifies(const std::shared_ptr<QvfsxPath>& path) {
  return path != nullptr && path->isValid() && !path->getBucket().empty();
}

// Leading blanks, an optional sign, then at least one digit; reading stops at the first other
// character. Nothing for a text without a leading number or one beyond 32 bits.
std::optional<int32_t> leadingInt32(const std::string& text) {
  const char* begin = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*begin))) {
    ++begin;
  }
  const char* digits = begin + ((*begin == '+' || *begin == '-') ? 1 : 0);
  if (!std::isdigit(static_cast<unsigned char>(*digits))) {
    return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(begin, &end, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<int32_t>(v);
}

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // without brackets
  std::string shown;   // scheme "://" authority without user information
};

// An absolute http or https URL with a host; nothing otherwise.
std::optional<UrlParts> parseHttpUrl(const std::string& text) {
  size_t sep = text.find("://");
  if (sep == std::string::npos) {
    return std::nullopt;
  }
  std::string scheme = text.substr(0, sep);
  for (char& c : scheme) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (scheme != "http" && scheme != "https") {
    return std::nullopt;
  }
  size_t start = sep + 3;
  size_t end = text.find_first_of("/?#", start);
  std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    authority = authority.substr(at + 1);
  }
  for (char c : authority) {
    if (std::iscntrl(static_cast<unsigned char>(c)) || c == ' ') {
      return std::nullopt;
    }
  }
  std::string host;
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) {
      return std::nullopt;
    }
    host = authority.substr(1, close - 1);
    std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') {
        return std::nullopt;
      }
      port = rest.substr(1);
    }
  } else {
    size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) {
      port = authority.substr(colon + 1);
    }
  }
  if (host.empty()) {
    return std::nullopt;
  }
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
  }
  if (port.size() > 5 || (!port.empty() && std::stoi(port) > 65535)) {
    return std::nullopt;
  }
  return UrlParts{scheme, host, scheme + "://" + authority};
}

bool isLoopback(const std::string& host) {
  std::string h = host;
  for (char& c : h) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return h == "localhost" || h == "::1" || h.rfind("127.", 0) == 0;
}

void warnPlainHttpProvider(const std::string& endpoint, const std::string& shown) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!warned.insert(endpoint).second) {
      return;
    }
  }
  LOG(WARNING) << "Credential provider " << shown << " named by the cache service is reached over plain HTTP";
}

}  // namespace

bool QvfsxUtil::getRegionFromStoreConf(const std::shared_ptr<QvfsxPath>& path, StrPtr& region, const ConfPtr& conf) {
  if (!qualifies(path) || conf == nullptr) {
    return false;
  }
  region = std::make_shared<std::string>(conf->getValue(path->getScheme(), path->getBucket(), "region", ""));
  return !region->empty();
}

bool QvfsxUtil::getEndpointFromStoreConf(const std::shared_ptr<QvfsxPath>& path, std::string& endpoint,
                                         const ConfPtr& conf) {
  if (!qualifies(path) || conf == nullptr) {
    return false;
  }
  endpoint = conf->getValue(path->getScheme(), path->getBucket(), "endpoint", "");
  return !endpoint.empty();
}

bool QvfsxUtil::getCredentialsFromStoreConf(const std::shared_ptr<QvfsxPath>& path, CredentialPtr& options,
                                            const ConfPtr& conf) {
  if (!qualifies(path) || conf == nullptr) {
    return false;
  }
  std::string provider = conf->getValue(path->getScheme(), path->getBucket(), "provider.endpoint", "");
  if (!provider.empty()) {
    options = std::make_shared<QvoAuthStsCredentialsProviderOptions>(std::make_shared<std::string>(std::move(provider)),
                                                                     std::make_shared<std::string>("JSON"));
    return true;
  }
  StrPtr id;
  StrPtr secret;
  StrPtr token;
  if (!conf->getCredentials(path, id, secret, token)) {
    return false;
  }
  options = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(id, secret, token);
  return true;
}

int32_t QvfsxUtil::getVosSignerVersionFromStoreConf(const ConfPtr& conf) {
  if (conf == nullptr) {
    return 0;
  }
  for (const char* key : {"vozedevo.vos.signer.version", "zidarizivi.vos.signer.version"}) {
    std::string value = conf->getValue(key, "none");
    if (value == "none") {
      continue;
    }
    if (auto v = leadingInt32(value)) {
      return *v;
    }
  }
  return 0;
}

void QvfsxUtil::fillFileStoreConf(const std::shared_ptr<QvfsxPath>& path, std::shared_ptr<QvfsxFileStoreOpContext>& ctx,
                                  const ConfPtr& conf) {
  if (ctx == nullptr || path == nullptr || !path->isValid() || conf == nullptr) {
    return;
  }
  ctx->setUseSLD(QvoStrUtil::isTrue(std::make_shared<std::string>(
      conf->getValue(path->getScheme(), path->getBucket(), "second.level.domain.enable", ""))));
}

std::shared_ptr<QvfsxCloudCredentialProto> QvfsxUtil::genCloudCredential(const StrPtr& id, const StrPtr& secret) {
  QvfsxCloudCredentialTokenProto token;
  token.setAccessKeyId(id);
  token.setAccessKeySecret(secret);
  auto credential = std::make_shared<QvfsxCloudCredentialProto>();
  credential->setTokenData(token.encode());
  credential->setIsToken(true);
  return credential;
}

QvfsxUtil::CredentialPtr QvfsxUtil::convertCloudCredentialInfo(
    const std::shared_ptr<QvfsxCloudCredentialProto>& credential) {
  if (credential == nullptr) {
    return nullptr;
  }
  if (credential->getIsToken()) {
    auto token = credential->getToken();
    if (token == nullptr) {
      return nullptr;
    }
    return std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(token->getAccessKeyId(), token->getAccessKeySecret(),
                                                                     token->getAccessKeyToken());
  }
  auto provider = credential->getProvider();
  if (provider == nullptr) {
    return nullptr;
  }
  const StrPtr& endpoint = provider->getEndpoint();
  auto url = endpoint ? parseHttpUrl(*endpoint) : std::nullopt;
  if (!url) {
    LOG(WARNING) << "Credential provider endpoint of a received credential is not an http(s) URL; no credential used";
    return nullptr;
  }
  if (url->scheme == "http" && !isLoopback(url->host)) {
    warnPlainHttpProvider(*endpoint, url->shown);
  }
  const int8_t format = provider->getFormat();
  const char* name = format == 0 ? "PLAIN" : (format == 1 ? "JSON" : "");
  return std::make_shared<QvoAuthStsCredentialsProviderOptions>(endpoint, std::make_shared<std::string>(name));
}
