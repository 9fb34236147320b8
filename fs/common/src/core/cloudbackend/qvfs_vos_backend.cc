// Set-up of the object-store backend and its status, metadata, listing, removal and rename.
#include "core/cloudbackend/qvfs_vos_backend.h"

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/common/qvdc_store_system.h"
#include "ccapi/qvfs_obj_utils.h"
#include "core/cloudbackend/qvfs_backend_call.h"
#include "core/cloudbackend/qvfs_vos_url_parser.h"
#include "core/lock/qvfs_atomic_rename_guard_lock.h"
#include "core/qvcom_fast_url.h"
#include "core/qvcom_util.h"
#include "core/qvo_file_status.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_object_operation.h"
#include "core/qvo_path.h"
#include "core/qvo_store_service.h"
#include "core/vev2_glog.h"

using qvfs_backend::frame;

namespace {

QvfsStatusPtr corruption(const std::string& message) { return QvfsStatus::Corruption(message); }

std::shared_ptr<std::string> str(std::string text) { return std::make_shared<std::string>(std::move(text)); }

// Lets the log and error lines below accept a null path.
std::string printable(const QvfsStringPtr& path) {
  return path ? QvfsVosUrlParser::printable(*path) : std::string("<null>");
}

}  // namespace

QvfsVosBackend::QvfsVosBackend(std::shared_ptr<QvdcStoreConfig> storeConfig) : _storeConfig(std::move(storeConfig)) {}

QvfsVosBackend::~QvfsVosBackend() = default;

// Prepares the backend in dependent steps: parse the URI, record bucket and directory, open the
// store, then fetch its three operation families. An early return leaves the later members unset,
// so the other methods, which dereference _store and the operations, may be used only after an OK
// status.
QvfsStatusPtr QvfsVosBackend::init(const std::shared_ptr<std::string>& uri) {
  if (QvoStrUtil::isEmpty(uri)) {
    LOG(ERROR) << "backend uri is empty";
    return corruption("backend uri is empty");
  }
  QvcomFastUrl url(*uri);
  if (!url.isValid()) {
    const std::string message = "Namespace is invalid: backend uri = " + QvfsVosUrlParser::printable(*uri);
    LOG(WARNING) << message;
    return corruption(message);
  }
  if (_storeConfig == nullptr) return corruption("failed to init vos store service, please check your configuration.");
  // The config must carry the URI before getStore is called below, since that config is what the
  // store is requested with.
  _storeConfig->setUri(uri);
  _bucket = str(url.getBucket());
  std::string dir = url.getPath();
  // Object keys carry no leading slash, so a URL path of "/data" is kept as "data". An empty path
  // leaves the data directory empty, which stands for the whole bucket.
  if (!dir.empty() && dir.front() == '/') dir.erase(0, 1);
  _dataDir = str(dir);
  if (_bucket->empty()) {
    LOG(WARNING) << "Invalid read path found being not able to parse ";
    return corruption("Invalid read path found being not able to parse ");
  }
  // The object store registers with the store service from a static object of its own unit,
  // which a static link leaves out of programs that name nothing else of it.
  static const QvdcStoreSystem::Registrator registered;
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  _store = QvoStoreService::getInstance()->getStore(ctx, _storeConfig);
  if (!ctx->isOk() || _store == nullptr) {
    LOG(ERROR) << "failed to init vos store service, " << QvoStrUtil::toPrint(ctx->getErrMsg());
    return corruption("failed to init vos store service, please check your configuration.");
  }
  // An endpoint set in the configuration wins; the one in the URI is only the fallback.
  auto configured = _storeConfig->getEndpoint();
  _endpoint = !QvoStrUtil::isEmpty(configured) ? configured : str(url.getEndpoint());
  _storeContext = _store->getStoreContext();
  // The lookup returns a general operation type, so the cast yields null both when the family is
  // absent and when it has another class. The two lookups that follow work the same way.
  _objectOperation =
      std::dynamic_pointer_cast<QvoObjectOperation>(_store->getStoreOperation(QvoObjectOperation::kFamily));
  if (_objectOperation == nullptr) {
    LOG(ERROR) << "failed to init object operation.";
    return corruption("failed to init object operation, please check your configuration.");
  }
  _metaOperation = std::dynamic_pointer_cast<QvoMetaOperation>(_store->getStoreOperation(QvoMetaOperation::kFamily));
  if (_metaOperation == nullptr) {
    LOG(ERROR) << "failed to init meta operation.";
    return corruption("failed to init meta operation, please check your configuration.");
  }
  _ioOperation = std::dynamic_pointer_cast<QvoIOOperation>(_store->getStoreOperation(QvoIOOperation::kFamily));
  if (_ioOperation == nullptr) {
    LOG(ERROR) << "failed to init io operation.";
    return corruption("failed to init io operation, please check your configuration.");
  }
  return QvfsStatus::OK();
}

