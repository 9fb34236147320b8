#include "replica/qvfsx_dist_on_write_cache_writer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "common/qvfsx_cache_write_request.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_write_cache_context.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "replica/qvfsx_remote_replica_writer.h"
#include "replica/qvfsx_replica_writer_set.h"

namespace {

// The context's local replica policy of a cache-only file.
constexpr int32_t kCacheOnlyReplica = 2;

}  // namespace

struct QvfsxDistOnWriteCacheWriter::Impl {
  using RequestPtr = std::shared_ptr<QvfsxCacheWriteRequest>;

  std::shared_ptr<QvfsxCacheEngineClients> engine;
  std::shared_ptr<QvfsxWriteCacheContext> context;
  std::shared_ptr<std::string> transferAddress;
  // Touched by the sending thread while it has work, by the caller only when it has none.
  qvfsx_replica_writers::NodeList destNodes;
  qvfsx_replica_writers::WriterList writers;
  // The random-node writers of earlier blocklets: their streams are finished, what they stored is
  // reported by the close, so nothing of a file is reported before its close.
  qvfsx_replica_writers::WriterList retired;
  bool randomNode = false;
  // Blocklets handed over that no replica writer took (no node could be had for them): the close
  // fails while one is left; a later write that queues one takes it out. Touched by the caller.
  std::set<std::string> unheld;
  // A cache-only close found a blocklet missing: the file is not stored.
  bool unstored = false;

  // The sending pipeline: blocklets handed over and not yet sent (queued or being sent), at most
  // `depth` of them; up to `lanes` sending threads take them in order, each sending on a lane of
  // its own (a stream of its own to every node, over a connection of its own).
  std::size_t depth = 1;
  std::size_t lanes = 1;
  std::mutex mu;
  std::condition_variable changed;
  std::deque<RequestPtr> queue;
  std::size_t inFlight = 0;
  std::size_t waiting = 0;  // sending threads waiting for a blocklet
  bool stopping = false;
  // A blocklet the sender lost (or dropped behind a lost one) that no write or close has
  // reported yet.
  bool lost = false;
  std::vector<std::thread> senders;

  const char* fileName() const {
    const auto& file = context->getFileletStatus();
    return QvoStrUtil::toPrint(file ? file->getName() : nullptr);
  }

  int initWriter() { return qvfsx_replica_writers::initWriter(engine, context, transferAddress, destNodes, writers); }

  // Closes every writer, the retired ones first, in order; -1 when one failed (its last
  // blocklets are not stored).
  int closeWriters() {
    int rc = 0;
    for (const auto* list : {&retired, &writers}) {
      for (const auto& w : *list) {
        if (w->close() != 0) rc = -1;
      }
    }
    return rc;
  }

  // Finishes the streams of the held remote writers and appends those whose streams stored their
  // blocklets to `stored`, where a writer of another kind is closed instead; -1 when one failed
  // (its last blocklets are not stored), that one then reports nothing.
  int finishWriters(qvfsx_replica_writers::WriterList* stored = nullptr) {
    int rc = 0;
    for (const auto& w : writers) {
      auto* remote = dynamic_cast<QvfsxRemoteReplicaWriter*>(w.get());
      if (remote == nullptr) {
        if (stored && w->close() != 0) rc = -1;
      } else if (remote->finish() != 0) {
        rc = -1;
      } else if (stored) {
        stored->push_back(w);
      }
    }
    return rc;
  }

  // Finishes the held writers and retires those that stored their blocklets; -1 when one failed.
  int retireWriters() {
    const int rc = finishWriters(&retired);
    writers.clear();
    return rc;
  }

  // Sends one blocklet on `lane` to every writer and learns its outcome at once; -1 when a writer
  // lost it (or reported an earlier one lost).
  int send(const RequestPtr& request, std::size_t lane) {
    // A blocklet no writer takes is stored nowhere.
    if (writers.empty()) return -1;
    int rc = 0;
    for (const auto& w : writers) {
      auto* remote = dynamic_cast<QvfsxRemoteReplicaWriter*>(w.get());
      if (remote == nullptr) {
        if (w->write(request) != 0) rc = -1;
        continue;
      }
      if (remote->writeOnLane(lane, request) != 0) rc = -1;
      if (remote->settle(lane) != 0) rc = -1;
    }
    return rc;
  }

  void runSender(std::size_t lane) {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      ++waiting;
      changed.wait(lock, [this] { return stopping || !queue.empty(); });
      --waiting;
      if (stopping) return;
      RequestPtr request = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      const int rc = send(request, lane);
      request.reset();  // its buffer goes back outside the lock
      lock.lock();
      --inFlight;
      if (rc != 0) dropBehindLoss();
      changed.notify_all();
    }
  }

  // The blocklets behind a lost one were handed over before anyone could know: they are not
  // sent, and the next write or the close reports the loss.
  void dropBehindLoss() {
    lost = true;
    inFlight -= queue.size();
    queue.clear();
  }

  // Queues a blocklet for the sending threads; one more is started while every one is busy and
  // the lanes allow. Without a thread to be had at all the blocklet is sent here.
  void enqueue(std::unique_lock<std::mutex>& lock, const RequestPtr& request) {
    queue.push_back(request);
    ++inFlight;
    if (waiting < queue.size() && senders.size() < lanes) {
      try {
        senders.emplace_back([this, lane = senders.size()] { runSender(lane); });
      } catch (const std::system_error& e) {
        if (senders.empty()) {
          LOG(WARNING) << "No thread to send the blocklets of " << fileName() << " (" << e.what() << "), sending here";
          queue.pop_back();
          --inFlight;
          lock.unlock();
          const int rc = send(request, 0);
          lock.lock();
          if (rc != 0) dropBehindLoss();
          return;
        }
      }
    }
    changed.notify_all();
  }

  // Takes the unreported loss: -1 once per loss.
  int takeLoss() {
    if (!lost) return 0;
    lost = false;
    return -1;
  }

  // Waits until every blocklet handed over was sent (or dropped).
  void drain(std::unique_lock<std::mutex>& lock) {
    changed.wait(lock, [this] { return inFlight == 0; });
  }

  // Ends the sending threads; blocklets still queued are dropped.
  void stopSender() {
    {
      std::lock_guard<std::mutex> lock(mu);
      stopping = true;
    }
    changed.notify_all();
    for (auto& t : senders) t.join();
    senders.clear();
    std::lock_guard<std::mutex> lock(mu);
    queue.clear();
    inFlight = 0;
    waiting = 0;
    stopping = false;
  }
};

