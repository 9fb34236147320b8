// Listing of several directories in one request to one back end. All task paths must resolve to
// back ends of the first task's type and to its root; on success the caller's task list holds
// the resolved paths, and the back end's listings carry the caller's paths again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/qvo_meta_operation_calls.h"

class UnifiedListDirBatchCall : public QvoListDirBatchCall {
 public:
  using PathList = std::vector<std::shared_ptr<std::string>>;
  using PathListPtr = std::shared_ptr<PathList>;

  explicit UnifiedListDirBatchCall(std::shared_ptr<QvoListDirBatchOptions> options)
      : QvoListDirBatchCall(std::move(options)) {}
  ~UnifiedListDirBatchCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  static void checkSameTypeRoot(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::string& root,
                                const char* type, const std::string& path, const char* realType);
  // Puts the caller's paths (`originalPaths`, one per detail) back into the listed statuses;
  // `tasks` hold the resolved paths by task number. Inconsistent input ends it with 3005.
  static void pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const QvoListDirBatchTaskListPtr& tasks,
                                  const PathListPtr& originalPaths, const std::shared_ptr<QvoListDirBatchResult>& result);
};
