// Wishes of one credentials request: whether to fetch again rather than serve the cached record,
// and how old the cached record must be before a forced request really fetches.
#pragma once

#include <cstdint>

class QvoAuthCredentialsOptions {
 public:
  QvoAuthCredentialsOptions() = default;
  virtual ~QvoAuthCredentialsOptions() = default;

  void setForceUpdate(bool force) { _forceUpdate = force; }
  bool isForceUpdate() const { return _forceUpdate; }
  int64_t getForceUpdateIntervalMillis() const { return _forceUpdateIntervalMillis; }

 private:
  bool _forceUpdate = false;
  int64_t _forceUpdateIntervalMillis = 60000;
};
