#include "p2p/qvfsx_p2p_fetch_task.h"

#include <algorithm>
#include <unordered_set>

#include "client/qvfsx_client_call_base.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvcom_fixed_thread_pool.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "p2p/qvfsx_client_p2p_calls.h"
#include "p2p/qvfsx_p2p_manager.h"
#include "p2p/qvfsx_p2p_options.h"
#include "p2p/qvfsx_p2p_recorder.h"
#include "p2p/qvfsx_p2p_start.h"
#include "p2p/qvfsx_p2p_storage.h"
#include "readwrite/qvfsx_read_context.h"
#include "readwrite/qvfsx_reader_impl.h"

namespace {

constexpr int32_t kFailed = 13005;
constexpr int32_t kNotHeld = 13005;

}  // namespace

void QvfsxP2PSignal::notify() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _flag = true;
  }
  _cond.notify_all();
}

bool QvfsxP2PSignal::waitFor(std::chrono::nanoseconds limit) {
  std::unique_lock<std::mutex> lock(_mutex);
  const bool seen = _cond.wait_for(lock, limit, [this] { return _flag; });
  _flag = false;
  return seen;
}

void QvfsxP2PSignal::wait() {
  std::unique_lock<std::mutex> lock(_mutex);
  _cond.wait(lock, [this] { return _flag; });
  _flag = false;
}

QvfsxP2PBackupReader::~QvfsxP2PBackupReader() {
  if (_realReader) _realReader->close();
}

int64_t QvfsxP2PBackupReader::fileSize() const {
  const auto context = _realReader ? _realReader->getReadContext() : nullptr;
  const auto status = context ? context->getFileletStatus() : nullptr;
  return status ? status->getSize() : -1;
}

QvcomErrorStatus QvfsxP2PBackupReader::readInto(int64_t offset, int64_t length, char* buffer) const {
  const auto context = _realReader ? _realReader->getReadContext() : nullptr;
  auto request = std::make_shared<QvfsxSimpleRequest>();
  if (context) request->setHeader(context->getHeader());
  auto call = std::make_shared<QvfsxBlockletReaderReadCall>(context ? context->getMain() : nullptr, request);
  call->setOffset(offset);
  call->setLength(length);
  call->setBuffer(buffer);
  call->setIsPread(true);
  if (!_realReader) {
    call->processError(11001, std::make_shared<std::string>("Backup reader is nullptr for P2P."));
  } else {
    _realReader->pread(call);
  }
  call->waitFinish();
  if (call->isSuccess()) return QvcomErrorStatus();
  return QvcomErrorStatus(request->getErrorCode(), request->getErrorMessage());
}

QvfsxP2PFetchResource::QvfsxP2PFetchResource(P2PObject object, std::shared_ptr<QvfsxDistCacheEngine> engine,
                                             std::shared_ptr<QvfsxP2PBackupReader> backupReader)
    : _object(std::move(object)), _engine(std::move(engine)), _backupReader(std::move(backupReader)) {
  _manager = QvfsxP2PStart::managerOf(_engine);
  if (_manager) {
    _options = _manager->getOptions();
    _storage = _manager->getStorageBackend();
    _recorder = _manager->getRecorder();
    _second = _manager->second();
  }
  if (_options) {
    _objectLen = _options->getObjectLen();
    _blockletLen = _options->getBlockletLen();
    _rpcCallTimeout = _options->_rpcCallTimeout;
    _trackerRpcRetry = _options->_trackerRpcRetry;
    _trackerSelectRetry = _options->_trackerSelectRetry;
    _readerTaskLimit = _options->_readerTaskLimit;
  }
  _fileSize = _backupReader ? _backupReader->fileSize() : 0;
  _objectEnd = std::min(_fileSize, _object.getOffset() + _objectLen);
}

QvfsxP2PFetchTask::QvfsxP2PFetchTask(int64_t offset, std::shared_ptr<QvfsxP2PFetchResource> resource)
    : _offset(offset), _resource(std::move(resource)) {
  _length = _offset + _resource->_blockletLen > _resource->_objectEnd ? _resource->_objectEnd - _offset
                                                                       : _resource->_blockletLen;
}

QvfsxP2PFetchTask::~QvfsxP2PFetchTask() = default;

void QvfsxP2PFetchTask::initAddress(const std::shared_ptr<P2PDistTable>& table) {
  P2PDistTable::AddressSet candidates;
  if (table) table->getAddresses(_offset, candidates);
  const auto own = _resource->_manager ? _resource->_manager->getClientAddress() : nullptr;
  if (own) candidates.erase(*own);
  for (const auto& c : candidates) _addresses.push_back(std::make_shared<std::string>(c));
  if (_resource->_manager) _resource->_manager->random().shuffle(_addresses);
}

bool QvfsxP2PFetchTask::prepareP2P() {
  if (_call) return true;
  if (_addresses.empty()) return false;
  auto address = std::move(_addresses.back());
  _addresses.pop_back();
  _call = std::make_shared<QvfsxClientP2PRequestCall>(_resource->_engine, std::move(address), _resource->_object,
                                                      _offset);
  _call->execute();
  return true;
}

