// nlohmann/json's reading of a JSON text, the independent reading the JSON reply readers are held
// to: a strict RFC 8259 parse through its event interface, kept as a tree in which every member
// of an object stays, duplicates included, in the order written, and every number keeps the
// kind its text gives (an integer literal within the signed or unsigned 64-bit range, or any
// other number). Containers below KeptTree's depth are kept without their contents.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_kept_tree.h"

namespace qvo::fuzz::json {

struct Value {
  enum Type { kNull, kBool, kInteger, kUnsigned, kFloat, kString, kArray, kObject, kDeep } type = kNull;
  bool flag = false;
  int64_t integer = 0;    // kInteger
  uint64_t unsignedValue = 0;  // kUnsigned
  std::string text;        // a string, decoded
  std::vector<Value> items;       // an array's values, an object's member values
  std::vector<std::string> keys;  // an object's member names, one per value

  // An integer literal within the signed 32-bit range, and within the signed 64-bit range.
  bool isInt32() const { return isInt64() && asInt64() >= INT32_MIN && asInt64() <= INT32_MAX; }
  bool isInt64() const {
    return type == kInteger || (type == kUnsigned && unsignedValue <= static_cast<uint64_t>(INT64_MAX));
  }
  int64_t asInt64() const { return type == kInteger ? integer : static_cast<int64_t>(unsignedValue); }
};

class TreeBuilder : public nlohmann::json_sax<nlohmann::json>, public KeptTree<Value> {
 public:
  bool null() override { return add(Value{}); }
  bool boolean(bool b) override {
    Value v;
    v.type = Value::kBool;
    v.flag = b;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t n) override {
    Value v;
    v.type = Value::kInteger;
    v.integer = n;
    return add(std::move(v));
  }
  bool number_unsigned(number_unsigned_t n) override {
    Value v;
    v.type = Value::kUnsigned;
    v.unsignedValue = n;
    return add(std::move(v));
  }
  bool number_float(number_float_t, const string_t& raw) override {
    // RapidJSON refuses a positive exponent past what a double's scale holds even when the value
    // is small ("0e400"): such a text is not judged.
    const std::size_t e = raw.find_first_of("eE");
    if (e != std::string::npos) {
      const std::string digits = raw.substr(raw.find_first_of("0123456789", e));
      const bool negative = raw.find('-', e) != std::string::npos;
      const std::size_t first = digits.find_first_not_of('0');
      if (!negative && first != std::string::npos && (digits.size() - first > 3 || std::stoi(digits.substr(first)) > 300)) {
        unjudged = true;
      }
    }
    Value v;
    v.type = Value::kFloat;
    return add(std::move(v));
  }
  bool string(string_t& s) override {
    Value v;
    v.type = Value::kString;
    v.text = s;
    return add(std::move(v));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Value::kObject); }
  bool key(string_t& k) override { return memberName(k); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::kArray); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }
  std::string error;
  bool unjudged = false;
};

enum class Reading { kRead, kRefused, kUnjudged };

// The text read whole as one JSON value. A byte-order mark: in a text of known length RapidJSON
// passes over its bytes EF, BB and BF each where it stands (so "\xEF" alone goes as well); in a
// zero-terminated text (bom false) it passes over none. nlohmann/json passes over a whole mark,
// so the text it reads begins after what RapidJSON passed over and a mark left there is refused.
// RapidJSON takes a NUL byte where the text may end for the end of the text.
// Strings that are not UTF-8, escapes naming half a surrogate pair, and numbers beyond a double's
// range or scale, the two readers treat apart: such a text is not judged.
inline Reading read(std::string_view text, Value& out, bool bom) {
  for (unsigned char b : {0xEF, 0xBB, 0xBF}) {
    if (bom && !text.empty() && static_cast<unsigned char>(text.front()) == b) text.remove_prefix(1);
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return Reading::kRefused;
  text = text.substr(0, text.find('\0'));
  TreeBuilder builder;
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                            true, false);
  if (builder.unjudged) return Reading::kUnjudged;
  if (ok) {
    out = std::move(builder.root);
    return Reading::kRead;
  }
  // Where nlohmann/json finds a number out of a double's range, RapidJSON may keep infinity.
  const bool lenient = builder.error.find("UTF-8") != std::string::npos ||
                       builder.error.find("surrogate") != std::string::npos ||
                       builder.error.find("overflow") != std::string::npos;
  return lenient ? Reading::kUnjudged : Reading::kRefused;
}

}  // namespace qvo::fuzz::json
