/*
 * Holds what the reads of one file share: its names, header, policy, blocklet geometry and a
 * lazily opened stream on the backend store. The constructor derives the backend path and the
 * store's operation context; backendStore later turns that path into a store for length queries
 * and for opening the stream. Reads go from readBackend through preadBackend to openStream, which
 * opens the stream on first use and keeps it until destruction. The stream and the operation
 * context are accessed with atomic shared_ptr operations, and a mutex serializes opening.
 */
#include "readwrite/qvfsx_read_context.h"

#include <atomic>

#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_client_main.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "filestore/qvfsx_file_store.h"
#include "filestore/qvfsx_file_store_op_context.h"
#include "format/qvfsx_path.h"

QvfsxReadContext::QvfsxReadContext(std::shared_ptr<QvfsxClientMain> runtime, StrPtr name,
                                   std::shared_ptr<QvfsxInodeInfo> status, bool remoteStoreOnly, bool dataVerify,
                                   std::shared_ptr<QvfsxRequestHeaderProto> header, QvfsxWritePolicy writePolicy,
                                   int32_t replica, bool columnar)
    : _remoteStoreOnly(remoteStoreOnly),
      _runtime(std::move(runtime)),
      _name(std::move(name)),
      _status(std::move(status)),
      _header(std::move(header)),
      _dataVerify(dataVerify),
      _writePolicy(writePolicy),
      _replica(replica),
      _columnar(columnar) {
  // The members are read from here on, since the pointer parameters were moved from in the
  // initializer list and are now null.
  auto backend = _runtime ? _runtime->getBackendService() : nullptr;
  const StrPtr statusName = _status ? _status->getName() : nullptr;
  if (backend && statusName) {
    std::shared_ptr<QvfsxFileStoreOpContext> context;
    // When no path comes back, _backendPath stays null and backendStore later answers with
    // kInvalidPath.
    if (auto path = backend->formatCacheModeUrl(statusName, _header, context)) {
      _backendPath = std::make_shared<std::string>(path->toString());
    }
    _objectContext = std::move(context);
  }
  _fileId = _status ? _status->getId() : nullptr;
  const auto geometry = QvfsxBlockletConf::getGlobalConf();
  _bufferSize = static_cast<int32_t>(geometry->getChunkSize());
  _blockletSize = static_cast<int64_t>(geometry->getBlockletSize());
  if (VLOG_IS_ON(99) && _status) VLOG(99) << "Read context init with " << *_status;
}

// Closes the stream if one was opened. The close gets a fresh context, whose result is dropped
// because a destructor has no caller to report to.
QvfsxReadContext::~QvfsxReadContext() {
  if (auto stream = std::atomic_load(&_stream)) {
    std::shared_ptr<QvoHandleCtx> ctx = std::make_shared<QvoHandleCtx>();
    stream->close(ctx);
  }
}

// The new context is picked up by the next length query or stream open; a stream that is already
// open is not reopened for it.
void QvfsxReadContext::setObjectContext(std::shared_ptr<QvfsxFileStoreOpContext> context) {
  std::atomic_store(&_objectContext, std::move(context));
}

std::shared_ptr<QvfsxFileStoreOpContext> QvfsxReadContext::getObjectContext() const {
  return std::atomic_load(&_objectContext);
}

// Joins file id and index with a dash: id "f7" and index 3 give "f7-3". A null file id counts as
// empty, giving "-3".
QvfsxReadContext::StrPtr QvfsxReadContext::getBlockletId(int32_t index) const {
  return std::make_shared<std::string>((_fileId ? *_fileId : std::string()) + "-" + std::to_string(index));
}

// Fills path and store for the callers, which pass both in empty and test store, not the returned
// context, to see whether to go on.
QvfsxReadContext::CtxPtr QvfsxReadContext::backendStore(std::shared_ptr<QvfsxPath>& path,
                                                          std::shared_ptr<QvfsxFileStore>& store) const {
  path = _backendPath ? std::make_shared<QvfsxPath>(_backendPath) : nullptr;
  if (!path || !path->isValid()) {
    return std::make_shared<QvoHandleCtx>(QvfsxErrorCode::kInvalidPath, "Can not parse backend path to fsx path.");
  }
  CtxPtr ctx = std::make_shared<QvoHandleCtx>();
  auto backend = _runtime ? _runtime->getBackendService() : nullptr;
  store = backend ? backend->getFileStore(ctx, path) : nullptr;
  // Dropping the store on error keeps the callers' null check sufficient. The next branch covers
  // the reverse case, turning a null store without an error into one, so a null store comes with a
  // failed context.
  if (!ctx->isOk()) {
    store.reset();
  } else if (!store) {
    ctx->setError(QvfsxErrorCode::kParseError, "Unknown scheme for initialize QvfsxFileStore.");
  }
  return ctx;
}

QvfsxReadContext::CtxPtr QvfsxReadContext::getBackendLength(int64_t& length) const {
  std::shared_ptr<QvfsxPath> path;
  std::shared_ptr<QvfsxFileStore> store;
  CtxPtr ctx = backendStore(path, store);
  if (!store) return ctx;
  // The options are built on this inode, and the size is read back from it after getStatus. length
  // is written on success only, so on failure the caller's value stays.
  QvfsxInodeInfo inode;
  inode.setName(_backendPath);
  auto options = std::make_shared<GetStatusOptions>(inode);
  options->opContext = getObjectContext();
  store->getStatus(ctx, path, options);
  if (ctx->isOk()) length = inode.getSize();
  return ctx;
}

QvfsxReadContext::CtxPtr QvfsxReadContext::openStream() {
  if (std::atomic_load(&_stream)) return std::make_shared<QvoHandleCtx>();
  std::lock_guard<std::mutex> lock(_streamMutex);
  // Checked again under the lock, since another thread may have opened the stream between the
  // first check and here. The lock is held through the open, so concurrent first readers do not
  // open two streams.
  if (std::atomic_load(&_stream)) return std::make_shared<QvoHandleCtx>();
  std::shared_ptr<QvfsxPath> path;
  std::shared_ptr<QvfsxFileStore> store;
  CtxPtr ctx = backendStore(path, store);
  if (!store) return ctx;
  auto options = std::make_shared<OpenOptions>();
  options->opContext = getObjectContext();
  std::shared_ptr<QvfsxFileStoreInputStream> stream;
  store->open(ctx, path, stream, options);
  // A failed open stores nothing, so the next call tries again.
  if (ctx->isOk() && stream) std::atomic_store(&_stream, std::move(stream));
  return ctx;
}

QvfsxReadContext::CtxPtr QvfsxReadContext::preadBackend(char* buffer, int64_t position, int64_t length) {
  CtxPtr ctx = openStream();
  if (!ctx->isOk()) return ctx;
  std::atomic_load(&_stream)->readFully(ctx, position, buffer, length);
  return ctx;
}

// Converts a blocklet position to a file position: with _blockletSize 100, index 2 and offset 50
// read from 250. This is the inverse of QvfsxPrefetcher::mapRange.
QvfsxReadContext::CtxPtr QvfsxReadContext::readBackend(char* buffer, int32_t index, int64_t offset, int64_t length) {
  return preadBackend(buffer, static_cast<int64_t>(index) * _blockletSize + offset, length);
}
