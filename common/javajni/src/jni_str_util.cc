#include "javajni/jni_str_util.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

const JniSharedStr JniStrUtil::EMPTY = std::make_shared<std::string>();

JniSharedStr JniStrUtil::toTrim(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return std::make_shared<std::string>(s);
  size_t last = s.find_last_not_of(' ');
  return std::make_shared<std::string>(s.substr(first, last - first + 1));
}

JniSharedStrVec JniStrUtil::splitString(const std::string& s, const char* separator) {
  auto out = std::make_shared<std::vector<JniSharedStr>>();
  splitString(s, separator, *out);
  return out;
}

namespace {

void splitPieces(const std::string& s, const char* separator, bool limited, int limit, std::vector<JniSharedStr>& out) {
  const std::string sep = separator != nullptr ? separator : "";
  auto append = [&out](const std::string& piece) {
    auto trimmed = JniStrUtil::toTrim(piece);
    if (!JniStrUtil::isEmpty(trimmed)) out.push_back(trimmed);
  };
  size_t start = 0;
  if (!sep.empty()) {
    if (limited) --limit;
    size_t pos = s.find(sep, start);
    while (pos != std::string::npos && (!limited || limit > 0)) {
      append(s.substr(start, pos - start));
      start = pos + sep.size();
      if (limited) --limit;
      pos = s.find(sep, start);
    }
  }
  if (start != s.size()) append(s.substr(start));
  out.shrink_to_fit();
}

}  // namespace

void JniStrUtil::splitString(const std::string& s, const char* separator, std::vector<JniSharedStr>& out) {
  splitPieces(s, separator, false, 0, out);
}

void JniStrUtil::splitString(const std::string& s, const char* separator, int limit,
                             std::vector<JniSharedStr>& out) {
  splitPieces(s, separator, true, limit, out);
}

JniSharedStr JniStrUtil::joinStrings(const std::vector<JniSharedStr>& items, const char* separator) {
  auto out = std::make_shared<std::string>();
  for (size_t i = 0; i < items.size(); ++i) {
    if (isEmpty(items[i])) continue;
    out->append(*items[i]);
    if (i + 1 != items.size()) out->append(separator);
  }
  return out;
}

bool JniStrUtil::startsWith(const char* s, const char* prefix) {
  if (s == nullptr || prefix == nullptr) return false;
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool JniStrUtil::startsWith(const JniSharedStr& s, const char* prefix) {
  if (!s || prefix == nullptr) return false;
  return startsWith(s->c_str(), prefix);
}

bool JniStrUtil::endsWith(const char* s, const char* suffix) {
  if (s == nullptr || suffix == nullptr) return false;
  size_t n = std::strlen(s), m = std::strlen(suffix);
  if (m > n) return false;
  return std::memcmp(s + n - m, suffix, m) == 0;
}

bool JniStrUtil::binaryEndsWith(const char* data, int32_t length, const char* suffix, int32_t suffixLength) {
  if (data == nullptr || suffix == nullptr || length < suffixLength) return false;
  for (int32_t i = 1; i <= suffixLength; ++i) {
    if (data[length - i] != suffix[suffixLength - i]) return false;
  }
  return true;
}

bool JniStrUtil::contains(const char* s, const char* part) {
  if (s == nullptr || part == nullptr) return false;
  return std::strstr(s, part) != nullptr;
}

bool JniStrUtil::contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

bool JniStrUtil::isEndWith(const std::string& s, const std::string& suffix) {
  size_t found = s.rfind(suffix);
  if (found == std::string::npos || found > static_cast<size_t>(INT32_MAX)) return false;
  auto pos = static_cast<int64_t>(found);
  return pos > 0 && pos == static_cast<int64_t>(s.size()) - static_cast<int64_t>(suffix.size());
}

namespace {

template <typename T, typename Convert>
bool parseNumber(const JniSharedStr& s, T& value, Convert convert) {
  if (JniStrUtil::isEmpty(s)) return false;
  try {
    value = convert(*s);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed to parse std::string %s to int, error %s", JniStrUtil::toPrint(s), e.what());
    return false;
  }
}

JniSharedStr shorten(const JniSharedStr& s, uint32_t count, const char* tail) {
  if (!s || s->size() <= count) return s;
  std::ostringstream out;
  out << s->substr(0, count) << tail;
  return std::make_shared<std::string>(out.str().c_str());
}

}  // namespace

bool JniStrUtil::stoi(const JniSharedStr& s, int& value) {
  return parseNumber(s, value, [](const std::string& t) { return std::stoi(t); });
}

bool JniStrUtil::stoll(const JniSharedStr& s, int64_t& value) {
  return parseNumber(s, value, [](const std::string& t) { return static_cast<int64_t>(std::stoll(t)); });
}

JniSharedStr JniStrUtil::subStr(const JniSharedStr& s, uint32_t count) { return shorten(s, count, "..."); }

JniSharedStr JniStrUtil::subStrWithoutTail(const JniSharedStr& s, uint32_t count) { return shorten(s, count, ""); }

int JniStrUtil::replace(char* dest, int size, const char* source, const char* pattern, const char* replacement) {
  if (dest == nullptr) return -1;
  if (size < 0) return -2;
  if (source == nullptr) return -3;
  const int64_t sourceLen = static_cast<int64_t>(std::strlen(source));
  const char* found = isEmpty(pattern) ? nullptr : std::strstr(source, pattern);
  if (found == nullptr) {
    if (sourceLen >= size) return static_cast<int>(sourceLen + 1);
    std::memcpy(dest, source, static_cast<size_t>(sourceLen) + 1);
    return 0;
  }
  if (replacement == nullptr) replacement = "";
  const int64_t patternLen = static_cast<int64_t>(std::strlen(pattern));
  const int64_t replacementLen = static_cast<int64_t>(std::strlen(replacement));
  int64_t count = 0;
  for (const char* p = found; p != nullptr; p = std::strstr(p + patternLen, pattern)) ++count;
  const int64_t resultLen = sourceLen + (replacementLen - patternLen) * count;
  if (resultLen >= size) return static_cast<int>(resultLen + 1);
  // Built front to back (inserted text is never searched), then copied: dest may be source.
  std::string result;
  result.reserve(static_cast<size_t>(resultLen));
  const char* in = source;
  for (const char* p = found; p != nullptr; p = std::strstr(in, pattern)) {
    result.append(in, static_cast<size_t>(p - in)).append(replacement, static_cast<size_t>(replacementLen));
    in = p + patternLen;
  }
  result.append(in);
  std::memcpy(dest, result.c_str(), result.size() + 1);
  return 0;
}

std::vector<JniSharedStr>::const_iterator JniStrUtil::findFromList(const JniSharedStrVec& list, const std::string& s) {
  for (auto it = list->begin(); it != list->end(); ++it) {
    if (*it && **it == s) return it;
  }
  return list->end();
}
