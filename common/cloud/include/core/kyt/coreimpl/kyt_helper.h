// Stateless helpers of the wide-table SDK: time texts, identifiers, digests, Base64, URL coding,
// string utilities, endpoint parsing and the printable names of the SDK's enumerations and of
// the PlainBuffer tags and value types. Every function is static and may run on any thread.
// Functions with a string out-pointer do nothing (or return false) when it is null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::columba {

enum PrimaryKeyType : int32_t;
enum ColumnType : int32_t;

class KYTHelper {
 public:
  KYTHelper() = delete;

  static std::string UUIDString();
  // UTC "YYYY-MM-DDTHH:MM:SS.ffffffZ", 27 characters.
  static std::string ISO8601TimeString();
  static int64_t LocalTimeInSecond();
  // "%a, %d %b %Y %H:%M:%S GMT" as UTC seconds since the epoch; -1 when the text does not match.
  static int64_t UTCString2LocalTime(const std::string& text);

  static void StringToLower(const std::string& in, std::string* out);
  static std::string StringToLower(const std::string& in);
  // Removes leading and trailing spaces, carriage returns and line feeds (tabs stay).
  static void StringTrim(std::string* text);
  static std::string StringTrim(const std::string& text);

  static bool Base64Encode(const std::string& data, std::string* encoded);
  // Decodes at most 1 MiB of output; decoding stops at the first byte outside the alphabet.
  static bool Base64Decode(const std::string& text, std::string* decoded);
  static void MD5String(const std::string& data, std::string* digest);
  static void HmacSha1(const std::string& key, const std::string& data, std::string* mac);

  static char Dec2HexChar(int16_t n);
  static int16_t HexChar2Dec(char c);
  static void EncodeURL(const std::string& in, std::string* out);
  static std::string EncodeURL(const std::string& in);
  // Appends to out without clearing it.
  static void DecodeURL(const std::string& in, std::string* out);
  static std::string DecodeURL(const std::string& in);

  static int64_t StringToInt64(const std::string& text);
  static std::string Int64ToString(int64_t value);
  static std::string BoolToString(bool value);
  static void StringSplit(const std::string& text, const std::string& delimiter, std::vector<std::string>* out);
  // [scheme, host, port] on success; empty on an endpoint that cannot be split.
  static void ParseEndpoint(const std::string& endpoint, std::vector<std::string>* parts);
  static bool StartsWith(const std::string& text, const std::string& prefix);

  // Printable names; values without a name give "UNKNOWN_TYPE(n)" or "UNKNOWN_TAG(n)".
  static std::string PrimaryKeyTypeToString(PrimaryKeyType type);
  static std::string ColumnTypeToString(ColumnType type);
  static std::string TagTypeToString(int32_t tag);
  static std::string VariantTypeToString(int32_t type);
  static std::string CompareOperatorToString(int32_t op);
  static std::string LogicOperatorToString(int32_t op);
  static std::string ColumnConditionTypeToString(int32_t type);
  static std::string DirectionToString(int32_t direction);
};

}  // namespace corvane::columba
