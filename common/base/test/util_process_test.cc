#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/qvcom_file_util.h"
#include "core/qvcom_util.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

StrPtr processStr(const char* s) { return std::make_shared<std::string>(s); }

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qvcom_proc_XXXXXX";
    char* p = mkdtemp(tmpl);
    if (p != nullptr) path_ = p;
  }
  ~TempDir() {
    if (!path_.empty()) QvcomFileUtil::removeDir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void writeText(const std::string& path, const std::string& text) {
  std::string dir = path.substr(0, path.rfind('/'));
  QvcomFileUtil::mkdirIfNotExists(dir.c_str(), 0700);
  std::ofstream(path) << text;
}

// Keeps TARVO_DEFAULT_PROCS out of the way and restores it afterwards.
class CpuCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = getenv("TARVO_DEFAULT_PROCS")) saved_ = v, hadValue_ = true;
    unsetenv("TARVO_DEFAULT_PROCS");
  }
  void TearDown() override {
    if (hadValue_) setenv("TARVO_DEFAULT_PROCS", saved_.c_str(), 1);
    else unsetenv("TARVO_DEFAULT_PROCS");
  }
  int64_t hardware() const { return std::max<int64_t>(1, std::thread::hardware_concurrency()); }

  TempDir root_;
  std::string saved_;
  bool hadValue_ = false;
};

struct CgroupCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;  // relative path, content
  int64_t expected;  // -1: the hardware count
};

