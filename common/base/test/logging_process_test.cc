/*
 * Tests the counted, process-wide logging on top of spdlog. initWith builds a file or console
 * variant through a factory and adds a hold, LOG then writes to that instance, and the shutDown
 * that drops the last hold brings back the earlier default logger. Most tests log, shut down and
 * only then read the output, when it is complete. Cases that crash, exit or leave lasting process
 * state run in EXPECT_EXIT children. The fixture restores the shared state between tests.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/qvcom_logging.h"
#include "core/vev2_glog.h"
#include "logging_test_util.h"

namespace fs = std::filesystem;

namespace {

using StrPtr = std::shared_ptr<std::string>;

StrPtr S(const std::string& s) { return std::make_shared<std::string>(s); }

// These factories hand over a bare pointer that the tests do not delete. initWith calls one only
// when it needs a new instance.
QvcomLogging* newFile() { return new QvcomFileLogging(); }
QvcomLogging* newConsole() { return new QvcomConsoleLogging(); }

// The program name prog is the stem of the log, link and core file names checked below, and the
// two version strings come back in the banner.
QvcomLoggingConf makeConf(const std::string& dir, int level = 2, int verbose = 0, bool sync = true,
                          bool minicore = false) {
  return QvcomLoggingConf(S(dir), S("prog"), level, verbose, sync, minicore, false, S("6.10.4"),
                          S("6.10.4-SNAPSHOT"));
}

std::vector<std::string> messagesOf(const std::string& path) {
  std::vector<std::string> out;
  for (const auto& l : logtest::splitLines(logtest::readFile(path))) out.push_back(logtest::messageOf(l));
  return out;
}

// Compares whole messages, so a text that merely contains the wanted one does not count.
bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

class ProcessLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = logtest::makeTempDir();
    // FLAGS_v is shared by the whole process. It starts at 0 here, so VLOG is on only where a test
    // asks for it.
    savedV_ = FLAGS_v.load();
    FLAGS_v.store(0);
    prevDefault_ = spdlog::default_logger();
  }
  void TearDown() override {
    while (QvcomLogging::holdCount() > 0) QvcomLogging::shutDown();
    // Comes after the holds are dropped, because the last shutDown sets the default logger too.
    setDefaultLogger(prevDefault_);
    FLAGS_v.store(savedV_);
    std::error_code ec;
    // With an error code the removal reports failure instead of throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }

  std::string dir_;
  int32_t savedV_ = 0;
  std::shared_ptr<spdlog::logger> prevDefault_;
};

TEST_F(ProcessLoggerTest, FileVariantNamesLinkAndBanner) {
  // Neither a nor b exists yet, so initWith has to create the whole chain; the last directory must
  // end up with mode 0700.
  std::string logDir = dir_ + "/a/b";
  ASSERT_TRUE(QvcomLogging::initWith(makeConf(logDir), newFile));
  ASSERT_TRUE(QvcomLogging::isLoggingReady());
  auto* inst = dynamic_cast<QvcomFileLogging*>(QvcomLogging::getInstance());
  ASSERT_NE(inst, nullptr);
  std::string logName = *inst->getLogName();
  std::string pid = std::to_string(::getpid());
  EXPECT_TRUE(logtest::regexMatch(logName, logDir + "/prog-[0-9]{8}-[0-9]{6}-" + pid + "\\.LOG"))
      << logName;
  EXPECT_EQ(*inst->getLogDir(), logDir);
  // Skips the 6 characters of "/prog-" and takes 15: 8 date digits, a dash and 6 time digits. From
  // /prog-20240305-140709-42.LOG this gives 20240305-140709, which the core file name must share.
  std::string stamp = logName.substr(logDir.size() + 6, 15);
  EXPECT_EQ(*inst->getCoreFileName(), logDir + "/core-prog-" + stamp + "-" + pid + ".core");

  // Relative link target: the bare file name.
  EXPECT_EQ(fs::read_symlink(logDir + "/prog.LOG").string(), fs::path(logName).filename().string());
  struct stat st;
  ASSERT_EQ(::stat(logName.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(logDir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  LOG(INFO) << "hello";
  QvcomLogging::shutDown();
  EXPECT_FALSE(QvcomLogging::isLoggingReady());
  EXPECT_EQ(QvcomLogging::getInstance(), nullptr);
  // Records go back to the logger that was the default before.
  EXPECT_EQ(spdlog::default_logger(), prevDefault_);

  auto lines = logtest::splitLines(logtest::readFile(logName));
  // Four banner lines and the one logged here.
  ASSERT_EQ(lines.size(), 5u);
  // The class [^ /]+ before the line number admits a bare file name only, so a full source path in
  // a record fails.
  const std::string line("I[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} [0-9]+ [^ /]+:[0-9]+\\] .*");
  for (const auto& l : lines) EXPECT_TRUE(logtest::regexMatch(l, line)) << l;
  EXPECT_EQ(logtest::messageOf(lines[0]), "Version 6.10.4");
  EXPECT_EQ(logtest::messageOf(lines[1]), "Git Revision 6.10.4-SNAPSHOT");
  EXPECT_EQ(logtest::messageOf(lines[2]), "The pid=" + pid);
  EXPECT_EQ(logtest::messageOf(lines[3]), "Sync flush log is ON");
  EXPECT_EQ(logtest::messageOf(lines[4]), "hello");
  // The record must name the file that used LOG, not one inside the logging code.
  EXPECT_NE(lines[4].find(" logging_process_test.cc:"), std::string::npos) << lines[4];
}

TEST_F(ProcessLoggerTest, FileLevelRules) {
  struct Case {
    int level;
    int verbose;
    bool info;
    bool vlog;
  };
  // Without verbose, level 1 hides info and level 2 shows it. A verbose value above 0 turns on
  // both info and VLOG whatever the level, as 1/1 and 5/2 show. Warnings appear in all four cases.
  const Case cases[] = {{1, 0, false, false}, {2, 0, true, false}, {1, 1, true, true}, {5, 2, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " verbose " << c.verbose);
    FLAGS_v.store(0);
    // Log names differ only by second and process id, so two quick rounds in one directory could
    // get the same file.
    std::string d = dir_ + "/L" + std::to_string(c.level) + "V" + std::to_string(c.verbose);
    ASSERT_TRUE(QvcomLogging::initWith(makeConf(d, c.level, c.verbose), newFile));
    // Copied now, because getInstance() is null after shutDown.
    std::string logName = *QvcomLogging::getInstance()->getLogName();
    LOG(INFO) << "info-line";
    LOG(WARNING) << "warn-line";
    QvcomLogging::shutDown();
    auto msgs = messagesOf(logName);
    EXPECT_EQ(contains(msgs, "Version 6.10.4"), c.info);
    EXPECT_EQ(contains(msgs, "info-line"), c.info);
    EXPECT_TRUE(contains(msgs, "warn-line"));
    EXPECT_EQ(contains(msgs, "VLOG is enabled."), c.vlog);
  }
}

TEST_F(ProcessLoggerTest, ConsoleLevelIsTakenAsSpdlogLevel) {
  struct Case {
    int level;
    bool info;
    bool warn;
  };
  // Here the number is spdlog's own: 2 is info and 3 is warn, so level 1 shows info, unlike in the
  // file variant. 7 lies beyond off, which is 6, and hides both lines.
  const Case cases[] = {{1, true, true}, {2, true, true}, {3, false, true}, {7, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level);
    // Must start before initWith to catch the banner. It also sends stdout to a file, so the
    // console variant finds no terminal.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(QvcomLogging::initWith(makeConf(dir_, c.level), newConsole));
    LOG(INFO) << "info-line";
    LOG(WARNING) << "warn-line";
    QvcomLogging::shutDown();
    std::vector<std::string> msgs;
    for (const auto& l : logtest::splitLines(testing::internal::GetCapturedStdout())) {
      msgs.push_back(logtest::messageOf(l));
    }
    EXPECT_EQ(contains(msgs, "Sync flush log is ON"), c.info);
    EXPECT_EQ(contains(msgs, "info-line"), c.info);
    EXPECT_EQ(contains(msgs, "warn-line"), c.warn);
    // No terminal: no control codes.
    for (const auto& m : msgs) EXPECT_EQ(m.find('\033'), std::string::npos);
  }
}

TEST_F(ProcessLoggerTest, RotationKeepsMaxFilesAndTheLink) {
  auto conf = makeConf(dir_);
  // Each message has at least 67 characters, so 200 of them exceed 13400 bytes, far more than
  // three files of 2000 bytes can hold. Old records must therefore be dropped.
  conf.setMaxFileSize(2000);
  conf.setMaxFiles(2);
  ASSERT_TRUE(QvcomLogging::initWith(conf, newFile));
  std::string logName = *QvcomLogging::getInstance()->getLogName();
  for (int i = 0; i < 200; ++i) LOG(ERROR) << "line " << i << " " << std::string(60, 'z');
  QvcomLogging::shutDown();

  // Cuts the 4 characters of ".LOG"; rotated files put their number before that ending.
  std::string base = logName.substr(0, logName.size() - 4);
  // Oldest first, as a higher number means an earlier file, so the line numbers read in this order
  // have to rise.
  std::vector<std::string> files = {base + ".2.LOG", base + ".1.LOG", logName};
  EXPECT_FALSE(fs::exists(base + ".3.LOG"));
  std::vector<int> seen;
  for (const auto& f : files) {
    ASSERT_TRUE(fs::exists(f)) << f;
    EXPECT_LE(fs::file_size(f), 2000u) << f;
    for (const auto& m : messagesOf(f)) {
      int n = -1;
      // Banner lines do not fit the format and are passed over.
      if (std::sscanf(m.c_str(), "line %d", &n) == 1) seen.push_back(n);
    }
  }
  // The three files hold the newest records, contiguous and in order.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 199);
  // The first number is left open, since it depends on the prefix length. From there a gap would
  // mean a record lost during rotation.
  for (size_t k = 1; k < seen.size(); ++k) EXPECT_EQ(seen[k], seen[k - 1] + 1);
  EXPECT_EQ(fs::read_symlink(dir_ + "/prog.LOG").string(), fs::path(logName).filename().string());
}

TEST_F(ProcessLoggerTest, RotationWithoutKeptFilesTruncates) {
  auto conf = makeConf(dir_);
  conf.setMaxFileSize(1000);
  // With no old files to keep, the log starts again in place: at least 4700 bytes are written, yet
  // the file stays within 1000.
  conf.setMaxFiles(0);
  ASSERT_TRUE(QvcomLogging::initWith(conf, newFile));
  std::string logName = *QvcomLogging::getInstance()->getLogName();
  for (int i = 0; i < 100; ++i) LOG(ERROR) << "line " << i << " " << std::string(40, 'z');
  QvcomLogging::shutDown();
  std::string base = logName.substr(0, logName.size() - 4);
  EXPECT_FALSE(fs::exists(base + ".1.LOG"));
  EXPECT_LE(fs::file_size(logName), 1000u);
  auto msgs = messagesOf(logName);
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().substr(0, 8), "line 99 ");
}

TEST_F(ProcessLoggerTest, AsyncModeWritesEverythingOnStopInPerThreadOrder) {
  ASSERT_TRUE(QvcomLogging::initWith(makeConf(dir_, 2, 0, /*sync=*/false), newFile));
  std::string logName = *QvcomLogging::getInstance()->getLogName();
  constexpr int kThreads = 8;
  constexpr int kPerThread = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) LOG(INFO) << "t" << t << " " << i;
    });
  }
  // All writers must be done before shutDown, so that no record comes in while the queue is
  // drained.
  for (auto& t : threads) t.join();
  QvcomLogging::shutDown();

  auto msgs = messagesOf(logName);
  EXPECT_TRUE(contains(msgs, "Sync flush log is OFF"));
  // Holds the number expected next from each thread. Threads may interleave freely, but within one
  // of them a lost, repeated or swapped record breaks the sequence.
  std::vector<int> next(kThreads, 0);
  int count = 0;
  for (const auto& m : msgs) {
    int t = 0;
    int i = 0;
    if (std::sscanf(m.c_str(), "t%d %d", &t, &i) != 2) continue;
    ASSERT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
    ++count;
  }
  // Catches records missing at the end of a thread's sequence, which the check in the loop cannot
  // see. The total is 8 * 3000 = 24000.
  EXPECT_EQ(count, kThreads * kPerThread);
}

