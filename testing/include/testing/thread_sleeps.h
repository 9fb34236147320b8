// How often threads of this process went to sleep, read from /proc: a count of wake-ups that a
// test can compare across a number of calls without timing anything.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvo::testing {

// Voluntary context switches, added up over the live threads whose name starts with `prefix`
// (the runtime's I/O threads are "coro-io-<n>").
std::uint64_t threadSleeps(std::string_view prefix);

// The live threads whose name starts with `prefix` (a thread takes its starter's name unless it
// sets one of its own).
int threadsNamed(std::string_view prefix);

}  // namespace qvo::testing
