#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/qvcom_file_util.h"
#include "core/qvcom_net_util.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

StrPtr fileStr(const std::string& s) { return std::make_shared<std::string>(s); }

class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvcom_file_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { QvcomFileUtil::removeDir(dir_.c_str()); }

  std::string p(const std::string& rel) const { return dir_ + "/" + rel; }
  void write(const std::string& rel, const std::string& text) const { std::ofstream(p(rel)) << text; }
  void mkdir(const std::string& rel) const { ASSERT_EQ(::mkdir(p(rel).c_str(), 0700), 0) << rel; }
  static std::vector<std::string> names(const QvcomFileUtil::StrListPtr& list) {
    std::vector<std::string> out;
    for (const auto& s : *list) out.push_back(*s);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string dir_;
};

TEST_F(FileUtilTest, RemoveDirHandlesDeepAndLongPaths) {
  // A chain whose full path is far longer than PATH_MAX, built relative to open directories.
  const std::string name(200, 'd');
  mkdir("deep");
  int fd = open(p("deep").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0700), 0);
    int file = openat(fd, "f", O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    close(file);
    int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(child, 0);
    fd = child;
  }
  close(fd);
  EXPECT_EQ(QvcomFileUtil::removeDir(p("deep").c_str()), 0);
  EXPECT_FALSE(QvcomFileUtil::exist(p("deep").c_str()));
}

TEST_F(FileUtilTest, RemoveDirDoesNotFollowLinks) {
  mkdir("outside");
  write("outside/keep", "x");
  mkdir("tree");
  mkdir("tree/sub");
  write("tree/sub/file", "y");
  ASSERT_EQ(symlink(p("outside").c_str(), p("tree/link").c_str()), 0);
  ASSERT_EQ(symlink(p("outside").c_str(), p("linkdir").c_str()), 0);

  // A link given as the root is refused, and its target stays.
  EXPECT_EQ(QvcomFileUtil::removeDir(p("linkdir").c_str()), -1);
  EXPECT_EQ(QvcomFileUtil::removeDir(p("tree").c_str()), 0);
  EXPECT_FALSE(QvcomFileUtil::exist(p("tree").c_str()));
  EXPECT_TRUE(QvcomFileUtil::exist(p("outside/keep").c_str()));

  EXPECT_EQ(QvcomFileUtil::removeDir(p("missing").c_str()), -1);
  EXPECT_EQ(QvcomFileUtil::removeDir(p("outside/keep").c_str()), -1);
  EXPECT_EQ(QvcomFileUtil::removeDir(nullptr), -1);
}

TEST_F(FileUtilTest, ListingsAndSizesSkipLinks) {
  write("file", std::string(100, 'a'));
  write("big", std::string(5000, 'b'));
  mkdir("sub");
  write("sub/inner", std::string(10, 'c'));
  ASSERT_EQ(symlink(p("big").c_str(), p("sub/link").c_str()), 0);
  ASSERT_EQ(symlink(p("sub").c_str(), p("dirlink").c_str()), 0);

  EXPECT_EQ(names(QvcomFileUtil::listFiles(dir_.c_str())), (std::vector<std::string>{"big", "dirlink", "file"}));
  EXPECT_EQ(names(QvcomFileUtil::listChildren(dir_.c_str())),
            (std::vector<std::string>{"big", "dirlink", "file", "sub"}));
  EXPECT_TRUE(QvcomFileUtil::listFiles(p("dirlink").c_str())->empty());  // a link to a directory is not listed
  EXPECT_TRUE(QvcomFileUtil::listFiles(nullptr)->empty());
  EXPECT_TRUE(QvcomFileUtil::listChildren(p("file").c_str())->empty());

  EXPECT_EQ(QvcomFileUtil::getFolderSize(dir_.c_str()), 5110);
  EXPECT_EQ(QvcomFileUtil::getFolderSize(p("dirlink").c_str()), 0);
  EXPECT_EQ(QvcomFileUtil::directorySize(dir_.c_str()), 5110u);
  uint64_t size = 7;
  int32_t count = 7;
  ASSERT_TRUE(QvcomFileUtil::directorySize(dir_.c_str(), size, count));
  EXPECT_EQ(size, 5110u);
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(QvcomFileUtil::directorySize(p("missing").c_str(), size, count));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(count, 0);
  EXPECT_GE(QvcomFileUtil::directoryDiskUsage(dir_.c_str()), QvcomFileUtil::fileDiskUsage(p("big").c_str()));
  EXPECT_EQ(QvcomFileUtil::fileDiskUsage(p("missing").c_str()), 0u);

  uint64_t fsize = 0;
  EXPECT_TRUE(QvcomFileUtil::getFileSize(p("sub/link").c_str(), fsize));  // follows the link
  EXPECT_EQ(fsize, 5000u);
  fsize = 99;
  EXPECT_FALSE(QvcomFileUtil::getFileSize(p("sub").c_str(), fsize));
  EXPECT_EQ(fsize, 99u);
  EXPECT_EQ(QvcomFileUtil::getFileSizeInByte(p("file").c_str()), 100);
  EXPECT_EQ(QvcomFileUtil::getFileSizeInByte(""), -1);
}