// Asks the meta operation about a path, which may be a file or a directory, and copies the answer
// into request->status. That status is written only after the call has succeeded, so on failure
// the caller's earlier values remain.
QvfsStatusPtr QvfsVosBackend::getStatus(const std::shared_ptr<QvfsBeGetStatusRequest>& request) {
  VLOG(99) << "Get status " << printable(request->path) << ", lsExtended " << request->lsExtended;
  CommonTimer timer;
  auto f = frame(*_store, *_metaOperation, &QvoMetaOperation::getFileStatusOptions,
                 &QvoMetaOperation::getFileStatusCall);
  // run gives null on success, so a non-null result is the error to hand back. The lambda is
  // called inside run before the call object is made, so capturing by reference is enough; the
  // per-call options are copied in after it.
  if (auto failed = f.run(request->options, "<null>", [&](QvoGetFileStatusOptions& o) {
        o.setPath(request->path);
        o.setLsExtended(request->lsExtended);
      })) {
    return failed;
  }
  auto result = f.call->getResult();
  // A run without error may still carry no result, and that is reported as a failure rather than
  // dereferenced.
  if (result == nullptr) return QvfsStatus::IOError("no status for " + printable(request->path));
  auto& status = request->status;
  status.size = result->length;
  status.mtime = result->mtime;
  // Type 0 marks a directory and 1 a file, here and in the listings below.
  status.type = result->isDir() ? 0 : 1;
  status.name = request->path;
  status._restoreState = result->restoreStatus;
  status.storageClass = QvdcStoreContext::fromStorageClass(result->storageClass);
  VLOG(99) << "Finish get vos status " << printable(request->path) << " extend " << request->lsExtended << " time "
           << timer.elapsed2();
  return QvfsStatus::OK();
}

// Reads the metadata of the single object at the path, unlike getStatus, which goes through the
// meta operation and can also report a directory. Storage class and restore state in the request
// are left as they were.
QvfsStatusPtr QvfsVosBackend::getMeta(const std::shared_ptr<QvfsBeGetStatusRequest>& request) {
  VLOG(99) << "Get metadata " << printable(request->path);
  CommonTimer timer;
  QvfsVosUrlParser parser(QvoStrUtil::toStrAllowingEmtpy(request->path));
  if (!parser.isOk()) return parser.status;
  auto& status = request->status;
  // The root has no object of its own, so it is answered locally as an empty directory without
  // calling the store.
  if (*parser.rawPath == "/") {
    status.name = request->path;
    status.type = 0;
    status.mtime = 0;
    status.size = 0;
    return QvfsStatus::OK();
  }
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::getObjectMetaOptions,
                 &QvoObjectOperation::getObjectMetaCall);
  if (auto failed = f.run(request->options, "<null>", [&](QvoGetObjectMetaOptions& o) {
        qvfs_backend::address(o, parser);
      })) {
    return failed;
  }
  auto result = f.call->getResult();
  if (result == nullptr) return QvfsStatus::IOError("no metadata for " + printable(request->path));
  VLOG(99) << "Find path " << printable(request->path) << " in bucket " << *parser.bucket;
  status.size = result->getSize();
  status.mtime = result->getLastModified();
  // Metadata comes from an existing object, so anything but the root is reported as a file.
  status.type = 1;
  status.name = request->path;
  VLOG(99) << "Successfully get vos metadata " << printable(request->path) << " time " << timer.elapsed2();
  return QvfsStatus::OK();
}