TEST_F(CpuCountTest, ControlGroupSourcesInOrder) {
  const std::vector<CgroupCase> cases = {
      {"v2 quota rounds up", {{"cpu.max", "150000 100000\n"}}, 2},
      {"v2 small quota gives one", {{"cpu.max", "50000 100000\n"}}, 1},
      {"v2 exact quota", {{"cpu.max", "400000 100000\n"}}, 4},
      {"v2 max with period falls through to cpuset", {{"cpu.max", "max 100000\n"}, {"cpuset.cpus.effective", "0-3,8,10-11\n"}}, 7},
      {"v2 bare max falls through", {{"cpu.max", "max\n"}, {"cpuset.cpus.effective", "5\n"}}, 1},
      {"v2 wins over v1", {{"cpu.max", "300000 100000\n"}, {"cpu/cpu.cfs_quota_us", "100000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, 3},
      {"v1 quota", {{"cpu/cpu.cfs_quota_us", "250000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, 3},
      {"v1 unlimited falls to cpuset", {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}, {"cpuset/cpuset.cpus", "0-1\n"}}, 2},
      {"v1 needs both files", {{"cpu/cpu.cfs_quota_us", "200000\n"}, {"cpuset/cpuset.cpus", "0-5\n"}}, 6},
      {"effective cpuset before v1 cpuset", {{"cpuset.cpus.effective", "0-2\n"}, {"cpuset/cpuset.cpus", "0-9\n"}}, 3},
      {"empty first line counts one", {{"cpuset.cpus.effective", "\n"}}, 1},
      {"empty file yields nothing", {{"cpuset.cpus.effective", ""}, {"cpuset/cpuset.cpus", "0-4\n"}}, 5},
      {"nothing readable: hardware", {}, -1},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string dir = root_.path() + "/case" + std::to_string(i++);
    ASSERT_TRUE(QvcomFileUtil::mkdirIfNotExists(dir.c_str(), 0700));
    for (const auto& [rel, content] : c.files) writeText(dir + "/" + rel, content);
    int64_t expected = c.expected == -1 ? hardware() : c.expected;
    EXPECT_EQ(QvcomUtil::getAvailableCpus(dir), expected) << c.name;
  }
}

TEST_F(CpuCountTest, EnvironmentOverride) {
  std::string dir = root_.path() + "/env";
  writeText(dir + "/cpu.max", "150000 100000\n");
  const std::vector<std::pair<const char*, int64_t>> cases = {
      {"8", 8}, {"0", 1}, {"-3", 1}, {"4abc", 4}, {" 6", 6}, {"abc", 2}, {"", 2}};
  for (const auto& [value, expected] : cases) {
    setenv("TARVO_DEFAULT_PROCS", value, 1);
    EXPECT_EQ(QvcomUtil::getAvailableCpus(dir), expected) << "'" << value << "'";
  }
}

TEST(CpuSetListTest, Counts) {
  const std::vector<std::pair<const char*, int64_t>> cases = {
      {"0-3,8,10-11", 7}, {"5", 1}, {"", 1}, {"0-63", 64}, {"0,", 2}, {"1,2,3", 3}, {"a-b", 0}, {"3-1", 0}};
  for (const auto& [list, expected] : cases) {
    EXPECT_EQ(QvcomUtil::parseCpuSetList(list), expected) << list;
  }
}

TEST(DataSizeTest, AcceptedForms) {
  const std::vector<std::pair<const char*, int64_t>> cases = {
      {" 64KB ", 65536},     {"64", 64},
      {"64k", 65536},        {"64kb", 65536},
      {"64m", 67108864},     {"64MB", 67108864},
      {"1g", 1073741824},    {"64g", 68719476736LL},
      {"", 0},               {"   ", 0},
      {"k", 0},              {"8589934591g", 8589934591LL << 30},
      {"9223372036854775807", INT64_MAX},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(QvcomUtil::parseDataSizeString(text), expected) << "'" << text << "'";
  }
}

TEST(DataSizeTest, RejectedFormsFailWithMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"64x", "64x doesn't have valid unit. Allowed values are like 64 64k 64m 64g 64kb 64mb 64gb"},
      {"64xb", "64x doesn't have valid unit."},
      {"64b", "64 doesn't have valid unit."},
      {"64t", "64t doesn't have valid unit."},
      {"1.5g", "1.5g is not a valid data size. Allowed values are like 64 64k 64m 64g 64kb 64mb 64gb"},
      {"6a4k", "6a4k is not a valid data size."},
      {"6 4k", "6 4k is not a valid data size."},
      {"b", "is not a valid data size."},
      // Beyond the signed 64-bit range: rejected instead of wrapping or giving 0.
      {"9223372036854775808", "beyond the largest data size"},
      {"8589934592g", "beyond the largest data size"},
      {"99999999999999999999k", "beyond the largest data size"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    int64_t v = QvcomUtil::parseDataSizeString(c.text);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(v, -1) << c.text;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.text << " -> " << err;
  }
}

TEST(DataSizeTest, BytesToSized) {
  const std::vector<std::pair<int64_t, const char*>> cases = {
      {1023, "1023Bytes"},        {1024, "1.00KB"},      {1536, "1.50KB"},
      {1048575, "1024.00KB"},     {1LL << 20, "1.00MB"}, {1LL << 30, "1.00GB"},
      {3LL << 29, "1.50GB"},   {1LL << 40, "1.00TB"}, {-5, "-5Bytes"},
      {0, "0Bytes"},
  };
  for (const auto& [n, text] : cases) {
    EXPECT_EQ(*QvcomUtil::bytesToSized(n), text) << n;
  }
}

TEST(AddressTest, MakeAddressAndGetIp) {
  EXPECT_EQ(*QvcomUtil::makeAddress(std::string("h1"), 80), "h1:80");
  EXPECT_EQ(*QvcomUtil::makeAddress(processStr("h1,h2"), 80), "h1:80,h2:80");
  EXPECT_EQ(*QvcomUtil::makeAddress(processStr(" h1 ,,h2,"), 80), "h1:80,h2:80");
  EXPECT_EQ(*QvcomUtil::makeAddress(processStr("h1"), 80), "h1:80");
  EXPECT_EQ(*QvcomUtil::makeAddress(StrPtr(), 80), ":80");
  EXPECT_EQ(*QvcomUtil::getIp(processStr("10.0.0.1:8080")), "10.0.0.1");
  EXPECT_EQ(*QvcomUtil::getIp(processStr(" host :1")), "host");
  EXPECT_EQ(*QvcomUtil::getIp(processStr("")), "");
  EXPECT_EQ(QvcomUtil::getIp(StrPtr()), nullptr);
}

TEST(AddressTest, IsParent) {
  struct Case {
    StrPtr path;
    StrPtr parent;
    bool expected;
  };
  const std::vector<Case> cases = {
      {processStr("qvfs://ns/a/b"), processStr("qvfs://ns/a/b"), true},
      {processStr("qvfs://ns/a/b/c"), processStr("qvfs://ns/a"), true},
      {processStr("qvfs://ns/a/b/c"), processStr("qvfs://ns/a/"), true},
      {processStr("qvfs://ns/a"), processStr("qvfs://ns/a/b"), false},
      {processStr("qvfs://ns/ab"), processStr("qvfs://ns/a"), false},
      {processStr("qvfs://ns1/a"), processStr("qvfs://ns2"), false},
      {processStr("not a uri"), processStr("qvfs://ns"), false},
      {processStr("qvfs://ns/a"), StrPtr(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QvcomUtil::isParent(c.path, c.parent), c.expected)
        << *c.path << " / " << (c.parent ? *c.parent : "<null>");
  }
}

TEST(BasePathTest, DerivedDirectories) {
  QvcomUtil::setBasePath(nullptr);
  EXPECT_EQ(QvcomUtil::getBasePath(), nullptr);
  EXPECT_EQ(QvcomUtil::getConfPath(), nullptr);
  QvcomUtil::setBasePath("/opt/qvo");
  EXPECT_EQ(*QvcomUtil::getBasePath(), "/opt/qvo");
  EXPECT_EQ(*QvcomUtil::getLibPath(), "/opt/qvo/lib");
  EXPECT_EQ(*QvcomUtil::getConfPath(), "/opt/qvo/conf");
  EXPECT_EQ(*QvcomUtil::getBinPath(), "/opt/qvo/bin");
  EXPECT_EQ(*QvcomUtil::getPluginsPath(), "/opt/qvo/plugins");
  QvcomUtil::setBasePath(nullptr);
}

TEST(BasePathTest, ConcurrentSetAndGet) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        if (t % 2 == 0) {
          QvcomUtil::setBasePath(i % 2 ? "/a/base" : "/another/base");
        } else if (auto p = QvcomUtil::getLibPath()) {
          EXPECT_TRUE(*p == "/a/base/lib" || *p == "/another/base/lib") << *p;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  QvcomUtil::setBasePath(nullptr);
}

TEST(ExecutableTest, ResolvedPathsAreConsistent) {
  auto exe = QvcomUtil::getRealExecutable();
  auto base = QvcomUtil::getExecutableBasePath();
  if (!exe) {
    EXPECT_EQ(base, nullptr);
    return;
  }
  ASSERT_EQ(exe->front(), '/');
  EXPECT_TRUE(QvcomFileUtil::exist(exe->c_str()));
  ASSERT_NE(base, nullptr);
  std::string dir = exe->substr(0, exe->rfind('/'));
  std::string up = dir.substr(0, dir.rfind('/'));
  EXPECT_EQ(*base, up.empty() ? "/" : up);
}

// ---------------------------------------------------------------------------------------------
// PID files

class PidFileTest : public ::testing::Test {
 protected:
  StrPtr pidPath() const { return processStr((dir_.path() + "/test.pid").c_str()); }
  TempDir dir_;
};

// Forks a child that holds a write lock on path until told to exit.
struct LockHolder {
  pid_t pid = -1;
  int release[2] = {-1, -1};

  explicit LockHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid = fork();
    if (pid == 0) {
      int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
      char ok = QvcomUtil::lockFile(fd, F_SETLK, F_WRLCK) == 0 ? '1' : '0';
      (void)!write(ready[1], &ok, 1);
      char c;
      (void)!read(release[0], &c, 1);
      _exit(0);
    }
    char ok = '0';
    (void)!read(ready[0], &ok, 1);
    close(ready[0]);
    close(ready[1]);
    locked = ok == '1';
  }
  ~LockHolder() {
    if (pid > 0) {
      (void)!write(release[1], "x", 1);
      waitpid(pid, nullptr, 0);
    }
    close(release[0]);
    close(release[1]);
  }
  bool locked = false;
};

// Whether another process can take a write lock on path right now.
bool lockableByAnotherProcess(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_RDWR);
    _exit(fd >= 0 && QvcomUtil::lockFile(fd, F_SETLK, F_WRLCK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(PidFileTest, WriteReadAndHoldLock) {
  auto path = pidPath();
  ASSERT_EQ(QvcomUtil::checkAndWritePidFile(path), 0);
  struct stat st;
  ASSERT_EQ(stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(QvcomUtil::readPidFile(path), getpid());
  // Reading our own PID file must not release the lock we hold on it.
  EXPECT_FALSE(lockableByAnotherProcess(*path));
  EXPECT_EQ(QvcomUtil::removePidFile(path), 0);
  EXPECT_EQ(QvcomUtil::removePidFile(path), -1);
}

TEST_F(PidFileTest, LockedByAnotherProcessGivesTwo) {
  auto path = pidPath();
  LockHolder holder(*path);
  ASSERT_TRUE(holder.locked);
  EXPECT_EQ(QvcomUtil::checkAndWritePidFile(path), 2);
}

TEST_F(PidFileTest, RejectsNullMissingAndPlantedFiles) {
  EXPECT_EQ(QvcomUtil::checkAndWritePidFile(nullptr), 1);
  EXPECT_EQ(QvcomUtil::readPidFile(nullptr), -1);
  EXPECT_EQ(QvcomUtil::removePidFile(nullptr), 1);
  EXPECT_EQ(QvcomUtil::readPidFile(pidPath()), -1);

  // A symbolic link planted at the PID path is neither followed nor written through.
  std::string target = dir_.path() + "/victim";
  writeText(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), pidPath()->c_str()), 0);
  EXPECT_EQ(QvcomUtil::checkAndWritePidFile(pidPath()), 1);
  EXPECT_EQ(QvcomUtil::readPidFile(pidPath()), -1);
  std::ifstream in(target);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep");
}

TEST_F(PidFileTest, ReadParsesLeadingNumber) {
  const std::vector<std::pair<const char*, int32_t>> cases = {
      {"1234\n", 1234}, {"  42abc", 42}, {"", 0}, {"xyz", 0}, {"-7", -7}};
  for (const auto& [text, expected] : cases) {
    writeText(*pidPath(), text);
    EXPECT_EQ(QvcomUtil::readPidFile(pidPath()), expected) << text;
  }
}

TEST(PidFileLocationTest, PrivatePerUserDirectory) {
  auto path = QvcomUtil::getPidFile();
  ASSERT_NE(path, nullptr);
  EXPECT_NE(path->find(std::to_string(geteuid())), std::string::npos);
  EXPECT_EQ(path->substr(path->rfind('/') + 1), "orvel-monitor.pid");
  struct stat st;
  std::string dir = path->substr(0, path->rfind('/'));
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
}

TEST(ProcessTest, KillChildAndRefuseSpecialIds) {
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_TRUE(QvcomUtil::checkProcess(child));
  // Reap the child as soon as it dies so that it does not linger as a zombie.
  std::thread reaper([child] { waitpid(child, nullptr, 0); });
  EXPECT_TRUE(QvcomUtil::killPid(child, SIGTERM));
  reaper.join();
  EXPECT_FALSE(QvcomUtil::checkProcess(child));
  EXPECT_FALSE(QvcomUtil::killPid(child, SIGTERM));

  for (int pid : {0, -1, 1}) {
    EXPECT_FALSE(QvcomUtil::killPid(pid, 0)) << pid;
    EXPECT_FALSE(QvcomUtil::killPg(pid, 0)) << pid;
  }
  EXPECT_FALSE(QvcomUtil::checkProcess(0));
  EXPECT_TRUE(QvcomUtil::killPg(getpgrp(), 0));
}

TEST(ProcessTest, SurvivingProcessIsReported) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    signal(SIGUSR1, SIG_IGN);
    (void)!write(ready[1], "x", 1);
    for (;;) pause();
  }
  ASSERT_GT(child, 0);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_FALSE(QvcomUtil::killPid(child, SIGUSR1));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(PortTest, BoundPortIsNotAvailable) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = 0;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int port = ntohs(addr.sin_port);
  EXPECT_FALSE(QvcomUtil::checkPortAvailable(port));
  close(fd);
}

}  // namespace
