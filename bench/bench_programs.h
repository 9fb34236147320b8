// What the benchmarks that race the library against programs share: running a program with its
// output to /dev/null, and keeping each entry's median rate over its rounds.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

// Runs a program with stdout to /dev/null; false when it fails.
inline bool runBenchProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // A CA bundle named for the aws tools makes rclone refuse to start even for plain HTTP.
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "AWS_CA_BUNDLE=", 14) != 0) env.push_back(*e);
  }
  env.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Keeps the median round's rate (bytes a second) of `name` in `rates`; one round moves `bytes`.
inline void recordMedianRate(benchmark::State& state, std::map<std::string, double>& rates, const std::string& name,
                             double bytes, std::vector<double> seconds) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes * static_cast<double>(seconds.size())));
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  rates[name] = bytes / median;
  state.counters["median_MBps"] = bytes / median / 1e6;
  state.counters["slowest_MBps"] = bytes / seconds.back() / 1e6;
  state.counters["fastest_MBps"] = bytes / seconds.front() / 1e6;
}
