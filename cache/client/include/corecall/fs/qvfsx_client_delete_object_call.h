// Deletes a file or directory at the namespace service (3002) whatever the cache set; a path it
// does not know ends in its code 13001.
// Set up by the caller: the request object over the filled table, the file-store context, the
// parsed path and the cache set; then execute, waitFinish and the outcome in the request object.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxClientDeleteObjectCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientDeleteObjectCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientDeleteObjectCall() override = default;

  void execute() override;
};
