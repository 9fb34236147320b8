#include "engine/qvfsx_dist_slicelet_cache_connector.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include "client/qvfsx_client_call_base.h"
#include "client/qvfsx_client_metrics_system.h"
#include "common/qvcom_timed_shared_lock.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvcom_util.h"
#include "core/qvo_str_util.h"
#include "core/rpc/qvo_rpc_client.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "corecall/qvfsx_client_get_dht_status_call.h"
#include "corecall/qvfsx_stream_rpc_client.h"
#include "corecall/qvfsx_transfer_calls.h"
#include "engine/qvfsx_cache_executor_timing.h"
#include "engine/qvfsx_consistent_hash.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "fbproto/qvfsx_cache_commands_proto.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "format/qvfsx_path.h"
#include "qvfsx_batch_cache_support.h"

namespace {

using Bytes = std::shared_ptr<std::string>;
using Ring = chef::consistent_hash<3>;

constexpr int32_t kLockTryTimeoutMs = 10000;
constexpr int32_t kLockMaxRetries = 1;
constexpr int kRingChecks = 11;
constexpr int64_t kRingWaitMs = 1000;
constexpr int64_t kPollMs = 500;
constexpr int kBatchAttempts = 5;
constexpr int kCallAttempts = 3;

std::string pathText(const Bytes& name) { return name ? QvfsxPath(name).getPath() : std::string(); }

}  // namespace

struct QvfsxDistSliceletCacheConnector::Impl {
  std::shared_ptr<QvfsxDistCacheEngine> engine;
  std::shared_ptr<QvcomTimedSharedLock> nodeLock;
  std::shared_ptr<Ring> ring;  // guarded by nodeLock
  mutable std::shared_mutex clientsMutex;
  std::unordered_map<std::string, std::shared_ptr<QvoRpcClient>> rpcClients;

  // 0 with the ring's node of the key; -1 (logged) without the lock or a ring.
  int32_t chooseNode(const std::string& key, std::string& node) const {
    TimedReadTryLockGuard guard(nodeLock);
    if (!guard.lockAcquired()) {
      LOG(WARNING) << "Failed to get lock for access nodes info, perhaps dead lock";
      return -1;
    }
    if (!ring || ring->nodesCount() == 0 || !ring->choice_one_node(key, node)) {
      LOG(WARNING) << "node ring is empty!, fallback to read backend";
      return -1;
    }
    return 0;
  }

  std::shared_ptr<QvoRpcClient> getRpcClient(const std::string& node) {
    {
      std::shared_lock<std::shared_mutex> lock(clientsMutex);
      auto it = rpcClients.find(node);
      if (it != rpcClients.end()) return it->second;
    }
    const auto transfer = engine ? engine->getTransferClient() : nullptr;
    auto client = transfer ? transfer->initClient(std::make_shared<std::string>(node)) : nullptr;
    if (!client) return nullptr;
    std::unique_lock<std::shared_mutex> lock(clientsMutex);
    return rpcClients.emplace(node, client).first->second;
  }

  // Sends the slicelet request of the range to the node, taking a reply of at most `replyLimit`
  // bytes; the finished call, or null (logged as a transfer error) when the node has no client,
  // the send could not be made or the call failed (a longer reply fails it).
  std::shared_ptr<QvfsxClientGetSliceletCall> fetch(const std::shared_ptr<QvfsxInodeInfo>& inode, int64_t offset,
                                                    int64_t length, int64_t replyLimit, const std::string& node) {
    QvfsxStsGetSliceletRequestProto request;
    request.setPath(inode->getName());
    request.setEtag(inode->getEtag());
    request.setOffset(offset);
    request.setSize(length);
    auto call = std::make_shared<QvfsxClientGetSliceletCall>(engine);
    call->setRequest(request.encode());
    call->setReplyLimit(replyLimit);
    const auto client = getRpcClient(node);
    const auto transfer = engine ? engine->getTransferClient() : nullptr;
    if (!client || !transfer) return nullptr;
    try {
      transfer->getSlicelet(call, client);
    } catch (const std::exception& e) {
      LOG(WARNING) << "Slicelet request to " << node << " was not sent: " << e.what();
      return nullptr;
    }
    call->waitFinish();
    return call->getErrCode() == 0 ? call : nullptr;
  }

