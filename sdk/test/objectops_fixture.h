// A unified store made through the C interface on "<scheme>://alpha/" whose object-store back end
// talks to the fake object store (vendor dialect for vos, S3 for s3) on the loopback address,
// virtual-host style, with signatures checked. Completion callbacks are captured for the
// asynchronous exports.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/http/qvo_http_transport_settings.h"
#include "qvo_api.h"
#include "testing/fake_object_store.h"

struct ObjectOpsStatus {
  int32_t code;
  std::string message;
};

inline ObjectOpsStatus objectOpsStatusOf(qvo_handle_ctx_t ctx) {
  const char* msg = qvo_getHandleCtxErrorMsg(ctx);
  return {qvo_getHandleCtxErrorCode(ctx), msg == nullptr ? std::string("<null>") : std::string(msg)};
}

inline std::string objectOpsText(const char* text) { return text == nullptr ? std::string("<null>") : std::string(text); }

// Options of a store of `scheme` on the fake at `endpoint`, keys "AK"/"SK", no retries, nothing
// started beyond the test.
inline std::map<std::string, std::string> objectOpsSettings(const std::string& scheme, const std::string& endpoint) {
  return {
      {"fs." + scheme + ".endpoint", endpoint},
      {"fs." + scheme + ".accessKeyId", "AK"},
      {"fs." + scheme + ".accessKeySecret", "SK"},
      {"fs.qvo.https.enable", "false"},
      {"fs.qvo.retry.count", "0"},
      {"fs.qvo.tmp.data.cleaner.enable", "false"},
      {"fs.qvo.metrics.level", "0"},
  };
}

// Makes a store on `root` with `settings` through the C interface, starts it, hands it to `use`
// when the start succeeded, and releases it; the start's status.
inline ObjectOpsStatus objectOpsStart(const std::map<std::string, std::string>& settings, const std::string& root,
                                      const std::function<void(qvo_store_t)>& use = {}) {
  qvo_options_t options = qvo_createOptions();
  for (const auto& [k, v] : settings) qvo_setOption(options, k.c_str(), v.c_str());
  qvo_store_t store = qvo_createStore(options, root.c_str());
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_init(ctx, "tester");
  const ObjectOpsStatus status = objectOpsStatusOf(ctx);
  qvo_freeHandleCtx(ctx);
  if (status.code == 0 && use) use(store);
  qvo_destroyStore(store);
  qvo_freeStore(store);
  qvo_freeOptions(options);
  return status;
}

struct ObjectOpsScheme {
  const char* scheme;
  qvo::testing::ObjectDialect dialect;
};

// What one completion callback handed over: the status of its context and its result.
struct ObjectOpsCallback {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  ObjectOpsStatus status{-1, ""};
  void* handle = nullptr;
  int64_t number = 0;
  bool flag = false;

  void finish(qvo_handle_ctx_t ctx) {
    ObjectOpsStatus s = objectOpsStatusOf(ctx);
    qvo_freeHandleCtx(ctx);
    std::lock_guard<std::mutex> lock(mutex);
    status = s;
    done = true;
    cv.notify_all();
  }
  bool waitDone() {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
  }
  static ObjectOpsCallback* of(void* context) { return static_cast<ObjectOpsCallback*>(context); }
  static void onHandle(qvo_handle_ctx_t ctx, void* handle, void* context) {
    of(context)->handle = handle;
    of(context)->finish(ctx);
  }
  static void onNumber(qvo_handle_ctx_t ctx, int64_t number, void* context) {
    of(context)->number = number;
    of(context)->finish(ctx);
  }
  static void onFlag(qvo_handle_ctx_t ctx, bool flag, void* context) {
    of(context)->flag = flag;
    of(context)->finish(ctx);
  }
};

class ObjectOpsTest : public ::testing::TestWithParam<ObjectOpsScheme> {
 protected:
  void SetUp() override {
    fake_ = std::make_unique<qvo::testing::FakeObjectStore>(qvo::testing::FakeObjectStore::Options{
        .dialect = GetParam().dialect, .credentials = {{"AK", "SK", "", false}}});
    fake_->createBucket("alpha");
    const std::string port = std::to_string(fake_->server().port());
    // Virtual-host addressing: alpha.localhost goes to the fake on the loopback address.
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"alpha.localhost:" + port + ":127.0.0.1:"}));
    storeOptions_ = qvo_createOptions();
    for (const auto& [k, v] : objectOpsSettings(GetParam().scheme, "localhost:" + port)) {
      qvo_setOption(storeOptions_, k.c_str(), v.c_str());
    }
    store_ = qvo_createStore(storeOptions_, root().c_str());
    ctx_ = qvo_createHandleCtx1(store_);
    qvo_init(ctx_, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << objectOpsStatusOf(ctx_).message;
  }

  void TearDown() override {
    qvo_freeHandleCtx(ctx_);
    qvo_destroyStore(store_);
    qvo_freeStore(store_);
    qvo_freeOptions(storeOptions_);
  }

  bool vendor() const { return GetParam().dialect == qvo::testing::ObjectDialect::kVos; }
  std::string root() const { return std::string(GetParam().scheme) + "://alpha/"; }
  std::string path(const std::string& key) const { return root() + key; }
  ObjectOpsStatus status() const { return objectOpsStatusOf(ctx_); }

  // Per-call options carrying `callback` in the slot `set` and the capture as callback context.
  template <typename Setter, typename Fn>
  qvo_options_t callbackOptions(Setter set, Fn fn, ObjectOpsCallback& capture) {
    qvo_options_t options = qvo_createOptions();
    set(options, fn);
    qvo_setCallbackContext(options, &capture);
    return options;
  }

  // Performs the call an asynchronous export made, waits for its callback and releases the call
  // and the options.
  void finishAsync(qvo_operation_call_t call, qvo_options_t options, ObjectOpsCallback& capture) {
    ASSERT_NE(call, nullptr) << status().message;
    qvo_perform(ctx_, call);
    qvo_wait(ctx_, call);
    ASSERT_TRUE(capture.waitDone()) << "no callback";
    qvo_freeOperationCall(call);
    qvo_freeOptions(options);
  }

  std::unique_ptr<qvo::testing::FakeObjectStore> fake_;
  qvo_options_t storeOptions_ = nullptr;
  qvo_store_t store_ = nullptr;
  qvo_handle_ctx_t ctx_ = nullptr;
};

inline std::string objectOpsSchemeName(const ::testing::TestParamInfo<ObjectOpsScheme>& info) {
  return info.param.scheme;
}

#define OBJECT_OPS_SCHEMES                                                                  \
  ::testing::Values(ObjectOpsScheme{"vos", qvo::testing::ObjectDialect::kVos},              \
                    ObjectOpsScheme{"s3", qvo::testing::ObjectDialect::kS3}),               \
      objectOpsSchemeName
