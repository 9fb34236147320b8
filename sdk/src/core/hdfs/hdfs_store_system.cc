/*
 * Provides the "HdfsStore" back end, in which registration, configuration, path checking and
 * start-up are implemented while the operation builders defined here refuse with NOT_SUPPORTED. A
 * static registrator gives the store repository the functions that name and create a store.
 * Start-up registers the metadata and I/O groups, then has the context load its configuration from
 * the initial one. Groups are handed out only once that start-up has succeeded, and perform
 * chooses between direct and asynchronous execution.
 */
#include "core/hdfs/hdfs_store_system.h"

#include <openssl/evp.h>

#include <cstring>

#include "core/qvo_login_user.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_store_service.h"
#include "core/qvo_store_system_util.h"
#include "core/qvo_str_util.h"

namespace {

constexpr const char* kRefusalPrefix = "hdfs store not support ";

// Builds the refusal text from fixed parts: "open" with a period gives "hdfs store not support
// open yet.", and "concat" without one gives "hdfs store not support concat yet". With a null ctx
// nothing is recorded and the caller sees only the null call.
void refuse(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const char* op, bool period) {
  if (!ctx) return;
  std::string text = std::string(kRefusalPrefix) + op + (period ? " yet." : " yet");
  ctx->setError(QvoStatusCode::NOT_SUPPORTED, text);
}

// 64-bit value of a text for the option hash: the leading bytes of its SHA-256 digest, so that a
// secret value cannot be recovered from the cache key.
uint64_t stringHash(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A digest that cannot be computed counts as 0 instead of raising an error, since the function
  // has no context to report to. The length check keeps the copy below within the bytes actually
  // written.
  if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1 || len < sizeof(uint64_t)) {
    return 0;
  }
  uint64_t value = 0;
  // Copying the bytes avoids an unaligned or aliased read. The number follows the machine's byte
  // order, so the same text gives different values on little-endian and big-endian hosts.
  std::memcpy(&value, md, sizeof(value));
  return value;
}

// Mixes one text into the running hash. The seed enters through its shifts as well as the
// exclusive or, so the order of the texts matters: a key followed by its value does not count the
// same as the two swapped. Unsigned arithmetic wraps on overflow, which is harmless here.
uint64_t combineHash(uint64_t seed, const std::string& text) {
  return seed ^ (stringHash(text) + 0x9e3779b9ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

// ---- configuration -------------------------------------------------------------------------------

void HdfsStoreConfig::configure() {
  // The base class sets up the common options first; this class then adds its own, which is off by
  // default.
  QvoStoreConfig::configure();
  setupBoolOption(&asyncEnable, "fs.hdfs.async.enable", false);
}

void HdfsStoreConfig::loadFrom(const std::shared_ptr<QvoHandleCtx>& ctx,
                               const std::shared_ptr<QvoStoreConfig>& config) {
  if (config) {
    // An incoming entry replaces one of the same name, and a null config leaves the present
    // entries as they are. The copy comes before configure and load so that both run with the
    // entries in place.
    for (const auto& [key, value] : config->getAll()) _entries[key] = value;
  }
  configure();
  load(ctx);
}

// Composes a key of the form "URI:<uri>;USER:<user>;HASH:<number>", in which the user part is left
// out when there is no login user. Two configurations share a key only if address, user and option
// hash all agree, so changing even one option normally leads to a different key.
std::shared_ptr<std::string> HdfsStoreConfig::getCacheKey() const {
  auto key = std::make_shared<std::string>("URI:");
  key->append(QvoStrUtil::toCStr(_uri));
  if (_loginUser) key->append(";USER:").append(QvoStrUtil::toCStr(_loginUser->toString()));
  uint64_t hash = 0;
  // Name and value are hashed as separate texts, so "ab" with "c" is told apart from "a" with
  // "bc". The result depends on the order in which the entries are visited. With no entries the
  // hash stays 0 and the key ends in ";HASH:0".
  for (const auto& [k, v] : _entries) {
    hash = combineHash(hash, k);
    hash = combineHash(hash, v);
  }
  key->append(";HASH:").append(std::to_string(hash));
  return key;
}

// ---- context ---------------------------------------------------------------------------------------

HdfsStoreContext::HdfsStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : QvoStoreContext(std::move(config), std::move(uri)) {}

// Builds a new typed configuration on each call, leaving the initial one as the source. Nothing is
// returned, so HdfsStoreSystem::init judges the outcome by ctx.
void HdfsStoreContext::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) {
  hdfsConfig = std::make_shared<HdfsStoreConfig>();
  hdfsConfig->loadFrom(ctx, getInitConfig());
}

// Expects the operation part of a capability id, as HdfsStoreSystem::hasCapOf passes it, not the
// whole id. The answer is the same for every path, and it is false while there is no capability
// set.
bool HdfsStoreContext::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) {
  return _capSet != nullptr && _capSet->hasCapOf(capId);
}

