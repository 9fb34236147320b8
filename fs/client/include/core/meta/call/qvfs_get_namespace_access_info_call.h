// The "getNamespaceAccessInfo" call: where the namespace's data lives and how to reach the service.
#pragma once

#include <cstdint>
#include <memory>

#include "core/http/qvfs_http_base_call.h"
#include "core/meta/qvfs_namespace_messages.h"

class QvfsGetNamespaceAccessInfoCall : public QvfsHttpBaseCall {
 public:
  explicit QvfsGetNamespaceAccessInfoCall(std::shared_ptr<QvfsHttpOptions> options);
  ~QvfsGetNamespaceAccessInfoCall() override;

  // Sends the request; the status (converted) is in ctx, the reply in getResponse.
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
  const std::shared_ptr<QvfsGetNamespaceAccessInfoResponse>& getResponse() const { return _response; }

 private:
  std::shared_ptr<QvfsGetNamespaceAccessInfoRequest> _request;
  std::shared_ptr<QvfsGetNamespaceAccessInfoResponse> _response;
};
