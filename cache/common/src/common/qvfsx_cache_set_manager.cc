/*
 * Keeps the table of cache sets and finds the set responsible for a path. A refresh replaces the
 * whole table under the exclusive lock, and lookups read it under the shared lock. A path belongs
 * to a set when it lies at or under the set's real path; the set named "default" serves paths that
 * no other set matches. The check functions add the rules of single commands on top and report
 * refusals through ctx, so callers have to look there as well as at the returned pointer.
 */
#include "common/qvfsx_cache_set_manager.h"

#include <mutex>

#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "format/qvfsx_path.h"

namespace {

constexpr const char* kNoCacheSet = "No cache set available";
constexpr const char* kCacheUnsupported =
    "Cache set unsupport: WRITE_ASYNC or CACHE_ONLY policy does not support this command";
constexpr const char* kUncacheUnsupported =
    "Cache set unsupport: WRITE_ASYNC or CACHE_ONLY or DHT policy does not support this command";
constexpr const char* kRenameOutside =
    "Cache set unsupport: src path is under cache set with CACHE_ONLY or WRITE_ASYNC policy, which can only be "
    "renamed within its own cache set";

std::string containsMessage(const char* side, const std::shared_ptr<QvfsxCacheSetInfo>& set) {
  return std::string("Cache set unsupport: the ") + side + " path contains CACHE_ONLY or WRITE_ASYNC policy cache set " +
         QvoStrUtil::toPrint(set->getName()) + ", which does not support rename";
}

// The path without one trailing "/"; the root stays "/".
std::string trimmedPath(const QvfsxPath& p) { return p.getPath(); }

// `inner` lies at or under `outer`, by whole components.
bool under(const std::string& inner, const std::string& outer) {
  // An `inner` shorter than `outer` already fails here, which keeps the index below in range. With
  // outer /a, the path /a/b passes because a slash follows the prefix, while /ab fails on its b.
  if (inner.compare(0, outer.size(), outer) != 0) {
    return false;
  }
  return inner.size() == outer.size() || (!outer.empty() && outer.back() == '/') || inner[outer.size()] == '/';
}

bool sameStore(const QvfsxPath& a, const QvfsxPath& b) {
  return a.isValid() && b.isValid() && a.getScheme() == b.getScheme() && a.getBucket() == b.getBucket();
}

}  // namespace

// The whole name: a received name with a NUL after "default" names a set of its own.
bool QvfsxCacheSetManager::isDefault(const SetPtr& set) { return QvoStrUtil::equals(set->getName(), std::string("default")); }

// `disabled` counts only for sets without local writes: a disabled CACHE_ONLY or WRITE_ASYNC set
// is still effective.
bool QvfsxCacheSetManager::isEffective(const SetPtr& set) {
  return set && (set->isLocalWrite() || !set->isDisabled());
}

// True when the path lies at or under the set: a set at /a matches /a and /a/b.
bool QvfsxCacheSetManager::match(const PathPtr& path, const SetPtr& set) {
  const auto& real = set ? set->getFsxPath() : nullptr;
  if (!path || !real || !sameStore(*path, *real)) {
    return false;
  }
  return under(trimmedPath(*path), trimmedPath(*real));
}

// The reverse of match: true when the set lies at or under the path, so /a contains a set at /a/b.
// For the set's own real path both are true.
bool QvfsxCacheSetManager::contain(const PathPtr& path, const SetPtr& set) {
  const auto& real = set ? set->getFsxPath() : nullptr;
  if (!path || !real || !sameStore(*path, *real)) {
    return false;
  }
  return under(trimmedPath(*real), trimmedPath(*path));
}

// Parses the real path once, so that lookups need not. This writes to the set, so the caller must
// hold the exclusive lock or own a set nobody else can see. A set whose key is already in the
// table takes the place of the earlier one.
void QvfsxCacheSetManager::put(Table& table, const SetPtr& set) {
  if (!set || !set->getName()) {
    LOG(WARNING) << "Cache set without a name ignored";
    return;
  }
  set->setFsxPath(std::make_shared<QvfsxPath>(set->getRealPath() ? set->getRealPath()
                                                                 : std::make_shared<std::string>()));
  table[set->getName()] = set;
}

void QvfsxCacheSetManager::refreshCacheSet(const CtxPtr&, const std::shared_ptr<SetList>& sets) {
  // The records may already be shared with readers: their parsed paths change under the lock.
  std::unique_lock lock(_lock);
  _table.clear();
  // A null list leaves the table empty rather than keeping the old sets.
  if (!sets) {
    return;
  }
  for (const auto& set : *sets) {
    put(_table, set);
  }
}

