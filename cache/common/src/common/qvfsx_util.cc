#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits>
#include <random>

#include "common/qvfsx_util.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::random_device& sharedDevice() {
  static std::random_device device;
  return device;
}

// One random device per operation, one engine per thread seeded by one draw from it.
template <typename Engine, int Tag>
Engine& threadEngine() {
  static std::random_device& device = sharedDevice();
  thread_local Engine engine(device());
  return engine;
}

template <typename T, int Tag>
void shuffleList(std::vector<T>& list) {
  std::shuffle(list.begin(), list.end(), threadEngine<std::minstd_rand, Tag>());
}

std::string formatLocal(bool withTime) {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  struct tm local {};
  const time_t secs = tv.tv_sec;
  localtime_r(&secs, &local);
  char buf[64];
  if (withTime) {
    std::snprintf(buf, sizeof(buf), "%02d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  } else {
    std::snprintf(buf, sizeof(buf), "%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  }
  std::string out(buf);
  return out.size() > 25 ? out.substr(0, 25) : out;
}

}  // namespace

std::string QvfsxUtil::bytesToSized(int64_t n) {
  const float f = static_cast<float>(n);
  char buf[64];
  constexpr float kKb = 1024.0f;
  constexpr float kMb = kKb * 1024.0f;
  constexpr float kGb = kMb * 1024.0f;
  constexpr float kTb = kGb * 1024.0f;
  if (f >= kTb) {
    std::snprintf(buf, sizeof(buf), "%.2lfTB", static_cast<double>(f / kTb));
  } else if (f >= kGb) {
    std::snprintf(buf, sizeof(buf), "%.2lfGB", static_cast<double>(f / kGb));
  } else if (f >= kMb) {
    std::snprintf(buf, sizeof(buf), "%.2lfMB", static_cast<double>(f / kMb));
  } else if (f >= kKb) {
    std::snprintf(buf, sizeof(buf), "%.2lfKB", static_cast<double>(f / kKb));
  } else {
    std::snprintf(buf, sizeof(buf), "%lldBytes", static_cast<long long>(n));
  }
  return buf;
}

int64_t QvfsxUtil::parseDataSizeString(std::string text) { return QvcomUtil::parseDataSizeString(std::move(text)); }

int32_t QvfsxUtil::urlDecode(const char* in, char* out) {
  if (in == nullptr) {
    out[0] = '\0';
    return 0;
  }
  int32_t n = 0;
  for (const char* p = in; *p != '\0'; ++p) {
    if (*p == '+') {
      out[n++] = ' ';
    } else if (*p == '%') {
      const int hi = hexValue(p[1]);
      const int lo = hi < 0 ? -1 : hexValue(p[2]);
      if (hi < 0 || lo < 0) {
        out[n] = '\0';
        return -1;
      }
      out[n++] = static_cast<char>((hi << 4) | lo);
      p += 2;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = '\0';
  return n;
}

int32_t QvfsxUtil::urlDecode(const std::string& in, std::string& out) {
  // The C form stops at a NUL; the text form walks the whole text.
  std::string buf(in.size() + 1, '\0');
  int32_t n = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+') {
      buf[n++] = ' ';
    } else if (c == '%') {
      const int hi = i + 1 < in.size() ? hexValue(in[i + 1]) : -1;
      const int lo = hi >= 0 && i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        return -1;
      }
      buf[n++] = static_cast<char>((hi << 4) | lo);
      i += 2;
    } else {
      buf[n++] = c;
    }
  }
  buf.resize(static_cast<std::size_t>(n));
  out = std::move(buf);
  return 0;
}

QvfsxUtil::StrPtr QvfsxUtil::makeAddress(const StrPtr& hosts, int32_t port) {
  return QvcomUtil::makeAddress(hosts, port);
}

std::string QvfsxUtil::makeAddress(const std::string& host, int32_t port) { return *QvcomUtil::makeAddress(host, port); }

QvfsxUtil::StrPtr QvfsxUtil::getIp(const StrPtr& address) {
  if (!address) {
    return nullptr;
  }
  QvoStrings pieces;
  QvoStrUtil::splitString(*address, ":", pieces);
  return pieces.empty() ? nullptr : pieces.front();
}

QvfsxUtil::StrPtr QvfsxUtil::getCurrentPath() {
  std::string buf(4096, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::strlen(buf.c_str()));
      return std::make_shared<std::string>(std::move(buf));
    }
    if (errno != ERANGE || buf.size() > (1u << 20)) {
      return nullptr;
    }
    buf.resize(buf.size() * 2);
  }
}

