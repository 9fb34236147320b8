#include "auth/common/qvauth_common_util.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "auth/common/qvauth_file_store_conf.h"
#include "auth/common/qvauth_path.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/qvcom_fallback_logger.h"
#include "core/qvcom_logging.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

namespace {

std::atomic<QvauthCommonUtil::PasswdLookup> gPasswdLookup{nullptr};

std::random_device& randomDevice() {
  static std::random_device rd;
  return rd;
}

QvauthCommonUtil::StrPtr formatLocal(bool withTime) {
  const time_t now = ::time(nullptr);
  struct tm t {};
  ::localtime_r(&now, &t);
  char buf[64];
  if (withTime) {
    std::snprintf(buf, sizeof(buf), "%02d-%02d-%02d-%02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
  } else {
    std::snprintf(buf, sizeof(buf), "%02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  }
  return std::make_shared<std::string>(buf);
}

}  // namespace

void QvauthCommonUtil::setPasswdLookup(PasswdLookup lookup) { gPasswdLookup.store(lookup); }

QvauthCommonUtil::StrPtr QvauthCommonUtil::getLocalUser(std::shared_ptr<QvoStatus>* status) {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t size = 16384;
  if (suggested <= 0) {
    LOG(WARNING) << "Invalid input: \"sysconf\" function failed to get the configure with key "
                    "\"_SC_GETPW_R_SIZE_MAX\".";
  } else {
    size = static_cast<size_t>(suggested);
  }
  std::vector<char> buf(size);
  struct passwd entry {};
  struct passwd* found = nullptr;
  PasswdLookup lookup = gPasswdLookup.load();
  if (lookup == nullptr) lookup = &::getpwuid_r;
  const int rc = lookup(::geteuid(), &entry, buf.data(), buf.size(), &found);
  if (rc != 0 || found == nullptr || found->pw_name == nullptr) {
    static const char* kText = "Invalid input: effective user name cannot be found with UID.";
    LOG(WARNING) << kText;
    if (status != nullptr) *status = std::make_shared<QvoStatus>(QvoStatusCode::INVALID_VALUE, kText);
    return nullptr;
  }
  auto name = std::make_shared<std::string>(found->pw_name);
  LOG(INFO) << "local user: " << *name;
  return name;
}

bool QvauthCommonUtil::getCredentialsFromStoreConf(const std::shared_ptr<QvauthPath>& path,
                                                   std::shared_ptr<QvoAuthCredentialsProviderOptions>& out,
                                                   const std::shared_ptr<QvauthFileStoreConf>& conf) {
  if (!path || !path->isValid() || path->getBucket().empty()) {
    LOG(ERROR) << "The path: " << (path ? path->getPath() : std::string()) << " is invalid.";
    return false;
  }
  if (!conf) return false;
  const std::string scheme = path->getScheme();
  const std::string bucket = path->getBucket();
  std::string endpoint = conf->getValue(scheme, bucket, "provider.endpoint", "");
  if (!endpoint.empty()) {
    out = std::make_shared<QvoAuthStsCredentialsProviderOptions>(std::make_shared<std::string>(std::move(endpoint)),
                                                                 std::make_shared<std::string>("JSON"));
    return true;
  }
  StrPtr id, secret, token;
  if (!conf->getCredentials(path, id, secret, token)) return false;
  out = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(id, secret, token);
  return true;
}

QvauthCommonUtil::StrPtr QvauthCommonUtil::makeAddress(const std::string& host, int port) {
  return std::make_shared<std::string>(host + ":" + std::to_string(port));
}

QvauthCommonUtil::StrPtr QvauthCommonUtil::getDay() { return formatLocal(false); }
QvauthCommonUtil::StrPtr QvauthCommonUtil::getSecond() { return formatLocal(true); }

int32_t QvauthCommonUtil::thread_safe_rand_range_int32(int32_t low, int32_t high) {
  thread_local std::mt19937 gen(randomDevice()());
  if (high < low) return low;
  std::uniform_int_distribution<int32_t> dist(low, high);
  return dist(gen);
}

void QvauthCommonUtil::report(const char* file, int line, int severity, const std::string& text) {
  SyncLogger::getInstance()->log(file, line, severity, text);
  if (!QvcomLogging::isLoggingReady()) return;
  if (severity >= google::GLOG_ERROR) {
    LOG(ERROR) << text;
  } else if (severity == google::GLOG_WARNING) {
    LOG(WARNING) << text;
  } else {
    LOG(INFO) << text;
  }
}
