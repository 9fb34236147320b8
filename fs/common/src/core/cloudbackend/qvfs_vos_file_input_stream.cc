/*
 * Reads one VOS object with ranged or whole-object gets, each written as a coroutine; the blocking
 * calls run the same coroutines through syncAwait. The constructor splits the path into bucket and
 * key. Before a read, either init() or the longer constructor must have supplied the store and its
 * object operation, because reads dereference both without a check. Reads at a given offset
 * neither use nor move the stream position, while sequential reads start from it. Whole-object
 * reads and seeks share one coroutine mutex.
 */
#include "core/cloudbackend/qvfs_backend_file_input_stream.h"

#include <atomic>

#include "ccapi/common/qvdc_store_config.h"
#include "core/cloudbackend/qvfs_backend_call.h"
#include "core/cloudbackend/qvfs_vos_url_parser.h"
#include "core/qvcom_fast_url.h"
#include "core/qvo_object_operation.h"
#include "core/qvo_store_service.h"
#include "core/vev2_glog.h"
#include "runtime/coro/mutex.h"
#include "runtime/coro/sync_await.h"

using qvfs_backend::frame;

// Holds the state that the public stream's methods forward to. The coroutines use the members
// directly, so this object has to stay alive until they finish.
class QvfsVosFileInputStream::Impl {
 public:
  Impl(const std::shared_ptr<std::string>& path, std::shared_ptr<QvdcStoreConfig> config,
       std::shared_ptr<QvoOperationOptions> options)
      : storeConfig(std::move(config)), operationOptions(std::move(options)) {
    // A null path is parsed as an empty string, so the constructor itself never dereferences null.
    // The url's validity is not checked here.
    QvcomFastUrl url(path != nullptr ? *path : std::string());
    // The key is the raw path without its first slash: "/a/b" becomes "a/b" and "/" becomes an
    // empty key. pathToVosPath returns a non-null string for every input, so the dereference
    // holds.
    objectKey = *QvfsVosUrlParser::pathToVosPath(std::make_shared<std::string>(url.getRawPath()));
    const std::string host = url.getHost();
    // The bucket is the host up to its first dot: "data.region.host" gives "data". Without a dot,
    // find returns npos and the whole host is taken.
    bucket = host.substr(0, host.find('.'));
  }

  QvfsStatusPtr init() {
    // Makes repeated calls cheap and keeps a store handed in by the constructor. If only one of
    // the two members is set, both are fetched again.
    if (store != nullptr && objectOperation != nullptr) return QvfsStatus::OK();
    auto ctx = std::make_shared<QvoStoreHandleCtx>();
    store = QvoStoreService::getInstance()->getStore(ctx, storeConfig);
    if (!ctx->isOk() || store == nullptr) {
      LOG(ERROR) << "failed to init vos store service, " << QvoStrUtil::toPrint(ctx->getErrMsg());
      return QvfsStatus::Corruption("failed to init vos store service, please check your configuration.");
    }
    // The cast gives null both when the store returns no operation and when it returns one of
    // another type, so the one check below covers both cases.
    objectOperation =
        std::dynamic_pointer_cast<QvoObjectOperation>(store->getStoreOperation(QvoObjectOperation::kFamily));
    if (objectOperation == nullptr) {
      LOG(ERROR) << "failed to init object operation.";
      return QvfsStatus::Corruption("failed to init object operation, please check your configuration.");
    }
    return QvfsStatus::OK();
  }

  // One ranged get straight into the caller's buffer; a delivery of another length fails.
  qvrt::coro::Lazy<QvfsStatusPtr> readFullyInternal(int64_t offset, char* buffer, int64_t length) {
    // Negative values have to stop here: the cast to size_t further down would turn a length of -1
    // into a huge span over the caller's buffer.
    if (offset < 0 || length < 0) {
      co_return QvfsStatus::InvalidArgument("Invalid range " + std::to_string(offset) + "~" + std::to_string(length));
    }
    auto f = frame(*store, *objectOperation, &QvoObjectOperation::getObjectOptions, &QvoObjectOperation::getObjectCall);
    auto failed = f.build(nullptr, [&](QvoGetObjectOptions& o) {
      o.setBucket(std::make_shared<std::string>(bucket));
      o.setObjectKey(std::make_shared<std::string>(objectKey));
      o.setRange(offset, length);
      // The store writes into the caller's memory, so the buffer must stay valid until the
      // coroutine has finished, not just until the first suspension.
      o.setBufferView(QvoWritableByteSpan(buffer, static_cast<size_t>(length)));
      passOn(o);
    });
    if (failed != nullptr) co_return failed;
    // A non-null status ends the read and is passed to the caller unchanged; the result is looked
    // at only after null came back.
    if (auto ran = co_await f.lazyPerform("<null>")) co_return ran;
    auto result = f.call->getResult();
    // A missing result counts as -1, which no accepted length can equal, so it fails the
    // comparison even for a request of 0 bytes.
    const int64_t delivered = result != nullptr ? static_cast<int64_t>(result->getBodyView().size()) : -1;
    if (delivered != length) {
      const std::string message = "Prefetch task failed as request length " + std::to_string(length) +
                                  " does not equal to result length " + std::to_string(delivered);
      LOG(WARNING) << message;
      co_return QvfsStatus::IOError(message);
    }
    co_return QvfsStatus::OK();
  }

