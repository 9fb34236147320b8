/*
 * Holds the settings of one cache set and moves them between forms: a copy, a protocol record,
 * encoded bytes, and policy values parsed from text. encode goes through toProto, and decode
 * rebuilds a set from the bytes. The comparisons decide whether two sets are the same, overlap, or
 * can stand for each other. The parsed form of the real path is not carried by copies or encoding;
 * the cache set manager fills it in when it takes a set into its table.
 */
#include "common/qvfsx_cache_set_info.h"

#include <initializer_list>
#include <utility>

#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "format/qvfsx_path.h"

namespace {

// Two missing strings are equal, but a missing one differs from an empty one.
bool sameText(const std::shared_ptr<std::string>& a, const std::shared_ptr<std::string>& b) {
  if (!a || !b) {
    return !a && !b;
  }
  return *a == *b;
}

// Looks the text up in a short table of names shared by the convert functions below. On an unknown
// name `out` keeps its old value, so a caller may preset a default but must still check the
// result. A null ctx is allowed and only loses the error message, in which `what` says which
// setting was wrong.
template <typename T>
bool convertName(const std::shared_ptr<std::string>& text, std::initializer_list<std::pair<const char*, T>> names,
                 const char* what, T& out, const std::shared_ptr<QvoHandleCtx>& ctx) {
  for (const auto& [n, value] : names) {
    if (QvoStrUtil::equals(text, n)) {
      out = value;
      return true;
    }
  }
  if (ctx) {
    ctx->setError(QvfsxErrorCode::kInvalidArgument,
                  std::string("Invalid argument: unknown ") + what + " " + QvoStrUtil::toPrint(text));
  }
  return false;
}

}  // namespace

// One record for the whole process, which the manager returns for any path while its local cache
// flag is on. Callers get this very object, so a change made through one pointer is seen by the
// others.
const std::shared_ptr<QvfsxCacheSetInfo> QvfsxCacheSetInfo::localCacheSetInfo =
    std::make_shared<QvfsxCacheSetInfo>(QvfsxCacheStrategy::LOCAL_CACHE);

// Needs a non-null `other`. The strings are copied as pointers, so both sets refer to the same
// string objects: assigning a new pointer affects one set, editing the text in place affects both.
// A new field has to be added here, in equals where it matters, and in toProto and decode.
QvfsxCacheSetInfo::QvfsxCacheSetInfo(const std::shared_ptr<QvfsxCacheSetInfo>& other) {
  name = other->name;
  path = other->path;
  realPath = other->realPath;
  disabled = other->disabled;
  cacheStrategy = other->cacheStrategy;
  metaPolicy = other->metaPolicy;
  readPolicy = other->readPolicy;
  preadPolicy = other->preadPolicy;
  writePolicy = other->writePolicy;
  evictPolicy = other->evictPolicy;
  metaPolicyTTL = other->metaPolicyTTL;
  evictTtlSecond = other->evictTtlSecond;
  readCacheReplica = other->readCacheReplica;
  writeCacheReplica = other->writeCacheReplica;
  preadThreshold = other->preadThreshold;
}

// `disabled` is left out on purpose of the comparison: a set that is switched off still equals its
// enabled twin. checkCacheSet4Rename relies on this function to tell whether source and
// destination lie in the same set.
bool QvfsxCacheSetInfo::equals(const std::shared_ptr<QvfsxCacheSetInfo>& o) const {
  if (!o) {
    return false;
  }
  return sameText(name, o->name) && sameText(path, o->path) && sameText(realPath, o->realPath) &&
         cacheStrategy == o->cacheStrategy && metaPolicy == o->metaPolicy && readPolicy == o->readPolicy &&
         preadPolicy == o->preadPolicy && writePolicy == o->writePolicy && preadThreshold == o->preadThreshold &&
         metaPolicyTTL == o->metaPolicyTTL && readCacheReplica == o->readCacheReplica &&
         writeCacheReplica == o->writeCacheReplica && evictPolicy == o->evictPolicy &&
         evictTtlSecond == o->evictTtlSecond;
}

// Two sets conflict when they share a name or when one real path begins with the other, whichever
// way round: /data and /data/x conflict in both directions. Without a real path on both sides only
// the names decide.
bool QvfsxCacheSetInfo::conflict(const std::shared_ptr<QvfsxCacheSetInfo>& o) const {
  if (!o) {
    return false;
  }
  if (sameText(name, o->name)) {
    return true;
  }
  if (!realPath || !o->realPath) {
    return false;
  }
  // rfind with position 0 can only match at the start, which makes it a prefix test that does not
  // scan the rest of the string.
  return realPath->rfind(*o->realPath, 0) == 0 || o->realPath->rfind(*realPath, 0) == 0;
}

// A set without local writes accepts any other set, even null. One with local writes accepts only
// an equal set.
bool QvfsxCacheSetInfo::compatible(const std::shared_ptr<QvfsxCacheSetInfo>& o) const {
  return equals(o) || !isLocalWrite();
}

// The manager builds several rules on this: such a set stays effective when disabled, refuses the
// cache and uncache commands, and restricts renames.
bool QvfsxCacheSetInfo::isLocalWrite() const {
  return writePolicy == QvfsxWritePolicy::CACHE_ONLY || writePolicy == QvfsxWritePolicy::WRITE_ASYNC;
}

