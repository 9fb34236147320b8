/*
 * Checks the logging macros by making a logger with a capture sink the process-wide default and
 * reading back the lines they produce. The fixture saves and restores the default logger and the
 * verbosity flag, because both are global and shared with other tests. Further tests call the
 * check helpers directly, swap the default logger while threads log, and look at records made
 * during process exit. The final test depends on its place at the end of the source.
 */
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/qvcom_logging.h"
#include "core/vev2_glog.h"
#include "logging_test_util.h"

namespace {

// The level letter comes first, so lines[i][0] is the severity, and "] " separates the prefix from
// the message.
constexpr const char* kPattern = "%L%m%d %H:%M:%S.%f %t %@] %v";

class FacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be read before setDefaultLogger below, or TearDown would restore the test's own logger.
    prev_ = spdlog::default_logger();
    savedV_ = FLAGS_v.load();
    // Verbosity starts at 0 whatever the process was started with, so VLOG(1) is off until a test
    // raises it.
    FLAGS_v.store(0);
    sink_ = std::make_shared<logtest::CaptureSink>();
    logger_ = std::make_shared<spdlog::logger>("facade_test", sink_);
    logger_->set_pattern(kPattern);
    logger_->set_level(spdlog::level::info);
    setDefaultLogger(logger_);
  }
  void TearDown() override {
    setDefaultLogger(prev_);
    FLAGS_v.store(savedV_);
  }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& l : sink_->lines()) out.push_back(logtest::messageOf(l));
    return out;
  }

  std::shared_ptr<spdlog::logger> prev_;
  std::shared_ptr<logtest::CaptureSink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
  int32_t savedV_ = 0;
};

TEST_F(FacadeTest, LongTextIsCutAndStreamStaysUsable) {
  LOG(INFO) << std::string(7990, 'x') << "0123456789" << std::string(5000, 'y');
  LOG(INFO) << "after";
  auto msgs = messages();
  ASSERT_EQ(msgs.size(), 2u);
  // The text is cut after 7998 characters: 7990 times x and the first 8 digits.
  EXPECT_EQ(msgs[0], std::string(7990, 'x') + "01234567");
  EXPECT_EQ(msgs[1], "after");
}

// Logs before it returns, so using it as an operand makes a record while another one is still
// being built.
std::string loggedWhileFormatting(const std::string& text) {
  LOG(WARNING) << "inner " << text;
  return text;
}

TEST_F(FacadeTest, RecordMadeInsideAnotherRecordsOperandsKeepsBothTexts) {
  LOG(INFO) << "outer " << 1 << " " << loggedWhileFormatting("a") << " " << loggedWhileFormatting("b") << " end";
  LOG(INFO) << "next";
  // The outer record is written at the end of its statement, after both inner ones. Its text must
  // survive them, so nested records cannot share one plain buffer.
  EXPECT_EQ(messages(), (std::vector<std::string>{"inner a", "inner b", "outer 1 a b end", "next"}));
}

TEST_F(FacadeTest, TextEndsAtNul) {
  // The character goes into the stream like any other, but the record's text stops there and "def"
  // is lost.
  LOG(WARNING) << "abc" << '\0' << "def";
  auto msgs = messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], "abc");
}

TEST_F(FacadeTest, FatalIsCriticalAndExecutionContinues) {
  bool reached = false;
  // The capture sink only stores the record, so this shows that the macro itself does not end the
  // process, unlike glog's.
  LOG(FATAL) << "boom";
  reached = true;
  EXPECT_TRUE(reached);
  auto lines = sink_->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][0], 'C');
  EXPECT_EQ(logtest::messageOf(lines[0]), "boom");
}

TEST_F(FacadeTest, SeverityLettersFollowTheLevelTable) {
  LOG(INFO) << "i";
  LOG(WARNING) << "w";
  LOG(ERROR) << "e";
  LOG(FATAL) << "f";
  auto lines = sink_->lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0][0], 'I');
  EXPECT_EQ(lines[1][0], 'W');
  EXPECT_EQ(lines[2][0], 'E');
  EXPECT_EQ(lines[3][0], 'C');
}

