#include "p2p/qvfsx_p2p_reader.h"

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "common/qvfsx_inode_info.h"
#include "core/qvcom_fixed_thread_pool.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "engine/qvfsx_consistent_hash.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "p2p/qvfsx_client_p2p_calls.h"
#include "p2p/qvfsx_p2p_fetch_task.h"
#include "p2p/qvfsx_p2p_manager.h"
#include "p2p/qvfsx_p2p_options.h"
#include "p2p/qvfsx_p2p_scheduler.h"
#include "p2p/qvfsx_p2p_start.h"
#include "p2p/qvfsx_p2p_storage.h"
#include "readwrite/qvfsx_read_context.h"
#include "readwrite/qvfsx_reader_impl.h"

namespace {

constexpr int32_t kRefused = 11001;
constexpr int32_t kInvalid = 11002;
constexpr int32_t kFailed = 13005;
constexpr int32_t kMissing = 13008;

using Batch = std::vector<std::shared_ptr<QvfsxP2PFetchTask>>;
using AddressList = QvfsxClientP2PTrackingCall::AddressList;
using NoDataMap = QvfsxClientP2PTrackingCall::NoDataMap;

QvcomErrorStatus fail(int32_t code, std::string message) { return QvcomErrorStatus(code, std::move(message)); }

}  // namespace

P2PReadTaskContainer::P2PReadTaskContainer(uint64_t limit, int64_t blockletLen)
    : _limit(limit), _blockletLen(blockletLen) {}

bool P2PReadTaskContainer::put(const std::shared_ptr<QvfsxP2PReadTaskList>& list) {
  if (!list || list->empty()) return true;
  if (_limit < _index.size() + list->size()) return false;
  std::unordered_set<uint64_t> ids;
  for (const auto& t : *list) {
    if (_index.count(t->getId()) || !ids.insert(t->getId()).second) return false;
  }
  for (const auto& t : *list) {
    _index.emplace(t->getId(), _tasks->insert(_tasks->end(), t));
    ++(*_stat)[P2PUtil::getBlockletOffset(t->getOffset(), _blockletLen)];
  }
  return true;
}

void P2PReadTaskContainer::erase(const std::vector<uint64_t>& ids) {
  for (uint64_t id : ids) {
    auto it = _index.find(id);
    if (it == _index.end()) continue;
    auto& count = (*_stat)[P2PUtil::getBlockletOffset((*it->second)->getOffset(), _blockletLen)];
    if (count > 0) --count;
    _tasks->erase(it->second);
    _index.erase(it);
  }
}

bool P2PReadTaskContainer::contains(const std::vector<uint64_t>& ids) const {
  for (uint64_t id : ids) {
    if (_index.count(id)) return true;
  }
  return false;
}

class QvfsxP2PReader::Impl {
 public:
  Impl(P2PObject object, std::shared_ptr<QvfsxDistCacheEngine> engine, std::shared_ptr<QvfsxP2PScheduler> scheduler,
       std::shared_ptr<QvfsxP2PBackupReader> backupReader)
      : _object(std::move(object)),
        _engine(std::move(engine)),
        _scheduler(std::move(scheduler)),
        _backupReader(std::move(backupReader)),
        _trackerAddress(std::make_shared<std::string>()) {}

  QvcomErrorStatus init();
  QvcomErrorStatus read(const std::shared_ptr<QvfsxP2PReadTaskList>& tasks);
  std::shared_ptr<std::string> getTrackerAddress() const {
    std::lock_guard<std::mutex> lock(_trackerMutex);
    return std::make_shared<std::string>(*_trackerAddress);
  }
  std::size_t registeredTasks() const {
    std::lock_guard<std::mutex> lock(_taskMutex);
    return _taskContainer ? _taskContainer->size() : 0;
  }

