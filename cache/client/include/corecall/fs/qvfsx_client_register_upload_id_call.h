// Registers at the namespace service (3047) the multipart upload an object-store writer left
// open, under the inode id of the file it wrote. Set up by the caller: the request object over a
// filled QvfsxNssCacheRegisterUploadIdRequest; then execute, waitFinish and getResult. Never
// looks at a cache set and never touches a backend store.
#pragma once

#include <memory>
#include <string>

#include "client/qvfsx_client_call_base.h"

class QvfsxRequestHeaderProto;

class QvfsxClientRegisterUploadIdCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientRegisterUploadIdCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientRegisterUploadIdCall() override;

  // 11002 "Client RequestHeader is null" without a request header, nothing sent; otherwise one
  // exchange under 3047 on the calling thread. A failed exchange carries the namespace call's
  // code and message; an answered one succeeds, registered or not (getResult).
  void execute() override;
  // True only when the service answered with a reply whose retCode is non-zero.
  bool getResult() const { return _result; }

  // The registration of a writer's close that left its upload open: nothing is sent for an
  // absent or empty upload id (true); otherwise a call on `runtime` over a request holding the
  // upload id, `inodeId` and the encoded `header`, executed and waited for; its result.
  static bool registerUpload(const std::shared_ptr<QvfsxClientMain>& runtime,
                             const std::shared_ptr<std::string>& uploadId, const std::shared_ptr<std::string>& inodeId,
                             const std::shared_ptr<QvfsxRequestHeaderProto>& header);

 private:
  bool _result = false;
};
