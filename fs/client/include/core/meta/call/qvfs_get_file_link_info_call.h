// The "getFileLinkInfo" call: the status of a path itself; a symbolic link is not followed and
// carries its target. A path that does not exist is 30001.
#pragma once

#include <cstdint>
#include <memory>

#include "core/meta/call/qvfs_message_call.h"
#include "core/meta/qvfs_namespace_messages.h"

class QvfsGetFileLinkInfoCall : public QvfsMessageCall<QvfsGetFileLinkInfoRequest, QvfsGetFileLinkInfoResponse> {
 public:
  explicit QvfsGetFileLinkInfoCall(std::shared_ptr<QvfsHttpOptions> options)
      : QvfsMessageCall(std::move(options), {"getFileLinkInfo path ", "Successfully getFileLinkInfo path ",
                                             "Failed to getFileLinkInfo path "}) {}

  void setPath(QvoSharedString path) { _request->setPath(std::move(path)); }
};
