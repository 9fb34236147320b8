/*
 * Carries out the cache's file store operations as requests of an object-store client. The usual
 * path is: take a client context, build an options object, address it by URL text or by bucket and
 * key, add the credential, run the call, copy the results into the caller's options record, and
 * turn the client's outcome into the cache's context with toHandleCtx. initStoreSystem has to
 * succeed first, because it creates the client system and the three operation objects the requests
 * go through. The flavour's s3 flag switches between an S3 store and the vendor store, which
 * differ in the settings sent, the results read back and how uploads and reads are run.
 */
#include "filestore/qvfsx_object_file_store.h"

#include <string>
#include <utility>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_system.h"
#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_resolved_path_info.h"
#include "core/qvcom_util.h"
#include "core/qvdc_utils.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_object_operation.h"
#include "core/qvo_path.h"
#include "core/qvo_store.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_records_proto.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_file_store_op_context.h"
#include "format/qvfsx_path.h"
#include "runtime/coro/sync_await.h"
#include "runtime/http/client.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

StrPtr str(const std::string& text) { return std::make_shared<std::string>(text); }
std::string textOf(const QvfsxPathPtr& path) { return path ? path->toString() : std::string("<null>"); }

// The cache reads a host as "<bucket>.<endpoint>" at its first "."; the object-store client splits
// a host only on the known service domains and takes any other host whole as the bucket. A path
// whose endpoint the client would not split off goes to it as "<scheme>://<bucket><path>", its
// endpoint through the store's settings.
bool needsShortForm(const QvfsxPath& path) {
  // An invalid path, or one in which the cache itself found no endpoint, has nothing to move into
  // the settings and keeps its full text.
  if (!path.isValid() || path.getEndpoint().empty()) return false;
  QvoSharedString bucket;
  QvoSharedString endpoint;
  // The client's own parser is asked, so the answer matches what the client will do. For the host
  // "b.store.local" the cache reads bucket "b" and endpoint "store.local"; if the parser leaves
  // the endpoint empty, it took the whole host as the bucket and the short form is needed.
  QvdcUtils::parseAuthority(str(path.getHost()), bucket, endpoint);
  return QvoStrUtil::isEmpty(endpoint);
}

// There is no slash at the end, because clientText appends a raw path that brings its own.
std::string shortRootOf(const QvfsxPath& path) { return path.getScheme() + "://" + path.getBucket(); }

StrPtr textPtr(const QvfsxPathPtr& path) { return QvfsxObjectFileStore::clientText(path); }

// Names the client gives back for `path`, in the cache's form of its root: the root forms are
// worked out once for all the names of a listing.
class CacheNames {
 public:
  // A null path, or one the client reads correctly, turns the translation off, and names then pass
  // through as the same pointer.
  explicit CacheNames(const QvfsxPathPtr& path) : _short(path && needsShortForm(*path)) {
    if (_short) {
      _shortRoot = shortRootOf(*path);
      _root = path->getRoot();
    }
  }

  StrPtr operator()(const StrPtr& name) const {
    if (!_short || !name) return name;
    // Comparing from position 0 is within range even for a name shorter than the root; such a name
    // just compares unequal and is returned as it came.
    if (name->compare(0, _shortRoot.size(), _shortRoot) != 0) return name;
    if (name->size() > _shortRoot.size() && (*name)[_shortRoot.size()] != '/') return name;
    auto out = std::make_shared<std::string>();
    out->reserve(_root.size() + name->size() - _shortRoot.size());
    out->append(_root).append(*name, _shortRoot.size(), std::string::npos);
    return out;
  }

 private:
  bool _short;
  std::string _shortRoot;
  std::string _root;
};

// Works out the roots anew on each use, which suits a single name; a loop over names should hold
// one CacheNames, as listDirectory does.
StrPtr cacheName(const QvfsxPathPtr& path, const StrPtr& name) { return CacheNames(path)(name); }
// For a null path this and keyOf give a pointer to an empty string, so the client's setters do not
// receive a null pointer.
StrPtr bucketOf(const QvfsxPathPtr& path) { return str(path ? path->getBucket() : std::string()); }
StrPtr keyOf(const QvfsxPathPtr& path) { return str(path ? path->getKey() : std::string()); }
const char* flag(bool b) { return b ? "1" : "0"; }
std::string printable(const StrPtr& s) { return s ? *s : std::string("<null>"); }

// Refusal of a missing options record the operation needs; nothing is sent.
bool requireOptions(QvfsxCtxRef ctx, const void* options, const char* op) {
  if (options != nullptr) {
    return true;
  }
  // A fresh context comes first, so that the caller may pass a null one and no earlier outcome
  // stays mixed with the refusal.
  ctx = std::make_shared<QvoHandleCtx>();
  ctx->setError(QvfsxErrorCode::kInvalidArgument, std::string(op) + ": options are required");
  return false;
}

// Addresses an object request and returns the same options object, so that creating and addressing
// fit into one expression. Bucket and key are set separately here, which is why object requests
// need no clientText.
template <typename SdkOptions>
std::shared_ptr<SdkOptions> onObject(std::shared_ptr<SdkOptions> o, const QvfsxPathPtr& path) {
  o->setBucket(bucketOf(path));
  o->setObjectKey(keyOf(path));
  return o;
}

// Status of a path (getStatus, getLinkStatus) or of a listing entry into an inode record.
void fillFromStatus(QvfsxInodeInfo& inode, const QvoFileStatus& status, bool symlinkType) {
  // The directory test goes first and wins over a link. With symlinkType false a link is recorded
  // as a plain file: getStatus passes false, and listDirectory passes true for the vendor store
  // only. Name and version are left to the caller, as getStatus and listDirectory treat them
  // differently.
  if (status.isDir()) {
    inode.setType(QvfsxFileletType::Directory);
  } else if (symlinkType && status.isSymlink()) {
    inode.setType(QvfsxFileletType::Symlink);
  } else {
    inode.setType(QvfsxFileletType::File);
  }
  inode.setState(QvfsxFileState::FINALIZED);
  inode.setSize(status.length);
  inode.setMtime(status.mtime);
  inode.setEtag(status.etag);
}

}  // namespace

