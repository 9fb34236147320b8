// Open of a file of any back end through the unified store. The result is a UnifiedIOContext
// that records the back-end store and back-end stream; every later call on the stream goes to
// them.
#pragma once

#include <memory>

#include "core/qvo_io_calls.h"

class UnifiedOpenCall : public QvoOpenCall {
 public:
  // Per-call keys holding URIs that are resolved, and replaced in the caller's record by the
  // resolved text, before the open.
  static constexpr const char* kMagicRealPathKey = "QVO_OPEN_OPTS_WRITE_MAGIC_REAL_PATH";
  static constexpr const char* kMagicUriKey = "QVO_OPEN_OPTS_WRITER_MAGIC_URI";

  explicit UnifiedOpenCall(std::shared_ptr<QvoOpenOptions> options) : QvoOpenCall(std::move(options)) {}
  UnifiedOpenCall(const UnifiedOpenCall& other) = default;
  ~UnifiedOpenCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // Runs a copy of the call on a light task of its own; the completion callback receives the
  // copy, which holds the opened stream.
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // Joins the copy's task; sets no status.
  void wait(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // Stops the copy's task: one that has not started never opens and calls no callback.
  void cancel(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
