/*
 * Adapts the file store operations to a Wyke SDK store: path operations turn their arguments into
 * SDK options, perform the call and translate the outcome back. init has to run first, since it
 * builds _storeSystem and takes from it the metadata and I/O operations that ready checks for.
 * After that each SDK call gets its own handle context; perform records the outcome there, and
 * toHandleCtx or valueOf carries a failure over to the caller's ctx. File statuses pass through
 * toInode on their way out. create and open share openFile and wrap the I/O context it returns in
 * a stream.
 */
#include "filestore/qvfsx_wyke_file_store.h"

#include <string>
#include <utility>

#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_system.h"
#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvcom_util.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_file_status.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_context.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_login_user.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_file_store_op_context.h"
#include "filestore/qvfsx_wyke_streams.h"
#include "format/qvfsx_path.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

// The SDK open flag of a reader.
constexpr int32_t kOpenForRead = 0x10000;

// A successful call that came back without the value it exists for (a status, a summary, a link
// target) is a failure: the caller's outputs would otherwise be left stale under a success.
constexpr const char* kNoValue = "Wyke method return no result.";

StrPtr str(const std::string& text) { return std::make_shared<std::string>(text); }
// A null path becomes an empty string and not a null pointer, so the SDK options are handed a
// string object in either case.
StrPtr textPtr(const QvfsxPathPtr& path) { return str(path != nullptr ? path->toString() : std::string()); }
// Meant for reading, with a visible placeholder for a null path. getContentSummary also takes the
// summary's path name from here, while paths sent to the SDK go through textPtr.
std::string textOf(const QvfsxPathPtr& path) { return path != nullptr ? path->toString() : std::string("<null>"); }
int flag(bool value) { return value ? 1 : 0; }

// Without an operation context the provider options stay as the SDK created them.
void setCredential(QvoOperationOptions& sdkOptions, const QvfsxOpContextPtr& opContext) {
  if (opContext != nullptr) sdkOptions.setProviderOptions(opContext->getCredential());
}

// For failures that arise on this side, where there is no SDK status to translate. A null ctx is
// replaced first, so setError has an object to work on.
void setStatus(QvfsxCtxRef ctx, int32_t code, const std::string& message) {
  if (ctx == nullptr) ctx = std::make_shared<QvoHandleCtx>();
  ctx->setError(code, message);
}

// The path component of an SDK path, "" without one. A link target the service keeps as a whole
// URI arrives as a path holding that URI: its own path component is taken.
std::string pathPart(const std::shared_ptr<QvoPath>& path) {
  auto p = path != nullptr ? path->getPath() : nullptr;
  if (p == nullptr) return std::string();
  // An empty string cannot contain the separator and returns on the next line, which is what makes
  // front() below valid.
  const size_t scheme = p->find("://");
  if (scheme == std::string::npos) return *p;
  QvfsxPath inner(str(p->substr(p->front() == '/' ? 1 : 0)));
  // Text that holds the separator but does not parse is returned unchanged, leading slash
  // included.
  return inner.isValid() ? inner.getPath() : *p;
}

// One SDK status into an inode: named after the request path's root and the status's own path.
void toInode(const QvfsxPathPtr& request, const QvoFileStatus& status, QvfsxInodeInfo& inode) {
  // The SDK path contributes only its path part, so the root is that of the request. A status
  // without a path takes the whole request path as its name. request is dereferenced either way,
  // which is why the callers reject a null path beforehand.
  inode.setName(str(status.path != nullptr ? request->getRoot() + pathPart(status.path) : request->toString()));
  if (status.type == QVO_FILE_TYPE_DIRECTORY) {
    inode.setType(QvfsxFileletType::Directory);
  } else if (status.type == QVO_FILE_TYPE_SYMLINK) {
    inode.setType(QvfsxFileletType::Symlink);
    // Kept as a bare path, because pathPart strips the root; getLinkTarget hands out the SDK's
    // text whole.
    inode.setHdfsSymlink(str(pathPart(status.symlink)));
  } else {
    // A type other than directory or symlink counts as a plain file.
    inode.setType(QvfsxFileletType::File);
  }
  inode.setHdfsBlockSize(status.blockSize);
  inode.setSize(status.length);
  inode.setMtime(status.mtime);
  inode.setAtime(status.atime);
  // No field of the status decides this: an inode built here is marked finalized in every case.
  inode.setState(QvfsxFileState::FINALIZED);
  // A status without a permission gives 0, which cannot be told apart from a real mode of 0.
  inode.setPermission(status.permission != nullptr ? status.permission->toShort() : 0);
  inode.setOwner(status.owner);
  inode.setOwnerGroup(status.group);
}

