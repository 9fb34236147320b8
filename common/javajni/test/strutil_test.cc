#include <gtest/gtest.h>

#include <cstring>

#include "javajni/jni_str_util.h"

namespace {

std::vector<std::string> strutilTexts(const std::vector<JniSharedStr>& pieces) {
  std::vector<std::string> out;
  for (const auto& p : pieces) out.push_back(p ? *p : "<null>");
  return out;
}

JniSharedStr strutilPtr(const char* s) { return s ? std::make_shared<std::string>(s) : nullptr; }

TEST(JniStrUtilTest, SplitTrimsDropsEmptyPiecesAndAppends) {
  struct Row {
    const char* text;
    int limit;  // -2: no limit
    std::vector<std::string> pieces;
  } rows[] = {
      {"a, b,,c", -2, {"a", "b", "c"}},
      {"", -2, {}},
      {"  whole  ", -2, {"whole"}},
      {"   ", -2, {"   "}},  // only spaces: left as it is, and not empty
      {"\tx ", -2, {"\tx"}},
      {"a,b,c", 2, {"a", "b,c"}},
      {"a,b,c", 1, {"a,b,c"}},
      {"a,b,c", 0, {"a,b,c"}},
      {"a,b,c", -1, {"a,b,c"}},
      {",a,b", 2, {"a,b"}},
  };
  for (const auto& row : rows) {
    std::vector<JniSharedStr> out{strutilPtr("kept")};
    if (row.limit == -2) {
      JniStrUtil::splitString(row.text, ",", out);
    } else {
      JniStrUtil::splitString(row.text, ",", row.limit, out);
    }
    auto expected = row.pieces;
    expected.insert(expected.begin(), "kept");
    EXPECT_EQ(strutilTexts(out), expected) << row.text << " limit " << row.limit;
  }
  EXPECT_EQ(strutilTexts(*JniStrUtil::splitString("x::y", "::")), (std::vector<std::string>{"x", "y"}));
}

TEST(JniStrUtilTest, JoinSkipsEmptyItemsButKeepsTheLastSeparator) {
  EXPECT_EQ(*JniStrUtil::joinStrings({strutilPtr("a"), nullptr, strutilPtr("b")}, ","), "a,b");
  EXPECT_EQ(*JniStrUtil::joinStrings({strutilPtr("a"), strutilPtr("b"), strutilPtr("")}, ","), "a,b,");
  EXPECT_EQ(*JniStrUtil::joinStrings({}, ","), "");
}

TEST(JniStrUtilTest, PrefixSuffixAndSearch) {
  EXPECT_TRUE(JniStrUtil::startsWith("abc", ""));
  EXPECT_FALSE(JniStrUtil::startsWith(static_cast<const char*>(nullptr), "a"));
  EXPECT_FALSE(JniStrUtil::startsWith(JniSharedStr(), "a"));
  EXPECT_TRUE(JniStrUtil::endsWith("abc", "abc"));
  EXPECT_FALSE(JniStrUtil::endsWith("bc", "abc"));
  EXPECT_FALSE(JniStrUtil::isEndWith("abc", "abc"));
  EXPECT_TRUE(JniStrUtil::isEndWith("xabc", "abc"));
  EXPECT_TRUE(JniStrUtil::isEndWith("abc", ""));
  EXPECT_FALSE(JniStrUtil::isEndWith("", ""));
  const char data[] = {'a', 0, 'b', 0};
  const char suffix[] = {0, 'b', 0};
  EXPECT_TRUE(JniStrUtil::binaryEndsWith(data, 4, suffix, 3));
  EXPECT_FALSE(JniStrUtil::binaryEndsWith(data, 2, suffix, 3));
  EXPECT_TRUE(JniStrUtil::binaryEndsWith(data, 4, suffix, 0));
  EXPECT_FALSE(JniStrUtil::contains(static_cast<const char*>(nullptr), ""));
  EXPECT_TRUE(JniStrUtil::contains("abc", ""));
}

TEST(JniStrUtilTest, NumbersParseOrLeaveTheValue) {
  int value = 7;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(JniStrUtil::stoi(strutilPtr(""), value));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(JniStrUtil::stoi(strutilPtr(" -12abc"), value));
  EXPECT_EQ(value, -12);
  for (const char* bad : {"abc", "99999999999"}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(JniStrUtil::stoi(strutilPtr(bad), value)) << bad;
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(std::string("Failed to parse std::string ") + bad + " to int, error ", 0), 0u);
    EXPECT_EQ(value, -12);
  }
  int64_t big = 0;
  EXPECT_TRUE(JniStrUtil::stoll(strutilPtr("99999999999"), big));
  EXPECT_EQ(big, 99999999999LL);
  EXPECT_EQ(*JniStrUtil::toPtr(-5), "-5");
}

