/*
 * Collects stateless helpers for text checks, path joining, percent coding, number parsing, random
 * values, capacity ratios and signal masks. The state kept between calls is a random generator per
 * thread and the mutex-guarded device that seeds it. Percent coding exists for C buffers and for
 * std::string, sharing the same unreserved set and hex digits; the decoders read '+' as a space,
 * while the encoders write a space as %20. The two signal functions form a pair, the second taking
 * the mask that the first returned.
 */
#include "ccapi/qvfs_util.h"

#include <pthread.h>
#include <uuid/uuid.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

#include "core/vev2_glog.h"

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr char kHexUpper[] = "0123456789ABCDEF";

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Null text passes the check, as empty text does.
bool QvfsUtil::utf8Check(const std::shared_ptr<std::string>& text) {
  if (!text) {
    return true;
  }
  return utf8Check(text->data(), text->size());
}

bool QvfsUtil::utf8Check(const char* data, size_t length) {
  const auto* s = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  while (i < length) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
    } else if ((c & 0xE0) == 0xC0) {
      // The length is tested first so that s[i + 1] is never read past the end; the longer forms
      // below do the same. Lead bytes C0 and C1 could only encode values below 0x80, which must
      // use one byte.
      if (i + 1 >= length || !isContinuation(s[i + 1]) || c == 0xC0 || c == 0xC1) {
        LOG(WARNING) << "UTF-8 check failed for 110XXXXx 10xxxxxx at index " << i;
        return false;
      }
      i += 2;
    } else if ((c & 0xF0) == 0xE0) {
      // Beyond the continuation bytes, this refuses overlong forms (E0 followed by less than A0),
      // the surrogates U+D800 to U+DFFF (ED followed by A0 or more), and U+FFFE and U+FFFF (EF BF
      // BE and EF BF BF).
      if (i + 2 >= length || !isContinuation(s[i + 1]) || !isContinuation(s[i + 2]) ||
          (c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] >= 0xA0) ||
          (c == 0xEF && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF))) {
        LOG(WARNING) << "UTF-8 check failed for 1110XXXX 10Xxxxxx 10xxxxxx at index " << i;
        return false;
      }
      i += 3;
    } else if ((c & 0xF8) == 0xF0) {
      // F0 followed by less than 90 is overlong, and F4 followed by more than 8F lies above
      // U+10FFFF. The prefix test lets F5 to F7 through, so they are refused here.
      if (i + 3 >= length || !isContinuation(s[i + 1]) || !isContinuation(s[i + 2]) || !isContinuation(s[i + 3]) ||
          (c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] > 0x8F) || c > 0xF4) {
        LOG(WARNING) << "UTF-8 check failed for 11110XXX 10XXxxxx 10xxxxxx 10xxxxxx at index " << i;
        return false;
      }
      i += 4;
    } else {
      // Reached by a continuation byte with no lead byte before it, and by F8 to FF.
      LOG(WARNING) << "UTF-8 check failed, no such prefix at index " << i;
      return false;
    }
  }
  return true;
}

// Drops all trailing slashes but keeps the root: "/a//" becomes "/a" and "///" becomes "/". Null
// and empty both give an empty string.
std::shared_ptr<std::string> QvfsUtil::pathToLegalPath(const std::shared_ptr<std::string>& path) {
  if (!path || path->empty()) {
    return std::make_shared<std::string>();
  }
  const size_t last = path->find_last_not_of('/');
  if (last == std::string::npos) {
    return std::make_shared<std::string>("/");
  }
  return std::make_shared<std::string>(path->substr(0, last + 1));
}

std::shared_ptr<std::string> QvfsUtil::maybeAddTrailingSlash(const std::shared_ptr<std::string>& path) {
  // An empty path stays empty; adding a slash would turn it into the root.
  if (!path || path->empty()) {
    return std::make_shared<std::string>();
  }
  auto out = std::make_shared<std::string>(*path);
  if (out->back() != '/') {
    out->push_back('/');
  }
  return out;
}