void QvfsxCacheSetManager::refreshCacheSetProto(const CtxPtr&, const std::shared_ptr<QvfsxCacheSetListProto>& list) {
  // New records, seen by nobody until the swap: built outside the lock, which is held for the
  // swap only. The old table is released after the lock.
  Table table;
  const auto statuses = list ? list->getStatuses() : nullptr;
  if (statuses) {
    for (const auto& p : *statuses) {
      if (!p) {
        continue;
      }
      auto set = std::make_shared<QvfsxCacheSetInfo>();
      set->setCacheStrategy(p->getCacheStrategy());
      set->setMetaPolicy(p->getMetaPolicy());
      set->setMetaPolicyTTL(p->getMetaPolicyTTL());
      set->setName(p->getName());
      set->setPath(p->getPath());
      set->setRealPath(p->getRealPath());
      set->setReadPolicy(p->getReadPolicy());
      set->setWritePolicy(p->getWritePolicy());
      set->setPreadPolicy(p->getPreadPolicy());
      set->setPreadThreshold(p->getPreadThreshold());
      set->setReadCacheReplica(p->getReadCacheReplica());
      set->setWriteCacheReplica(p->getWriteCacheReplica());
      set->setEvictPolicy(p->getEvictPolicy());
      set->setEvictTtlSecond(p->getEvictTtlSecond());
      set->setDisabled(p->getDisabled());
      put(table, set);
    }
  }
  // `table` is declared before `lock` and so destroyed after it. Swapping the declarations would
  // free the old sets while readers wait.
  std::unique_lock lock(_lock);
  _table.swap(table);
}

// A null url gives null at once, whereas a null path in the overload below can still get the
// default set.
QvfsxCacheSetManager::SetPtr QvfsxCacheSetManager::getCacheSet(const StrPtr& url) {
  if (!url) {
    return nullptr;
  }
  return getCacheSet(std::make_shared<QvfsxPath>(url));
}

// Returns the first match in table order, not the one with the longest real path. Disabled sets
// are returned too and are not replaced by the default one, so callers test the result with
// isEffective.
QvfsxCacheSetManager::SetPtr QvfsxCacheSetManager::getCacheSet(const PathPtr& path) {
  if (_localCache.load()) {
    return QvfsxCacheSetInfo::localCacheSetInfo;
  }
  std::shared_lock lock(_lock);
  SetPtr fallback;
  for (const auto& [name, set] : _table) {
    if (isDefault(set)) {
      fallback = set;
    } else if (match(path, set)) {
      return set;
    }
  }
  return fallback;
}

QvfsxCacheSetManager::SetPtr QvfsxCacheSetManager::checkCacheSet(const CtxPtr& ctx, const PathPtr& path) {
  auto set = getCacheSet(path);
  if (isEffective(set)) {
    return set;
  }
  ctx->setError(QvfsxErrorCode::kNoCacheSet, kNoCacheSet);
  return nullptr;
}

// Reports a missing set as kIoError, where checkCacheSet uses kNoCacheSet for the same message.
QvfsxCacheSetManager::SetPtr QvfsxCacheSetManager::checkCacheSet4Cache(const CtxPtr& ctx, const PathPtr& path) {
  auto set = getCacheSet(path);
  if (!isEffective(set)) {
    ctx->setError(QvfsxErrorCode::kIoError, kNoCacheSet);
    return nullptr;
  }
  if (set->isLocalWrite()) {
    ctx->setError(QvfsxErrorCode::kIoError, kCacheUnsupported);
    return nullptr;
  }
  return set;
}

QvfsxCacheSetManager::SetPtr QvfsxCacheSetManager::checkCacheSet4Uncache(const CtxPtr& ctx, const PathPtr& path) {
  auto set = getCacheSet(path);
  if (!isEffective(set)) {
    ctx->setError(QvfsxErrorCode::kIoError, kNoCacheSet);
    return nullptr;
  }
  if (set->isLocalWrite() || set->getCacheStrategy() == QvfsxCacheStrategy::DHT) {
    ctx->setError(QvfsxErrorCode::kIoError, kUncacheUnsupported);
    return nullptr;
  }
  return set;
}

