// Shared pieces of the C interface tests: a store opened through the exports over a fake local
// back end (an in-memory namespace, scriptable per operation), and completion-callback capture.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/common/unified_backend_factory.h"
#include "helpers/n_fake_backend.h"
#include "helpers/s_fake_meta.h"
#include "qvo_api.h"

// Code and message of a handle context; the message is "<null>" when absent.
struct CapiStatus {
  int32_t code;
  std::string message;
};

inline CapiStatus capiStatusOf(qvo_handle_ctx_t ctx) {
  const char* msg = qvo_getHandleCtxErrorMsg(ctx);
  return {qvo_getHandleCtxErrorCode(ctx), msg == nullptr ? std::string("<null>") : std::string(msg)};
}

// A unified store made through the exports on "local:///", whose local back end is a fake with an
// in-memory namespace (metadata family only).
class CapiStoreTest : public ::testing::Test {
 protected:
  static constexpr const char* kRoot = "local:///";

  void SetUp() override {
    meta->useTree = true;
    fakes.behavior(UnifiedBackendFactory::kLocalStore).groups[1] = meta->group();
    storeOptions = qvo_createOptions();
    store = qvo_createStore(storeOptions, kRoot);
    ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << capiStatusOf(ctx).message;
  }

  void TearDown() override {
    qvo_freeHandleCtx(ctx);
    qvo_destroyStore(store);
    qvo_freeStore(store);
    qvo_freeOptions(storeOptions);
  }

  static std::string path(const std::string& rest) { return std::string(kRoot) + rest; }

  NFakeBackends fakes{{UnifiedBackendFactory::kLocalStore}};
  std::shared_ptr<SFakeMeta> meta = std::make_shared<SFakeMeta>();
  qvo_options_t storeOptions = nullptr;
  qvo_store_t store = nullptr;
  qvo_handle_ctx_t ctx = nullptr;
};

// A unified store made through the exports on "local:///" over the real local file system, with a
// private temporary directory removed after the test.
class CapiLocalStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/capi_local_store_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    storeOptions = qvo_createOptions();
    store = qvo_createStore(storeOptions, "local:///");
    ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << capiStatusOf(ctx).message;
  }
  void TearDown() override {
    qvo_freeHandleCtx(ctx);
    qvo_destroyStore(store);
    qvo_freeStore(store);
    qvo_freeOptions(storeOptions);
    std::filesystem::remove_all(dir);
  }

  // The URI and the file-system path of `name` inside the directory.
  std::string uri(const std::string& name) const { return "local://" + dir + "/" + name; }
  std::string file(const std::string& name) const { return dir + "/" + name; }

  std::string dir;
  qvo_options_t storeOptions = nullptr;
  qvo_store_t store = nullptr;
  qvo_handle_ctx_t ctx = nullptr;
};

// What a completion callback received. The callback context of a call points at one of these.
struct CapiCapture {
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  int32_t code = -12345;
  std::string message;
  bool boolValue = false;
  int64_t intValue = 0;
  void* handle = nullptr;
  void* context = nullptr;

  void record(qvo_handle_ctx_t ctx, void* ctxArg) {
    CapiStatus s = capiStatusOf(ctx);
    qvo_freeHandleCtx(ctx);
    std::lock_guard<std::mutex> lock(mutex);
    code = s.code;
    message = s.message;
    context = ctxArg;
    ++calls;
    cv.notify_all();
  }

  // Waits (bounded, so a lost callback fails instead of hanging) for `n` calls.
  bool waitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return calls >= n; });
  }

  int callCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  static CapiCapture* of(void* context) { return static_cast<CapiCapture*>(context); }

  static void onBool(qvo_handle_ctx_t ctx, bool value, void* context) {
    {
      std::lock_guard<std::mutex> lock(of(context)->mutex);
      of(context)->boolValue = value;
    }
    of(context)->record(ctx, context);
  }
  static void onHandle(qvo_handle_ctx_t ctx, void* handle, void* context) {
    {
      std::lock_guard<std::mutex> lock(of(context)->mutex);
      of(context)->handle = handle;
    }
    of(context)->record(ctx, context);
  }
  static void onFileStatus(qvo_handle_ctx_t ctx, qvo_file_status_t status, void* context) {
    onHandle(ctx, status, context);
  }
  static void onListDir(qvo_handle_ctx_t ctx, qvo_list_dir_result_t listing, void* context) {
    onHandle(ctx, listing, context);
  }
  static void onXAttrList(qvo_handle_ctx_t ctx, qvo_xattr_list_t list, void* context) {
    onHandle(ctx, list, context);
  }
};