std::shared_ptr<std::string> QvfsUtil::concatPath(const std::shared_ptr<std::string>& first,
                                                  const std::shared_ptr<std::string>& second) {
  std::string a = first ? *first : std::string();
  const std::string b = second ? *second : std::string();
  const bool aSlash = !a.empty() && a.back() == '/';
  const bool bSlash = !b.empty() && b.front() == '/';
  // Two slashes at the joint lose one and none gains one, so "a/" with "/b" and "a" with "b" both
  // give "a/b". Null counts as empty, so two nulls give "/".
  if (aSlash && bSlash) {
    a.pop_back();
  } else if (!aSlash && !bSlash) {
    a.push_back('/');
  }
  return std::make_shared<std::string>(a + b);
}

// This is wall-clock time since the epoch, which can jump when the system clock is set, so it does
// not suit measuring intervals.
int64_t QvfsUtil::getCurrentMilliSeconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {
std::mt19937& threadGenerator() {
  static std::random_device device;
  static std::mutex deviceMutex;
  // Each thread seeds its own generator once, on first use. The lock covers just the shared device
  // during seeding; later draws need none, provided the returned reference stays on its thread.
  thread_local std::mt19937 generator([] {
    std::lock_guard<std::mutex> lock(deviceMutex);
    return std::mt19937(device());
  }());
  return generator;
}
}  // namespace

int64_t QvfsUtil::thread_safe_rand_range_int64(int64_t low, int64_t high) {
  // Both ends are included, and low must not exceed high.
  std::uniform_int_distribution<int64_t> dist(low, high);
  return dist(threadGenerator());
}

int32_t QvfsUtil::thread_safe_rand_range_int32(int32_t low, int32_t high) {
  std::uniform_int_distribution<int32_t> dist(low, high);
  return dist(threadGenerator());
}

std::shared_ptr<std::string> QvfsUtil::getUuid() {
  uuid_t id;
  uuid_generate(id);
  // The text form has 36 characters, and uuid_unparse adds a terminating zero that the returned
  // string leaves out.
  char text[37];
  uuid_unparse(id, text);
  return std::make_shared<std::string>(text, 36);
}

// Expects decimal digits only and checks nothing: "123" goes through 1, 12 and 123. Null or empty
// gives 0, and a value too large wraps modulo 2^64.
uint64_t QvfsUtil::fastStoull(const char* digits) {
  uint64_t v = 0;
  for (const char* p = digits; p != nullptr && *p != '\0'; ++p) {
    v = v * 10u + static_cast<uint64_t>(*p - '0');
  }
  return v;
}

int64_t QvfsUtil::fastStoll(const char* digits) {
  if (digits == nullptr || *digits == '\0') {
    return 0;
  }
  const bool negative = *digits == '-';
  const uint64_t v = fastStoull(negative ? digits + 1 : digits);
  // Negating while unsigned also covers the lowest int64_t: "-9223372036854775808" has the
  // magnitude 2^63, which no positive int64_t can hold.
  return negative ? static_cast<int64_t>(0u - v) : static_cast<int64_t>(v);
}

// The limit counts source characters, not output bytes. One character can take three bytes, so dst
// needs room for 3 * limit + 1: 7 bytes for a limit of 2. On -1 dst holds the encoded first limit
// characters, terminated.
int32_t QvfsUtil::encode(char* dst, const char* src, int64_t limit) {
  char* out = dst;
  int64_t count = 0;
  for (const char* p = src; p != nullptr && *p != '\0'; ++p) {
    if (++count > limit) {
      *out = '\0';
      return -1;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (isUnreserved(c)) {
      *out++ = static_cast<char>(c);
    } else {
      *out++ = '%';
      *out++ = kHexUpper[c >> 4];
      *out++ = kHexUpper[c & 0x0F];
    }
  }
  *out = '\0';
  return 0;
}

int32_t QvfsUtil::decode(const char* src, char* dst) {
  char* out = dst;
  if (src == nullptr) {
    *out = '\0';
    return 0;
  }
  for (const char* p = src; *p != '\0'; ++p) {
    if (*p == '%') {
      const int hi = hexValue(p[1]);
      // The second digit is read only if the first was valid, so a text ending in "%" is not read
      // past its terminator.
      const int lo = hi < 0 ? -1 : hexValue(p[2]);
      if (lo < 0) {
        *out = '\0';
        return -1;
      }
      *out++ = static_cast<char>((hi << 4) | lo);
      p += 2;
    } else if (*p == '+') {
      *out++ = ' ';
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  return 0;
}

// src and out must be different objects, because out is cleared before src is read. The result is
// true for any input.
bool QvfsUtil::encode(const std::string& src, std::string& out) {
  out.clear();
  out.reserve(src.size() * 3);
  for (const char ch : src) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHexUpper[c >> 4]);
      out.push_back(kHexUpper[c & 0x0F]);
    }
  }
  return true;
}