QvfsxCacheSetManager::SetPtr QvfsxCacheSetManager::checkCacheSet4List(const CtxPtr& ctx, const PathPtr& path,
                                                                      bool recursive) {
  auto set = checkCacheSet(ctx, path);
  // isOk reflects the state of ctx as a whole, so ctx must arrive without an earlier error.
  if (ctx->isOk()) {
    return set;
  }
  if (!recursive) {
    return nullptr;
  }
  // Drops the error of the first lookup. A recursive listing may start above a set with local
  // writes: listing /a finds a CACHE_ONLY set at /a/b.
  ctx->clear();
  {
    // checkCacheSet has let its own lock go by now, so a refresh may fall between the two looks at
    // the table.
    std::shared_lock lock(_lock);
    for (const auto& [name, candidate] : _table) {
      if (isEffective(candidate) && contain(path, candidate) && candidate->isLocalWrite()) {
        return candidate;
      }
    }
  }
  ctx->setError(QvfsxErrorCode::kNoCacheSet, kNoCacheSet);
  return nullptr;
}

// Ineffective sets are skipped, so unlike in getCacheSet a path under a disabled set can fall back
// to the default one. The default set itself is taken without that test.
QvfsxCacheSetManager::SetPtr QvfsxCacheSetManager::checkCacheSet4Remove(const CtxPtr& ctx, const PathPtr& path,
                                                                        bool recursive) {
  std::shared_lock lock(_lock);
  SetPtr fallback;
  SetPtr candidate;
  bool found = false;
  for (const auto& [name, set] : _table) {
    if (isDefault(set)) {
      fallback = set;
      found = true;
      continue;
    }
    if (!isEffective(set)) {
      continue;
    }
    if (!recursive) {
      if (match(path, set)) {
        candidate = set;
        found = true;
        break;
      }
      continue;
    }
    // A set below the path is enough to allow a recursive removal but is not returned. Removing /a
    // with a set at /a/b and no default returns null with no error in ctx.
    if (contain(path, set)) {
      found = true;
    }
    if (match(path, set)) {
      candidate = set;
      found = true;
    }
  }
  if (!found) {
    ctx->setError(QvfsxErrorCode::kNoCacheSet, kNoCacheSet);
    return nullptr;
  }
  return candidate ? candidate : fallback;
}

// The outcome is in ctx alone: no new error means the rename is allowed.
void QvfsxCacheSetManager::checkCacheSet4Rename(const CtxPtr& ctx, const PathPtr& src, const PathPtr& dst) {
  std::shared_lock lock(_lock);
  SetPtr fallback;
  SetPtr srcSet;
  SetPtr dstSet;
  for (const auto& [name, set] : _table) {
    if (isDefault(set)) {
      fallback = set;
      continue;
    }
    if (!isEffective(set)) {
      continue;
    }
    // A path that holds a set with local writes may not be renamed, and that includes the set's
    // own root, since contain is true for equal paths.
    if (contain(src, set) && set->isLocalWrite()) {
      ctx->setError(QvfsxErrorCode::kIoError, containsMessage("src", set));
      return;
    }
    if (match(src, set)) {
      srcSet = set;
    }
    if (contain(dst, set) && set->isLocalWrite()) {
      ctx->setError(QvfsxErrorCode::kIoError, containsMessage("dst", set));
      return;
    }
    if (match(dst, set)) {
      dstSet = set;
    }
  }
  // The default set is needed only when neither side matched; one matching side is enough.
  if (!srcSet && !dstSet) {
    if (!fallback) {
      ctx->setError(QvfsxErrorCode::kNoCacheSet, kNoCacheSet);
    }
    return;
  }
  // With the source in a CACHE_ONLY set at /a, renaming /a/x to /a/y passes, but /b/y fails:
  // dstSet is then null or another set, and equals(null) is false.
  if (srcSet && srcSet->isLocalWrite() && !srcSet->equals(dstSet)) {
    ctx->setError(QvfsxErrorCode::kIoError, kRenameOutside);
  }
}

// Hands out the table's own records, not copies, with disabled sets and the default one included.
// A change to one of them reaches the lookups.
std::shared_ptr<QvfsxCacheSetManager::SetList> QvfsxCacheSetManager::listCacheSet() {
  auto out = std::make_shared<SetList>();
  std::shared_lock lock(_lock);
  for (const auto& [name, set] : _table) {
    out->push_back(set);
  }
  return out;
}

std::shared_ptr<std::vector<std::shared_ptr<QvfsxCacheSetProto>>> QvfsxCacheSetManager::listCacheSetProto() {
  auto out = std::make_shared<std::vector<std::shared_ptr<QvfsxCacheSetProto>>>();
  std::shared_lock lock(_lock);
  for (const auto& [name, set] : _table) {
    out->push_back(set->toProto());
  }
  return out;
}
