// A reader's result written out as named lines, once from what the library read and once from
// the independent reading of the same bytes; a target aborts when the two differ, printing the
// first line where they part.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvo::fuzz {

class Fields {
 public:
  void put(std::string name, std::string value) { lines_.emplace_back(std::move(name), std::move(value)); }
  // A shared text: absent and empty are told apart.
  void text(std::string name, const std::shared_ptr<std::string>& value) {
    put(std::move(name), value == nullptr ? std::string("(null)") : "'" + *value + "'");
  }
  void text(std::string name, std::string_view value) { put(std::move(name), "'" + std::string(value) + "'"); }
  void number(std::string name, int64_t value) { put(std::move(name), std::to_string(value)); }
  void unsignedNumber(std::string name, uint64_t value) { put(std::move(name), std::to_string(value)); }
  void flag(std::string name, bool value) { put(std::move(name), value ? "true" : "false"); }

  const std::vector<std::pair<std::string, std::string>>& lines() const { return lines_; }
  bool operator==(const Fields& other) const { return lines_ == other.lines_; }

 private:
  std::vector<std::pair<std::string, std::string>> lines_;
};

// A text that may be absent, as the readers' shared strings and the rules' results hold one.
inline std::optional<std::string> got(const std::shared_ptr<std::string>& s) {
  return s ? std::optional<std::string>(*s) : std::nullopt;
}
inline void putText(Fields& f, const std::string& name, const std::optional<std::string>& t) {
  if (t) {
    f.text(name, std::string_view(*t));
  } else {
    f.put(name, "(null)");
  }
}

// Printable form of bytes for the report: controls and bytes above 0x7e as \xNN.
inline std::string shown(std::string_view text, std::size_t limit = 200) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7e) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

// Aborts when the library's lines (got) are not the independent reading's (want).
inline void sameFields(const Fields& want, const Fields& got, const char* reader) {
  if (want == got) return;
  const auto& w = want.lines();
  const auto& g = got.lines();
  std::size_t i = 0;
  while (i < w.size() && i < g.size() && w[i] == g[i]) ++i;
  std::fprintf(stderr, "fuzz property failed: %s reads otherwise than the bytes say, at line %zu\n", reader, i);
  std::fprintf(stderr, "  bytes say: %s\n",
               i < w.size() ? (w[i].first + " = " + shown(w[i].second)).c_str() : "(no more lines)");
  std::fprintf(stderr, "  library:   %s\n",
               i < g.size() ? (g[i].first + " = " + shown(g[i].second)).c_str() : "(no more lines)");
  std::abort();
}

}  // namespace qvo::fuzz
