#include "core/kyt/coreimpl/kyt_helper.h"

#include <openssl/evp.h>
#include <sys/time.h>
#include <uuid/uuid.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/kyt/coreimpl/kyt_values.h"

namespace corvane::columba {

namespace {

constexpr size_t kBase64DecodeLimit = 1048576;

bool digest(const EVP_MD* md, const std::string& data, unsigned char* out, unsigned int* outLen) {
  return EVP_Digest(data.data(), data.size(), out, outLen, md, nullptr) == 1;
}

std::string unknownText(const char* prefix, const std::string& number) {
  return std::string(prefix) + number + ")";
}

std::string unknownEnum(int32_t value) {
  return unknownText("UNKNOWN_TYPE(", std::to_string(static_cast<uint32_t>(value)));
}

int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string KYTHelper::UUIDString() {
  uuid_t uuid;
  uuid_generate(uuid);
  char text[37];
  uuid_unparse(uuid, text);
  return std::string(text, 36);
}

std::string KYTHelper::ISO8601TimeString() {
  struct timeval now {};
  gettimeofday(&now, nullptr);
  struct tm utc {};
  time_t seconds = now.tv_sec;
  gmtime_r(&seconds, &utc);
  char head[32];
  size_t n = strftime(head, sizeof(head), "%Y-%m-%dT%H:%M:%S.", &utc);
  char tail[16];
  snprintf(tail, sizeof(tail), "%06dZ", static_cast<int>(now.tv_usec));
  return std::string(head, n) + tail;
}

int64_t KYTHelper::LocalTimeInSecond() { return static_cast<int64_t>(time(nullptr)); }

int64_t KYTHelper::UTCString2LocalTime(const std::string& text) {
  struct tm parsed {};
  if (strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parsed) == nullptr) {
    return -1;
  }
  return static_cast<int64_t>(timegm(&parsed));
}

void KYTHelper::StringToLower(const std::string& in, std::string* out) {
  if (out == nullptr) return;
  out->resize(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    (*out)[i] = static_cast<char>(tolower(static_cast<unsigned char>(in[i])));
  }
}

std::string KYTHelper::StringToLower(const std::string& in) {
  std::string out;
  StringToLower(in, &out);
  return out;
}

void KYTHelper::StringTrim(std::string* text) {
  if (text == nullptr) return;
  static const char* const kBlank = " \r\n";
  size_t first = text->find_first_not_of(kBlank);
  if (first == std::string::npos) {
    text->clear();
    return;
  }
  size_t last = text->find_last_not_of(kBlank);
  *text = text->substr(first, last - first + 1);
}

std::string KYTHelper::StringTrim(const std::string& text) {
  std::string out = text;
  StringTrim(&out);
  return out;
}

bool KYTHelper::Base64Encode(const std::string& data, std::string* encoded) {
  if (encoded == nullptr) return false;
  if (data.size() > static_cast<size_t>(INT32_MAX / 4 * 3 - 3)) return false;
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  if (n < 0) return false;
  out.resize(static_cast<size_t>(n));
  *encoded = std::move(out);
  return true;
}

bool KYTHelper::Base64Decode(const std::string& text, std::string* decoded) {
  if (decoded == nullptr) return false;
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    int v = base64Value(c);
    if (v < 0) break;  // '=' fill or a byte outside the alphabet ends the text
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (out.size() >= kBase64DecodeLimit) break;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  *decoded = std::move(out);
  return true;
}

void KYTHelper::MD5String(const std::string& data, std::string* digestOut) {
  if (digestOut == nullptr) return;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!digest(EVP_md5(), data, md, &len)) {
    digestOut->clear();
    return;
  }
  digestOut->assign(reinterpret_cast<char*>(md), len);
}

void KYTHelper::HmacSha1(const std::string& key, const std::string& data, std::string* mac) {
  if (mac == nullptr) return;
  constexpr size_t kBlock = 64;
  unsigned char block[kBlock] = {0};
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (key.size() > kBlock) {
    if (!digest(EVP_sha1(), key, md, &len)) {
      mac->clear();
      return;
    }
    memcpy(block, md, len);
  } else {
    memcpy(block, key.data(), key.size());
  }
  std::string inner(kBlock, '\0');
  std::string outer(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<char>(block[i] ^ 0x36);
    outer[i] = static_cast<char>(block[i] ^ 0x5c);
  }
  inner += data;
  if (!digest(EVP_sha1(), inner, md, &len)) {
    mac->clear();
    return;
  }
  outer.append(reinterpret_cast<char*>(md), len);
  if (!digest(EVP_sha1(), outer, md, &len)) {
    mac->clear();
    return;
  }
  mac->assign(reinterpret_cast<char*>(md), len);
}

char KYTHelper::Dec2HexChar(int16_t n) {
  if (n >= 0 && n <= 9) return static_cast<char>('0' + n);
  if (n >= 10 && n <= 15) return static_cast<char>('A' + n - 10);
  return '\0';
}

int16_t KYTHelper::HexChar2Dec(char c) {
  if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int16_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int16_t>(c - 'A' + 10);
  return -1;
}

void KYTHelper::EncodeURL(const std::string& in, std::string* out) {
  if (out == nullptr) return;
  out->clear();
  for (char c : in) {
    unsigned char u = static_cast<unsigned char>(c);
    if (isalnum(u) || c == '/' || c == '.') {
      out->push_back(c);
    } else {
      out->push_back('%');
      out->push_back(Dec2HexChar(static_cast<int16_t>(u >> 4)));
      out->push_back(Dec2HexChar(static_cast<int16_t>(u & 0x0F)));
    }
  }
}

