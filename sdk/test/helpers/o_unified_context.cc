#include "o_unified_context.h"

#include "core/common/unified_store_config.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/qvo_login_user.h"

std::shared_ptr<UnifiedStoreContext> oMakeContext(const std::string& storeUri, const OOptions& options) {
  auto config = std::make_shared<UnifiedStoreConfig>();
  for (const auto& [key, value] : options) config->setString(key, value);
  return std::make_shared<UnifiedStoreContext>(config, std::make_shared<std::string>(storeUri));
}

std::shared_ptr<QvoStoreHandleCtx> oHandle(const std::shared_ptr<UnifiedStoreContext>& context) {
  return std::make_shared<UnifiedStoreHandleCtx>(std::weak_ptr<QvoStore>(), context, nullptr);
}

std::shared_ptr<QvoStoreHandleCtx> oInit(const std::shared_ptr<UnifiedStoreContext>& context, const std::string& user) {
  auto ctx = oHandle(context);
  context->init(ctx, std::make_shared<QvoLoginUser>(std::make_shared<std::string>(user)));
  return ctx;
}

std::shared_ptr<std::string> oStr(const std::string& text) { return std::make_shared<std::string>(text); }

std::string oMessage(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  auto message = ctx ? ctx->getErrMsg() : nullptr;
  return message ? *message : std::string("<null>");
}
