/*
 * Collects labelled wall-clock readings in call order and renders them as text, ending with the
 * span from first to last.
 */
#include "core/kyt/coreimpl/profiling.h"

#include <sys/time.h>

#include <utility>

namespace corvane::columba {

namespace {

int64_t wallClockMicros() {
  struct timeval now {};
  gettimeofday(&now, nullptr);
  // The cast comes before the multiplication so the product is 64-bit: 2 s and 5 us give 2000005.
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

}  // namespace

Profiling::Profiling() : Profiling(wallClockMicros) {}

// The START record is taken during construction, so the total counts from there.
Profiling::Profiling(Clock clock) : mClock(std::move(clock)) { KeepTimeWithState("START"); }

void Profiling::KeepTimeWithState(const std::string& state) { mRecords.emplace_back(state, mClock()); }

int64_t Profiling::GetTotalTime() const {
  if (mRecords.empty()) return 0;
  return mRecords.back().GetTime() - mRecords.front().GetTime();
}

std::string Profiling::GetProfilingInfo() const {
  std::string out;
  for (const TimeRecord& record : mRecords) {
    out += record.GetState() + ": " + std::to_string(record.GetTime()) + " ";
  }
  out += "TotalTime: " + std::to_string(GetTotalTime());
  return out;
}

}  // namespace corvane::columba
