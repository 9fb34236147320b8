#include "core/signer/marsk_http_utils.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <ctime>

namespace {

using StrPtr = MarskHttpUtils::StrPtr;

StrPtr hmac(const char* digest, const StrPtr& data, const StrPtr& key) {
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t outLen = 0;
  static const std::string kEmpty;
  const std::string& d = data ? *data : kEmpty;
  const std::string& k = key ? *key : kEmpty;
  // A zero-length key is still a key; OpenSSL wants a non-null pointer for it.
  static const unsigned char kNoKey = 0;
  const void* keyPtr = k.empty() ? static_cast<const void*>(&kNoKey) : k.data();
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, digest, nullptr, keyPtr, k.size(),
                reinterpret_cast<const unsigned char*>(d.data()), d.size(), out, sizeof(out), &outLen) == nullptr) {
    return std::make_shared<std::string>();
  }
  return std::make_shared<std::string>(reinterpret_cast<const char*>(out), outLen);
}

std::string hexOf(std::string_view bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Value of a Base64 character, or -1.
int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string formatTime(int64_t time, bool local, int form) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  time_t t = static_cast<time_t>(time);
  if (local) {
    localtime_r(&t, &tm);
  } else {
    gmtime_r(&t, &tm);
  }
  char buf[64];
  int year = tm.tm_year + 1900;
  switch (form) {
    case 0:
      snprintf(buf, sizeof(buf), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
               kMonths[tm.tm_mon % 12], year, tm.tm_hour, tm.tm_min, tm.tm_sec);
      break;
    case 1:
      snprintf(buf, sizeof(buf), "%04d%02d%02dT%02d%02d%02dZ", year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
               tm.tm_sec);
      break;
    default:
      snprintf(buf, sizeof(buf), "%04d%02d%02d", year, tm.tm_mon + 1, tm.tm_mday);
      break;
  }
  return buf;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

int MarskHttpUtils::base64EncodeMaxLength(int n) { return (n + 2) / 3 * 4; }

int MarskHttpUtils::base64Encode(const unsigned char* bytes, int length, char* out) {
  if (length <= 0) return 0;
  // EVP_EncodeBlock writes a terminating 0 after the text; the caller's buffer has no room for it.
  std::string tmp(static_cast<size_t>(base64EncodeMaxLength(length)) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(tmp.data()), bytes, length);
  if (n < 0) return 0;
  tmp.copy(out, static_cast<size_t>(n));
  return n;
}

int MarskHttpUtils::base64Decode(unsigned char* out, const char* text, int length, int size) {
  if (out == nullptr || text == nullptr) return -1;
  if (size > 0) std::fill(out, out + size, 0);
  int written = 0;
  auto fail = [&](int code) {
    out[0] = 0;
    return code;
  };
  auto put = [&](unsigned char byte) {
    if (size > 0 && written + 1 >= size) return false;
    out[written++] = byte;
    return true;
  };
  int i = 0;
  bool padded = false;
  while (length - i >= 4) {
    const auto* g = reinterpret_cast<const unsigned char*>(text + i);
    i += 4;
    int a = base64Value(g[0]);
    int b = base64Value(g[1]);
    if (a < 0 || b < 0) return fail(-2);
    if (!put(static_cast<unsigned char>((a << 2) | (b >> 4)))) return fail(-3);
    if (g[2] == '=') {
      padded = true;
      break;
    }
    int c = base64Value(g[2]);
    if (c < 0) return fail(-2);
    if (!put(static_cast<unsigned char>(((b & 15) << 4) | (c >> 2)))) return fail(-3);
    if (g[3] == '=') {
      padded = true;
      break;
    }
    int d = base64Value(g[3]);
    if (d < 0) return fail(-2);
    if (!put(static_cast<unsigned char>(((c & 3) << 6) | d))) return fail(-3);
  }
  if (!padded && length - i > 0) return fail(-2);
  out[written] = 0;
  return written;
}

StrPtr MarskHttpUtils::HMAC_SHA1(const StrPtr& data, const StrPtr& key) {
  auto raw = hmac("SHA1", data, key);
  if (raw->empty()) return raw;
  std::string out(static_cast<size_t>(base64EncodeMaxLength(static_cast<int>(raw->size()))), '\0');
  int n = base64Encode(reinterpret_cast<const unsigned char*>(raw->data()), static_cast<int>(raw->size()), out.data());
  out.resize(static_cast<size_t>(n));
  return std::make_shared<std::string>(std::move(out));
}

StrPtr MarskHttpUtils::HMAC_SHA256(const StrPtr& data, const StrPtr& key) { return hmac("SHA256", data, key); }

StrPtr MarskHttpUtils::HMAC_SHA256_HEX(const StrPtr& data, const StrPtr& key, bool upper) {
  return std::make_shared<std::string>(hexOf(*HMAC_SHA256(data, key), upper));
}

StrPtr MarskHttpUtils::SHA256(const StrPtr& data) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  size_t n = 0;
  std::string_view d = data ? std::string_view(*data) : std::string_view();
  if (!EVP_Q_digest(nullptr, "SHA256", nullptr, d.data(), d.size(), out, &n)) return std::make_shared<std::string>();
  return std::make_shared<std::string>(reinterpret_cast<const char*>(out), n);
}