TEST_F(ProcessLoggerTest, LaterHoldsShareTheFirstInstance) {
  ASSERT_TRUE(QvcomLogging::initWith(makeConf(dir_ + "/first"), newFile));
  QvcomLogging* first = QvcomLogging::getInstance();
  // Returns true and adds a hold, but neither this configuration nor this factory is used, so the
  // second directory is not created.
  ASSERT_TRUE(QvcomLogging::initWith(makeConf(dir_ + "/second"), newConsole));
  EXPECT_EQ(QvcomLogging::getInstance(), first);
  EXPECT_EQ(QvcomLogging::holdCount(), 2);
  EXPECT_FALSE(fs::exists(dir_ + "/second"));
  QvcomLogging::shutDown();
  EXPECT_TRUE(QvcomLogging::isLoggingReady());
  QvcomLogging::shutDown();
  EXPECT_FALSE(QvcomLogging::isLoggingReady());
  QvcomLogging::shutDown();  // no hold left: nothing happens
  EXPECT_EQ(QvcomLogging::holdCount(), 0);
  // A new hold starts a new instance with its own configuration.
  ASSERT_TRUE(QvcomLogging::initWith(makeConf(dir_ + "/third"), newFile));
  EXPECT_TRUE(fs::exists(dir_ + "/third/prog.LOG"));
}

