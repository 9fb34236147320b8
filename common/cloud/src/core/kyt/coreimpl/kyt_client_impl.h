// The wide-table client's implementation: settings fixed at construction, the connection pool,
// the call context of one call and the request pipeline (prepare and sign, send, check the
// reply, merge batch replies, retry, make the result or throw).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/kyt/coreimpl/http_connection.h"
#include "core/kyt/coreimpl/kyt_client.h"
#include "core/kyt/coreimpl/profiling.h"

namespace google::protobuf {
class MessageLite;
}  // namespace google::protobuf

namespace corvane::columba {

// The latest reply of a call.
struct ResponseInfo {
  int32_t HttpStatus = 0;
  std::string ErrorCode;
  std::string ErrorMessage;
  std::string RequestId;
  std::string TraceId;  // the client's trace id of the whole call
  std::string TraceInfo;
};

// The state of one call through all of its attempts.
template <typename RequestPtr, typename ResultPtr>
struct RequestContext {
  using MessagePtr = std::shared_ptr<google::protobuf::MessageLite>;

  HttpConnection* Connection = nullptr;  // borrowed from the pool for the whole call
  std::string Action;
  std::string Url;
  ResponseInfo Response;
  Profiling Profile;
  int32_t RetryCount = 0;
  std::string RequestBody;
  std::string ContentMD5;
  std::string Signature;
  MessagePtr ProtoRequest;
  MessagePtr ProtoResponse;
  RequestPtr Request;
  ResultPtr Result;
  MessagePtr FirstProtoRequest;
  MessagePtr MergedProtoResponse;
  bool BodyReady = false;
};

class KYTClientImpl : public IKytClient {
 public:
  // Validates everything once and throws KYTClientException on the first fault.
  KYTClientImpl(const std::string& endpoint, const std::string& instanceName, const Credential& credential,
                const ClientConfiguration& config);
  ~KYTClientImpl() override;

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

  // The signature of one attempt: Base64 of HMAC-SHA1 over "/" action, the method, an empty
  // query line and the "x-kyt-" headers but the signature, in name order, keyed by the secret.
  void CreateSignature(const std::string& action, HttpMethod method, const std::map<std::string, std::string>& headers,
                       std::string* signature) const;

  const std::string& GetEndpoint() const { return Endpoint; }
  const std::string& GetProtocol() const { return Protocol; }
  const std::string& GetHost() const { return Host; }
  const std::string& GetPort() const { return Port; }
  const Credential& GetCredential() const { return AuthCredential; }
  const std::string& GetInstanceName() const { return InstanceName; }
  const ClientConfiguration& GetClientConfig() const { return ClientConfig; }
  HttpClient& GetConnectionPool() { return *ConnectionPool; }

  // Blanks are space, tab, line feed and carriage return.
  static std::string Trim(const std::string& text);
  static void ValidateAuth(const std::string& text, const std::string& message);
  static void ValidateCrlfAttack(const std::string& text, const std::string& message);

  template <typename RequestPtr, typename ResultPtr>
  void HandleRequest(RequestContext<RequestPtr, ResultPtr>& context);

 private:
  void Initialize();
  HttpConnection* TryWaitConnection();

  template <typename RequestPtr, typename ResultPtr>
  void PreProcessInternal(RequestContext<RequestPtr, ResultPtr>& context);
  template <typename RequestPtr, typename ResultPtr>
  void ProcessInternal(RequestContext<RequestPtr, ResultPtr>& context);
  template <typename RequestPtr, typename ResultPtr>
  void FinishProcessInternal(RequestContext<RequestPtr, ResultPtr>& context);
  template <typename RequestPtr, typename ResultPtr>
  void ParseProtobufResult(RequestContext<RequestPtr, ResultPtr>& context);
  template <typename RequestPtr, typename ResultPtr>
  std::shared_ptr<typename ResultPtr::element_type> Call(const std::string& action, const RequestPtr& request);

  std::string Endpoint;
  std::string Protocol;
  std::string Host;
  std::string Port;
  Credential AuthCredential;
  std::string InstanceName;
  ClientConfiguration ClientConfig;
  std::unique_ptr<HttpClient> ConnectionPool;
};

}  // namespace corvane::columba