TEST_F(FileUtilTest, KindTestsAndDeletion) {
  write("file", "x");
  mkdir("dir");
  ASSERT_EQ(symlink(p("dir").c_str(), p("dirlink").c_str()), 0);
  ASSERT_EQ(symlink(p("nowhere").c_str(), p("dangling").c_str()), 0);
  EXPECT_TRUE(QvcomFileUtil::checkDir(p("dirlink").c_str()));
  EXPECT_FALSE(QvcomFileUtil::checkDir(p("file").c_str()));
  EXPECT_TRUE(QvcomFileUtil::checkFile(p("file").c_str()));
  EXPECT_FALSE(QvcomFileUtil::checkFile(nullptr));
  EXPECT_TRUE(QvcomFileUtil::exist(p("dirlink").c_str()));
  EXPECT_FALSE(QvcomFileUtil::exist(p("dangling").c_str()));
  EXPECT_FALSE(QvcomFileUtil::exist(""));

  EXPECT_TRUE(QvcomFileUtil::deleteFile(p("dangling").c_str()));
  EXPECT_FALSE(QvcomFileUtil::deleteFile(p("dangling").c_str()));
  write("dir/inner", "y");
  EXPECT_FALSE(QvcomFileUtil::deleteFile(p("dir").c_str()));  // not empty
  EXPECT_TRUE(QvcomFileUtil::deleteFile(p("dirlink").c_str()));
  EXPECT_TRUE(QvcomFileUtil::exist(p("dir/inner").c_str()));

  EXPECT_FALSE(QvcomFileUtil::checkExecutePermission(p("file").c_str()));
  EXPECT_TRUE(QvcomFileUtil::setExecutePermission(p("file").c_str()));
  EXPECT_TRUE(QvcomFileUtil::checkExecutePermission(p("file").c_str()));
  EXPECT_FALSE(QvcomFileUtil::setExecutePermission(p("missing").c_str()));
  EXPECT_TRUE(QvcomFileUtil::isFolderWritable(dir_.c_str()));
}