std::string KYTHelper::EncodeURL(const std::string& in) {
  std::string out;
  EncodeURL(in, &out);
  return out;
}

void KYTHelper::DecodeURL(const std::string& in, std::string* out) {
  if (out == nullptr) return;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int value = 16 * HexChar2Dec(in[i + 1]) + HexChar2Dec(in[i + 2]);
      out->push_back(static_cast<char>(static_cast<unsigned>(value) & 0xFF));
      i += 2;
    } else {
      out->push_back(in[i]);
    }
  }
}

std::string KYTHelper::DecodeURL(const std::string& in) {
  std::string out;
  DecodeURL(in, &out);
  return out;
}

int64_t KYTHelper::StringToInt64(const std::string& text) {
  return static_cast<int64_t>(strtoll(text.c_str(), nullptr, 10));
}

std::string KYTHelper::Int64ToString(int64_t value) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%lld", static_cast<long long>(value));
  return buf;
}

std::string KYTHelper::BoolToString(bool value) { return value ? "true" : "false"; }

void KYTHelper::StringSplit(const std::string& text, const std::string& delimiter, std::vector<std::string>* out) {
  out->clear();
  if (text.empty() || delimiter.empty()) {
    out->push_back(text);
    return;
  }
  size_t start = 0;
  size_t p = text.find(delimiter, start);
  while (p != std::string::npos) {
    out->push_back(text.substr(start, p - start));
    start = p + delimiter.size();
    p = text.find(delimiter, start);
  }
  if (start != text.size()) {
    out->push_back(text.substr(start));
  }
}

void KYTHelper::ParseEndpoint(const std::string& endpoint, std::vector<std::string>* parts) {
  parts->clear();
  std::string rest = endpoint;
  if (!rest.empty() && rest.back() == '/') {
    rest.pop_back();
  }
  std::vector<std::string> pieces;
  StringSplit(rest, "://", &pieces);
  std::string scheme;
  std::string address;
  if (pieces.size() == 1) {
    scheme = "http";
    address = pieces[0];
  } else if (pieces.size() == 2 && (pieces[0] == "http" || pieces[0] == "https")) {
    scheme = pieces[0];
    address = pieces[1];
  } else {
    return;
  }
  std::vector<std::string> hostPort;
  StringSplit(address, ":", &hostPort);
  std::string host;
  std::string port;
  if (hostPort.size() == 1) {
    host = hostPort[0];
    port = scheme == "https" ? "443" : "80";
  } else if (hostPort.size() == 2) {
    host = hostPort[0];
    port = hostPort[1];
  } else {
    return;
  }
  if (host.empty()) {
    return;
  }
  parts->push_back(scheme);
  parts->push_back(host);
  parts->push_back(port);
}

bool KYTHelper::StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string KYTHelper::PrimaryKeyTypeToString(PrimaryKeyType type) {
  switch (static_cast<int32_t>(type)) {
    case 1: return "PKT_INTEGER";
    case 2: return "PKT_STRING";
    case 3: return "PKT_BINARY";
    default: return unknownEnum(type);
  }
}

std::string KYTHelper::ColumnTypeToString(ColumnType type) {
  switch (static_cast<int32_t>(type)) {
    case 0: return "CT_STRING";
    case 1: return "CT_INTEGER";
    case 2: return "CT_BINARY";
    case 3: return "CT_BOOLEAN";
    case 4: return "CT_DOUBLE";
    default: return unknownEnum(type);
  }
}

std::string KYTHelper::TagTypeToString(int32_t tag) {
  static const char* const kNames[] = {"TAG_ROW_PK",         "TAG_ROW_DATA",          "TAG_CELL",
                                       "TAG_CELL_NAME",      "TAG_CELL_VALUE",        "TAG_CELL_TYPE",
                                       "TAG_CELL_TIMESTAMP", "TAG_DELETE_ROW_MARKER", "TAG_ROW_CHECKSUM",
                                       "TAG_CELL_CHECKSUM"};
  if (tag >= 1 && tag <= 10) return kNames[tag - 1];
  return unknownText("UNKNOWN_TAG(", Int64ToString(tag));
}

std::string KYTHelper::VariantTypeToString(int32_t type) {
  switch (type) {
    case 0: return "VT_INTEGER";
    case 1: return "VT_DOUBLE";
    case 2: return "VT_BOOLEAN";
    case 3: return "VT_STRING";
    case 6: return "VT_NULL";
    case 7: return "VT_BLOB";
    case 9: return "VT_INF_MIN";
    case 10: return "VT_INF_MAX";
    default: return unknownText("UNKNOWN_TYPE(", Int64ToString(type));
  }
}

std::string KYTHelper::CompareOperatorToString(int32_t op) {
  static const char* const kNames[] = {"EQUAL", "NOT_EQUAL", "GREATER_THAN", "GREATER_EQUAL", "LESS_THAN", "LESS_EQUAL"};
  if (op >= 1 && op <= 6) return kNames[op - 1];
  return unknownEnum(op);
}

std::string KYTHelper::LogicOperatorToString(int32_t op) {
  static const char* const kNames[] = {"NOT", "AND", "OR"};
  if (op >= 1 && op <= 3) return kNames[op - 1];
  return unknownEnum(op);
}

std::string KYTHelper::ColumnConditionTypeToString(int32_t type) {
  if (type == 1) return "SINGLE_COLUMN_CONDITION";
  if (type == 2) return "COMPOSITE_COLUMN_CONDITION";
  return unknownEnum(type);
}

std::string KYTHelper::DirectionToString(int32_t direction) {
  if (direction == 0) return "FORWARD";
  if (direction == 1) return "BACKWARD";
  return unknownEnum(direction);
}

}  // namespace corvane::columba
