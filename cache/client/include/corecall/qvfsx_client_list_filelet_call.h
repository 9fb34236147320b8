// Lists a directory at the namespace service (3010) through the runtime's namespace connector.
// The request object holds the encoded list request and, after success, the reply's statuses
// (an encoded filelet-status list; null when the reply has none). A reply that does not decode
// fails with 13006 "Failed to parse filelet list reply".
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxClientListFileletCall : public QvfsxClientCallBase {
 public:
  QvfsxClientListFileletCall(const std::shared_ptr<QvfsxClientMain>& main,
                             std::shared_ptr<QvfsxClientRequestBase> request);

  // Returns once the reply or the error is in the request object.
  void execute() override;
  void processReply(Bytes bytes) override;
};
