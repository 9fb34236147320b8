// Helpers of the file-system service client: UTF-8 checks, percent encoding, paths, clocks,
// random numbers, UUIDs and fast parsing of key components; HDFS-style helpers of data-node
// usage and ACL texts; signal blocking around the start of a background thread.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>

class QvoFileStatus;
class QvoPath;
class QvfsFileStatus;
class QvfsNode;
class QvfsUrl;

class QvfsUtil {
 public:
  QvfsUtil() = delete;

  // Well-formed UTF-8 (no overlong forms, surrogates, U+FFFE/U+FFFF or code points above
  // U+10FFFF); a warning names the offending byte index otherwise.
  static bool utf8Check(const std::shared_ptr<std::string>& text);
  static bool utf8Check(const char* data, size_t length);

  // Empty for an empty or absent path; "/" stays "/"; otherwise without trailing slashes.
  static std::shared_ptr<std::string> pathToLegalPath(const std::shared_ptr<std::string>& path);
  // Empty for an empty or absent path; otherwise ending in "/".
  static std::shared_ptr<std::string> maybeAddTrailingSlash(const std::shared_ptr<std::string>& path);
  // first + exactly one "/" + second.
  static std::shared_ptr<std::string> concatPath(const std::shared_ptr<std::string>& first,
                                                 const std::shared_ptr<std::string>& second);

  static int64_t getCurrentMilliSeconds();
  // Uniform in [low, high]; low must not exceed high.
  static int64_t thread_safe_rand_range_int64(int64_t low, int64_t high);
  static int32_t thread_safe_rand_range_int32(int32_t low, int32_t high);
  // A random UUID in its 36-character form.
  static std::shared_ptr<std::string> getUuid();

  // Decimal digits only, unchecked (the callers pass digits cut from object keys).
  static uint64_t fastStoull(const char* digits);
  static int64_t fastStoll(const char* digits);

  // Percent-encodes src into dst (3 bytes per source byte plus 1): ASCII letters, digits and
  // "-._~" are kept, every other byte becomes %XX (upper case). Returns -1, with the encoded
  // prefix terminated in dst, when src has more than `limit` bytes.
  static int32_t encode(char* dst, const char* src, int64_t limit);
  // Percent-decodes src into dst (strlen(src) + 1 bytes): %XX (either case) becomes its byte, "+"
  // a blank. Returns -1 at a "%" without two hex digits (dst is terminated there).
  static int32_t decode(const char* src, char* dst);
  // The same into strings; false on a malformed escape.
  static bool encode(const std::string& src, std::string& out);
  static bool decode(const std::string& src, std::string& out);
  // Every byte percent-encoded except ASCII letters, digits, "-_.~" and the extra safe characters.
  static std::shared_ptr<std::string> urlEncode(const std::shared_ptr<std::string>& text, const char* safe);

  // The service form of a core file status; absent for none or a file id that is no number.
  static std::shared_ptr<QvfsFileStatus> convertQvoFileStatus(const std::shared_ptr<QvoFileStatus>& status);
  // The core form of a service file status below `parent`: the parent's scheme and authority
  // with the entry's path (and link target); absent for none.
  static std::shared_ptr<QvoFileStatus> convertQvfsFileStatus(const std::shared_ptr<QvoPath>& parent,
                                                              const std::shared_ptr<QvfsFileStatus>& status);
};

// The core form of service file statuses below one parent, as convertQvfsFileStatus gives it,
// for many entries: the parent is parsed once, and every entry's URL is a copy of it with the
// entry's path.
class QvfsStatusConverter {
 public:
  explicit QvfsStatusConverter(const std::shared_ptr<QvoPath>& parent);
  ~QvfsStatusConverter();
  QvfsStatusConverter(const QvfsStatusConverter&) = delete;
  QvfsStatusConverter& operator=(const QvfsStatusConverter&) = delete;

  // Absent for none.
  std::shared_ptr<QvoFileStatus> operator()(const std::shared_ptr<QvfsFileStatus>& status) const;

 private:
  std::shared_ptr<QvoPath> below(const std::shared_ptr<std::string>& path) const;

  std::shared_ptr<const QvfsUrl> _parent;
};

class QvfsDfsUtilClient {
 public:
  QvfsDfsUtilClient() = delete;

  // 100 when capacity <= 0.
  static float getPercentUsed(int64_t used, int64_t capacity);
  // 0 when capacity <= 0.
  static float getPercentRemaining(int64_t remaining, int64_t capacity);
  // "USER" 0, "GROUP" 1, "MASK" 2, "OTHER" 3; anything else 0.
  static int32_t parseAclEntryTypeFromString(const std::shared_ptr<std::string>& text);
  // "NONE" 0 ... "ALL" 7; anything else 0.
  static int32_t getFsAction(const std::shared_ptr<std::string>& text);
  // Data-node descriptions: equal transfer addresses, then equal UUIDs; other nodes: equal
  // network locations, then equal names. Absent texts equal only absent texts.
  static bool nodeEquals(const std::shared_ptr<QvfsNode>& a, const std::shared_ptr<QvfsNode>& b);
};

// Blocks SIGHUP, SIGINT, SIGTERM, SIGUSR1 and SIGUSR2 in the calling thread; returns the previous mask.
sigset_t ThreadBlockSignal();
// Restores the calling thread's mask; the result of pthread_sigmask.
int ThreadUnBlockSignal(const sigset_t& previous);
