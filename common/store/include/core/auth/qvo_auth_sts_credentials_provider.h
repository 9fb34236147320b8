// Refreshing credential provider: fetches through the credential fetcher of its provider type,
// caches the record and fetches again on demand (a forced request, an empty cached record, or a
// record whose expiration is near). It starts no thread: credentials change only inside a call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include "core/auth/qvo_auth_credentials_provider.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "runtime/coro/mutex.h"

class QvoAuthStsCredentialsProvider : public QvoAuthCredentialsProvider,
                                      public std::enable_shared_from_this<QvoAuthStsCredentialsProvider> {
 public:
  // Registers "STS" with the credential service.
  class Registrator {
   public:
    Registrator();
  };

  // Wall-clock milliseconds since the epoch as the providers read it; tests install a virtual
  // clock. Null restores the system clock.
  using Clock = std::function<int64_t()>;
  static void setClock(Clock clock);
  static int64_t now();
  // How long before the expiration its service gave a record is fetched again (default 5 min).
  static void setExpiryMarginMillis(int64_t margin);

  QvoAuthStsCredentialsProvider() = default;
  ~QvoAuthStsCredentialsProvider() override = default;

  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx,
                              std::shared_ptr<QvoAuthCredentialsProviderOptions> options);
  static std::shared_ptr<QvoAuthCredentialsProvider> create(std::shared_ptr<QvoHandleCtx> ctx,
                                                            std::shared_ptr<QvoAuthCredentialsProviderOptions> options);

  void init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsProviderOptions> options) override;
  std::shared_ptr<QvoAuthCredentials> getCredentials(std::shared_ptr<QvoHandleCtx> ctx,
                                                     std::shared_ptr<QvoAuthCredentialsOptions> options) override;
  qvrt::coro::Lazy<std::shared_ptr<QvoAuthCredentials>> asyncGetCredentials(
      std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsOptions> options) override;
  bool isSts() override { return true; }

  const std::shared_ptr<QvoAuthStsCredentialsProviderOptions>& getProviderOptions() const { return _providerOptions; }

 private:
  void internalInit(std::shared_ptr<QvoHandleCtx> ctx, const std::string& providerType);
  qvrt::coro::Lazy<void> asyncInternalInit(std::shared_ptr<QvoHandleCtx> ctx, std::string providerType);
  // `seenRefreshes`: the count of ended refreshes when the caller looked at the cache.
  qvrt::coro::Lazy<std::shared_ptr<QvoAuthCredentials>> refresh(std::shared_ptr<QvoHandleCtx> ctx,
                                                                std::string providerType, bool force,
                                                                uint64_t seenRefreshes);
  // The cached record's expiration is within the margin of now.
  static bool expiresSoon(const std::shared_ptr<QvoAuthCredentials>& record, int64_t nowMillis);

  std::shared_mutex _credentialsLock;
  qvrt::coro::Mutex _initMutex;
  // One refresh at a time: callers that queued behind a refresh take its outcome.
  qvrt::coro::Mutex _refreshMutex;
  std::atomic<bool> _initialized{false};
  std::shared_ptr<QvoAuthCredentials> _credentials;
  // Under _credentialsLock: how many refreshes have ended, and the status of the last (0: it
  // succeeded and _credentials holds its record).
  uint64_t _refreshesEnded = 0;
  int32_t _lastRefreshCode = 0;
  std::string _lastRefreshMessage;
  std::shared_ptr<QvoAuthStsCredentialsProviderOptions> _providerOptions;

  static inline Registrator _registrator;
};
