// The authorization store's one operation: may the login user perform an action type on a path?
// Asked of the authorization servers, or, when the path's credentials come from this client's
// credential provider, of that provider. The verdict is the status of the caller's handle
// context: none for allowed, 5002 with the server's message for denied, other codes for failures.
#pragma once

#include <memory>

#include "core/qvo_auth_operation.h"

class QvauthCheckPermissionCall : public QvoCheckPermissionCall {
 public:
  explicit QvauthCheckPermissionCall(std::shared_ptr<QvoCheckPermissionOptions> options)
      : QvoCheckPermissionCall(std::move(options)) {}
  ~QvauthCheckPermissionCall() override = default;

  // ctx is the authorization store's own handle context. The result is the path's static-key
  // options when allowed (a denial hands out no credentials), the token-service options after a
  // passing provider-mode check, else null.
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // Token-service options whose endpoint names this client's credential provider.
  static bool isGetSecurityToken(const std::shared_ptr<QvoAuthCredentialsProviderOptions>& options);
};

class QvauthOperation : public QvoAuthOperation {
 public:
  ~QvauthOperation() override = default;
  std::shared_ptr<QvoCheckPermissionCall> checkPermissionCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                              std::shared_ptr<QvoCheckPermissionOptions> options) override;
};
