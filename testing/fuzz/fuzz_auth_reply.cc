// Authorization replies as the client reads them, through its framing: an in-process fake
// authorization service answers every request with the input as the reply attachment, sent as
// it is, packed here into a zstd frame with or without its content size and the marker, or as no
// attachment (bits 1-2 of the first byte); bit 0 picks the request: a permission check through
// the authorization store, or a security token of the credential-provider mode. Aborts when a
// check is allowed but the reply the framing gives does not verify as a check-permission reply
// that allows it, a verified verdict is reported otherwise than it says, or credentials are
// handed out that are not the keys of a verified token reply (or a verified reply with keys is
// refused).
#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "auth/client/qvauth_client_handle_ctx.h"
#include "auth/client/qvauth_ranger_provider.h"
#include "auth/client/qvauth_store_context.h"
#include "auth/client/qvauth_store_system.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_auth_operation.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_login_user.h"
#include "core/qvo_options.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_handle_ctx.h"
#include "fbs/qvox_auth_token_generated.h"
#include "fbs/qvox_check_perm_generated.h"
#include "fuzz_input.h"
#include "fuzz_zstd.h"
#include "testing/fake_auth_service.h"

namespace {

// The largest reply the client takes, set below its default (256 MiB): a frame that claims a
// content size within it is unpacked into a buffer of that size, and the fuzzer finds small
// frames that claim much.
constexpr uint64_t kReplyLimit = 1 << 20;

struct World {
  // Answers on its I/O thread and keeps one log entry: a run makes millions of calls.
  qvtest::FakeAuthService fake{
      qvtest::FakeAuthService::Options{.instances = 1, .answerOnIoThread = true, .logLimit = 1}};
  std::mutex mutex;
  std::optional<std::string> attachment;
  std::shared_ptr<QvauthStoreSystem> store;
  std::shared_ptr<QvauthStoreContext> context;

