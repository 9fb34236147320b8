// Exceptions thrown below the C interface: every export turns them into 3005 with the
// exception's text on the caller's context, whether the call runs on the caller's thread or on
// the library's own (its callback still runs and qvo_wait returns), and whether the exception
// comes while the back end's call is built or while it runs.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "capi_test_support.h"

namespace {

struct Thrown {
  const char* name;
  std::function<void()> raise;
  std::string text;  // the message the caller's context must hold
};

std::vector<Thrown> thrownCases() {
  return {
      {"out_of_range", [] { throw std::out_of_range("basic_string::substr: __pos (which is 4) > this->size()"); },
       "basic_string::substr: __pos (which is 4) > this->size()"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
      {"not a standard exception", [] { throw 7; }, "unknown exception"},
  };
}

using MendCapiExceptionTest = CapiStoreTest;

TEST_F(MendCapiExceptionTest, SynchronousExportReportsTheExceptionAndTheContextStaysUsable) {
  meta->addDir(path("src"));
  for (bool atBuild : {false, true}) {
    for (const Thrown& t : thrownCases()) {
      SCOPED_TRACE(std::string(t.name) + (atBuild ? " while building" : " while running"));
      meta->answer("rename") = SAnswer{.raise = t.raise, .atBuild = atBuild};
      EXPECT_FALSE(qvo_rename(ctx, path("src").c_str(), path("dst").c_str(), nullptr));
      const CapiStatus status = capiStatusOf(ctx);
      EXPECT_EQ(status.code, 3005);
      EXPECT_EQ(status.message, t.text);
      // Nothing was changed, and the next export on the same context reports its own outcome.
      EXPECT_TRUE(meta->exists(path("src")));
      EXPECT_TRUE(qvo_mkdir(ctx, path("other").c_str(), true, 0755, nullptr));
      EXPECT_EQ(capiStatusOf(ctx).code, 0) << capiStatusOf(ctx).message;
    }
  }
}

TEST_F(MendCapiExceptionTest, AsynchronousRunCompletesThroughItsCallbackAndWaitReturns) {
  meta->addDir(path("src"));
  for (bool atBuild : {false, true}) {
    for (const Thrown& t : thrownCases()) {
      SCOPED_TRACE(std::string(t.name) + (atBuild ? " while building" : " while running"));
      meta->answer("rename") = SAnswer{.raise = t.raise, .atBuild = atBuild};
      CapiCapture capture;
      qvo_options_t options = qvo_createOptions();
      qvo_setBoolCallback(options, &CapiCapture::onBool);
      qvo_setCallbackContext(options, &capture);
      capture.boolValue = true;
      qvo_operation_call_t call = qvo_renameAsync(ctx, path("src").c_str(), path("dst").c_str(), options);
      ASSERT_NE(call, nullptr) << capiStatusOf(ctx).message;
      qvo_perform(ctx, call);
      qvo_wait(ctx, call);
      ASSERT_TRUE(capture.waitFor(1));
      EXPECT_EQ(capture.callCount(), 1);
      EXPECT_EQ(capture.code, 3005);
      EXPECT_EQ(capture.message, t.text);
      EXPECT_FALSE(capture.boolValue);
      EXPECT_TRUE(meta->exists(path("src")));
      qvo_freeOperationCall(call);
      qvo_freeOptions(options);
    }
  }
}

}  // namespace
