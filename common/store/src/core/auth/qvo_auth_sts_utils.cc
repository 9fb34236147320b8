/*
 * Helpers for token-service requests and replies: percent encoding, base64, MD5, time parsing and
 * reading XML through both mxml and rapidxml. They keep no state apart from a time zone that is
 * loaded once. Results mostly go to output parameters. On failure several of these stay as they
 * were, and the string ones are appended to, so a caller should set a starting value first.
 */
#include "core/auth/qvo_auth_sts_utils.h"

#include <cctz/time_zone.h>
#include <mxml.h>
#include <openssl/evp.h>
#include <rapidxml/rapidxml.hpp>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/vev2_glog.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for a character outside the alphabet, '=' included, so the decoder has to look for
// padding before it asks for a value.
int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The ranges are spelled out instead of using isalnum, so the locale cannot change which bytes
// stay unescaped.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

const cctz::time_zone& gmtZone() {
  static const cctz::time_zone zone = [] {
    cctz::time_zone tz;
    // UTC stands in when the zone cannot be loaded, so parsing works without zone data.
    if (!cctz::load_time_zone("GMT", &tz)) tz = cctz::utc_time_zone();
    return tz;
  }();
  return zone;
}

}  // namespace

QvoAuthStsUtils::StrPtr QvoAuthStsUtils::urlEncode(const StrPtr& value, const char* safe) {
  auto out = std::make_shared<std::string>();
  if (!value) return out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  out->reserve(value->size() * 3);
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 up. Escaping goes byte by
  // byte: a space becomes %20, and a two-byte UTF-8 letter becomes two escapes.
  for (unsigned char c : *value) {
    // strchr also finds the terminating zero of the safe list, so a zero byte is excluded before
    // the search.
    if (unreserved(c) || (safe != nullptr && c != 0 && std::strchr(safe, c) != nullptr)) {
      out->push_back(static_cast<char>(c));
    } else {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 0x0f]);
    }
  }
  return out;
}

// Four characters for a started group of three bytes, plus one spare for a terminator: n = 4 gives
// 6 / 3 * 4 + 1 = 9.
int QvoAuthStsUtils::base64_encode_max_length(int n) { return (n + 2) / 3 * 4 + 1; }

// Returns the number of characters written and adds no terminator. "Man" becomes "TWFu".
int QvoAuthStsUtils::base64_encode(const unsigned char* data, int n, char* out) {
  int o = 0;
  int i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out[o++] = kBase64[(v >> 18) & 63];
    out[o++] = kBase64[(v >> 12) & 63];
    out[o++] = kBase64[(v >> 6) & 63];
    out[o++] = kBase64[v & 63];
  }
  // One byte left over gives two characters and "==", two give three characters and "=". "M"
  // becomes "TQ==".
  int rest = n - i;
  if (rest > 0) {
    uint32_t v = uint32_t(data[i]) << 16;
    if (rest == 2) v |= uint32_t(data[i + 1]) << 8;
    out[o++] = kBase64[(v >> 18) & 63];
    out[o++] = kBase64[(v >> 12) & 63];
    out[o++] = rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return o;
}

// Returns the decoded length, -1 for a null pointer, -2 for malformed text and -3 when the output
// is full. A capacity of zero or less switches the bound check off, so the caller must then
// provide n / 4 * 3 + 1 bytes.
int QvoAuthStsUtils::base64_decode(unsigned char* out, const char* text, int n, int capacity) {
  if (out == nullptr || text == nullptr) return -1;
  if (capacity > 0) std::memset(out, 0, static_cast<size_t>(capacity));
  int o = 0;
  auto put = [&](unsigned char b) {
    // One byte stays free for the terminator, so a capacity of 4 takes three bytes.
    if (capacity > 0 && o + 1 >= capacity) return false;
    out[o++] = b;
    return true;
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const auto* g = reinterpret_cast<const unsigned char*>(text + i);
    int a = base64Value(g[0]);
    int b = base64Value(g[1]);
    if (a < 0 || b < 0) {
      out[0] = 0;
      return -2;
    }
    if (!put(static_cast<unsigned char>((a << 2) | (b >> 4)))) {
      out[0] = 0;
      return -3;
    }
    // Padding ends the text. In "TQ==", 19 << 2 | 16 >> 4 gives 77, which is 'M'.
    if (g[2] == '=') break;
    int c = base64Value(g[2]);
    if (c < 0) {
      out[0] = 0;
      return -2;
    }
    if (!put(static_cast<unsigned char>(((b & 15) << 4) | (c >> 2)))) {
      out[0] = 0;
      return -3;
    }
    if (g[3] == '=') break;
    int d = base64Value(g[3]);
    if (d < 0) {
      out[0] = 0;
      return -2;
    }
    if (!put(static_cast<unsigned char>(((c & 3) << 6) | d))) {
      out[0] = 0;
      return -3;
    }
  }
  // A break at padding leaves i at the start of that group, so i + 4 <= n still holds. When the
  // loop runs out instead, one to three remaining characters are an incomplete group: "TWFuTQ"
  // gives -2.
  bool endedByPadding = i + 4 <= n;
  if (!endedByPadding && i < n) {
    out[0] = 0;
    return -2;
  }
  out[o] = 0;
  return o;
}

