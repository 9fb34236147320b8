#include "testing/thread_sleeps.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace qvo::testing {

namespace {

// The live entries of /proc/self/task, sorted, with their names; `whole` is false when an entry had
// gone by the time its name was read or the entries are not as many as the kernel's count.
struct Tasks {
  std::vector<std::pair<std::string, std::string>> tidAndName;
  bool whole = true;
  bool operator==(const Tasks&) const = default;
};

// The number of threads the kernel counts for this process, or -1.
long threadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
  }
  return -1;
}

// Whether the task at `dir` is exiting (PF_EXITING in the flags of its stat line), or gone.
// A thread that std::thread::join has seen end is past that point, but it stays listed, with its
// name, until the kernel reaps it: under load that took up to tens of milliseconds here.
bool exiting(const std::filesystem::path& dir) {
  constexpr unsigned long kExiting = 0x4;
  std::ifstream in(dir / "stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return true;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // state, ppid, pgrp, session, tty, tpgid, then the flags
  for (int i = 0; i < 7; ++i) {
    if (!(fields >> field)) return true;
  }
  return (std::stoul(field) & kExiting) != 0;
}

Tasks listTasksOnce() {
  Tasks tasks;
  const long before = threadCount();
  long listed = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    ++listed;
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name)) tasks.whole = false;
    // Still counted by the kernel, but no longer a live thread.
    if (exiting(task.path())) continue;
    tasks.tidAndName.emplace_back(task.path().filename().string(), std::move(name));
  }
  if (ec || before != threadCount() || before != listed) tasks.whole = false;
  std::sort(tasks.tidAndName.begin(), tasks.tidAndName.end());
  return tasks;
}

// The live threads of this process with their names (exiting ones left out). One pass over /proc/self/task can miss a live
// thread: when a thread exits while the directory is read, the read goes on by position and passes
// over the entry after it, or ends at the exiting one. A pass whose every entry is still there, as
// many as the process's thread count, that the next pass repeats is taken as the list.
std::vector<std::pair<std::string, std::string>> liveTasks() {
  Tasks last = listTasksOnce();
  for (int i = 0; i < 1000; ++i) {
    Tasks next = listTasksOnce();
    if (next.whole && next == last) break;
    last = std::move(next);
  }
  return last.tidAndName;
}

}  // namespace

std::uint64_t threadSleeps(std::string_view prefix) {
  constexpr std::string_view kKey = "voluntary_ctxt_switches:";
  std::uint64_t total = 0;
  for (const auto& [tid, name] : liveTasks()) {
    if (name.rfind(prefix, 0) != 0) continue;
    std::ifstream status("/proc/self/task/" + tid + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(kKey, 0) == 0) total += std::stoull(line.substr(kKey.size()));
    }
  }
  return total;
}

int threadsNamed(std::string_view prefix) {
  const auto tasks = liveTasks();
  return static_cast<int>(
      std::count_if(tasks.begin(), tasks.end(), [&](const auto& task) { return task.second.rfind(prefix, 0) == 0; }));
}

}  // namespace qvo::testing