// One SDK call that exists for its value: performs it and hands the value back, or null with the
// SDK failure, or 13005 for a success without the value, in ctx.
template <class CallPtr>
auto valueOf(QvoStore& store, QvfsxCtxRef ctx, const QvfsxWykeFileStore::SdkCtxPtr& svc, const CallPtr& call)
    -> decltype(call->getResult()) {
  // The outcome is read from svc, and the result is touched only once svc is ok and the call is
  // known to exist.
  store.perform(svc, call);
  if (!svc->isOk()) {
    QvfsxWykeFileStore::toHandleCtx(ctx, true, svc);
    return nullptr;
  }
  auto value = call != nullptr ? call->getResult() : nullptr;
  // Covers a null call as well as a null result. The value is compared with null, so this helper
  // fits calls that return pointers; the bool calls, such as remove and rename, test their result
  // themselves.
  if (value == nullptr) setStatus(ctx, QvfsxErrorCode::kIoError, kNoValue);
  return value;
}

}  // namespace

// Only stores the two strings. No SDK object exists before init, so ready fails until then.
QvfsxWykeFileStore::QvfsxWykeFileStore(std::shared_ptr<std::string> url, std::shared_ptr<std::string> user)
    : _url(std::move(url)), _user(std::move(user)) {}

QvfsxWykeFileStore::~QvfsxWykeFileStore() = default;

// A new context per call keeps an earlier failure from being read as the outcome of the next one.
// _storeSystem is dereferenced unchecked, so callers go through ready or their own null test
// first, and init assigns it before calling this.
QvfsxWykeFileStore::SdkCtxPtr QvfsxWykeFileStore::createContext() { return _storeSystem->createStoreHandleCtx(nullptr); }

// An SDK failure takes precedence, with its code mapped by QvfsxErrorCodeParser and its message
// kept. If the SDK reports none, ok decides: false, meaning the call itself answered no, becomes
// kNotFound, and true leaves ctx cleared. A null svc is handled like one without an error.
void QvfsxWykeFileStore::toHandleCtx(QvfsxCtxRef ctx, bool ok, const SdkCtxPtr& svc) {
  if (ctx == nullptr) ctx = std::make_shared<QvoHandleCtx>();
  ctx->clear();
  if (svc == nullptr || svc->isOk()) {
    if (!ok) ctx->setError(QvfsxErrorCode::kNotFound, "Wyke method return false.");
    return;
  }
  ctx->setError(QvfsxErrorCodeParser::fromDeps(svc->getErrCode()), svc->getErrMsg());
}

// meta picks the operation the caller needs: true for the metadata calls, false for create and
// open. Testing _storeSystem alone would not do, because init sets it before the SDK has started,
// and a failed first init leaves it without operations.
bool QvfsxWykeFileStore::ready(QvfsxCtxRef ctx, bool meta) {
  if (_storeSystem != nullptr && (meta ? _metaOperation != nullptr : _ioOperation != nullptr)) return true;
  setStatus(ctx, QvfsxErrorCode::kNotInitialized, "QvfsxWykeFileStore is not initialized.");
  return false;
}

