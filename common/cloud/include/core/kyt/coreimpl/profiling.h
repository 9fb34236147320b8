// Named wall-clock time stamps of one request, in microseconds since the Unix epoch.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

namespace corvane::columba {

class TimeRecord {
 public:
  TimeRecord(const std::string& state, int64_t time) : mState(state), mTime(time) {}

  const std::string& GetState() const { return mState; }
  int64_t GetTime() const { return mTime; }

 private:
  std::string mState;
  int64_t mTime;
};

class Profiling {
 public:
  // Microseconds since the Unix epoch.
  using Clock = std::function<int64_t()>;

  // Records a stamp named "START". The default clock is the system's wall clock.
  Profiling();
  explicit Profiling(Clock clock);

  void KeepTimeWithState(const std::string& state);
  void KeepTime() { KeepTimeWithState(""); }
  // Microseconds between the first and the last stamp.
  int64_t GetTotalTime() const;
  const std::list<TimeRecord>& GetRecordList() const { return mRecords; }
  // "name: time " per stamp, then "TotalTime: " and the total.
  std::string GetProfilingInfo() const;

 private:
  Clock mClock;
  std::list<TimeRecord> mRecords;
};

}  // namespace corvane::columba