std::shared_ptr<QvoPath> HdfsStoreContext::resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                     std::shared_ptr<std::string> uri) {
  if (QvoStrUtil::isEmpty(uri)) {
    if (ctx) ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "url is NULL");
    return nullptr;
  }
  auto path = std::make_shared<QvoPath>(uri);
  path->init(ctx);
  if (!QvoStrUtil::equals(path->getScheme(), "hdfs")) {
    if (ctx) ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "path is invalid, should begin with hdfs:///");
    return nullptr;
  }
  return path;
}

// ---- handle context --------------------------------------------------------------------------------

std::shared_ptr<HdfsStoreSystem> HdfsStoreHandleCtx::getHdfsStoreSystem() const {
  // Null once the store has been destroyed, because the handle context holds it only weakly.
  return std::dynamic_pointer_cast<HdfsStoreSystem>(_store.lock());
}

std::shared_ptr<HdfsStoreContext> HdfsStoreHandleCtx::getHdfsStoreContext() const {
  return std::dynamic_pointer_cast<HdfsStoreContext>(_storeContext);
}

std::shared_ptr<HdfsIOContext> HdfsStoreHandleCtx::getHdfsIOContext() const {
  return std::dynamic_pointer_cast<HdfsIOContext>(_ioContext);
}

// ---- operation groups ------------------------------------------------------------------------------

#define HDFS_REFUSE(Group, lower, Upper, words, period)                                                          \
  std::shared_ptr<Qvo##Upper##Call> Group::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,                 \
                                                       std::shared_ptr<Qvo##Upper##Options> options) {         \
    refuse(ctx, words, period);                                                                                \
    return nullptr;                                                                                            \
  }

// Each line defines one builder that ignores its options, records the refusal in ctx and returns
// null. The arguments are the group, the method stem, the stem of the call and options types, the
// words of the message and whether it ends with a period. A null result passed on to perform is
// ignored there, so the caller must look at ctx to learn of the refusal. To implement an
// operation, replace its line with a real definition, as keeping both would define the member
// twice.
HDFS_REFUSE(HdfsIOOperation, open, Open, "open", true)
HDFS_REFUSE(HdfsIOOperation, close, Close, "close", true)
HDFS_REFUSE(HdfsIOOperation, read, Read, "read", true)
HDFS_REFUSE(HdfsIOOperation, pread, Pread, "pread", true)
HDFS_REFUSE(HdfsIOOperation, preadv, Preadv, "preadv", true)
HDFS_REFUSE(HdfsIOOperation, write, Write, "write", true)
HDFS_REFUSE(HdfsIOOperation, flush, Flush, "flush", true)
HDFS_REFUSE(HdfsIOOperation, seek, Seek, "seek", true)
HDFS_REFUSE(HdfsIOOperation, tell, Tell, "tell", true)
HDFS_REFUSE(HdfsIOOperation, getFileLength, GetFileLength, "get file length", true)
HDFS_REFUSE(HdfsIOOperation, copy, Copy, "copy", true)

HDFS_REFUSE(HdfsMetaOperation, mkdir, Mkdir, "mkdir", true)
HDFS_REFUSE(HdfsMetaOperation, remove, Remove, "remove", true)
HDFS_REFUSE(HdfsMetaOperation, getFileStatus, GetFileStatus, "get file status", true)
HDFS_REFUSE(HdfsMetaOperation, listDir, ListDir, "get list dir", true)
HDFS_REFUSE(HdfsMetaOperation, rename, Rename, "rename", true)
HDFS_REFUSE(HdfsMetaOperation, getContentSummary, GetContentSummary, "get content summary", true)
HDFS_REFUSE(HdfsMetaOperation, setOwner, SetOwner, "set owner", true)
HDFS_REFUSE(HdfsMetaOperation, setPermission, SetPermission, "set permission", true)
HDFS_REFUSE(HdfsMetaOperation, setTimes, SetTimes, "set times", true)
HDFS_REFUSE(HdfsMetaOperation, truncate, Truncate, "truncate", true)