TEST_F(FileUtilTest, MakeDirectories) {
  write("file", "keep");
  EXPECT_TRUE(QvcomFileUtil::mkdirIfNotExists(p("file").c_str(), 0700));
  EXPECT_TRUE(QvcomFileUtil::checkFile(p("file").c_str()));
  EXPECT_TRUE(QvcomFileUtil::mkdirIfNotExists(p("a/b/c").c_str(), 0700));
  struct stat st;
  ASSERT_EQ(stat(p("a/b/c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(QvcomFileUtil::mkdirIfNotExists(p("file/sub").c_str(), 0700));
  EXPECT_FALSE(QvcomFileUtil::mkdirIfNotExists("", 0700));

  EXPECT_TRUE(QvcomFileUtil::makeDir(p("one").c_str()));
  EXPECT_FALSE(QvcomFileUtil::makeDir(p("one").c_str()));
  EXPECT_FALSE(QvcomFileUtil::makeDir(p("x/y").c_str()));
  EXPECT_FALSE(QvcomFileUtil::makeDir(nullptr));
}

TEST_F(FileUtilTest, ExpandEnvironmentVariables) {
  setenv("QVCOM_T_HOME", "/home/q", 1);
  setenv("QVCOM_T_NESTED", "${QVCOM_T_HOME}/sub", 1);
  setenv("QVCOM_T_SELF", "x${QVCOM_T_SELF}", 1);
  setenv("QVCOM_T_LOOP_A", "${QVCOM_T_LOOP_B}", 1);
  setenv("QVCOM_T_LOOP_B", "${QVCOM_T_LOOP_A}", 1);
  unsetenv("QVCOM_T_UNSET");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text", "plain text"},
      {"${QVCOM_T_HOME}/bin", "/home/q/bin"},
      {"a${QVCOM_T_UNSET}b", "ab"},
      {"${QVCOM_T_NESTED}:${QVCOM_T_HOME}", "/home/q/sub:/home/q"},
      {"${}", "${}"},
      {"$QVCOM_T_HOME", "$QVCOM_T_HOME"},
      {"", ""},
      {"${QVCOM_T_HOME", "${QVCOM_T_HOME"},
      {"a}${QVCOM_T_HOME", "a}${QVCOM_T_HOME"},
      {"${}${QVCOM_T_HOME}", "${}/home/q"},
      {"$${QVCOM_T_HOME}}", "$/home/q}"},
      {"${${QVCOM_T_HOME}}", "}"},  // the name runs to the first '}': "${QVCOM_T_HOME", unset
      {"${QVCOM_T_HOME}${QVCOM_T_UNSET}${QVCOM_T_HOME}", "/home/q/home/q"},
      {"${ }", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(*QvcomFileUtil::expandEnvironmentVariables(fileStr(in)), out) << in;
  }
  EXPECT_EQ(*QvcomFileUtil::expandEnvironmentVariables(nullptr), "");
  // Self-references end instead of looping forever.
  auto self = QvcomFileUtil::expandEnvironmentVariables(fileStr("${QVCOM_T_SELF}"));
  EXPECT_EQ(self->substr(0, 3), "xxx");
  EXPECT_NE(QvcomFileUtil::expandEnvironmentVariables(fileStr("${QVCOM_T_LOOP_A}")), nullptr);
}

TEST_F(FileUtilTest, FindFileFirstSubtreeInDirectoryOrder) {
  mkdir("a");
  mkdir("a/deep");
  write("a/deep/target", "");
  mkdir("b");
  write("b/target", "");
  mkdir("c");
  mkdir("c/target");  // a directory of that name is not a match
  write("c/target/other", "");

  auto found = QvcomFileUtil::findFileWithComponent(fileStr(dir_), fileStr("target"));
  ASSERT_NE(found, nullptr);
  // Whichever of a/ and b/ the listing gives first decides.
  std::string first;
  auto children = QvcomFileUtil::listChildren(dir_.c_str());
  for (const auto& name : *children) {
    if (*name == "a" || *name == "b") {
      first = *name;
      break;
    }
  }
  EXPECT_EQ(*found, first == "a" ? p("a/deep/target") : p("b/target"));
  EXPECT_EQ(QvcomFileUtil::findFileWithComponent(fileStr(dir_), fileStr("absent")), nullptr);
  EXPECT_EQ(QvcomFileUtil::findFileWithComponent(fileStr(p("missing")), fileStr("target")), nullptr);
}

TEST_F(FileUtilTest, DescriptorCalls) {
  // Append creates a private file and writes at the end.
  int fd = QvcomFileUtil::openFile(p("log").c_str(), false, true);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(QvcomFileUtil::writeFile(fd, "abc", 3), 3);
  EXPECT_EQ(QvcomFileUtil::closeFile(fd), 0);
  struct stat st;
  ASSERT_EQ(stat(p("log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fd = QvcomFileUtil::openFile(p("log").c_str(), false, true);
  EXPECT_EQ(QvcomFileUtil::writeFile(fd, "def", 3), 3);
  QvcomFileUtil::closeFile(fd);

  // Read-write never truncates; positional I/O.
  fd = QvcomFileUtil::openFile(p("log").c_str(), true, false);
  ASSERT_GE(fd, 0);
  char buf[16] = {0};
  EXPECT_EQ(QvcomFileUtil::readFile(fd, buf, 0, sizeof(buf)), 6);  // stops at the end of the file
  EXPECT_EQ(std::string(buf, 6), "abcdef");
  EXPECT_EQ(QvcomFileUtil::writeFile(fd, "XY", 2, 2), 2);
  EXPECT_EQ(QvcomFileUtil::readFile(fd, buf, 1, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "bXYe");
  EXPECT_EQ(QvcomFileUtil::syncFile(fd), 0);
  EXPECT_EQ(QvcomFileUtil::closeFile(fd), 0);

  EXPECT_EQ(QvcomFileUtil::openFile(p("missing").c_str(), false, false), -1);
  EXPECT_EQ(QvcomFileUtil::closeFile(-1), -1);
  EXPECT_EQ(QvcomFileUtil::readFile(-1, buf, 0, 1), -1);
  EXPECT_EQ(QvcomFileUtil::writeFile(-1, "x", 1), -1);
  EXPECT_EQ(QvcomFileUtil::syncFile(-1), -1);

  EXPECT_EQ(QvcomFileUtil::linkFile(p("log").c_str(), p("hard").c_str()), 0);
  EXPECT_EQ(QvcomFileUtil::linkFile(p("log").c_str(), p("hard").c_str()), -1);
  EXPECT_EQ(QvcomFileUtil::rename(p("hard").c_str(), p("moved").c_str()), 0);
  EXPECT_EQ(QvcomFileUtil::rename(p("hard").c_str(), p("moved").c_str()), -1);
  EXPECT_EQ(QvcomFileUtil::unlinkFile(p("moved").c_str()), 0);
  EXPECT_EQ(QvcomFileUtil::unlinkFile(p("moved").c_str()), -1);
}

void onSignal(int) {}

TEST_F(FileUtilTest, WriteCompletesAcrossInterruptions) {
  // A blocked pipe write interrupted by a signal returns a short count or EINTR; writeFile
  // must carry on until everything is written.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string data(1 << 20, 'q');
  std::string received;
  std::atomic<int64_t> written{-2};
  std::thread writer([&] { written = QvcomFileUtil::writeFile(fds[1], data.data(), data.size()); });
  // Interrupt the writer while it is blocked on the full pipe, then start draining it.
  for (int i = 0; i < 5; ++i) {
    usleep(20 * 1000);
    pthread_kill(writer.native_handle(), SIGUSR2);
  }
  std::thread reader([&] {
    char buf[4096];
    while (true) {
      ssize_t n = read(fds[0], buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      received.append(buf, static_cast<size_t>(n));
    }
  });
  writer.join();
  close(fds[1]);  // the reader sees the end once the writer is done
  reader.join();
  close(fds[0]);
  sigaction(SIGUSR2, &old, nullptr);
  EXPECT_EQ(written.load(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(received, data);
}

// ---------------------------------------------------------------------------------------------
// Network helpers

class FreePortTest : public FileUtilTest {
 protected:
  // A /proc/net/tcp-style table with the given listening ports (and one established socket).
  std::string table(const std::vector<int>& listening, int established) {
    std::string path = p("tcp" + std::to_string(tables_++));
    std::ofstream out(path);
    out << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
    int i = 0;
    char line[256];
    for (int port : listening) {
      snprintf(line, sizeof(line), "   %d: 00000000:%04X 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0\n",
               i++, port);
      out << line;
    }
    snprintf(line, sizeof(line), "   %d: 0100007F:%04X 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0\n",
             i++, established);
    out << line;
    return path;
  }
  int tables_ = 0;
};

TEST_F(FreePortTest, SkipsListeningPortsAndWraps) {
  QvcomNetUtil::setNextCandidatePort(29998);
  std::vector<int> ports{1};
  ASSERT_EQ(QvcomNetUtil::getFreePorts(4, ports, {table({29999}, 9000), p("absent")}), 0);
  // The established socket on 9000 does not count as in use; 29999 is listening.
  EXPECT_EQ(ports, (std::vector<int>{1, 29998, 9000, 9001}));
  EXPECT_EQ(QvcomNetUtil::nextCandidatePort(), 9002);

  // IPv6 tables count too.
  std::vector<int> more;
  ASSERT_EQ(QvcomNetUtil::getFreePorts(1, more, {table({}, 1), table({9002, 9003}, 1)}), 0);
  EXPECT_EQ(more, (std::vector<int>{9004}));
}

TEST_F(FreePortTest, FailsInsteadOfLoopingForever) {
  std::vector<int> all;
  for (int port = 9000; port <= 29999; ++port) all.push_back(port);
  std::vector<int> ports;
  EXPECT_EQ(QvcomNetUtil::getFreePorts(1, ports, {table(all, 1)}), -1);
  EXPECT_TRUE(ports.empty());
  EXPECT_EQ(QvcomNetUtil::getFreePorts(1, ports, {p("absent")}), -1);
  // The whole range holds 21000 ports: asking for more cannot succeed.
  EXPECT_EQ(QvcomNetUtil::getFreePorts(21001, ports, {table({}, 1)}), -1);
  EXPECT_EQ(ports.size(), 21000u);
  std::set<int> distinct(ports.begin(), ports.end());
  EXPECT_EQ(distinct.size(), 21000u);
}

TEST_F(FreePortTest, SystemTablesAndAddresses) {
  std::vector<int> ports;
  ASSERT_EQ(QvcomNetUtil::getFreePorts(3, ports), 0);
  ASSERT_EQ(ports.size(), 3u);
  for (int port : ports) {
    EXPECT_GE(port, 9000);
    EXPECT_LE(port, 29999);
  }
  std::string ip = QvcomNetUtil::getMyIpv4();
  in_addr addr{};
  EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &addr), 1) << ip;
  EXPECT_EQ(QvcomNetUtil::IP_ANY, "0.0.0.0");
  EXPECT_EQ(QvcomNetUtil::IP_LOCAL, "127.0.0.1");
}

}  // namespace
