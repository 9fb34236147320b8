// Reopens a file for appending at the namespace service (3040) and hands back its filelet status;
// a DHT cache set succeeds at once without a status.
// Set up by the caller: the request object over the filled table, the file-store context, the
// parsed path and the cache set; then execute, waitFinish and the outcome in the request object.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxClientAppendCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientAppendCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientAppendCall() override = default;

  void execute() override;
};
