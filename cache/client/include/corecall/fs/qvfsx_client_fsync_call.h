// Tells the namespace service the length written so far (3041); DHT cache sets refuse it.
// Set up by the caller: the request object over the filled table, the file-store context, the
// parsed path and the cache set; then execute, waitFinish and the outcome in the request object.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxClientFsyncCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientFsyncCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientFsyncCall() override = default;

  void execute() override;
};