// Keeps the root address and nothing more; the client system comes into being in initStoreSystem,
// which needs this address.
QvfsxObjectFileStore::QvfsxObjectFileStore(std::shared_ptr<std::string> rootUri) : _rootUri(std::move(rootUri)) {}

QvfsxObjectFileStore::~QvfsxObjectFileStore() = default;

// Resets the context only; the client system and its operations stay usable afterwards.
void QvfsxObjectFileStore::cleanup(QvfsxCtxRef ctx) { ctx = std::make_shared<QvoHandleCtx>(); }

void QvfsxObjectFileStore::isObject(QvfsxCtxRef ctx, bool& out) {
  ctx = std::make_shared<QvoHandleCtx>();
  out = true;
}

bool QvfsxObjectFileStore::hasCapOf(QvfsxCtxRef, const QvfsxPathPtr& path, int32_t capability) {
  // This test has to come before createObjHandleCtx, which dereferences the client system. Before
  // initialisation the answer is therefore a plain false, and the caller's context is not touched
  // in either case.
  if (_storeSystem == nullptr) {
    return false;
  }
  return _storeSystem->hasCapOf(createObjHandleCtx(), capability, textPtr(path));
}

QvfsxObjectFileStore::SdkCtxPtr QvfsxObjectFileStore::createObjHandleCtx() {
  // Requires that initStoreSystem has created the client system. Operations take a client context
  // of their own here, so that the outcome of one request does not end up in another's.
  return _storeSystem->createStoreHandleCtx(nullptr);
}

void QvfsxObjectFileStore::toHandleCtx(QvfsxCtxRef ctx, const SdkCtxPtr& sdkCtx) {
  if (ctx == nullptr) {
    ctx = std::make_shared<QvoHandleCtx>();
  }
  // Clearing first removes whatever an earlier operation left in a reused context; with a null
  // client context the result is just the cleared one.
  ctx->clear();
  if (sdkCtx != nullptr) {
    // This runs for a successful client context too, so a success reaches the caller as one
    // through fromDeps translating the client's success code. A new client code needs its
    // translation there, not here.
    ctx->setError(QvfsxErrorCodeParser::fromDeps(sdkCtx->getErrCode()), sdkCtx->getErrMsg());
  }
}

void QvfsxObjectFileStore::setCredential(QvoOperationOptions& sdkOptions, const QvfsxOpContextPtr& opContext) {
  // Without an operation context the options keep the provider settings they were created with.
  // Callers whose options record is optional pass null here for that reason.
  if (opContext != nullptr) {
    sdkOptions.setProviderOptions(opContext->getCredential());
  }
}

StrPtr QvfsxObjectFileStore::clientText(const QvfsxPathPtr& path) {
  // A null path becomes empty text instead of a null pointer, so the request is still formed and
  // the client judges it.
  if (!path) return str(std::string());
  if (!needsShortForm(*path)) return str(path->toString());
  return str(shortRootOf(*path) + path->getRawPath());
}

// Only the exact raw path "/" counts; a null path or an empty raw path does not. A bucket's root
// has no object key to ask about, so exists, getStatus and getMeta answer it without a request.
bool QvfsxObjectFileStore::isRoot(const QvfsxPathPtr& path) { return path != nullptr && path->getRawPath() == "/"; }

// Describes the root as a finished, empty directory without asking the store. The path is
// dereferenced, so callers test isRoot first, which is false for null. No ETag is set, which
// isIncomplete accepts for a directory.
void QvfsxObjectFileStore::answerRoot(QvfsxCtxRef ctx, const QvfsxPathPtr& path, QvfsxInodeInfo& inode) {
  inode.setName(str(path->toString()));
  inode.setParentId(str("0"));
  inode.setType(QvfsxFileletType::Directory);
  inode.setState(QvfsxFileState::FINALIZED);
  inode.setMtime(0);
  inode.setSize(0);
  ctx = std::make_shared<QvoHandleCtx>();
}

// The order matters: the settings are converted, completed with the endpoint and only then given
// to the client system, which must exist before a client context can be made for its init. When
// init fails, the operation pointers are not assigned and the caller finds the reason in the
// context, so no request may follow.
void QvfsxObjectFileStore::initStoreSystem(QvfsxCtxRef ctx, const std::shared_ptr<QvfsxFileStoreConf>& conf,
                                           const StrPtr& schemeWord) {
  ctx = std::make_shared<QvoHandleCtx>();
  auto converted = QvfsxFileStoreBase::getQvoOptionsFromFileStoreConf(conf, schemeWord);
  _storeConfig = std::make_shared<QvdcStoreConfig>();
  for (const auto& [key, value] : converted->getAll()) {
    _storeConfig->setString(key, value);
  }
  auto sdkRoot = _rootUri;
  // The parsed root lives only as long as this block; what is needed later is copied into the
  // settings and sdkRoot.
  if (QvfsxPath root(_rootUri); needsShortForm(root)) {
    // The bucket's endpoint as the cache read it, unless the settings name one.
    const std::string scheme = "fs." + root.getScheme() + ".";
    const std::string bucketKey = scheme + "bucket." + root.getBucket() + ".endpoint";
    // Three settings take precedence over the endpoint in the root address: one for this bucket,
    // one for the scheme and the shared one. For the scheme "s3" and the bucket "b" the first two
    // are "fs.s3.bucket.b.endpoint" and "fs.s3.endpoint". If none is present, the bucket's own key
    // is filled in, so that other buckets of the scheme are not affected.
    if (!_storeConfig->contains(bucketKey) && !_storeConfig->contains(scheme + "endpoint") &&
        !_storeConfig->contains(std::string(QvdcStoreConfig::kSharedPrefix) + "endpoint")) {
      _storeConfig->setString(bucketKey, root.getEndpoint());
    }
    // The client gets its root in the same short form clientText later gives to paths, so root and
    // paths name the same bucket.
    sdkRoot = str(shortRootOf(root));
  }
  _storeSystem = std::make_shared<QvdcStoreSystem>(_storeConfig, sdkRoot);
  auto sdkCtx = createObjHandleCtx();
  _storeSystem->init(sdkCtx, nullptr);
  if (sdkCtx->isOk()) {
    // The casts are checked at run time: an operation object of another type gives a null pointer
    // here, not an error in the context.
    _objectOperation = std::dynamic_pointer_cast<QvoObjectOperation>(_storeSystem->getStoreOperation(3));
    _metaOperation = std::dynamic_pointer_cast<QvoMetaOperation>(_storeSystem->getStoreOperation(1));
    _ioOperation = std::dynamic_pointer_cast<QvoIOOperation>(_storeSystem->getStoreOperation(2));
  }
  toHandleCtx(ctx, sdkCtx);
}

