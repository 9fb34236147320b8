// A local URI with an authority reaches the host as a refusal through the C interface, and a
// missing file's failure names its path.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "capi_test_support.h"
#include "qvo_api.h"

namespace {

constexpr const char* kRefused = "path is invalid, should begin with local:///";

class ErrorsLocalCapiTest : public CapiLocalStoreTest {};

// "local://tmp/<dir>/f" would be "/<dir>/f" and "local://host/tmp/<dir>/f" the file itself: both
// are refused with 1001 by open, status and mkdir, and nothing is made.
TEST_F(ErrorsLocalCapiTest, AUriWithAHostIsRefused) {
  std::ofstream(file("f")) << "x";
  ASSERT_EQ(dir.rfind("/tmp/", 0), 0u);
  for (const std::string& u : {"local://tmp" + dir.substr(4) + "/f", "local://host" + dir + "/f"}) {
    SCOPED_TRACE(u);
    EXPECT_EQ(qvo_open(ctx, u.c_str(), QVO_OPEN_READ_ONLY, 0, nullptr), nullptr);
    EXPECT_EQ(capiStatusOf(ctx).code, 1001);
    EXPECT_EQ(capiStatusOf(ctx).message, kRefused);
    EXPECT_EQ(qvo_getFileStatus(ctx, u.c_str(), nullptr), nullptr);
    EXPECT_EQ(capiStatusOf(ctx).code, 1001);
    EXPECT_EQ(capiStatusOf(ctx).message, kRefused);
    EXPECT_FALSE(qvo_mkdir(ctx, (u + "-dir").c_str(), false, 0755, nullptr));
    EXPECT_EQ(capiStatusOf(ctx).code, 1001);
    EXPECT_EQ(capiStatusOf(ctx).message, kRefused);
  }
  EXPECT_FALSE(std::filesystem::exists(file("f-dir")));
  EXPECT_FALSE(std::filesystem::exists(dir.substr(4)));
}

TEST_F(ErrorsLocalCapiTest, AMissingFileNamesItsPath) {
  EXPECT_EQ(qvo_open(ctx, uri("missing").c_str(), QVO_OPEN_READ_ONLY, 0, nullptr), nullptr);
  EXPECT_EQ(capiStatusOf(ctx).code, 3001);
  EXPECT_EQ(capiStatusOf(ctx).message, std::string(std::strerror(ENOENT)) + ": " + file("missing"));
}

}  // namespace
