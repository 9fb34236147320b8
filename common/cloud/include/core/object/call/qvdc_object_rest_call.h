// Shape shared by every object REST call: the request and the response it makes at construction,
// in the dialect of the options (vendor-only calls always make the vendor pair), with the
// operation code set and the options copied into the request.
//
//   auto call = std::make_shared<QvdcHeadObjectInnerCall>(options);
//   call->setBucket(bucket);
//   call->setObject(key);
//   call->execute(ctx);                       // outcome: ctx's status, then getResponse()
//
// A call object serves one run; it keeps the options, the request and the response only. After a
// run the handle context holds the response's own status object, so a remapping through the
// context shows in getResponse()->getStatus() too.
#pragma once

#include <memory>

#include "core/object/qvdc_object_http_base_call.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/object/qvdc_object_http_request.h"

class QvdcStoreHandleCtx;

template <typename Request, typename Response>
class QvdcObjectRestCall : public QvdcObjectHttpBaseCall {
 public:
  const std::shared_ptr<Response>& getResponse() const { return _response; }
  // A header of this request only (checked for CR, LF and NUL when the request is prepared).
  void setRequestHeader(const std::string& name, QvoSharedString value) { _request->setHeader(name, std::move(value)); }

 protected:
  explicit QvdcObjectRestCall(std::shared_ptr<QvdcObjectHttpOptions> options)
      : QvdcObjectHttpBaseCall(std::move(options)) {}
  ~QvdcObjectRestCall() override {
    _response.reset();
    _request.reset();
  }

  // Both-dialect calls: the S3 pair for object type 1, the vendor pair otherwise.
  template <typename VosRequest, typename VosResponse, typename S3Request, typename S3Response>
  void makeMessages(QvdcObjectOperationType operation) {
    if (getOptions()->getObjectType() == QvdcObjectType::S3) {
      _request = std::make_shared<S3Request>();
      _response = std::make_shared<S3Response>();
    } else {
      _request = std::make_shared<VosRequest>();
      _response = std::make_shared<VosResponse>();
    }
    finishMessages(operation);
  }
  // Vendor-only calls.
  void makeVosMessages(QvdcObjectOperationType operation) {
    _request = std::make_shared<Request>();
    _response = std::make_shared<Response>();
    finishMessages(operation);
  }

  std::shared_ptr<Request> _request;
  std::shared_ptr<Response> _response;

 private:
  void finishMessages(QvdcObjectOperationType operation) {
    _request->setOperation(operation);
    initRequestWithOptions(_request);
  }
};
