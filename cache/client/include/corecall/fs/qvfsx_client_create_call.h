// Registers a new file at the namespace service (3001) and hands back its filelet status.
// Object-store paths without the append bit, local-strategy and invalid cache sets are refused;
// a DHT set only with WRITE_AROUND.
// Set up by the caller: the request object over the filled table, the file-store context, the
// parsed path and the cache set; then execute, waitFinish and the outcome in the request object.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxClientCreateCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientCreateCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientCreateCall() override = default;

  void execute() override;
};
