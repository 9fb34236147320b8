/*
 * Starts an s3rver under node, learns its port from the launcher's output and stops it again. The
 * constructor spawns the child with pipes on its standard input and output, then readPort parses
 * the port and waitForPort checks that it takes connections. Failures do not come back as a
 * status: they set error_ and leave port_ at or below zero, so callers check port() before use.
 * The open input pipe keeps the server alive, and the destructor closes it to begin the shutdown.
 */
#include "helpers/s3rver_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "helpers/raw_http_client.h"

extern char** environ;

namespace qvo::testing {

std::string S3rverProcess::unavailableReason(const std::string& modules) {
  if (!programAvailable("node")) return "node is not installed (scripts/setup.sh installs nodejs)";
  if (!std::filesystem::exists(modules + "/s3rver/package.json"))
    return "s3rver is not installed in " + modules + " (scripts/setup.sh installs it)";
  return "";
}

S3rverProcess::S3rverProcess(Options options) {
  int in[2], out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child. A child holding the write end of its
  // own input would never see it close. The copies made on 0 and 1 below stay open.
  if (::pipe2(in, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  // Kept in members so that the destructor closes them after the early return below too.
  stdin_ = in[1];
  stdout_ = out[0];
  std::string data = dir_.file("data"), log = dir_.file("stderr");
  std::filesystem::create_directory(data);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "NODE_PATH=", 10) != 0 && std::strncmp(*e, "NODE_OPTIONS=", 13) != 0) env.emplace_back(*e);
  env.push_back("NODE_PATH=" + options.modules);
  std::vector<std::string> argv = {"node", "--openssl-legacy-provider", options.launcher, data, options.accessKey,
                                   options.secret};
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int rc = ::posix_spawnp(&pid_, "node", &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    // The destructor takes a pid above zero for a child to wait for and signal, so a failed start
    // must not leave one here.
    pid_ = -1;
    error_ = std::string("cannot start node: ") + std::strerror(rc);
    return;
  }
  // This relies on out[1] being closed above: with the parent still holding it, a child that died
  // would give no end of file.
  readPort();
  if (port_ > 0) waitForPort();
}

S3rverProcess::~S3rverProcess() {
  if (stdin_ >= 0) ::close(stdin_);
  if (stdout_ >= 0) ::close(stdout_);
  if (pid_ <= 0) return;
  // Closing its input asks it to go; a server that lingers is killed.
  for (int i = 0; i < 300; ++i) {
    // Polls every 100 ms for up to 300 rounds: SIGTERM comes after about 10 s, SIGKILL after about
    // 30 s, and each way out reaps the child.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (i == 100) ::kill(pid_, SIGTERM);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string S3rverProcess::error() const {
  std::string log;
  try {
    // The log is read at the time of the call, and a failure to read it must not hide error_.
    log = readFile(dir_.file("stderr"));
  } catch (...) {
  }
  return error_ + (log.empty() ? "" : "; its error output: " + log);
}

bool S3rverProcess::createBucket(const std::string& bucket, std::string* why) const {
  if (port_ <= 0) {
    *why = "s3rver is not running";
    return false;
  }
  RawHttpConnection c(static_cast<std::uint16_t>(port_));
  if (!c.send("PUT /" + bucket + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")) {
    *why = "cannot send to s3rver";
    return false;
  }
  auto r = c.readResponse();
  // A response cut short counts as a failure even when its status is 200.
  if (r.complete && r.status == 200) return true;
  *why = "s3rver answered " + std::to_string(r.status) + ": " + r.body;
  return false;
}

// The launcher prints "port N" once it listens; a slow start on a loaded machine is waited for.
void S3rverProcess::readPort() {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The line may arrive in pieces, such as "po" and then "rt 40123\n", so reading goes on until
  // the newline.
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error_ = "s3rver printed no port within 120 s";
      return;
    }
    pollfd p{stdout_, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (n <= 0) continue;
    char buf[256];
    ssize_t got = ::read(stdout_, buf, sizeof buf);
    if (got <= 0) {
      error_ = "s3rver exited before it listened";
      return;
    }
    line.append(buf, static_cast<size_t>(got));
  }
  if (line.rfind("port ", 0) != 0) {
    error_ = "unexpected output from the launcher: " + line;
    return;
  }
  // Skips the five characters of "port ": "port 40123\n" gives 40123. Text that is not a number
  // gives 0 and is refused on the next line.
  port_ = std::atoi(line.c_str() + 5);
  if (port_ <= 0) error_ = "unexpected output from the launcher: " + line;
}

void S3rverProcess::waitForPort() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // Each attempt takes a new socket, since one whose connect failed cannot be relied on for
    // another try.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (ok) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The message needs the number, so it is built before port_ is reset to mark the server as
  // unusable.
  error_ = "s3rver's port " + std::to_string(port_) + " never accepted a connection";
  port_ = -1;
}

}  // namespace qvo::testing