// Resolves the endpoint, builds the SDK configuration and starts the store system. The early
// returns come before the first member is assigned, so a rejected conf, url or endpoint leaves the
// object as it was.
void QvfsxWykeFileStore::init(QvfsxCtxRef ctx, std::shared_ptr<QvfsxFileStoreConf>& conf) {
  if (conf == nullptr) {
    setStatus(ctx, QvfsxErrorCode::kLackOfComponent, "QvfsxFileStoreConf can not be nullptr");
    return;
  }
  auto path = std::make_shared<QvfsxPath>(_url);
  if (!path->isValid()) {
    setStatus(ctx, QvfsxErrorCode::kInvalidPath, "Init QvfsxWykeFileStore failed due to invalid path.");
    return;
  }
  StrPtr endpoint;
  // A lookup that reports success but yields no string is rejected too, since the endpoint is
  // dereferenced below.
  if (!conf->getEndpoint(path, endpoint) || endpoint == nullptr) {
    setStatus(ctx, QvfsxErrorCode::kLackOfComponent, "Can not get endpoint info from configuration.");
    return;
  }
  // Scheme and bucket both go into the lookups below, whereas the option keys are built from the
  // scheme alone.
  const std::string scheme = path->getScheme();
  const std::string bucket = path->getBucket();
  const std::string keyId = conf->getValue(scheme, bucket, "accessKeyId", "");
  const std::string keySecret = conf->getValue(scheme, bucket, "accessKeySecret", "");
  const std::string providerEndpoint = conf->getValue(scheme, bucket, "provider.endpoint", "");
  const std::string sld = conf->getValue(scheme, bucket, "second.level.domain.enable", "");
  const std::string combine = conf->getValue(scheme, bucket, "checksum.combine.mode", "COMPOSITE_CRC");

  // The general options come first; the specific values are written over them afterwards.
  auto options = getQvoOptionsFromFileStoreConf(conf, str(scheme));
  // With scheme abc the prefix is fs.abc, and the endpoint goes under fs.abc.endpoint.
  const std::string p = "fs." + scheme;
  options->setString(p + ".endpoint", *endpoint);
  // An empty value is not written, so whatever the general options already hold under that key
  // stays in effect.
  if (!keyId.empty()) options->setString(p + ".accessKeyId", keyId);
  if (!keySecret.empty()) options->setString(p + ".accessKeySecret", keySecret);
  // The response format is fixed to JSON together with a provider endpoint and is left alone
  // without one.
  if (!providerEndpoint.empty()) {
    options->setString(p + ".provider.endpoint", providerEndpoint);
    options->setString(p + ".provider.format", "JSON");
  }
  // Unlike the keys above, this one and the checksum mode are written whether configured or not;
  // the mode then falls back to COMPOSITE_CRC.
  options->setBool(p + ".second.level.domain.enable", QvoStrUtil::isTrue(str(sld)));
  options->setString(p + ".checksum.combine.mode", combine);
  VLOG(99) << "Init QvfsxWykeFileStore with url: " << *_url << " and scheme: " << scheme;

  _storeConfig = std::make_shared<QvfsStoreConfig>();
  // Copies the merged options into the configuration type the store system takes. This has to
  // follow the setters above, or their values would be missing from the copy.
  for (const auto& [key, value] : options->getAll()) {
    _storeConfig->setString(key, value);
  }
  _storeSystem = std::make_shared<QvfsStoreSystem>(_storeConfig, _url);
  auto svc = createContext();
  _storeSystem->init(svc, std::make_shared<QvoLoginUser>(_user));
  if (svc->isOk()) {
    // The number selects the operation: 1 for metadata, 2 for I/O. A cast that does not match
    // gives null, which ready later reports as not initialized.
    _metaOperation = std::dynamic_pointer_cast<QvoMetaOperation>(_storeSystem->getStoreOperation(1));
    _ioOperation = std::dynamic_pointer_cast<QvoIOOperation>(_storeSystem->getStoreOperation(2));
  }
  toHandleCtx(ctx, true, svc);
}

void QvfsxWykeFileStore::cleanup(QvfsxCtxRef ctx) { ctx = std::make_shared<QvoHandleCtx>(); }

bool QvfsxWykeFileStore::hasCapOf(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int32_t capability) {
  // Tests _storeSystem itself and does not use ready, because the question goes to the store
  // system and needs neither operation.
  if (_storeSystem == nullptr) {
    setStatus(ctx, QvfsxErrorCode::kNotInitialized, "QvfsxWykeFileStore is not initialized.");
    return false;
  }
  auto svc = createContext();
  const bool answer = _storeSystem->hasCapOf(svc, capability, textPtr(path));
  // ctx is written only on failure, so a false without an error set here is a real answer, and a
  // false with one means the query failed.
  if (svc->isOk()) return answer;
  toHandleCtx(ctx, true, svc);
  return false;
}

