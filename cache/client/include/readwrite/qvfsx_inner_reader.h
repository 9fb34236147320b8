// The inner readers an outer cache reader drives: the blocklet-mode reader and the slicelet
// reader. Each is made by a shared-pointer factory of its concrete type, which destroys it.
#pragma once

#include <cstdint>
#include <memory>

class QvfsxReadContext;
class QvoHandleCtx;
class QvfsxBlockletReaderReadCall;

class QvfsxInnerReader {
 public:
  // 0 on success; an error is left in `ctx`.
  virtual int init(std::shared_ptr<QvfsxReadContext> context, std::shared_ptr<QvoHandleCtx> ctx) = 0;
  // Positional and sequential reads: the result goes back through the call.
  virtual void pread(std::shared_ptr<QvfsxBlockletReaderReadCall> call) = 0;
  virtual void read(std::shared_ptr<QvfsxBlockletReaderReadCall> call) = 0;
  virtual void close() = 0;
  virtual bool shouldFlip() = 0;
  virtual int seek(int position) = 0;
  virtual void setPreadThreshold(float) {}

 protected:
  ~QvfsxInnerReader() = default;
};