// ---- namespace operations ----

void QvfsxObjectFileStore::mkdirs(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<MkdirOptions> options) {
  VLOG(99) << "Create " << _flavour.word << " directory " << textOf(path);
  CommonTimer timer;
  auto sdk = createObjHandleCtx();
  auto o = _metaOperation->mkdirOptions(sdk);
  o->setPath(textPtr(path));
  // The options record is optional here because nothing but the credential is taken from it.
  setCredential(*o, options ? options->opContext : nullptr);
  runCall(sdk, _metaOperation->mkdirCall(sdk, o), kMetaTimeoutMs);
  if (sdk->isOk()) {
    VLOG(99) << "Successfully create " << _flavour.word << " directory " << textOf(path) << " time "
             << timer.elapsed2();
  }
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::exists(QvfsxCtxRef ctx, const QvfsxPathPtr& path, bool& out,
                                  std::shared_ptr<ExistOptions> options) {
  VLOG(99) << "Check object exist " << textOf(path);
  CommonTimer timer;
  if (isRoot(path)) {
    // The root counts as present without a request, and the context is replaced so that an earlier
    // error does not contradict the answer.
    ctx = std::make_shared<QvoHandleCtx>();
    out = true;
    return;
  }
  auto sdk = createObjHandleCtx();
  auto o = _metaOperation->getFileStatusOptions(sdk);
  o->setPath(textPtr(path));
  setCredential(*o, options ? options->opContext : nullptr);
  runCall(sdk, _metaOperation->getFileStatusCall(sdk, o), kMetaTimeoutMs);
  // The answer says only whether the status request succeeded. A false can have several causes,
  // and the error that toHandleCtx puts into the context is the place to tell them apart.
  out = sdk->isOk();
  VLOG(99) << "Successfully check object " << textOf(path) << " exist " << flag(out) << " time " << timer.elapsed2();
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::remove(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<RemoveFSOptions> options) {
  // The record is dereferenced from the next line on, so this refusal must stay first.
  if (!requireOptions(ctx, options.get(), "remove")) return;
  VLOG(99) << "Remove " << _flavour.word << " path " << textOf(path) << " recursive " << flag(options->recursive)
           << " ignoreHidden " << flag(options->ignoreHidden);
  CommonTimer timer;
  auto sdk = createObjHandleCtx();
  auto o = _metaOperation->removeOptions(sdk);
  o->setPath(textPtr(path));
  o->setRecursive(options->recursive);
  o->setIgnoreHidden(options->ignoreHidden);
  o->setDeleteWithVersions(options->deleteWithVersions);
  setCredential(*o, options->opContext);
  runCall(sdk, _metaOperation->removeCall(sdk, o), kMetaTimeoutMs);
  if (sdk->isOk()) {
    VLOG(99) << "Successfully remove " << _flavour.word << " path " << textOf(path) << " recursive "
             << flag(options->recursive) << " ignoreHidden " << flag(options->ignoreHidden) << " time "
             << timer.elapsed2();
  } else if (!_flavour.s3) {
    VLOG(1) << "Failed to remove path " << textOf(path);
  }
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::rename(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
                                  std::shared_ptr<RenameFSOptions> options) {
  if (!requireOptions(ctx, options.get(), "rename")) return;
  // An atomic rename takes three things: the vendor store, a rename context, and that context
  // asking for it. For an S3 store the value is false even when the caller asked, and the log line
  // below shows this effective value.
  const bool atomic = !_flavour.s3 && options->renameContext != nullptr && options->renameContext->isAtomicRename();
  VLOG(99) << "Rename " << _flavour.word << " path " << textOf(src) << " to " << textOf(dst) << " atomic rename "
           << flag(atomic);
  CommonTimer timer;
  auto sdk = createObjHandleCtx();
  auto o = _metaOperation->renameOptions(sdk);
  o->setOldPath(textPtr(src));
  o->setNewPath(textPtr(dst));
  o->setAppendName(options->appendName);
  o->setIgnoreHidden(options->ignoreHidden);
  // These three settings go to the vendor store only; with an S3 store the caller's batch size and
  // prefix move have no effect.
  if (!_flavour.s3) {
    o->setAtomic(atomic);
    o->setBatchSize(options->batchSize);
    o->setPrefixMove(options->prefixMove);
  }
  setCredential(*o, options->opContext);
  // Rename runs under the data time limit, whereas mkdirs and remove use the metadata one. In an
  // object store a rename can mean copying many objects, so it may take far longer than a lookup.
  runCall(sdk, _metaOperation->renameCall(sdk, o), kDataTimeoutMs);
  if (sdk->isOk()) {
    VLOG(99) << "Successfully rename " << _flavour.word << " path " << textOf(src) << " to " << textOf(dst) << " time "
             << timer.elapsed2();
  }
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::copy(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
                                std::shared_ptr<CopyObjectOptions> options) {
  VLOG(99) << "Copy " << _flavour.word << " from " << textOf(src) << " to " << textOf(dst);
  CommonTimer timer;
  auto sdk = createObjHandleCtx();
  auto o = _objectOperation->copyObjectOptions(sdk);
  // Source and destination carry their own buckets, so a copy may cross buckets; the one
  // credential set below has to be valid for both sides.
  o->setSrcBucket(bucketOf(src));
  o->setDstBucket(bucketOf(dst));
  o->setSrcObjectKey(keyOf(src));
  o->setDstObjectKey(keyOf(dst));
  setCredential(*o, options ? options->opContext : nullptr);
  runCall(sdk, _objectOperation->copyObjectCall(sdk, o), kMetaTimeoutMs);
  if (sdk->isOk()) {
    VLOG(99) << "Success copy " << _flavour.word << " from " << textOf(src) << " to " << textOf(dst) << ", time "
             << timer.elapsed2();
  }
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::getStatus(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                     std::shared_ptr<GetStatusOptions> options) {
  if (!requireOptions(ctx, options.get(), "getStatus")) return;
  // statusKind selects the request: 1 takes the object's metadata, 2 its head with the checksums,
  // and other values the file status below. The two branches do their own root handling and set
  // the context themselves, so nothing may follow them here.
  if (options->statusKind == 1) {
    getMeta(ctx, path, options);
    return;
  }
  if (options->statusKind == 2) {
    getHeadObject(ctx, path, options);
    return;
  }
  VLOG(99) << "Get " << _flavour.word << " status " << textOf(path) << ", lsExtended " << flag(options->lsExtended);
  CommonTimer timer;
  if (isRoot(path)) {
    answerRoot(ctx, path, options->inode);
    return;
  }
  auto sdk = createObjHandleCtx();
  auto o = _metaOperation->getFileStatusOptions(sdk);
  o->setPath(textPtr(path));
  if (!_flavour.s3) {
    o->setLsExtended(options->lsExtended);
  }
  setCredential(*o, options->opContext);
  auto call = _metaOperation->getFileStatusCall(sdk, o);
  runCall(sdk, call, kMetaTimeoutMs);
  if (sdk->isOk()) {
    auto status = call->getResult();
    if (status == nullptr) {
      // A success without a status would leave the caller reading an inode that was never filled,
      // so it is turned into an error before toHandleCtx passes the outcome on.
      sdk->setError(3005, "file status call answered no status");
    } else {
      QvfsxInodeInfo& inode = options->inode;
      if (!_flavour.s3) {
        // The requested path names a directory, and also a file whose status carries no path.
        // Otherwise the client's name is used, brought back from the short form by cacheName. With
        // an S3 store the name already in the record stays.
        inode.setName(status->isDir() || status->path == nullptr ? str(path->toString())
                                                                 : cacheName(path, status->path->toString()));
      }
      fillFromStatus(inode, *status, false);
      inode.setDirectChildrenLoaded(true);
      // An absent version leaves the inode's version field as it was instead of overwriting it
      // with nothing.
      if (!QvoStrUtil::isEmpty(status->versionId)) {
        inode.setVersionId(status->versionId);
      }
      VLOG(99) << "Finish get " << _flavour.word << " status, path " << textOf(path) << ", extend "
               << flag(options->lsExtended) << ", inode info " << inode << ", time " << timer.elapsed2();
    }
  }
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::getMeta(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                   std::shared_ptr<GetStatusOptions> options) {
  if (!requireOptions(ctx, options.get(), "getMeta")) return;
  VLOG(99) << "Get " << _flavour.word << " metadata " << textOf(path);
  CommonTimer timer;
  if (isRoot(path)) {
    answerRoot(ctx, path, options->inode);
    return;
  }
  auto sdk = createObjHandleCtx();
  QvfsxInodeInfo& inode = options->inode;
  // Both branches below collect into these locals, so that the inode is filled in one place and
  // stays untouched when the request fails.
  int64_t size = 0;
  int64_t mtime = 0;
  StrPtr etag;
  StrPtr versionId;
  // A separate flag is needed because 0 is a legitimate size, so the values themselves cannot show
  // whether a reply arrived.
  bool answered = false;
  if (_flavour.s3) {
    // S3 has no metadata request of its own: the head request answers.
    auto o = onObject(_objectOperation->headObjectOptions(sdk), path);
    setCredential(*o, options->opContext);
    auto call = _objectOperation->headObjectCall(sdk, o);
    runCall(sdk, call, kMetaTimeoutMs);
    if (sdk->isOk() && call->getResult() != nullptr) {
      auto r = call->getResult();
      size = r->getSize(), mtime = r->getLastModified(), etag = r->getEtag(), answered = true;
    }
  } else {
    auto o = onObject(_objectOperation->getObjectMetaOptions(sdk), path);
    setCredential(*o, options->opContext);
    auto call = _objectOperation->getObjectMetaCall(sdk, o);
    runCall(sdk, call, kMetaTimeoutMs);
    if (sdk->isOk() && call->getResult() != nullptr) {
      auto r = call->getResult();
      // The version is read in this branch only; for an S3 store it stays null and the inode's
      // version is left alone further down.
      size = r->getSize(), mtime = r->getLastModified(), versionId = r->getVersionId(), answered = true;
      // A missing ETag is stored as an empty string, so the inode does not receive a null pointer
      // from this branch.
      etag = str(r->getEtag() ? *r->getEtag() : std::string());
    }
  }
  // Without this step a call that succeeded but brought no result would pass as an object of size
  // 0 with time 0.
  if (sdk->isOk() && !answered) {
    sdk->setError(3005, "object metadata call answered no result");
  }
  if (sdk->isOk()) {
    VLOG(99) << "Find path " << textOf(path) << " in bucket " << path->getBucket();
    inode.setName(str(path->toString()));
    inode.setType(QvfsxFileletType::File);
    inode.setState(QvfsxFileState::FINALIZED);
    inode.setSize(size);
    inode.setMtime(mtime);
    inode.setEtag(etag);
    if (!QvoStrUtil::isEmpty(versionId)) {
      inode.setVersionId(versionId);
    }
    VLOG(99) << "Successfully get " << _flavour.word << " metadata, path " << textOf(path) << ", inode info " << inode
             << ", time " << timer.elapsed2();
  }
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::getHeadObject(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                         std::shared_ptr<GetStatusOptions> options) {
  if (!requireOptions(ctx, options.get(), "getHeadObject")) return;
  VLOG(99) << "Get " << _flavour.word << " headObject " << textOf(path);
  CommonTimer timer;
  if (isRoot(path)) {
    answerRoot(ctx, path, options->inode);
    if (!_flavour.s3) {
      return;
    }
    // The S3 store still asks the bucket; its status replaces the root's.
  }
  auto sdk = createObjHandleCtx();
  auto o = onObject(_objectOperation->headObjectOptions(sdk), path);
  setCredential(*o, options->opContext);
  auto call = _objectOperation->headObjectCall(sdk, o);
  runCall(sdk, call, kMetaTimeoutMs);
  // The results go into the checksum and position fields of the options, not into the inode. A
  // failure leaves these fields as the caller set them.
  if (sdk->isOk() && call->getResult() != nullptr) {
    auto r = call->getResult();
    options->crc32 = r->getChecksumCrc32();
    options->crc64 = r->getChecksumCrc64();
    options->nextPosition = r->getNextPosition();
    VLOG(99) << "Successfully get " << _flavour.word << " headObject, path " << textOf(path) << ", time "
             << timer.elapsed2();
  }
  // For the root of an S3 store this overwrites the success answerRoot put into the context, while
  // the inode filled there stays.
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::listDirectory(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                         std::shared_ptr<ListDirOptions> options) {
  if (!requireOptions(ctx, options.get(), "listDirectory")) return;
  VLOG(99) << "List " << _flavour.word << " path " << textOf(path) << " recursive " << flag(options->recursive)
           << " detail " << flag(options->detail);
  CommonTimer timer;
  auto sdk = createObjHandleCtx();
  auto o = _metaOperation->listDirOptions(sdk);
  o->setPath(textPtr(path));
  // One call fetches one page. To go on, the caller passes the nextMarker of this page back as the
  // marker of the next call, with the other settings unchanged.
  o->setRecursive(options->recursive);
  o->setDetail(options->detail);
  o->setMaxKeys(options->maxKeys);
  if (options->marker != nullptr) {
    o->setMarker(options->marker);
  }
  setCredential(*o, options->opContext);
  auto call = _metaOperation->listDirCall(sdk, o);
  runCall(sdk, call, kDataTimeoutMs);
  if (sdk->isOk()) {
    auto result = call->getResult();
    if (result != nullptr && result->getFileStatuses() != nullptr) {
      // Built once ahead of the loop, so that a long listing does not parse the host again for
      // each name.
      const CacheNames names(path);
      for (const auto& status : *result->getFileStatuses()) {
        if (status == nullptr) continue;
        auto inode = std::make_shared<QvfsxInodeInfo>();
        inode->setName(status->path ? names(status->path->toString()) : str(""));
        fillFromStatus(*inode, *status, !_flavour.s3);
        // Entries are appended and the vector is not emptied first, so a caller can gather several
        // pages in one record but must clear it before an unrelated listing.
        options->result.push_back(inode);
      }
    }
    // nextMarker is written for a truncated page only; on the last page it keeps what it held, so
    // a caller reusing the record should reset it before each call.
    if (result != nullptr && result->isTruncated()) {
      // The plain marker has priority, and the continuation token stands in when the reply has
      // none. Both travel through the same field, so the caller need not know which one it got.
      auto next = result->getNextMarker() ? result->getNextMarker() : result->getNextContinuationToken();
      options->nextMarker = next ? next : str("");
    }
    VLOG(99) << "Successfully list " << _flavour.word << " path " << textOf(path) << " recursive "
             << flag(options->recursive) << " detail " << flag(options->detail) << " time " << timer.elapsed2();
  }
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::getContentSummary(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                             std::shared_ptr<GetContentSummaryOptions> options) {
  if (!requireOptions(ctx, options.get(), "getContentSummary")) return;
  auto summary = options->summary;
  auto sdk = createObjHandleCtx();
  auto o = _metaOperation->getContentSummaryOptions(sdk);
  o->setPath(textPtr(path));
  // A batch below 1 would page through listings of no keys: the SDK's default stands then.
  if (options->batchSize > 0) {
    o->setBatchSize(options->batchSize);
  }
  setCredential(*o, options->opContext);
  auto call = _metaOperation->getContentSummaryCall(sdk, o);
  // Both stores run this one on the calling thread, without a time-out.
  if (call != nullptr) {
    _storeSystem->perform(sdk, call);
  }
  // A null summary is accepted: the request still runs and its outcome is reported, but the
  // numbers are dropped.
  if (sdk->isOk() && call->getResult() != nullptr && summary != nullptr) {
    auto r = call->getResult();
    // The figures are added to what the summary already holds, so one summary can span several
    // paths: 2 files before and 5 counted here give 7. For the figures of one path alone, start
    // with an empty summary.
    summary->addDirectoryCount(r->getDirectoryCount());
    summary->addFileCount(r->getFileCount());
    summary->addFileSize(r->getFileSize());
    VLOG(99) << "ClientCacheGetContentSummaryCall finish file size " << summary->getFileSize() << " file count "
             << summary->getFileCount() << " dir count " << summary->getDirectoryCount();
  }
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::getFileChecksum(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                           std::shared_ptr<ChecksumOptions> options) {
  if (!requireOptions(ctx, options.get(), "getFileChecksum")) return;
  // Kind 1 asks for the CRC-32; any other kind gets the store's default checksum.
  if (options->checksumKind == 1) {
    getFileChecksum2(ctx, path, options);
    return;
  }
  VLOG(99) << "GetFileChecksum " << textOf(path);
  headChecksum(ctx, path, options, false);
}

void QvfsxObjectFileStore::getFileChecksum2(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                            std::shared_ptr<ChecksumOptions> options) {
  if (!requireOptions(ctx, options.get(), "getFileChecksum2")) return;
  VLOG(99) << "GetFileChecksum2 " << textOf(path);
  headChecksum(ctx, path, options, true);
}

// Shared by both checksum methods, which have already refused null options; it dereferences them
// without a further test. Only the field read from the reply depends on crc32, since one head
// request brings all of them.
void QvfsxObjectFileStore::headChecksum(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                        const std::shared_ptr<ChecksumOptions>& options, bool crc32) {
  CommonTimer timer;
  auto sdk = createObjHandleCtx();
  auto o = onObject(_objectOperation->headObjectOptions(sdk), path);
  setCredential(*o, options->opContext);
  auto call = _objectOperation->headObjectCall(sdk, o);
  runCall(sdk, call, kMetaTimeoutMs);
  if (sdk->isOk() && call->getResult() != nullptr) {
    const auto& r = *call->getResult();
    // Otherwise the vendor store gives the CRC-64, an S3 store the ETag.
    options->checksum = crc32 ? r.getChecksumCrc32() : (_flavour.s3 ? r.getEtag() : r.getChecksumCrc64());
    VLOG(99) << "Successfully get file " << textOf(path) << (crc32 ? " checksum2 " : " checksum ")
             << printable(options->checksum) << " time " << timer.elapsed2();
  }
  toHandleCtx(ctx, sdk);
}

// ---- writes ----

void QvfsxObjectFileStore::put(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<PutOptions> options) {
  if (!requireOptions(ctx, options.get(), "put")) return;
  VLOG(99) << "Write " << _flavour.word << " path " << textOf(path) << " len " << options->length;
  CommonTimer timer;
  auto sdk = createObjHandleCtx();
  auto o = onObject(_objectOperation->putObjectOptions(sdk), path);
  // A null data pointer gives an empty body whatever length says. The view does not own the bytes,
  // so the caller's buffer must stay alive and unchanged for as long as the request uses it.
  o->setBodyView(std::string_view(options->data, options->data ? options->length : 0));
  if (!QvoStrUtil::isEmpty(options->checksum)) {
    o->setChecksum(options->checksum);
  }
  setCredential(*o, options->opContext);
  auto call = _objectOperation->putObjectCall(sdk, o);
  runCall(sdk, call, kDataTimeoutMs);
  if (sdk->isOk() && call->getResult() != nullptr) {
    // The version is written for the vendor store only; with an S3 store the field keeps the
    // caller's value.
    if (!_flavour.s3) {
      options->versionId = call->getResult()->getVersionId();
    }
    options->etag = call->getResult()->getEtag();
    VLOG(99) << "Successfully write " << _flavour.word << " path " << textOf(path) << " len " << options->length
             << " time " << timer.elapsed2();
  }
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::initUpload(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                      std::shared_ptr<InitUploadOptions> options) {
  if (!requireOptions(ctx, options.get(), "initUpload")) return;
  VLOG(99) << "Init upload " << _flavour.word << " path " << textOf(path);
  CommonTimer timer;
  auto sdk = createObjHandleCtx();
  auto o = onObject(_objectOperation->initiateMultipartUploadOptions(sdk), path);
  if (!QvoStrUtil::isEmpty(options->checksum)) {
    o->setChecksum(options->checksum);
  }
  setCredential(*o, options->opContext);
  auto call = _objectOperation->initiateMultipartUploadCall(sdk, o);
  runCall(sdk, call, kMetaTimeoutMs);
  if (sdk->isOk() && call->getResult() != nullptr) {
    // This id ties the upload together: uploadPart, completeUpload and abortUpload must all be
    // given it. It is written on success only, so the context has to be checked before the id is
    // used.
    options->uploadId = call->getResult()->getUploadId();
    VLOG(99) << "Successfully init upload " << _flavour.word << " path " << textOf(path) << " upload id "
             << printable(options->uploadId) << " time " << timer.elapsed2();
  }
  toHandleCtx(ctx, sdk);
}

// The path is taken by reference, so it must live until the coroutine has finished. uploadPart
// ensures this by waiting; other callers have to keep it alive themselves.
qvrt::coro::Lazy<void> QvfsxObjectFileStore::asyncUploadPart(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                                             std::shared_ptr<UploadPartOptions> options) {
  if (!requireOptions(ctx, options.get(), "asyncUploadPart")) co_return;
  VLOG(99) << "Upload part  " << options->partNumber << " of " << textOf(path) << ", upload id "
           << printable(options->uploadId);
  CommonTimer timer;
  auto sdk = createObjHandleCtx();
  auto o = onObject(_objectOperation->uploadPartOptions(sdk), path);
  o->setUploadId(options->uploadId);
  o->setPartNumber(options->partNumber);
  // With a null pointer the range is empty whatever the length says. Like the body in put, it
  // refers to the caller's memory and must not outlive it.
  const std::string_view memory(options->data, options->data ? static_cast<size_t>(options->length) : 0);
  // A named local file is the source of the body; for the vendor store the memory range is then
  // not passed at all.
  if (options->localFile != nullptr) {
    o->setBodyWithLocalFile(options->localFile, options->length, 0);
    if (_flavour.s3) {
      // The SDK sends the file when it names one, the memory range otherwise.
      o->setBodyView(memory);
    }
  } else {
    o->setBodyView(memory);
  }
  setCredential(*o, options->opContext);
  auto call = _objectOperation->uploadPartCall(sdk, o);
  // The S3 branch awaits nothing, so the coroutine runs through on the calling thread under the
  // metadata time limit. The vendor branch may suspend and resume later, and no time limit is
  // passed with it here.
  if (_flavour.s3) {
    runCall(sdk, call, kMetaTimeoutMs);
  } else if (call != nullptr) {
    co_await _storeSystem->lazyPerform(sdk, call);
  }
  if (sdk->isOk() && call->getResult() != nullptr) {
    // The caller has to keep this ETag with the part's number, since completeUpload sends both for
    // each part.
    options->etag = call->getResult()->getEtag();
    VLOG(99) << "Successfully upload part  " << options->partNumber << " of " << textOf(path) << ", upload id "
             << printable(options->uploadId) << " time " << timer.elapsed2();
  }
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::copyPart(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
                                    std::shared_ptr<CopyPartOptions> options) {
  // The options serve the log line only, which is why null is accepted here, unlike in the other
  // part operations. The call then ends in refuse, whatever the range.
  if (options != nullptr) {
    VLOG(99) << "Copy part " << options->partNumber << " range [" << options->rangeStart << "~" << options->rangeEnd
             << ") from " << textOf(src) << " to " << textOf(dst);
  }
  refuse(ctx, "copyPart");
}

void QvfsxObjectFileStore::completeUpload(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                          std::shared_ptr<CompleteUploadOptions> options) {
  if (!requireOptions(ctx, options.get(), "completeUpload")) return;
  VLOG(99) << "Complete upload " << textOf(path) << " upload id " << printable(options->uploadId);
  CommonTimer timer;
  auto sdk = createObjHandleCtx();
  auto o = onObject(_objectOperation->completeMultipartUploadOptions(sdk), path);
  o->setUploadId(options->uploadId);
  if (_flavour.s3) {
    // The call gets its own list; the caller's list and entries stay untouched.
    auto parts = std::make_shared<QvoObjectPartInfoList>();
    // A null list leaves the S3 request with an empty one instead of a null pointer.
    if (options->parts != nullptr) {
      for (const auto& p : *options->parts) {
        // A null entry becomes a default part, so the list keeps its length and the order the
        // caller gave it.
        parts->push_back(p ? std::make_shared<QvoObjectPartInfo>(p->getPartNum(), p->getPartSize(), p->getPartEtag())
                           : std::make_shared<QvoObjectPartInfo>());
      }
    }
    o->setParts(parts);
  } else {
    // The vendor store gets the caller's own list, not a copy, so it must not be changed while the
    // call runs.
    o->setParts(options->parts);
  }
  setCredential(*o, options->opContext);
  auto call = _objectOperation->completeMultipartUploadCall(sdk, o);
  runCall(sdk, call, kMetaTimeoutMs);
  if (sdk->isOk() && call->getResult() != nullptr) {
    if (!_flavour.s3) {
      options->versionId = call->getResult()->getVersionId();
    }
    options->etag = call->getResult()->getEtag();
    VLOG(99) << "Successfully complete upload " << textOf(path) << " upload id " << printable(options->uploadId)
             << " time " << timer.elapsed2();
  }
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::abortUpload(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                       std::shared_ptr<AbortUploadOptions> options) {
  if (!requireOptions(ctx, options.get(), "abortUpload")) return;
  VLOG(99) << "Abort upload " << textOf(path) << " upload id " << printable(options->uploadId);
  CommonTimer timer;
  auto sdk = createObjHandleCtx();
  auto o = onObject(_objectOperation->abortMultipartUploadOptions(sdk), path);
  // The id must be the one initUpload returned for this same path; bucket and key alone do not say
  // which upload is meant.
  o->setUploadId(options->uploadId);
  setCredential(*o, options->opContext);
  runCall(sdk, _objectOperation->abortMultipartUploadCall(sdk, o), kMetaTimeoutMs);
  if (sdk->isOk()) {
    VLOG(99) << "Successfully abort upload " << textOf(path) << " upload id " << printable(options->uploadId)
             << " time " << timer.elapsed2();
  }
  toHandleCtx(ctx, sdk);
}

// ---- reads ----

qvrt::coro::Lazy<void> QvfsxObjectFileStore::asyncRead(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                                       std::shared_ptr<ReadOptions> options) {
  if (!requireOptions(ctx, options.get(), "asyncRead")) co_return;
  VLOG(99) << "Read " << _flavour.word << " path " << textOf(path) << " range " << options->offset << "~"
           << options->length;
  CommonTimer timer;
  auto sdk = createObjHandleCtx();
  auto o = onObject(_objectOperation->getObjectOptions(sdk), path);
  // The range is given as start and count, not start and end: offset 100 with length 50 asks for
  // the 50 bytes from 100 on.
  o->setRange(static_cast<int64_t>(options->offset), static_cast<int64_t>(options->length));
  // The client gets a view of the caller's buffer, which must stay valid until the read has ended.
  // A null buffer gives a view of size 0, so a length without memory behind it is not passed on.
  o->setBufferView(QvoWritableByteSpan(options->buffer, options->buffer ? options->length : 0));
  setCredential(*o, options->opContext);
  auto call = _objectOperation->getObjectCall(sdk, o);
  // As with the upload of a part, an S3 read is not awaited and has a time limit, here the data
  // one, while a vendor read may suspend the coroutine.
  if (_flavour.s3) {
    runCall(sdk, call, kDataTimeoutMs);
  } else if (call != nullptr) {
    co_await _storeSystem->lazyPerform(sdk, call);
  }
  if (sdk->isOk() && call->getResult() != nullptr) {
    // Never more than the buffer holds, whatever the reply says.
    const uint64_t got = call->getResult()->getBodyView().size();
    // A short reply is still a success, so callers must look at bytesRead: of 100 bytes asked for,
    // a reply of 80 gives 80 and one of 120 gives 100.
    options->bytesRead = got < options->length ? got : options->length;
    VLOG(99) << "Successfully read " << _flavour.word << " path " << textOf(path) << " range " << options->offset << "~"
             << options->length << " actualSize " << options->bytesRead << " time " << timer.elapsed2();
  }
  toHandleCtx(ctx, sdk);
}

void QvfsxObjectFileStore::open(QvfsxCtxRef ctx, const QvfsxPathPtr& path, InputStreamPtr& out,
                                std::shared_ptr<OpenOptions> options) {
  VLOG(99) << "Open " << _flavour.word << " path " << textOf(path);
  // shared_from_this requires that this store is itself held by a shared_ptr; on a store created
  // on the stack it would throw. The stream is placed in out before its init runs, so out is set
  // even when init reports an error, and the context decides whether it may be used.
  out = std::make_shared<QvfsxObjectInputStream>(path, options ? options->opContext : nullptr, shared_from_this());
  if (ctx == nullptr) {
    ctx = std::make_shared<QvoHandleCtx>();
  }
  out->init(ctx);
}

void QvfsxObjectFileStore::uploadPart(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                      std::shared_ptr<UploadPartOptions> options) {
  // Waiting here keeps the references to context and path valid for the whole life of the
  // coroutine.
  qvrt::coro::syncAwait(asyncUploadPart(ctx, path, std::move(options)));
}

void QvfsxObjectFileStore::read(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ReadOptions> options) {
  // This thread only waits for the one request: its exchange may run here instead of moving to an
  // I/O thread and back (on an I/O thread nothing changes).
  qvrt::http::WaitingCallerScope waiting;
  // The scope object above lives until this wait returns, so it covers the entire request.
  qvrt::coro::syncAwait(asyncRead(ctx, path, std::move(options)));
}

// ---- create, block locations, incompleteness ----

void QvfsxObjectFileStore::create(QvfsxCtxRef ctx, const QvfsxPathPtr& path, OutputStreamPtr& out,
                                  std::shared_ptr<CreateFSOptions> options) {
  if (!requireOptions(ctx, options.get(), "create")) return;
  LOG(INFO) << "Create object output stream " << textOf(path);
  const int32_t flags = options->flags;
  auto sdk = _storeSystem->createStoreHandleCtx(nullptr);
  auto o = _ioOperation->openOptions(sdk);
  setCredential(*o, options->opContext);
  // Pairs each optional text with the client setting it fills. The pointers refer into the options
  // record, which this method's own shared_ptr keeps alive during the loop.
  const std::pair<const StrPtr*, const char*> keys[] = {
      {&options->checksum, "QVO_CREATE_OPTS_OBJECT_CHECKSUM2"},
      {&options->magicRealPath, "QVO_OPEN_OPTS_WRITE_MAGIC_REAL_PATH"},
      {&options->magicDestinationKey, "QVO_OPEN_OPTS_WRITE_MAGIC_DESTINATION_KEY"},
      {&options->magicUri, "QVO_OPEN_OPTS_WRITER_MAGIC_URI"},
  };
  for (const auto& [text, key] : keys) {
    // A text that is absent or empty is not sent at all, so the client does not see the key with
    // an empty value.
    if (!QvoStrUtil::isEmpty(*text)) {
      o->setString(key, **text);
    }
  }
  o->setPath(textPtr(path));
  o->setFlags(flags);
  auto call = _ioOperation->openCall(sdk, o);
  if (call != nullptr) {
    _storeSystem->perform(sdk, call);
  }
  // Three cases end here: a reported error, no call object, and a call without a stream. The last
  // two can leave the client context looking successful, so an error is set for them; otherwise
  // the caller would see success with nothing in out, which stays untouched on this path.
  if (!sdk->isOk() || call == nullptr || call->getResult() == nullptr) {
    if (sdk->isOk()) {
      sdk->setError(3005, "open call answered no stream");
    }
    toHandleCtx(ctx, sdk);
    return;
  }
  // The stream receives the client system next to the opened handle, and the append bit of the
  // flags tells it which way the object was opened.
  auto stream = std::make_shared<QvfsxObjectOutputStream>(path, _storeSystem, call->getResult(),
                                                          (flags & CreateFSOptions::kAppend) != 0);
  // The stream is handed out before init, whose outcome in the context is the final answer of
  // create.
  out = stream;
  if (ctx == nullptr) {
    ctx = std::make_shared<QvoHandleCtx>();
  }
  stream->init(ctx);
}

void QvfsxObjectFileStore::getFileBlockLocations(QvfsxCtxRef, const QvfsxPathPtr&, int64_t, int64_t, int64_t,
                                                 std::shared_ptr<QvfsxBlockletGroupListProto>& list) {
  // Without a list there is nowhere to put the answer, and as the context is unused this ends
  // without an error.
  if (list == nullptr) {
    return;
  }
  QvfsxStringListProto hosts;
  // An object store does not reveal which hosts hold the data, so path and range are ignored and
  // one group naming the local host is added. Existing entries of the list remain.
  hosts.addString(str("localhost"));
  auto group = std::make_shared<QvfsxBlockletGroupProto>();
  group->setLocationsData(hosts.encode());
  list->addBlock(group);
}

bool QvfsxObjectFileStore::isIncomplete(const std::shared_ptr<QvfsxInodeInfo>& inode) {
  // A missing record counts as incomplete, so the caller treats it like one that still needs its
  // details.
  if (inode == nullptr) {
    return true;
  }
  // Only files are judged by their ETag. A directory has none when it comes from answerRoot and
  // must still count as complete, or the root would appear unfinished every time.
  return inode->isFile() && QvoStrUtil::isEmpty(inode->getEtag());
}