QvfsxDistOnWriteCacheWriter::QvfsxDistOnWriteCacheWriter(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                         std::shared_ptr<QvfsxWriteCacheContext> context)
    : _impl(std::make_shared<Impl>()) {
  _impl->engine = std::move(engine);
  _impl->context = std::move(context);
  _impl->transferAddress = qvfsx_replica_writers::transferAddress(*_impl->context);
  _impl->randomNode = _impl->context->getRandomCacheNode();
  const int32_t depth = _impl->context->getMaxPendingBlocks();
  _impl->depth = depth > 1 ? static_cast<std::size_t>(depth) : 1;
  _impl->lanes = std::min(_impl->depth, QvfsxRemoteReplicaWriter::kMaxLanes);
}

QvfsxDistOnWriteCacheWriter::~QvfsxDistOnWriteCacheWriter() { _impl->stopSender(); }

int QvfsxDistOnWriteCacheWriter::init() { return _impl->initWriter(); }

int QvfsxDistOnWriteCacheWriter::write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) {
  auto& impl = *_impl;
  std::unique_lock<std::mutex> lock(impl.mu);
  // A lost blocklet is reported by the write after it, which sends nothing (as a replica
  // writer's write after a failed transmission).
  if (impl.takeLoss() != 0) return -1;
  int rc = 0;
  if (impl.writers.empty() || impl.randomNode) {
    impl.drain(lock);
    if (impl.takeLoss() != 0) return -1;
    lock.unlock();
    // The writers of the previous blocklet end their streams; one that failed lost it.
    if (impl.retireWriters() != 0) rc = -1;
    impl.destNodes.clear();
    if (impl.initWriter() != 0) {
      LOG(WARNING) << "Failed to init writer for writing cache for blocklet " << QvoStrUtil::toPrint(request->blockletId)
                   << " of file " << impl.fileName();
      impl.unheld.insert(QvoStrUtil::toPrint(request->blockletId));
      return -1;
    }
    lock.lock();
  }
  // The writer waits only while every buffer of the pipeline is in flight.
  impl.changed.wait(lock, [&impl] { return impl.inFlight < impl.depth; });
  if (impl.takeLoss() != 0) return -1;
  impl.unheld.erase(QvoStrUtil::toPrint(request->blockletId));
  impl.enqueue(lock, request);
  return rc;
}

int QvfsxDistOnWriteCacheWriter::close() {
  auto& impl = *_impl;
  int rc = 0;
  {
    std::unique_lock<std::mutex> lock(impl.mu);
    impl.drain(lock);
    rc = impl.takeLoss();
  }
  impl.stopSender();
  if (!impl.unheld.empty()) {
    LOG(WARNING) << impl.unheld.size() << " blocklets of " << impl.fileName() << " were held by no replica writer";
    rc = -1;
  }
  // The cache holds a cache-only file's only copy: with a blocklet missing none is reported, by
  // this close or a later one.
  if (impl.context->getLocalReplicaPolicy() == kCacheOnlyReplica) {
    if (impl.finishWriters() != 0) rc = -1;
    if (rc != 0 || impl.unstored) {
      impl.unstored = true;
      LOG(WARNING) << "A blocklet of cache-only file " << impl.fileName() << " is not stored, none is reported";
      return -1;
    }
  }
  if (impl.closeWriters() != 0) rc = -1;
  return rc;
}

void QvfsxDistOnWriteCacheWriter::cleanUp() {
  _impl->stopSender();
  for (const auto* list : {&_impl->retired, &_impl->writers}) {
    for (const auto& w : *list) w->cleanUp();
  }
}

void QvfsxDistOnWriteCacheWriter::waitForSent() {
  std::unique_lock<std::mutex> lock(_impl->mu);
  _impl->drain(lock);
}

std::vector<std::shared_ptr<std::string>> QvfsxDistOnWriteCacheWriter::getDestNodes() const {
  return _impl->destNodes;
}

std::vector<std::shared_ptr<std::string>> QvfsxDistOnWriteCacheWriter::getWriterHosts() const {
  std::vector<std::shared_ptr<std::string>> hosts;
  for (const auto& w : _impl->writers) {
    if (auto* remote = dynamic_cast<QvfsxRemoteReplicaWriter*>(w.get())) hosts.push_back(remote->getDestinationHost());
  }
  return hosts;
}