  void dropNode(const std::string& node) {
    QvcomTimedWriteTryLockGuard guard(nodeLock);
    if (guard.lockAcquired() && ring) {
      // Readers hold the old ring only under the read lock: it can change in place here.
      ring->del_node(node);
    }
  }

  template <typename Call, typename Request>
  int32_t status(const Bytes& path, const std::shared_ptr<Request>& request, Bytes& status,
                 const std::shared_ptr<QvfsxClientCallBase>& asking) {
    const std::string key = pathText(path) + "-0";
    std::string node;
    if (chooseNode(key, node) != 0) return -1;
    VLOG(99) << "choose " << node << " for " << QvoStrUtil::toPrint(path) << " hashKey " << key;
    auto call = std::make_shared<Call>(engine, request, std::make_shared<std::string>(node));
    call->execute();
    call->waitFinish();
    status = call->getDHTStatus();
    if (const auto& r = asking ? asking->getRequestObject() : nullptr) r->handleErrorResult(call->getErrCode(), call->getErrMsg());
    return 0;
  }

  class CacheTaskExecutor;
};

// The slicelet batch cache of a file list: each 64 MiB piece on the ring's node of its key, one
// worker per node sending its pieces in batches.
class QvfsxDistSliceletCacheConnector::Impl::CacheTaskExecutor {
 public:
  CacheTaskExecutor(Impl& connector, std::shared_ptr<FileList> files, std::shared_ptr<QvfsxRequestHeaderProto> header)
      : _connector(connector),
        _files(std::move(files)),
        _header(std::move(header)),
        _timing(connector.engine ? connector.engine->getExecutorTiming()
                                 : std::make_shared<QvfsxCacheExecutorTiming>()) {}

  int32_t execute() {
    const std::size_t total = _files ? _files->size() : 0;
    LOG(INFO) << "Start to do slicelet cache, total size " << total;
    CommonTimer timer;
    for (std::size_t f = 0; f < total; ++f) {
      if (cut((*_files)[f]) != 0) return -1;
    }
    LOG(INFO) << "Complete generating slicelet cache tasks, dur " << timer.elapsed2();
    _headerBytes = _header ? _header->encode() : nullptr;
    std::vector<std::shared_ptr<qvfsxbatch::NodeCounters>> counters;
    std::vector<std::thread> workers;
    for (auto& [address, node] : _nodes) {
      counters.push_back(node.counters);
      workers.emplace_back([this, &node = node] { workerThread(node); });
    }
    LOG(INFO) << "All worker threads started, total worker count " << workers.size();
    qvfsxbatch::ProgressReport report(counters, static_cast<int64_t>(total), *_timing);
    for (auto& t : workers) t.join();
    report.stop();
    return _failed.load() ? -1 : 0;
  }

 private:
  struct NodeTasks {
    std::shared_ptr<qvfsxbatch::NodeCounters> counters = std::make_shared<qvfsxbatch::NodeCounters>();
    std::vector<std::shared_ptr<QvfsxFileletStatusProto>> tasks;
  };