TEST_F(FacadeTest, InfoIsFilteredAtWarnLevel) {
  // The macros obey the level of the current default logger.
  logger_->set_level(spdlog::level::warn);
  LOG(INFO) << "hidden";
  LOG(WARNING) << "shown";
  EXPECT_EQ(messages(), std::vector<std::string>{"shown"});
}

TEST_F(FacadeTest, VlogIsGatedAndSkipsOperands) {
  int evaluated = 0;
  auto touch = [&evaluated](const char* s) {
    ++evaluated;
    return s;
  };
  VLOG(1) << touch("v1-at-0");
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(messages().empty());

  FLAGS_v.store(3);
  VLOG(1) << touch("v1");
  VLOG(2) << touch("v2");
  VLOG(3) << touch("v3");
  VLOG(99) << touch("v99");
  // Three and not four: VLOG(99) is above the flag, so its operand is never evaluated.
  EXPECT_EQ(evaluated, 3);
  EXPECT_EQ(messages(), (std::vector<std::string>{"v1", "v2", "v3"}));
  for (const auto& l : sink_->lines()) EXPECT_EQ(l[0], 'I');
}

TEST_F(FacadeTest, LogIfEvaluatesOnlyWhenTrue) {
  int evaluated = 0;
  auto touch = [&evaluated] { return ++evaluated; };
  LOG_IF(ERROR, false) << touch();
  LOG_IF(ERROR, true) << "n=" << touch();
  EXPECT_EQ(evaluated, 1);
  // The number is 1 because the false LOG_IF never called touch.
  EXPECT_EQ(messages(), std::vector<std::string>{"n=1"});
}

TEST_F(FacadeTest, RawLoggingFormatsOneRecord) {
  Vev2GlogRawLogging("dir/raw.cc", 7, google::GLOG_ERROR, "%s-%d", "abc", 42);
  auto lines = sink_->lines();
  ASSERT_EQ(lines.size(), 1u);
  // The directory part of the path is left out of the prefix.
  EXPECT_NE(lines[0].find(" raw.cc:7] abc-42"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0][0], 'E');
}

TEST_F(FacadeTest, FailingChecksWriteFatalRecordsInGlogFormat) {
  int a = 1;
  int b = 2;
  CHECK_EQ(a, b) << " extra";
  char c1 = 'a';
  // Character code 10 is not printable, so the message shows its number, while 'a' appears in
  // quotes.
  char c2 = 10;
  CHECK_EQ(c1, c2);
  auto lines = sink_->lines();
  // Two records mean that execution went on after the first failed check.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][0], 'C');
  EXPECT_EQ(logtest::messageOf(lines[0]), "a == b (1 vs. 2) extra");
  EXPECT_EQ(logtest::messageOf(lines[1]), "c1 == c2 ('a' vs. char value 10)");
}

TEST_F(FacadeTest, PassingChecksWriteNothingAndSkipOperands) {
  int evaluated = 0;
  auto touch = [&evaluated] { return ++evaluated; };
  CHECK_EQ(1, 1) << touch();
  // The operands include the equal case for LE and GE, where the check must still pass.
  CHECK_NE(1, 2) << touch();
  CHECK_LT(1, 2) << touch();
  CHECK_LE(2, 2) << touch();
  CHECK_GT(3, 2) << touch();
  CHECK_GE(3, 3) << touch();
  CHECK(true) << touch();
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(messages().empty());
}

