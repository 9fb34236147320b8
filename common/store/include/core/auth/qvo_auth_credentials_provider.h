// A source of credentials for request signers. Store clients obtain providers from the
// credential service (never construct them) and ask them before signing; the record handed out
// is shared with the provider and must not be changed.
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvo_auth_credentials.h"
#include "core/qvo_auth_credentials_provider_options.h"
#include "runtime/coro/lazy.h"

class QvoHandleCtx;
class QvoAuthCredentialsOptions;

class QvoAuthCredentialsProvider {
 public:
  virtual ~QvoAuthCredentialsProvider() = default;

  // Prepares the provider from its options (23003 for unusable options); called once by the
  // provider's create function.
  virtual void init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsProviderOptions> options) = 0;
  // The current credentials; `options` may be null.
  virtual std::shared_ptr<QvoAuthCredentials> getCredentials(std::shared_ptr<QvoHandleCtx> ctx,
                                                             std::shared_ptr<QvoAuthCredentialsOptions> options) = 0;
  virtual qvrt::coro::Lazy<std::shared_ptr<QvoAuthCredentials>> asyncGetCredentials(
      std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsOptions> options) = 0;
  // True for providers of temporary credentials that refresh them.
  virtual bool isSts() = 0;
  virtual bool isTimeToRefresh(int64_t /*now*/) { return true; }
  virtual void reloadCredentials() {}
};