 private:
  QvcomErrorStatus updateTrackerAddress(const std::set<std::string>& excluded, std::shared_ptr<std::string>& out);
  QvcomErrorStatus getDistTable(const std::shared_ptr<AddressList>& noConnections,
                                const std::shared_ptr<NoDataMap>& noCaches, std::shared_ptr<P2PDistTable>& table);
  // Also waits, while the caller's tasks (`ids`) are registered and every blocklet the scheduler
  // offers is already in flight, for a fetch to end.
  Batch updateStateChooseTarget(const Batch& batch, bool fetched, const std::shared_ptr<P2PDistTable>& table,
                                const std::vector<uint64_t>& ids);
  void updateState(const Batch& batch, bool fetched);
  // Offered blocklets already in flight are not fetched again; `deferred` tells that one was left.
  Batch chooseTarget(const std::shared_ptr<P2PDistTable>& table, bool& deferred);
  void releaseReading(const Batch& batch);
  QvcomErrorStatus readBlockletGetDist(const Batch& batch, std::shared_ptr<P2PDistTable>& table);
  QvcomErrorStatus readBlocklets(const std::shared_ptr<P2PDistTable>& table, const Batch& batch,
                                 std::shared_ptr<AddressList>& noConnections, std::shared_ptr<NoDataMap>& noCaches);
  QvcomErrorStatus asyncFetch(const std::shared_ptr<QvcomFixedThreadPool>& pool, const Batch& batch);
  QvcomErrorStatus syncFetch(const Batch& batch);
  // Unregisters what is left of a read; tasks left unfilled after a success are marked failed.
  void finishRead(const std::shared_ptr<QvfsxP2PReadTaskList>& tasks, const std::vector<uint64_t>& ids, bool ok);

  P2PObject _object;
  std::shared_ptr<QvfsxDistCacheEngine> _engine;
  std::shared_ptr<QvfsxP2PScheduler> _scheduler;
  std::shared_ptr<QvfsxP2PBackupReader> _backupReader;
  std::shared_ptr<QvfsxP2PFetchResource> _fetchResource;
  mutable std::mutex _trackerMutex;
  std::shared_ptr<std::string> _trackerAddress;
  mutable std::mutex _taskMutex;
  std::shared_ptr<P2PReadTaskContainer> _taskContainer;
  std::unordered_map<int64_t, uint64_t> _reading;
  std::condition_variable _released;  // on _taskMutex: fetch tasks left _reading
};

QvcomErrorStatus QvfsxP2PReader::Impl::init() {
  std::lock_guard<std::mutex> lock(_taskMutex);
  if (!_engine) return fail(kRefused, "Cache connector is nullptr for P2P.");
  const auto manager = QvfsxP2PStart::managerOf(_engine);
  if (!manager) return fail(kRefused, "P2P manager is nullptr.");
  if (!manager->getOptions()) return fail(kRefused, "P2P _options is nullptr.");
  if (!manager->getStorageBackend()) return fail(kRefused, "P2P storage backend is nullptr.");
  if (!manager->getRecorder()) return fail(kRefused, "P2P recorder is nullptr.");
  const auto real = _backupReader ? _backupReader->getRealReader() : nullptr;
  if (!real) return fail(kRefused, "Backup reader is nullptr for P2P.");
  const auto context = real->getReadContext();
  if (!context) return fail(kRefused, "Backup read context is nullptr for P2P.");
  const auto status = context->getFileletStatus();
  if (!status) return fail(kRefused, "Backup filelet status is nullptr for P2P.");
  if (_object.getOffset() >= status->getSize()) return fail(kFailed, "Offset exceeds file length.");
  _fetchResource = std::make_shared<QvfsxP2PFetchResource>(_object, _engine, _backupReader);
  _taskContainer = std::make_shared<P2PReadTaskContainer>(
      static_cast<uint64_t>(std::max<int32_t>(_fetchResource->_readerTaskLimit, 0)), _fetchResource->_blockletLen);
  std::shared_ptr<std::string> address;
  const auto chosen = updateTrackerAddress({}, address);
  if (!chosen.ok()) LOG(WARNING) << *chosen.getErrMsg();
  return QvcomErrorStatus();
}

