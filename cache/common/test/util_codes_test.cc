#include <gtest/gtest.h>

#include "common/qvfsx_error_code_parser.h"

namespace {

struct CodeCase {
  int32_t internal;
  int32_t exported;
  bool network;
};

TEST(ErrorCodes, ExportAndNetworkRuleAtTheBoundaries) {
  const CodeCase cases[] = {{0, 0, false},          {1, 2000, true},          {10000, 2000, true},
                            {10001, 1, false},      {14119, 4119, false},     {-1, 2000, true},
                            {INT32_MIN, 2000, true}, {11007, 1007, false},    {13005, 3005, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(QvfsxErrorCodeParser::toExport(c.internal), c.exported) << c.internal;
    EXPECT_EQ(QvfsxErrorCodeParser::isNetworkErr(c.internal), c.network) << c.internal;
  }
}

TEST(ErrorCodes, FromDepsAddsTheOffsetAndRoundTripsThroughExport) {
  EXPECT_EQ(QvfsxErrorCodeParser::fromDeps(0), 0);
  EXPECT_EQ(QvfsxErrorCodeParser::fromDeps(3001), 13001);
  for (int32_t sdk : {1001, 3005, 4119, 4120, 5000}) {
    EXPECT_EQ(QvfsxErrorCodeParser::toExport(QvfsxErrorCodeParser::fromDeps(sdk)), sdk);
  }
}

}  // namespace
