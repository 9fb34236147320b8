// The retry policy of every channel an RPC client creates: it refuses every retry, so the
// transport never repeats a call by itself; the client's own loop makes every retry.
#pragma once

#include "runtime/net/channel.h"

class QvoRpcClientRetryPolicy : public qvrt::net::RetryPolicy {
 public:
  bool DoRetry(const qvrt::net::Controller*) const override { return false; }

  // The one process-wide instance.
  static const QvoRpcClientRetryPolicy& instance();
};
