#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <utility>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_context.h"
#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "filestore/qvfsx_object_stores.h"
#include "format/qvfsx_path.h"
#include "runtime/fiber.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

constexpr int32_t kRequestTimeout = 12002;
constexpr const char* kRequestTimeoutText = "request timeout";
constexpr const char* kPlaceholderUri = "s3://example-bucket.s3.example.com";

// The settings word of an S3-compatible scheme: only its own and the shared keys reach the store.
StrPtr schemeWordOf(const std::string& scheme) {
  if (scheme == "s3" || scheme == "s3a" || scheme == "s3n") {
    return std::make_shared<std::string>("s3");
  }
  return std::make_shared<std::string>(scheme);
}

bool isLoopbackHost(std::string host) {
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    host = host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else if (const size_t colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon) {
    host.resize(colon);
  }
  const std::string suffix = ".localhost";
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0 ||
         (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// Credentials over plain HTTP to another host than this one: one warning per store.
void warnPlainHttp(const std::shared_ptr<QvoStore>& system, const std::string& root) {
  auto context = system ? std::dynamic_pointer_cast<QvdcStoreContext>(system->getStoreContext()) : nullptr;
  if (context == nullptr || context->getConfig() == nullptr || context->getConfig()->getEnableHttps()) {
    return;
  }
  const auto& config = context->getConfig();
  const bool credentials = context->getCredentialProviderOptions() != nullptr ||
                           !QvoStrUtil::isEmpty(config->getAccessKey()) ||
                           !QvoStrUtil::isEmpty(config->getTokenProviderEndpoint());
  if (!credentials) {
    return;
  }
  const std::string endpoints = context->getEndpoint() ? *context->getEndpoint() : std::string();
  size_t start = 0;
  while (start <= endpoints.size()) {
    size_t end = endpoints.find(',', start);
    if (end == std::string::npos) end = endpoints.size();
    std::string one = endpoints.substr(start, end - start);
    one.erase(0, one.find_first_not_of(" \t"));
    one.erase(one.find_last_not_of(" \t") + 1);
    if (!one.empty() && !isLoopbackHost(one)) {
      LOG(WARNING) << "S3 store " << root << " sends credentials over plain HTTP to " << one
                   << "; enable HTTPS for this endpoint";
      return;
    }
    start = end + 1;
  }
}

// End of one remote call, told by the thread that ran it to the caller waiting for it. The waiter
// sleeps on the flag's futex: the signal wakes it once and hands over no lock, so the caller
// does not wake only to wait again for a mutex the signalling thread still holds.
class CallEnd {
 public:
  void signal() {
    std::atomic_ref<uint32_t>(_flag).store(1, std::memory_order_release);
    futex(FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
  }

  // True once signalled; false when `deadline` (steady clock) passed first.
  bool waitUntil(std::chrono::steady_clock::time_point deadline) {
    while (!ended()) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return ended();
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timespec relative{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      futex(FUTEX_WAIT_PRIVATE, 0, &relative);
    }
    return true;
  }

  void wait() {
    while (!ended()) futex(FUTEX_WAIT_PRIVATE, 0, nullptr);
  }

 private:
  bool ended() { return std::atomic_ref<uint32_t>(_flag).load(std::memory_order_acquire) != 0; }
  // A wait returns at once when the flag no longer holds `value` (EAGAIN), on a wake-up, a signal
  // or the time-out; every caller tests the flag again.
  void futex(int op, uint32_t value, const timespec* timeout) {
    ::syscall(SYS_futex, &_flag, op, value, timeout, nullptr, 0);
  }

  alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t _flag = 0;
};

}  // namespace

QvfsxS3FileStore::QvfsxS3FileStore() : QvfsxS3FileStore(std::make_shared<std::string>(kPlaceholderUri)) {}

QvfsxS3FileStore::QvfsxS3FileStore(std::shared_ptr<std::string> rootUri) : QvfsxObjectFileStore(std::move(rootUri)) {
  _flavour = Flavour{"s3", true};
}

QvfsxS3FileStore::~QvfsxS3FileStore() = default;

void QvfsxS3FileStore::init(QvfsxCtxRef ctx, std::shared_ptr<QvfsxFileStoreConf>& conf) {
  const std::string scheme = _rootUri ? QvfsxPath(_rootUri).getScheme() : std::string();
  initStoreSystem(ctx, conf, schemeWordOf(scheme));
  if (ctx->isOk()) {
    warnPlainHttp(_storeSystem, _rootUri ? *_rootUri : std::string());
  }
}

void QvfsxS3FileStore::append(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<AppendOptions>) {
  ctx = std::make_shared<QvoHandleCtx>();
  ctx->setError(QvfsxErrorCode::kNotSupported, "S3 not support append.");
}

void QvfsxS3FileStore::runCall(const SdkCtxPtr& sdkCtx, const std::shared_ptr<QvoOperationCall>& call,
                               int32_t timeoutMs) {
  const int32_t override = _timeoutOverrideMs.load();
  executeRemoteCall(override > 0 ? override : timeoutMs, sdkCtx, call);
}

void QvfsxS3FileStore::executeRemoteCall(int32_t timeoutMs, const SdkCtxPtr& sdkCtx,
                                         const std::shared_ptr<QvoOperationCall>& call) {
  if (call == nullptr || sdkCtx == nullptr) {
    return;
  }
  // The call runs on a worker of the runtime's elastic pool (an idle worker is reused, a new one
  // started when none is idle), so a call never waits for another; starting a thread per call
  // cost more than the call itself.
  auto done = std::make_shared<CallEnd>();
  const int started = qvrt::fiber::start(nullptr, [store = _storeSystem, ctx = sdkCtx, op = call, done]() mutable {
    try {
      store->perform(ctx, op);
    } catch (const std::exception& e) {
      ctx->setError(3005, std::string("remote call failed: ") + e.what());
    } catch (...) {
      ctx->setError(3005, "remote call failed");
    }
    // The worker holds nothing of the call once the caller is told it ended.
    store.reset();
    op.reset();
    ctx.reset();
    done->signal();
  });
  if (started != 0) {
    LOG(WARNING) << "No thread for a remote call: " << std::strerror(started);
    sdkCtx->setError(kRequestTimeout, kRequestTimeoutText);
    return;
  }
  const bool inTime =
      done->waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0));
  if (!inTime) {
    // The call is never abandoned: it may still write the context and the caller's memory.
    done->wait();
  }
  if (!inTime && !sdkCtx->isOk()) {
    sdkCtx->setError(kRequestTimeout, kRequestTimeoutText);
  }
}
