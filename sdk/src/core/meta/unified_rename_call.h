// Rename through the unified store. Both paths must lie in one store: the same root (4131
// otherwise) and back ends of the same type (4001 otherwise); the old path is checked as a rename
// source and the new path as a rename destination.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_meta_operation_calls.h"

class UnifiedRenameCall : public QvoRenameCall {
 public:
  explicit UnifiedRenameCall(std::shared_ptr<QvoRenameOptions> options) : QvoRenameCall(std::move(options)) {}
  ~UnifiedRenameCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  // Root of a URI text with the user information as written (compared, never printed); empty for
  // a text that is no URI.
  static std::string exactRootOf(const std::string& uri);

 private:
  // 4131 in ctx when the two resolved texts have different roots.
  void checkRenameAcrossStores(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::string& oldPath,
                               const std::string& newPath);
};
