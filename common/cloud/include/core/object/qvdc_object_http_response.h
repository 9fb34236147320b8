// The response record of every object-store REST operation. Its status is a QvdcObjectStatus;
// getStatus composes the text of a failed status: the signing context in front when the service
// rejected the signature, then the transport's message, the service's request id, error code
// and decoded error document. Server-provided parts have control characters escaped.
#pragma once

#include <memory>

#include "ccapi/common/qvdc_object_status.h"
#include "core/http/qvo_http_response.h"
#include "core/object/qvdc_object_utils.h"

class QvdcSigningContext;

class QvdcObjectHttpResponse : public QvoHttpResponse {
 public:
  QvdcObjectHttpResponse();
  ~QvdcObjectHttpResponse() override;

  // The status is a QvdcObjectStatus; the transport's own status object follows its code and
  // message, so checks through the transport's record agree.
  void setStatus(int32_t code, QvoSharedString message) override;
  std::shared_ptr<QvoStatus> getStatus() override;
  void reset() override;
  bool isOk() const { return status_->isOk(); }
  std::shared_ptr<QvdcObjectStatus> getObjectStatus() { return status_; }

  void setSigningContext(std::shared_ptr<QvdcSigningContext> context) { signingContext_ = std::move(context); }
  const std::shared_ptr<QvdcSigningContext>& getSigningContext() const { return signingContext_; }

  QvoSharedString getRequestId() const { return getHeader("x-vos-request-id"); }
  QvoSharedString getServiceEc() const { return getHeader("x-vos-ec"); }
  QvoSharedString getServiceError() const { return getHeader("x-vos-err"); }
  QvoSharedString getServerTime() const { return getHeader("x-vos-server-time"); }
  QvoSharedString getQosDelayTime() const { return getHeader("x-vos-qos-delay-time"); }

  // Control characters and bytes 0x7F written as "\xHH", so a server's text cannot forge log lines.
  static std::string escapeControl(std::string_view text);

 protected:
  // Parses a reply document in place (text must outlive doc) and returns its root element. A body
  // that is empty, not XML, or an "Error" document is a failure: the status gets 3005 with the
  // reason (and the error code of an "Error" document) and null is returned.
  rapidxml::xml_node<char>* parseReplyDocument(rapidxml::xml_document<char>& doc, std::string& text,
                                               const char* operation);

 private:
  std::shared_ptr<QvdcObjectStatus> status_ = QvdcObjectStatus::newDefaultStatus();
  std::shared_ptr<QvdcSigningContext> signingContext_;
};
