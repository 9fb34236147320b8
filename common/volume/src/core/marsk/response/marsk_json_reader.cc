#include "core/marsk/response/marsk_json_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/marsk/response/marsk_inner_responses.h"

namespace {

enum class Kind : uint8_t {
  kOptText,    // optional owned text, decoded; null clears
  kText,       // owned text, decoded; null is a fault
  kOptView,    // optional view of the raw text in the body; null clears
  kView,       // view of the raw text; null is a fault
  kOptBool,
  kOptInt,     // optional signed 64-bit; null clears
  kInt,        // signed 64-bit; null is a fault
  kOptFile,    // optional MarskVolumeFileInfo
  kOptVolume,  // optional MarskVolumeInfo
  kOptFiles,   // optional array of MarskVolumeFileInfo
};

struct Member {
  std::string_view key;
  Kind kind;
  void* (*field)(void* owner);
};

using Table = std::span<const Member>;

// Members are listed in the order the service writes them: the look-up tries the member after the
// one found last, then every member.
const Member* lookup(Table table, std::string_view key, size_t& next) {
  auto matches = [key](const Member& m) {
    if (m.key.size() != key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
      if (m.key[i] != key[i]) return false;
    }
    return true;
  };
  if (next < table.size() && matches(table[next])) return &table[next++];
  for (size_t i = 0; i < table.size(); ++i) {
    if (matches(table[i])) {
      next = i + 1;
      return &table[i];
    }
  }
  return nullptr;
}

#define QVO_MARSK_FIELD(Type, name) [](void* o) -> void* { return &static_cast<Type*>(o)->name; }

Table fileTable() {
  using F = MarskVolumeFileInfo;
  static const std::vector<Member> table = {
      {"Path", Kind::kView, QVO_MARSK_FIELD(F, Path)},
      {"Name", Kind::kView, QVO_MARSK_FIELD(F, Name)},
      {"Type", Kind::kView, QVO_MARSK_FIELD(F, Type)},
      {"Owner", Kind::kOptView, QVO_MARSK_FIELD(F, Owner)},
      {"Group", Kind::kOptView, QVO_MARSK_FIELD(F, Group)},
      {"Permission", Kind::kOptView, QVO_MARSK_FIELD(F, Permission)},
      {"Md5Hash", Kind::kOptView, QVO_MARSK_FIELD(F, Md5Hash)},
      {"ModificationTime", Kind::kOptInt, QVO_MARSK_FIELD(F, ModificationTime)},
      {"AccessTime", Kind::kOptInt, QVO_MARSK_FIELD(F, AccessTime)},
      {"Length", Kind::kOptInt, QVO_MARSK_FIELD(F, Length)},
  };
  return table;
}

Table volumeTable() {
  using V = MarskVolumeInfo;
  static const std::vector<Member> table = {
      {"VolumeId", Kind::kText, QVO_MARSK_FIELD(V, VolumeId)},
      {"TenantId", Kind::kOptInt, QVO_MARSK_FIELD(V, TenantId)},
      {"CreateTime", Kind::kOptInt, QVO_MARSK_FIELD(V, CreateTime)},
      {"UpdateTime", Kind::kOptInt, QVO_MARSK_FIELD(V, UpdateTime)},
      {"CatalogId", Kind::kText, QVO_MARSK_FIELD(V, CatalogId)},
      {"VolumeName", Kind::kText, QVO_MARSK_FIELD(V, VolumeName)},
      {"VolumeType", Kind::kText, QVO_MARSK_FIELD(V, VolumeType)},
      {"Description", Kind::kOptText, QVO_MARSK_FIELD(V, Description)},
      {"StorageLocation", Kind::kText, QVO_MARSK_FIELD(V, StorageLocation)},
      {"KzmRule", Kind::kOptText, QVO_MARSK_FIELD(V, KzmRule)},
      {"RefreshRule", Kind::kText, QVO_MARSK_FIELD(V, RefreshRule)},
      {"LatestRefreshTime", Kind::kOptText, QVO_MARSK_FIELD(V, LatestRefreshTime)},
      {"ObjectTableFullName", Kind::kText, QVO_MARSK_FIELD(V, ObjectTableFullName)},
      {"ObjectTableIdentifier", Kind::kText, QVO_MARSK_FIELD(V, ObjectTableIdentifier)},
      {"ObjectTableLocation", Kind::kOptText, QVO_MARSK_FIELD(V, ObjectTableLocation)},
      {"Owner", Kind::kOptText, QVO_MARSK_FIELD(V, Owner)},
      {"CreateBy", Kind::kOptText, QVO_MARSK_FIELD(V, CreateBy)},
      {"UpdateBy", Kind::kOptText, QVO_MARSK_FIELD(V, UpdateBy)},
  };
  return table;
}

template <class T>
T& at(const Member& m, void* owner) {
  return *static_cast<T*>(m.field(owner));
}

// A JSON string as it stands in the body, between its quotes; `escaped` when it holds a backslash.
struct RawString {
  std::string_view raw;
  bool escaped = false;
};

constexpr bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at p (at least four bytes readable), or -1.
int hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    int d = hexValue(p[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char simpleEscape(char e) {
  switch (e) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return '\0';
  }
}

// The text of a string the reader accepted, escapes decoded.
std::string decode(const RawString& s) {
  if (!s.escaped) return std::string(s.raw);
  std::string out;
  out.reserve(s.raw.size());
  const char* p = s.raw.data();
  const char* end = p + s.raw.size();
  while (p < end) {
    if (*p != '\\') {
      const char* q = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(end - p)));
      if (q == nullptr) q = end;
      out.append(p, q);
      p = q;
      continue;
    }
    char e = p[1];
    if (e != 'u') {
      out += simpleEscape(e);
      p += 2;
      continue;
    }
    unsigned cp = static_cast<unsigned>(hex4(p + 2));
    p += 6;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      unsigned low = static_cast<unsigned>(hex4(p + 2));
      p += 6;
      cp = (((cp - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
    }
    appendUtf8(out, cp);
  }
  return out;
}

// One pass over the body: values are stored into the table's members as they are read, records of
// an array in place, and a string member that is a view points at its raw text in the body. The
// end of the body reads as a NUL byte, and a NUL byte anywhere ends the readable input. Accepted:
// standard JSON whose kept numbers are integers in the signed 64-bit range; members outside the
// table may hold any JSON value and are checked and skipped without recursion.
class Reader {
 public:
  explicit Reader(std::string_view body) : p_(body.data()), end_(body.data() + body.size()) {}

  bool document(Table table, void* root) {
    space();
    return peek() == '{' && object(table, root);
  }

  // True when the body is one JSON string and nothing else.
  bool wholeString(RawString& out) { return peek() == '"' && string(out) && p_ == end_; }

 private:
  char peek() const { return p_ < end_ ? *p_ : '\0'; }
  void space() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }

  // p_ at '{'. Reads the members into `owner` through `table`.
  bool object(Table table, void* owner) {
    ++p_;
    space();
    if (peek() == '}') {
      ++p_;
      return true;
    }
    size_t next = 0;
    for (;;) {
      if (peek() != '"') return false;
      const Member* m = expected(table, next);
      if (m == nullptr) {
        RawString key;
        if (!string(key)) return false;
        m = key.escaped ? lookup(table, decode(key), next) : lookup(table, key.raw, next);
      }
      space();
      if (peek() != ':') return false;
      ++p_;
      space();
      if (!(m != nullptr ? member(*m, owner) : skip())) return false;
      space();
      const char c = peek();
      if (c == '}') {
        ++p_;
        return true;
      }
      if (c != ',') return false;
      ++p_;
      space();
    }
  }

  // The member after the one found last when its quoted name stands at p_ (names hold nothing
  // to decode); p_ then past the closing quote.
  const Member* expected(Table table, size_t& next) {
    if (next >= table.size()) return nullptr;
    const std::string_view name = table[next].key;
    if (static_cast<size_t>(end_ - p_) < name.size() + 2 || p_[name.size() + 1] != '"' ||
        std::memcmp(p_ + 1, name.data(), name.size()) != 0) {
      return nullptr;
    }
    p_ += name.size() + 2;
    return &table[next++];
  }

  // The value of a table member, at p_.
  bool member(const Member& m, void* owner) {
    switch (peek()) {
      case '"': {
        RawString s;
        return string(s) && assignString(m, owner, s);
      }
      case '{':
        if (m.kind == Kind::kOptFile) {
          MarskVolumeFileInfo record;
          if (!object(fileTable(), &record)) return false;
          at<std::optional<MarskVolumeFileInfo>>(m, owner) = record;
          return true;
        }
        if (m.kind == Kind::kOptVolume) {
          MarskVolumeInfo record;
          if (!object(volumeTable(), &record)) return false;
          at<std::optional<MarskVolumeInfo>>(m, owner) = std::move(record);
          return true;
        }
        return false;
      case '[':
        return m.kind == Kind::kOptFiles && records(m, owner);
      case 'n':
        return literal("null") && assignNull(m, owner);
      case 't':
        return literal("true") && assignBool(m, owner, true);
      case 'f':
        return literal("false") && assignBool(m, owner, false);
      default: {
        int64_t v = 0;
        if (!integer(v)) return false;
        if (m.kind == Kind::kOptInt) return at<std::optional<int64_t>>(m, owner) = v, true;
        if (m.kind == Kind::kInt) return at<int64_t>(m, owner) = v, true;
        return false;
      }
    }
  }

  // p_ at '['. The array of records is stored whole once its ']' was read.
  bool records(const Member& m, void* owner) {
    ++p_;
    std::vector<MarskVolumeFileInfo> items;
    items.reserve(objectsAhead());
    space();
    if (peek() == ']') {
      ++p_;
    } else {
      for (;;) {
        if (peek() != '{') return false;  // elements must be objects
        if (!object(fileTable(), &items.emplace_back())) return false;
        space();
        const char c = peek();
        if (c == ']') {
          ++p_;
          break;
        }
        if (c != ',') return false;
        ++p_;
        space();
      }
    }
    at<std::optional<std::vector<MarskVolumeFileInfo>>>(m, owner) = std::move(items);
    return true;
  }

  static bool assignString(const Member& m, void* owner, const RawString& s) {
    switch (m.kind) {
      case Kind::kOptText: at<std::optional<std::string>>(m, owner) = decode(s); return true;
      case Kind::kText: at<std::string>(m, owner) = decode(s); return true;
      case Kind::kOptView: at<std::optional<std::string_view>>(m, owner) = s.raw; return true;
      case Kind::kView: at<std::string_view>(m, owner) = s.raw; return true;
      default: return false;
    }
  }

  static bool assignNull(const Member& m, void* owner) {
    switch (m.kind) {
      case Kind::kOptText: at<std::optional<std::string>>(m, owner).reset(); return true;
      case Kind::kOptView: at<std::optional<std::string_view>>(m, owner).reset(); return true;
      case Kind::kOptBool: at<std::optional<bool>>(m, owner).reset(); return true;
      case Kind::kOptInt: at<std::optional<int64_t>>(m, owner).reset(); return true;
      case Kind::kOptFile: at<std::optional<MarskVolumeFileInfo>>(m, owner).reset(); return true;
      case Kind::kOptVolume: at<std::optional<MarskVolumeInfo>>(m, owner).reset(); return true;
      case Kind::kOptFiles: at<std::optional<std::vector<MarskVolumeFileInfo>>>(m, owner).reset(); return true;
      default: return false;
    }
  }

  static bool assignBool(const Member& m, void* owner, bool b) {
    if (m.kind != Kind::kOptBool) return false;
    at<std::optional<bool>>(m, owner) = b;
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // An integer at p_: '-'? ('0' | [1-9][0-9]*) in the signed 64-bit range. A fraction, an
  // exponent or a value out of range is a fault, as is anything that is not a number.
  bool integer(int64_t& v) {
    const bool minus = peek() == '-';
    if (minus) ++p_;
    const char first = peek();
    uint64_t magnitude = 0;
    bool overflow = false;
    if (first == '0') {
      ++p_;
    } else if (first >= '1' && first <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        const auto d = static_cast<uint64_t>(*p_ - '0');
        if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
        magnitude = magnitude * 10 + d;
        ++p_;
      }
    } else {
      return false;
    }
    const char c = peek();
    if (c == '.' || c == 'e' || c == 'E' || overflow) return false;
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (minus) {
      if (magnitude > kMax + 1) return false;
      v = static_cast<int64_t>(~magnitude + 1);
    } else {
      if (magnitude > kMax) return false;
      v = static_cast<int64_t>(magnitude);
    }
    return true;
  }

  // p_ at '"'. Checks the string and sets its raw extent; p_ ends after the closing quote.
  bool string(RawString& out) {
    const char* begin = ++p_;
    const char* p = begin;
    for (;;) {
#if defined(__SSE2__)
      // Sixteen bytes at a time up to the first quote, backslash or control byte.
      const __m128i quote = _mm_set1_epi8('"');
      const __m128i backslash = _mm_set1_epi8('\\');
      const __m128i control = _mm_set1_epi8(0x1F);
      while (end_ - p >= 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(s, quote), _mm_cmpeq_epi8(s, backslash)),
                                         _mm_cmpeq_epi8(_mm_max_epu8(s, control), control));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) {
          p += __builtin_ctz(static_cast<unsigned>(mask));
          break;
        }
        p += 16;
      }
#endif
      while (p < end_ && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
      if (p >= end_) return false;
      const char c = *p;
      if (c == '"') {
        out.raw = std::string_view(begin, static_cast<size_t>(p - begin));
        p_ = p + 1;
        return true;
      }
      if (c != '\\') return false;  // a control byte
      out.escaped = true;
      const size_t left = static_cast<size_t>(end_ - p);
      if (left < 2) return false;
      const char e = p[1];
      if (e != 'u') {
        if (simpleEscape(e) == '\0') return false;
        p += 2;
        continue;
      }
      if (left < 6) return false;
      const int cp = hex4(p + 2);
      if (cp < 0) return false;
      p += 6;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (end_ - p < 6 || p[0] != '\\' || p[1] != 'u') return false;
        const int low = hex4(p + 2);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        p += 6;
      }
    }
  }

  // Checks and passes over one value of any kind, at p_.
  bool skip() {
    std::string open;  // the brackets not yet closed, innermost last
    for (;;) {
      const char c = peek();
      if (c == '{' || c == '[') {
        ++p_;
        space();
        if (peek() == (c == '{' ? '}' : ']')) {
          ++p_;
        } else {
          open += c;
          if (c == '{' && !skipKey()) return false;
          continue;
        }
      } else if (!skipScalar()) {
        return false;
      }
      // After a value: the next one, or the ends of the containers that close here.
      for (;;) {
        if (open.empty()) return true;
        space();
        const char d = peek();
        if (d == ',') {
          ++p_;
          space();
          if (open.back() == '{' && !skipKey()) return false;
          break;
        }
        if (d != (open.back() == '{' ? '}' : ']')) return false;
        ++p_;
        open.pop_back();
      }
    }
  }

  bool skipScalar() {
    switch (peek()) {
      case '"': {
        RawString s;
        return string(s);
      }
      case 'n': return literal("null");
      case 't': return literal("true");
      case 'f': return literal("false");
      default: return number();
    }
  }

  // Any JSON number at p_: '-'? ('0' | [1-9][0-9]*) ('.' [0-9]+)? ([eE] [+-]? [0-9]+)?, of any
  // magnitude (a member that is not kept may hold one).
  bool number() {
    auto digits = [this] {
      const char* start = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ != start;
    };
    if (peek() == '-') ++p_;
    if (peek() == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (peek() == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++p_;
      if (peek() == '+' || peek() == '-') ++p_;
      if (!digits()) return false;
    }
    return true;
  }

  // A key and its ':' inside a skipped object; p_ then at the value.
  bool skipKey() {
    if (peek() != '"') return false;
    RawString key;
    if (!string(key)) return false;
    space();
    if (peek() != ':') return false;
    ++p_;
    space();
    return true;
  }

  // At most as many objects as opening braces follow: the records of a listing are placed once,
  // not moved at each growth of a large array. Capped: a reply full of braces reserves no more.
  size_t objectsAhead() const {
    constexpr size_t kMaxReserved = size_t{1} << 16;
    size_t count = 0;
    const char* p = p_;
    while (count < kMaxReserved &&
           (p = static_cast<const char*>(std::memchr(p, '{', static_cast<size_t>(end_ - p)))) != nullptr) {
      ++count;
      ++p;
    }
    return count;
  }

  const char* p_;
  const char* end_;
};

