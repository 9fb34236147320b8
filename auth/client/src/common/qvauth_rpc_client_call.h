// One RPC attempt of an authorization call to one server: the request attachment, the blocking
// call, and the reply attachment (unpacked when it ends with the compression marker).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvoRpcClient;
class QvoRpcClientCall;
class QvoStatus;
class QvauthCommonClientBaseCall;

// The ASCII marker that follows a zstd frame in a compressed reply.
inline constexpr char kQvauthZstdMarker[] = "orvelrpc_zstd";
inline constexpr size_t kQvauthZstdMarkerSize = sizeof(kQvauthZstdMarker) - 1;

class QvauthRpcClientCall {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // `maxReplySize`: the largest decompressed reply accepted.
  QvauthRpcClientCall(std::shared_ptr<QvoRpcClient> client, std::shared_ptr<QvoRpcClientCall> rpcCall,
                      uint64_t maxReplySize);
  virtual ~QvauthRpcClientCall() = default;

  virtual void proceed();
  virtual void makeRequest() = 0;
  virtual void processReply() = 0;
  virtual void processError() = 0;
  virtual void handleReply(const std::shared_ptr<QvoStatus>& status);
  void setRequestAttachment(const StrPtr& data);

 protected:
  std::shared_ptr<QvoRpcClient> client;
  std::shared_ptr<QvoRpcClientCall> rpcCall;
  StrPtr replyData;
  int32_t errorCode = 0;
  StrPtr errorMessage;
  uint64_t maxReplySize;
};

class QvauthClientRpcClientCall : public QvauthRpcClientCall {
 public:
  QvauthClientRpcClientCall(std::shared_ptr<QvoRpcClient> client, std::shared_ptr<QvoRpcClientCall> rpcCall,
                            std::shared_ptr<QvauthCommonClientBaseCall> call, uint64_t maxReplySize);

  void makeRequest() override;
  void processReply() override;
  void processError() override;

 private:
  std::shared_ptr<QvauthCommonClientBaseCall> call;
};