TEST_F(ProcessLoggerTest, SingleInstanceIsNeverStopped) {
  // Needs a child: the hold stays at 1 however often shutDown is called, so in the parent the loop
  // in TearDown would not end.
  EXPECT_EXIT(
      {
        auto conf = makeConf(dir_);
        conf.setSingleInstance(true);
        bool ok = QvcomLogging::initWith(conf, newFile);
        QvcomLogging::shutDown();
        QvcomLogging::shutDown();
        std::exit(ok && QvcomLogging::isLoggingReady() && QvcomLogging::holdCount() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A refused directory: one warning line, failure reported, nothing held, logging switched off.
void expectRefusedDir(const std::string& dir, const std::string& warning) {
  // A child keeps the switched-off default logger away from other tests. The warning is searched
  // as a regular expression in the child's stderr, so special characters in a path would count as
  // pattern.
  EXPECT_EXIT(
      {
        bool ok = QvcomLogging::initWith(makeConf(dir), newFile);
        bool off = spdlog::default_logger()->level() == spdlog::level::off;
        std::exit(!ok && !QvcomLogging::isLoggingReady() && QvcomLogging::holdCount() == 0 && off ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), warning);
}

TEST_F(ProcessLoggerTest, UnusableDirectoriesAreRefused) {
  // A regular file in the middle of the path makes directory creation fail for root too, which
  // missing permissions would not.
  std::ofstream(dir_ + "/file") << "x";
  expectRefusedDir(dir_ + "/file/sub", "WARN: failed to create configured log path " + dir_ + "/file/sub");

}

// A configured directory is used as given: owned by another user, or reached through a link.
TEST_F(ProcessLoggerTest, ConfiguredDirectoryIsUsedAsGiven) {
  fs::create_directory(dir_ + "/foreign");
  // Changing the owner needs privileges, so this test has to run as root or an equivalent.
  ASSERT_EQ(::chown((dir_ + "/foreign").c_str(), 12345, 12345), 0);
  fs::create_directory(dir_ + "/real");
  fs::create_directory_symlink(dir_ + "/real", dir_ + "/link");
  for (const std::string& dir : {dir_ + "/foreign", dir_ + "/link"}) {
    ASSERT_TRUE(QvcomLogging::initWith(makeConf(dir), newFile)) << dir;
    EXPECT_TRUE(QvcomLogging::isLoggingReady());
    LOG(WARNING) << "kept in " << dir;
    auto* inst = dynamic_cast<QvcomFileLogging*>(QvcomLogging::getInstance());
    ASSERT_NE(inst, nullptr);
    const std::string logName = *inst->getLogName();
    QvcomLogging::shutDown();
    EXPECT_TRUE(contains(messagesOf(logName), "kept in " + dir)) << logName;
  }
}

TEST_F(ProcessLoggerTest, CrashHandlerWritesReportAndDiesBySignal) {
  EXPECT_EXIT(
      {
        ::signal(SIGSEGV, SIG_DFL);  // no earlier handler (a sanitizer's) to chain to
        QvcomLogging::initWith(makeConf(dir_, 2, 0, true, /*minicore=*/true), newFile);
        ::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "Error: signal 11 [^,]*, PID [0-9]+, TID 0x[0-9a-f]+\nStacktrace with Glog: \n");
  std::string core;
  // The core file name holds the child's process id and start time, which the parent does not
  // know, so it searches by prefix.
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string name = e.path().filename().string();
    if (name.rfind("core-prog-", 0) == 0) core = e.path().string();
  }
  ASSERT_FALSE(core.empty());
  std::string text = logtest::readFile(core);
  EXPECT_NE(text.find("Error: signal 11 "), std::string::npos) << text;
  // Asks for at least one stack frame with an address below the signal line.
  EXPECT_TRUE(logtest::regexSearch(text, "\n    @ +0x[0-9a-f]+  ")) << text;
}

void processSetHandler(int sig, void (*handler)(int)) {
  // Zeroed flags mean the plain one-argument handler form, without SA_SIGINFO.
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void previousAbortHandler(int) {
  // Only write and _exit are used, as both are allowed in a signal handler. Exit code 7 tells the
  // parent that this handler ran.
  const char msg[] = "previous handler ran\n";
  (void)!::write(2, msg, sizeof(msg) - 1);
  ::_exit(7);
}

TEST_F(ProcessLoggerTest, CrashHandlerChainsToThePreviousHandler) {
  // The handler is installed without initWith, so it works with no instance. The pattern wants the
  // report first and the earlier handler's text after it.
  EXPECT_EXIT(
      {
        processSetHandler(SIGABRT, previousAbortHandler);
        QvcomLogging::installSignalHandler();
        std::abort();
      },
      ::testing::ExitedWithCode(7), "Error: signal 6 (.|\n)*previous handler ran");
}

// A Java virtual machine hosting the process takes the crash signals: the handler gives back the
// previous ones where it is still installed, leaves a handler installed after it, and is not
// installed again.
TEST_F(ProcessLoggerTest, CrashHandlerStepsAsideForAVirtualMachine) {
  // Codes 2 to 5 tell which step failed, and 7 means the abort reached the earlier handler.
  // SIG_IGN on SIGFPE plays the handler set later, which the release must leave alone.
  EXPECT_EXIT(
      {
        processSetHandler(SIGABRT, previousAbortHandler);
        QvcomLogging::installSignalHandler();
        struct sigaction now {};
        sigaction(SIGABRT, nullptr, &now);
        if (now.sa_handler == previousAbortHandler) ::_exit(2);  // not installed at all
        processSetHandler(SIGFPE, SIG_IGN);
        QvcomLogging::releaseSignalHandler();
        sigaction(SIGABRT, nullptr, &now);
        if (now.sa_handler != previousAbortHandler) ::_exit(3);
        sigaction(SIGFPE, nullptr, &now);
        if (now.sa_handler != SIG_IGN) ::_exit(4);
        QvcomLogging::installSignalHandler();
        sigaction(SIGABRT, nullptr, &now);
        if (now.sa_handler != previousAbortHandler) ::_exit(5);
        std::abort();
      },
      ::testing::ExitedWithCode(7), "previous handler ran");
  // Releasing before the first install must also block that install, so the SIGSEGV handler stays
  // as it was.
  EXPECT_EXIT(
      {
        struct sigaction before {};
        sigaction(SIGSEGV, nullptr, &before);
        QvcomLogging::releaseSignalHandler();
        QvcomLogging::installSignalHandler();
        struct sigaction now {};
        sigaction(SIGSEGV, nullptr, &now);
        ::_exit(now.sa_handler == before.sa_handler ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessLoggerTest, ConsoleFatalEndsTheProcessOnTheLoggingThread) {
  // LOG(ERROR) returns, but LOG(FATAL) ends the process with code 1, so the exit(0) below is not
  // reached. The fatal record has to be on stderr, where EXPECT_EXIT looks.
  EXPECT_EXIT(
      {
        QvcomLogging::initWith(makeConf(dir_, 2, 0, /*sync=*/true), newConsole);
        LOG(ERROR) << "not the end";
        LOG(FATAL) << "the end";
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "C[0-9]{4} [^\n]*\\] the end");
}

TEST_F(ProcessLoggerTest, AsyncConsoleFatalDoesNotKillTheHostFromTheWorker) {
  // In async mode LOG(FATAL) returns to its caller and the program ends with its own code 0. The
  // record must still be written on the way out.
  EXPECT_EXIT(
      {
        QvcomLogging::initWith(makeConf(dir_, 2, 0, /*sync=*/false), newConsole);
        LOG(FATAL) << "written by the worker";
        std::exit(0);  // the exit hooks drain the queue
      },
      ::testing::ExitedWithCode(0), "\\] written by the worker");
}

}  // namespace
