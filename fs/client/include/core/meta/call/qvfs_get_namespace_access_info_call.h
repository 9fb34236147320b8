// The "getNamespaceAccessInfo" call: where the namespace's data lives and how to reach the service.
#pragma once

#include <cstdint>
#include <memory>

#include "core/meta/call/qvfs_message_call.h"
#include "core/meta/qvfs_namespace_messages.h"

class QvfsGetNamespaceAccessInfoCall
    : public QvfsMessageCall<QvfsGetNamespaceAccessInfoRequest, QvfsGetNamespaceAccessInfoResponse> {
 public:
  explicit QvfsGetNamespaceAccessInfoCall(std::shared_ptr<QvfsHttpOptions> options)
      : QvfsMessageCall(std::move(options), {"getNamespaceAccessInfo ", "Successfully getNamespaceAccessInfo ",
                                             "Failed to getNamespaceAccessInfo "}) {}
};
