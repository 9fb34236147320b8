// Clocks, thread ids, random numbers and path string helpers.
#include "core/qvcom_util.h"

#include <pthread.h>
#include <sys/time.h>

#include <cstdio>
#include <functional>
#include <random>

// ---------------------------------------------------------------------------------------------
// CommonTimer

CommonTimer::CommonTimer() : start_(now()) {}

CommonTimer::TimePoint CommonTimer::now() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

int64_t CommonTimer::currentTimeMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

int64_t CommonTimer::currentTimeMicros() { return now().time_since_epoch().count(); }

void CommonTimer::reset() { start_ = now(); }

int64_t CommonTimer::elapsedMicro() const { return (now() - start_).count(); }

int64_t CommonTimer::elapsedMilli() const { return elapsedMicro() / 1000; }

std::string CommonTimer::elapsed2() const {
  char buf[64];
  snprintf(buf, sizeof(buf), "%.6fMS", static_cast<double>(elapsedMicro()) / 1000.0);
  return buf;
}

std::shared_ptr<std::string> CommonTimer::elapsed() const {
  return std::make_shared<std::string>(elapsed2());
}

double CommonTimer::diff(const TimePoint& a, const TimePoint& b) {
  return std::chrono::duration<double>(b - a).count();
}

std::shared_ptr<std::string> CommonTimer::currentTime() {
  time_t t = std::chrono::system_clock::to_time_t(now());
  char buf[64];
  if (ctime_r(&t, buf) == nullptr) {
    return std::make_shared<std::string>();
  }
  return std::make_shared<std::string>(buf);
}

std::shared_ptr<std::string> CommonTimer::currentTime(const std::string& format) {
  return formatTime(format, now());
}

std::shared_ptr<std::string> CommonTimer::formatTime(const std::string& format, const TimePoint& tp) {
  time_t t = std::chrono::system_clock::to_time_t(tp);
  struct tm tmv;
  if (localtime_r(&t, &tmv) == nullptr) {
    return std::make_shared<std::string>();
  }
  char buf[50];
  size_t n = strftime(buf, sizeof(buf), format.c_str(), &tmv);
  // strftime leaves the buffer unspecified when the text does not fit; n is 0 then.
  return std::make_shared<std::string>(buf, n);
}

// ---------------------------------------------------------------------------------------------
// Free clock functions

int64_t currentTimeMillis() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int64_t currentTimeMicros() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// ---------------------------------------------------------------------------------------------
// Random numbers

namespace {

std::random_device& randomDevice64() {
  static std::random_device rd;
  return rd;
}

std::random_device& randomDevice32() {
  static std::random_device rd;
  return rd;
}

}  // namespace

uint64_t thread_safe_rand_uint64() {
  thread_local std::mt19937 gen(randomDevice64()());
  thread_local std::uniform_int_distribution<uint64_t> dist;
  return dist(gen);
}

uint32_t thread_safe_rand_uint32() {
  thread_local std::mt19937 gen(randomDevice32()());
  thread_local std::uniform_int_distribution<uint32_t> dist;
  return dist(gen);
}

// ---------------------------------------------------------------------------------------------
// Local time

namespace {

struct LocalTimeCache {
  bool valid = false;
  time_t second = 0;
  struct tm value {};
};

}  // namespace

struct tm* fast_localtime_r(const time_t& t) {
  thread_local LocalTimeCache cache;
  if (!cache.valid || cache.second != t) {
    if (localtime_r(&t, &cache.value) == nullptr) {
      cache.valid = false;
      cache.value = {};
      return &cache.value;
    }
    cache.second = t;
    cache.valid = true;
  }
  return &cache.value;
}

// ---------------------------------------------------------------------------------------------
// Path strings

void QvcomUtil::pathToLegalPath(std::string& path) {
  if (path.empty() || path == "/") {
    return;
  }
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) {
    path = "/";  // only slashes: the root
    return;
  }
  path.resize(end + 1);
}

QvcomUtil::StrPtr QvcomUtil::pathToLegalPath(const StrPtr& path) {
  if (!path || path->empty()) {
    return std::make_shared<std::string>();
  }
  auto copy = std::make_shared<std::string>(*path);
  pathToLegalPath(*copy);
  return copy;
}

std::string QvcomUtil::getParent(std::string& path) {
  if (path == "/") {
    return "/";
  }
  pathToLegalPath(path);
  size_t pos = path.rfind('/');
  if (pos == std::string::npos || pos == 0) {
    return "/";
  }
  std::string parent = path.substr(0, pos);
  pathToLegalPath(parent);
  return parent;
}

QvcomUtil::StrPtr QvcomUtil::getParent(const StrPtr& path) {
  if (path && *path == "/") {
    return std::make_shared<std::string>("/");
  }
  StrPtr legal = pathToLegalPath(path);
  size_t pos = legal->rfind('/');
  if (pos == std::string::npos || pos == 0) {
    return std::make_shared<std::string>("/");
  }
  return std::make_shared<std::string>(legal->substr(0, pos));
}

QvcomUtil::StrPtr QvcomUtil::maybeAddTrailingSlash(const StrPtr& path) {
  if (!path || path->empty()) {
    return std::make_shared<std::string>();
  }
  auto copy = std::make_shared<std::string>(*path);
  if (copy->back() != '/') {
    copy->push_back('/');
  }
  return copy;
}

bool QvcomUtil::hasTrailingSlash(const StrPtr& path) {
  if (!path || path->empty()) {
    return true;
  }
  return path->back() == '/';
}

// ---------------------------------------------------------------------------------------------
// Thread id

uint64_t QvcomUtil::combineHash(uint64_t seed, const std::string& text) {
  return seed ^ (std::hash<std::string>{}(text) + 0x9e3779b9ULL + (seed << 6) + (seed >> 2));
}

uint32_t QvcomUtil::getTid() {
  thread_local uint32_t tid = 0;
  if (tid == 0) {
    tid = static_cast<uint32_t>(pthread_self());
  }
  return tid;
}
