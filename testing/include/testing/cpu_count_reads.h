// How many times a stretch of work reads the usable CPU count (QvcomUtil::getAvailableCpus) from
// the control-group files, counted in the calling thread's stream opens under /sys/fs/cgroup/
// against those of one reading. For programs linking qvo_testing_opens.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "core/qvcom_util.h"
#include "testing/stream_opens.h"

namespace qvo::testing {

// The readings `work` makes (a fraction when it opens only some of the files), or -1 when one
// reading opens no file there. TARVO_DEFAULT_PROCS, which spares the files, is unset meanwhile.
template <class Work>
double cpuCountReadsOf(Work&& work) {
  const char* set = std::getenv("TARVO_DEFAULT_PROCS");
  const std::optional<std::string> saved = set != nullptr ? std::optional<std::string>(set) : std::nullopt;
  ::unsetenv("TARVO_DEFAULT_PROCS");
  int64_t once = 0;
  int64_t opens = 0;
  {
    StreamOpens counted("/sys/fs/cgroup/");
    QvcomUtil::getAvailableCpus();
    once = counted.count();
  }
  {
    StreamOpens counted("/sys/fs/cgroup/");
    work();
    opens = counted.count();
  }
  if (saved) ::setenv("TARVO_DEFAULT_PROCS", saved->c_str(), 1);
  return once > 0 ? static_cast<double>(opens) / static_cast<double>(once) : -1;
}

}  // namespace qvo::testing
