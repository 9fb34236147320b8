/*
 * Fills a temporary directory with files of chosen ages and sizes, runs the log cleaner over it
 * and checks which names are left. Most tests call scanOnce directly, so a single pass decides the
 * outcome; the last one lets the background thread do it. Ages are set through modification times,
 * which the cleaner's age and newest-first rules depend on. The cases cover the limits on count,
 * age and bytes as well as what must survive: foreign names, links and the live log.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/qvcom_log_cleaner.h"
#include "logging_test_util.h"

namespace fs = std::filesystem;

namespace {

class CleanerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = logtest::makeTempDir(); }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A file of size bytes whose modification time is ageSeconds before now.
  std::string makeFile(const std::string& name, int64_t ageSeconds, size_t size = 10) {
    std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement. The age must be set after that,
    // because a later write would move the modification time back to now.
    std::ofstream(path) << std::string(size, 'x');
    setAge(path, ageSeconds);
    return path;
  }
  // With flags 0, utimensat follows a symbolic link and changes its target. The ASSERT leaves only
  // this helper, not the calling test.
  void setAge(const std::string& path, int64_t ageSeconds, int flags = 0) {
    struct timespec ts[2];
    ts[0].tv_sec = ::time(nullptr) - ageSeconds;
    ts[0].tv_nsec = 0;
    // ts[0] is the access time and ts[1] the modification time; both get the same value.
    ts[1] = ts[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, flags), 0) << path;
  }
  bool exists(const std::string& name) {
    struct stat st;
    // lstat looks at the link itself, so a link counts as existing whatever its target is.
    return ::lstat((dir_ + "/" + name).c_str(), &st) == 0;
  }

  std::string dir_;
};

TEST_F(CleanerTest, KeepsTheNewest31YoungFiles) {
  for (int i = 0; i < 40; ++i) makeFile("prog-" + std::to_string(i) + ".LOG", i * 60);
  QvcomLogCleaner cleaner(dir_, "prog");
  ASSERT_TRUE(cleaner.scanOnce());
  // Files 0 to 30 stay and 31 to 39 go, although the oldest is only 39 minutes old: here the count
  // decides, not the age.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(exists("prog-" + std::to_string(i) + ".LOG"), i < 31) << i;
}

TEST_F(CleanerTest, RemovesOldFilesByWholeHoursAndOnlyWithThePrefix) {
  struct Case {
    std::string name;
    int64_t age;
    bool kept;
  };
  // Ages are cut to whole hours: 72 h 59 min is 262740 s, which gives 72, while 73 h gives 73 and
  // is removed. The prefix must stand at the start of the name, and what follows it, such as
  // ".LOG.1", does not matter.
  const int64_t h = 3600;
  std::vector<Case> cases = {
      {"prog-young.LOG", 1 * h, true},
      {"prog-72h59m.LOG", 72 * h + 59 * 60, true},  // 72 whole hours: not above the limit
      {"prog-73h.LOG", 73 * h, false},
      {"prog-old.LOG.1", 500 * h, false},
      {"other-old.LOG", 500 * h, true},
      {"core-prog-1.core", 500 * h, true},
      {"xprog-old.LOG", 500 * h, true},
  };
  for (const auto& c : cases) makeFile(c.name, c.age);
  QvcomLogCleaner cleaner(dir_, "prog");
  ASSERT_TRUE(cleaner.scanOnce());
  for (const auto& c : cases) EXPECT_EQ(exists(c.name), c.kept) << c.name;
}

TEST_F(CleanerTest, NeverFollowsOrCountsLinksAndNeverTruncates) {
  std::string outside = logtest::makeTempDir();
  std::string target = outside + "/victim";
  std::ofstream(target) << "precious";
  // Makes the target old enough to be removed if the cleaner judged the link by it.
  setAge(target, 500 * 3600);
  ASSERT_EQ(::symlink(target.c_str(), (dir_ + "/prog-link.LOG").c_str()), 0);
  // More young files than are retained, so the oldest ones are deleted: none may be truncated.
  for (int i = 0; i < 33; ++i) makeFile("prog-" + std::to_string(i) + ".LOG", 10 + i * 60);
  // The open descriptor keeps the file's data reachable after its name is gone, so its size can
  // still be checked.
  int fd = ::open((dir_ + "/prog-32.LOG").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);

  QvcomLogCleaner cleaner(dir_, "prog");
  ASSERT_TRUE(cleaner.scanOnce());
  EXPECT_TRUE(exists("prog-link.LOG"));
  EXPECT_EQ(logtest::readFile(target), "precious");
  EXPECT_FALSE(exists("prog-31.LOG"));
  EXPECT_FALSE(exists("prog-32.LOG"));
  EXPECT_TRUE(exists("prog-30.LOG"));
  // The removed file was unlinked, not emptied.
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 10);
  ::close(fd);
  fs::remove_all(outside);
}

TEST_F(CleanerTest, NeverRemovesTheLiveLog) {
  std::string live = makeFile("prog-live.LOG", 500 * 3600);
  makeFile("prog-stale.LOG", 500 * 3600);
  QvcomLogCleaner cleaner(dir_, "prog");
  // Takes the full path, not the bare name. Both files are equally old, so this call alone makes
  // the difference.
  cleaner.setLiveLog(live);
  ASSERT_TRUE(cleaner.scanOnce());
  EXPECT_TRUE(exists("prog-live.LOG"));
  EXPECT_FALSE(exists("prog-stale.LOG"));
}

TEST_F(CleanerTest, RetainedByteSumMayPassTheBudgetByTheLastFile) {
  for (int i = 0; i < 8; ++i) makeFile("prog-" + std::to_string(i), i * 60, 1000);
  QvcomLogCleanerOptions opts;
  opts.maxRetainedBytes = 3000;
  QvcomLogCleaner cleaner(dir_, "prog", opts);
  ASSERT_TRUE(cleaner.scanOnce());
  // Going from newest to oldest, a file is kept while the sum before it is not above 3000. The
  // fourth sees exactly 3000 and brings it to 4000; the fifth is over.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(exists("prog-" + std::to_string(i)), i < 4) << i;
}

TEST_F(CleanerTest, FilesWithTheSameTimeCountOnce) {
  // 32 distinct times plus one file sharing the oldest time: one of the pair is the single
  // candidate removed, the other does not take part in the pass.
  for (int i = 0; i < 32; ++i) makeFile("prog-" + std::to_string(i), i * 60);
  makeFile("prog-twin", 31 * 60);
  QvcomLogCleaner cleaner(dir_, "prog");
  ASSERT_TRUE(cleaner.scanOnce());
  for (int i = 0; i < 31; ++i) EXPECT_TRUE(exists("prog-" + std::to_string(i))) << i;
  // Exactly one of the two must survive; which one is left open.
  EXPECT_EQ(int(exists("prog-31")) + int(exists("prog-twin")), 1);
}

TEST_F(CleanerTest, InvalidDirectoryEndsTheCleaner) {
  std::string file = makeFile("plain", 0);
  EXPECT_FALSE(QvcomLogCleaner(dir_ + "/missing", "prog").scanOnce());
  EXPECT_FALSE(QvcomLogCleaner(file, "prog").scanOnce());
  // The link leads to a valid directory, so a false result shows that the link itself is rejected.
  ASSERT_EQ(::symlink(dir_.c_str(), (dir_ + "/dirlink").c_str()), 0);
  EXPECT_FALSE(QvcomLogCleaner(dir_ + "/dirlink", "prog").scanOnce());
}

TEST_F(CleanerTest, BackgroundThreadCleansAndStops) {
  makeFile("prog-old", 100 * 3600);
  QvcomLogCleanerOptions opts;
  opts.scanIntervalMillis = 10;
  QvcomLogCleaner cleaner(dir_, "prog", opts);
  cleaner.start();
  // Waits up to 1000 * 10 ms = 10 s, but leaves as soon as the file is gone.
  for (int i = 0; i < 1000 && exists("prog-old"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(exists("prog-old"));
  cleaner.stop();
}

}  // namespace
