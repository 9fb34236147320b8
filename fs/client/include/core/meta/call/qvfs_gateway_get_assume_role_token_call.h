// The gateway's credential call: temporary credentials of an account for one data bucket.
#pragma once

#include <cstdint>
#include <memory>

#include "core/meta/call/qvfs_message_call.h"
#include "core/meta/qvfs_namespace_messages.h"

class QvfsGatewayGetAssumeRoleTokenCall
    : public QvfsMessageCall<QvfsGatewayGetAssumeRoleTokenRequest, QvfsGatewayGetAssumeRoleTokenResponse> {
 public:
  explicit QvfsGatewayGetAssumeRoleTokenCall(std::shared_ptr<QvfsHttpOptions> options)
      : QvfsMessageCall(std::move(options), {"GatewayGetAssumeRoleToken ", "Successfully GatewayGetAssumeRoleToken ",
                                             "Failed to GatewayGetAssumeRoleToken "}) {}

  void setAccountId(QvoSharedString id) { _request->setAccountId(std::move(id)); }
  void setInternalDstId(QvoSharedString id) { _request->setInternalDstId(std::move(id)); }
  // The credentials of the reply (null before a successful execute) and their expiration in
  // milliseconds since the epoch.
  std::shared_ptr<QvoAuthCredentials> getCredentialInfo() const { return _response->getCredentialInfo(); }
  int64_t getExpiration() const { return _response->getExpiration(); }
};