// Must carry the same fields as decode and the manager's refreshCacheSetProto, or a setting is
// lost on the way. `disabled` travels too, although equals ignores it.
std::shared_ptr<QvfsxCacheSetProto> QvfsxCacheSetInfo::toProto() const {
  auto p = std::make_shared<QvfsxCacheSetProto>();
  p->setName(name);
  p->setPath(path);
  p->setRealPath(realPath);
  p->setDisabled(disabled);
  p->setCacheStrategy(cacheStrategy);
  p->setMetaPolicy(metaPolicy);
  p->setReadPolicy(readPolicy);
  p->setPreadPolicy(preadPolicy);
  p->setWritePolicy(writePolicy);
  p->setPreadThreshold(preadThreshold);
  p->setMetaPolicyTTL(metaPolicyTTL);
  p->setReadCacheReplica(readCacheReplica);
  p->setWriteCacheReplica(writeCacheReplica);
  p->setEvictPolicy(evictPolicy);
  p->setEvictTtlSecond(evictTtlSecond);
  return p;
}

QvfsxCacheSetInfo::StrPtr QvfsxCacheSetInfo::encode() const { return toProto()->encode(); }

// Returns null when the bytes give no record. The result has no parsed real path yet, so the
// manager's match and contain answer false for it until put has run.
std::shared_ptr<QvfsxCacheSetInfo> QvfsxCacheSetInfo::decode(const StrPtr& bytes) {
  auto p = QvfsxCacheSetProto::fromData(bytes);
  if (!p) {
    return nullptr;
  }
  auto r = std::make_shared<QvfsxCacheSetInfo>();
  r->name = p->getName();
  r->path = p->getPath();
  r->realPath = p->getRealPath();
  r->disabled = p->getDisabled();
  r->cacheStrategy = p->getCacheStrategy();
  r->metaPolicy = p->getMetaPolicy();
  r->readPolicy = p->getReadPolicy();
  r->preadPolicy = p->getPreadPolicy();
  r->writePolicy = p->getWritePolicy();
  r->preadThreshold = p->getPreadThreshold();
  r->metaPolicyTTL = p->getMetaPolicyTTL();
  r->readCacheReplica = p->getReadCacheReplica();
  r->writeCacheReplica = p->getWriteCacheReplica();
  r->evictPolicy = p->getEvictPolicy();
  r->evictTtlSecond = p->getEvictTtlSecond();
  return r;
}

// LOCAL_CACHE is not among the names, so asking for it as text fails like an unknown strategy.
bool QvfsxCacheSetInfo::convertCacheStrategy(const StrPtr& text, QvfsxCacheStrategy& out,
                                             const std::shared_ptr<QvoHandleCtx>& ctx) {
  return convertName<QvfsxCacheStrategy>(
      text, {{"DISTRIBUTED", QvfsxCacheStrategy::DISTRIBUTED}, {"DHT", QvfsxCacheStrategy::DHT}}, "cache strategy",
      out, ctx);
}

bool QvfsxCacheSetInfo::convertMetaPolicy(const StrPtr& text, QvfsxMetaPolicy& out,
                                          const std::shared_ptr<QvoHandleCtx>& ctx) {
  return convertName<QvfsxMetaPolicy>(text,
                                      {{"ALWAYS", QvfsxMetaPolicy::ALWAYS},
                                       {"ONCE", QvfsxMetaPolicy::ONCE},
                                       {"NEVER", QvfsxMetaPolicy::NEVER},
                                       {"TTL", QvfsxMetaPolicy::TTL}},
                                      "meta policy", out, ctx);
}

bool QvfsxCacheSetInfo::convertReadPolicy(const StrPtr& text, QvfsxReadPolicy& out,
                                          const std::shared_ptr<QvoHandleCtx>& ctx) {
  return convertName<QvfsxReadPolicy>(text,
                                      {{"CACHE_ASIDE", QvfsxReadPolicy::CACHE_ASIDE},
                                       {"P2P", QvfsxReadPolicy::P2P},
                                       {"NONE", QvfsxReadPolicy::NONE},
                                       {"HIT_ONLY", QvfsxReadPolicy::HIT_ONLY}},
                                      "read policy", out, ctx);
}

bool QvfsxCacheSetInfo::convertPreadPolicy(const StrPtr& text, QvfsxPreadPolicy& out,
                                           const std::shared_ptr<QvoHandleCtx>& ctx) {
  return convertName<QvfsxPreadPolicy>(text,
                                       {{"ALL_DYNAMIC", QvfsxPreadPolicy::ALL_DYNAMIC},
                                        {"THRESHOLD_DYNAMIC", QvfsxPreadPolicy::THRESHOLD_DYNAMIC},
                                        {"AS_READ", QvfsxPreadPolicy::AS_READ},
                                        {"NONE", QvfsxPreadPolicy::NONE}},
                                       "pread policy", out, ctx);
}

// WRITE_ASYNC and CACHE_ONLY are the two values that make isLocalWrite true, and with it the
// stricter rules of the manager.
bool QvfsxCacheSetInfo::convertWritePolicy(const StrPtr& text, QvfsxWritePolicy& out,
                                           const std::shared_ptr<QvoHandleCtx>& ctx) {
  return convertName<QvfsxWritePolicy>(text,
                                       {{"WRITE_AROUND", QvfsxWritePolicy::WRITE_AROUND},
                                        {"WRITE_THROUGH", QvfsxWritePolicy::WRITE_THROUGH},
                                        {"WRITE_ASYNC", QvfsxWritePolicy::WRITE_ASYNC},
                                        {"CACHE_ONLY", QvfsxWritePolicy::CACHE_ONLY}},
                                       "write policy", out, ctx);
}

bool QvfsxCacheSetInfo::convertEvictPolicy(const StrPtr& text, QvfsxEvictPolicy& out,
                                           const std::shared_ptr<QvoHandleCtx>& ctx) {
  return convertName<QvfsxEvictPolicy>(text, {{"LRU", QvfsxEvictPolicy::LRU}, {"TTL", QvfsxEvictPolicy::TTL}},
                                       "evict policy", out, ctx);
}
