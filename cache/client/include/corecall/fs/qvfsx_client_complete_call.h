// Tells the namespace service the final length (or the upload id) of a written file (3038); a DHT
// cache set only with WRITE_AROUND.
// Set up by the caller: the request object over the filled table, the file-store context, the
// parsed path and the cache set; then execute, waitFinish and the outcome in the request object.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxClientCompleteCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientCompleteCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientCompleteCall() override = default;

  void execute() override;
};