  // The pieces of one file on their nodes; -1 without the lock or a ring.
  int32_t cut(const std::shared_ptr<QvfsxFileletStatusProto>& file) {
    const auto inode = file ? file->getInode() : nullptr;
    if (!inode) {
      LOG(WARNING) << "Skip a slicelet cache file without a readable inode";
      return 0;
    }
    const Bytes name = inode->getFileName();
    const int64_t size = inode->getFileSize();
    VLOG(99) << "Add cache task for path " << QvoStrUtil::toPrint(name) << ", size " << size;
    const std::string path = pathText(name);
    for (int64_t offset = 0; offset < size; offset += kSliceletSize) {
      const int64_t length = std::min(size - offset, kSliceletSize);
      const std::string key = path + "-" + std::to_string(offset / kSliceletSize);
      std::string node;
      {
        TimedReadTryLockGuard guard(_connector.nodeLock);
        if (!guard.lockAcquired()) {
          LOG(WARNING) << "Failed to get lock for access nodes info, perhaps dead lock";
          return -1;
        }
        if (!_connector.ring || _connector.ring->nodesCount() == 0 || !_connector.ring->choice_one_node(key, node)) {
          LOG(WARNING) << "node ring is empty, failed!";
          return -1;
        }
      }
      VLOG(99) << "choose " << node << " for " << path << " hashKey " << key;
      auto& entry = _nodes[node];
      if (!entry.counters->address) entry.counters->address = std::make_shared<std::string>(node);
      auto piece = std::make_shared<QvfsxFileletStatusProto>();
      piece->setFilePath(file->getFilePath());
      piece->setInodeData(file->getInodeData());
      const std::string range = std::to_string(offset) + "-" + std::to_string(length);
      piece->setLocationsData(std::make_shared<std::string>(range));
      piece->setVersionId(file->getVersionId());
      entry.tasks.push_back(std::move(piece));
      VLOG(99) << "Generate cache task with filepath " << QvoStrUtil::toPrint(name) << " offset-length " << range;
    }
    return 0;
  }

  void workerThread(NodeTasks& node) {
    const auto batches = qvfsxbatch::partition(node.tasks, qvfsxbatch::kMaxBatchTasks);
    const Bytes& address = node.counters->address;
    LOG(INFO) << "Start worker thread for node " << *address << ", total count " << node.tasks.size()
              << ", split to " << batches.size() << " batches";
    int64_t finishedBase = 0;
    int64_t errorBase = 0;
    for (const auto& batch : batches) {
      if (!dataCacheBatch(address, batch, *node.counters, finishedBase, errorBase)) _failed.store(true);
    }
  }

  bool dataCacheBatch(const Bytes& node, const std::vector<std::shared_ptr<QvfsxFileletStatusProto>>& batch,
                      qvfsxbatch::NodeCounters& counters, int64_t& finishedBase, int64_t& errorBase) {
    std::vector<std::shared_ptr<QvfsxBatchTaskProto>> tasks;
    tasks.reserve(batch.size());
    for (const auto& piece : batch) {
      auto t = std::make_shared<QvfsxBatchTaskProto>();
      t->setFileData(piece->encode());
      tasks.push_back(std::move(t));
    }
    for (int i = 0; i < kBatchAttempts; ++i) {
      LOG(INFO) << "Start execute data cache batch at " << *node << ", retry " << i;
      Bytes batchId;
      if (addCacheCmd(node, tasks, batchId) == 0 &&
          progressCacheCmd(node, batchId, counters, finishedBase, errorBase) == 0) {
        return true;
      }
      LOG(WARNING) << "Failed to execute data cache batch to node " << *node << ", retry " << i;
      if (i < kBatchAttempts - 1) {
        const int64_t wait = 2LL * (i + 1) * (i + 1);
        LOG(WARNING) << "Wait for " << wait << " seconds and retry execute batch";
        _timing->sleepMs(wait * 1000);
      }
    }
    LOG(WARNING) << "Failed to complete data cache batch at " << *node << ", batch size " << batch.size();
    counters.finishCount.store(static_cast<int32_t>(finishedBase));
    errorBase += static_cast<int64_t>(batch.size());
    counters.errorCount.store(static_cast<int32_t>(errorBase));
    return false;
  }

