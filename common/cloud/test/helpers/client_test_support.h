// Shared pieces of the object HTTP client tests: a credential provider the test steers (fixed or
// temporary credentials, a list of records handed out one after another on forced refreshes), a
// back-off clock that records every wait and fires at once, and options aimed at a fake store.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/auth/qvo_auth_credentials_provider.h"
#include "core/object/qvdc_object_http_client.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/object/qvdc_object_http_request.h"
#include "runtime/coro/sleep.h"
#include "testing/fake_object_store.h"

namespace client_test {

struct Credential {
  std::string accessKeyId;
  std::string secret;
  std::string token;
};

// Hands out records[i]; a forced request moves i to the next record (the last one stays).
class SteeredProvider : public QvoAuthCredentialsProvider {
 public:
  SteeredProvider(bool sts, std::vector<Credential> records) : sts_(sts), records_(std::move(records)) {}

  void init(std::shared_ptr<QvoHandleCtx>, std::shared_ptr<QvoAuthCredentialsProviderOptions>) override {}
  std::shared_ptr<QvoAuthCredentials> getCredentials(std::shared_ptr<QvoHandleCtx> ctx,
                                                     std::shared_ptr<QvoAuthCredentialsOptions> options) override;
  qvrt::coro::Lazy<std::shared_ptr<QvoAuthCredentials>> asyncGetCredentials(
      std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsOptions> options) override;
  bool isSts() override { return sts_; }

  int64_t requests() const { return requests_.load(); }
  int64_t forcedRequests() const { return forced_.load(); }
  // The next requests fail with this code and message (0: succeed again); with forcedOnly, only
  // forced ones do.
  void failWith(int32_t code, std::string message, bool forcedOnly = false);

 private:
  bool sts_;
  std::vector<Credential> records_;
  std::mutex mutex_;
  size_t index_ = 0;
  int32_t failCode_ = 0;
  bool failForcedOnly_ = false;
  std::string failMessage_;
  std::atomic<int64_t> requests_{0};
  std::atomic<int64_t> forced_{0};
};

// Provider options under the type "CLIENTTEST"; the provider handed out is the one given here.
class SteeredProviderOptions : public QvoAuthCredentialsProviderOptions {
 public:
  SteeredProviderOptions(std::string id, std::shared_ptr<SteeredProvider> provider)
      : id_(std::move(id)), provider_(std::move(provider)) {}
  std::string type() const override { return "CLIENTTEST"; }
  std::string getProviderType() const override { return "CLIENTTEST"; }
  std::shared_ptr<std::string> getCacheKey() const override {
    return std::make_shared<std::string>("CLIENTTEST:" + id_);
  }
  const std::shared_ptr<SteeredProvider>& provider() const { return provider_; }

  // Registers the type with the process's credential service (once).
  static void registerType();

 private:
  std::string id_;
  std::shared_ptr<SteeredProvider> provider_;
};

// Back-off waits recorded and cut short: every sleeper fires at once, from a thread of its own.
class RecordingSleepClock : public qvrt::coro::SleepClock {
 public:
  ~RecordingSleepClock() override;
  void after(Duration d, qvrt::coro::Executor* ex, std::function<void()> fire) override;
  std::vector<int64_t> waitsMillis() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<int64_t> waits_;
  std::vector<std::thread> threads_;
};

// Installs a RecordingSleepClock while it lives.
class ScopedRecordingClock {
 public:
  ScopedRecordingClock();
  ~ScopedRecordingClock();
  RecordingSleepClock& clock() { return *clock_; }

 private:
  std::shared_ptr<RecordingSleepClock> clock_ = std::make_shared<RecordingSleepClock>();
  std::shared_ptr<qvrt::coro::SleepClock> previous_;
};

// Options for a fake store on `endpoint`, with fixed keys (SIMPLE provider) or the given provider
// options; retries 3 at 500 ms unless changed.
std::shared_ptr<QvdcObjectHttpOptions> optionsFor(const std::string& endpoint, QvdcObjectType dialect,
                                                  std::shared_ptr<QvoAuthCredentialsProviderOptions> credentials);
std::shared_ptr<QvoAuthCredentialsProviderOptions> fixedKeys(const std::string& ak, const std::string& secret,
                                                             const std::string& token = "");

// A name no earlier call returned: providers and clients are cached process-wide.
std::string uniqueName(const std::string& prefix);
// The object HTTP client of the options from the process's client service; null when there is
// none (ctx, when given, tells why).
std::shared_ptr<QvdcObjectHttpClient> clientFor(const std::shared_ptr<QvdcObjectHttpOptions>& options,
                                               std::shared_ptr<QvoHandleCtx> ctx = nullptr);
// A request of the dialect addressed as the options say (endpoint, HTTPS, signer version, second-level
// domain and its signed endpoint); a PUT is a PutObject, anything else a GetObject.
std::shared_ptr<QvdcObjectHttpRequest> objectRequest(QvdcObjectType dialect, QvoHttpMethod method,
                                                     const std::string& bucket, const std::string& key,
                                                     const std::shared_ptr<QvdcObjectHttpOptions>& options);

// A fake store of one dialect on 127.0.0.1 holding the bucket "alpha", which clients reach
// virtual-host style as "alpha.localhost:PORT" (a connect-to rule while this lives).
class LoopbackStore {
 public:
  LoopbackStore(qvo::testing::ObjectDialect dialect, std::vector<qvo::testing::ObjectCredential> credentials);
  ~LoopbackStore();
  qvo::testing::FakeObjectStore& store() { return *store_; }
  qvo::testing::FakeObjectStore* operator->() { return store_.get(); }
  QvdcObjectType dialect() const { return dialect_; }
  // "localhost:PORT".
  const std::string& endpoint() const { return endpoint_; }

 private:
  std::unique_ptr<qvo::testing::FakeObjectStore> store_;
  QvdcObjectType dialect_;
  std::string endpoint_;
};

}  // namespace client_test
