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

  // Resolved prefixes (as built, before any link was followed) and what they resolved to.
  Cache cache;
  // Links followed so far: one budget for the whole path, link targets included.
  int32_t followed = 0;
  // Why the resolution failed: a status of the service or of a check, else an SDK code.
  QvfsStatusPtr failure;
  int32_t failureCode = 0;
  std::string failureText;
  const auto fail = [&](int32_t code, std::string text) {
    failure = nullptr;
    failureCode = code;
    failureText = std::move(text);
  };
  const auto notFound = [&]() { return failure != nullptr && failure->isFileNotFound(); };

  // A link's target as an absolute path of this namespace: a relative target is taken from the
  // link's parent, a URI must name this store. Null with the failure kept otherwise.
  const auto targetOf = [&](const std::string& link, const std::string& target) -> StrPtr {
    StrPtr absolute;
    if (target.find("://") != std::string::npos) {
      QvfsUrl url(QvoStrUtil::toPtr(target));
      auto scratch = std::make_shared<QvfsStoreHandleCtx>();
      url.init(scratch);
      if (!scratch->isOk() || !namesThisStore(url)) {
        fail(QvoStatusCode::RENAME_ACROSS_STORES, "Link " + link + " points to " + url.toPrintable() +
                                                       ", which is not in the namespace of the store " + storeRoot());
        return nullptr;
      }
      absolute = url.getPath() != nullptr ? url.getPath() : QvoStrUtil::toPtr("/");
    } else if (!target.empty() && target.front() == '/') {
      absolute = QvoStrUtil::toPtr(target);
    } else {
      absolute = QvoStrUtil::toPtr(link.substr(0, link.rfind('/')) + "/" + target);
    }
    auto scratch = std::make_shared<QvfsStoreHandleCtx>();
    auto standard = QvfsUrl::getStandardPath(scratch, absolute);
    if (standard == nullptr) failure = scratch->getQvfsStatus();
    return standard;
  };

  // Resolves `whole` component by component; a link met is replaced by its target, resolved the
  // same way. A missing component is kept as written where `mayBeMissing` (given whether it is the
  // last component) says so; with `keepLast` the last component is appended without a lookup.
  std::function<std::optional<std::string>(const std::string&, const std::function<bool(bool)>&, bool)> resolve;
  resolve = [&](const std::string& whole, const std::function<bool(bool)>& mayBeMissing,
                bool keepLast) -> std::optional<std::string> {
    QvfsUrl::Strings components;
    QvfsUrl::splitStringWithSpace(QvoStrUtil::toPtr(whole), "/", components);
    std::string prefix;
    for (size_t i = 0; i < components.size(); ++i) {
      const bool last = i + 1 == components.size();
      prefix += "/" + *components[i];
      if (last && keepLast) return prefix;
      if (auto hit = cache.find(prefix); hit != cache.end()) {
        prefix = hit->second;
        continue;
      }
      const std::string asBuilt = prefix;
      std::optional<std::string> resolved;
      FileStatusPtr status;
      auto looked = lookupLink(options, QvoStrUtil::toPtr(prefix), &status);
      if (!looked->isOk()) {
        failure = looked;
      } else if (status == nullptr || !status->isSymlink()) {
        resolved = prefix;
      } else if (followed > QvfsConstant::MAX_PATH_LINKS) {
        fail(kTooManyLinks, "TarvoFS Too many symbolic links encountered");
      } else {
        ++followed;
        // The target and everything in it must exist: a missing one counts as this component
        // missing.
        if (auto target = targetOf(prefix, *status->getSymlinklink())) {
          resolved = resolve(*target, [](bool) { return false; }, false);
        }
      }
      if (resolved) {
        cache[asBuilt] = *resolved;
        prefix = *resolved;
      } else if (!(notFound() && mayBeMissing(last))) {
        return std::nullopt;
      }
    }
    return prefix;
  };

  const auto mayBeMissing = [kind](bool last) {
    return kind == RESOLVE_ANY_MAY_BE_MISSING || (last && kind == RESOLVE_LAST_MAY_BE_MISSING);
  };
  if (auto resolved = resolve(*legal, mayBeMissing, kind == RESOLVE_EXCEPT_LAST)) {
    return QvoStrUtil::toPtr(*resolved);
  }
  if (failure != nullptr) {
    qvfs_ctx::setStatus(ctx, failure);
  } else {
    ctx->setError(failureCode, failureText);
  }
  return nullptr;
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
