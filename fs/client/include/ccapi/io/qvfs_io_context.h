// State of one open stream of the file-system store: the reader (opened for reading) or the
// writer (opened for writing), the stream id and the execution queue of its asynchronous calls,
// exactly as the base keeps them. Every stream call after open finds its stream through the
// QvfsIOContext its handle context carries.
#pragma once

#include <atomic>

#include "core/qvo_io_context.h"

class QvfsIOContext : public QvoIOContext {
 public:
  QvfsIOContext() = default;
  ~QvfsIOContext() override = default;

  // True for the stream's first close only: a stream is counted as closed once, however often
  // close is called on it.
  bool firstClose() { return !_closed.exchange(true, std::memory_order_acq_rel); }

 private:
  std::atomic<bool> _closed{false};
};