  // Up to three calls, 7 and 13 s apart; a reply that does not decode ends at once.
  template <typename Send>
  std::optional<qvfsxbatch::Answer> withRetries(const Bytes& node, const char* what, const char* retryText, Send send) {
    for (int i = 0; i < kCallAttempts; ++i) {
      auto a = send();
      if (a.ok) return a;
      if (a.undecodable) {
        LOG(WARNING) << "Failed to parse batch cache reply from " << *node;
        return std::nullopt;
      }
      LOG(WARNING) << what << " batch failed to dest " << *node << ", retry " << i;
      if (i < kCallAttempts - 1) {
        const int64_t wait = 2LL * (i + 1) * (i + 1) + 5;
        LOG(WARNING) << "Wait for " << wait << " seconds and retry " << retryText;
        _timing->sleepMs(wait * 1000);
      }
    }
    return std::nullopt;
  }

  int32_t addCacheCmd(const Bytes& node, const std::vector<std::shared_ptr<QvfsxBatchTaskProto>>& tasks,
                      Bytes& batchId) {
    const auto a = withRetries(node, "Add", "add batch",
                               [&] { return qvfsxbatch::addBatch(_connector.engine, node, _headerBytes, tasks); });
    if (!a) return -1;
    batchId = a->batchId;
    return 0;
  }

  int32_t progressCacheCmd(const Bytes& node, const Bytes& batchId, qvfsxbatch::NodeCounters& counters,
                           int64_t& finishedBase, int64_t& errorBase) {
    const int64_t added = _timing->nowMs();
    for (;;) {
      const auto p = withRetries(node, "Progress", "prgress batch", [&] {
        return qvfsxbatch::progressBatch(_connector.engine, node, _headerBytes, batchId);
      });
      if (!p) return -1;
      if (p->errorCount > 0) LOG(WARNING) << "There exists " << p->errorCount << " tasks failed at " << *node;
      if (p->state == -1) return -1;
      if (p->state == 0) {
        LOG(INFO) << "batch success finishCount=" << p->finishCount;
        finishedBase += p->finishCount;
        counters.finishCount.store(static_cast<int32_t>(finishedBase));
        errorBase += p->errorCount;
        counters.errorCount.store(static_cast<int32_t>(errorBase));
        return 0;
      }
      counters.finishCount.store(static_cast<int32_t>(finishedBase + p->finishCount));
      counters.errorCount.store(static_cast<int32_t>(errorBase + p->errorCount));
      if (_timing->nowMs() - added >= _timing->sliceletBatchDeadlineMs) {
        LOG(WARNING) << "Slicelet cache timed out: batch " << QvoStrUtil::toPrint(batchId) << " at " << *node
                     << " still runs " << _timing->sliceletBatchDeadlineMs << " ms after its add";
        return -1;
      }
      _timing->sleepMs(kPollMs);
    }
  }

  Impl& _connector;
  std::shared_ptr<FileList> _files;
  std::shared_ptr<QvfsxRequestHeaderProto> _header;
  std::shared_ptr<const QvfsxCacheExecutorTiming> _timing;
  Bytes _headerBytes;
  std::unordered_map<std::string, NodeTasks> _nodes;
  std::atomic<bool> _failed{false};
};

QvfsxDistSliceletCacheConnector::QvfsxDistSliceletCacheConnector(std::shared_ptr<QvfsxDistCacheEngine> engine,
                                                                 std::shared_ptr<QvcomTimedSharedLock> nodeLock)
    : _impl(std::make_shared<Impl>()) {
  _impl->engine = std::move(engine);
  _impl->nodeLock = nodeLock ? std::move(nodeLock)
                             : std::make_shared<QvcomTimedSharedLock>(kLockTryTimeoutMs, kLockMaxRetries);
}

QvfsxDistSliceletCacheConnector::~QvfsxDistSliceletCacheConnector() = default;

std::string QvfsxDistSliceletCacheConnector::hashKey(const Bytes& name, int64_t offset) {
  return pathText(name) + "-" + std::to_string(offset / kSliceletSize);
}

