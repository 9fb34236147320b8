// A move of an open file's write position, handed to its writer in the same process.
#pragma once

#include <cstdint>

#include "corecall/qvfsx_in_process_call.h"

class QvfsxBlockletWriterSeekCall : public QvfsxInProcessCall {
 public:
  using QvfsxInProcessCall::QvfsxInProcessCall;

  int64_t getPosition() const { return _position; }
  void setPosition(int64_t v) { _position = v; }

 private:
  int64_t _position = -1;
};