bool QvfsxUtil::getLocalUser(std::string& user, std::string* error) {
  const uid_t uid = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size == -1) {
    LOG(WARNING) << "Invalid input: \"sysconf\" function failed to get the configure with key "
                    "\"_SC_GETPW_R_SIZE_MAX\".";
    size = 16384;
  }
  std::vector<char> buf(static_cast<std::size_t>(size));
  struct passwd pwd {};
  struct passwd* found = nullptr;
  int rc = 0;
  while ((rc = ::getpwuid_r(uid, &pwd, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (rc != 0 || found == nullptr) {
    if (error != nullptr) {
      *error = "Invalid input: effective user name cannot be found with UID.";
    }
    return false;
  }
  user = pwd.pw_name;
  LOG(INFO) << "local user: " << user;
  return true;
}

uint64_t getTidInternal() { return static_cast<uint64_t>(::pthread_self()); }

int32_t QvfsxUtil::getTid() { return static_cast<int32_t>(QvcomUtil::getTid()); }

int64_t QvfsxUtil::getCurrentMilliSeconds() { return currentTimeMillis(); }

std::string QvfsxUtil::logTime() { return formatLocal(true); }

std::string QvfsxUtil::getDay() { return formatLocal(false); }

char* QvfsxUtil::encodeBigEndian64(char* buf, uint64_t value) {
  for (int i = 7; i >= 0; --i) {
    buf[i] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
  return buf;
}

uint64_t QvfsxUtil::decodeBigEndian64(const char* buf) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) {
    v = (v << 8) | static_cast<uint8_t>(buf[i]);
  }
  return v;
}

char* QvfsxUtil::encodeLitEndian64(std::string& text, uint64_t value) {
  text.resize(8);
  for (int i = 0; i < 8; ++i) {
    text[i] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
  return text.data();
}

std::string QvfsxUtil::judgePermission(char digit) {
  static const char* const kTriples[] = {"---", "--x", "-w-", "-wx", "r--", "r-x", "rw-", "rwx"};
  if (digit < '0' || digit > '7') {
    return {};
  }
  return kTriples[digit - '0'];
}

std::string QvfsxUtil::getRwxPermission(int16_t mode) {
  char octal[16];
  std::snprintf(octal, sizeof(octal), "%o", static_cast<unsigned>(static_cast<uint16_t>(mode)));
  std::string out;
  for (const char* p = octal; *p != '\0'; ++p) {
    out += judgePermission(*p);
  }
  return out;
}

int64_t QvfsxUtil::thread_safe_rand_range_int64(int64_t low, int64_t high) {
  std::uniform_int_distribution<int64_t> dist(low, high);
  return dist(threadEngine<std::mt19937, 0>());
}

double QvfsxUtil::thread_safe_rand_range_double(double low, double high) {
  std::uniform_real_distribution<double> dist(low, high);
  return dist(threadEngine<std::mt19937, 1>());
}

void QvfsxUtil::thread_safe_shuffle(std::vector<int32_t>& list) { shuffleList<int32_t, 2>(list); }
void QvfsxUtil::thread_safe_shuffle(std::vector<StrPtr>& list) { shuffleList<StrPtr, 3>(list); }
void QvfsxUtil::thread_safe_shuffle(std::vector<int64_t>& list) { shuffleList<int64_t, 4>(list); }

bool QvfsxUtil::isPYX() {
  static const std::vector<const char*> positiveEnvList = {
      "HESK_AGENT_STACK_CACHE_DIR", "VANTE_AGENT_CONF_DIR", "HESK_AGENT_CACHE_DIR", "PYX_HOME_DIR",
      "PYX_APP_CONF_DIR",           "PYX_STACK_CACHE_DIR",  "PYX_APP_HOME_DIR",     "VANTE_AGENT_HOME",
      "PYX_SDK_HOME",               "PYX_RUNTIME_DIR",      "PYX_DATA_DIR",         "HESK_AGENT_SERVICE_CACHE_DIR",
      "HESK_AGENT_LOG_DIR",         "PYX_LOG_DIR",          "PYX_TMP_DIR",          "HESK_AGENT_HOME_DIR"};
  static const std::vector<const char*> positiveFileList = {
      "/etc/hesk",           "/usr/lib/hesk-agent",   "/usr/lib/pyx-meta-current", "/usr/lib/vante-agent-current",
      "/var/lib/hesk-agent", "/var/log/pyx-watchdog", "/var/log/pyx-agent"};
  for (const char* name : positiveEnvList) {
    if (std::getenv(name) != nullptr) {
      return true;
    }
  }
  for (const char* path : positiveFileList) {
    struct stat st {};
    if (::stat(path, &st) == 0) {
      return true;
    }
  }
  return false;
}

TransferTry::TransferTry(const StrPtr& text) : addresses(std::make_shared<std::vector<StrPtr>>()) {
  if (!QvoStrUtil::isEmpty(text)) {
    QvoStrUtil::splitString(*text, ";", *addresses);
  }
  drawStart();
}

TransferTry::TransferTry(std::shared_ptr<std::vector<StrPtr>> list) : addresses(std::move(list)) { drawStart(); }

TransferTry::TransferTry(std::shared_ptr<std::vector<StrPtr>> list, int32_t start)
    : addresses(std::move(list)), startIndex(start) {}

void TransferTry::drawStart() {
  const int32_t n = getReplica();
  startIndex = n > 0 ? static_cast<int32_t>(static_cast<uint64_t>(currentTimeMicros()) % static_cast<uint64_t>(n)) : 0;
}

TransferTry::StrPtr TransferTry::nextAddress() {
  const int32_t k = triedCount++;
  const int32_t n = getReplica();
  if (k >= n) {
    return nullptr;
  }
  return (*addresses)[static_cast<std::size_t>((startIndex + k + 1) % n)];
}

bool TransferTry::contains(const StrPtr& address) const {
  if (QvoStrUtil::isEmpty(address) || !addresses) {
    return false;
  }
  return std::any_of(addresses->begin(), addresses->end(),
                     [&](const StrPtr& a) { return a && *a == *address; });
}

void TransferTry::reset() {
  if (getReplica() > 0) {
    drawStart();
  }
  triedCount = 0;
}

int32_t TransferTry::getReplica() const { return addresses ? static_cast<int32_t>(addresses->size()) : 0; }
