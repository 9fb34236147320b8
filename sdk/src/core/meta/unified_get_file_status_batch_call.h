// Status of every path of a task list in one request to one back end. All task paths must
// resolve to back ends of the first task's type and to its root; on success the caller's task
// list holds the resolved paths and the returned statuses carry the caller's paths again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetFileStatusBatchCall : public QvoGetFileStatusBatchCall {
 public:
  using PathList = std::vector<std::shared_ptr<std::string>>;
  using PathListPtr = std::shared_ptr<PathList>;

  explicit UnifiedGetFileStatusBatchCall(std::shared_ptr<QvoGetFileStatusBatchOptions> options)
      : QvoGetFileStatusBatchCall(std::move(options)) {}
  ~UnifiedGetFileStatusBatchCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  // 4120 when a path of type `realType` may not join a batch of `root` and `type`.
  static void checkSameTypeRoot(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::string& root,
                                const char* type, const std::string& path, const char* realType);
  // Puts the caller's paths (`originalPaths`, one per detail of the result) back into the file
  // statuses of the result; `tasks` hold the resolved paths by task number. Inconsistent input
  // ends the rewrite with 3005, keeping what was rewritten so far.
  static void pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                  const QvoGetFileStatusBatchTaskListPtr& tasks, const PathListPtr& originalPaths,
                                  const std::shared_ptr<QvoGetFileStatusBatchResult>& result);
};
