/*
 * Checks the sizes a blocklet configuration derives from a block size, and how the process-wide
 * configuration picks its block size from a settings file or the environment. Separate instances
 * are compared in the test process with tables of literal sizes. The process-wide one is examined
 * in death-test children, which hand their verdict back as an exit code through exitWithBlocklet.
 * Temporary settings directories are kept in one static list, which both the child's exit path and
 * the normal end of the program empty.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/qvfsx_blocklet_conf.h"

namespace {

// Expected sizes are written out instead of computed, so that the test does not repeat the
// arithmetic it checks. For 8 the blocklet is 8388608 bytes, the chunk an eighth of it (1048576),
// the container sixteen of them (134217728), and each slot size half the one before.
struct GeometryCase {
  int32_t blockSizeMb;
  uint64_t blocklet;
  int64_t chunk, container;
  int64_t slots[3];
};

void expectGeometry(const QvfsxBlockletConf& c, const GeometryCase& g) {
  EXPECT_EQ(c.getBlockletSize(), g.blocklet) << g.blockSizeMb;
  EXPECT_EQ(c.getChunkSize(), g.chunk);
  EXPECT_EQ(c.getBlockletGroupNum(), 16);
  EXPECT_EQ(c.getBlockletGroupSize(), g.container);
  EXPECT_EQ(c.getContainerSize(), g.container);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.getSlotSize(i), g.slots[i]);
    // Slots of each kind must fill the container exactly: for kMb8 and kind 2, 2097152 * 64 =
    // 134217728.
    EXPECT_EQ(c.getSlotSize(i) * c.getBlockletNumForContainer(i), c.getContainerSize());
  }
  EXPECT_EQ(c.getBlockletNumForContainer(0), 16);
  EXPECT_EQ(c.getBlockletNumForContainer(1), 32);
  EXPECT_EQ(c.getBlockletNumForContainer(2), 64);
}

const GeometryCase kMb1 = {1, 1048576, 131072, 16777216, {1048576, 524288, 262144}};
const GeometryCase kMb8 = {8, 8388608, 1048576, 134217728, {8388608, 4194304, 2097152}};
const GeometryCase kMb16 = {16, 16777216, 2097152, 268435456, {16777216, 8388608, 4194304}};

TEST(BlockletGeometry, SizesAtOneEightAndSixteenMiB) {
  expectGeometry(QvfsxBlockletConf(1), kMb1);
  // Built without an argument, the configuration must match a block size of 8.
  expectGeometry(QvfsxBlockletConf(), kMb8);
  expectGeometry(QvfsxBlockletConf(16), kMb16);
}

TEST(BlockletGeometry, ABlockSizeBelowOneGivesTheDefaultGeometry) {
  expectGeometry(QvfsxBlockletConf(0), kMb8);
  expectGeometry(QvfsxBlockletConf(-3), kMb8);
}

// Directories made by the tests, removed when the test program ends; a death test's child (which
// runs the test again and leaves by _Exit) removes its own.
struct GeometryTempDirs {
  std::vector<std::string> dirs;
  void removeAll() {
    // The error-code overload does not throw when a directory is already gone, and clearing the
    // list makes a second call do nothing.
    std::error_code ec;
    for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
    dirs.clear();
  }
  ~GeometryTempDirs() { removeAll(); }
};

GeometryTempDirs& geometryTempDirs() {
  static GeometryTempDirs made;
  return made;
}

// Does not return. The exit code carries the verdict and the printed size explains a failure.
// _Exit skips static destructors, so the directories have to be removed here first.
int exitWithBlocklet(uint64_t expected, uint64_t got) {
  std::fprintf(stderr, "blocklet %llu\n", static_cast<unsigned long long>(got));
  geometryTempDirs().removeAll();
  std::_Exit(got == expected ? 0 : 1);
}

// The process-wide instance is made once per process, so each case runs in a child of its own.
class BlockletGlobal : public ::testing::Test {
 protected:
  // The "threadsafe" style starts the test binary afresh for each child instead of continuing from
  // a fork, so the child begins without a process-wide instance.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  static std::string writeConf(const std::string& body) {
    // mkdtemp replaces the X's in place, so this must be a writable array. On failure the function
    // returns an empty string, which the caller asserts against.
    char dir[] = "/tmp/qvfsx_geometry_XXXXXX";
    if (mkdtemp(dir) == nullptr) {
      return {};
    }
    geometryTempDirs().dirs.emplace_back(dir);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // directory is handed out.
    std::ofstream(std::string(dir) + "/common.ini") << "[zidarizivi-common]\n" << body;
    return dir;
  }
  // A child inherits the environment of whoever runs the tests, and any of these variables could
  // change the block size found.
  static void clearEnv() {
    for (const char* name : {"ZIDARIZIVI_CONF_NAME", "ZIDARIZIVI_CONF_DIR", "VOZEDEVO_BLOCK_SIZE_MB",
                             "ZIDARIZIVI_BLOCK_SIZE_MB"}) {
      ::unsetenv(name);
    }
  }
  static void useConf(const std::string& dir) {
    // Clearing first keeps an inherited override from hiding what the file says.
    clearEnv();
    ::setenv("ZIDARIZIVI_CONF_NAME", "common.ini", 1);
    ::setenv("ZIDARIZIVI_CONF_DIR", dir.c_str(), 1);
  }
};

TEST_F(BlockletGlobal, WithoutSettingsTheDefaultGeometry) {
  EXPECT_EXIT(
      {
        clearEnv();
        exitWithBlocklet(8388608, QvfsxBlockletConf::getGlobalConf()->getBlockletSize());
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(BlockletGlobal, SettingsFileKeysAndTheirEnvironmentOverrides) {
  // A child runs these lines again before reaching its own block, so it reads directories it made
  // itself.
  const std::string first = writeConf("vozedevo.block.size.mb = 4\n");
  const std::string both = writeConf("vozedevo.block.size.mb = 4\nzidarizivi.block.size.mb = 2\n");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(both.empty());
  EXPECT_EXIT(
      {
        useConf(first);
        exitWithBlocklet(4194304, QvfsxBlockletConf::getGlobalConf()->getBlockletSize());
      },
      ::testing::ExitedWithCode(0), "");
  // With both keys in the file, zidarizivi.block.size.mb wins: 2 gives 2097152, not the 4194304 of
  // the other key.
  EXPECT_EXIT(
      {
        useConf(both);
        exitWithBlocklet(2097152, QvfsxBlockletConf::getGlobalConf()->getBlockletSize());
      },
      ::testing::ExitedWithCode(0), "");
  // The environment variable beats the same key in the file, so 1 replaces 2.
  EXPECT_EXIT(
      {
        useConf(both);
        ::setenv("ZIDARIZIVI_BLOCK_SIZE_MB", "1", 1);
        exitWithBlocklet(1048576, QvfsxBlockletConf::getGlobalConf()->getBlockletSize());
      },
      ::testing::ExitedWithCode(0), "");
  // The other variable works with no settings file named.
  EXPECT_EXIT(
      {
        clearEnv();
        ::setenv("VOZEDEVO_BLOCK_SIZE_MB", "16", 1);
        exitWithBlocklet(16777216, QvfsxBlockletConf::getGlobalConf()->getBlockletSize());
      },
      ::testing::ExitedWithCode(0), "");
  // The static list still holds these names and tries them again at the end of the program, which
  // is harmless once they are gone.
  for (const auto& dir : {first, both}) {
    std::remove((dir + "/common.ini").c_str());
    ::rmdir(dir.c_str());
  }
}

TEST_F(BlockletGlobal, TheFirstCreationWins) {
  EXPECT_EXIT(
      {
        clearEnv();
        QvfsxBlockletConf::initGlobalConf(16);
        QvfsxBlockletConf::initGlobalConf(1);
        exitWithBlocklet(16777216, QvfsxBlockletConf::getGlobalConf()->getBlockletSize());
      },
      ::testing::ExitedWithCode(0), "");
  // Merely getting the instance fixes it, so the later 16 is ignored. Two checks fit in one
  // number: a different pointer adds 1, and 8388609 then fails the comparison.
  EXPECT_EXIT(
      {
        clearEnv();
        auto first = QvfsxBlockletConf::getGlobalConf();
        QvfsxBlockletConf::initGlobalConf(16);
        exitWithBlocklet(8388608, QvfsxBlockletConf::getGlobalConf()->getBlockletSize() +
                                      (QvfsxBlockletConf::getGlobalConf() == first ? 0 : 1));
      },
      ::testing::ExitedWithCode(0), "");
}

// Even threads ask for 1, 3, 5 or 7 and odd ones take whatever exists or the default, so the
// winning size varies from run to run. The test therefore compares only pointers, and a mismatch
// reports 0, which no blocklet size equals.
TEST_F(BlockletGlobal, EightThreadsRacingToCreateShareOneInstance) {
  EXPECT_EXIT(
      {
        clearEnv();
        std::vector<std::thread> threads;
        std::shared_ptr<QvfsxBlockletConf> seen[8];
        for (int t = 0; t < 8; ++t) {
          // The thread number is captured by value because the loop goes on changing it. Each
          // thread writes only its own slot of seen, so no lock is needed.
          threads.emplace_back([&, t] {
            if (t % 2 == 0) {
              QvfsxBlockletConf::initGlobalConf(t + 1);
            }
            seen[t] = QvfsxBlockletConf::getGlobalConf();
          });
        }
        for (auto& th : threads) {
          // The slots may be read only after every thread has been joined.
          th.join();
        }
        bool same = true;
        for (const auto& s : seen) {
          same = same && s == seen[0];
        }
        exitWithBlocklet(seen[0]->getBlockletSize(), same ? seen[7]->getBlockletSize() : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
