// The gateway's credential call: temporary credentials of an account for one data bucket.
#pragma once

#include <cstdint>
#include <memory>

#include "core/http/qvfs_http_base_call.h"
#include "core/meta/qvfs_namespace_messages.h"

class QvfsGatewayGetAssumeRoleTokenCall : public QvfsHttpBaseCall {
 public:
  explicit QvfsGatewayGetAssumeRoleTokenCall(std::shared_ptr<QvfsHttpOptions> options);
  ~QvfsGatewayGetAssumeRoleTokenCall() override;

  void setAccountId(QvoSharedString id) { _request->setAccountId(std::move(id)); }
  void setInternalDstId(QvoSharedString id) { _request->setInternalDstId(std::move(id)); }
  // Sends the request; the status (converted) is in ctx, the reply in getResponse.
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
  const std::shared_ptr<QvfsGatewayGetAssumeRoleTokenResponse>& getResponse() const { return _response; }
  // The credentials of the reply (null before a successful execute) and their expiration in
  // milliseconds since the epoch.
  std::shared_ptr<QvoAuthCredentials> getCredentialInfo() const { return _response->getCredentialInfo(); }
  int64_t getExpiration() const { return _response->getExpiration(); }

 private:
  std::shared_ptr<QvfsGatewayGetAssumeRoleTokenRequest> _request;
  std::shared_ptr<QvfsGatewayGetAssumeRoleTokenResponse> _response;
};
