// A write of an open file, handed to its writer in the same process; the data and its length are
// the request object's buffer. A positional write carries its file position, a write at the
// current position -1.
#pragma once

#include <cstdint>

#include "corecall/qvfsx_in_process_call.h"

class QvfsxBlockletWriterWriteCall : public QvfsxInProcessCall {
 public:
  using QvfsxInProcessCall::QvfsxInProcessCall;

  int64_t getOffset() const { return _offset; }
  void setOffset(int64_t v) { _offset = v; }

 private:
  int64_t _offset = -1;
};
