#include "core/qvdc_utils.h"

#include <cstring>

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int64_t QvdcUtils::urlDecode(const char* in, char* out) {
  if (out == nullptr) return -1;
  if (in == nullptr) {
    out[0] = 0;
    return 0;
  }
  int64_t w = 0;
  for (const char* p = in; *p != 0; ++p) {
    if (*p == '%') {
      int hi = p[1] != 0 ? hexValue(p[1]) : -1;
      int lo = hi >= 0 && p[2] != 0 ? hexValue(p[2]) : -1;
      if (hi < 0 || lo < 0) {
        out[w] = 0;
        return -1;
      }
      out[w++] = static_cast<char>((hi << 4) | lo);
      p += 2;
    } else if (*p == '+') {
      out[w++] = ' ';
    } else {
      out[w++] = *p;
    }
  }
  out[w] = 0;
  return w;
}

int32_t QvdcUtils::urlDecode(const QvoSharedString& in, QvoSharedString& out) {
  const std::string text = in ? *in : std::string();
  std::string buffer(text.size() + 1, '\0');
  int64_t n = urlDecode(text.c_str(), buffer.data());
  if (n < 0) return -1;
  buffer.resize(static_cast<size_t>(n));
  out = QvoStrUtil::moveToPtr(std::move(buffer));
  return 0;
}

int64_t QvdcUtils::convertGMTtoTimeStamp(const std::string& text, const std::string& format) {
  return QvdcObjectUtils::convertGMTtoTimeStamp(text, format);
}

std::string QvdcUtils::stripQuotes(std::string text) {
  if (text.size() > 2 && text.front() == '"') return text.substr(1, text.size() - 2);
  return text;
}
