#include "local/local_store_config.h"

#include <functional>

#include "core/qvo_handle_ctx.h"
#include "core/qvo_login_user.h"

void LocalStoreConfig::configure() {
  QvoStoreConfig::configure();
  setupBoolOption(&_asyncEnable, kAsyncEnableKey, false);
}

void LocalStoreConfig::loadFrom(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoOptions>& source) {
  if (source != nullptr) _entries = source->getAll();
  configure();
  load(ctx);
}

uint64_t LocalStoreConfig::combineHash(uint64_t seed, const std::string& text) {
  return seed ^ (std::hash<std::string>()(text) + 0x9E3779B9ULL + (seed << 6) + (seed >> 2));
}

std::shared_ptr<std::string> LocalStoreConfig::getCacheKey() const {
  std::string key = "URI:";
  if (_uri != nullptr) key += *_uri;
  if (_loginUser != nullptr) {
    key += ";USER:";
    auto printable = _loginUser->toString();
    if (printable != nullptr) key += *printable;
  }
  uint64_t hash = 0;
  for (const auto& [name, value] : _entries) {  // ascending key order
    hash = combineHash(hash, name);
    hash = combineHash(hash, value);
  }
  key += ";HASH:";
  key += std::to_string(hash);
  return std::make_shared<std::string>(std::move(key));
}
