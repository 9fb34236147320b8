// Shared pieces of the tests of the object store as a file system: a unified store made through
// the C interface on "<scheme>://alpha/" whose object-store back end talks to the fake object
// store (vendor dialect for vos, S3 for s3) on the loopback address, and access to the object
// store's own stream behind a stream handle.
#pragma once

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "ccapi/io/qvdc_io_operation.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/io/qvdc_reader.h"
#include "core/io/qvdc_writer.h"
#include "core/io/unified_io_context.h"
#include "core/qvo_store.h"
#include "qvo_api.h"
#include "testing/fake_object_store.h"

namespace objfs_test {

struct Status {
  int32_t code;
  std::string message;
};

inline Status statusOf(qvo_handle_ctx_t ctx) {
  const char* msg = qvo_getHandleCtxErrorMsg(ctx);
  return {qvo_getHandleCtxErrorCode(ctx), msg == nullptr ? std::string("<null>") : std::string(msg)};
}

inline std::string textOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return std::to_string(ctx->getErrCode()) + " " + (m ? *m : std::string("<null>"));
}

struct Scheme {
  const char* scheme;
  qvo::testing::ObjectDialect dialect;
  int parallelism = 0;  // oneTBB threads of directory-wide work; 0: as the machine has
};

inline std::string schemeName(const ::testing::TestParamInfo<Scheme>& info) {
  std::string name = info.param.scheme;
  if (info.param.parallelism > 0) name += "_p" + std::to_string(info.param.parallelism);
  return name;
}

#define OBJFS_SCHEMES                                                             \
  ::testing::Values(objfs_test::Scheme{"vos", qvo::testing::ObjectDialect::kVos}, \
                    objfs_test::Scheme{"s3", qvo::testing::ObjectDialect::kS3}),  \
      objfs_test::schemeName

// Both dialects, each with directory-wide work on one and on two threads.
#define OBJFS_SCHEMES_PARALLEL                                                       \
  ::testing::Values(objfs_test::Scheme{"vos", qvo::testing::ObjectDialect::kVos, 1}, \
                    objfs_test::Scheme{"vos", qvo::testing::ObjectDialect::kVos, 2}, \
                    objfs_test::Scheme{"s3", qvo::testing::ObjectDialect::kS3, 1},   \
                    objfs_test::Scheme{"s3", qvo::testing::ObjectDialect::kS3, 2}),  \
      objfs_test::schemeName

// Options made from a key/value map, freed with the object.
class Options {
 public:
  explicit Options(const std::map<std::string, std::string>& values = {}) : options_(qvo_createOptions()) {
    for (const auto& [k, v] : values) qvo_setOption(options_, k.c_str(), v.c_str());
  }
  ~Options() { qvo_freeOptions(options_); }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  qvo_options_t get() const { return options_; }

 private:
  qvo_options_t options_;
};

// What a close answered: its result and status code.
struct Closed {
  bool result = true;
  int32_t code = 0;
};

// Closes the stream of `ctx`, synchronously or through a queued close whose result and status
// reach only its callback.
inline Closed closeStream(qvo_handle_ctx_t ctx, bool queued) {
  Closed closed;
  if (!queued) {
    closed.result = qvo_close(ctx, nullptr);
    closed.code = qvo_getHandleCtxErrorCode(ctx);
    return closed;
  }
  closed.code = -12345;  // the callback never ran
  qvo_options_t options = qvo_createOptions();
  qvo_setBoolCallback(options, [](qvo_handle_ctx_t done, bool result, void* context) {
    *static_cast<Closed*>(context) = {result, qvo_getHandleCtxErrorCode(done)};
    qvo_freeHandleCtx(done);
  });
  qvo_setCallbackContext(options, &closed);
  qvo_operation_call_t call = qvo_closeAsync(ctx, options);
  qvo_freeOptions(options);
  if (call == nullptr) return {false, qvo_getHandleCtxErrorCode(ctx)};
  qvo_perform(ctx, call);
  qvo_wait(ctx, call);
  qvo_freeOperationCall(call);
  return closed;
}

