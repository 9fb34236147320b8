// The "getFileLinkInfo" call: the status of a path itself; a symbolic link is not followed and
// carries its target. A path that does not exist is 30001.
#pragma once

#include <cstdint>
#include <memory>

#include "core/http/qvfs_http_base_call.h"
#include "core/meta/qvfs_namespace_messages.h"

class QvfsGetFileLinkInfoCall : public QvfsHttpBaseCall {
 public:
  explicit QvfsGetFileLinkInfoCall(std::shared_ptr<QvfsHttpOptions> options);
  ~QvfsGetFileLinkInfoCall() override;

  void setPath(QvoSharedString path) { _request->setPath(std::move(path)); }
  // Sends the request; the status (converted) is in ctx, the reply in getResponse.
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
  const std::shared_ptr<QvfsGetFileLinkInfoResponse>& getResponse() const { return _response; }

 private:
  std::shared_ptr<QvfsGetFileLinkInfoRequest> _request;
  std::shared_ptr<QvfsGetFileLinkInfoResponse> _response;
};