StrPtr MarskHttpUtils::SHA256_HEX(const StrPtr& data, bool upper) {
  return SHA256_HEX(data ? std::string_view(*data) : std::string_view(), upper);
}

StrPtr MarskHttpUtils::SHA256_HEX(std::string_view data, bool upper) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  size_t n = 0;
  if (!EVP_Q_digest(nullptr, "SHA256", nullptr, data.data(), data.size(), out, &n)) return std::make_shared<std::string>();
  return std::make_shared<std::string>(hexOf(std::string_view(reinterpret_cast<const char*>(out), n), upper));
}

StrPtr MarskHttpUtils::toHEX(const StrPtr& data, bool upper) {
  return std::make_shared<std::string>(hexOf(data ? std::string_view(*data) : std::string_view(), upper));
}

StrPtr MarskHttpUtils::queryEncode(const StrPtr& text, const char* safe) {
  auto out = std::make_shared<std::string>();
  if (!text) return out;
  std::string_view extra = safe ? std::string_view(safe) : std::string_view();
  out->reserve(text->size());
  for (unsigned char c : *text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 c == '.' || c == '~' || (c != 0 && extra.find(static_cast<char>(c)) != std::string_view::npos);
    if (plain) {
      out->push_back(static_cast<char>(c));
    } else {
      static const char* kHex = "0123456789ABCDEF";
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    }
  }
  return out;
}

StrPtr MarskHttpUtils::buildQueryParams(const QueryParams& params, bool encode) {
  auto out = std::make_shared<std::string>();
  for (const auto& [name, value] : params) {
    if (!out->empty()) out->push_back('&');
    auto nameText = std::make_shared<std::string>(name);
    out->append(encode ? *queryEncode(nameText, "") : name);
    if (value && !value->empty()) {
      out->push_back('=');
      out->append(encode ? *queryEncode(value, "") : *value);
    }
  }
  return out;
}

StrPtr MarskHttpUtils::getGMTTime(int64_t time, bool local) {
  return std::make_shared<std::string>(formatTime(time, local, 0));
}

StrPtr MarskHttpUtils::getISO8601Time(int64_t time, bool local) {
  return std::make_shared<std::string>(formatTime(time, local, 1));
}

StrPtr MarskHttpUtils::getyyyymmddTime(int64_t time, bool local) {
  return std::make_shared<std::string>(formatTime(time, local, 2));
}

StrPtr MarskHttpUtils::stripExcessSpaces(const StrPtr& text) {
  if (!text || text->empty()) return text;
  std::string& s = *text;
  size_t begin = 0;
  while (begin < s.size() && isSpace(s[begin])) ++begin;
  size_t end = s.size();
  while (end > begin && isSpace(s[end - 1])) --end;
  s = s.substr(begin, end - begin);
  if (s.find("  ") == std::string::npos) return text;
  auto out = std::make_shared<std::string>();
  out->reserve(s.size());
  for (char c : s) {
    if (c == ' ' && !out->empty() && out->back() == ' ') continue;
    out->push_back(c);
  }
  return out;
}
