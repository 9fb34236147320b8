// Helpers of the token-service client: percent-encoding, Base64, MD5, GMT time texts and XML
// element text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rapidxml {
template <class Ch>
class xml_node;
}  // namespace rapidxml
typedef struct _mxml_node_s mxml_node_t;

class QvoAuthStsUtils {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // A-Z a-z 0-9 - _ . ~ and the safe characters stay; every other byte becomes %XX (uppercase).
  static StrPtr urlEncode(const StrPtr& value, const char* safe);
  static int base64_encode_max_length(int n);
  // Standard alphabet, "=" padding, no terminator; returns the characters written.
  static int base64_encode(const unsigned char* data, int n, char* out);
  // Returns the bytes decoded, -1 (null argument), -2 (bad text) or -3 (no room).
  static int base64_decode(unsigned char* out, const char* text, int n, int capacity);
  // Appends the 16-byte MD5 digest of the data and one zero byte.
  static void md5(const unsigned char* data, unsigned length, std::string& out);
  // Parses the text with the format in GMT into seconds since the epoch; out unchanged on failure.
  static void fast_convertGMTtoTimeStamp(const std::string& text, const std::string& format, int64_t& out);
  static void convertGMTtoTimeStamp(const std::string& text, const std::string& format, int64_t& out);
  // Text of the first direct child element `name` of `node`: 1 with out set; a missing optional
  // child gives the default; -1 for a null node or a missing required child (out unchanged).
  static int getNodeString(rapidxml::xml_node<char>* node, const char* name, StrPtr& out, const StrPtr& def,
                           bool required);
  // Appends the text of the first descendant element `name` (the node itself excluded).
  static void get_xmlnode_value(mxml_node_t* node, const std::string& name, std::string& out);
  static void getErrorCode(mxml_node_t* node, const std::string& name, std::string& out);
  static void getErrorMsg(mxml_node_t* node, const std::string& name, std::string& out);
  static void getRequestId(mxml_node_t* node, const std::string& name, std::string& out);
  // Appends the node's document text.
  static void new_xml_buff(mxml_node_t* node, std::string& out);
  static void release_xml_node(mxml_node_t* node);
};
