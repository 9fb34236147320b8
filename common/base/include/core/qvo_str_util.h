// Shared-string helpers: every text that crosses an interface is a shared pointer to a string,
// where null means "absent" and is kept apart from the empty string.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

// Hash of a shared string by its text; the pointer is never null where it is used.
struct QvoStringPtrKeyHash {
  size_t operator()(const std::shared_ptr<std::string>& s) const noexcept {
    return std::hash<std::string>()(*s);
  }
};

// Equality of two shared strings by their texts; neither pointer is null where it is used.
struct QvoStringPtrKeyEqual {
  bool operator()(const std::shared_ptr<std::string>& a, const std::shared_ptr<std::string>& b) const noexcept {
    return *a == *b;
  }
};

using QvoSharedString = std::shared_ptr<std::string>;
using QvoStrings = std::vector<QvoSharedString>;
using QvoStringsPtr = std::shared_ptr<QvoStrings>;
using QvoStringPairMap =
    std::unordered_map<QvoSharedString, QvoSharedString, QvoStringPtrKeyHash, QvoStringPtrKeyEqual>;
using QvoStringPairMapPtr = std::shared_ptr<QvoStringPairMap>;

class QvoStrUtil {
 public:
  QvoStrUtil() = delete;

  // ---- making values ----
  static QvoSharedString toPtr();
  static QvoSharedString toPtr(const char* s);
  static QvoSharedString toPtr(const char* s, int64_t len);
  static QvoSharedString toPtr(const std::string& s);
  static QvoSharedString toPtr(std::string_view s);
  static QvoSharedString moveToPtr(std::string&& s);
  static QvoSharedString toPtr(const QvoSharedString& s);
  static QvoSharedString toPtr(int32_t v);
  static QvoSharedString toPtr(int64_t v);
  static QvoSharedString toPtr(size_t count, char c);
  // Decimal text of any other integer type.
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  static QvoSharedString toPtr(T v) {
    return std::make_shared<std::string>(std::to_string(v));
  }
  static QvoStringsPtr makeStrings();
  static QvoStringsPtr asStringsPtr(const QvoStrings& list);
  static QvoStringPairMapPtr asStringPairMapPtr(const QvoStrings& list);
  static const std::string& getEndKeyTail();

  // ---- reading and printing ----
  static bool isEmpty(const QvoSharedString& s);
  static bool isEmpty(const char* s);
  static bool isEmpty(const QvoStringsPtr& list);
  static size_t strSize(const QvoSharedString& s);
  static const char* toCStr(const QvoSharedString& s);
  static const char* toCtrAllowingEmpty(const QvoSharedString& s);
  static std::string toStrAllowingEmtpy(const QvoSharedString& s);
  static const char* toPrint(const QvoSharedString& s);
  static const char* toPrint(const char* s);
  static const char* trueOrFalse(bool b);
  static bool isTrue(const QvoSharedString& s);

  // ---- comparing and searching ----
  static bool equals(const QvoSharedString& a, const char* b);
  static bool equals(const QvoSharedString& a, const QvoSharedString& b);
  static bool equals(const QvoSharedString& a, const std::string& b);
  static bool equals(const char* a, const char* b);
  static bool equalsIgnoreCase(const QvoSharedString& a, const char* b);
  static bool equalsIgnoreCase(const QvoSharedString& a, const QvoSharedString& b);
  static bool equalsIgnoreCase(const std::string& a, const std::string& b);
  static bool startsWith(const char* s, const char* prefix);
  static bool endsWith(const char* s, const char* suffix);
  static bool contains(const char* s, const char* pattern);
  static bool startsWith(const QvoSharedString& s, const char* prefix);
  static bool endsWith(const QvoSharedString& s, const char* suffix);
  static bool contains(const QvoSharedString& s, const char* pattern);
  static bool contains(const std::string& s, const std::string& pattern);
  static bool isEndWith(const std::string& s, const std::string& suffix);
  static bool binaryEndsWith(const char* buf, size_t len, const char* suffix, size_t suffixLen);
  static QvoStrings::const_iterator findFromList(const QvoStringsPtr& list, const std::string& s);

  // ---- building ----
  static QvoSharedString concat(const QvoSharedString& a, const QvoSharedString& b);
  static QvoSharedString concat(const char* a, const QvoSharedString& b);
  static QvoSharedString concat(const QvoSharedString& a, const char* b);
  static QvoSharedString append(const QvoSharedString& a, const QvoSharedString& b);
  static QvoSharedString joinStrings(const QvoStrings& list, const std::string& sep);
  static QvoSharedString joinStrings(const QvoStringsPtr& list, const std::string& sep);
  static QvoSharedString subStr(const QvoSharedString& s, size_t n);
  static QvoSharedString subStrWithoutTail(const QvoSharedString& s, size_t n);
  static std::string toTrim(const std::string& s);
  static void trim(const QvoSharedString& s);
  static void ltrim(const QvoSharedString& s);
  static void rtrim(const QvoSharedString& s);
  static void toLower(const QvoSharedString& s);
  static bool replaceAll(std::string& s, const char* from, const char* to);
  static bool replaceAll(const QvoSharedString& s, const char* from, const char* to);
  // Writes source with every `from` replaced by `to` into buf (terminated). Returns 0 on success,
  // -1 null buf, -2 negative bufLen, -3 null source, or the needed size (length + 1) when too small.
  static int64_t replace(char* buf, int64_t bufLen, const char* source, const char* from, const char* to);

  // ---- splitting (delimiter matched as a whole, never empty) ----
  static void splitString(const std::string& s, const char* delim, QvoStrings& out);
  static QvoStringsPtr splitString(const std::string& s, const char* delim);
  static void splitString(const QvoSharedString& s, const char* delim, QvoStrings& out);
  static QvoStringsPtr splitString(const QvoSharedString& s, const char* delim);
  static void splitString(const std::string& s, const char* delim, int limit, QvoStrings& out);
  static void splitStringWithEmptyString(const std::string& s, const char* delim, QvoStrings& out);

  // ---- converting; outputs are written only on success ----
  static bool stoi(const QvoSharedString& s, int32_t& out);
  static bool stoll(const QvoSharedString& s, int64_t& out);
  static bool strToDouble(const QvoSharedString& s, double& out);
  static bool strToBool(const QvoSharedString& s, bool& out);
};