bool QvfsxDistSliceletCacheConnector::nodeOf(const std::string& key, std::string& node) const {
  return _impl->chooseNode(key, node) == 0;
}

std::size_t QvfsxDistSliceletCacheConnector::nodesCount() const {
  TimedReadTryLockGuard guard(_impl->nodeLock);
  return guard.lockAcquired() && _impl->ring ? _impl->ring->nodesCount() : 0;
}

void QvfsxDistSliceletCacheConnector::updateNodes(const std::shared_ptr<NodeList>& nodes) {
  if (!nodes) return;
  std::string joined;
  for (const auto& n : *nodes) {
    if (!n || n->empty()) continue;
    joined += (joined.empty() ? "" : ",") + *n;
  }
  if (joined.empty()) {
    VLOG(99) << "nodes list is empty";
    return;
  }
  VLOG(99) << "Update nodes " << joined;
  std::sort(nodes->begin(), nodes->end(), [](const Bytes& a, const Bytes& b) {
    return (a ? std::string_view(*a) : std::string_view()) < (b ? std::string_view(*b) : std::string_view());
  });
  auto ring = std::make_shared<Ring>();
  for (const auto& n : *nodes) {
    if (n && !n->empty()) ring->add_node(*n);
  }
  {
    QvcomTimedWriteTryLockGuard guard(_impl->nodeLock);
    if (!guard.lockAcquired()) {
      LOG(WARNING) << "Failed to get lock for updating nodes, perhaps dead lock";
      return;
    }
    _impl->ring = std::move(ring);
  }
  for (const auto& n : *nodes) {
    if (!n || n->empty()) continue;
    {
      std::shared_lock<std::shared_mutex> lock(_impl->clientsMutex);
      if (_impl->rpcClients.count(*n) != 0) continue;
    }
    if (_impl->getRpcClient(*n)) LOG(INFO) << "Insert rpcClient with " << *n << " successfully";
  }
  VLOG(99) << "Nodes update completed for slicelet reader";
}

int32_t QvfsxDistSliceletCacheConnector::read(const std::shared_ptr<QvfsxInodeInfo>& inode, int64_t offset,
                                              int64_t length, char* buffer) {
  if (!inode || !buffer || offset < 0 || length < 0) return -1;
  CommonTimer timer;
  const Bytes& name = inode->getName();
  std::string node;
  if (_impl->chooseNode(hashKey(name, offset), node) != 0) return -1;
  VLOG(99) << "reading slice " << QvoStrUtil::toPrint(name) << " offset " << offset << " length " << length << " from "
           << node;
  // The reply is the range's bytes alone.
  const auto call = _impl->fetch(inode, offset, length, length, node);
  if (!call) {
    LOG(WARNING) << "read slicelet error, fallback to read backend";
    return -1;
  }
  const auto& reply = call->getReply();
  if (reply.size() != static_cast<std::size_t>(length)) {
    LOG(WARNING) << "Slicelet reply from " << node << " holds " << reply.size() << " bytes, not the " << length
                 << " asked; fallback to read backend";
    return -1;
  }
  reply.copy_to(buffer, static_cast<std::size_t>(length));
  if (const auto metrics = QvfsxClientMetricsSystem::getInstance()) metrics->addSliceletRead(length, timer.elapsedMicro());
  VLOG(99) << "successfully read slicelet " << QvoStrUtil::toPrint(name) << " offset " << offset << " length " << length
           << " from " << node << " dur " << timer.elapsed2();
  return 0;
}

