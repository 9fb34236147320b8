// Creates a symbolic link at the namespace service (3044), whatever the write policy.
// Set up by the caller: the request object over the filled table, the file-store context, the
// parsed path and the cache set; then execute, waitFinish and the outcome in the request object.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxClientCreateSymlinkCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientCreateSymlinkCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientCreateSymlinkCall() override = default;

  void execute() override;
  // True once the namespace service created the link.
  bool isSymlinkCreated() const { return _symlinkCreated; }

 private:
  bool _symlinkCreated = false;
};
