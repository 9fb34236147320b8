// The client call of a rename: the client rename table rebuilt as the namespace's rename request
// (3003), which carries only the header, both paths, append name and ignore hidden. Every rename
// goes to the namespace service, whatever the cache set; its refusals arrive with their codes.
#pragma once

#include <cstdint>
#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxClientRenameObjectCall : public QvfsxClientCallBase {
 public:
  static constexpr int32_t kRenameMethod = 3003;

  explicit QvfsxClientRenameObjectCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientRenameObjectCall() override = default;

  void execute() override;
};
