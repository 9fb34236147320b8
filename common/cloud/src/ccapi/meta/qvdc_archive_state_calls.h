// Archive state of a path: restore (archived objects readable again for some days) and unarchive
// (objects moved out of an archive class for good), of one file or of every object under a
// directory, in both dialects. The result lists the keys handled and those skipped or failed,
// each with its code and reason; a symbolic link is refused (4001) without a result.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

// The tier comes from "QVO_SET_STORAGE_POLICY_OPTS_RESTORE_TIER" (empty when absent).
class QvdcRestoreCall : public QvoRestoreCall {
 public:
  explicit QvdcRestoreCall(std::shared_ptr<QvoRestoreOptions> options) : QvoRestoreCall(std::move(options)) {}
  ~QvdcRestoreCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// The record's class code is named by the store's dialect (1 "Standard" / "STANDARD", ...); a
// code the dialect has no name for gives an empty class.
class QvdcUnarchiveCall : public QvoUnarchiveCall {
 public:
  explicit QvdcUnarchiveCall(std::shared_ptr<QvoUnarchiveOptions> options) : QvoUnarchiveCall(std::move(options)) {}
  ~QvdcUnarchiveCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
