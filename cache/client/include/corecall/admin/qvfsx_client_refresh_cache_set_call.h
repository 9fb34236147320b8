// Sends cache-set definitions to the namespace service (4300); the reply is passed on undecoded.
// Set up by the caller: the request object over the filled table (nothing else is read); then
// execute, waitFinish and the outcome in the request object.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxClientRefreshCacheSetCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientRefreshCacheSetCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientRefreshCacheSetCall() override = default;

  void execute() override;
};
