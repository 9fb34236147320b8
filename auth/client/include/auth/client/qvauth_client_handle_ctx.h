// The client's door to the authorization servers: a handle context bound to a store context, a
// login user, an action path and an action type, which frames one request (header, envelope of
// its kind, payload), runs the kind's call through the transport and hands back the reply bytes;
// a failure becomes its status. Kinds: 1 init auth (method 4200), 2 check permission (4201),
// 3 get security token (4202).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "auth/client/qvauth_client_call_base.h"
#include "auth/common/qvauth_client_plugin.h"
#include "core/qvo_handle_ctx.h"

class QvauthStoreContext;
class QvoLoginUser;
class QvoAuthCredentialsProviderOptions;

class QvauthClientHandleCtx : public QvauthClientPluginHandleCtx {
 public:
  static constexpr int32_t kInitAuth = 1;
  static constexpr int32_t kCheckPermission = 2;
  static constexpr int32_t kGetSecurityToken = 3;

  QvauthClientHandleCtx(std::shared_ptr<QvauthStoreContext> storeContext, std::shared_ptr<QvoLoginUser> loginUser,
                        StrPtr actionPath, int32_t actionType);
  explicit QvauthClientHandleCtx(std::shared_ptr<QvauthStoreContext> storeContext);

  // Kinds other than 1, 2 and 3 change nothing. A success leaves the status as it was; a failure
  // replaces it with the call's code and message. `reply` gets the reply bytes (null when none).
  void sendAuthRequest(int32_t kind, const StrPtr& message, StrPtr& reply) override;
  // A new encoded request header: user (else the local user), method (else "SIMPLE"), host
  // address, action path and type. Null, with the status set, when no user can be named.
  StrPtr makeHeaderData();

  // The host-address look-up of makeHeaderData (tests; null restores QvcomNetUtil::getMyIpv4);
  // drops the address kept from the previous one.
  using Ipv4Lookup = std::string (*)();
  static void setIpv4Lookup(Ipv4Lookup lookup);
  // The host's IPv4 address through that look-up, kept for a few seconds once found; empty when
  // there is none.
  static std::string lookupIpv4();
  // The same text as kept, shared with every request made meanwhile (null when there is none).
  static StrPtr lookupIpv4Text();

  // A status object, made on first use (none until a failure or this asks for one).
  std::shared_ptr<QvoStatus> getStatus() override;

 private:
  std::shared_ptr<QvauthStoreContext> _storeContext;
  std::shared_ptr<QvoLoginUser> _loginUser;
  StrPtr _actionPath;
  int32_t _actionType = 0;
};

class QvauthClientInitAuthCall : public QvauthClientCallBase {
 public:
  explicit QvauthClientInitAuthCall(const std::shared_ptr<QvauthStoreContext>& storeContext);
  void execute() override { rpcCall2Server(); }
};

class QvauthClientCheckPermissionCall : public QvauthClientCallBase {
 public:
  explicit QvauthClientCheckPermissionCall(const std::shared_ptr<QvauthStoreContext>& storeContext);
  void execute() override { rpcCall2Server(); }
  virtual void setProviderOptions(std::shared_ptr<QvoAuthCredentialsProviderOptions> options) {
    providerOptions = std::move(options);
  }

 private:
  std::shared_ptr<QvoAuthCredentialsProviderOptions> providerOptions;
};

class QvauthClientGetSecurityTokenCall : public QvauthClientCallBase {
 public:
  explicit QvauthClientGetSecurityTokenCall(const std::shared_ptr<QvauthStoreContext>& storeContext);
  void execute() override { rpcCall2Server(); }
};