bool QvfsxP2PFetchTask::waitP2P() {
  if (!_call) return false;
  auto call = std::move(_call);
  _call.reset();
  const auto address = call->getAddress();
  const bool timedOut = call->waitFinish(static_cast<int64_t>(_resource->_rpcCallTimeout));
  const auto response = call->getResponse();
  const bool ok = call->isSuccess();
  if (ok && !timedOut && response && static_cast<int64_t>(response->size()) == _length) {
    if (_resource->_storage) _resource->_storage->registerBlocklet(_resource->_object, _offset, response);
    if (_resource->_recorder) {
      _resource->_recorder->add(_resource->_object, _offset, QvfsxP2PBlockletRecord::FROM_PEER,
                                std::make_shared<std::string>(address ? *address : std::string()));
    }
    _result = response;
    return true;
  }
  if (!timedOut && (ok || call->getErrCode() == kNotHeld)) {
    _noCache->push_back(address);
  } else {
    _noConnection->push_back(address);
  }
  return false;
}

void QvfsxP2PFetchTask::readBackup() {
  LOG(INFO) << "P2P Downloader is going to read a blocklet from VOS/STS using backup reader.";
  if (_length <= 0) {
    LOG(ERROR) << "Internal: the offset is not smaller than file size which should not happen.";
    _errCode = kFailed;
    _errMsg = std::make_shared<std::string>("Internal: offset is not smaller than file size.");
    return;
  }
  auto data = std::make_shared<std::string>(static_cast<std::size_t>(_length), '\0');
  const auto status = _resource->_backupReader
                          ? _resource->_backupReader->readInto(_offset, _length, data->data())
                          : QvcomErrorStatus(11001, "Backup reader is nullptr for P2P.");
  if (!status.ok()) {
    _errCode = status.code();
    _errMsg = status.getErrMsg();
    return;
  }
  if (_resource->_storage) _resource->_storage->registerBlocklet(_resource->_object, _offset, data);
  if (_resource->_recorder) {
    _resource->_recorder->add(_resource->_object, _offset, QvfsxP2PBlockletRecord::FROM_BACKUP, nullptr);
  }
  _result = std::move(data);
}

void QvfsxP2PFetchTask::doRun() {
  while (true) {
    if (!prepareP2P()) {
      readBackup();
      break;
    }
    if (waitP2P()) break;
  }
  _waiter.notify();
}

bool QvfsxP2PFetchTask::waitFinish() { return _waiter.waitFor(kWaitSeconds * _resource->_second); }

QvcomErrorStatus SimpleReadTask::directRun(const std::shared_ptr<QvfsxP2PReadTask>& task,
                                           const std::shared_ptr<QvfsxP2PBackupReader>& backupReader) {
  if (!backupReader) return QvcomErrorStatus(11001, "Backup reader is nullptr for P2P.");
  return backupReader->readInto(task->getOffset(), task->getLength(), task->getBuf());
}

void SimpleReadTask::doRun() {
  const auto status = directRun(_readTask, _backupReader);
  std::lock_guard<std::mutex> lock(_mutex);
  _errCode = status.code();
  _errMsg = status.getErrMsg();
  _done = true;
  _cond.notify_all();
}

bool SimpleReadTask::waitFinish(std::chrono::nanoseconds limit) {
  std::unique_lock<std::mutex> lock(_mutex);
  return _cond.wait_for(lock, limit, [this] { return _done; });
}

void SimpleReadTask::waitDone() {
  std::unique_lock<std::mutex> lock(_mutex);
  _cond.wait(lock, [this] { return _done || isAborted(); });
}

QvcomErrorStatus QvfsxP2PDownloader::backupRead(const std::shared_ptr<QvfsxP2PReadTaskList>& tasks,
                                                const std::shared_ptr<QvfsxP2PBackupReader>& backupReader) {
  if (!tasks || tasks->empty()) return QvcomErrorStatus();
  const auto manager = QvfsxP2PStart::managerOf(_engine.lock());
  const auto pool = manager ? manager->getThreadPool() : nullptr;
  if (!pool) {
    for (const auto& task : *tasks) {
      auto status = SimpleReadTask::directRun(task, backupReader);
      if (!status.ok()) return status;
    }
    return QvcomErrorStatus();
  }
  const int32_t n = _options && _options->_downloadParallelism >= 1 ? _options->_downloadParallelism : 1;
  const auto limit = static_cast<int64_t>(_options ? _options->_rpcCallTimeout : 60) * manager->second();
  std::vector<std::shared_ptr<SimpleReadTask>> batch;
  QvcomErrorStatus failure;
  // Every task of the batch is awaited, whatever the first outcome: a read still running would
  // write into the caller's buffer after this call returned.
  const auto awaitBatch = [&]() {
    for (const auto& t : batch) {
      if (failure.ok()) {
        if (!t->waitFinish(limit)) {
          failure = QvcomErrorStatus(kFailed, "P2P backup read task reached timeout.");
        } else if (t->isAborted()) {
          failure = QvcomErrorStatus(kFailed, "P2P backup read task is aborted.");
        } else if (!t->isSuccess()) {
          failure = QvcomErrorStatus(t->getErrCode(), t->getErrMsg());
        }
      }
      t->waitDone();
    }
    batch.clear();
  };
  for (const auto& task : *tasks) {
    auto t = std::make_shared<SimpleReadTask>(task, backupReader);
    pool->submit(t);
    batch.push_back(std::move(t));
    if (static_cast<int32_t>(batch.size()) >= n) awaitBatch();
    if (!failure.ok()) return failure;
  }
  awaitBatch();
  return failure;
}
