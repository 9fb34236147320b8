// Authorization stores for the client's tests: a store context initialised with the given
// options (server list, time-outs) for one URI.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "auth/client/qvauth_client_server_connector.h"
#include "auth/client/qvauth_store_context.h"
#include "core/qvo_login_user.h"
#include "core/qvo_store_config.h"

namespace authtest {

struct StartedStore {
  std::shared_ptr<QvauthStoreContext> context;
  std::shared_ptr<QvauthStoreHandleCtx> ctx;  // the outcome of init
};

// A store configuration of the options; retries on one server are off and the time-out is short
// unless the options say otherwise.
inline std::shared_ptr<QvoStoreConfig> testConfig(std::map<std::string, std::string> options) {
  options.emplace("tarvoauth.rpc.retry.count", "0");
  options.emplace("tarvoauth.rpc.timeout", "3000");
  auto config = std::make_shared<QvoStoreConfig>();
  for (const auto& [k, v] : options) config->setString(k, v);
  return config;
}

inline StartedStore startStore(std::map<std::string, std::string> options, const char* uri = "vos://bucket.ep/",
                               std::shared_ptr<QvoLoginUser> user = nullptr) {
  auto config = testConfig(std::move(options));
  StartedStore s;
  s.context = std::make_shared<QvauthStoreContext>(config, std::make_shared<std::string>(uri));
  s.ctx = std::make_shared<QvauthStoreHandleCtx>(std::weak_ptr<QvoStore>(), s.context);
  s.context->init(s.ctx, std::move(user));
  return s;
}

inline std::shared_ptr<std::string> text(const char* s) { return std::make_shared<std::string>(s); }

// The first call's draw at start picks `index` (0: the list order stays).
struct FixedDraw {
  explicit FixedDraw(int index) {
    QvauthClientServerRpcClient::setDefaultRangeDraw([index](int32_t, int32_t) { return index; });
  }
  ~FixedDraw() { QvauthClientServerRpcClient::setDefaultRangeDraw({}); }
};

}  // namespace authtest
