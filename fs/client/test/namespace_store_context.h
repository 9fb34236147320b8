// A store context for call tests: its configuration loaded from settings ("fs.wyke.<type>.timeout"
// and the like), nothing of its own initialised, and a handle context bound to it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_store_config.h"

namespace nsstore {

class TestContext : public QvfsStoreContext {
 public:
  using QvfsStoreContext::QvfsStoreContext;
  void init(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoLoginUser>) override {}
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<std::string>) override {
    return nullptr;
  }
};

inline std::shared_ptr<TestContext> testContext(const std::map<std::string, std::string>& settings = {}) {
  auto source = std::make_shared<QvoStoreConfig>();
  for (const auto& [key, value] : settings) source->setString(key, value);
  auto config = std::make_shared<QvfsStoreConfig>();
  config->loadFrom(std::make_shared<QvoHandleCtx>(), source, std::make_shared<std::string>("wyke"),
                   std::make_shared<std::string>("ns1"));
  auto context = std::make_shared<TestContext>(source, std::make_shared<std::string>("wyke://ns1/"));
  context->setConfig(config);
  return context;
}

inline std::shared_ptr<QvfsStoreHandleCtx> boundTo(const std::shared_ptr<QvfsStoreContext>& context) {
  return std::make_shared<QvfsStoreHandleCtx>(std::weak_ptr<QvoStore>(), context);
}

}  // namespace nsstore
