// Authorization store systems for the client's tests: a store made and initialised as the
// unified store makes it, and one permission check run through it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "auth/client/qvauth_store_context.h"
#include "authclient_store.h"
#include "auth/client/qvauth_store_system.h"
#include "core/qvo_auth_operation.h"
#include "core/qvo_login_user.h"
#include "core/qvo_store_config.h"

namespace authsys {

struct System {
  std::shared_ptr<QvauthStoreSystem> store;
  std::shared_ptr<QvoStoreHandleCtx> ctx;  // the outcome of init
};

// Retries on one server are off and the time-out is short unless the options say otherwise.
inline System makeSystem(std::map<std::string, std::string> options, const char* uri = "vos://bucket/",
                         std::shared_ptr<QvoLoginUser> user = nullptr) {
  auto config = authtest::testConfig(std::move(options));
  System s;
  s.store = std::make_shared<QvauthStoreSystem>(config, std::make_shared<std::string>(uri));
  s.ctx = s.store->createStoreHandleCtx(nullptr);
  s.store->init(s.ctx, std::move(user));
  return s;
}

inline std::shared_ptr<QvoLoginUser> user(const char* name, const char* method = nullptr) {
  return std::make_shared<QvoLoginUser>(name ? std::make_shared<std::string>(name) : nullptr,
                                        method ? std::make_shared<std::string>(method) : nullptr);
}

struct Verdict {
  std::shared_ptr<QvoStoreHandleCtx> ctx;
  std::shared_ptr<QvoAuthCredentialsProviderOptions> result;
  int code() const { return ctx->getErrCode(); }
  std::string message() const { return ctx->getErrMsg() ? *ctx->getErrMsg() : "<null>"; }
};

inline Verdict check(const std::shared_ptr<QvauthStoreSystem>& store, const std::string& path, int8_t actionType) {
  Verdict v;
  v.ctx = store->createStoreHandleCtx(nullptr);
  auto group = std::dynamic_pointer_cast<QvoAuthOperation>(store->getStoreOperation(QvoAuthOperation::kFamily));
  auto options = std::make_shared<QvoCheckPermissionOptions>();
  options->setPath(std::make_shared<std::string>(path));
  options->setActionType(actionType);
  auto call = group->checkPermissionCall(v.ctx, options);
  store->perform(v.ctx, call);
  v.result = call->getResult();
  return v;
}

}  // namespace authsys