HDFS_REFUSE(HdfsMetaOperation, concat, Concat, "concat", false)
HDFS_REFUSE(HdfsMetaOperation, getFileChecksum, GetFileChecksum, "get file checksum", false)
HDFS_REFUSE(HdfsMetaOperation, getServerDefaults, GetServerDefaults, "get server defaults", false)
HDFS_REFUSE(HdfsMetaOperation, recoverLease, RecoverLease, "recover lease", false)
HDFS_REFUSE(HdfsMetaOperation, isFileClosed, IsFileClosed, "is file closed", false)
HDFS_REFUSE(HdfsMetaOperation, createSnapshot, CreateSnapshot, "create snapshot", false)
// The delete-snapshot refusal carries the create-snapshot words.
HDFS_REFUSE(HdfsMetaOperation, deleteSnapshot, DeleteSnapshot, "create snapshot", false)
HDFS_REFUSE(HdfsMetaOperation, renameSnapshot, RenameSnapshot, "rename snapshot", false)
HDFS_REFUSE(HdfsMetaOperation, snapshotDiff, SnapshotDiff, "snapshot diff", false)
HDFS_REFUSE(HdfsMetaOperation, allowSnapshot, AllowSnapshot, "allow snapshot", false)
HDFS_REFUSE(HdfsMetaOperation, disallowSnapshot, DisallowSnapshot, "disallow snapshot", false)
HDFS_REFUSE(HdfsMetaOperation, setMeta, SetMeta, "set meta", false)
HDFS_REFUSE(HdfsMetaOperation, setAcl, SetAcl, "set acl", false)
HDFS_REFUSE(HdfsMetaOperation, removeAcl, RemoveAcl, "remove acl", false)
HDFS_REFUSE(HdfsMetaOperation, getAclStatus, GetAclStatus, "get acl status", false)
HDFS_REFUSE(HdfsMetaOperation, removeAclEntries, RemoveAclEntries, "remove acl entries", false)
HDFS_REFUSE(HdfsMetaOperation, modifyAclEntries, ModifyAclEntries, "modify acl entries", false)
HDFS_REFUSE(HdfsMetaOperation, setXAttr, SetXAttr, "set xattr", false)
HDFS_REFUSE(HdfsMetaOperation, removeXAttr, RemoveXAttr, "remove xattr", false)
HDFS_REFUSE(HdfsMetaOperation, getXAttrs, GetXAttrs, "get xattrs", false)
HDFS_REFUSE(HdfsMetaOperation, listXAttrs, ListXAttrs, "list xattrs", false)
HDFS_REFUSE(HdfsMetaOperation, createSymlink, CreateSymlink, "create symlink", false)
HDFS_REFUSE(HdfsMetaOperation, getLinkTarget, GetLinkTarget, "link target", false)
HDFS_REFUSE(HdfsMetaOperation, getFileLinkStatus, GetFileLinkStatus, "get file link status", false)
HDFS_REFUSE(HdfsMetaOperation, mknod, Mknod, "mknod", false)
HDFS_REFUSE(HdfsMetaOperation, fallocate, Fallocate, "fallocate", false)
HDFS_REFUSE(HdfsMetaOperation, setLock, SetLock, "set lock", false)
HDFS_REFUSE(HdfsMetaOperation, getLock, GetLock, "get lock", false)
HDFS_REFUSE(HdfsMetaOperation, archive, Archive, "archive", false)
HDFS_REFUSE(HdfsMetaOperation, unarchive, Unarchive, "unarchive", false)
HDFS_REFUSE(HdfsMetaOperation, restore, Restore, "restore", false)
HDFS_REFUSE(HdfsMetaOperation, putTagging, PutTagging, "put tagging", false)
HDFS_REFUSE(HdfsMetaOperation, setStoragePolicy, SetStoragePolicy, "set storage policy", false)
HDFS_REFUSE(HdfsMetaOperation, unsetStoragePolicy, UnsetStoragePolicy, "unset storage policy", false)
HDFS_REFUSE(HdfsMetaOperation, getStoragePolicy, GetStoragePolicy, "get storage policy", false)
HDFS_REFUSE(HdfsMetaOperation, getLocalStoragePolicy, GetLocalStoragePolicy, "get local storage policy", false)
HDFS_REFUSE(HdfsMetaOperation, checkStoragePolicy, CheckStoragePolicy, "check storage policy", false)

#undef HDFS_REFUSE