QvcomErrorStatus QvfsxP2PReader::Impl::read(const std::shared_ptr<QvfsxP2PReadTaskList>& tasks) {
  if (!tasks || tasks->empty()) return QvcomErrorStatus();
  if (!_fetchResource) return fail(kRefused, "P2P reader is not initialized.");
  const int64_t objectEnd = _fetchResource->_objectEnd;
  const int64_t blockletLen = _fetchResource->_blockletLen;
  std::vector<uint64_t> ids;
  for (const auto& t : *tasks) {
    if (!t || t->getOffset() < _object.getOffset() || t->getOffset() >= objectEnd) {
      return fail(kInvalid, "Invalid offset for P2P read task.");
    }
    if (t->getLength() <= 0 || t->getOffset() + t->getLength() > objectEnd) {
      return fail(kInvalid, "Invalid length for P2P read task.");
    }
    if (t->getOffset() + t->getLength() - P2PUtil::getBlockletOffset(t->getOffset(), blockletLen) > blockletLen) {
      return fail(kInvalid, "P2P read task crosses blocklet boundary.");
    }
    ids.push_back(t->getId());
  }
  {
    std::lock_guard<std::mutex> lock(_taskMutex);
    if (!_taskContainer->put(tasks)) return fail(kFailed, "P2P read task conflicts.");
  }
  std::shared_ptr<P2PDistTable> table;
  QvcomErrorStatus status = getDistTable(nullptr, nullptr, table);
  if (!status.ok()) {
    finishRead(tasks, ids, false);
    return status;
  }
  Batch batch = updateStateChooseTarget({}, false, table, ids);
  const auto tasksOk = [&] {
    for (const auto& t : *tasks) {
      if (t->isFail()) return false;
    }
    return true;
  };
  const auto unfinished = [&] {
    std::lock_guard<std::mutex> lock(_taskMutex);
    return _taskContainer->contains(ids);
  };
  while (tasksOk() && unfinished() && !batch.empty()) {
    status = readBlockletGetDist(batch, table);
    // A failed cycle ends the read: it waits for no other fetch.
    batch = updateStateChooseTarget(batch, status.ok(), table, status.ok() ? ids : std::vector<uint64_t>());
    if (!status.ok()) break;
  }
  if (!batch.empty()) {
    std::lock_guard<std::mutex> lock(_taskMutex);
    releaseReading(batch);
  }
  finishRead(tasks, ids, status.ok());
  return status;
}

void QvfsxP2PReader::Impl::finishRead(const std::shared_ptr<QvfsxP2PReadTaskList>& tasks,
                                      const std::vector<uint64_t>& ids, bool ok) {
  std::lock_guard<std::mutex> lock(_taskMutex);
  if (ok) {
    for (const auto& t : *tasks) {
      if (_taskContainer->contains(t->getId())) t->setFail();
    }
  }
  _taskContainer->erase(ids);
}

Batch QvfsxP2PReader::Impl::updateStateChooseTarget(const Batch& batch, bool fetched,
                                                    const std::shared_ptr<P2PDistTable>& table,
                                                    const std::vector<uint64_t>& ids) {
  std::unique_lock<std::mutex> lock(_taskMutex);
  updateState(batch, fetched);
  while (true) {
    bool deferred = false;
    Batch next = chooseTarget(table, deferred);
    if (!next.empty() || !deferred || !_taskContainer->contains(ids)) return next;
    // What is missing is being fetched for other callers: a second fetch would read it from the
    // backend twice. The fetch that ends fills our tasks, or leaves its blocklet to be offered again.
    _released.wait(lock);
    updateState({}, false);
  }
}

void QvfsxP2PReader::Impl::releaseReading(const Batch& batch) {
  if (!batch.empty()) _released.notify_all();
  for (const auto& f : batch) {
    auto it = _reading.find(f->getOffset());
    if (it == _reading.end()) continue;
    if (it->second <= 1) {
      _reading.erase(it);
    } else {
      --it->second;
    }
  }
}

void QvfsxP2PReader::Impl::updateState(const Batch& batch, bool fetched) {
  if (!batch.empty()) releaseReading(batch);
  const int64_t blockletLen = _fetchResource->_blockletLen;
  auto& registered = *_taskContainer->getTasks();
  if (fetched) {
    for (const auto& f : batch) {
      const auto& result = f->getResult();
      if (!result) continue;
      std::vector<uint64_t> served;
      for (const auto& t : registered) {
        if (P2PUtil::getBlockletOffset(t->getOffset(), blockletLen) != f->getOffset()) continue;
        const int64_t pos = t->getOffset() - f->getOffset();
        if (pos + t->getLength() > static_cast<int64_t>(result->size())) {
          t->setFail();
        } else {
          std::memcpy(t->getBuf(), result->data() + pos, static_cast<std::size_t>(t->getLength()));
        }
        served.push_back(t->getId());
      }
      _taskContainer->erase(served);
    }
  }
  if (registered.empty()) return;
  auto contexts = std::make_shared<QvfsxP2PStorage::ContextList>(registered.begin(), registered.end());
  std::vector<int64_t> lengths;
  _fetchResource->_storage->readBlocklets(_object, contexts, lengths);
  std::vector<uint64_t> done;
  for (std::size_t i = 0; i < contexts->size() && i < lengths.size(); ++i) {
    if (lengths[i] < 0) continue;
    auto task = std::dynamic_pointer_cast<QvfsxP2PReadTask>((*contexts)[i]);
    if (!task) continue;
    if (lengths[i] != task->getLength()) task->setFail();
    done.push_back(task->getId());
  }
  _taskContainer->erase(done);
}

