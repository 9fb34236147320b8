/*
 * Pins down the string helpers of QvoStrUtil, mostly by running tables of input and expected
 * output through several overloads at once. P builds the shared strings and keeps null as null, so
 * one row can drive both the raw-pointer and the shared-pointer forms. A null and an empty string
 * are different when compared, searched for or appended, yet both read as empty. Helpers that
 * parse into an output argument must leave it alone on refusal, which the tests see by presetting
 * it.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/qvo_str_util.h"

namespace {

using S = QvoStrUtil;

// Null needs its own branch because toPtr turns a null C string into an empty one; without it the
// null rows would quietly test empty strings.
QvoSharedString P(const char* s) { return s == nullptr ? nullptr : S::toPtr(s); }

// Copies a list into plain strings so that lists compare by text, not by pointer. A null element
// becomes "<NULL>" and so cannot pass for an empty string.
std::vector<std::string> texts(const QvoStrings& l) {
  std::vector<std::string> r;
  for (const auto& p : l) r.push_back(p == nullptr ? "<NULL>" : *p);
  return r;
}

// ---------------------------------------------------------------- null versus empty

struct NullRule {
  const char* name;
  const char* a;  // nullptr = absent
  const char* b;
  bool equals;
  bool equalsIgnoreCase;
};

TEST(StrUtilNullRules, EqualsTable) {
  const NullRule cases[] = {
      {"both null", nullptr, nullptr, true, true},
      {"null vs empty", nullptr, "", false, false},
      {"empty vs null", "", nullptr, false, false},
      {"empty vs empty", "", "", true, true},
      {"same", "abc", "abc", true, true},
      {"case differs", "abc", "ABC", false, true},
      {"prefix", "abc", "ab", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(S::equals(P(c.a), c.b), c.equals);
    EXPECT_EQ(S::equals(P(c.a), P(c.b)), c.equals);
    EXPECT_EQ(S::equalsIgnoreCase(P(c.a), c.b), c.equalsIgnoreCase);
    EXPECT_EQ(S::equalsIgnoreCase(P(c.a), P(c.b)), c.equalsIgnoreCase);
    // The guard is also needed because building a std::string from a null pointer is undefined
    // behaviour.
    if (c.b != nullptr) {
      // The plain-string form has no absent right side: a null text never equals it.
      EXPECT_EQ(S::equals(P(c.a), std::string(c.b)), c.a != nullptr && c.equals);
    }
  }
}

TEST(StrUtilNullRules, ReadingTable) {
  struct Case {
    const char* text;
    bool isEmpty;
    size_t size;
    const char* cstr;
    // Differs from cstr only for null: toCStr gives "" there, while toPrint gives "<null>" so that
    // printed text still shows the difference.
    const char* print;
  } cases[] = {
      {nullptr, true, 0, "", "<null>"},
      {"", true, 0, "", ""},
      {"x y", false, 3, "x y", "x y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "null" : c.text);
    auto p = P(c.text);
    EXPECT_EQ(S::isEmpty(p), c.isEmpty);
    EXPECT_EQ(S::isEmpty(c.text), c.isEmpty);
    EXPECT_EQ(S::strSize(p), c.size);
    EXPECT_STREQ(S::toCStr(p), c.cstr);
    EXPECT_STREQ(S::toCtrAllowingEmpty(p), c.cstr);
    EXPECT_EQ(S::toStrAllowingEmtpy(p), c.cstr);
    EXPECT_STREQ(S::toPrint(p), c.print);
    EXPECT_STREQ(S::toPrint(c.text), c.print);
  }
  EXPECT_TRUE(S::isEmpty(QvoStringsPtr()));
  EXPECT_TRUE(S::isEmpty(S::makeStrings()));
  // Emptiness of a list depends on its element count, so one null element is enough to make it
  // non-empty.
  EXPECT_FALSE(S::isEmpty(S::asStringsPtr({nullptr})));
}

// Null on either side never matches, not even null against null-like empty text. An empty pattern
// is found in any non-null text, the empty one included.
TEST(StrUtilNullRules, SearchWithNullSides) {
  struct Case {
    const char* s;
    const char* pat;
    bool starts, ends, contains;
  } cases[] = {
      {nullptr, "a", false, false, false}, {"abc", nullptr, false, false, false},
      {"abc", "", true, true, true},       {"", "", true, true, true},
      {"abc", "ab", true, false, true},    {"abc", "bc", false, true, true},
      {"abc", "b", false, false, true},    {"ab", "abc", false, false, false},
  };
  for (const auto& c : cases) {
    // toPrint makes the label safe to build, since adding a null C string to a std::string is
    // undefined behaviour.
    SCOPED_TRACE(std::string(S::toPrint(c.s)) + " / " + S::toPrint(c.pat));
    EXPECT_EQ(S::startsWith(c.s, c.pat), c.starts);
    EXPECT_EQ(S::endsWith(c.s, c.pat), c.ends);
    EXPECT_EQ(S::contains(c.s, c.pat), c.contains);
    EXPECT_EQ(S::startsWith(P(c.s), c.pat), c.starts);
    EXPECT_EQ(S::endsWith(P(c.s), c.pat), c.ends);
    EXPECT_EQ(S::contains(P(c.s), c.pat), c.contains);
  }
}

TEST(StrUtilNullRules, ConcatNeverNullAppendKeepsNull) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  } cases[] = {{nullptr, nullptr, ""}, {nullptr, "y", "y"}, {"x", nullptr, "x"}, {"", "", ""}, {"x", "y", "xy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(S::toPrint(c.a)) + "+" + S::toPrint(c.b));
    auto a = P(c.a);
    auto b = P(c.b);
    // The three overloads must agree whichever side is a raw pointer, and must give an empty
    // string, not null, when both sides are null.
    for (const auto& r : {S::concat(a, b), S::concat(c.a, b), S::concat(a, c.b)}) {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(*r, c.joined);
      EXPECT_NE(r, a);  // always a new string
    }
  }
  // Unlike concat, append has nothing to extend here and hands the null back.
  EXPECT_EQ(S::append(nullptr, nullptr), nullptr);

  auto y = P("y");
  auto fromNull = S::append(nullptr, y);
  ASSERT_NE(fromNull, nullptr);
  EXPECT_EQ(*fromNull, "y");
  // The result is a copy, so a later in-place append to it cannot change y.
  EXPECT_NE(fromNull, y);

  auto x = P("x");
  auto holder = x;  // another holder of the same string sees the in-place change
  auto r = S::append(x, y);
  EXPECT_EQ(r, x);
  EXPECT_EQ(*holder, "xy");
  // Appending null is a no-op that still returns the same string, so the text stays "xy".
  EXPECT_EQ(S::append(x, nullptr), x);
  EXPECT_EQ(*x, "xy");
}

// ---------------------------------------------------------------- making values

TEST(StrUtilMake, ToPtrForms) {
  EXPECT_EQ(*S::toPtr(), "");
  EXPECT_EQ(*S::toPtr(static_cast<const char*>(nullptr)), "");
  // The second argument is a length: 3 keeps "abc", and a negative one gives an empty string.
  EXPECT_EQ(*S::toPtr("abcdef", 3), "abc");
  EXPECT_EQ(*S::toPtr("abcdef", -5), "");
  EXPECT_EQ(*S::toPtr(static_cast<const char*>(nullptr), 4), "");
  // The length must be given when building the text, because a plain literal would end at the
  // inner zero byte.
  EXPECT_EQ(*S::toPtr(std::string("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(*S::toPtr(std::string_view("view")), "view");
  EXPECT_EQ(*S::toPtr(QvoSharedString()), "");
  EXPECT_EQ(*S::toPtr(int32_t{-42}), "-42");
  EXPECT_EQ(*S::toPtr(int64_t{INT64_MIN}), "-9223372036854775808");
  // With a character after it, the size_t is a repeat count; alone, as on the next line, it is
  // printed as a decimal number.
  EXPECT_EQ(*S::toPtr(size_t{3}, 'z'), "zzz");
  EXPECT_EQ(*S::toPtr(size_t{18446744073709551615ULL}), "18446744073709551615");
  EXPECT_EQ(*S::toPtr(-7LL), "-7");
  EXPECT_EQ(*S::toPtr(uint16_t{65535}), "65535");

  // Copying a shared string makes a separate one, so the append to copy must not show through
  // orig.
  auto orig = P("copy");
  auto copy = S::toPtr(orig);
  EXPECT_NE(copy, orig);
  copy->append("!");
  EXPECT_EQ(*orig, "copy");
}

TEST(StrUtilMake, ListAndPairMap) {
  auto a = P("a"), b = P("b");
  auto l = S::asStringsPtr({a, b});
  ASSERT_EQ(l->size(), 2u);
  EXPECT_EQ((*l)[0], a);  // same pointers, in order
  EXPECT_EQ((*l)[1], b);

  // Keys and values alternate in the flat list, so these six strings form three pairs but only two
  // entries, as "k" occurs twice.
  auto m = S::asStringPairMapPtr({P("k"), P("v1"), P("j"), P("w"), P("k"), P("v2")});
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ(*m->at(P("k")), "v1");  // first pair for a repeated key stays; lookup by text
  EXPECT_EQ(*m->at(P("j")), "w");
}

TEST(StrUtilMake, EndKeyTailIsSharedAndStable) {
  // One slot per thread, sized beforehand, lets the threads write without a lock. Equal addresses
  // then prove that racing calls all got the same object.
  std::vector<const std::string*> seen(8);
  std::vector<std::thread> ts;
  for (size_t i = 0; i < seen.size(); ++i) {
    ts.emplace_back([&seen, i] { seen[i] = &S::getEndKeyTail(); });
  }
  for (auto& t : ts) t.join();
  const std::string& tail = S::getEndKeyTail();
  EXPECT_EQ(tail, std::string(18, '\x7F'));
  for (const auto* p : seen) EXPECT_EQ(p, &tail);
}

// ---------------------------------------------------------------- predicates

TEST(StrUtilPredicates, IsTrueAndStrToBool) {
  // The two parsers differ on mixed case: "tRuE" is true for strToBool but not for isTrue, which
  // takes only "true", "TRUE", "True" and "1" here. Neither strips spaces.
  struct Case {
    const char* text;
    bool isTrue;
    int strToBool;  // -1: refused, else the value
  } cases[] = {
      {nullptr, false, -1}, {"", false, -1},     {"true", true, 1},   {"TRUE", true, 1},   {"True", true, 1},
      {"tRuE", false, 1},   {"1", true, 1},      {"0", false, 0},     {"false", false, 0}, {"FaLsE", false, 0},
      {"yes", false, -1},   {" 1", false, -1},   {"01", false, -1},   {"true ", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(S::toPrint(c.text));
    EXPECT_EQ(S::isTrue(P(c.text)), c.isTrue);
    // Both starting values are tried because a refusal that wrote false would go unnoticed if out
    // were already false.
    for (bool initial : {false, true}) {
      bool out = initial;
      EXPECT_EQ(S::strToBool(P(c.text), out), c.strToBool >= 0);
      EXPECT_EQ(out, c.strToBool >= 0 ? c.strToBool == 1 : initial);  // unchanged on refusal
    }
  }
  EXPECT_STREQ(S::trueOrFalse(true), "true");
  EXPECT_STREQ(S::trueOrFalse(false), "false");
}

TEST(StrUtilPredicates, IsEndWithAndBinaryEndsWith) {
  // A match that begins at index 0 does not count, so a text does not end with itself here. "bc"
  // begins at index 1 of "abc" and does.
  EXPECT_FALSE(S::isEndWith("abc", "abc"));
  EXPECT_TRUE(S::isEndWith("abc", "bc"));
  EXPECT_TRUE(S::isEndWith("abc", ""));
  EXPECT_FALSE(S::isEndWith("", ""));
  EXPECT_FALSE(S::isEndWith("abcab", "abc"));
  EXPECT_TRUE(S::isEndWith("abab", "ab"));  // last occurrence counts

  // The array has an inner zero byte and no terminator, so the comparison must rely on the lengths
  // passed in. Null on either side gives false even when the length is 0.
  const char buf[] = {'x', '\0', 'y', 'z'};
  EXPECT_TRUE(S::binaryEndsWith(buf, 4, "\0yz", 3));
  EXPECT_FALSE(S::binaryEndsWith(buf, 4, "ayz", 3));
  EXPECT_FALSE(S::binaryEndsWith(buf, 2, "\0yz", 3));
  EXPECT_TRUE(S::binaryEndsWith(buf, 4, "", 0));
  EXPECT_FALSE(S::binaryEndsWith(nullptr, 0, "", 0));
  EXPECT_FALSE(S::binaryEndsWith(buf, 4, nullptr, 0));
}

TEST(StrUtilPredicates, FindFromList) {
  auto l = S::asStringsPtr({P("a"), P("b"), P("b")});
  auto it = S::findFromList(l, "b");
  ASSERT_NE(it, l->cend());
  // Of the two equal items the first is found, at index 1. The iterator belongs to the list behind
  // l, so it is compared with that list's own cend.
  EXPECT_EQ(it - l->cbegin(), 1);
  EXPECT_EQ(S::findFromList(l, "c"), l->cend());
  EXPECT_TRUE(S::contains(std::string("hello"), std::string("")));
  EXPECT_FALSE(S::contains(std::string("hello"), std::string("lol")));
}

// ---------------------------------------------------------------- building

TEST(StrUtilBuild, JoinStrings) {
  // Null and empty items add nothing, and a delimiter follows each non-empty item that is not the
  // last element. So "a", null, "b" gives "a,b", while "a", "b", "" gives "a,b," because "b" is
  // not last.
  struct Case {
    std::vector<const char*> items;
    const char* joined;
  } cases[] = {
      {{"a", nullptr, "b"}, "a,b"},
      {{"a", "b", ""}, "a,b,"},
      {{"a", "", "b"}, "a,b"},
      {{}, ""},
      {{"only"}, "only"},
      {{"a", "b", nullptr}, "a,b,"},
  };
  for (const auto& c : cases) {
    QvoStrings l;
    for (const char* s : c.items) l.push_back(P(s));
    EXPECT_EQ(*S::joinStrings(l, ","), c.joined);
    EXPECT_EQ(*S::joinStrings(S::asStringsPtr(l), ","), c.joined);
  }
}

TEST(StrUtilBuild, SubStr) {
  auto ten = P("0123456789");
  // The limit counts only the kept characters: 4 of them plus the three dots make a result of
  // length 7.
  EXPECT_EQ(*S::subStr(ten, 4), "0123...");
  // A text that fits comes back as the same pointer, not a copy, so changing the result would
  // change the original.
  EXPECT_EQ(S::subStr(ten, 10), ten);
  EXPECT_EQ(S::subStr(nullptr, 3), nullptr);
  EXPECT_EQ(*S::subStrWithoutTail(ten, 4), "0123");
  EXPECT_EQ(S::subStrWithoutTail(ten, 11), ten);
  EXPECT_EQ(*ten, "0123456789");
}

TEST(StrUtilBuild, TrimForms) {
  EXPECT_EQ(S::toTrim("  a b  "), "a b");
  // A text of only spaces comes back unchanged from toTrim, whereas trim below empties it.
  EXPECT_EQ(S::toTrim("   "), "   ");
  EXPECT_EQ(S::toTrim(""), "");
  EXPECT_EQ(S::toTrim("\ta\t"), "\ta\t");  // only the space character

  struct Case {
    const char* in;
    const char* both;
    const char* left;
    const char* right;
  } cases[] = {
      {" \t\n\v\f\rx y\r\n ", "x y", "x y\r\n ", " \t\n\v\f\rx y"},
      {" \t ", "", "", ""},
      {"", "", "", ""},
      {"x", "x", "x", "x"},
  };
  for (const auto& c : cases) {
    // The three forms edit their argument in place, so each needs its own string.
    auto b = P(c.in), l = P(c.in), r = P(c.in);
    S::trim(b);
    S::ltrim(l);
    S::rtrim(r);
    EXPECT_EQ(*b, c.both);
    EXPECT_EQ(*l, c.left);
    EXPECT_EQ(*r, c.right);
  }
  S::trim(nullptr);  // no effect, no crash

  auto mixed = P("AbC-9");
  S::toLower(mixed);
  EXPECT_EQ(*mixed, "abc-9");
}

TEST(StrUtilBuild, ReplaceAll) {
  struct Case {
    const char* in;
    const char* from;
    const char* to;
    const char* out;
    // Tells whether the length changed, not whether a match was found. "a.b.c" grows from 5 to 7
    // characters and gives true.
    bool changed;
  } cases[] = {
      {"secrets://abc", "secrets://", "", "abc", true},
      {"aaa", "a", "b", "bbb", false},  // same length: false although replaced
      {"aaaa", "aa", "a", "aa", true},  // left to right, not overlapping
      {"a.b.c", ".", "::", "a::b::c", true},
      {"abc", "x", "yy", "abc", false},
      {"abc", nullptr, "y", "abc", false},
      {"abc", "b", nullptr, "abc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string s = c.in;
    // Replaced text is not scanned again: in "aaaa" the pairs at 0 and 2 each become "a", and the
    // resulting "aa" is left as it is.
    EXPECT_EQ(S::replaceAll(s, c.from, c.to), c.changed);
    EXPECT_EQ(s, c.out);
    auto p = P(c.in);
    EXPECT_EQ(S::replaceAll(p, c.from, c.to), c.changed);
    EXPECT_EQ(*p, c.out);
  }
  EXPECT_FALSE(S::replaceAll(QvoSharedString(), "a", "b"));
}

TEST(StrUtilBuild, ReplaceIntoBuffer) {
  char buf[8];
  // Each bad argument has its own negative code: null buffer -1, negative size -2, null source -3.
  // Zero means success, and a positive result is the size needed.
  EXPECT_EQ(S::replace(nullptr, 8, "a", "a", "b"), -1);
  EXPECT_EQ(S::replace(buf, -1, "a", "a", "b"), -2);
  EXPECT_EQ(S::replace(buf, 8, nullptr, "a", "b"), -3);

  EXPECT_EQ(S::replace(buf, 8, "a-b-c", "-", "+"), 0);
  EXPECT_STREQ(buf, "a+b+c");
  // A null replacement deletes the matches, while a null pattern, as in the next case, copies the
  // source unchanged.
  EXPECT_EQ(S::replace(buf, 8, "a-b", "-", nullptr), 0);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(S::replace(buf, 8, "xyz", nullptr, "q"), 0);
  EXPECT_STREQ(buf, "xyz");

  // "a::b::c" needs 7 bytes plus the terminator: fits exactly in 8, not in 7.
  std::memset(buf, '#', sizeof(buf));
  // The result 8 counts the terminator, so a caller can retry with a buffer of exactly that size.
  EXPECT_EQ(S::replace(buf, 7, "a-b-c", "-", "::"), 8);
  EXPECT_EQ(buf[0], '#');  // nothing written
  EXPECT_EQ(S::replace(buf, 8, "a-b-c", "-", "::"), 0);
  EXPECT_STREQ(buf, "a::b::c");
}

// ---------------------------------------------------------------- splitting

TEST(StrUtilSplit, Table) {
  struct Case {
    const char* in;
    const char* delim;
    // Otherwise the greatest number of pieces, the last taking the unsplit rest: "a,b,c" with 2
    // gives "a" and "b,c". Limits of 1 or below leave the text whole, apart from outer spaces.
    int limit;  // 0: the unlimited form
    // Keeps empty pieces at the start and in the middle, but a delimiter at the very end adds
    // none: "a," gives just "a".
    bool keepEmpty;
    std::vector<std::string> out;
  } cases[] = {
      {"a,,b", ",", 0, false, {"a", "b"}},
      {"a,,b", ",", 0, true, {"a", "", "b"}},
      {"a,", ",", 0, true, {"a"}},
      {",a", ",", 0, true, {"", "a"}},
      {"", ",", 0, true, {}},
      {" a , b ,   , c", ",", 0, false, {"a", "b", "   ", "c"}},  // a piece of only spaces stays
      {"a::b:c::", "::", 0, false, {"a", "b:c"}},                 // delimiter matched as a whole
      {"a,b,c", ",", 2, false, {"a", "b,c"}},
      {"a, b , c ", ",", 2, false, {"a", "b , c"}},
      {" a,b ", ",", 1, false, {"a,b"}},
      {"a,b", ",", -3, false, {"a,b"}},
      {",,a,b", ",", 2, false, {",a,b"}},
      {"a,b,c", ",", 10, false, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " limit " + std::to_string(c.limit));
    QvoStrings out;
    if (c.keepEmpty) {
      S::splitStringWithEmptyString(c.in, c.delim, out);
    } else if (c.limit != 0) {
      // An empty piece uses up part of the limit before it is dropped. With 2, ",,a,b" loses its
      // empty first piece and the rest, ",a,b", is the only result.
      S::splitString(std::string(c.in), c.delim, c.limit, out);
    } else {
      S::splitString(std::string(c.in), c.delim, out);
      EXPECT_EQ(texts(*S::splitString(std::string(c.in), c.delim)), c.out);
      EXPECT_EQ(texts(*S::splitString(P(c.in), c.delim)), c.out);
    }
    EXPECT_EQ(texts(out), c.out);
    // The split forms must leave no spare capacity in the list they filled.
    EXPECT_EQ(out.capacity(), out.size());
  }
}

TEST(StrUtilSplit, AppendsToGivenListAndSkipsNull) {
  // Splitting adds behind what the list already holds, and a null or empty text adds nothing, so
  // "pre" stays first.
  QvoStrings out{P("pre")};
  S::splitString(P("x;y"), ";", out);
  S::splitString(QvoSharedString(), ";", out);
  S::splitString(P(""), ";", out);
  EXPECT_EQ(texts(out), (std::vector<std::string>{"pre", "x", "y"}));
}

// ---------------------------------------------------------------- converting

TEST(StrUtilConvert, Integers) {
  struct Case {
    const char* text;
    bool ok32;
    int32_t v32;
    bool ok64;
    int64_t v64;
  } cases[] = {
      {nullptr, false, 0, false, 0},
      {"", false, 0, false, 0},
      {"12abc", true, 12, true, 12},
      {"abc", false, 0, false, 0},
      {"  -7", true, -7, true, -7},
      {"+5", true, 5, true, 5},
      {"0x10", true, 0, true, 0},  // decimal only: the leading 0
      {"2147483647", true, INT32_MAX, true, INT32_MAX},
      {"2147483648", false, 0, true, 2147483648LL},
      {"-2147483648", true, INT32_MIN, true, INT32_MIN},
      {"9223372036854775807", false, 0, true, INT64_MAX},
      {"9223372036854775808", false, 0, false, 0},
      {"-", false, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(S::toPrint(c.text));
    // 99 is the expected result of no row, so finding it afterwards proves that a refused text
    // left the output alone.
    int32_t v32 = 99;
    int64_t v64 = 99;
    // Parsing stops at the first character that does not fit, so "12abc" gives 12, but at least
    // one digit is required. Range depends on the width: 2147483648 is one above INT32_MAX, so
    // stoi refuses it and stoll accepts it.
    EXPECT_EQ(S::stoi(P(c.text), v32), c.ok32);
    EXPECT_EQ(v32, c.ok32 ? c.v32 : 99);
    EXPECT_EQ(S::stoll(P(c.text), v64), c.ok64);
    EXPECT_EQ(v64, c.ok64 ? c.v64 : 99);
  }
}

TEST(StrUtilConvert, Doubles) {
  struct Case {
    const char* text;
    bool ok;
    double v;
  } cases[] = {
      {nullptr, false, 0}, {"", false, 0},       {"1.5", true, 1.5},  {"-2e3", true, -2000},
      {"0", true, 0},      {"1.5x", false, 0},   {"x", false, 0},     {"1e400", false, 0},
      {"-1e400", false, 0}, {"inf", false, 0},   {"-infinity", false, 0}, {" 3", true, 3},
      {"1.7976931348623157e308", true, DBL_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(S::toPrint(c.text));
    double v = 42.5;
    // Stricter than the integer forms: trailing text as in "1.5x" is refused, though leading space
    // is allowed. Infinity is refused both when spelled out and when a value such as 1e400 is too
    // large for a double.
    EXPECT_EQ(S::strToDouble(P(c.text), v), c.ok);
    EXPECT_EQ(v, c.ok ? c.v : 42.5);
  }
}

TEST(StrUtilHash, KeysCompareByText) {
  QvoStringPairMap m;
  m[P("k")] = P("v");
  // P makes a new string on each call, so a map keyed by address would hold two entries here.
  m[P("k")] = P("w");  // same text, different pointer: same key
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(QvoStringPtrKeyHash()(P("abc")), std::hash<std::string>()("abc"));
  EXPECT_TRUE(QvoStringPtrKeyEqual()(P("a"), P("a")));
  EXPECT_FALSE(QvoStringPtrKeyEqual()(P("a"), P("b")));
}

TEST(StrUtilHash, EveryByteOfTheTextCounts) {
  QvoStringPairMap m;
  // "a" and this key differ only from the zero byte on, so a hash or comparison that stopped there
  // would merge them and leave five entries.
  const std::string withZero("a\0b", 3);
  for (const std::string& key : {std::string("job"), std::string("job "), std::string("JOB"), std::string(),
                                 std::string("a"), withZero}) {
    m[std::make_shared<std::string>(key)] = std::make_shared<std::string>(key);
  }
  EXPECT_EQ(m.size(), 6u) << "a longer text, another case, the empty text and an inner zero byte are keys of their own";
  auto found = m.find(std::make_shared<std::string>(withZero));
  ASSERT_NE(found, m.end());
  EXPECT_EQ(*found->second, withZero);
  // The empty text is a real key and is found through a fresh pointer.
  ASSERT_NE(m.find(std::make_shared<std::string>()), m.end());
  EXPECT_EQ(m.find(P("Job")), m.end());
}

}  // namespace
