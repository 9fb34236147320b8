// One call of the namespace service: owns its request and response, made and filled from the
// options when the call is built, and runs the shared sequence once per execute. A retry is a new
// call object.
#pragma once

#include <memory>
#include <utility>

#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/http/qvfs_http_base_call.h"
#include "core/qvo_str_util.h"

template <class Request, class Response>
class QvfsNamespaceCall : public QvfsHttpBaseCall {
 public:
  explicit QvfsNamespaceCall(std::shared_ptr<const QvfsHttpOptions> options)
      : QvfsHttpBaseCall(std::move(options)),
        _request(std::make_shared<Request>()),
        _response(std::make_shared<Response>()) {
    initRequestWithOptions(_request);
  }
  ~QvfsNamespaceCall() override = default;

  void setPath(QvoSharedString path) { _request->setPath(std::move(path)); }
  const std::shared_ptr<Response>& getResponse() const { return _response; }
  const std::shared_ptr<Request>& getRequest() const { return _request; }

 protected:
  void run(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const QvfsCallPlan& plan) {
    executeCall(ctx, _request, _response, [this] { _request->prepareRequest(); }, plan);
  }
  // "<bucket>" as the log lines print it.
  const char* bucket() const { return QvoStrUtil::toPrint(_request->getBucket()); }
  const char* path() const { return QvoStrUtil::toPrint(_request->getPath()); }

  std::shared_ptr<Request> _request;
  std::shared_ptr<Response> _response;
};