Batch QvfsxP2PReader::Impl::chooseTarget(const std::shared_ptr<P2PDistTable>& table, bool& deferred) {
  Batch batch;
  const auto offsets = _scheduler ? _scheduler->schedule(table, _reading, *_taskContainer->getStat()) : nullptr;
  if (!offsets) return batch;
  for (int64_t o : *offsets) {
    if (_reading.count(o)) {
      deferred = true;
      continue;
    }
    batch.push_back(std::make_shared<QvfsxP2PFetchTask>(o, _fetchResource));
    ++_reading[o];
  }
  return batch;
}

QvcomErrorStatus QvfsxP2PReader::Impl::readBlockletGetDist(const Batch& batch, std::shared_ptr<P2PDistTable>& table) {
  std::shared_ptr<AddressList> noConnections;
  std::shared_ptr<NoDataMap> noCaches;
  auto status = readBlocklets(table, batch, noConnections, noCaches);
  if (!status.ok()) return status;
  return getDistTable(noConnections, noCaches, table);
}

QvcomErrorStatus QvfsxP2PReader::Impl::readBlocklets(const std::shared_ptr<P2PDistTable>& table, const Batch& batch,
                                                     std::shared_ptr<AddressList>& noConnections,
                                                     std::shared_ptr<NoDataMap>& noCaches) {
  for (const auto& f : batch) f->initAddress(table);
  const auto pool = _fetchResource->_manager ? _fetchResource->_manager->getThreadPool() : nullptr;
  auto status = pool ? asyncFetch(pool, batch) : syncFetch(batch);
  if (!status.ok()) return status;
  noConnections = std::make_shared<AddressList>();
  noCaches = std::make_shared<NoDataMap>();
  for (const auto& f : batch) {
    noConnections->insert(noConnections->end(), f->getNoConnection()->begin(), f->getNoConnection()->end());
    if (f->getNoCache()->empty()) continue;
    auto& list = (*noCaches)[f->getOffset()];
    if (!list) list = std::make_shared<AddressList>();
    list->insert(list->end(), f->getNoCache()->begin(), f->getNoCache()->end());
  }
  return QvcomErrorStatus();
}

QvcomErrorStatus QvfsxP2PReader::Impl::asyncFetch(const std::shared_ptr<QvcomFixedThreadPool>& pool,
                                                  const Batch& batch) {
  LOG(INFO) << "Received " << batch.size() << " P2P async fetch tasks.";
  if (batch.empty()) return QvcomErrorStatus();
  for (const auto& f : batch) pool->submit(f);
  for (const auto& f : batch) {
    if (!f->waitFinish()) return fail(kFailed, "P2P Fetch task reached timeout.");
    if (f->isAborted()) return fail(kFailed, "P2P Fetch task is aborted.");
    if (!f->isSuccess()) return QvcomErrorStatus(f->getErrCode(), f->getErrMsg());
  }
  return QvcomErrorStatus();
}

QvcomErrorStatus QvfsxP2PReader::Impl::syncFetch(const Batch& batch) {
  LOG(INFO) << "Received " << batch.size() << " P2P sync fetch tasks.";
  if (batch.empty()) return QvcomErrorStatus();
  Batch pending = batch;
  while (!pending.empty()) {
    Batch next;
    for (const auto& f : pending) {
      if (f->prepareP2P()) next.push_back(f);
    }
    pending.clear();
    for (const auto& f : next) {
      if (!f->waitP2P()) pending.push_back(f);
    }
  }
  for (const auto& f : batch) {
    if (f->getResult()) continue;
    f->readBackup();
    if (!f->isSuccess()) return QvcomErrorStatus(f->getErrCode(), f->getErrMsg());
  }
  return QvcomErrorStatus();
}

