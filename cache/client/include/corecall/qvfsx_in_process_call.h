// Base of the calls that hand a read, write, seek, flush or finalize of an open file to its
// reader or writer in the same process. The executor completes the call with processReply (no
// bytes) or processError; the outcome lands in the request object before the waiter wakes. The
// first completion counts: a later one is logged and changes nothing, so an issuer that has
// returned from waitFinish never sees its outcome move.
#pragma once

#include <atomic>
#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxInProcessCall : public QvfsxClientCallBase {
 public:
  using QvfsxClientCallBase::QvfsxClientCallBase;

  void processReply(Bytes bytes) override;
  void processError(int32_t code, Bytes message) override;
  void processError(const std::shared_ptr<QvfsxClientCallBase>& other) override;
  // Sends nothing and completes nothing: the executor completes the call.
  void execute() override {}

  // Whether the call has been completed.
  bool isCompleted() const { return _completed.load(); }

 private:
  // True for the first completion only.
  bool claim();

  std::atomic<bool> _completed{false};
};
