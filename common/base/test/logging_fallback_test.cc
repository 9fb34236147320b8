/*
 * Checks SyncLogger at three levels: the pure helpers for line format and name rules, loggers
 * built locally with their own backends, and the process-wide instance that initWith sets up. A
 * local logger writes to stdout or stderr until setLogInFile(true) hands its lines to the
 * registered backends, so the tests capture the streams or read the backends back. The initWith
 * cases run in EXPECT_EXIT children and report by exit code and stderr, and the parent then
 * inspects the file system.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/qvcom_fallback_logger.h"
#include "logging_test_util.h"

namespace fs = std::filesystem;

namespace {

// Takes a calendar month: March is passed as 3 and stored as 2, because tm_mon counts from 0. The
// time is built in the local zone, so the expected text holds in whatever zone the test runs.
time_t localTime(int mon, int day, int h, int m, int s) {
  struct tm tmv {};
  tmv.tm_year = 2024 - 1900;
  tmv.tm_mon = mon - 1;
  tmv.tm_mday = day;
  tmv.tm_hour = h;
  tmv.tm_min = m;
  tmv.tm_sec = s;
  // A negative value lets mktime work out daylight saving for the date. A fixed 0 would shift the
  // hour by one in zones where it is in force.
  tmv.tm_isdst = -1;
  return std::mktime(&tmv);
}

TEST(FallbackLoggerTest, LineFormat) {
  struct Case {
    const char* file;
    int32_t line;
    int32_t severity;
    const char* message;
    std::string want;
  };
  time_t t = localTime(3, 5, 14, 7, 9);
  // Severities 0 to 3 become I, W, E and F, and the path is cut after its last slash. A null
  // message prints as <null>, while an empty one still leaves the space after the line number.
  const Case cases[] = {
      {"src/a/Foo.cc", 72, 2, "boom", "E03/05 14:07:09  Foo.cc:72 boom\n"},
      {"Bar.cc", 1, 0, "hi", "I03/05 14:07:09  Bar.cc:1 hi\n"},
      {"/x/y/z.h", 9, 1, nullptr, "W03/05 14:07:09  z.h:9 <null>\n"},
      {"dir/f.cc", 3, 3, "", "F03/05 14:07:09  f.cc:3 \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SyncLoggerImpl::formatLine(c.file, c.line, c.severity, c.message, t), c.want);
  }
}

TEST(FallbackLoggerTest, DefaultRoutesInfoToStdoutAndWarningsToStderr) {
  SyncLogger logger;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  logger.log("dir/Foo.cc", 10, 0, "info text");
  logger.log("dir/Foo.cc", 11, 2, std::string("error text"));
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "[IE][0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  Foo\\.cc:1[01] (info|error) text\n";
  EXPECT_TRUE(logtest::regexMatch(out, line)) << out;
  EXPECT_EQ(out[0], 'I');
  EXPECT_TRUE(logtest::regexMatch(err, line)) << err;
  EXPECT_EQ(err[0], 'E');
  EXPECT_FALSE(logger.isInited());
}

TEST(FallbackLoggerTest, BackendsGetLinesByTheirMinimumSeverityOnceSwitchedOn) {
  SyncLogger logger;
  // The logger gets the bare addresses of these streams, which are destroyed before it. The stop()
  // below takes them out of the logger first.
  std::ostringstream all;
  std::ostringstream warn;
  logger.addOutputStream(&all, 0, false);
  logger.addOutputStream(&warn, 1, true);
  testing::internal::CaptureStdout();
  logger.log("f.cc", 1, 0, "before switch");  // backends registered but not in use yet
  EXPECT_NE(testing::internal::GetCapturedStdout().find("before switch"), std::string::npos);
  logger.getImpl()->setLogInFile(true);
  logger.log("f.cc", 2, 0, "info");
  logger.log("f.cc", 3, 1, "warning");
  // The line logged before the switch is in neither stream: the first gets info and warning, the
  // second, with minimum 1, just the warning.
  EXPECT_EQ(logtest::splitLines(all.str()).size(), 2u);
  EXPECT_EQ(logtest::splitLines(warn.str()).size(), 1u);
  EXPECT_NE(warn.str().find("f.cc:3 warning"), std::string::npos);

  // After stop the backends are gone; with backends switched on, lines go nowhere.
  logger.stop();
  testing::internal::CaptureStdout();
  logger.log("f.cc", 4, 0, "lost");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(logtest::splitLines(all.str()).size(), 2u);
}

TEST(FallbackLoggerTest, MinimumSeverityDropsLines) {
  std::string dir = logtest::makeTempDir();
  SyncLogger logger;
  logger.init(dir + "/x.log", 2, true);
  logger.getImpl()->setLogInFile(true);
  logger.log("f.cc", 1, 1, "warning");
  logger.log("f.cc", 2, 2, "error");
  // The file is read through a separate stream, so lines the logger may still buffer have to be
  // written out first.
  logger.flushAllStreams();
  auto lines = logtest::splitLines(logtest::readFile(dir + "/x.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("f.cc:2 error"), std::string::npos);
  // Appending backend keeps what is there.
  logger.stop();
  // Minimum 0 replaces the earlier 2 for this backend. The setLogInFile switch outlives stop(), so
  // the new backend gets lines at once.
  auto b = logger.addLogFileOutputStream(dir + "/x.log", true, 0, true);
  EXPECT_TRUE(b->isOpen());
  // Severity 3 is just a letter to this logger; the process carries on after it.
  logger.log("f.cc", 3, 3, "fatal");
  EXPECT_EQ(logtest::splitLines(logtest::readFile(dir + "/x.log")).size(), 2u);
  logger.stop();
  fs::remove_all(dir);
}

TEST(FallbackLoggerTest, NameValidation) {
  struct Case {
    std::string name;
    bool valid;
  };
  // Single dots, dashes and underscores pass. A slash or two dots in a row are refused wherever
  // they stand, even in x..y, because the name becomes part of a path under /tmp.
  const Case cases[] = {{"client", true}, {"a.b-c_1", true}, {"", false},      {"a/b", false},
                        {"..", false},    {"../x", false},   {"x..y", false}, {"/abs", false}};
  for (const auto& c : cases) EXPECT_EQ(SyncLogger::isValidName(c.name), c.valid) << c.name;
}

// The process-wide instance is set up once per process: each case runs in a child.
class FallbackInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates parallel runs and the random number separates tests within one run.
    // The forked child inherits the tag, so the parent knows which file to look at.
    tag_ = "logtest" + std::to_string(::getpid()) + "_" + std::to_string(std::rand());
    path_ = SyncLogger::fallbackLogPath(tag_);
  }
  void TearDown() override {
    ::unlink(path_.c_str());
    ::unlink(SyncLogger::fallbackLogPath(tag_ + "b").c_str());
  }
  std::string tag_;
  std::string path_;
};

TEST_F(FallbackInitTest, InitWithCreatesAPrivateFileOnce) {
  EXPECT_EQ(path_, "/tmp/qvo_safelog_" + std::to_string(::geteuid()) + "_" + tag_ + "_info.log");
  // The temporary stream is closed at the end of this statement, so the old content is on disk
  // before the child starts.
  std::ofstream(path_) << "old content\n";
  // The second initWith names another tag and must change nothing: no second banner in the first
  // file, and no file for the other tag.
  EXPECT_EXIT(
      {
        SyncLogger::initWith("dir/Init.cc", 5, std::make_shared<std::string>(tag_), true);
        SyncLogger::initWith("dir/Init.cc", 6, std::make_shared<std::string>(tag_ + "b"), true);
        SyncLogger::getInstance()->log("dir/Use.cc", 7, 0, "to file");
        bool ok = SyncLogger::getInstance()->isInited();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  auto lines = logtest::splitLines(logtest::readFile(path_));
  // Banner, empty line and logged line make three. The seeded old content must be gone, or there
  // would be four.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("  Init.cc:5 " + path_ + " initialized."), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "");
  EXPECT_NE(lines[2].find("  Use.cc:7 to file"), std::string::npos);
  EXPECT_FALSE(fs::exists(SyncLogger::fallbackLogPath(tag_ + "b")));
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The seeded file got its mode from the umask, often 0644, so 0600 shows that initWith does not
  // keep the mode it finds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FallbackInitTest, WithoutFileLinesStayOnTheStandardStreams) {
  EXPECT_EXIT(
      {
        SyncLogger::initWith("Init.cc", 1, std::make_shared<std::string>(tag_), false);
        SyncLogger::getInstance()->log("Use.cc", 2, 1, "on stderr");
        std::exit(SyncLogger::getInstance()->isInited() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Use.cc:2 on stderr");
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(FallbackInitTest, RefusedNamesAndPlantedLinksKeepTheStandardStreams) {
  std::string dir = logtest::makeTempDir();
  std::string victim = dir + "/victim";
  std::ofstream(victim) << "keep me";
  ASSERT_EQ(::symlink(victim.c_str(), path_.c_str()), 0);
  // The first name is refused for its slash and dots. The second is valid but leads to the link at
  // path_. Both must end in an initialized logger that still writes to stderr.
  for (const std::string& name : {std::string("../") + tag_, tag_}) {
    EXPECT_EXIT(
        {
          SyncLogger::initWith("Init.cc", 1, std::make_shared<std::string>(name), true);
          SyncLogger::getInstance()->log("Use.cc", 2, 2, "still visible");
          std::exit(SyncLogger::getInstance()->isInited() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Use.cc:2 still visible");
  }
  // Unchanged text proves that the link was neither followed for writing nor its target truncated.
  EXPECT_EQ(logtest::readFile(victim), "keep me");
  fs::remove_all(dir);
}

}  // namespace
