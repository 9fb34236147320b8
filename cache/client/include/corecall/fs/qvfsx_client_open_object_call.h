// The open of a file for reading: the file's status as one serialized filelet status, from where
// the cache set that covers the path keeps it. DISTRIBUTED asks the namespace service (3004); DHT
// makes up a status of unknown size (the hash-ring reader learns the length later); the local
// strategy asks the backend file store. Set up as every file-system client call: the request
// object over a QvfsxNssCacheFileletOpenRequest, the file-store context, the parsed path and the
// cache set; execute completes the call on the calling thread.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxClientOpenObjectCall : public QvfsxClientCallBase {
 public:
  static constexpr int32_t kMethodId = 3004;

  explicit QvfsxClientOpenObjectCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientOpenObjectCall() override = default;

  void execute() override;
};
