// A directory rename and a recursive remove through the C interface whose listing names a key
// outside the directory (a key shorter than the listed prefix, an unrelated object): the export
// fails with 3005 naming the key, synchronously and asynchronously, the callback runs once, and
// the store keeps every key as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "helpers/objfs_test_support.h"

namespace {

using objfs_test::ObjfsTest;
using objfs_test::statusOf;

struct Completion {
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  int32_t code = -1;
  std::string message;
  bool result = true;

  static void onBool(qvo_handle_ctx_t ctx, bool value, void* context) {
    auto* self = static_cast<Completion*>(context);
    const objfs_test::Status status = statusOf(ctx);
    qvo_freeHandleCtx(ctx);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->code = status.code;
    self->message = status.message;
    self->result = value;
    ++self->calls;
    self->cv.notify_all();
  }
  bool waitOne() {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return calls >= 1; });
  }
};

using MendObjfsForeignKeyTest = ObjfsTest;

TEST_P(MendObjfsForeignKeyTest, RenameAndRemoveOfADirectoryRefuseAKeyOutsideIt) {
  put("d/");
  put("d/a", "1");
  put("d/sub/b", "22");
  put("other/keep", "keep");
  put("x", "short");
  const std::vector<std::string> before = fake().listKeys("alpha");
  struct Work {
    const char* name;
    std::function<bool(qvo_options_t)> sync;
    std::function<qvo_operation_call_t(qvo_options_t)> async;
  };
  const std::string d = path("d"), e = path("e");
  const std::vector<Work> works = {
      {"rename", [&](qvo_options_t o) { return qvo_rename(ctx_, d.c_str(), e.c_str(), o); },
       [&](qvo_options_t o) { return qvo_renameAsync(ctx_, d.c_str(), e.c_str(), o); }},
      {"recursive remove", [&](qvo_options_t o) { return qvo_remove(ctx_, d.c_str(), true, o); },
       [&](qvo_options_t o) { return qvo_removeAsync(ctx_, d.c_str(), true, o); }},
  };
  for (const Work& work : works) {
    // "x" is shorter than the prefix "d/"; "other/keep" an object a rename would move.
    for (const char* stray : {"x", "other/keep"}) {
      const std::string named = std::string("\"") + stray + "\" is not under prefix \"d/\"";
      SCOPED_TRACE(std::string(work.name) + " naming " + stray);
      fake().addStrayListingEntry("alpha", "d/", stray);
      EXPECT_FALSE(work.sync(nullptr));
      EXPECT_EQ(status().code, 3005) << status().message;
      EXPECT_NE(status().message.find(named), std::string::npos) << status().message;
      EXPECT_EQ(fake().listKeys("alpha"), before);

      fake().addStrayListingEntry("alpha", "d/", stray);
      Completion done;
      objfs_test::Options options;
      qvo_setBoolCallback(options.get(), &Completion::onBool);
      qvo_setCallbackContext(options.get(), &done);
      qvo_operation_call_t call = work.async(options.get());
      ASSERT_NE(call, nullptr) << status().message;
      qvo_perform(ctx_, call);
      qvo_wait(ctx_, call);
      ASSERT_TRUE(done.waitOne());
      EXPECT_EQ(done.calls, 1);
      EXPECT_FALSE(done.result);
      EXPECT_EQ(done.code, 3005) << done.message;
      EXPECT_NE(done.message.find(named), std::string::npos) << done.message;
      qvo_freeOperationCall(call);
      EXPECT_EQ(fake().listKeys("alpha"), before);
      EXPECT_EQ(fake().objectData("alpha", "other/keep"), std::optional<std::string>("keep"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, MendObjfsForeignKeyTest, OBJFS_SCHEMES_PARALLEL);

}  // namespace