QvcomErrorStatus QvfsxP2PReader::Impl::updateTrackerAddress(const std::set<std::string>& excluded,
                                                            std::shared_ptr<std::string>& out) {
  std::lock_guard<std::mutex> lock(_trackerMutex);
  if (!_trackerAddress->empty() && !excluded.count(*_trackerAddress)) {
    out = std::make_shared<std::string>(*_trackerAddress);
    return QvcomErrorStatus();
  }
  out.reset();
  const auto nodes = _engine->getNodes();
  if (!nodes || nodes->empty()) {
    const std::string message =
        std::string("Cannot update tracker address: node list is ") + (nodes ? "EMPTY" : "NULL");
    LOG(ERROR) << message;
    return fail(kMissing, message);
  }
  chef::consistent_hash<10> ring;
  std::size_t candidates = 0;
  for (const auto& node : *nodes) {
    if (!node || excluded.count(*node)) continue;
    ring.add_node(*node);
    ++candidates;
  }
  if (candidates == 0) {
    const std::string message =
        "Cannot update tracker address: all " + std::to_string(nodes->size()) + " nodes are excluded.";
    LOG(ERROR) << message;
    return fail(kFailed, message);
  }
  std::string chosen;
  ring.choice_one_node(_object.getKey(), chosen);
  if (chosen.empty()) {
    std::string message = "Cannot update tracker address: result is empty. All node addresses: ";
    for (const auto& node : *nodes) message += std::string(QvoStrUtil::toPrint(node)) + ",";
    LOG(ERROR) << message;
    return fail(kFailed, message);
  }
  _trackerAddress = std::make_shared<std::string>(chosen);
  out = std::make_shared<std::string>(chosen);
  return QvcomErrorStatus();
}

QvcomErrorStatus QvfsxP2PReader::Impl::getDistTable(const std::shared_ptr<AddressList>& noConnections,
                                                    const std::shared_ptr<NoDataMap>& noCaches,
                                                    std::shared_ptr<P2PDistTable>& table) {
  std::string errors = " Tracker call error messages:\n";
  auto address = getTrackerAddress();
  std::set<std::string> excluded;
  bool timedOut = false;
  std::shared_ptr<QvfsxClientP2PTrackingCall> last;
  for (int32_t choice = 0; choice < _fetchResource->_trackerSelectRetry; ++choice) {
    if (address && !address->empty()) {
      for (int32_t attempt = 0; attempt < _fetchResource->_trackerRpcRetry; ++attempt) {
        last = std::make_shared<QvfsxClientP2PTrackingCall>(_engine, address, _object);
        last->setNoConnectionAddresses(noConnections);
        last->setNoDataAddresses(noCaches);
        last->execute();
        timedOut = last->waitFinish(static_cast<int64_t>(_fetchResource->_rpcCallTimeout));
        if (!timedOut && last->isSuccess()) {
          table = last->getResult();
          return QvcomErrorStatus();
        }
        const std::string message = "Client tracker call to address " + *address + " failed by: " +
                                    (timedOut ? std::string("Timeout.") : QvoStrUtil::toPrint(last->getErrMsg()));
        LOG(ERROR) << message;
        errors += "    " + message + "\n";
      }
    }
    excluded.insert(address ? *address : std::string());
    auto chosen = updateTrackerAddress(excluded, address);
    if (!chosen.ok()) {
      if (_fetchResource->_options && _fetchResource->_options->_trackerAbsentFailover) {
        table.reset();
        return QvcomErrorStatus();
      }
      return QvcomErrorStatus(chosen.code(), *chosen.getErrMsg() + errors);
    }
  }
  std::string message;
  if (timedOut) {
    message = "Cannot get dist because of timeout.";
  } else if (!last) {
    message = "Dist call is nullptr";
  } else {
    message = "Cannot get dist. The most recent error: code=" + std::to_string(last->getErrCode()) +
              ", msg=" + QvoStrUtil::toPrint(last->getErrMsg());
  }
  LOG(ERROR) << message;
  return fail(kFailed, message);
}

QvfsxP2PReader::QvfsxP2PReader(P2PObject object, std::shared_ptr<QvfsxDistCacheEngine> engine,
                               std::shared_ptr<QvfsxP2PScheduler> scheduler,
                               std::shared_ptr<QvfsxP2PBackupReader> backupReader)
    : _impl(std::make_shared<Impl>(std::move(object), std::move(engine), std::move(scheduler),
                                   std::move(backupReader))) {}

QvfsxP2PReader::~QvfsxP2PReader() = default;

QvcomErrorStatus QvfsxP2PReader::init() { return _impl->init(); }

QvcomErrorStatus QvfsxP2PReader::read(const std::shared_ptr<QvfsxP2PReadTaskList>& tasks) {
  return _impl->read(tasks);
}

std::shared_ptr<std::string> QvfsxP2PReader::getTrackerAddress() const { return _impl->getTrackerAddress(); }

std::size_t QvfsxP2PReader::registeredTasks() const { return _impl->registeredTasks(); }
