#include "core/object/response/qvdc_listing_reader.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "core/object/response/qvdc_list_objects_inner_response.h"

namespace qvdc_listing {
namespace {

constexpr const char kExpected[] = "Expected: ";
constexpr const char kExpectedThese[] = "Expected these: ";
constexpr const char kEndOfBuffer[] = "Unexpected end of buffer. Expected:";
constexpr const char kGtOrSpace[] = "Expected > or space";
constexpr const char kUnclosed[] = "unclosed tag: ";
constexpr const char kTrueOrFalse[] = "Expected true or false";
constexpr const char kBadNumber[] = "Failed to parse number";

[[noreturn]] void fail(const char* text) { throw ParseError(text); }

[[noreturn]] void fail(const char* text, std::string_view what) {
  std::string message(text);
  message.append(what);
  throw ParseError(message);
}

// ---- word-at-a-time searches ----

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

inline uint64_t load64(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// High bit set in every byte of w that is zero (exact for the lowest such byte).
inline uint64_t zeroBytes(uint64_t w) { return (w - kOnes) & ~w & kHighs; }

// First c in [p, end), or end.
inline const char* findByte(const char* p, const char* end, char c) {
  const uint64_t pattern = kOnes * static_cast<uint8_t>(c);
  while (end - p >= 8) {
    const uint64_t hit = zeroBytes(load64(p) ^ pattern);
    if (hit != 0) return p + (std::countr_zero(hit) >> 3);
    p += 8;
  }
  while (p < end && *p != c) ++p;
  return p;
}

// First ' ' or '>' in [p, end), or end.
inline const char* findNameEnd(const char* p, const char* end) {
  constexpr uint64_t kSpace = kOnes * ' ';
  constexpr uint64_t kGt = kOnes * '>';
  while (end - p >= 8) {
    const uint64_t w = load64(p);
    const uint64_t hit = zeroBytes(w ^ kSpace) | zeroBytes(w ^ kGt);
    if (hit != 0) return p + (std::countr_zero(hit) >> 3);
    p += 8;
  }
  while (p < end && *p != ' ' && *p != '>') ++p;
  return p;
}

inline bool isBlank(char c) { return static_cast<uint8_t>(c) <= 0x20; }

// n bytes at a and b are equal; names are short, so this stays inline (overlapping word loads).
inline bool sameBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (load64(a + i) != load64(b + i)) return false;
    }
    return load64(a + n - 8) == load64(b + n - 8);
  }
  if (n >= 4) {
    uint32_t x, y, u, v;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    std::memcpy(&u, a + n - 4, 4);
    std::memcpy(&v, b + n - 4, 4);
    return x == y && u == v;
  }
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

inline bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

// ---- reading position ----

struct Scan {
  const char* begin;
  const char* p;
  const char* end;