// Hands the whole removal, recursive or not, to the meta operation. build and perform are called
// separately so that only a failed run is logged as a failed deletion; a build error is returned
// without that line.
QvfsStatusPtr QvfsVosBackend::remove(const std::shared_ptr<QvfsBeRemoveRequest>& request) {
  const auto& r = *request;
  VLOG(99) << "Remove path " << printable(r.path) << " recursive " << r.recursive << " ignoreHidden "
           << r.ignoreHidden;
  CommonTimer timer;
  auto f = frame(*_store, *_metaOperation, &QvoMetaOperation::removeOptions, &QvoMetaOperation::removeCall);
  if (auto failed = f.build(r.options, [&](QvoRemoveOptions& o) {
        o.setPath(r.path);
        o.setRecursive(r.recursive);
        o.setIgnoreHidden(r.ignoreHidden);
        o.setDeleteWithVersions(r.deleteWithVersions);
      })) {
    return failed;
  }
  if (auto failed = f.perform("<null>")) {
    VLOG(1) << "Failed to delete path " << printable(r.path);
    return failed;
  }
  VLOG(99) << "Successfully remove path " << printable(r.path) << " recursive " << r.recursive << " ignoreHidden "
           << r.ignoreHidden << " time " << timer.elapsed2();
  return QvfsStatus::OK();
}

// Deletes the one object whose key the path names. recursive plays no part except in the log, so
// objects below the key are not removed.
QvfsStatusPtr QvfsVosBackend::removeObject(const std::shared_ptr<QvfsBeRemoveRequest>& request) {
  const auto& r = *request;
  VLOG(99) << "Remove object " << printable(r.path) << " ignoreHidden " << r.ignoreHidden;
  CommonTimer timer;
  QvfsVosUrlParser parser(QvoStrUtil::toStrAllowingEmtpy(r.path));
  if (!parser.isOk()) return parser.status;
  // The status is looked up first and its result is not read; only success counts. If the lookup
  // fails, its error is returned and no delete is sent.
  auto status = frame(*_store, *_metaOperation, &QvoMetaOperation::getFileStatusOptions,
                      &QvoMetaOperation::getFileStatusCall);
  if (auto failed = status.build(r.options, [&](QvoGetFileStatusOptions& o) {
        o.setPath(r.path);
        o.setVersions(true);
      })) {
    return failed;
  }
  if (auto failed = status.perform("<null>")) {
    VLOG(1) << "Failed to get object status " << printable(r.path);
    return failed;
  }
  // A second frame brings its own context, so this call's outcome is not mixed with that of the
  // lookup. The same per-call options go to both.
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::deleteObjectOptions,
                 &QvoObjectOperation::deleteObjectCall);
  if (auto failed = f.build(r.options, [&](QvoDeleteObjectOptions& o) {
        qvfs_backend::address(o, parser);
      })) {
    return failed;
  }
  if (auto failed = f.perform("<null>")) {
    VLOG(1) << "Failed to delete object " << printable(r.path);
    return failed;
  }
  VLOG(99) << "Successfully remove object " << printable(r.path) << " recursive " << r.recursive << " ignoreHidden "
           << r.ignoreHidden << " time " << timer.elapsed2();
  return QvfsStatus::OK();
}

