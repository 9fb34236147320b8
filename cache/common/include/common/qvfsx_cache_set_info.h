// One cache set: the backend location it covers (its real path) and how the cache serves it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fbproto/qvfsx_records_proto.h"

class QvfsxPath;
class QvoHandleCtx;

class QvfsxCacheSetInfo {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvfsxCacheSetInfo() = default;
  explicit QvfsxCacheSetInfo(QvfsxCacheStrategy strategy) : cacheStrategy(strategy) {}
  // Takes everything but the parsed real path from `other`.
  explicit QvfsxCacheSetInfo(const std::shared_ptr<QvfsxCacheSetInfo>& other);

  // The built-in set the client answers with when it runs with the local cache.
  static const std::shared_ptr<QvfsxCacheSetInfo> localCacheSetInfo;

  const StrPtr& getName() const { return name; }
  void setName(StrPtr v) { name = std::move(v); }
  const StrPtr& getPath() const { return path; }
  void setPath(StrPtr v) { path = std::move(v); }
  const StrPtr& getRealPath() const { return realPath; }
  void setRealPath(StrPtr v) { realPath = std::move(v); }
  const std::shared_ptr<QvfsxPath>& getFsxPath() const { return fsxPath; }
  void setFsxPath(std::shared_ptr<QvfsxPath> v) { fsxPath = std::move(v); }
  bool isDisabled() const { return disabled; }
  void setDisabled(bool v) { disabled = v; }
  QvfsxCacheStrategy getCacheStrategy() const { return cacheStrategy; }
  void setCacheStrategy(QvfsxCacheStrategy v) { cacheStrategy = v; }
  QvfsxMetaPolicy getMetaPolicy() const { return metaPolicy; }
  void setMetaPolicy(QvfsxMetaPolicy v) { metaPolicy = v; }
  int32_t getMetaPolicyTTL() const { return metaPolicyTTL; }
  void setMetaPolicyTTL(int32_t v) { metaPolicyTTL = v; }
  QvfsxReadPolicy getReadPolicy() const { return readPolicy; }
  void setReadPolicy(QvfsxReadPolicy v) { readPolicy = v; }
  QvfsxPreadPolicy getPreadPolicy() const { return preadPolicy; }
  void setPreadPolicy(QvfsxPreadPolicy v) { preadPolicy = v; }
  float getPreadThreshold() const { return preadThreshold; }
  void setPreadThreshold(float v) { preadThreshold = v; }
  QvfsxWritePolicy getWritePolicy() const { return writePolicy; }
  void setWritePolicy(QvfsxWritePolicy v) { writePolicy = v; }
  int32_t getReadCacheReplica() const { return readCacheReplica; }
  void setReadCacheReplica(int32_t v) { readCacheReplica = v; }
  int32_t getWriteCacheReplica() const { return writeCacheReplica; }
  void setWriteCacheReplica(int32_t v) { writeCacheReplica = v; }
  QvfsxEvictPolicy getEvictPolicy() const { return evictPolicy; }
  void setEvictPolicy(QvfsxEvictPolicy v) { evictPolicy = v; }
  int32_t getEvictTtlSecond() const { return evictTtlSecond; }
  void setEvictTtlSecond(int32_t v) { evictTtlSecond = v; }

  // Field by field, names and paths by text (two nulls are equal); `disabled` takes no part.
  bool equals(const std::shared_ptr<QvfsxCacheSetInfo>& other) const;
  // Same name, or one real path a character prefix of the other; a missing real path matches none.
  bool conflict(const std::shared_ptr<QvfsxCacheSetInfo>& other) const;
  bool compatible(const std::shared_ptr<QvfsxCacheSetInfo>& other) const;
  // WRITE_ASYNC or CACHE_ONLY: data that lives only in the cache.
  bool isLocalWrite() const;

  std::shared_ptr<QvfsxCacheSetProto> toProto() const;
  StrPtr encode() const;
  static std::shared_ptr<QvfsxCacheSetInfo> decode(const StrPtr& bytes);

  // Policy names of a cache-set file, compared exactly. An unknown or missing name is refused:
  // false, with 14120 naming the text on the context.
  static bool convertCacheStrategy(const StrPtr& text, QvfsxCacheStrategy& out, const std::shared_ptr<QvoHandleCtx>& ctx);
  static bool convertMetaPolicy(const StrPtr& text, QvfsxMetaPolicy& out, const std::shared_ptr<QvoHandleCtx>& ctx);
  static bool convertReadPolicy(const StrPtr& text, QvfsxReadPolicy& out, const std::shared_ptr<QvoHandleCtx>& ctx);
  static bool convertPreadPolicy(const StrPtr& text, QvfsxPreadPolicy& out, const std::shared_ptr<QvoHandleCtx>& ctx);
  static bool convertWritePolicy(const StrPtr& text, QvfsxWritePolicy& out, const std::shared_ptr<QvoHandleCtx>& ctx);
  static bool convertEvictPolicy(const StrPtr& text, QvfsxEvictPolicy& out, const std::shared_ptr<QvoHandleCtx>& ctx);

 private:
  StrPtr name;
  StrPtr path;
  StrPtr realPath;
  std::shared_ptr<QvfsxPath> fsxPath;
  bool disabled = false;
  QvfsxCacheStrategy cacheStrategy = QvfsxCacheStrategy::DISTRIBUTED;
  QvfsxMetaPolicy metaPolicy = QvfsxMetaPolicy::ALWAYS;
  QvfsxReadPolicy readPolicy = QvfsxReadPolicy::CACHE_ASIDE;
  QvfsxPreadPolicy preadPolicy = QvfsxPreadPolicy::ALL_DYNAMIC;
  QvfsxWritePolicy writePolicy = QvfsxWritePolicy::WRITE_AROUND;
  QvfsxEvictPolicy evictPolicy = QvfsxEvictPolicy::LRU;
  int32_t metaPolicyTTL = 60;
  int32_t evictTtlSecond = 60;
  int32_t readCacheReplica = 1;
  int32_t writeCacheReplica = 1;
  float preadThreshold = 0.0f;
};
