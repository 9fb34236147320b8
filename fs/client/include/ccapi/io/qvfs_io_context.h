// State of one open stream of the file-system store: the reader (opened for reading) or the
// writer (opened for writing), the stream id and the execution queue of its asynchronous calls,
// exactly as the base keeps them. Every stream call after open finds its stream through the
// QvfsIOContext its handle context carries.
#pragma once

#include "core/qvo_io_context.h"

class QvfsIOContext : public QvoIOContext {
 public:
  QvfsIOContext() = default;
  ~QvfsIOContext() override = default;
};
