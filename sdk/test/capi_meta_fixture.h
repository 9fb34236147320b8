// A handle context, as the host receives it, on a fake store whose metadata group is scriptable
// and records every call it builds and runs; and a capture for completion callbacks. The exports
// reach the store only through the handle context, so the options records the fake receives are
// exactly the ones the exports built.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_login_user.h"
#include "helpers/n_fake_backend.h"
#include "helpers/s_fake_meta.h"
#include "qvo_api.h"

namespace capimeta {

class CapiMetaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    behavior->groups[1] = backend->group();
    auto uri = std::make_shared<std::string>("local:///");
    store = std::make_shared<NFakeStore>("LocalStore", std::make_shared<NFakeStoreConfig>("LocalStore"), uri,
                                         behavior);
    auto initCtx = store->createStoreHandleCtx(nullptr);
    store->init(initCtx, std::make_shared<QvoLoginUser>(std::make_shared<std::string>("tester")));
    ASSERT_TRUE(initCtx->isOk());
    ctx = qvocapi::newCtxHandle(store->createStoreHandleCtx(nullptr));
  }

  void TearDown() override { qvo_freeHandleCtx(ctx); }

  int32_t code() const { return qvo_getHandleCtxErrorCode(ctx); }
  std::string message() const {
    const char* text = qvo_getHandleCtxErrorMsg(ctx);
    return text == nullptr ? std::string("<null>") : std::string(text);
  }

  // The options record the back end received in the last run of `op`; null when none ran.
  template <typename Options>
  std::shared_ptr<Options> lastRecord(const std::string& op) const {
    auto runs = backend->performed(op);
    return runs.empty() ? nullptr : std::dynamic_pointer_cast<Options>(runs.back().options);
  }

  size_t runs(const std::string& op) const { return backend->performed(op).size(); }

  // Starts an asynchronous call, waits for it and releases it.
  void performAndWait(qvo_operation_call_t call) {
    ASSERT_NE(call, nullptr) << message();
    qvo_perform(ctx, call);
    qvo_wait(ctx, call);
    qvo_freeOperationCall(call);
  }

  std::shared_ptr<SFakeMeta> backend = std::make_shared<SFakeMeta>();
  std::shared_ptr<NFakeBehavior> behavior = std::make_shared<NFakeBehavior>();
  std::shared_ptr<NFakeStore> store;
  qvo_handle_ctx_t ctx = nullptr;
};

// What a completion callback received. Hand its address to qvo_setCallbackContext.
struct MetaCapture {
  std::mutex mutex;
  int calls = 0;
  int32_t code = -1;
  std::string message;
  void* context = nullptr;
  bool flag = false;
  void* handle = nullptr;
  std::string text;
  bool textWasNull = true;

  // Records the status of the handle context it receives and releases that context.
  static MetaCapture& take(qvo_handle_ctx_t ctx, void* context) {
    auto& self = *static_cast<MetaCapture*>(context);
    std::lock_guard<std::mutex> lock(self.mutex);
    ++self.calls;
    self.context = context;
    self.code = qvo_getHandleCtxErrorCode(ctx);
    const char* m = qvo_getHandleCtxErrorMsg(ctx);
    self.message = m == nullptr ? std::string() : std::string(m);
    qvo_freeHandleCtx(ctx);
    return self;
  }

  static void onBool(qvo_handle_ctx_t ctx, bool result, void* context) { take(ctx, context).flag = result; }

  // Keeps the handle; the test releases it with the kind's release export.
  static void onHandle(qvo_handle_ctx_t ctx, void* result, void* context) { take(ctx, context).handle = result; }

  static void onString(qvo_handle_ctx_t ctx, char* result, void* context) {
    auto& self = take(ctx, context);
    self.textWasNull = result == nullptr;
    if (result != nullptr) self.text = result;
    qvo_free(result);
  }
};

// Typed trampolines for the handle slots.
template <typename H>
void metaOnHandle(qvo_handle_ctx_t ctx, H result, void* context) {
  MetaCapture::onHandle(ctx, static_cast<void*>(result), context);
}

}  // namespace capimeta
