// Paths of a file-system store: the store's URL of a path, symbolic links resolved on the
// client's side, the home directory, storage-policy ids and the cached server defaults.
#include <strings.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include "ccapi/common/qvfs_context_status.h"
#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_url.h"
#include "core/meta/call/qvfs_file_info_listing_calls.h"
#include "core/qvcom_util.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
using Cache = std::map<std::string, std::string>;

constexpr int32_t kTooManyLinks = 4134;

// The path with a leading cached key (whole components only) replaced by its target, entry by
// entry in key order.
std::string rewrite(std::string path, const Cache& cache) {
  for (const auto& [key, target] : cache) {
    if (key == target) continue;
    if (path == key || (path.size() > key.size() && path.compare(0, key.size(), key) == 0 && path[key.size()] == '/')) {
      path = target + path.substr(key.size());
    }
  }
  return path;
}

}  // namespace

std::shared_ptr<QvoPath> QvfsStoreContext::resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx, StrPtr uri) {
  if (ctx == nullptr) ctx = std::make_shared<QvfsStoreHandleCtx>();
  // Path helpers report raw service codes; the caller reads them converted. A helper that fails
  // runs once more on a context of its own for its status.
  const auto report = [&](const std::function<void(const std::shared_ptr<QvfsStoreHandleCtx>&)>& helper) {
    auto scratch = std::make_shared<QvfsStoreHandleCtx>();
    helper(scratch);
    qvfs_ctx::setStatus(ctx, scratch->getQvfsStatus());
  };
  const auto standardOf = [&](const StrPtr& path) -> StrPtr {
    if (auto standard = QvfsUrl::getStandardPath(nullptr, path)) return standard;
    report([&](const std::shared_ptr<QvfsStoreHandleCtx>& scratch) { QvfsUrl::getStandardPath(scratch, path); });
    return nullptr;
  };
  if (QvoStrUtil::isEmpty(uri)) {
    qvfs_ctx::setStatus(ctx, QvfsStatus::InvalidArgument("Empty path"));
    return nullptr;
  }
  const auto fromRoot = [&](const StrPtr& standard) -> std::shared_ptr<QvoPath> {
    auto url = std::make_shared<QvfsUrl>(QvoStrUtil::toPtr(_uri));
    url->init(ctx);
    if (!ctx->isOk()) return nullptr;
    url->setPath(standard);
    return url;
  };
  if (uri->front() == '/') {
    auto standard = standardOf(uri);
    if (standard == nullptr) return nullptr;
    return fromRoot(standard);
  }
  if (uri->find("://") != std::string::npos) {
    auto url = std::make_shared<QvfsUrl>(QvoStrUtil::toPtr(uri));
    url->init(ctx);
    if (!ctx->isOk()) return nullptr;
    // Requests go to this store's namespace: a URI of another one is never cut down to its path.
    if (!namesThisStore(*url)) {
      ctx->setError(QvoStatusCode::RENAME_ACROSS_STORES,
                    "Path " + url->toPrintable() + " is not in the namespace of the store " + storeRoot());
      return nullptr;
    }
    auto standard = standardOf(url->getPath());
    if (standard == nullptr) return nullptr;
    url->setPath(standard);
    return url;
  }
  auto absolute = QvfsUrl::CanonicalizePath(QvfsUrl::GetAbsPath(getWorkingDir(), uri));
  if (absolute == nullptr) {
    report([](const std::shared_ptr<QvfsStoreHandleCtx>& scratch) {
      scratch->setError(QVFS_INVALID_ARGUMENT, std::string("Path is not a valid filename"));
    });
    return nullptr;
  }
  auto standard = standardOf(absolute);
  if (standard == nullptr) return nullptr;
  return fromRoot(standard);
}

bool QvfsStoreContext::namesThisStore(const QvoPath& url) const {
  // Scheme and bucket alone: the plain parse gives them as the store's URL does, without a context.
  std::call_once(_ownPathOnce, [this] {
    auto own = std::make_shared<QvoPath>(QvoStrUtil::toPtr(_uri));
    own->init(nullptr);
    _ownPath = std::move(own);
  });
  const QvoPath& own = *_ownPath;
  if (!own.isValid() || !url.isValid()) return false;
  return strcasecmp(QvoStrUtil::toPrint(own.getScheme()), QvoStrUtil::toPrint(url.getScheme())) == 0 &&
         QvoStrUtil::equals(own.getBucket(), url.getBucket());
}

std::string QvfsStoreContext::storeRoot() const {
  QvfsUrl own(QvoStrUtil::toPtr(_uri));
  own.init(std::make_shared<QvfsStoreHandleCtx>());
  return own.toPrintable();
}

