// A namespace call of one request message and one response message: the request filled from the
// call's options, its body written by the message, sent and read by the base call's sequence.
#pragma once

#include <memory>

#include "core/http/qvfs_http_base_call.h"

template <class Request, class Response>
class QvfsMessageCall : public QvfsHttpBaseCall {
 public:
  QvfsMessageCall(std::shared_ptr<QvfsHttpOptions> options, QvfsCallWords words)
      : QvfsHttpBaseCall(std::move(options)),
        _request(std::make_shared<Request>()),
        _response(std::make_shared<Response>()),
        _words(words) {}

  // Sends the request; the status (converted) is in ctx, the reply in getResponse.
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    initRequestWithOptions(_request);
    executeCall(
        ctx, _request, _response, [this] { _request->prepareRequest(); }, _words);
  }
  const std::shared_ptr<Request>& getRequest() const { return _request; }
  const std::shared_ptr<Response>& getResponse() const { return _response; }

 protected:
  std::shared_ptr<Request> _request;
  std::shared_ptr<Response> _response;
  QvfsCallWords _words;
};
