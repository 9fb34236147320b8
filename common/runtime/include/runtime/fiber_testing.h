// Test support for the fiber pool: holding dispatch keeps started fibers queued so that a test can
// act on a fiber that has certainly not begun.
#pragma once

namespace qvrt::fiber::test_hooks {

// While held (calls nest), started fibers stay queued and no worker picks them up.
void holdDispatch();
// Ends one hold; at the last one every queued fiber is handed to workers.
void releaseDispatch();

}  // namespace qvrt::fiber::test_hooks