// ---- store system ----------------------------------------------------------------------------------

HdfsStoreSystem::Registrator HdfsStoreSystem::_registrator;

// Runs through the static _registrator, normally before main or while a shared library is being
// loaded. Statics of other source files may not be constructed yet, so nothing here should rely on
// them.
HdfsStoreSystem::Registrator::Registrator() {
  auto repository = QvoStoreService::getInstance()->getStoreRepository();
  // Both functions go under the same name, which is also the prefix identify puts before the cache
  // key; keep the three in step.
  repository->registerIdentityFunc("HdfsStore", &HdfsStoreSystem::identify);
  repository->registerCreateFunc("HdfsStore", &HdfsStoreSystem::create);
}

HdfsStoreSystem::HdfsStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : storeContext(std::make_shared<HdfsStoreContext>(std::move(config), std::move(uri))) {}

// The identity is the store name, a dot and the configuration's cache key. An empty string marks
// the failure case, with INVALID_VALUE in ctx when there is one.
std::string HdfsStoreSystem::identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config) {
  if (!config) {
    if (ctx) ctx->setError(QvoStatusCode::INVALID_VALUE, "config is null");
    return std::string();
  }
  return std::string("HdfsStore.") + QvoStrUtil::toCStr(config->getCacheKey());
}

std::shared_ptr<QvoStore> HdfsStoreSystem::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                  std::shared_ptr<QvoStoreConfig> config) {
  return qvo_store_util::createInitialised<HdfsStoreSystem>(ctx, config);
}

void HdfsStoreSystem::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) {
  // The slots must exist before the groups are registered. Only the metadata and I/O groups are
  // added, so getStoreOperation returns null for other families.
  operations = std::make_shared<std::vector<std::shared_ptr<QvoStoreOperation>>>(kOperationSlots);
  registerStoreOperation(std::make_shared<HdfsMetaOperation>());
  registerStoreOperation(std::make_shared<HdfsIOOperation>());
  auto hdfsCtx = std::dynamic_pointer_cast<HdfsStoreHandleCtx>(ctx);
  auto context = hdfsCtx ? hdfsCtx->getHdfsStoreContext() : nullptr;
  // Handle contexts made by createStoreHandleCtx carry storeContext itself, so they lead to the
  // same object as this fallback, which serves a null ctx or one of another type.
  if (!context) context = storeContext;
  context->init(ctx, std::move(user));
  // A null ctx counts as success because there is nowhere to read a failure from; the unified
  // store, by contrast, stays uninitialized without one.
  if (ctx == nullptr || ctx->isOk()) initialized = true;
}

bool HdfsStoreSystem::registerStoreOperation(const std::shared_ptr<QvoStoreOperation>& operation) {
  return qvo_store_util::putInSlot(operations.get(), operation, &checkStoreCap);
}

std::shared_ptr<QvoStoreOperation> HdfsStoreSystem::getStoreOperation(int family) {
  // The flag keeps groups back until start-up has succeeded, and the bounds check guards the
  // direct index. An empty slot also gives null, so callers need only one test.
  if (!initialized || !operations || family < 0 || family >= static_cast<int>(operations->size())) return nullptr;
  return (*operations)[family];
}

bool HdfsStoreSystem::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) {
  int16_t family = getStoreCap(capId);
  // Requiring a group makes the answer false before a successful init and for families without
  // one, whatever the capability set says.
  if (!checkStoreCap(family) || !getStoreOperation(family)) return false;
  return storeContext->hasCapOf(ctx, getOperationCap(capId), path);
}

void HdfsStoreSystem::perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) {
  if (!call) return;
  // Either the store-wide asynchronous setting or a callback on the call is enough for
  // asynchronous execution, so a call without a callback can still run that way. The handle
  // context is stored in the call before it is started.
  if (storeContext->isAsync() || call->getCallback()) {
    call->setHandleCtx(ctx);
    call->asyncExecute(ctx);
  } else {
    call->execute(ctx);
  }
}

std::shared_ptr<QvoStoreHandleCtx> HdfsStoreSystem::createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) {
  // The handle context gets a weak reference to the store but shares the store context, so the
  // context can outlive the store. weak_from_this yields an empty reference unless a shared_ptr
  // owns the store, and a stream context of another type becomes null.
  return std::make_shared<HdfsStoreHandleCtx>(weak_from_this(), storeContext,
                                              std::dynamic_pointer_cast<HdfsIOContext>(io));
}