TEST(JniStrUtilTest, ShorteningKeepsTheSameStringWhenShortEnough) {
  auto text = strutilPtr("abcdef");
  EXPECT_EQ(JniStrUtil::subStr(text, 6), text);
  EXPECT_EQ(*JniStrUtil::subStr(text, 3), "abc...");
  EXPECT_EQ(*JniStrUtil::subStrWithoutTail(text, 3), "abc");
  EXPECT_EQ(JniStrUtil::subStr(nullptr, 3), nullptr);
  EXPECT_EQ(*JniStrUtil::toTrim("  a b  "), "a b");
}

TEST(JniStrUtilTest, ReplaceWritesOnlyWhenTheResultFits) {
  struct Row {
    const char* source;
    const char* pattern;
    const char* replacement;
    int size;
    int rc;
    const char* result;  // null: nothing written
  } rows[] = {
      {"a.b.c", ".", "::", 8, 0, "a::b::c"},
      {"a.b.c", ".", "::", 7, 8, nullptr},  // no room for the terminating zero
      {"aaa", "a", "aa", 7, 0, "aaaaaa"},   // inserted text is not searched again
      {"abc", "x", "y", 4, 0, "abc"},
      {"abc", "x", "y", 3, 4, nullptr},
      {"abc", "", "y", 4, 0, "abc"},
      {"a-b", "-", nullptr, 4, 0, "ab"},
  };
  for (const auto& row : rows) {
    char buf[16];
    std::memset(buf, '#', sizeof(buf));
    EXPECT_EQ(JniStrUtil::replace(buf, row.size, row.source, row.pattern, row.replacement), row.rc) << row.source;
    if (row.result) {
      EXPECT_STREQ(buf, row.result);
    } else {
      EXPECT_EQ(buf[0], '#');
    }
  }
  char buf[4];
  EXPECT_EQ(JniStrUtil::replace(nullptr, 4, "a", "a", "b"), -1);
  EXPECT_EQ(JniStrUtil::replace(buf, -1, "a", "a", "b"), -2);
  EXPECT_EQ(JniStrUtil::replace(buf, 4, nullptr, "a", "b"), -3);
}

TEST(JniStrUtilTest, FindFromListAndEquality) {
  auto list = std::make_shared<std::vector<JniSharedStr>>(std::vector<JniSharedStr>{strutilPtr("a"), strutilPtr("b")});
  EXPECT_EQ(JniStrUtil::findFromList(list, "b") - list->cbegin(), 1);
  EXPECT_EQ(JniStrUtil::findFromList(list, "z"), list->cend());
  EXPECT_TRUE(JniStrUtil::equals(nullptr, nullptr));
  EXPECT_FALSE(JniStrUtil::equals(strutilPtr(""), nullptr));
  EXPECT_STREQ(JniStrUtil::toPrint(JniSharedStr()), "<null>");
  EXPECT_TRUE(JniStrUtil::EMPTY && JniStrUtil::EMPTY->empty());
}

}  // namespace
