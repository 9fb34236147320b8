// Text fields of the cache services' replies, with the inputs the cache_fields fuzz target found
// them misread with (each kept in testing/fuzz/corpus/cache_fields).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/qvfsx_cache_set_info.h"
#include "common/qvfsx_cache_set_manager.h"
#include "common/qvfsx_util.h"
#include "core/qvo_handle_ctx.h"
#include "format/qvfsx_path.h"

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

// Only the set named "default" is the fallback of paths no set covers: a name that merely begins
// with it and a NUL (as a reply may carry it) is a set of its own, where it used to be taken for
// the default.
TEST(FuzzFoundCacheSetNames, ANameWithADefaultPrefixIsNotTheDefault) {
  const auto set = [](const std::string& name, const std::string& realPath) {
    auto s = std::make_shared<QvfsxCacheSetInfo>();
    s->setName(std::make_shared<std::string>(name));
    s->setRealPath(std::make_shared<std::string>(realPath));
    return s;
  };
  QvfsxCacheSetManager sets;
  auto list = std::make_shared<QvfsxCacheSetManager::SetList>();
  list->push_back(set("hot", "vos://b/data"));
  list->push_back(set(std::string("default\0x", 9), ""));
  sets.refreshCacheSet(std::make_shared<QvoHandleCtx>(), list);
  const auto found = sets.getCacheSet(std::make_shared<QvfsxPath>(std::make_shared<std::string>("vos://b/data/f")));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found->getName(), "hot");
  EXPECT_EQ(sets.getCacheSet(std::make_shared<QvfsxPath>(std::make_shared<std::string>("vos://b/other"))), nullptr);

  list->push_back(set("default", ""));
  sets.refreshCacheSet(std::make_shared<QvoHandleCtx>(), list);
  const auto fallback = sets.getCacheSet(std::make_shared<QvfsxPath>(std::make_shared<std::string>("vos://b/other")));
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(*fallback->getName(), "default");
}

}  // namespace
