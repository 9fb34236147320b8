// Content summary of every path of a task list in one request to one back end, under the same
// root and store type rules as the batch status call. Nothing in the result is rewritten.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetContentSummaryBatchCall : public QvoGetContentSummaryBatchCall {
 public:
  explicit UnifiedGetContentSummaryBatchCall(std::shared_ptr<QvoGetContentSummaryBatchOptions> options)
      : QvoGetContentSummaryBatchCall(std::move(options)) {}
  ~UnifiedGetContentSummaryBatchCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  static void checkSameTypeRoot(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::string& root,
                                const char* type, const std::string& path, const char* realType);
};