void QvfsxWykeFileStore::mkdirs(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<MkdirOptions> options) {
  if (!ready(ctx, true)) return;
  VLOG(99) << "Create wyke directory " << textOf(path);
  CommonTimer timer;
  auto svc = createContext();
  auto o = _metaOperation->mkdirOptions(svc);
  o->setPath(textPtr(path));
  // Without options, parent creation, permission and credential are not set, and the SDK's
  // defaults apply.
  if (options != nullptr) {
    o->setCreateParent(options->createParent);
    o->setPermission(options->permission);
    setCredential(*o, options->opContext);
  }
  auto call = _metaOperation->mkdirCall(svc, o);
  _storeSystem->perform(svc, call);
  // A null call under an ok status also ends here and becomes kNotFound; a failed status keeps its
  // own code.
  if (!svc->isOk() || call == nullptr) {
    toHandleCtx(ctx, false, svc);
    return;
  }
  const bool result = call->getResult();
  toHandleCtx(ctx, result, svc);
  if (result) {
    VLOG(99) << "Successfully create wyke directory " << textOf(path) << " time " << timer.elapsed2();
  }
}

// Existence is inferred from a status lookup: if it succeeds the path is there, and the returned
// status itself is not looked at.
void QvfsxWykeFileStore::exists(QvfsxCtxRef ctx, const QvfsxPathPtr& path, bool& out,
                                std::shared_ptr<ExistOptions> options) {
  if (!ready(ctx, true)) return;
  VLOG(99) << "Check wyke path exist " << textOf(path);
  CommonTimer timer;
  auto svc = createContext();
  auto o = _metaOperation->getFileStatusOptions(svc);
  o->setPath(textPtr(path));
  if (options != nullptr) setCredential(*o, options->opContext);
  _storeSystem->perform(svc, _metaOperation->getFileStatusCall(svc, o));
  if (svc->isOk()) {
    out = true;
    VLOG(99) << "Successfully check wyke path " << textOf(path) << " exist " << flag(out) << " time "
             << timer.elapsed2();
    return;
  }
  // Every SDK failure gives false, a missing path as well as a broken connection, so the caller
  // needs the code in ctx to tell absence from trouble.
  out = false;
  toHandleCtx(ctx, true, svc);
}

void QvfsxWykeFileStore::remove(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<RemoveFSOptions> options) {
  if (!ready(ctx, true)) return;
  // Missing options mean a non-recursive removal.
  const bool recursive = options != nullptr && options->recursive;
  VLOG(99) << "Remove wyke path " << textOf(path) << " recursive " << flag(recursive) << " ignoreHidden "
           << flag(options != nullptr && options->ignoreHidden);
  CommonTimer timer;
  auto svc = createContext();
  auto o = _metaOperation->removeOptions(svc);
  o->setPath(textPtr(path));
  o->setRecursive(recursive);
  if (options != nullptr) setCredential(*o, options->opContext);
  auto call = _metaOperation->removeCall(svc, o);
  _storeSystem->perform(svc, call);
  // A null call counts as false. False under an ok status turns into kNotFound in toHandleCtx,
  // while an SDK error keeps its own code.
  const bool result = call != nullptr && call->getResult();
  if (result && svc->isOk()) {
    VLOG(99) << "Successfully remove wyke path " << textOf(path) << " time " << timer.elapsed2();
    return;
  }
  toHandleCtx(ctx, result, svc);
}