  // Moves onto the first c at or after the position.
  void skipTill(char c) {
    if (p < end && *p == c) return;
    p = findByte(p, end, c);
    if (p == end) fail(kExpected, std::string_view(&c, 1));
  }
  void skipBlanks() {
    while (p < end && isBlank(*p)) ++p;
  }
  // Reads a name from the position up to the first ' ' or '>', and stays on that byte.
  std::string_view readName() {
    const char* nameEnd = findNameEnd(p, end);
    if (nameEnd == end) fail(kGtOrSpace);
    std::string_view name(p, static_cast<size_t>(nameEnd - p));
    p = nameEnd;
    return name;
  }
  // An end tag from the byte after its '<': exactly "/name>".
  void matchEndTag(std::string_view name) {
    if (p == end || *p != '/') fail(kUnclosed, name);
    ++p;
    if (static_cast<size_t>(end - p) <= name.size() || !sameBytes(p, name.data(), name.size())) {
      fail(kUnclosed, name);
    }
    p += name.size();
    if (*p != '>') fail(kExpectedThese, ">");
    ++p;
  }
};

// From the '?' after '<': up to the first '>' that follows a '?' (the opening '?' counts).
void skipProcessingInstruction(Scan& s) {
  do {
    ++s.p;
    s.skipTill('>');
  } while (s.p[-1] != '?');
  ++s.p;
}

// From the first '-' after "<!": up to the first '>' that follows two dashes (the opening ones
// count).
void skipComment(Scan& s) {
  while (!(s.p[-1] == '-' && s.p[-2] == '-')) {
    ++s.p;
    s.skipTill('>');
  }
  ++s.p;
}

// From the '[' after "<!": up to the first ']', which must be followed by "]>".
void skipBracketedSection(Scan& s) {
  ++s.p;
  s.skipTill(']');
  ++s.p;
  if (s.end - s.p < 2) fail(kEndOfBuffer);
  if (s.p[0] != ']' || s.p[1] != '>') fail(kExpectedThese, "]>");
  s.p += 2;
}

// From the byte after "<!": a comment, a bracketed section or a declaration.
void skipBangMarkup(Scan& s) {
  if (s.p != s.end && *s.p == '-') {
    skipComment(s);
  } else if (s.p != s.end && *s.p == '[') {
    skipBracketedSection(s);
  } else {
    s.skipTill('>');
    ++s.p;
  }
}

// State of one record element being read.
struct RecordState {
  std::string_view recordName;
  std::string_view current;
  bool done = false;
};

// Moves on to the next child of the record (its name becomes the current one, the position stays
// on the byte that ended it) or through the record's end tag (done). Markup between children is
// passed over.
void nextElement(Scan& s, RecordState& st) {
  for (;;) {
    s.skipBlanks();
    if (s.p == s.end) fail(kEndOfBuffer);
    if (*s.p != '<') fail(kExpectedThese, "<");
    ++s.p;
    if (s.p != s.end) {
      const char c = *s.p;
      if (c == '/') {
        s.matchEndTag(st.recordName);
        st.done = true;
        return;
      }
      if (c == '?') {
        skipProcessingInstruction(s);
        continue;
      }
      if (c == '!') {
        ++s.p;
        skipBangMarkup(s);
        continue;
      }
    }
    st.current = s.readName();
    return;
  }
}

// Passes over an element that names no member, from the byte that ended its name.
void skipUnknownElement(Scan& s, std::string_view name) {
  s.skipTill('>');
  ++s.p;
  if (s.p[-2] == '/') return;
  const size_t n = name.size();
  for (;;) {
    if (s.p == s.end) fail(kUnclosed, name);
    s.skipTill('>');
    if (static_cast<size_t>(s.p - s.begin) >= n + 2 && s.p[-static_cast<ptrdiff_t>(n) - 2] == '<' &&
        s.p[-static_cast<ptrdiff_t>(n) - 1] == '/' && sameBytes(s.p - n, name.data(), n)) {
      ++s.p;
      return;
    }
    ++s.p;
    s.skipBlanks();
  }
}

// ---- values ----

// First '<' in [p, end) (or end), and in amp the first '&' before it (or nullptr).
inline const char* findContentEnd(const char* p, const char* end, const char*& amp) {
  constexpr uint64_t kLt = kOnes * '<';
  constexpr uint64_t kAmp = kOnes * '&';
  amp = nullptr;
  while (end - p >= 8) {
    const uint64_t w = load64(p);
    const uint64_t hit = zeroBytes(w ^ kLt) | zeroBytes(w ^ kAmp);
    if (hit != 0) {
      const char* at = p + (std::countr_zero(hit) >> 3);
      if (*at == '<') return at;
      amp = at;
      return findByte(at + 1, end, '<');
    }
    p += 8;
  }
  for (; p < end && *p != '<'; ++p) {
    if (*p == '&') {
      amp = p;
      return findByte(p + 1, end, '<');
    }
  }
  return p;
}

// The rest of the start tag, then the content: leading blanks and trailing spaces dropped. Leaves
// the position just past the '<' that ends the content. amp: the content's first '&', or nullptr.
std::string_view readContent(Scan& s, const char*& amp) {
  s.skipTill('>');
  ++s.p;
  s.skipBlanks();
  const char* first = s.p;
  s.p = findContentEnd(s.p, s.end, amp);
  if (s.p == s.end) fail(kExpected, "<");
  const char* last = s.p;
  while (last > first && last[-1] == ' ') --last;
  ++s.p;
  return {first, static_cast<size_t>(last - first)};
}

std::string_view readContent(Scan& s) {
  const char* amp;
  return readContent(s, amp);
}

void appendUtf8(uint32_t n, std::string& out) {
  if (n <= 0x7F) {
    out.push_back(static_cast<char>(n));
  } else if (n <= 0x7FF) {
    const char b[] = {static_cast<char>(0xC0 | (n >> 6)), static_cast<char>(0x80 | (n & 0x3F))};
    out.append(b, 2);
  } else if (n <= 0xFFFF) {
    const char b[] = {static_cast<char>(0xE0 | (n >> 12)), static_cast<char>(0x80 | ((n >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (n & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[] = {static_cast<char>(0xF0 | (n >> 18)), static_cast<char>(0x80 | ((n >> 12) & 0x3F)),
                      static_cast<char>(0x80 | ((n >> 6) & 0x3F)), static_cast<char>(0x80 | (n & 0x3F))};
    out.append(b, 4);
  }
}

constexpr std::array<uint8_t, 256> makeDigitTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 0xFF;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'A' + 10);
  return t;
}
constexpr std::array<uint8_t, 256> kDigits = makeDigitTable();

inline bool startsWith(const char* p, const char* end, std::string_view word) {
  return static_cast<size_t>(end - p) >= word.size() && std::memcmp(p, word.data(), word.size()) == 0;
}

// Decodes the reference at amp (an '&' before end) into out and returns where the text goes on.
// strict: a character reference not closed by ';' fails; otherwise the '&' is kept as a byte.
const char* decodeReference(const char* amp, const char* end, std::string& out, bool strict) {
  const char* q = amp + 1;
  if (q < end) {
    switch (*q) {
      case 'a':
        if (startsWith(q, end, "amp;")) {
          out.push_back('&');
          return q + 4;
        }
        if (startsWith(q, end, "apos;")) {
          out.push_back('\'');
          return q + 5;
        }
        break;
      case 'g':
        if (startsWith(q, end, "gt;")) {
          out.push_back('>');
          return q + 3;
        }
        break;
      case 'l':
        if (startsWith(q, end, "lt;")) {
          out.push_back('<');
          return q + 3;
        }
        break;
      case 'q':
        if (startsWith(q, end, "quot;")) {
          out.push_back('"');
          return q + 5;
        }
        break;
      case '#': {
        const char* d = q + 1;
        uint64_t base = 10;
        if (d < end && *d == 'x') {
          base = 16;
          ++d;
        }
        uint64_t n = 0;
        while (d < end) {
          const uint8_t v = kDigits[static_cast<uint8_t>(*d)];
          if (v >= base) break;
          n = n * base + v;
          ++d;
        }
        if (d < end && *d == ';') {
          appendUtf8(static_cast<uint32_t>(n), out);
          return d + 1;
        }
        if (strict) {
          appendUtf8(static_cast<uint32_t>(n), out);
          if (d == end) fail(kEndOfBuffer);
          fail(kExpectedThese, ";");
        }
        break;
      }
      default:
        break;
    }
  }
  out.push_back('&');
  return amp + 1;
}

// Appends text decoded; amp is its first '&' (nullptr when it has none).
void appendText(std::string_view text, const char* amp, std::string& out, bool strict) {
  const char* p = text.data();
  const char* end = p + text.size();
  if (amp == nullptr || amp >= end) {
    out.append(p, text.size());
    return;
  }
  for (;;) {
    out.append(p, static_cast<size_t>(amp - p));
    if (amp == end) return;
    p = decodeReference(amp, end, out, strict);
    amp = findByte(p, end, '&');
  }
}

void readText(QvoSharedString& member, Scan& s, std::string_view name) {
  member = std::make_shared<std::string>();
  const char* amp;
  const std::string_view content = readContent(s, amp);
  member->reserve(content.size());  // decoding never lengthens the text
  appendText(content, amp, *member, true);
  s.matchEndTag(name);
}

void readView(std::string_view& member, Scan& s, std::string_view name) {
  member = readContent(s);
  s.matchEndTag(name);
}

void readInteger(int64_t& member, Scan& s, std::string_view name) {
  const std::string_view content = readContent(s);
  const char* last = content.data() + content.size();
  int64_t value = 0;
  const auto [stop, ec] = std::from_chars(content.data(), last, value);
  if (ec == std::errc()) member = value;
  if (ec != std::errc() || stop != last) fail(kBadNumber);
  s.matchEndTag(name);
}

void readBoolean(bool& member, Scan& s, std::string_view name) {
  const std::string_view content = readContent(s);
  if (content == "true") {
    member = true;
  } else if (content == "false") {
    member = false;
  } else {
    fail(kTrueOrFalse);
  }
  s.matchEndTag(name);
}

// ---- member tables ----

// A perfect hash of one record's member names, found at compile time: one hash and one
// comparison per look-up, nothing to build at run time.
constexpr uint32_t nameHash(std::string_view n, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(n.size()) * 0x9E3779B1u;
  h ^= static_cast<uint8_t>(n.front()) * seed;
  h ^= static_cast<uint32_t>(static_cast<uint8_t>(n.back())) << 7;
  h ^= static_cast<uint8_t>(n[n.size() / 2]) * (seed >> 5 | 1u);
  return h ^ (h >> 11);
}

template <size_t N>
struct NameTable {
  static constexpr size_t kSlots = 32;
  std::array<std::string_view, N> names{};
  uint32_t seed = 0;
  std::array<int8_t, kSlots> slots{};

  consteval explicit NameTable(const std::array<std::string_view, N>& memberNames) : names(memberNames) {
    for (uint32_t candidate = 1; candidate < 200000; ++candidate) {
      std::array<int8_t, kSlots> trial{};
      for (auto& t : trial) t = -1;
      bool distinct = true;
      for (size_t i = 0; i < N && distinct; ++i) {
        const size_t h = nameHash(names[i], candidate) % kSlots;
        if (trial[h] >= 0) distinct = false;
        trial[h] = static_cast<int8_t>(i);
      }
      if (distinct) {
        seed = candidate;
        slots = trial;
        return;
      }
    }
    throw "no perfect hash for these names";
  }

  // Index of the member named exactly n, or -1.
  constexpr int find(std::string_view n) const {
    if (n.empty()) return -1;
    const int i = slots[nameHash(n, seed) % kSlots];
    if (i < 0) return -1;
    if (std::is_constant_evaluated()) return names[static_cast<size_t>(i)] == n ? i : -1;
    return sameName(names[static_cast<size_t>(i)], n) ? i : -1;
  }
};

constexpr NameTable<11> kPageTable(std::array<std::string_view, 11>{
    "Name", "Prefix", "Marker", "MaxKeys", "Delimiter", "IsTruncated", "NextMarker", "Contents", "Version",
    "DeleteMarker", "CommonPrefixes"});
constexpr NameTable<10> kEntryTable(std::array<std::string_view, 10>{
    "Key", "ETag", "StorageClass", "VersionId", "RestoreInfo", "Size", "LastModified", "IsLatest", "Type",
    "Owner"});
constexpr NameTable<2> kOwnerTable(std::array<std::string_view, 2>{"ID", "DisplayName"});
constexpr NameTable<1> kPrefixTable(std::array<std::string_view, 1>{"Prefix"});

static_assert(kEntryTable.find("Key") == 0 && kEntryTable.find("key") < 0 && kEntryTable.find("Keys") < 0);
static_assert(kPageTable.find("Version") == 8 && kEntryTable.find("VersionId") == 3);
static_assert(kPageTable.find("Key") < 0 && kEntryTable.find("Name") < 0 && kPrefixTable.find("") < 0);

// ---- record walk ----

// Reads one record element, from the byte that ended its name, through its end tag: members in
// declaration order first, then every remaining child by name; children without a member are
// skipped whole.
template <typename Record>
void readRecord(typename Record::Type& record, Scan& s, std::string_view recordName) {
  s.skipTill('>');
  ++s.p;
  RecordState st{recordName, {}, false};
  nextElement(s, st);
  if (st.done) return;
  constexpr auto& table = Record::kTable;
  for (size_t i = 0; i < table.names.size() && !st.done; ++i) {
    if (sameName(st.current, table.names[i])) {
      Record::read(record, i, s, st.current);
      nextElement(s, st);
    }
  }
  while (!st.done) {
    const int i = table.find(st.current);
    if (i >= 0) {
      Record::read(record, static_cast<size_t>(i), s, st.current);
    } else {
      skipUnknownElement(s, st.current);
    }
    nextElement(s, st);
  }
}

// After one element of a run: true when the next sibling has the same name (the position is then
// on the byte that ended that name); otherwise the position is on the '<' of the next markup, or
// at the end of the body.
bool continueRun(Scan& s, std::string_view name) {
  s.skipBlanks();
  if (s.p == s.end) return false;
  if (*s.p != '<') fail(kExpectedThese, "<");
  const char* open = s.p++;
  if (s.p != s.end && (*s.p == '?' || *s.p == '!')) {
    s.p = open;
    return false;
  }
  if (sameName(s.readName(), name)) return true;
  s.p = open;
  return false;
}

struct OwnerRecord {
  using Type = Owner_t;
  static constexpr const auto& kTable = kOwnerTable;
  static void read(Owner_t& owner, size_t i, Scan& s, std::string_view name) {
    readView(i == 0 ? owner.ID : owner.DisplayName, s, name);
  }
};

// A self-closing Owner leaves the member as it was; any other makes a fresh owner first.
void readOwner(std::optional<Owner_t>& member, Scan& s, std::string_view name) {
  s.skipTill('>');
  if (s.p[-1] == '/') {
    ++s.p;
    return;
  }
  member.emplace();
  readRecord<OwnerRecord>(*member, s, name);
}

struct EntryRecord {
  using Type = QvoObjectSummary;
  static constexpr const auto& kTable = kEntryTable;
  static void read(QvoObjectSummary& e, size_t i, Scan& s, std::string_view name) {
    switch (i) {
      case 0: return readText(e.Key, s, name);
      case 1: return readText(e.ETag, s, name);
      case 2: return readText(e.StorageClass, s, name);
      case 3: return readText(e.VersionId, s, name);
      case 4: return readView(e.RestoreInfo, s, name);
      case 5: return readInteger(e.Size, s, name);
      case 6: return readView(e.LastModified, s, name);
      case 7: return readBoolean(e.IsLatest, s, name);
      case 8: return readText(e.Type, s, name);
      default: return readOwner(e.Owner, s, name);
    }
  }
};

struct PrefixRecord {
  using Type = CommonPrefixes_t;
  static constexpr const auto& kTable = kPrefixTable;
  static void read(CommonPrefixes_t& cp, size_t, Scan& s, std::string_view name) { readView(cp.Prefix, s, name); }
};

// One new entry per element of the run, appended before it is read.
template <typename Entry>
void readEntryList(std::shared_ptr<std::vector<std::shared_ptr<Entry>>>& list, Scan& s, std::string_view name) {
  if (!list) list = std::make_shared<std::vector<std::shared_ptr<Entry>>>();
  do {
    list->push_back(std::make_shared<Entry>());
    readRecord<EntryRecord>(*list->back(), s, name);
  } while (continueRun(s, name));
}

void readPrefixList(std::vector<CommonPrefixes_t>& list, Scan& s, std::string_view name) {
  do {
    list.emplace_back();
    readRecord<PrefixRecord>(list.back(), s, name);
  } while (continueRun(s, name));
}

struct PageRecord {
  using Type = QvdcListObjectsInnerResponse;
  static constexpr const auto& kTable = kPageTable;
  static void read(QvdcListObjectsInnerResponse& page, size_t i, Scan& s, std::string_view name) {
    switch (i) {
      case 0: return readText(page.Name, s, name);
      case 1: return readText(page.Prefix, s, name);
      case 2: return readText(page.Marker, s, name);
      case 3: return readInteger(page.MaxKeys, s, name);
      case 4: return readText(page.Delimiter, s, name);
      case 5: return readBoolean(page.IsTruncated, s, name);
      case 6: return readText(page.NextMarker, s, name);
      case 7: return readEntryList(page.Contents, s, name);
      case 8: return readEntryList(page.Version, s, name);
      case 9: return readEntryList(page.DeleteMarker, s, name);
      default: return readPrefixList(page.CommonPrefixes, s, name);
    }
  }
};

constexpr int daysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given proleptic Gregorian date.
constexpr int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

void readPage(QvdcListObjectsInnerResponse& page, const char* begin, const char* end) {
  Scan s{begin, begin, end};
  if (begin == end) fail(kGtOrSpace);
  for (;;) {
    s.skipBlanks();
    if (s.p == s.end) fail(kEndOfBuffer);
    if (*s.p != '<') fail(kExpectedThese, "<");
    ++s.p;
    if (s.p != s.end && *s.p == '?') {
      skipProcessingInstruction(s);
      continue;
    }
    if (s.p != s.end && *s.p == '!') {
      // Before the root only comments are told apart; anything else runs to the next '>'.
      ++s.p;
      if (s.p != s.end && *s.p == '-') {
        skipComment(s);
      } else {
        s.skipTill('>');
        ++s.p;
      }
      continue;
    }
    const std::string_view rootName = s.readName();
    readRecord<PageRecord>(page, s, rootName);
    return;
  }
}

void appendDecoded(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  appendText(text, findByte(text.data(), text.data() + text.size(), '&'), out, false);
}

std::pair<bool, int64_t> parseTimestamp(std::string_view t) {
  constexpr std::pair<bool, int64_t> kRejected{false, 0};
  if (t.size() < 20) return kRejected;
  auto number = [&t](size_t at, size_t digits, int& out) __attribute__((always_inline)) {
    out = 0;
    for (size_t i = at; i < at + digits; ++i) {
      const unsigned d = static_cast<unsigned char>(t[i]) - '0';
      if (d > 9) return false;
      out = out * 10 + static_cast<int>(d);
    }
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!number(0, 4, year) || t[4] != '-' || !number(5, 2, month) || t[7] != '-' || !number(8, 2, day) ||
      t[10] != 'T' || !number(11, 2, hour) || t[13] != ':' || !number(14, 2, minute) || t[16] != ':' ||
      !number(17, 2, second)) {
    return kRejected;
  }
  size_t i = 19;
  if (t[i] == '.') {
    const size_t fraction = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == fraction) return kRejected;
  }
  if (i + 1 != t.size() || t[i] != 'Z') return kRejected;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return kRejected;
  }
  return {true, daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second};
}

}  // namespace qvdc_listing