bool QvfsUtil::decode(const std::string& src, std::string& out) {
  // Decoding into a local string leaves out unchanged when a bad escape makes the call return
  // false.
  std::string result;
  result.reserve(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    if (c == '%') {
      const int hi = i + 1 < src.size() ? hexValue(src[i + 1]) : -1;
      const int lo = hi >= 0 && i + 2 < src.size() ? hexValue(src[i + 2]) : -1;
      if (lo < 0) {
        return false;
      }
      result.push_back(static_cast<char>((hi << 4) | lo));
      i += 2;
    } else if (c == '+') {
      result.push_back(' ');
    } else {
      result.push_back(c);
    }
  }
  out.swap(result);
  return true;
}

std::shared_ptr<std::string> QvfsUtil::urlEncode(const std::shared_ptr<std::string>& text, const char* safe) {
  auto out = std::make_shared<std::string>();
  if (!text) {
    return out;
  }
  out->reserve(text->size() * 3);
  for (const char ch : *text) {
    const auto c = static_cast<unsigned char>(ch);
    // strchr also matches the terminator of safe, so without the c != 0 test a zero byte would
    // pass unescaped. With "/" as safe, "/a b" becomes "/a%20b".
    if (isUnreserved(c) || (safe != nullptr && c != 0 && std::strchr(safe, ch) != nullptr)) {
      out->push_back(ch);
    } else {
      out->push_back('%');
      out->push_back(kHexUpper[c >> 4]);
      out->push_back(kHexUpper[c & 0x0F]);
    }
  }
  return out;
}

float QvfsDfsUtilClient::getPercentUsed(int64_t used, int64_t capacity) {
  // No capacity counts as full: 100 percent used here and 0 percent remaining below.
  if (capacity <= 0) {
    return 100.0f;
  }
  // Converting before multiplying avoids int64_t overflow and keeps fractions.
  return static_cast<float>(used) * 100.0f / static_cast<float>(capacity);
}

float QvfsDfsUtilClient::getPercentRemaining(int64_t remaining, int64_t capacity) {
  if (capacity <= 0) {
    return 0.0f;
  }
  return static_cast<float>(remaining) * 100.0f / static_cast<float>(capacity);
}

int32_t QvfsDfsUtilClient::parseAclEntryTypeFromString(const std::shared_ptr<std::string>& text) {
  if (!text) return 0;
  // The position in the array is the returned number, so the order must not change. Null and
  // unknown names give 0, the same as "USER".
  static const char* const kNames[] = {"USER", "GROUP", "MASK", "OTHER"};
  for (int32_t i = 0; i < 4; ++i) {
    if (*text == kNames[i]) return i;
  }
  return 0;
}

int32_t QvfsDfsUtilClient::getFsAction(const std::shared_ptr<std::string>& text) {
  if (!text) return 0;
  // The index is a bit set with EXECUTE 1, WRITE 2 and READ 4, so "READ_WRITE" gives 6. Null and
  // unknown names give 0, the same as "NONE".
  static const char* const kNames[] = {"NONE", "EXECUTE", "WRITE", "WRITE_EXECUTE",
                                       "READ", "READ_EXECUTE", "READ_WRITE", "ALL"};
  for (int32_t i = 0; i < 8; ++i) {
    if (*text == kNames[i]) return i;
  }
  return 0;
}

// Blocks five signals for the calling thread and returns its earlier mask. Threads it starts while
// they are blocked inherit the blocked mask.
sigset_t ThreadBlockSignal() {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGHUP);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGUSR1);
  sigaddset(&block, SIGUSR2);
  sigset_t previous;
  sigemptyset(&previous);
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  return previous;
}

// Restores the whole saved mask instead of unblocking the five signals, so one that was blocked
// earlier stays blocked. Call it on the thread that obtained the mask; it returns 0 or an error
// number.
int ThreadUnBlockSignal(const sigset_t& previous) { return pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
