// The cache sets of one namespace-service connection, replaced wholesale from every connect and
// heartbeat reply, and the checks of each operation's path against them.
//
// The set named "default" is never matched by path: it is the answer when no other set covers a
// path. A set is effective when present and either local-write (WRITE_ASYNC, CACHE_ONLY) or not
// disabled.
#pragma once

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/qvfsx_cache_set_info.h"
#include "core/qvo_str_util.h"

class QvfsxPath;
class QvoHandleCtx;

class QvfsxCacheSetManager {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using SetPtr = std::shared_ptr<QvfsxCacheSetInfo>;
  using SetList = std::vector<SetPtr>;
  using PathPtr = std::shared_ptr<QvfsxPath>;
  using CtxPtr = std::shared_ptr<QvoHandleCtx>;

  QvfsxCacheSetManager() = default;

  virtual void refreshCacheSet(const CtxPtr& ctx, const std::shared_ptr<SetList>& sets);
  void refreshCacheSetProto(const CtxPtr& ctx, const std::shared_ptr<QvfsxCacheSetListProto>& list);

  SetPtr getCacheSet(const StrPtr& url);
  SetPtr getCacheSet(const PathPtr& path);
  // The path lies at or under the set's real path (same scheme and bucket, whole components).
  static bool match(const PathPtr& path, const SetPtr& set);
  // The set's real path lies at or under the path.
  static bool contain(const PathPtr& path, const SetPtr& set);
  static bool isEffective(const SetPtr& set);

  SetPtr checkCacheSet(const CtxPtr& ctx, const PathPtr& path);
  void checkCacheSet4Rename(const CtxPtr& ctx, const PathPtr& src, const PathPtr& dst);
  SetPtr checkCacheSet4Remove(const CtxPtr& ctx, const PathPtr& path, bool recursive);
  SetPtr checkCacheSet4List(const CtxPtr& ctx, const PathPtr& path, bool recursive);
  SetPtr checkCacheSet4Cache(const CtxPtr& ctx, const PathPtr& path);
  SetPtr checkCacheSet4Uncache(const CtxPtr& ctx, const PathPtr& path);

  std::shared_ptr<SetList> listCacheSet();
  std::shared_ptr<std::vector<std::shared_ptr<QvfsxCacheSetProto>>> listCacheSetProto();
  void setLocalCache(bool on) { _localCache.store(on); }

 private:
  using Table = std::unordered_map<StrPtr, SetPtr, QvoStringPtrKeyHash, QvoStringPtrKeyEqual>;

  static bool isDefault(const SetPtr& set);
  static void put(Table& table, const SetPtr& set);

  std::atomic<bool> _localCache{false};
  std::shared_mutex _lock;
  Table _table;
};
