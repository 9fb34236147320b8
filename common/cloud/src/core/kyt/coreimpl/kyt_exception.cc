#include "core/kyt/coreimpl/kyt_exception.h"

#include "core/kyt/coreimpl/kyt_helper.h"

namespace corvane::columba {

KYTException::KYTException(const std::string& errorCode, const std::string& message, const std::string& requestId,
                           const std::string& traceId, int32_t httpStatus)
    : mErrorCode(errorCode), mMessage(message), mRequestId(requestId), mTraceId(traceId), mHttpStatus(httpStatus) {
  mWhat = "ErrorCode: " + mErrorCode + ", Message: " + mMessage + ", RequestId: " + mRequestId +
          ", TraceId: " + mTraceId + ", HttpStatus: " + KYTHelper::Int64ToString(mHttpStatus);
}

KYTClientException::KYTClientException(const std::string& message) : mMessage(message), mWhat("Message: " + message) {}

KYTClientException::KYTClientException(const std::string& message, const std::string& traceId)
    : mMessage(message), mTraceId(traceId), mWhat("Message: " + message) {
  if (!mTraceId.empty()) {
    mWhat += ", TraceId: " + mTraceId;
  }
}

}  // namespace corvane::columba
