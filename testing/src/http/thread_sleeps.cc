#include "testing/thread_sleeps.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace qvo::testing {

std::uint64_t threadSleeps(std::string_view prefix) {
  constexpr std::string_view kKey = "voluntary_ctxt_switches:";
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name.rfind(prefix, 0) != 0) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(kKey, 0) == 0) total += std::stoull(line.substr(kKey.size()));
    }
  }
  return total;
}

int threadsNamed(std::string_view prefix) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

}  // namespace qvo::testing
