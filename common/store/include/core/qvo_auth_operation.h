// Operation group of family 4 (authorization): whether the current user may perform an action
// on a path, and the credentials to use for it.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_auth_credentials_provider_options.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_options.h"
#include "core/qvo_store_operation.h"

class QvoStoreHandleCtx;

// Permission check of the options' path for its action type; the result is the
// credential-provider options granted for the path (null until a run sets it).
class QvoCheckPermissionCall : public QvoOperationCall, public std::enable_shared_from_this<QvoCheckPermissionCall> {
 public:
  explicit QvoCheckPermissionCall(std::shared_ptr<QvoCheckPermissionOptions> options)
      : _options(std::move(options)) {}
  QvoCheckPermissionCall(const QvoCheckPermissionCall& other) = default;
  ~QvoCheckPermissionCall() override = default;

  std::shared_ptr<QvoAuthCredentialsProviderOptions> getResult() const { return _result; }
  // Runs the call on a light task of its own, with the handle context stored in the call.
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

 protected:
  std::shared_ptr<QvoCheckPermissionOptions> _options;
  std::shared_ptr<QvoAuthCredentialsProviderOptions> _result;
};

class QvoAuthOperation : public QvoStoreOperation {
 public:
  static constexpr int16_t kFamily = 4;

  QvoAuthOperation() : QvoStoreOperation(kFamily) {}
  ~QvoAuthOperation() override = default;

  // A new record with its defaults (ctx is not used).
  virtual std::shared_ptr<QvoCheckPermissionOptions> checkPermissionOptions(std::shared_ptr<QvoStoreHandleCtx> ctx);
  // Default: 4001 "current store not support check permission yet." and null.
  virtual std::shared_ptr<QvoCheckPermissionCall> checkPermissionCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                                      std::shared_ptr<QvoCheckPermissionOptions> options);
};
