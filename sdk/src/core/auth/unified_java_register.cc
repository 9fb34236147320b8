// Registration of a hosting Java virtual machine with a unified store.
#include "core/auth/unified_java_credential_provider_helper.h"
#include "core/common/unified_store_context.h"
#include "core/qvo_store_handle_ctx.h"

bool UnifiedStoreContext::needRegisterJava(const HandleCtxPtr& ctx) {
  auto config = getConfig();
  if (!config) config = getInitConfig();
  auto method = getAuthMethod(ctx, config, getUri());
  if (!method || method->rfind("java-", 0) != 0) return false;
  if (javaCredentialHelper == nullptr) javaCredentialHelper = UnifiedJavaCredentialProviderHelper::getInstance();
  return !javaCredentialHelper->getJniReady();
}

void UnifiedStoreContext::registerJava(const HandleCtxPtr& ctx, void* javaVm) {
  if (javaCredentialHelper == nullptr) javaCredentialHelper = UnifiedJavaCredentialProviderHelper::getInstance();
  javaCredentialHelper->setJavaRuntime(javaVm);
  if (needRegisterJava(ctx)) HandleError(ctx, 4120, "java register failed.");
}