// Appends 16 raw bytes and a zero byte, 17 in total. A failed digest appends nothing.
void QvoAuthStsUtils::md5(const unsigned char* data, unsigned length, std::string& out) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data, length, digest, &len, EVP_md5(), nullptr) != 1 || len != 16) return;
  out.append(reinterpret_cast<const char*>(digest), 16);
  out.push_back('\0');
}

void QvoAuthStsUtils::fast_convertGMTtoTimeStamp(const std::string& text, const std::string& format, int64_t& out) {
  std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds> tp;
  // The GMT zone applies when the text itself carries no offset. After a failure out keeps its
  // earlier value, and the log is the one other sign.
  if (!cctz::parse(format, text, gmtZone(), &tp)) {
    LOG(WARNING) << "Failed to parse time " << text << " format " << format;
    return;
  }
  out = tp.time_since_epoch().count();
}

void QvoAuthStsUtils::convertGMTtoTimeStamp(const std::string& text, const std::string& format, int64_t& out) {
  fast_convertGMTtoTimeStamp(text, format, out);
}

// Looks at direct children. A return of 1 means out was set, possibly to the default; after -1 it
// is unchanged.
int QvoAuthStsUtils::getNodeString(rapidxml::xml_node<char>* node, const char* name, StrPtr& out, const StrPtr& def,
                                   bool required) {
  if (node == nullptr) {
    LOG(INFO) << "getNodeString" << " Bad Rest Response";
    return -1;
  }
  const size_t nameSize = std::strlen(name);
  for (auto* child = node->first_node(); child != nullptr; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    // Lengths are compared first because rapidxml names need not end in a zero byte.
    if (child->name_size() == nameSize && std::memcmp(child->name(), name, nameSize) == 0) {
      out = std::make_shared<std::string>(child->value(), child->value_size());
      return 1;
    }
  }
  if (required) {
    LOG(WARNING) << "getNodeString" << " Not Found required value : " << name;
    return -1;
  }
  out = def;
  return 1;
}

void QvoAuthStsUtils::get_xmlnode_value(mxml_node_t* node, const std::string& name, std::string& out) {
  if (node == nullptr) return;
  mxml_node_t* found = mxmlFindElement(node, node, name.c_str(), nullptr, nullptr, MXML_DESCEND);
  // The start node itself does not count as a match.
  if (found == nullptr || found == node) return;
  mxml_node_t* child = mxmlGetFirstChild(found);
  if (child == nullptr) return;
  // How the document was loaded decides whether text sits in opaque or text nodes, so both are
  // tried.
  const char* text = mxmlGetOpaque(child);
  if (text == nullptr) text = mxmlGetText(child, nullptr);
  if (text != nullptr) out += text;
}

void QvoAuthStsUtils::getErrorCode(mxml_node_t* node, const std::string& name, std::string& out) {
  get_xmlnode_value(node, name, out);
}

void QvoAuthStsUtils::getErrorMsg(mxml_node_t* node, const std::string& name, std::string& out) {
  get_xmlnode_value(node, name, out);
}

void QvoAuthStsUtils::getRequestId(mxml_node_t* node, const std::string& name, std::string& out) {
  get_xmlnode_value(node, name, out);
}

void QvoAuthStsUtils::new_xml_buff(mxml_node_t* node, std::string& out) {
  if (node == nullptr) return;
  std::vector<char> buffer(8192);
  int n = mxmlSaveString(node, buffer.data(), static_cast<int>(buffer.size()), MXML_NO_CALLBACK);
  if (n <= 0) return;
  // mxmlSaveString returns the full length even when the buffer was too small, so a second pass
  // with that length plus a terminator gets the whole text.
  if (n > 8190) {
    buffer.assign(static_cast<size_t>(n) + 1, '\0');
    n = mxmlSaveString(node, buffer.data(), n + 1, MXML_NO_CALLBACK);
    if (n <= 0) return;
  }
  out.append(buffer.data(), static_cast<size_t>(n));
}

void QvoAuthStsUtils::release_xml_node(mxml_node_t* node) {
  // mxmlDelete frees the children too, so pointers into the tree are dead afterwards.
  if (node != nullptr) mxmlDelete(node);
}
