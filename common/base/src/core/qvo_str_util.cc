/*
 * Makes, compares, edits, splits and parses strings held by shared pointer, with null as an
 * accepted input: toPtr and concat turn it into a new empty string, and the parsers return false.
 * In-place editors such as trim, toLower and append change the string that other holders of the
 * pointer see, while toTrim and concat leave their input alone. The splitString overloads meet in
 * splitInto, which appends to the caller's list without clearing it. The parsers write their
 * output argument only on success. The end key tail is built on first use and shared between
 * threads through an atomic pointer.
 */
#include "core/qvo_str_util.h"

#include <strings.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kEndKeyTailSize = 18;
constexpr char kWhiteSpace[] = " \t\n\v\f\r";

std::atomic<std::string*> gEndKeyTail{nullptr};

// The size check comes first so that one index is valid for both strings. The casts to unsigned
// char matter because std::tolower is undefined for negative values other than EOF, which bytes
// above 0x7F would become where char is signed.
bool lowerEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Appends the pieces of s cut at every occurrence of delim (at most maxSplits cuts, negative for
// no limit), each passed through toTrim; empty pieces are kept only when keepEmpty is set.
void splitInto(const std::string& s, const char* delim, long maxSplits, bool keepEmpty, QvoStrings& out) {
  // Without a delimiter the whole string is one piece, and an empty one is dropped whatever
  // keepEmpty says.
  if (delim == nullptr || *delim == '\0') {
    std::string piece = QvoStrUtil::toTrim(s);
    if (!piece.empty()) out.push_back(QvoStrUtil::moveToPtr(std::move(piece)));
    out.shrink_to_fit();
    return;
  }
  const size_t dlen = std::strlen(delim);
  size_t start = 0;
  long splits = 0;
  // The loop ends as soon as start reaches the end of s, so nothing is added after a final
  // delimiter: "a,,b," with keepEmpty gives "a", "" and "b".
  while (start < s.size()) {
    // Once maxSplits cuts are made, the search is skipped and the rest becomes the last piece,
    // delimiters included. With maxSplits 1, "a,b,c" gives "a" and "b,c".
    size_t pos = (maxSplits >= 0 && splits >= maxSplits) ? std::string::npos : s.find(delim, start, dlen);
    size_t end = pos == std::string::npos ? s.size() : pos;
    std::string piece = QvoStrUtil::toTrim(s.substr(start, end - start));
    // toTrim returns text made only of spaces unchanged, so such a piece is not empty here and is
    // kept even without keepEmpty.
    if (keepEmpty || !piece.empty()) out.push_back(QvoStrUtil::moveToPtr(std::move(piece)));
    if (pos == std::string::npos) break;
    ++splits;
    start = pos + dlen;
  }
  out.shrink_to_fit();
}

// Leading decimal integer as the standard library's stoll reads it.
bool parseLeadingInteger(const QvoSharedString& s, long long& v) {
  if (QvoStrUtil::isEmpty(s)) return false;
  const char* begin = s->c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
  // make a good number look out of range.
  errno = 0;
  long long r = std::strtoll(begin, &end, 10);
  // end stays at begin when no number was found. Text after the digits is ignored: "12abc" gives
  // 12, while "abc" fails.
  if (end == begin || errno == ERANGE) return false;
  v = r;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- making values

QvoSharedString QvoStrUtil::toPtr() { return std::make_shared<std::string>(); }

QvoSharedString QvoStrUtil::toPtr(const char* s) {
  return s == nullptr ? std::make_shared<std::string>() : std::make_shared<std::string>(s);
}

// Copies exactly len bytes without looking for a terminator, so embedded NULs survive and s must
// have at least len readable bytes. Null, zero or negative lengths give an empty string, and the
// check has to precede the cast, which would turn -1 into a huge size.
QvoSharedString QvoStrUtil::toPtr(const char* s, int64_t len) {
  if (s == nullptr || len <= 0) return std::make_shared<std::string>();
  return std::make_shared<std::string>(s, static_cast<size_t>(len));
}

QvoSharedString QvoStrUtil::toPtr(const std::string& s) { return std::make_shared<std::string>(s); }

QvoSharedString QvoStrUtil::toPtr(std::string_view s) { return std::make_shared<std::string>(s); }

QvoSharedString QvoStrUtil::moveToPtr(std::string&& s) { return std::make_shared<std::string>(std::move(s)); }

// Copies the text rather than the pointer, so the result can be edited without changing the
// source. The concat overload with a C string on the right relies on this.
QvoSharedString QvoStrUtil::toPtr(const QvoSharedString& s) {
  return s == nullptr ? std::make_shared<std::string>() : std::make_shared<std::string>(*s);
}

QvoSharedString QvoStrUtil::toPtr(int32_t v) { return std::make_shared<std::string>(std::to_string(v)); }

QvoSharedString QvoStrUtil::toPtr(int64_t v) { return std::make_shared<std::string>(std::to_string(v)); }

QvoSharedString QvoStrUtil::toPtr(size_t count, char c) { return std::make_shared<std::string>(count, c); }

QvoStringsPtr QvoStrUtil::makeStrings() { return std::make_shared<QvoStrings>(); }

QvoStringsPtr QvoStrUtil::asStringsPtr(const QvoStrings& list) { return std::make_shared<QvoStrings>(list); }

QvoStringPairMapPtr QvoStrUtil::asStringPairMapPtr(const QvoStrings& list) {
  auto map = std::make_shared<QvoStringPairMap>();
  // Elements are read as key, value, key, value. The bound i + 1 < size leaves out a last key
  // without a value: five elements give the pairs 0-1 and 2-3.
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    map->emplace(list[i], list[i + 1]);  // an earlier pair with the same key stays
  }
  return map;
}

// Returns a string of kEndKeyTailSize bytes of 0x7F. The published string is not deleted here, so
// the reference stays valid for callers on other threads.
const std::string& QvoStrUtil::getEndKeyTail() {
  std::string* tail = gEndKeyTail.load();
  if (tail != nullptr) return *tail;
  auto* fresh = new std::string(kEndKeyTailSize, static_cast<char>(0x7F));
  std::string* expected = nullptr;
  // Threads may race to build the string, but one exchange wins. A loser gets the winner's pointer
  // in expected and deletes its own copy. The strong form is needed: a weak one may fail
  // spuriously with expected still null, and the last line would then dereference null.
  if (gEndKeyTail.compare_exchange_strong(expected, fresh)) return *fresh;
  delete fresh;
  return *expected;
}

// ---------------------------------------------------------------- reading and printing

bool QvoStrUtil::isEmpty(const QvoSharedString& s) { return s == nullptr || s->empty(); }

bool QvoStrUtil::isEmpty(const char* s) { return s == nullptr || *s == '\0'; }

bool QvoStrUtil::isEmpty(const QvoStringsPtr& list) { return list == nullptr || list->empty(); }

size_t QvoStrUtil::strSize(const QvoSharedString& s) { return s == nullptr ? 0 : s->size(); }

const char* QvoStrUtil::toCStr(const QvoSharedString& s) { return s == nullptr ? "" : s->c_str(); }

const char* QvoStrUtil::toCtrAllowingEmpty(const QvoSharedString& s) { return toCStr(s); }

std::string QvoStrUtil::toStrAllowingEmtpy(const QvoSharedString& s) { return s == nullptr ? std::string() : *s; }

const char* QvoStrUtil::toPrint(const QvoSharedString& s) { return s == nullptr ? "<null>" : s->c_str(); }

const char* QvoStrUtil::toPrint(const char* s) { return s == nullptr ? "<null>" : s; }

const char* QvoStrUtil::trueOrFalse(bool b) { return b ? "true" : "false"; }

// Accepts just these four spellings, so "tRUE" is false here although strToBool reads it as true.
bool QvoStrUtil::isTrue(const QvoSharedString& s) {
  if (s == nullptr) return false;
  return *s == "true" || *s == "1" || *s == "TRUE" || *s == "True";
}

// ---------------------------------------------------------------- comparing and searching

bool QvoStrUtil::equals(const QvoSharedString& a, const char* b) {
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  // strcmp stops at the first NUL, so a string holding "ab\0c" equals "ab" here, while the
  // overloads that compare two std::string values see the full length.
  return std::strcmp(a->c_str(), b) == 0;
}

bool QvoStrUtil::equals(const QvoSharedString& a, const QvoSharedString& b) {
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  return *a == *b;
}

bool QvoStrUtil::equals(const QvoSharedString& a, const std::string& b) { return a != nullptr && *a == b; }

bool QvoStrUtil::equals(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

bool QvoStrUtil::equalsIgnoreCase(const QvoSharedString& a, const char* b) {
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  return ::strcasecmp(a->c_str(), b) == 0;
}

bool QvoStrUtil::equalsIgnoreCase(const QvoSharedString& a, const QvoSharedString& b) {
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  return lowerEquals(*a, *b);
}

bool QvoStrUtil::equalsIgnoreCase(const std::string& a, const std::string& b) { return lowerEquals(a, b); }

bool QvoStrUtil::startsWith(const char* s, const char* prefix) {
  if (s == nullptr || prefix == nullptr) return false;
  return std::string_view(s).starts_with(prefix);
}

bool QvoStrUtil::endsWith(const char* s, const char* suffix) {
  if (s == nullptr || suffix == nullptr) return false;
  return std::string_view(s).ends_with(suffix);
}

bool QvoStrUtil::contains(const char* s, const char* pattern) {
  if (s == nullptr || pattern == nullptr) return false;
  return std::strstr(s, pattern) != nullptr;
}

bool QvoStrUtil::startsWith(const QvoSharedString& s, const char* prefix) {
  return s != nullptr && startsWith(s->c_str(), prefix);
}

bool QvoStrUtil::endsWith(const QvoSharedString& s, const char* suffix) {
  return s != nullptr && endsWith(s->c_str(), suffix);
}

bool QvoStrUtil::contains(const QvoSharedString& s, const char* pattern) {
  return s != nullptr && contains(s->c_str(), pattern);
}

bool QvoStrUtil::contains(const std::string& s, const std::string& pattern) {
  return s.find(pattern) != std::string::npos;
}

bool QvoStrUtil::isEndWith(const std::string& s, const std::string& suffix) {
  size_t pos = s.rfind(suffix);
  // pos > 0 demands at least one character before the suffix: "xabc" ends with "abc" at position
  // 1, but "abc" itself, found at 0, gives false. The endsWith overloads accept that equal case.
  return pos != std::string::npos && pos > 0 && pos + suffix.size() == s.size();
}

bool QvoStrUtil::binaryEndsWith(const char* buf, size_t len, const char* suffix, size_t suffixLen) {
  if (buf == nullptr || suffix == nullptr) return false;
  // Must come before the subtraction below, since len - suffixLen is unsigned and would wrap to a
  // huge offset.
  if (len < suffixLen) return false;
  return suffixLen == 0 || std::memcmp(buf + (len - suffixLen), suffix, suffixLen) == 0;
}

// Returns the first entry whose text equals s, passing over null entries. For a null list the
// iterator is the end of a static empty list, so callers must test the list for null before
// comparing the result with an end of their own.
QvoStrings::const_iterator QvoStrUtil::findFromList(const QvoStringsPtr& list, const std::string& s) {
  static const QvoStrings kNone;
  if (list == nullptr) return kNone.end();
  for (auto it = list->cbegin(); it != list->cend(); ++it) {
    if (*it != nullptr && **it == s) return it;
  }
  return list->cend();
}

// ---------------------------------------------------------------- building

QvoSharedString QvoStrUtil::concat(const QvoSharedString& a, const QvoSharedString& b) {
  auto r = std::make_shared<std::string>();
  r->reserve(strSize(a) + strSize(b));
  if (a != nullptr) r->append(*a);
  if (b != nullptr) r->append(*b);
  return r;
}

QvoSharedString QvoStrUtil::concat(const char* a, const QvoSharedString& b) {
  auto r = std::make_shared<std::string>(a == nullptr ? "" : a);
  if (b != nullptr) r->append(*b);
  return r;
}

QvoSharedString QvoStrUtil::concat(const QvoSharedString& a, const char* b) {
  auto r = toPtr(a);
  if (b != nullptr) r->append(b);
  return r;
}

// Extends the string a points to and returns that same pointer, unlike concat, which builds a new
// string. If a is null the result is a copy of b, or null when both are.
QvoSharedString QvoStrUtil::append(const QvoSharedString& a, const QvoSharedString& b) {
  if (a == nullptr) return b == nullptr ? nullptr : std::make_shared<std::string>(*b);
  if (b != nullptr) a->append(*b);
  return a;
}

QvoSharedString QvoStrUtil::joinStrings(const QvoStrings& list, const std::string& sep) {
  auto r = std::make_shared<std::string>();
  for (size_t i = 0; i < list.size(); ++i) {
    // A null or empty entry adds neither text nor a separator, so "a", "", "b" joined with ","
    // gives "a,b".
    if (isEmpty(list[i])) continue;
    r->append(*list[i]);
    if (i + 1 != list.size()) r->append(sep);
  }
  return r;
}

QvoSharedString QvoStrUtil::joinStrings(const QvoStringsPtr& list, const std::string& sep) {
  if (list == nullptr) return std::make_shared<std::string>();
  return joinStrings(*list, sep);
}

// The dots come on top of the limit: "abcdef" with n = 4 gives "abcd...", seven characters. A
// string that already fits comes back as the same pointer, so editing the result would then edit
// the original too.
QvoSharedString QvoStrUtil::subStr(const QvoSharedString& s, size_t n) {
  if (s == nullptr || s->size() <= n) return s;
  auto r = std::make_shared<std::string>(*s, 0, n);
  r->append("...");
  return r;
}

QvoSharedString QvoStrUtil::subStrWithoutTail(const QvoSharedString& s, size_t n) {
  if (s == nullptr || s->size() <= n) return s;
  return std::make_shared<std::string>(*s, 0, n);
}

// Strips plain spaces only and returns a copy, while trim works in place and also removes the tabs
// and line breaks listed in kWhiteSpace.
std::string QvoStrUtil::toTrim(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return s;  // empty or only spaces: unchanged
  size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

void QvoStrUtil::trim(const QvoSharedString& s) {
  // Cutting the tail first leaves ltrim fewer characters to move down.
  rtrim(s);
  ltrim(s);
}

void QvoStrUtil::ltrim(const QvoSharedString& s) {
  if (s == nullptr) return;
  size_t first = s->find_first_not_of(kWhiteSpace);
  s->erase(0, first == std::string::npos ? s->size() : first);
}

void QvoStrUtil::rtrim(const QvoSharedString& s) {
  if (s == nullptr) return;
  size_t last = s->find_last_not_of(kWhiteSpace);
  // npos means there is nothing but whitespace, so erasing from 0 empties the string.
  s->erase(last == std::string::npos ? 0 : last + 1);
}

void QvoStrUtil::toLower(const QvoSharedString& s) {
  if (s == nullptr) return;
  for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool QvoStrUtil::replaceAll(std::string& s, const char* from, const char* to) {
  if (from == nullptr || to == nullptr || *from == '\0') return false;
  const size_t before = s.size();
  const size_t flen = std::strlen(from);
  const size_t tlen = std::strlen(to);
  std::string r;
  r.reserve(s.size());
  size_t start = 0;
  size_t pos;
  // The search goes on behind each match in the source, so inserted text is not scanned again and
  // a replacement containing the pattern cannot loop. Replacing "aa" by "b" in "aaa" gives "ba".
  while ((pos = s.find(from, start, flen)) != std::string::npos) {
    r.append(s, start, pos - start);
    r.append(to, tlen);
    start = pos + flen;
  }
  // from is not empty, so a match would have moved start to at least 1.
  if (start == 0) return false;  // no occurrence
  r.append(s, start, std::string::npos);
  s.swap(r);
  return s.size() != before;
}

bool QvoStrUtil::replaceAll(const QvoSharedString& s, const char* from, const char* to) {
  return s != nullptr && replaceAll(*s, from, to);
}

// Returns 0 when the result fits, a negative code for a bad argument, or the needed size including
// the terminator. Too small a buffer is left untouched: a result of "abc" with bufLen 3 returns 4,
// and a second call with 4 bytes succeeds. A null to deletes the matches.
int64_t QvoStrUtil::replace(char* buf, int64_t bufLen, const char* source, const char* from, const char* to) {
  if (buf == nullptr) return -1;
  if (bufLen < 0) return -2;
  if (source == nullptr) return -3;
  std::string r(source);
  if (!isEmpty(from)) replaceAll(r, from, to == nullptr ? "" : to);
  const int64_t need = static_cast<int64_t>(r.size()) + 1;
  if (need > bufLen) return need;
  std::memcpy(buf, r.data(), r.size());
  buf[r.size()] = '\0';
  return 0;
}

// ---------------------------------------------------------------- splitting

void QvoStrUtil::splitString(const std::string& s, const char* delim, QvoStrings& out) {
  splitInto(s, delim, -1, false, out);
}

QvoStringsPtr QvoStrUtil::splitString(const std::string& s, const char* delim) {
  auto out = makeStrings();
  splitInto(s, delim, -1, false, *out);
  return out;
}

void QvoStrUtil::splitString(const QvoSharedString& s, const char* delim, QvoStrings& out) {
  if (isEmpty(s)) return;
  splitInto(*s, delim, -1, false, out);
}

QvoStringsPtr QvoStrUtil::splitString(const QvoSharedString& s, const char* delim) {
  auto out = makeStrings();
  splitString(s, delim, *out);
  return out;
}

void QvoStrUtil::splitString(const std::string& s, const char* delim, int limit, QvoStrings& out) {
  // limit counts pieces and splitInto counts cuts, hence the minus one. A limit of 1 or less makes
  // no cut and gives the whole trimmed string.
  splitInto(s, delim, limit <= 1 ? 0 : limit - 1, false, out);
}

void QvoStrUtil::splitStringWithEmptyString(const std::string& s, const char* delim, QvoStrings& out) {
  splitInto(s, delim, -1, true, out);
}

// ---------------------------------------------------------------- converting

bool QvoStrUtil::stoi(const QvoSharedString& s, int32_t& out) {
  long long v = 0;
  // The range is checked on the wide value, before the cast could silently change it: 2147483648
  // is refused.
  if (!parseLeadingInteger(s, v) || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool QvoStrUtil::stoll(const QvoSharedString& s, int64_t& out) {
  long long v = 0;
  if (!parseLeadingInteger(s, v)) return false;
  out = static_cast<int64_t>(v);
  return true;
}

bool QvoStrUtil::strToDouble(const QvoSharedString& s, double& out) {
  if (isEmpty(s)) return false;
  const char* begin = s->c_str();
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(begin, &end);
  // Unlike the integer parsers this one demands that the whole text is used, so "1.5x" fails.
  if (end == begin || *end != '\0' || errno == ERANGE) return false;
  // strtod reads "inf" without reporting ERANGE, so infinities have to be turned away here.
  if (v > DBL_MAX || v < -DBL_MAX) return false;
  out = v;
  return true;
}

// The result says whether the text was understood and out carries the value, so "0" returns true
// with out set to false. Other text returns false and leaves out alone.
bool QvoStrUtil::strToBool(const QvoSharedString& s, bool& out) {
  if (isEmpty(s)) return false;
  if (*s == "1" || lowerEquals(*s, "true")) {
    out = true;
    return true;
  }
  if (*s == "0" || lowerEquals(*s, "false")) {
    out = false;
    return true;
  }
  return false;
}
