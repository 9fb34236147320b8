// Runs a program (curl, aws, python3) from a test and captures its output.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qvo::testing {

struct ProgramResult {
  int exitCode = -1;      // -1 when it did not exit normally (signal, timeout, not found)
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] looked up on PATH) with the environment of the test minus proxy settings
// plus `extraEnv` ("NAME=value"), stdin from /dev/null; kills it after `timeout`.
ProgramResult runProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv = {},
                         std::chrono::seconds timeout = std::chrono::seconds(300));

// True when `name` is an executable on PATH.
bool programAvailable(const std::string& name);

// A private temporary directory (0700) removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A fake server started as a process, its standard output read up to the end of the first line
// that starts with `lastLine` (the line that says it serves); `output` holds what it printed. pid
// is -1 when it could not be started.
struct ServingProcess {
  int pid = -1;
  std::string output;
};
ServingProcess startServing(const std::vector<std::string>& argv, const std::string& lastLine);
// Sends SIGTERM and waits: the exit code, or -1 when it did not exit normally.
int stopServing(int pid);

// Writes bytes to a file (created or truncated); throws on failure.
void writeFile(const std::string& path, const std::string& data);
std::string readFile(const std::string& path);
// Every byte as a "\xNN" escape: binary bytes inside a JSON string that flatc reads with
// --allow-non-utf8.
std::string hexEscaped(const std::string& bytes);
// Deterministic pseudo-random bytes.
std::string randomBytes(std::size_t size, unsigned seed);

}  // namespace qvo::testing
