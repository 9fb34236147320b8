#include "testing/thread_sleeps.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace qvo::testing {

namespace {

// The entries of /proc/self/task, sorted, with their names; `whole` is false when an entry had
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

Tasks listTasksOnce() {
  Tasks tasks;
  const long before = threadCount();
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name)) tasks.whole = false;
    tasks.tidAndName.emplace_back(task.path().filename().string(), std::move(name));
  }
  if (ec || before != threadCount() || before != static_cast<long>(tasks.tidAndName.size())) tasks.whole = false;
  std::sort(tasks.tidAndName.begin(), tasks.tidAndName.end());
  return tasks;
}

// The threads of this process with their names. One pass over /proc/self/task can miss a live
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
