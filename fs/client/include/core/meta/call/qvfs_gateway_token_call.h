// Short-lived data credentials from the service's gateway: a GET with query parameters only and a
// JSON reply.
#pragma once

#include <cstdint>
#include <memory>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_namespace_messages.h"

class QvfsGatewayGetAssumeRoleTokenCall
    : public QvfsNamespaceCall<QvfsGatewayGetAssumeRoleTokenRequest, QvfsGatewayGetAssumeRoleTokenResponse> {
 public:
  explicit QvfsGatewayGetAssumeRoleTokenCall(std::shared_ptr<QvfsHttpOptions> options);
  ~QvfsGatewayGetAssumeRoleTokenCall() override;
  // Each is sent only when not empty.
  void setAccountId(QvoSharedString id) { _request->setAccountId(std::move(id)); }
  void setInternalDstId(QvoSharedString id) { _request->setInternalDstId(std::move(id)); }
  // None until a reply with credentials was read.
  const std::shared_ptr<QvoAuthCredentials>& getCredentialInfo() const { return _response->getCredentialInfo(); }
  // Milliseconds since the epoch; 0 until read.
  int64_t getExpiration() const { return _response->getExpiration(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};