// Follows the pattern of remove: success needs both a true result and an ok status. Of the options
// only the credential is used.
void QvfsxWykeFileStore::rename(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
                                std::shared_ptr<RenameFSOptions> options) {
  if (!ready(ctx, true)) return;
  VLOG(99) << "Rename wyke path " << textOf(src) << " to " << textOf(dst);
  CommonTimer timer;
  auto svc = createContext();
  auto o = _metaOperation->renameOptions(svc);
  o->setOldPath(textPtr(src));
  o->setNewPath(textPtr(dst));
  if (options != nullptr) setCredential(*o, options->opContext);
  auto call = _metaOperation->renameCall(svc, o);
  _storeSystem->perform(svc, call);
  const bool result = call != nullptr && call->getResult();
  if (result && svc->isOk()) {
    VLOG(99) << "Successfully rename wyke path " << textOf(src) << " to " << textOf(dst) << " time "
             << timer.elapsed2();
    return;
  }
  toHandleCtx(ctx, result, svc);
}

// Shared body of getStatus and getLinkStatus. link only selects which SDK request is made; the
// argument checks, the conversion and the logging are common to both.
void QvfsxWykeFileStore::statusOf(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                  const std::shared_ptr<GetStatusOptions>& options, bool link) {
  if (!ready(ctx, true)) return;
  // The result goes into options->inode and its name is built from path, so here neither may be
  // missing.
  if (options == nullptr || path == nullptr) {
    setStatus(ctx, QvfsxErrorCode::kInvalidArgument, "getStatus: path and options are required");
    return;
  }
  VLOG(99) << "Get wyke status " << textOf(path) << ", lsExtended " << flag(options->lsExtended);
  CommonTimer timer;
  auto svc = createContext();
  std::shared_ptr<QvoFileStatus> status;
  if (link) {
    auto o = _metaOperation->getFileLinkStatusOptions(svc);
    o->setPath(textPtr(path));
    setCredential(*o, options->opContext);
    status = valueOf(*_storeSystem, ctx, svc, _metaOperation->getFileLinkStatusCall(svc, o));
  } else {
    auto o = _metaOperation->getFileStatusOptions(svc);
    o->setPath(textPtr(path));
    setCredential(*o, options->opContext);
    status = valueOf(*_storeSystem, ctx, svc, _metaOperation->getFileStatusCall(svc, o));
  }
  // valueOf has already put the reason in ctx, and options->inode is still untouched.
  if (status == nullptr) return;
  toInode(path, *status, options->inode);
  VLOG(99) << (link ? "Successfully get wyke link status, path " : "Successfully get wyke status, path ")
           << textOf(path) << ", extend " << flag(options->lsExtended) << ", inode info " << options->inode
           << ", time " << timer.elapsed2();
}

void QvfsxWykeFileStore::getStatus(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                   std::shared_ptr<GetStatusOptions> options) {
  statusOf(ctx, path, options, false);
}

void QvfsxWykeFileStore::getLinkStatus(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                       std::shared_ptr<GetStatusOptions> options) {
  statusOf(ctx, path, options, true);
}

void QvfsxWykeFileStore::listDirectory(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                       std::shared_ptr<ListDirOptions> options) {
  if (!ready(ctx, true)) return;
  if (options == nullptr || path == nullptr) {
    setStatus(ctx, QvfsxErrorCode::kInvalidArgument, "listDirectory: path and options are required");
    return;
  }
  VLOG(99) << "List wyke path " << textOf(path) << " recursive " << flag(options->recursive) << " detail "
           << flag(options->detail);
  CommonTimer timer;
  auto svc = createContext();
  auto o = _metaOperation->listDirOptions(svc);
  o->setPath(textPtr(path));
  o->setRecursive(options->recursive);
  setCredential(*o, options->opContext);
  auto result = valueOf(*_storeSystem, ctx, svc, _metaOperation->listDirCall(svc, o));
  if (result == nullptr) return;
  // A result without a status list is treated like an empty directory and not as an error.
  if (auto statuses = result->getFileStatuses()) {
    for (const auto& status : *statuses) {
      if (status == nullptr) continue;
      auto inode = std::make_shared<QvfsxInodeInfo>();
      // The listed directory stands in as the request and supplies the root; the rest of the name
      // comes from the entry's own path.
      toInode(path, *status, *inode);
      // Entries are appended and earlier content stays, so the size logged below includes what the
      // caller's list already held.
      options->result.push_back(std::move(inode));
    }
  }
  VLOG(99) << "Successfully list wyke path " << textOf(path) << " size " << options->result.size() << " time "
           << timer.elapsed2();
}