// Larger bodies are refused unread.
constexpr size_t kMaxBodyBytes = size_t{256} << 20;

bool readDocument(std::string& body, Table table, void* root) {
  if (body.size() > kMaxBodyBytes) return false;
  try {
    return Reader(body).document(table, root);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

#define QVO_MARSK_ENVELOPE(R)                                          \
  {"Code", Kind::kOptText, QVO_MARSK_FIELD(R, Code)},                   \
      {"Message", Kind::kOptText, QVO_MARSK_FIELD(R, Message)},         \
      {"Success", Kind::kOptBool, QVO_MARSK_FIELD(R, Success)},         \
      {"RequestId", Kind::kOptText, QVO_MARSK_FIELD(R, RequestId)}

bool MarskJsonReader::read(std::string& body, MarskInitVolumeInnerResponse& reply) {
  using R = MarskInitVolumeInnerResponse;
  static const std::vector<Member> table = {QVO_MARSK_ENVELOPE(R), {"Volume", Kind::kOptVolume, QVO_MARSK_FIELD(R, Volume)}};
  return readDocument(body, table, &reply);
}

bool MarskJsonReader::read(std::string& body, MarskGetVolumeFileInfoInnerResponse& reply) {
  using R = MarskGetVolumeFileInfoInnerResponse;
  static const std::vector<Member> table = {QVO_MARSK_ENVELOPE(R),
                                            {"FileStatus", Kind::kOptFile, QVO_MARSK_FIELD(R, FileStatus)}};
  return readDocument(body, table, &reply);
}

bool MarskJsonReader::read(std::string& body, MarskListVolumeFilesInnerResponse& reply) {
  using R = MarskListVolumeFilesInnerResponse;
  static const std::vector<Member> table = {QVO_MARSK_ENVELOPE(R),
                                            {"FileStatuses", Kind::kOptFiles, QVO_MARSK_FIELD(R, FileStatuses)}};
  return readDocument(body, table, &reply);
}

bool MarskJsonReader::read(std::string& body, MarskListVolumeFilesBatchInnerResponse& reply) {
  using R = MarskListVolumeFilesBatchInnerResponse;
  static const std::vector<Member> table = {
      QVO_MARSK_ENVELOPE(R),
      {"FileStatuses", Kind::kOptFiles, QVO_MARSK_FIELD(R, FileStatuses)},
      {"NextContinuationToken", Kind::kOptText, QVO_MARSK_FIELD(R, NextContinuationToken)},
      {"RemainingEntries", Kind::kInt, QVO_MARSK_FIELD(R, RemainingEntries)},
  };
  return readDocument(body, table, &reply);
}

std::string MarskJsonReader::decodeText(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string quoted;
  quoted.reserve(raw.size() + 2);
  quoted.append("\"").append(raw).append("\"");
  RawString s;
  if (!Reader(quoted).wholeString(s)) return std::string(raw);
  return decode(s);
}
