// A stand-in client plugin for tests, built in variants (VELDEN_VARIANT):
//   0 working, 1 without "qvo_cauth_destroy", 2 init refused, 3 results left null,
//   4 credentials with an empty access key id.
// It records what it is given. initAuth of user "refused" fails the login; of user "sender" it
// sends an init-auth request through the handle context it got. getAuthToken gives the expiry or
// the refusal a test set in the record.
#include <memory>
#include <string>

#include "auth/common/qvauth_client_plugin.h"
#include "core/qvo_auth_credentials.h"
#include "velden_record.h"

#ifndef VELDEN_VARIANT
// A build that defines no variant gets the working plugin. The value is tested by #if for the
// destroy export and by plain ifs elsewhere, so it must stay an integer constant.
#define VELDEN_VARIANT 0
#endif

// C linkage keeps the names unmangled, so a lookup by the plain name finds them; default
// visibility exports them even if the library is built with hidden symbols.
#define VELDEN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One record for the whole loaded library: counters add up over successive calls, and nothing here
// resets them.
VeldenRecord gRecord;

using CtxPtr = std::shared_ptr<QvauthClientPluginHandleCtx>;

// Null turns into "<null>", so a test can tell a null field from an empty one.
std::string textOf(const std::shared_ptr<std::string>& s) { return s ? *s : std::string("<null>"); }
std::shared_ptr<std::string> str(std::string s) { return std::make_shared<std::string>(std::move(s)); }

}  // namespace

VELDEN_EXPORT VeldenRecord* velden_record() { return &gRecord; }

// Each slot is the address of a shared pointer, so the cast must name its exact type; binding a
// reference leaves the use count alone.
VELDEN_EXPORT void qvo_cauth_init(void* ctxSlot, void* optionsSlot) {
  auto& ctx = *static_cast<CtxPtr*>(ctxSlot);
  auto& options = *static_cast<std::shared_ptr<QvauthClientPluginOptions>*>(optionsSlot);
  ++gRecord.initCalls;
  gRecord.pluginDir = textOf(options->pluginDir);
  gRecord.programName = textOf(options->programName);
  gRecord.logDir = textOf(options->logDir);
  gRecord.logLevel = options->logLevel;
  gRecord.logVerbose = options->logVerbose;
  // Comes after the recording, so the options can be checked even when init is refused.
  if (VELDEN_VARIANT == 2) ctx->setError(4120, str("velden init refused"));
}

VELDEN_EXPORT void qvo_cauth_initAuth(void* ctxSlot, void* requestSlot, void* resultSlot) {
  auto& ctx = *static_cast<CtxPtr*>(ctxSlot);
  auto& request = *static_cast<std::shared_ptr<QvoInitAuthRequest>*>(requestSlot);
  ++gRecord.initAuthCalls;
  gRecord.loginUser = textOf(request->username);
  gRecord.loginMethod = textOf(request->authMethod);
  // Leaves before the session id and the result slot are touched.
  if (gRecord.loginUser == "refused") {
    ctx->setError(4120, str("velden login refused"));
    return;
  }
  if (gRecord.loginUser == "sender") {
    std::shared_ptr<std::string> reply;
    ctx->sendAuthRequest(1, str("velden-hello"), reply);
    // Read straight after the send. A failed send does not end the login: the session id is still
    // set and the error stays in the context.
    gRecord.sendCode = ctx->getErrCode();
    gRecord.sendMessage = textOf(ctx->getErrMsg());
    gRecord.sendReply = textOf(reply);
  }
  ctx->setSessionId(str("velden-session"));
  if (VELDEN_VARIANT == 3) return;
  *static_cast<void**>(resultSlot) = new std::shared_ptr<QvoInitAuthResult>(std::make_shared<QvoInitAuthResult>());
}

VELDEN_EXPORT void qvo_cauth_getAuthToken(void* ctxSlot, void* requestSlot, void* resultSlot) {
  auto& request = *static_cast<std::shared_ptr<QvoGetAuthTokenRequest>*>(requestSlot);
  auto& ctx = *static_cast<CtxPtr*>(ctxSlot);
  ++gRecord.getAuthTokenCalls;
  gRecord.tokenUser = textOf(request->username);
  gRecord.tokenMethod = textOf(request->authMethod);
  gRecord.tokenPath = textOf(request->actionPath);
  gRecord.tokenClientIp = textOf(request->clientIp);
  gRecord.tokenActionType = request->actionType;
  gRecord.tokenForce = request->forceUpdate;
  gRecord.tokenHadOld = request->oldToken != nullptr;
  // No old token gives "", while an old token with a null id gives "<null>".
  gRecord.oldAccessKeyId = request->oldToken ? textOf(request->oldToken->getAccessKeyId()) : "";
  if (VELDEN_VARIANT == 3) return;
  if (gRecord.tokenRefused) {
    ctx->setError(4120, str("velden token refused"));
    return;
  }
  auto result = std::make_shared<QvoGetAuthTokenResult>();
  // User "dan" gets "AK-velden-dan". Variant 4 empties the id but still fills in the secret and
  // the token.
  const std::string ak = VELDEN_VARIANT == 4 ? "" : "AK-velden-" + gRecord.tokenUser;
  result->credentials = std::make_shared<QvoAuthCredentials>(str(ak), str("SK-velden"), str("TOKEN-velden"));
  // The result below is a heap-allocated shared pointer that the caller takes over and must
  // delete.
  if (!gRecord.tokenExpiration.empty()) result->credentials->setExpiration(str(gRecord.tokenExpiration));
  *static_cast<void**>(resultSlot) = new std::shared_ptr<QvoGetAuthTokenResult>(result);
}

VELDEN_EXPORT void qvo_cauth_stop(void*) { ++gRecord.stopCalls; }

#if VELDEN_VARIANT != 1
VELDEN_EXPORT void qvo_cauth_destroy(void*) { ++gRecord.destroyCalls; }
#endif
