// Open of a local file as a stream; a successful open yields the stream's LocalIOContext.
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvo_queued_call.h"

class LocalOpenCall : public QvoQueuedCall<LocalOpenCall, QvoOpenCall, QvoRunKind::kTask> {
 public:
  // Caller's open flags.
  static constexpr int32_t kCreate = 0x1;
  static constexpr int32_t kOverwrite = 0x2;
  static constexpr int32_t kAppend = 0x4;
  static constexpr int32_t kWriteOnly = 0x8000;
  static constexpr int32_t kReadOnly = 0x10000;
  static constexpr int32_t kReadWrite = 0x20000;
  static constexpr const char* kCreateParentKey = "QVO_CREATE_OPTS_IS_CREATE_PARENT";

  explicit LocalOpenCall(std::shared_ptr<QvoOpenOptions> options) : QvoQueuedCall(std::move(options)) {}
  ~LocalOpenCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  // Operating-system flags for the caller's flags: O_CREAT, O_TRUNC, O_APPEND, O_WRONLY, O_RDWR
  // from their bits; a set that creates, truncates or appends without an access mode is opened
  // write-only. *createOnly tells a create-only open (created exclusively).
  static int32_t toSystemFlags(int32_t flags, bool* createOnly);
};
