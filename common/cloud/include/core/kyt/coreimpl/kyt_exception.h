// The two error types of the wide-table SDK. Inside the SDK errors travel as exceptions:
// KYTException for an error the service answered, KYTClientException for a fault found on the
// client side. Both are immutable and own copies of every text they were given.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace corvane::columba {

class KYTException : public std::exception {
 public:
  KYTException(const std::string& errorCode, const std::string& message, const std::string& requestId,
               const std::string& traceId, int32_t httpStatus);
  ~KYTException() override = default;

  const char* what() const noexcept override { return mWhat.c_str(); }

  std::string GetErrorCode() const { return mErrorCode; }
  std::string GetMessage() const { return mMessage; }
  std::string GetRequestId() const { return mRequestId; }
  std::string GetTraceId() const { return mTraceId; }
  int32_t GetHttpStatus() const { return mHttpStatus; }

 private:
  std::string mErrorCode;
  std::string mMessage;
  std::string mRequestId;
  std::string mTraceId;
  std::string mWhat;
  int32_t mHttpStatus;
};

class KYTClientException : public std::exception {
 public:
  explicit KYTClientException(const std::string& message);
  KYTClientException(const std::string& message, const std::string& traceId);
  ~KYTClientException() override = default;

  const char* what() const noexcept override { return mWhat.c_str(); }

  std::string GetMessage() const { return mMessage; }
  std::string GetTraceId() const { return mTraceId; }

 private:
  std::string mMessage;
  std::string mTraceId;
  std::string mWhat;
};

}  // namespace corvane::columba