// A stream handle with a handle context of its own; both freed with the object.
class Stream {
 public:
  Stream(qvo_store_t store, qvo_io_context_t io) : io_(io), ctx_(io ? qvo_createHandleCtx2(store, io) : nullptr) {}
  ~Stream() {
    if (ctx_ != nullptr) qvo_freeHandleCtx(ctx_);
    if (io_ != nullptr) qvo_freeIOContext(io_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  explicit operator bool() const { return io_ != nullptr; }
  qvo_handle_ctx_t ctx() const { return ctx_; }
  qvo_io_context_t io() const { return io_; }
  Status status() const { return statusOf(ctx_); }

  // The object store's own stream behind the handle, and its store.
  std::shared_ptr<QvoIOContext> real() const {
    auto unified = std::dynamic_pointer_cast<UnifiedIOContext>(*reinterpret_cast<std::shared_ptr<QvoIOContext>*>(io_));
    return unified ? unified->getRealIOContext() : nullptr;
  }
  std::shared_ptr<QvoStore> realStore() const {
    auto unified = std::dynamic_pointer_cast<UnifiedIOContext>(*reinterpret_cast<std::shared_ptr<QvoIOContext>*>(io_));
    return unified ? unified->getRealStore() : nullptr;
  }
  // A new object-store handle context bound to the real stream.
  std::shared_ptr<QvoStoreHandleCtx> realCtx() const { return realStore()->createStoreHandleCtx(real()); }
  QvdcWriter* writer() const {
    auto io = real();
    return io ? dynamic_cast<QvdcWriter*>(io->getWriter().get()) : nullptr;
  }
  QvdcReader* reader() const {
    auto io = real();
    return io ? dynamic_cast<QvdcReader*>(io->getReader().get()) : nullptr;
  }

 private:
  qvo_io_context_t io_;
  qvo_handle_ctx_t ctx_;
};

class ObjfsTest : public ::testing::TestWithParam<Scheme> {
 protected:
  // Store settings beside the connection ones (keys without prefix, e.g. "async.enable").
  virtual std::map<std::string, std::string> storeSettings() const { return {}; }

  void SetUp() override {
    if (GetParam().parallelism > 0) {
      control_ = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                       static_cast<size_t>(GetParam().parallelism));
    }
    fake_ = std::make_unique<qvo::testing::FakeObjectStore>(qvo::testing::FakeObjectStore::Options{
        .dialect = GetParam().dialect, .credentials = {{"AK", "SK", "", false}}});
    fake_->createBucket("alpha");
    fake_->createBucket("beta");
    const std::string port = std::to_string(fake_->server().port());
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo(
        {"alpha.localhost:" + port + ":127.0.0.1:", "beta.localhost:" + port + ":127.0.0.1:"}));
    const std::string s = GetParam().scheme;
    std::map<std::string, std::string> settings = {
        {"fs." + s + ".endpoint", "localhost:" + port},
        {"fs." + s + ".accessKeyId", "AK"},
        {"fs." + s + ".accessKeySecret", "SK"},
        {"fs.qvo.https.enable", "false"},
        {"fs.qvo.retry.count", "0"},
        {"fs.qvo.tmp.data.cleaner.enable", "false"},
        {"fs.qvo.metrics.level", "0"},
    };
    for (const auto& [k, v] : storeSettings()) settings["fs.qvo." + k] = v;
    storeOptions_ = std::make_unique<Options>(settings);
    store_ = qvo_createStore(storeOptions_->get(), root().c_str());
    ctx_ = qvo_createHandleCtx1(store_);
    qvo_init(ctx_, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << statusOf(ctx_).message;
  }

  void TearDown() override {
    qvo_freeHandleCtx(ctx_);
    qvo_destroyStore(store_);
    qvo_freeStore(store_);
    storeOptions_.reset();
    control_.reset();
  }

  bool vos() const { return GetParam().dialect == qvo::testing::ObjectDialect::kVos; }
  std::string root() const { return std::string(GetParam().scheme) + "://alpha/"; }
  std::string path(const std::string& key) const { return root() + key; }
  Status status() const { return statusOf(ctx_); }
  qvo::testing::FakeObjectStore& fake() { return *fake_; }
  void put(const std::string& key, const std::string& data = "") { fake_->putObject("alpha", key, data); }

  std::unique_ptr<Stream> open(const std::string& key, int flags, const std::map<std::string, std::string>& opts = {}) {
    Options options(opts);
    return std::make_unique<Stream>(store_, qvo_open(ctx_, path(key).c_str(), flags, 0644, options.get()));
  }

  // Object probes (GetObjectMeta or HeadObject) of exactly this key since the last clear.
  size_t probesOf(const std::string& key) const {
    size_t n = 0;
    for (const auto& op : fake_->operations())
      if ((op.name == "GetObjectMeta" || op.name == "HeadObject") && op.key == key) ++n;
    return n;
  }

  std::unique_ptr<tbb::global_control> control_;
  std::unique_ptr<qvo::testing::FakeObjectStore> fake_;
  std::unique_ptr<Options> storeOptions_;
  qvo_store_t store_ = nullptr;
  qvo_handle_ctx_t ctx_ = nullptr;
};

}  // namespace objfs_test
