// Flushes an open write stream: the writer first, then the namespace service is told the length
// written so far (fsync 3041) with the write context's path as it stands, the file id and the
// writer's position. A writer that does not flush makes the call a success with nothing sent.
#pragma once

#include "call/qvfsx_call_common.h"

class QvfsxFlushCall : public QvfsxCallCommon2 {
 public:
  QvfsxFlushCall() = default;
  ~QvfsxFlushCall() override = default;

  void execute(Ctx ctx) override;
  // The namespace half of execute, after the writer was flushed.
  void flushFile(const Ctx& ctx);
};