QvfsStatusPtr QvfsStoreContext::lookupLink(const std::shared_ptr<QvoOperationOptions>& options,
                                           const QvoSharedString& path, FileStatusPtr* out) {
  if (_linkLookup) return _linkLookup(options, path, out);
  auto local = std::make_shared<QvfsStoreHandleCtx>(std::weak_ptr<QvoStore>(), shared_from_this());
  QvfsGetFileLinkInfoCall call(getQvfsHttpOptions(options, false));
  call.setPath(QvfsUrl::getPathFromUrl(path));
  call.execute(local);
  if (local->isOk()) *out = call.getResponse()->getFileStatus();
  return local->getQvfsStatus();
}

QvoSharedString QvfsStoreContext::resolveSymlink(const std::shared_ptr<QvoHandleCtx>& ctx, const StrPtr& path,
                                                 const std::shared_ptr<QvoOperationOptions>& options,
                                                 QvfsResolveSymlinkOpType kind) {
  auto legal = QvcomUtil::pathToLegalPath(QvfsUrl::getPathFromUrl(path));
  if (legal == nullptr || legal->empty()) {
    qvfs_ctx::setStatus(ctx, QvfsStatus::InvalidArgument("Empty path"));
    return nullptr;
  }
  if (*legal == "/") return QvoStrUtil::toPtr("/");
  QvfsUrl::Strings components;
  QvfsUrl::splitStringWithSpace(legal, "/", components);

  Cache cache;
  QvfsStatusPtr failure;
  // Follows the links from one path: a chain of up to MAX_PATH_LINKS + 1 links.
  const auto follow = [&](std::string current) -> std::optional<std::string> {
    int32_t followed = 0;
    for (;;) {
      FileStatusPtr status;
      auto result = lookupLink(options, QvoStrUtil::toPtr(current), &status);
      if (!result->isOk()) {
        failure = result;
        return std::nullopt;
      }
      if (status == nullptr || !status->isSymlink()) return current;
      if (followed > QvfsConstant::MAX_PATH_LINKS) {
        failure = nullptr;  // reported as the SDK's own code
        return std::nullopt;
      }
      ++followed;
      current = rewrite(*status->getSymlinklink(), cache);
    }
  };
  const auto resolve = [&](const std::string& prefix) -> std::optional<std::string> {
    if (auto hit = cache.find(prefix); hit != cache.end()) return hit->second;
    auto target = follow(rewrite(prefix, cache));
    if (target) cache[prefix] = *target;
    return target;
  };
  const auto report = [&]() -> StrPtr {
    if (failure == nullptr) {
      ctx->setError(kTooManyLinks, "TarvoFS Too many symbolic links encountered");
    } else {
      qvfs_ctx::setStatus(ctx, failure);
    }
    return nullptr;
  };
  const auto notFound = [&]() { return failure != nullptr && failure->isFileNotFound(); };

  std::string prefix;
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    prefix += "/" + *components[i];
    if (auto target = resolve(prefix)) {
      prefix = *target;
    } else if (!(kind == RESOLVE_ANY_MAY_BE_MISSING && notFound())) {
      return report();
    }
  }
  prefix += "/" + *components.back();
  if (kind == RESOLVE_EXCEPT_LAST) return QvoStrUtil::toPtr(prefix);
  if (auto target = resolve(prefix)) return QvoStrUtil::toPtr(*target);
  if ((kind == RESOLVE_LAST_MAY_BE_MISSING || kind == RESOLVE_ANY_MAY_BE_MISSING) && notFound()) {
    return QvoStrUtil::toPtr(prefix);
  }
  return report();
}

int8_t QvfsStoreContext::convertQvoStoragePolicy(int8_t id) {
  return (id >= 65 && id <= 69) || (id >= 80 && id <= 82) ? id : 0;
}

int8_t QvfsStoreContext::convertToQvoStoragePolicy(int8_t id) { return convertQvoStoragePolicy(id); }

std::shared_ptr<QvoServerDefaults> QvfsStoreContext::getServerDefaults() const {
  std::lock_guard<std::mutex> lock(_serverDefaultsMutex);
  return _serverDefaults;
}

int64_t QvfsStoreContext::systemTimeMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void QvfsStoreContext::setServerDefaults(std::shared_ptr<QvoServerDefaults> defaults) {
  const int64_t now = currentTimeMillis();
  std::lock_guard<std::mutex> lock(_serverDefaultsMutex);
  _serverDefaults = std::move(defaults);
  _serverDefaultsUpdateMs = now;
}

int64_t QvfsStoreContext::getServerDefaultsLastUpdateMs() const {
  std::lock_guard<std::mutex> lock(_serverDefaultsMutex);
  return _serverDefaultsUpdateMs;
}

std::pair<std::shared_ptr<QvoServerDefaults>, int64_t> QvfsStoreContext::getServerDefaultsWithTime() const {
  std::lock_guard<std::mutex> lock(_serverDefaultsMutex);
  return {_serverDefaults, _serverDefaultsUpdateMs};
}