void QvfsxWykeFileStore::getContentSummary(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                           std::shared_ptr<GetContentSummaryOptions> options) {
  if (!ready(ctx, true)) return;
  if (options == nullptr || options->summary == nullptr) {
    setStatus(ctx, QvfsxErrorCode::kInvalidArgument, "getContentSummary: a summary is required");
    return;
  }
  VLOG(99) << "Get content summary for wyke path " << textOf(path);
  CommonTimer timer;
  auto svc = createContext();
  auto o = _metaOperation->getContentSummaryOptions(svc);
  o->setPath(textPtr(path));
  // A size of 0 or less leaves the SDK's own batch size in place.
  if (options->batchSize > 0) o->setBatchSize(options->batchSize);
  setCredential(*o, options->opContext);
  auto result = valueOf(*_storeSystem, ctx, svc, _metaOperation->getContentSummaryCall(svc, o));
  if (result == nullptr) return;
  options->summary->setPathName(textOf(path));
  // The figures go through add methods and the path name through a setter, so a caller who wants
  // the figures of a single path should pass a fresh summary.
  options->summary->addDirectoryCount(result->getDirectoryCount());
  options->summary->addFileCount(result->getFileCount());
  options->summary->addFileSize(result->getFileSize());
  VLOG(99) << "Successfully get content summary for wyke path " << textOf(path) << " time " << timer.elapsed2();
}

// There is no options argument, so no credential is set on this request.
void QvfsxWykeFileStore::truncate(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int64_t length, bool& done) {
  if (!ready(ctx, true)) return;
  VLOG(99) << "Truncate for wyke path " << textOf(path);
  CommonTimer timer;
  auto svc = createContext();
  auto o = _metaOperation->truncateOptions(svc);
  o->setPath(textPtr(path));
  o->setSize(length);
  auto call = _metaOperation->truncateCall(svc, o);
  _storeSystem->perform(svc, call);
  const bool result = call != nullptr && call->getResult();
  // Written before the status is tested, so done is assigned on failure too; only a failing ready
  // leaves it alone.
  done = result;
  if (result && svc->isOk()) {
    VLOG(99) << "Successfully truncate for wyke path " << textOf(path) << " time " << timer.elapsed2();
    return;
  }
  toHandleCtx(ctx, result, svc);
}

void QvfsxWykeFileStore::createSymlink(QvfsxCtxRef ctx, const QvfsxPathPtr& target, const QvfsxPathPtr& link,
                                       std::shared_ptr<CreateSymlinkOptions> options) {
  if (!ready(ctx, true)) return;
  // Used in the log lines only; the SDK is given the target's full text further down.
  const std::string targetPath = target != nullptr ? target->getPath() : std::string();
  VLOG(99) << "createSymlink for wyke link path " << textOf(link) << " target path " << targetPath;
  CommonTimer timer;
  auto svc = createContext();
  auto o = _metaOperation->createSymlinkOptions(svc);
  o->setLink(textPtr(link));
  o->setTarget(textPtr(target));
  // Set in either case, so missing options mean that no parent is requested, whereas mkdirs then
  // leaves the SDK's default.
  o->setCreateParent(options != nullptr && options->createParent);
  if (options != nullptr) setCredential(*o, options->opContext);
  auto call = _metaOperation->createSymlinkCall(svc, o);
  _storeSystem->perform(svc, call);
  const bool result = call != nullptr && call->getResult();
  if (result && svc->isOk()) {
    VLOG(99) << "Successfully createSymlink for wyke link path " << textOf(link) << " target path " << targetPath
             << " time " << timer.elapsed2();
    return;
  }
  toHandleCtx(ctx, result, svc);
}