// Fetches one page and appends it to the request. Because the marker and truncated flag are
// written back as well, a caller can pass the same request again while truncated is true and
// collect the pages in statuses.
QvfsStatusPtr QvfsVosBackend::list(const std::shared_ptr<QvfsBeListRequest>& request) {
  auto& r = *request;
  VLOG(99) << "List path " << printable(r.path) << " recursive " << r.recursive << " detail " << r.detail
           << ", iterative " << r.iterative;
  CommonTimer timer;
  auto f = frame(*_store, *_metaOperation, &QvoMetaOperation::listDirOptions, &QvoMetaOperation::listDirCall);
  if (auto failed = f.build(r.options, [&](QvoListDirOptions& o) {
        o.setPath(r.path);
        o.setRecursive(r.recursive);
        o.setDetail(r.detail);
        o.setMaxKeys(r.maxKeys);
        o.setIterative(r.iterative);
        // No marker is set for the first page; later pages start from the one stored by the
        // previous call.
        if (r.marker != nullptr) o.setMarker(r.marker);
      })) {
    return failed;
  }
  if (auto failed = f.perform("<null>")) return failed;
  auto result = f.call->getResult();
  if (result == nullptr) return QvfsStatus::IOError("no listing for " + printable(r.path));
  QvfsVosFileStatusList page;
  if (auto entries = result->getFileStatuses()) {
    for (const auto& entry : *entries) {
      if (entry == nullptr) continue;
      auto status = std::make_shared<QvfsVosFileStatus>();
      status->mtime = entry->mtime;
      status->size = entry->length;
      status->type = entry->isDir() ? 0 : 1;
      status->_restoreState = entry->restoreStatus;
      status->storageClass = QvdcStoreContext::fromStorageClass(entry->storageClass);
      // An entry without a path still gets an empty name, so users of the list never meet a null
      // one.
      status->name = entry->path ? entry->path->toString() : str("");
      page.push_back(std::move(status));
    }
  }
  // Appends rather than replaces: after pages of 1000 and 200 entries, statuses holds 1200.
  r.statuses.insert(r.statuses.end(), page.begin(), page.end());
  r.marker = result->getNextMarker();
  r.truncated = result->isTruncated();
  VLOG(99) << "Successfully list path " << printable(r.path) << " recursive " << r.recursive << " truncated "
           << r.truncated << " size " << r.statuses.size() << " time " << timer.elapsed2();
  return QvfsStatus::OK();
}

// Lists the objects whose keys begin with the path's object key, through the object operation and
// not the meta operation. Paging works as in list: results accumulate in the request, and marker
// and truncated say how to go on.
QvfsStatusPtr QvfsVosBackend::listPrefix(const std::shared_ptr<QvfsBeListPrefixRequest>& request) {
  auto& r = *request;
  VLOG(99) << "List prefix " << printable(r.path) << " marker " << QvoStrUtil::toPrint(r.marker);
  CommonTimer timer;
  QvfsVosUrlParser parser(QvoStrUtil::toStrAllowingEmtpy(r.path));
  if (!parser.isOk()) return parser.status;
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::listObjectsOptions,
                 &QvoObjectOperation::listObjectsCall);
  if (auto failed = f.run(r.options, "<null>", [&](QvoListObjectsOptions& o) {
        qvfs_backend::address(o, parser);
        o.setMaxKeys(r.maxKeys);
        // With "/" as the delimiter the store stops at the next slash after the prefix, so deeper
        // keys are not listed one by one.
        o.setDelimiter(str("/"));
        if (r.marker != nullptr) o.setMarker(r.marker);
      })) {
    return failed;
  }
  auto result = f.call->getResult();
  if (result == nullptr) return QvfsStatus::IOError("no listing for " + printable(r.path));
  const std::string& prefix = *parser.objectKey;
  // Entries are gathered here first, so that the error return inside the loop leaves the request's
  // statuses, marker and truncated flag unchanged.
  QvfsVosFileStatusList page;
  if (auto objects = result->getObjectList()) {
    for (const auto& summary : *objects) {
      if (summary == nullptr) continue;
      const std::string key = QvoStrUtil::toStrAllowingEmtpy(summary->getKey());
      // The name is built by cutting the prefix off the key: a key outside it would name
      // another object.
      if (key.compare(0, prefix.size(), prefix) != 0) {
        return QvfsStatus::IOError("listing of " + printable(r.path) + " named a key outside its prefix");
      }
      auto status = std::make_shared<QvfsVosFileStatus>();
      status->mtime = summary->getLastModified();
      status->size = summary->getSize();
      status->type = summary->isDir() ? 0 : 1;
      status->_restoreState = summary->getRestoreStatus();
      status->storageClass = summary->getStorageClass();
      status->name = str(*r.path + key.substr(prefix.size()));
      page.push_back(std::move(status));
    }
  }
  r.statuses.insert(r.statuses.end(), page.begin(), page.end());
  r.marker = result->getNextMarker();
  r.truncated = result->isTruncated();
  VLOG(99) << "Successfully list prefix " << printable(r.path) << " size " << r.statuses.size() << " time "
           << timer.elapsed2();
  return QvfsStatus::OK();
}