int32_t QvfsxDistSliceletCacheConnector::read(const std::shared_ptr<QvfsxInodeInfo>& inode,
                                              const std::shared_ptr<QvfsxBlockletReaderReadCall>& readCall) {
  if (!inode || !readCall) return -1;
  const int64_t offset = readCall->getOffset();
  const int64_t length = readCall->getLength();
  if (offset < 0 || length < 0) return -1;
  const Bytes& name = inode->getName();
  std::string node;
  if (_impl->chooseNode(hashKey(name, offset), node) != 0) return -1;
  CommonTimer timer;
  // The reply is a table around at most the range's bytes.
  constexpr int64_t kMaxLimit = std::numeric_limits<int64_t>::max();
  const int64_t replyLimit = length > kMaxLimit - kReplyTableAllowance ? kMaxLimit : length + kReplyTableAllowance;
  const auto call = _impl->fetch(inode, offset, length, replyLimit, node);
  if (!call) {
    _impl->dropNode(node);
    LOG(WARNING) << "read slicelet error, fallback to read backend and delete " << node << " from node ring";
    return -1;
  }
  const auto reply = QvfsxStsDHTReplyProto::fromData(std::make_shared<std::string>(call->getReply().view()));
  const Bytes data = reply ? reply->getDhtData() : nullptr;
  if (!data) {
    LOG(WARNING) << "Failed to parse slicelet reply from " << node << ", fallback to read backend";
    return -1;
  }
  const int64_t fileSize = reply->getFileSize();
  // What the reader copies: up to `length` bytes, not past the end of the file.
  const int64_t toCopy = offset < fileSize ? std::min(length, fileSize - offset) : 0;
  if (fileSize < 0 || static_cast<int64_t>(data->size()) < toCopy) {
    LOG(WARNING) << "Slicelet reply from " << node << " holds " << data->size() << " bytes of a file of " << fileSize
                 << ", fewer than the " << toCopy << " to read; fallback to read backend";
    return -1;
  }
  if (static_cast<int64_t>(data->size()) > length) {
    LOG(WARNING) << "Slicelet reply from " << node << " holds " << data->size() << " bytes, more than the " << length
                 << " asked; fallback to read backend";
    return -1;
  }
  readCall->setFileSize(fileSize);
  readCall->setDhtData(data);
  readCall->setBackend(reply->getBackend());
  LOG(INFO) << "Successfully read dht file " << QvoStrUtil::toPrint(name) << " offset " << offset << " file length "
            << data->size() << " from " << node << " dur " << timer.elapsed2();
  return 0;
}

int32_t QvfsxDistSliceletCacheConnector::cache(const std::shared_ptr<FileList>& files,
                                               const std::shared_ptr<QvfsxRequestHeaderProto>& header) {
  const auto timing = _impl->engine ? _impl->engine->getExecutorTiming() : std::make_shared<QvfsxCacheExecutorTiming>();
  for (int i = 0; i < kRingChecks; ++i) {
    {
      TimedReadTryLockGuard guard(_impl->nodeLock);
      if (!guard.lockAcquired()) {
        LOG(ERROR) << "Failed to get lock for access nodes info, perhaps dead lock";
        return -1;
      }
      if (_impl->ring && _impl->ring->nodesCount() > 0) break;
      if (i == kRingChecks - 1) {
        LOG(ERROR) << "node ring is empty, failed!";
        return -1;
      }
      LOG(WARNING) << "node ring is empty!, sleep and retry";
    }
    timing->sleepMs(kRingWaitMs);
  }
  return Impl::CacheTaskExecutor(*_impl, files, header).execute();
}

int32_t QvfsxDistSliceletCacheConnector::getFileStatusFromSts(const Bytes& path,
                                                              const std::shared_ptr<QvfsxCltStatusRequestProto>& request,
                                                              Bytes& status,
                                                              const std::shared_ptr<QvfsxClientCallBase>& call) {
  return _impl->status<QvfsxClientGetDHTStatusCall>(path, request, status, call);
}

int32_t QvfsxDistSliceletCacheConnector::getFileLinkStatusFromSts(
    const Bytes& path, const std::shared_ptr<QvfsxCltLinkStatusRequestProto>& request, Bytes& status,
    const std::shared_ptr<QvfsxClientCallBase>& call) {
  return _impl->status<QvfsxClientGetDHTLinkStatusCall>(path, request, status, call);
}