  World() {
    for (int method : {qvtest::kAuthCheckPermissionId, qvtest::kAuthGetSecurityTokenId}) {
      fake.setReplyOverride(method, [this](const qvtest::AuthCall&) {
        std::lock_guard<std::mutex> lock(mutex);
        return qvtest::AuthReply{.attachment = attachment};
      });
    }
    auto config = std::make_shared<QvoStoreConfig>();
    config->setString("tarvoauth.rpc.address", fake.addresses());
    config->setString("tarvoauth.rpc.retry.count", "0");
    config->setString("tarvoauth.rpc.timeout", "5000");
    config->setString("tarvoauth.rpc.body.size", std::to_string(kReplyLimit));
    config->setString("fs.vos.accessKeyId", "AKID-static");
    config->setString("fs.vos.accessKeySecret", "static-secret");
    auto user = std::make_shared<QvoLoginUser>(std::make_shared<std::string>("fuzzer"),
                                               std::make_shared<std::string>("SIMPLE"));
    store = std::make_shared<QvauthStoreSystem>(config, std::make_shared<std::string>("vos://bucket/"));
    auto ctx = store->createStoreHandleCtx(nullptr);
    store->init(ctx, user);
    QVO_FUZZ_CHECK(ctx->isOk());
    context = std::dynamic_pointer_cast<QvauthStoreContext>(store->getStoreContext());
    QVO_FUZZ_CHECK(context != nullptr);
  }
};

World& world() {
  static World* w = new World();  // never destroyed: the fake serves until the process ends
  return *w;
}

template <typename T>
const T* verifiedRoot(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  flatbuffers::Verifier v(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 64, 1000000, true);
  return v.VerifyBuffer<T>(nullptr) ? flatbuffers::GetRoot<T>(bytes.data()) : nullptr;
}

std::string text(const flatbuffers::String* s) { return s ? s->str() : std::string(); }

void checkPermission(const qvo::fuzz::MarkedReply& want, bool sent) {
  auto& w = world();
  auto ctx = w.store->createStoreHandleCtx(nullptr);
  auto group = std::dynamic_pointer_cast<QvoAuthOperation>(w.store->getStoreOperation(QvoAuthOperation::kFamily));
  auto options = std::make_shared<QvoCheckPermissionOptions>();
  options->setPath(std::make_shared<std::string>("vos://bucket/a"));
  options->setActionType(1);
  auto call = group->checkPermissionCall(ctx, options);
  w.store->perform(ctx, call);
  const bool allowed = ctx->isOk();
  if (!want.known) {
    if (allowed) QVO_FUZZ_CHECK(sent);
    return;
  }
  const auto* reply =
      sent && want.ok ? verifiedRoot<qvauth::fb::QvoxCheckPermReply>(want.reply) : nullptr;
  if (reply == nullptr) {
    QVO_FUZZ_CHECK(!allowed && ctx->getErrCode() == 5000);
    return;
  }
  QVO_FUZZ_CHECK(allowed == reply->authResult());
  if (!allowed) {
    QVO_FUZZ_CHECK(ctx->getErrCode() == 5002);
    const auto& message = ctx->getErrMsg();
    QVO_FUZZ_CHECK(reply->authMessage() == nullptr ? (!message || message->empty())
                                               : (message && *message == reply->authMessage()->str()));
  } else {
    QVO_FUZZ_CHECK(call->getResult() != nullptr);
  }
}

void securityToken(const qvo::fuzz::MarkedReply& want, bool sent) {
  auto& w = world();
  auto options = std::make_shared<QvoAuthStsCredentialsProviderOptions>(
      std::make_shared<std::string>("provider://TARVO_RANGER_ROLE"), std::make_shared<std::string>("JSON"));
  auto properties = std::make_shared<QvoOptions>();
  properties->setString(QvauthRangerProviderConstants::USER_KEY, "fuzzer");
  properties->setString(QvauthRangerProviderConstants::AUTH_METHOD_KEY, "SIMPLE");
  properties->setString(QvauthRangerProviderConstants::PATH_KEY, "vos://bucket/a");
  properties->setString(QvauthRangerProviderConstants::ACTION_TYPE, "1");
  options->setProperties(properties);
  auto ctx = std::make_shared<QvoHandleCtx>();
  const auto credentials = QvauthRangerProviderUtils::getSecurityToken(w.context, ctx, options, nullptr, false);
  QVO_FUZZ_CHECK((credentials != nullptr) == ctx->isOk());
  if (!want.known) {
    if (credentials) QVO_FUZZ_CHECK(sent);
    return;
  }
  const auto* reply = sent && want.ok ? verifiedRoot<qvauth::fb::QvoxGetAuthTokenReply>(want.reply) : nullptr;
  const bool keys = reply != nullptr && reply->accessKeyId() != nullptr && reply->accessKeyId()->size() > 0 &&
                    reply->accessKeySecret() != nullptr && reply->accessKeySecret()->size() > 0;
  QVO_FUZZ_CHECK((credentials != nullptr) == keys);
  if (!credentials) return;
  QVO_FUZZ_CHECK(credentials->getAccessKeyId() && *credentials->getAccessKeyId() == text(reply->accessKeyId()));
  QVO_FUZZ_CHECK(credentials->getAccessKeySecret() && *credentials->getAccessKeySecret() == text(reply->accessKeySecret()));
  const auto& token = credentials->getSecurityToken();
  QVO_FUZZ_CHECK(reply->securityToken() == nullptr ? (!token || token->empty())
                                               : (token && *token == text(reply->securityToken())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 8);
  const bool token = in.pick & 1;
  const unsigned framing = in.pick >> 1;
  std::optional<std::string> attachment;
  switch (framing) {
    case 0: attachment = in.body; break;
    case 1: attachment = qvo::fuzz::zstdFrame(in.body, true) + qvo::fuzz::kZstdMarker; break;
    case 2: attachment = qvo::fuzz::zstdFrame(in.body, false) + qvo::fuzz::kZstdMarker; break;
    default: break;  // no attachment
  }
  auto& w = world();
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.attachment = attachment;
  }
  // What the framing makes of the attachment (nothing for an absent or empty one).
  const bool sent = attachment && !attachment->empty();
  const auto want = sent ? qvo::fuzz::markedReply(*attachment, kReplyLimit) : qvo::fuzz::MarkedReply{};
  if (token) {
    securityToken(want, sent);
  } else {
    checkPermission(want, sent);
  }
  return 0;
}