// Renames under an optional guard lock and, if asked, then deletes the marker object of the
// source's parent directory. The order matters: the marker is touched only once the rename has
// succeeded.
QvfsStatusPtr QvfsVosBackend::rename(const std::shared_ptr<QvfsBeRenameRequest>& request) {
  const auto& r = *request;
  VLOG(99) << "Rename path " << printable(r.path) << " to " << printable(r.dstPath);
  CommonTimer timer;
  // Held until this method returns, whatever the outcome, so that the rename and the parent
  // marker's deletion run under it.
  std::unique_ptr<AtomicRenameGuardLock> guard;
  if (r.guardLockImpl != nullptr) {
    // The lock is taken on the destination path. If it is not obtained, its code and text are
    // returned and nothing has been renamed.
    guard = std::make_unique<AtomicRenameGuardLock>(r.guardLockImpl, str("VOS_RENAME"), r.dstPath);
    auto locked = guard->getStatus();
    if (!locked->isOk()) return std::make_shared<QvfsStatus>(static_cast<int32_t>(locked->code()), locked->toString());
  }
  auto f = frame(*_store, *_metaOperation, &QvoMetaOperation::renameOptions, &QvoMetaOperation::renameCall);
  if (auto failed = f.run(r.options, "<null>", [&](QvoRenameOptions& o) {
        o.setOldPath(r.path);
        o.setNewPath(r.dstPath);
        o.setAppendName(r.appendName);
        o.setIgnoreHidden(r.ignoreHidden);
        o.setBatchSize(r.batchSize);
        o.setPrefixMove(r.prefixMove);
        // The atomic option is passed on only without a guard lock; with one, this method already
        // holds the lock around the rename.
        if (r.guardLockImpl == nullptr) o.setAtomic(r.atomic);
      })) {
    return failed;
  }
  // The rename has taken effect by now, so an error returned from this block does not mean that
  // the source is still in place.
  if (r.deleteParent) {
    QvfsVosUrlParser parser(QvoStrUtil::toStrAllowingEmtpy(r.path));
    if (!parser.isOk()) return parser.status;
    // Builds the key of the parent's directory marker, which ends in a slash: for source key
    // "a/b/c" that is "a/b/".
    auto parent = QvfsObjUtils::maybeAddTrailingSlash(
        QvfsObjUtils::pathToVosPath(QvfsObjUtils::getParent(parser.objectKey)));
    // An object directly in the bucket has no parent key, so there is no marker to delete.
    if (!QvoStrUtil::isEmpty(parent)) {
      auto del = frame(*_store, *_objectOperation, &QvoObjectOperation::deleteObjectOptions,
                       &QvoObjectOperation::deleteObjectCall);
      if (auto failed = del.build(r.options, [&](QvoDeleteObjectOptions& o) {
            o.setBucket(parser.bucket);
            o.setObjectKey(parent);
          })) {
        return failed;
      }
      // A failed delete is only logged, since the rename itself has succeeded and its result
      // should stand.
      if (del.perform("<null>") != nullptr) VLOG(1) << "Failed to delete parent obj " << *parent;
    }
  }
  VLOG(99) << "Successfully rename path " << printable(r.path) << " to " << printable(r.dstPath) << " time "
           << timer.elapsed2();
  return QvfsStatus::OK();
}