  // The whole object, one at a time per stream (and never during a seek).
  qvrt::coro::Lazy<QvfsStatusPtr> readFullyInternal(std::shared_ptr<std::string>& body) {
    // The lock lives until the coroutine returns, so it also spans the suspension in lazyPerform.
    // A second whole-object read or a seek waits for that long.
    auto held = co_await mutex.coScopedLock();
    auto f = frame(*store, *objectOperation, &QvoObjectOperation::getObjectOptions, &QvoObjectOperation::getObjectCall);
    auto failed = f.build(nullptr, [&](QvoGetObjectOptions& o) {
      o.setBucket(std::make_shared<std::string>(bucket));
      o.setObjectKey(std::make_shared<std::string>(objectKey));
      passOn(o);
    });
    if (failed != nullptr) co_return failed;
    if (auto ran = co_await f.lazyPerform("")) co_return ran;
    auto result = f.call->getResult();
    // On this and the earlier failures the caller's body is left as it was.
    if (result == nullptr) co_return QvfsStatus::IOError("no body for " + objectKey);
    auto bytes = result->getBody();
    // A result without bytes becomes an empty string, so after an OK status the body is never
    // null.
    body = bytes != nullptr ? bytes : std::make_shared<std::string>();
    co_return QvfsStatus::OK();
  }

  qvrt::coro::Lazy<QvfsStatusPtr> readSequential(char* buffer, int64_t length) {
    const int64_t start = position.load();
    auto status = co_await readFullyInternal(start, buffer, length);
    // The position moves only after the full length has arrived. A read of 50 bytes at position
    // 100 leaves 150 on success and 100 on failure, so the same call can be repeated.
    if (status->isOk()) position.store(start + length);
    co_return status;
  }

  qvrt::coro::Lazy<void> setPosition(int64_t p) {
    // Waits for a whole-object read in progress before changing the position.
    auto held = co_await mutex.coScopedLock();
    position.store(p);
  }

  // The open request's credential-provider options and its block token; no other pair.
  void passOn(QvoGetObjectOptions& options) const {
    qvfs_backend::passOn(options, operationOptions, false);
  }

  std::shared_ptr<QvdcStoreConfig> storeConfig;
  std::shared_ptr<QvoStore> store;
  std::shared_ptr<QvoObjectOperation> objectOperation;
  std::shared_ptr<QvoOperationOptions> operationOptions;
  std::string objectKey;
  std::string bucket;
  // Atomic so that getPosition() can read it from plain, non-coroutine code without taking the
  // mutex.
  std::atomic<int64_t> position{0};
  // A coroutine lock: a whole-object read holds it across the store's call, which may end on
  // another thread.
  qvrt::coro::Mutex mutex;
};

QvfsVosFileInputStream::QvfsVosFileInputStream(std::shared_ptr<std::string> path,
                                               std::shared_ptr<QvdcStoreConfig> storeConfig,
                                               std::shared_ptr<QvoOperationOptions> options)
    : _impl(std::make_shared<Impl>(path, std::move(storeConfig), std::move(options))) {}

// Takes a ready store and object operation. When both are non-null, a later init() returns OK
// without asking the store service.
QvfsVosFileInputStream::QvfsVosFileInputStream(std::shared_ptr<std::string> path,
                                               std::shared_ptr<QvdcStoreConfig> storeConfig,
                                               std::shared_ptr<QvoOperationOptions> options,
                                               std::shared_ptr<QvoStore> store,
                                               std::shared_ptr<QvoObjectOperation> objectOperation)
    : QvfsVosFileInputStream(std::move(path), std::move(storeConfig), std::move(options)) {
  _impl->store = std::move(store);
  _impl->objectOperation = std::move(objectOperation);
}

QvfsVosFileInputStream::~QvfsVosFileInputStream() = default;

QvfsStatusPtr QvfsVosFileInputStream::init() { return _impl->init(); }

QvfsStatusPtr QvfsVosFileInputStream::readFully(char* buffer, int64_t length) {
  return qvrt::coro::syncAwait(_impl->readSequential(buffer, length));
}

// The coroutine reaches _impl through this stream, so the stream and the buffer must both outlive
// the returned Lazy.
qvrt::coro::Lazy<QvfsStatusPtr> QvfsVosFileInputStream::asyncReadFully(char* buffer, int64_t length) {
  co_return co_await _impl->readSequential(buffer, length);
}

// Blocks the calling thread until the mutex is free. The value is stored unchecked and the result
// is OK; a negative position shows up at the next sequential read, which rejects it as an invalid
// range.
QvfsStatusPtr QvfsVosFileInputStream::seek(int64_t position) {
  qvrt::coro::syncAwait(_impl->setPosition(position));
  return QvfsStatus::OK();
}

QvfsStatusPtr QvfsVosFileInputStream::readFully(int64_t offset, char* buffer, int64_t length) {
  return qvrt::coro::syncAwait(_impl->readFullyInternal(offset, buffer, length));
}

qvrt::coro::Lazy<QvfsStatusPtr> QvfsVosFileInputStream::asyncReadFully(int64_t offset, char* buffer, int64_t length) {
  co_return co_await _impl->readFullyInternal(offset, buffer, length);
}

QvfsStatusPtr QvfsVosFileInputStream::readFully(std::shared_ptr<std::string>& body) {
  return qvrt::coro::syncAwait(_impl->readFullyInternal(body));
}

qvrt::coro::Lazy<QvfsStatusPtr> QvfsVosFileInputStream::asyncReadFully(std::shared_ptr<std::string>& body) {
  co_return co_await _impl->readFullyInternal(body);
}

const std::string& QvfsVosFileInputStream::getBucket() const { return _impl->bucket; }

const std::string& QvfsVosFileInputStream::getObjectKey() const { return _impl->objectKey; }

int64_t QvfsVosFileInputStream::getPosition() const { return _impl->position.load(); }
