// Text fields of the cache services' replies, with the inputs the cache_fields fuzz target found
// them misread with (each kept in testing/fuzz/corpus/cache_fields).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/qvfsx_util.h"

namespace {

// A partition number is the whole text after "#": a number followed by anything else names no
// partition (the caller's preset stays), where it used to read as its leading digits.
TEST(FuzzFoundBlockletLocations, APartitionWithTrailingCharactersIsRefused) {
  struct Case {
    const char* location;
    int32_t number;
  };
  const Case cases[] = {{"n:1#5x", -1},  {"n:1#5 x", -1}, {"n:1#\t5", -1}, {"n:1#5\t", -1},
                        {"n:1# 12x#9", -1}, {"n:1#0x10", -1}, {"n:1#5", 5},   {"n:1# +7 ", 7}};
  for (const auto& c : cases) {
    auto address = std::make_shared<std::string>("<preset>");
    int32_t number = -1;
    QvfsxUtil::parseBlockletLocation(std::make_shared<std::string>(c.location), address, number);
    EXPECT_EQ(*address, "n:1") << c.location;
    EXPECT_EQ(number, c.number) << c.location;
  }
}

}  // namespace
