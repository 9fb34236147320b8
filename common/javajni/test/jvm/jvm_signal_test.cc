#include <signal.h>

#include "core/qvcom_logging.h"
#include "jvm/jvm_harness.h"

namespace {

class JvmSignalTest : public JvmTest {};

// The base library's crash handler, asked for, leaves the virtual machine's handlers in place:
// a null dereference in compiled Java code still arrives as a NullPointerException.
TEST_F(JvmSignalTest, CrashHandlerLeavesTheVirtualMachinesSignals) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &before), 0);
  QvcomLogging::installSignalHandler();
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &after), 0);
  EXPECT_EQ(reinterpret_cast<void*>(after.sa_sigaction), reinterpret_cast<void*>(before.sa_sigaction));
  EXPECT_TRUE(harnessCallStaticBoolean(env, "jnifixture/NullDeref", "nullPointerArrives"));
}

}  // namespace
