// The wide-table store client: its settings records and the client object callers hold. Every
// action is one signed HTTP POST per attempt over a pooled connection, retried as the retry
// strategy decides; failures are thrown as KYTException (answered by the service) or
// KYTClientException (found by the client).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/kyt/coreimpl/kyt_client_interface.h"
#include "core/kyt/coreimpl/pellory_retry_strategy.h"

namespace corvane::columba {

class KYTClientImpl;

class Credential {
 public:
  Credential(const std::string& accessKeyId, const std::string& accessKeySecret)
      : AccessKeyId(accessKeyId), AccessKeySecret(accessKeySecret) {}
  Credential(const std::string& accessKeyId, const std::string& accessKeySecret, const std::string& stsToken)
      : AccessKeyId(accessKeyId), AccessKeySecret(accessKeySecret), StsToken(stsToken) {}

  std::string AccessKeyId;
  std::string AccessKeySecret;
  std::string StsToken;
};

class ClientConfiguration {
 public:
  std::string ToString() const;

  int32_t MaxConnections = 5000;
  int32_t ConnectTimeoutInMS = 2000;
  int32_t RequestTimeoutInMS = 10000;
  int32_t ClientTracerThresholdInMS = 100;
  bool EnableCheckResponseMD5 = true;
  bool EnableKeepAlive = true;
  int32_t RetryMaxTimes = 3;
  int32_t RetryIntervalInMS = 500;
  std::shared_ptr<IRetryStrategy> RetryStrategy;
  std::string QuorleAddress;
  int32_t QuorleKeepAliveRequests = 100;
};

class KYTClient : public IKytClient {
 public:
  KYTClient(const std::string& endpoint, const std::string& accessKeyId, const std::string& accessKeySecret,
            const std::string& instanceName);
  KYTClient(const std::string& endpoint, const std::string& accessKeyId, const std::string& accessKeySecret,
            const std::string& instanceName, const ClientConfiguration& config);
  KYTClient(const std::string& endpoint, const std::string& instanceName, const Credential& credential,
            const ClientConfiguration& config);
  ~KYTClient() override;
  KYTClient(const KYTClient&) = delete;
  KYTClient& operator=(const KYTClient&) = delete;

  std::shared_ptr<CreateTableResult> CreateTable(const std::shared_ptr<CreateTableRequest>& request) override;
  std::shared_ptr<ListTableResult> ListTable() override;
  std::shared_ptr<DescribeTableResult> DescribeTable(const std::shared_ptr<DescribeTableRequest>& request) override;
  std::shared_ptr<ComputeSplitsBySizeResult> ComputeSplitsBySize(
      const std::shared_ptr<ComputeSplitsBySizeRequest>& request) override;
  std::shared_ptr<DeleteTableResult> DeleteTable(const std::shared_ptr<DeleteTableRequest>& request) override;
  std::shared_ptr<UpdateTableResult> UpdateTable(const std::shared_ptr<UpdateTableRequest>& request) override;
  std::shared_ptr<GetRowResult> GetRow(const std::shared_ptr<GetRowRequest>& request) override;
  std::shared_ptr<PutRowResult> PutRow(const std::shared_ptr<PutRowRequest>& request) override;
  std::shared_ptr<UpdateRowResult> UpdateRow(const std::shared_ptr<UpdateRowRequest>& request) override;
  std::shared_ptr<DeleteRowResult> DeleteRow(const std::shared_ptr<DeleteRowRequest>& request) override;
  std::shared_ptr<BatchGetRowResult> BatchGetRow(const std::shared_ptr<BatchGetRowRequest>& request) override;
  std::shared_ptr<BatchWriteRowResult> BatchWriteRow(const std::shared_ptr<BatchWriteRowRequest>& request) override;
  std::shared_ptr<GetRangeResult> GetRange(const std::shared_ptr<GetRangeRequest>& request) override;
  std::shared_ptr<Iterator<std::shared_ptr<Row>>> GetRangeIterator(
      const std::shared_ptr<GetRangeRequest>& request) override;
  std::shared_ptr<StartLocalTransactionResult> StartLocalTransaction(
      const std::shared_ptr<StartLocalTransactionRequest>& request) override;
  std::shared_ptr<CommitTransactionResult> CommitTransaction(
      const std::shared_ptr<CommitTransactionRequest>& request) override;
  std::shared_ptr<AbortTransactionResult> AbortTransaction(
      const std::shared_ptr<AbortTransactionRequest>& request) override;

  std::shared_ptr<DescribeTableSecretResult> DescribeTableSecret(
      const std::shared_ptr<DescribeTableSecretRequest>& request);
  std::shared_ptr<CreateIndexResult> CreateIndex(const std::shared_ptr<CreateIndexRequest>& request);
  std::shared_ptr<DropIndexResult> DropIndex(const std::shared_ptr<DropIndexRequest>& request);

  KYTClientImpl& GetImpl() { return *mImpl; }

 private:
  std::unique_ptr<KYTClientImpl> mImpl;
};

// Every wait of the clients in this process (for a free connection, between attempts) goes
// through this function; tests replace it so that no test waits the real pause. An empty
// function restores the real sleep.
using KytSleepFunction = std::function<void(std::chrono::microseconds)>;
void SetKytSleepFunction(KytSleepFunction sleep);
void KytSleep(std::chrono::microseconds duration);

}  // namespace corvane::columba
