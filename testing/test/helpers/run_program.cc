/*
 * Runs child processes for tests in two ways and supplies the small file and byte helpers they
 * use. runProgram sends a child's output to files in a TempDir, polls until it exits or its time
 * is up, then reads the files back. startServing instead reads a pipe until a given line appears
 * and leaves the child running, so its pid must go to stopServing to be ended and reaped.
 */
#include "helpers/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qvo::testing {

namespace {

// Compares only the part before the first '=', in lower case, so both "HTTP_PROXY=x" and
// "http_proxy=x" match.
bool isProxyVariable(const char* entry) {
  std::string name(entry, std::strchr(entry, '=') ? std::strchr(entry, '=') - entry : std::strlen(entry));
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "http_proxy" || name == "https_proxy" || name == "all_proxy" ||
         name == "ftp_proxy" || name == "no_proxy";
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv, std::chrono::seconds timeout) {
  ProgramResult result;
  TempDir dir;
  // Files rather than pipes take the output: the loop below only waits, and a child that filled an
  // unread pipe would block until the timeout.
  std::string outPath = dir.file("out"), errPath = dir.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!isProxyVariable(*e)) env.emplace_back(*e);
  for (const auto& e : extraEnv) env.push_back(e);
  std::vector<char*> envp, args;
  // The pointers lead into the strings of `env` and `argCopy`, so neither vector may change once
  // they are collected.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself. The caller sees exitCode -1 and the reason in
  // `err`.
  if (rc != 0) {
    result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) break;
    // Once killed, the child is reaped with a blocking wait, so no zombie stays behind.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal leaves exitCode at -1.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

bool programAvailable(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    // An empty PATH entry means the current directory: "/usr/bin::/bin" also tries "./name".
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

TempDir::TempDir() {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/qvo-test-" +
                     std::to_string(::geteuid()) + "-XXXXXX";
  // mkdtemp replaces the X's inside `tmpl`, which then holds the real path.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With `ec` a failed removal is ignored; an exception leaving a destructor would end the
  // program.
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  // A file that cannot be opened gives an empty string, not an error.
  ss << f.rdbuf();
  return ss.str();
}

std::string hexEscaped(const std::string& bytes) {
  std::string out;
  char buf[8];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out += buf;
  }
  return out;
}

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::string out(size, '\0');
  std::size_t i = 0;
  // Whole 8-byte words first, then one draw per leftover byte: size 11 takes one word and three
  // single draws.
  for (; i + 8 <= size; i += 8) {
    std::uint64_t v = gen();
    std::memcpy(out.data() + i, &v, 8);
  }
  for (; i < size; ++i) out[i] = static_cast<char>(gen());
  return out;
}

ServingProcess startServing(const std::vector<std::string>& argv, const std::string& lastLine) {
  ServingProcess p;
  int out[2];
  if (::pipe(out) != 0) return p;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return p;
  }
  // execv does not search PATH, so argv[0] must be a path. If it fails, _exit ends the child
  // without flushing stdio buffers copied from the parent.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  p.pid = pid;
  char buf[512];
  while (true) {
    const auto at = p.output.find(lastLine);
    // The match must start a line and that line must be complete, so the caller can parse the rest
    // of it from `output`.
    if (at != std::string::npos && (at == 0 || p.output[at - 1] == '\n') &&
        p.output.find('\n', at) != std::string::npos) {
      break;
    }
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // At end of output the pid is still returned, and the child still has to be reaped.
    if (n <= 0) break;
    p.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  return p;
}

int stopServing(int pid) {
  // kill treats 0 and -1 as groups of processes, so the pid of a failed start must not reach it.
  if (pid <= 0 || ::kill(pid, SIGTERM) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace qvo::testing