TEST(CheckMessageTest, ValueFormatting) {
  struct Case {
    std::string got;
    std::string want;
  };
  // A failed comparison returns a heap string that the caller owns, hence the unique_ptr; a
  // comparison that holds returns null.
  std::unique_ptr<std::string> s1(google::Check_EQImpl('x', 'y', "p == q"));
  std::unique_ptr<std::string> s2(
      google::Check_EQImpl(static_cast<signed char>(-1), static_cast<signed char>(65), "s == t"));
  std::unique_ptr<std::string> s3(
      google::Check_LTImpl(static_cast<unsigned char>(200), static_cast<unsigned char>(126), "u < v"));
  std::unique_ptr<std::string> s4(google::Check_GEImpl(std::string("a"), std::string("b"), "x >= y"));
  std::unique_ptr<std::string> held(google::Check_LEImpl(1, 2, "1 <= 2"));
  // Printable codes such as 65 and 126 appear as quoted characters, while -1 and 200 appear as
  // numbers with their type named.
  std::vector<Case> cases = {
      {*s1, "p == q ('x' vs. 'y')"},
      {*s2, "s == t (signed char value -1 vs. 'A')"},
      {*s3, "u < v (unsigned char value 200 vs. '~')"},
      {*s4, "x >= y (a vs. b)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(held, nullptr);
}

// A count-only sink shared by every logger, so that records can be counted across replacements.
class CountingSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Atomic because the test reads it without holding the sink's mutex.
  std::atomic<int> count{0};

 protected:
  void sink_it_(const spdlog::details::log_msg&) override { ++count; }
  void flush_() override {}
};

TEST(DefaultLoggerTest, ReplacingTheDefaultLoggerWhileOthersLogLosesNothing) {
  auto prev = spdlog::default_logger();
  auto sink = std::make_shared<CountingSink>();
  setDefaultLogger(std::make_shared<spdlog::logger>("replace_0", sink));
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  // Holds the threads back until all of them exist, so that their logging overlaps the
  // replacements.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&go] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kPerThread; ++i) LOG(INFO) << "r" << i;
    });
  }
  go.store(true);
  for (int i = 1; i <= 200; ++i) {
    // i % 3 brings each name back every third round, so a name that was used before must be
    // accepted again.
    setDefaultLogger(std::make_shared<spdlog::logger>("replace_" + std::to_string(i % 3), sink));
  }
  for (auto& t : threads) t.join();
  setDefaultLogger(prev);
  // All the loggers share one sink, so the sum must be 4 * 5000 = 20000 whichever logger took a
  // record.
  EXPECT_EQ(sink->count.load(), kThreads * kPerThread);
}

// Records made by exit handlers that run after the facade's exit hook are dropped.
std::shared_ptr<logtest::CaptureSink> gExitSink;

// Runs during exit and turns what it sees into the process status: 0 if EARLY was recorded and
// LATE was not, otherwise 3. It uses _exit because calling exit again from an exit handler is
// undefined.
void lateExitHandler() {
  LOG(INFO) << "LATE";
  bool early = false;
  bool late = false;
  for (const auto& l : gExitSink->lines()) {
    early = early || logtest::messageOf(l) == "EARLY";
    late = late || logtest::messageOf(l) == "LATE";
  }
  ::_exit(early && !late ? 0 : 3);
}

TEST(FacadeExitTest, RecordsAfterTheExitHookAreDropped) {
  // A fresh process, in which no record was made before the handler below is registered.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // This style starts the test binary anew for the child. The old style is put back afterwards
  // because the flag is global.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit handlers run in reverse order of registration. A status of 5 would mean that
  // lateExitHandler never got to replace it.
  EXPECT_EXIT(
      {
        // Registered before the facade's hook, so it runs after it.
        std::atexit(lateExitHandler);
        gExitSink = std::make_shared<logtest::CaptureSink>();
        auto logger = std::make_shared<spdlog::logger>("exit_test", gExitSink);
        logger->set_pattern(kPattern);
        setDefaultLogger(logger);
        LOG(INFO) << "EARLY";
        std::exit(5);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace

// Kept last: the #line directive renames this file for the rest of the translation unit.
TEST_F(FacadeTest, RecordCarriesTheSourceBaseName) {
#line 42 "some/dir/Foo"
  LOG(INFO) << "where";
  auto lines = sink_->lines();
  ASSERT_EQ(lines.size(), 1u);
  // #line gives the number 42 to the line right after it, so the LOG statement must follow the
  // directive directly; a line put between them would change the number expected here.
  EXPECT_NE(lines[0].find(" Foo:42] where"), std::string::npos) << lines[0];
}
