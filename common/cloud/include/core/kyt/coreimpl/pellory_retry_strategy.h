// Whether a failed attempt of a wide-table call is tried again, and after what pause. The
// strategy keeps no state between calls, so one object serves any number of threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/kyt/coreimpl/optional_value.h"

namespace corvane::columba {

class IRetryStrategy {
 public:
  virtual ~IRetryStrategy() = default;
  // retryCount counts the attempts made so far, the one just finished included; httpStatus is
  // below 200 when no HTTP reply came back.
  virtual bool ShouldRetry(const std::string& action, const std::vector<Error>& errors, int32_t httpStatus,
                           int32_t retryCount) const = 0;
  // Milliseconds to wait before the next attempt; asked only after ShouldRetry said yes.
  virtual int64_t GetPauseDelay(const std::string& action, const std::vector<Error>& errors, int32_t httpStatus,
                                int32_t retryCount) const = 0;
};

// Retries the service's transient errors always, and server-side failures (5xx, time-outs,
// transport errors) only for idempotent actions unless told otherwise. Pauses double from
// RetryIntervalInMS.
class PelloryRetryStrategy : public IRetryStrategy {
 public:
  PelloryRetryStrategy(int32_t retryMaxTimes, int32_t retryIntervalInMS)
      : PelloryRetryStrategy(retryMaxTimes, retryIntervalInMS, false) {}
  PelloryRetryStrategy(int32_t retryMaxTimes, int32_t retryIntervalInMS, bool retryNonIdempotent)
      : RetryMaxTimes(retryMaxTimes), RetryIntervalInMS(retryIntervalInMS), RetryNonIdempotent(retryNonIdempotent) {}

  bool ShouldRetry(const std::string& action, const std::vector<Error>& errors, int32_t httpStatus,
                   int32_t retryCount) const override;
  int64_t GetPauseDelay(const std::string& action, const std::vector<Error>& errors, int32_t httpStatus,
                        int32_t retryCount) const override;

  static bool IsIdempotent(const std::string& action);
  // No HTTP reply: a transport or channel failure.
  static bool IsClientError(int32_t httpStatus) { return httpStatus < 200; }
  bool IsErrorRetriable(const Error& error, int32_t httpStatus, bool idempotent) const;

 private:
  const int32_t RetryMaxTimes;
  const int32_t RetryIntervalInMS;
  const bool RetryNonIdempotent;
};

}  // namespace corvane::columba