void QvfsxWykeFileStore::getLinkTarget(QvfsxCtxRef ctx, const QvfsxPathPtr& link, QvfsxPathPtr& target,
                                       std::shared_ptr<GetLinkTargetOptions> options) {
  if (!ready(ctx, true)) return;
  VLOG(99) << "getLinkTarget for wyke path " << textOf(link);
  CommonTimer timer;
  auto svc = createContext();
  auto o = _metaOperation->getLinkTargetOptions(svc);
  o->setPath(textPtr(link));
  if (options != nullptr) setCredential(*o, options->opContext);
  auto text = valueOf(*_storeSystem, ctx, svc, _metaOperation->getLinkTargetCall(svc, o));
  if (text == nullptr) return;
  // The SDK's text is parsed as it stands, without pathPart. target is replaced only here, so
  // after a failure it still holds the caller's value.
  target = std::make_shared<QvfsxPath>(str(*text));
  VLOG(99) << "Successfully getLinkTarget for wyke path " << textOf(link) << " target " << *text << " time "
           << timer.elapsed2();
}

void QvfsxWykeFileStore::create(QvfsxCtxRef ctx, const QvfsxPathPtr& path, OutputStreamPtr& out,
                                std::shared_ptr<CreateFSOptions> options) {
  if (!ready(ctx, false)) return;
  if (options == nullptr || path == nullptr) {
    setStatus(ctx, QvfsxErrorCode::kInvalidArgument, "create: path and options are required");
    return;
  }
  VLOG(99) << "Create output stream for wyke file path " << textOf(path) << " flag " << options->flags;
  // The lambda captures by reference, which holds because openFile runs it before returning.
  auto io = openFile(ctx, path, [&](QvoOpenOptions& o) {
    o.setBlockSize(options->blockSize);
    o.setCreateParent(options->createParent);
    o.setPermission(options->permission);
    o.setFlags(options->flags);
    o.setReplication(options->replication);
    setCredential(o, options->opContext);
  });
  if (io == nullptr) return;
  // out is assigned before init runs, so a failing init leaves the caller with a stream object and
  // an error in ctx. It is ctx that tells success, not a non-null out.
  out = std::make_shared<QvfsxWykeOutputStream>(path, _storeSystem, io);
  out->init(ctx);
}

void QvfsxWykeFileStore::open(QvfsxCtxRef ctx, const QvfsxPathPtr& path, InputStreamPtr& out,
                              std::shared_ptr<OpenOptions> options) {
  if (!ready(ctx, false)) return;
  VLOG(99) << "Open input stream wyke file path " << textOf(path);
  auto io = openFile(ctx, path, [&](QvoOpenOptions& o) {
    // The read flag is set with or without options, which add only the credential.
    o.setFlags(kOpenForRead);
    if (options != nullptr) setCredential(o, options->opContext);
  });
  if (io == nullptr) return;
  out = std::make_shared<QvfsxWykeInputStream>(path, _storeSystem, io);
  out->init(ctx);
}

// Performs the SDK open for both create and open, which differ only in what fill sets. Null means
// failure, with the reason already in ctx.
std::shared_ptr<QvoIOContext> QvfsxWykeFileStore::openFile(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                                           const std::function<void(QvoOpenOptions&)>& fill) {
  auto svc = _storeSystem->createStoreHandleCtx(nullptr);
  auto o = _ioOperation->openOptions(svc);
  o->setPath(textPtr(path));
  // Has to run before openCall, which is built from these options.
  fill(*o);
  return valueOf(*_storeSystem, ctx, svc, _ioOperation->openCall(svc, o));
}

// Unlike the other operations this one makes no ready check and builds no SDK request; it goes
// straight to refuse with the operation's name.
void QvfsxWykeFileStore::getFileChecksum(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ChecksumOptions>) {
  VLOG(99) << "Get file checksum for wyke file path " << textOf(path);
  refuse(ctx, "getFileChecksum");
}

// Judges by the timestamps alone. With mtime 5 and atime 0 a file is incomplete, but a directory
// or symlink is complete, because atime counts only for files. A null inode or an mtime of 0 is
// incomplete for any type.
bool QvfsxWykeFileStore::isIncomplete(const std::shared_ptr<QvfsxInodeInfo>& inode) {
  if (inode == nullptr || inode->getMtime() == 0) return true;
  if (inode->isFile()) return inode->getAtime() == 0;
  return false;
}
