// Static access-key provider: serves the record of its options for its whole life.
#pragma once

#include <memory>
#include <string>

#include "core/auth/qvo_auth_credentials_provider.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"

// A provider starts without a record, gets one through init, and then answers both the plain and
// the coroutine getter. Registration happens as a side effect of the static member at the end.
class QvoAuthSimpleCredentialsProvider : public QvoAuthCredentialsProvider {
 public:
  // Registers "SIMPLE" with the credential service.
  class Registrator {
   public:
    Registrator();
  };

  QvoAuthSimpleCredentialsProvider() = default;
  ~QvoAuthSimpleCredentialsProvider() override = default;

  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx,
                              std::shared_ptr<QvoAuthCredentialsProviderOptions> options);
  // A new provider after init, whatever init reported.
  static std::shared_ptr<QvoAuthCredentialsProvider> create(std::shared_ptr<QvoHandleCtx> ctx,
                                                            std::shared_ptr<QvoAuthCredentialsProviderOptions> options);

  void init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsProviderOptions> options) override;
  std::shared_ptr<QvoAuthCredentials> getCredentials(std::shared_ptr<QvoHandleCtx> ctx,
                                                     std::shared_ptr<QvoAuthCredentialsOptions> options) override;
  qvrt::coro::Lazy<std::shared_ptr<QvoAuthCredentials>> asyncGetCredentials(
      std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsOptions> options) override;
  // The inherited isTimeToRefresh still answers true and reloadCredentials does nothing, so this
  // false is what tells a caller there is nothing to refresh.
  bool isSts() override { return false; }

 private:
  // Null from construction until init sets it.
  std::shared_ptr<QvoAuthCredentials> _credentials;

  // Being inline, it is one object however many sources include this header; its constructor runs
  // during static initialization, where the order against other sources' statics is not
  // guaranteed.
  static inline Registrator _registrator;
};
