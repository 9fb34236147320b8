/*
 * Decides whether a failed request is sent again and how long to wait before that. ShouldRetry
 * checks the retry count, then the status, then the errors one by one through IsErrorRetriable;
 * GetPauseDelay gives the matching wait.
 */
#include "core/kyt/coreimpl/pellory_retry_strategy.h"

#include <array>
#include <cmath>
#include <string_view>

namespace corvane::columba {

namespace {

constexpr std::array<std::string_view, 9> kIdempotentActions = {
    "ListTable", "DescribeTable", "GetRow", "BatchGetRow", "GetRange", "PutRow", "UpdateRow", "BatchWriteRow",
    "DeleteRow"};

constexpr std::array<std::string_view, 5> kAlwaysRetriable = {
    "KYTRowOperationConflict", "KYTNotEnoughCapacityUnit", "KYTTableNotReady", "KYTPartitionUnavailable",
    "KYTServerBusy"};

constexpr std::array<std::string_view, 3> kServerSideRetriable = {"KYTTimeout", "KYTInternalServerError",
                                                                  "KYTServerUnavailable"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, const std::string& text) {
  for (std::string_view item : list) {
    if (item == text) return true;
  }
  return false;
}

}  // namespace

bool PelloryRetryStrategy::IsIdempotent(const std::string& action) { return listed(kIdempotentActions, action); }

bool PelloryRetryStrategy::IsErrorRetriable(const Error& error, int32_t httpStatus, bool idempotent) const {
  const std::string& code = error.GetCode();
  // These codes are retried whatever the action is, so this test must come before the idempotence
  // test.
  if (listed(kAlwaysRetriable, code)) return true;
  if (code == "KYTQuotaExhausted" && error.GetMessage() == "Too frequent table operations.") return true;
  // From here on the request may already have taken effect, so repeating it needs a listed action
  // or the RetryNonIdempotent setting.
  if (!RetryNonIdempotent && !idempotent) return false;
  return listed(kServerSideRetriable, code) || (httpStatus >= 500 && httpStatus <= 599);
}

bool PelloryRetryStrategy::ShouldRetry(const std::string& action, const std::vector<Error>& errors,
                                       int32_t httpStatus, int32_t retryCount) const {
  if (retryCount > RetryMaxTimes) return false;
  if (errors.empty()) return false;
  const bool idempotent = IsIdempotent(action);
  // For such a status the error codes are not consulted; the action alone decides.
  if (IsClientError(httpStatus)) return idempotent;
  // One error that cannot be retried is enough to refuse the whole request.
  for (const Error& error : errors) {
    if (!IsErrorRetriable(error, httpStatus, idempotent)) return false;
  }
  return true;
}

int64_t PelloryRetryStrategy::GetPauseDelay(const std::string&, const std::vector<Error>&, int32_t,
                                            int32_t retryCount) const {
  // Doubles the wait with each retry, counting from 1: an interval of 10 gives 10, 20, 40.
  return static_cast<int64_t>(RetryIntervalInMS * std::pow(2.0, retryCount - 1));
}

}  // namespace corvane::columba
