// Every file of every fuzz target's corpus (the seeds and each input a fuzzer found a fault
// with) through the same function the fuzzer runs: a reader that crashes, throws or trips a
// sanitizer on one of them fails here, without a fuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_targets.h"

#define QVO_FUZZ_DECLARE(name) extern "C" int qvoFuzz_##name(const std::uint8_t* data, std::size_t size);
QVO_FUZZ_TARGETS(QVO_FUZZ_DECLARE)
#undef QVO_FUZZ_DECLARE

namespace {

struct FuzzTarget {
  const char* name;
  int (*run)(const std::uint8_t*, std::size_t);
};

#define QVO_FUZZ_ENTRY(target) FuzzTarget{.name = #target, .run = qvoFuzz_##target},
const FuzzTarget kFuzzTargets[] = {QVO_FUZZ_TARGETS(QVO_FUZZ_ENTRY)};
#undef QVO_FUZZ_ENTRY

class FuzzReplay : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, EveryCorpusInputIsReadWithoutFault) {
  const std::filesystem::path dir = std::filesystem::path(QVO_FUZZ_CORPUS_DIR) / GetParam().name;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no corpus in " << dir;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(in.good() || in.eof());
    EXPECT_EQ(0, GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kFuzzTargets),
                         [](const ::testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });

}  // namespace
