// Roots of the wide-table client's requests and results.
#pragma once

#include <string>

namespace corvane::columba {

class KYTRequest {
 public:
  KYTRequest() = default;
  KYTRequest(const KYTRequest&) = default;
  KYTRequest& operator=(const KYTRequest&) = default;
  virtual ~KYTRequest() = default;
};

// A request that may run inside a local transaction; an empty id means none.
class KYTTxnRequest : public KYTRequest {
 public:
  const std::string& GetTransactionID() const { return mTransactionId; }
  void SetTransactionID(const std::string& transactionId) { mTransactionId = transactionId; }

 private:
  std::string mTransactionId;
};

class KYTResult {
 public:
  KYTResult() = default;
  KYTResult(const std::string& requestId, const std::string& traceId) : mRequestId(requestId), mTraceId(traceId) {}
  KYTResult(const KYTResult&) = default;
  KYTResult& operator=(const KYTResult&) = default;
  virtual ~KYTResult() = default;

  virtual const std::string& GetRequestId() const { return mRequestId; }
  virtual void SetRequestId(const std::string& requestId) { mRequestId = requestId; }
  virtual const std::string& GetTraceId() const { return mTraceId; }
  virtual void SetTraceId(const std::string& traceId) { mTraceId = traceId; }

 private:
  std::string mRequestId;
  std::string mTraceId;
};

}  // namespace corvane::columba
