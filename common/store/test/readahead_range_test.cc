#include <gtest/gtest.h>

#include <list>
#include <sstream>
#include <string>

#include "core/qvcom_range.h"

namespace {

using Range = QvcomRange<long long>;
using Ranges = std::list<Range>;

std::string text(const Ranges& list) {
  std::ostringstream os;
  os << list;
  return os.str();
}

TEST(ReadaheadRangeTest, ValueOperations) {
  EXPECT_EQ(Range::fromRunLength(100, 0), Range(100, 100));
  EXPECT_EQ(Range::fromRunLength(100, 0).length(), 0);
  EXPECT_EQ(Range(5, 3).length(), -2);
  EXPECT_NE(Range(0, 10), Range(0, 11));

  struct Case {
    Range a, b;
    bool intersects;
  } cases[] = {{{0, 10}, {10, 20}, false}, {{0, 10}, {9, 20}, true}, {{5, 5}, {0, 10}, true},
               {{0, 0}, {0, 10}, false},   {{0, 10}, {5, 5}, true}};
  for (const auto& c : cases) EXPECT_EQ(c.a.intersectsWith(c.b), c.intersects) << c.a << " " << c.b;

  EXPECT_TRUE(Range(4, 8).covers(4));
  EXPECT_FALSE(Range(4, 8).covers(8));
  EXPECT_LT(Range(0, 10), Range(0, 11));
  EXPECT_LT(Range(0, 11), Range(1, 2));
  EXPECT_EQ(std::hash<Range>()(Range()), 16337u);
  EXPECT_EQ(std::hash<Range>()(Range(1, 2)), 16370u);

  std::ostringstream os;
  os << Range(4096, 8192) << " " << Range(-3, 2);
  EXPECT_EQ(os.str(), "[4096,8192)~4096 [-3,2)~5");
  EXPECT_EQ(text({}), "{}");
  EXPECT_EQ(text({{0, 10}, {20, 30}}), "{[0,10)~10,[20,30)~10,}");
}

TEST(ReadaheadRangeTest, MergeSortedTable) {
  struct Case {
    Ranges in;
    long long gap;
    Ranges out;
  } cases[] = {
      {{}, 5, {}},
      {{{0, 10}}, 5, {{0, 10}}},
      {{{0, 10}, {15, 20}}, 5, {{0, 20}}},
      {{{0, 10}, {15, 20}}, 4, {{0, 10}, {15, 20}}},
      {{{0, 10}, {10, 20}}, 0, {{0, 20}}},
      {{{0, 10}, {11, 20}}, 0, {{0, 10}, {11, 20}}},
      {{{0, 1}, {2, 3}, {4, 5}, {9, 10}, {11, 12}}, 1, {{0, 5}, {9, 12}}},
  };
  for (auto& c : cases) {
    Ranges list = c.in;
    Range::mergeSorted(list, c.gap);
    EXPECT_EQ(list, c.out) << text(c.in) << " gap " << c.gap << " gave " << text(list);
  }
}

TEST(ReadaheadRangeTest, SplitByAlignTable) {
  struct Case {
    Ranges in;
    long long align;
    Ranges out;
  } cases[] = {
      {{{3, 13}}, 4, {{3, 4}, {4, 8}, {8, 12}, {12, 13}}},
      {{{4, 8}}, 4, {{4, 8}}},
      {{{3, 13}}, 0, {{3, 13}}},
      {{{3, 13}}, -4, {{3, 13}}},
      {{{7, 8}}, 1, {{7, 8}}},
      {{{0, 9}, {9, 12}}, 4, {{0, 4}, {4, 8}, {8, 9}, {9, 12}}},
      {{{1, 3}, {5, 11}}, 2, {{1, 2}, {2, 3}, {5, 6}, {6, 8}, {8, 10}, {10, 11}}},
  };
  for (auto& c : cases) {
    Ranges list = c.in;
    Range::splitByAlign(list, c.align);
    EXPECT_EQ(list, c.out) << text(c.in) << " align " << c.align << " gave " << text(list);
  }
}

}  // namespace
