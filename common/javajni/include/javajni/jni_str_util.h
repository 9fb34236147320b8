// String helpers of the JNI library, on C strings, standard strings and shared strings (a null
// shared string stands for an absent value).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using JniSharedStr = std::shared_ptr<std::string>;
using JniSharedStrVec = std::shared_ptr<std::vector<JniSharedStr>>;

class JniStrUtil {
 public:
  // The shared empty text; never modified.
  static const JniSharedStr EMPTY;

  static bool isEmpty(const char* s) { return s == nullptr || *s == '\0'; }
  static bool isEmpty(const JniSharedStr& s) { return !s || s->empty(); }
  static JniSharedStr toPtr(const std::string& s) { return std::make_shared<std::string>(s); }
  static JniSharedStr toPtr(const JniSharedStr& s) { return std::make_shared<std::string>(s ? *s : std::string()); }
  static JniSharedStr toPtr(int value) { return std::make_shared<std::string>(std::to_string(value)); }
  static const char* toPrint(const char* s) { return s != nullptr ? s : "<null>"; }
  static const char* toPrint(const JniSharedStr& s) { return s ? s->c_str() : "<null>"; }
  static bool equals(const JniSharedStr& a, const JniSharedStr& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
  }

  // Without leading and trailing spaces (only ' ' counts); a text of spaces alone is unchanged.
  static JniSharedStr toTrim(const std::string& s);

  // Appends the trimmed, non-empty pieces between separators; the limited form splits at no more
  // than limit - 1 separators.
  static JniSharedStrVec splitString(const std::string& s, const char* separator);
  static void splitString(const std::string& s, const char* separator, std::vector<JniSharedStr>& out);
  static void splitString(const std::string& s, const char* separator, int limit, std::vector<JniSharedStr>& out);
  // Non-empty items joined by separator; an empty last item leaves a trailing separator.
  static JniSharedStr joinStrings(const std::vector<JniSharedStr>& items, const char* separator);

  static bool startsWith(const char* s, const char* prefix);
  static bool startsWith(const JniSharedStr& s, const char* prefix);
  static bool endsWith(const char* s, const char* suffix);
  static bool binaryEndsWith(const char* data, int32_t length, const char* suffix, int32_t suffixLength);
  static bool contains(const char* s, const char* part);
  static bool contains(const std::string& s, const std::string& part);
  // True when the last occurrence of suffix starts after position 0 and ends s.
  static bool isEndWith(const std::string& s, const std::string& suffix);

  // Decimal conversion; false (value untouched) for an empty text or a failed conversion.
  static bool stoi(const JniSharedStr& s, int& value);
  static bool stoll(const JniSharedStr& s, int64_t& value);

  // The first count characters, with "..." (subStr) when the text was longer.
  static JniSharedStr subStr(const JniSharedStr& s, uint32_t count);
  static JniSharedStr subStrWithoutTail(const JniSharedStr& s, uint32_t count);

  // Writes source with every pattern replaced into dest. 0 on success; -1, -2, -3 for a null
  // destination, a negative size, a null source; otherwise the buffer size needed.
  static int replace(char* dest, int size, const char* source, const char* pattern, const char* replacement);

  static std::vector<JniSharedStr>::const_iterator findFromList(const JniSharedStrVec& list, const std::string& s);
};
