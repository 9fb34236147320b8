// Programs run beside the library in the benches: spawning them, their peak memory and CPU, and
// the fake object store as a process of its own (S3 dialect, keys AK:SECRET, bucket "bench",
// region us-east-1, signatures checked).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qvo_bench {

// The program a bench runs: the path in environment variable `env` when set, else `built`.
inline std::string program(const char* env, const char* built) {
  const char* v = std::getenv(env);
  return v != nullptr ? v : built;
}

inline std::string which(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// The peak resident set of a child, read from /proc while it runs: its rusage cannot tell, since
// the maximum it reports includes the spawning process's own when the child execs.
class PeakWatch {
 public:
  explicit PeakWatch(pid_t pid) : thread_([this, pid] {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    while (!stop_.load()) {
      std::ifstream in(path);
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) peak_ = std::max<int64_t>(peak_, std::atoll(line.c_str() + 6) * 1024);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }) {}
  // Stops watching; the highest peak seen.
  int64_t stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }
  ~PeakWatch() { stop(); }

 private:
  std::atomic<bool> stop_{false};
  int64_t peak_ = 0;
  std::thread thread_;
};

struct Child {
  pid_t pid = -1;
  int out = -1;
  int in = -1;  // the write end of its stdin, when spawned with input held open
  std::shared_ptr<PeakWatch> peak;
};

// What execve takes: the arguments and the environment (this process's, less a CA bundle for
// HTTPS, which makes rclone refuse its plain-HTTP transport, plus `extraEnv`) as C strings.
struct ExecArgs {
  ExecArgs(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("AWS_CA_BUNDLE=", 0) == 0) continue;
      env.emplace_back(*e);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  std::vector<std::string> env;
  std::vector<char*> args, envp;
};

// Runs argv with stdout on a pipe (Child::out) and stdin from /dev/null, or, with `holdInput`, from
// a pipe this process keeps open (Child::in) for a program that ends when its input does.
inline Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   bool holdInput = false) {
  int pipefd[2], input[2] = {-1, -1};
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return {};
  if (holdInput && ::pipe2(input, O_CLOEXEC) != 0) {
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  if (holdInput) {
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  ExecArgs exec(argv, extraEnv);
  Child c;
  if (posix_spawn(&c.pid, argv[0].c_str(), &actions, nullptr, exec.args.data(), exec.envp.data()) != 0) c.pid = -1;
  if (c.pid > 0) c.peak = std::make_shared<PeakWatch>(c.pid);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  c.out = pipefd[0];
  if (holdInput) {
    ::close(input[0]);
    c.in = input[1];
  }
  return c;
}

// vfork, as posix_spawn does (a fork would copy the bench's page tables, a cost the peers'
// posix_spawn never pays), then exec in a mount namespace of its own with `hosts` over /etc/hosts.
// The child shares this process's memory until exec: system calls only, no locals to clobber.
[[gnu::noinline]] inline pid_t vforkWithHosts(char* const* argv, char* const* envp, int out, const char* hosts) {
  const pid_t pid = ::vfork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(hosts, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
      ::_exit(125);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }
  return pid;
}

// Runs argv as spawn does, but with `hostsFile` in place of /etc/hosts for the child alone (a
// mount namespace of its own), so that it resolves names a real machine's resolver would. Needs
// the right to unshare the mount namespace; pid -1 when the child cannot be started.
inline Child spawnWithHosts(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                            const std::string& hostsFile) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return {};
  ExecArgs exec(argv, extraEnv);
  Child c;
  c.pid = vforkWithHosts(exec.args.data(), exec.envp.data(), pipefd[1], hostsFile.c_str());
  if (c.pid > 0) c.peak = std::make_shared<PeakWatch>(c.pid);
  ::close(pipefd[1]);
  c.out = pipefd[0];
  return c;
}

inline double seconds(const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// CPU seconds of this process so far, every thread.
inline double selfCpuSeconds() {
  struct rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Everything the child prints, up to its end of output.
inline std::string readAll(const Child& c) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(c.out, buf, sizeof(buf))) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Waits for the child; its exit code, peak resident set (bytes), CPU seconds and when it was
// reaped (before the peak watcher, which wakes every 10 ms, is stopped).
inline int waitChild(const Child& c, int64_t* maxRss, double* cpu = nullptr,
                     std::chrono::steady_clock::time_point* reaped = nullptr) {
  int status = 0;
  struct rusage usage{};
  ::wait4(c.pid, &status, 0, &usage);
  if (reaped) *reaped = std::chrono::steady_clock::now();
  if (c.out >= 0) ::close(c.out);
  if (maxRss) *maxRss = c.peak ? c.peak->stop() : 0;
  if (cpu) *cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program to its end: exit code and what it printed.
inline int runToEnd(const std::vector<std::string>& argv, std::string* out) {
  Child c = spawn(argv, {});
  if (c.pid < 0) return -1;
  *out += readAll(c);
  return waitChild(c, nullptr);
}

// The fake store in a process of its own, so that its memory and CPU are not the library's.
// A fake service run as a process of its own: argv spawned, the first line it prints (where it
// listens) kept; stopped with SIGTERM when this goes away.
class ServiceProcess {
 public:
  explicit ServiceProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                          bool holdInput = false) {
    child_ = spawn(argv, env, holdInput);
    if (child_.pid < 0) return;
    char ch;
    while (::read(child_.out, &ch, 1) == 1 && ch != '\n') line_ += ch;
  }
  ~ServiceProcess() {
    if (child_.in >= 0) ::close(child_.in);
    if (child_.pid > 0) {
      ::kill(child_.pid, SIGTERM);
      waitChild(child_, nullptr);
    }
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // The first line the service printed ("" when it printed none).
  const std::string& line() const { return line_; }
  pid_t pid() const { return child_.pid; }
  // The text after "<name>=" in that line, up to the next space ("" when absent).
  std::string field(const std::string& name) const {
    const auto at = line_.find(name + "=");
    if (at == std::string::npos || (at > 0 && line_[at - 1] != ' ')) return {};
    const auto from = at + name.size() + 1;
    return line_.substr(from, line_.find(' ', from) - from);
  }
  // CPU seconds the process has used so far.
  double cpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(child_.pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; fields >> f; ++i) {
      if (i == 14 || i == 15) ticks += std::atof(f.c_str());  // utime, stime
      if (i == 15) break;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  Child child_;
  std::string line_;
};

// The fake object store program in the S3 dialect (keys AK:SECRET, bucket "bench").
class StoreProcess {
 public:
  explicit StoreProcess(const std::string& program)
      : process_({program, "--dialect", "s3", "--key", "AK:SECRET", "--bucket", "bench", "--no-skew-check",
                  "--region", "us-east-1"}),
        port_(std::atoi(process_.field("port").c_str())) {}

  int port() const { return port_; }
  pid_t pid() const { return process_.pid(); }
  // CPU seconds the store process has used so far.
  double cpuSeconds() const { return process_.cpuSeconds(); }

 private:
  ServiceProcess process_;
  int port_ = 0;
};

}  // namespace qvo_bench
