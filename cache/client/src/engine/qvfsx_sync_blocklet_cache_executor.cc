#include "engine/qvfsx_sync_blocklet_cache_executor.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "common/qvfsx_blocklet_conf.h"
#include "core/qvcom_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_cache_ask_blocklets_call.h"
#include "engine/qvfsx_cache_executor_timing.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "fbproto/qvfsx_cache_commands_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "qvfsx_batch_cache_support.h"

namespace {

using Bytes = std::shared_ptr<std::string>;

constexpr int kNodeTries = 11;
constexpr int64_t kNodeWaitMs = 1000;
constexpr int64_t kPollMs = 500;
constexpr std::size_t kScanSlices = 50;
constexpr std::size_t kMinScanBatch = 5000;

// One range of one file; the file's encoded status is shared by its ranges.
struct Range {
  Bytes file;
  int64_t offset = 0;
  int64_t length = 0;
};

struct NodeTasks {
  std::shared_ptr<qvfsxbatch::NodeCounters> counters = std::make_shared<qvfsxbatch::NodeCounters>();
  std::vector<Range> ranges;
};

}  // namespace

struct QvfsxSyncBlockletCacheExecutor::Impl {
  std::shared_ptr<QvfsxDistCacheEngine> engine;
  std::shared_ptr<FileList> files;
  std::shared_ptr<FileList> incrementalFiles;
  std::shared_ptr<QvfsxRequestHeaderProto> header;
  bool loadMemory = false;
  int32_t replica = 0;
  int64_t groupSize = 0;
  bool skipCached = false;
  bool shouldPin = false;
  std::shared_ptr<const QvfsxCacheExecutorTiming> timing;
  std::shared_ptr<QvfsxCacheEngine::NodeList> nodes;
  Bytes headerBytes;
  std::atomic<int64_t> taskCount{0};
  std::mutex mapMutex;
  std::unordered_map<std::string, NodeTasks> tasks;

  void insert(const Bytes& node, const Range& r) {
    std::lock_guard<std::mutex> lock(mapMutex);
    auto& entry = tasks[*node];
    if (!entry.counters->address) entry.counters->address = node;
    entry.ranges.push_back(r);
  }

  // The ranges of one file, each on `replica` consecutive nodes from `index` on.
  void cutAndAssign(const std::shared_ptr<QvfsxFileletStatusProto>& file, const Bytes& name, int64_t size,
                    uint64_t& index) {
    const Bytes encoded = file->encode();
    const std::size_t count = nodes->size();
    for (int64_t offset = 0; offset < size; offset += groupSize) {
      const Range r{encoded, offset, std::min(size - offset, groupSize)};
      for (int32_t j = 0; j < replica; ++j) {
        const Bytes& node = (*nodes)[index % count];
        VLOG(99) << "Add cache task for path " << QvoStrUtil::toPrint(name) << ", offset " << r.offset << ", length "
                 << r.length << ", assigned to node " << QvoStrUtil::toPrint(node);
        ++taskCount;
        insert(node, r);
        ++index;
      }
    }
  }

  // Regular and not empty: the file's name and size; otherwise nothing.
  static bool cacheable(const std::shared_ptr<QvfsxFileletStatusProto>& file, Bytes& name, int64_t& size,
                        Bytes* fileId) {
    const auto inode = file ? file->getInode() : nullptr;
    if (!inode) return false;
    name = inode->getFileName();
    size = inode->getFileSize();
    VLOG(99) << "Start to cache file " << QvoStrUtil::toPrint(name);
    if (fileId) *fileId = inode->getFileId();
    return inode->getFileType() == QvfsxFileletType::File && size > 0;
  }

  void blockletScan(std::size_t from, std::size_t to) {
    const std::size_t total = files->size();
    VLOG(99) << "Execute blocklet scan batch from " << from << " to " << to << " among total " << total;
    uint64_t index = static_cast<uint64_t>(timing->wallNowMs()) % nodes->size();
    for (std::size_t i = from; i < to && i < total; ++i) {
      const auto& file = (*files)[i];
      Bytes name, fileId;
      int64_t size = 0;
      if (!cacheable(file, name, size, &fileId)) continue;
      VLOG(99) << "current file to cache inodeId " << QvoStrUtil::toPrint(fileId);
      auto ask = std::make_shared<QvfsxCacheAskBlockletsCall>(engine, fileId, 0, 1, header);
      ask->execute();
      ask->waitFinish();
      VLOG(99) << "current file to cache inodeId finish";
      // An ask that fails, or lists no blocklet, leaves the file uncached: it is cached.
      const auto blocklets = ask->getBlocklets();
      bool cached = false;
      if (blocklets && !blocklets->empty() && (*blocklets)[0]) {
        QvoStrings hosts;
        QvoStrUtil::splitString((*blocklets)[0]->getHosts(), ";", hosts);
        cached = !hosts.empty();
      }
      if (cached && skipCached) {
        VLOG(99) << "File " << QvoStrUtil::toPrint(name) << " has already been cached";
        continue;
      }
      cutAndAssign(file, name, size, index);
    }
  }

  // Sends the node's batches one after another; publishes its counters.
  void workerThread(NodeTasks& node) {
    auto& counters = *node.counters;
    const auto batches = qvfsxbatch::partition(node.ranges, qvfsxbatch::kMaxBatchTasks);
    LOG(INFO) << "Start worker thread for node " << QvoStrUtil::toPrint(counters.address) << ", total task count "
              << node.ranges.size() << ", split to " << batches.size() << " batches";
    int64_t doneBase = 0;
    int64_t errBase = 0;
    const auto publish = [&](int64_t done, int64_t err) {
      counters.finishCount.store(static_cast<int32_t>(done));
      counters.errorCount.store(static_cast<int32_t>(err));
    };
    for (std::size_t b = 0; b < batches.size(); ++b) {
      const auto& batch = batches[b];
      std::vector<std::shared_ptr<QvfsxBatchTaskProto>> list;
      list.reserve(batch.size());
      for (const auto& r : batch) {
        auto t = std::make_shared<QvfsxBatchTaskProto>();
        t->setFileData(r.file);
        t->setOffset(r.offset);
        t->setLength(r.length);
        t->setLoadMemory(loadMemory);
        t->setShouldPin(shouldPin);
        t->setIsSmallFile(false);
        list.push_back(std::move(t));
      }
      const auto added = qvfsxbatch::addBatch(engine, counters.address, headerBytes, list);
      if (!added.ok) {
        const std::string text = "Add batch failed to dest " + *counters.address +
                                 (added.message ? *added.message : std::string()) + std::to_string(added.code);
        qvfsxbatch::writeStderr(text);
        LOG(ERROR) << text;
        // The node gets none of its remaining tasks: they count as failed.
        int64_t unsent = 0;
        for (std::size_t rest = b; rest < batches.size(); ++rest) unsent += static_cast<int64_t>(batches[rest].size());
        publish(doneBase, errBase + unsent);
        return;
      }
      const int64_t addedAt = timing->nowMs();
      for (;;) {
        VLOG(99) << "Query progress for batch id " << QvoStrUtil::toPrint(added.batchId);
        const auto p = qvfsxbatch::progressBatch(engine, counters.address, headerBytes, added.batchId);
        if (!p.ok || p.state == -1) {
          // A batch the node failed, or whose progress cannot be had, counts as failed whole.
          LOG(ERROR) << "batch error at " << *counters.address << ": "
                     << (p.ok ? std::string("state -1") : (p.message ? *p.message : std::string()));
          errBase += static_cast<int64_t>(batch.size());
          publish(doneBase, errBase);
          break;
        }
        if (p.state == 0) {
          LOG(INFO) << "batch success finishCount=" << p.finishCount;
          doneBase += p.finishCount;
          errBase += p.errorCount;
          publish(doneBase, errBase);
          break;
        }
        publish(doneBase + p.finishCount, errBase + p.errorCount);
        // A batch the node keeps reporting as running counts as failed whole past the deadline.
        if (timing->nowMs() - addedAt >= timing->sliceletBatchDeadlineMs) {
          LOG(WARNING) << "Blocklet cache timed out: batch " << QvoStrUtil::toPrint(added.batchId) << " at "
                       << *counters.address << " still runs " << timing->sliceletBatchDeadlineMs
                       << " ms after its add";
          errBase += static_cast<int64_t>(batch.size());
          publish(doneBase, errBase);
          break;
        }
        timing->sleepMs(kPollMs);
      }
    }
  }
};

QvfsxSyncBlockletCacheExecutor::QvfsxSyncBlockletCacheExecutor(std::shared_ptr<QvfsxDistCacheEngine> engine,
                                                               std::shared_ptr<FileList> files,
                                                               std::shared_ptr<QvfsxRequestHeaderProto> header,
                                                               bool loadMemory, int32_t replica, bool skipCached,
                                                               bool shouldPin,
                                                               std::shared_ptr<FileList> incrementalFiles)
    : _impl(std::make_unique<Impl>()) {
  _impl->engine = std::move(engine);
  _impl->files = std::move(files);
  _impl->incrementalFiles = std::move(incrementalFiles);
  _impl->header = std::move(header);
  _impl->loadMemory = loadMemory;
  _impl->replica = replica;
  _impl->skipCached = skipCached;
  _impl->shouldPin = shouldPin;
  _impl->groupSize = static_cast<int64_t>(QvfsxBlockletConf::getGlobalConf()->getBlockletGroupSize());
  _impl->timing = _impl->engine ? _impl->engine->getExecutorTiming() : std::make_shared<QvfsxCacheExecutorTiming>();
}

QvfsxSyncBlockletCacheExecutor::~QvfsxSyncBlockletCacheExecutor() = default;

int32_t QvfsxSyncBlockletCacheExecutor::execute() {
  Impl& m = *_impl;
  for (int attempt = 1;; ++attempt) {
    m.nodes = m.engine ? m.engine->getNodes() : nullptr;
    if (m.nodes && !m.nodes->empty()) break;
    if (attempt == kNodeTries) {
      LOG(ERROR) << "node ring is empty, failed!";
      return -1;
    }
    LOG(WARNING) << "node ring is empty!, sleep and retry";
    m.timing->sleepMs(kNodeWaitMs);
  }
  const std::size_t nodeCount = m.nodes->size();
  if (static_cast<uint64_t>(static_cast<int64_t>(m.replica)) > nodeCount) {
    LOG(WARNING) << "Total node count " << nodeCount << " is smaller than required replica " << m.replica
                 << ", force set replica to node count";
    m.replica = static_cast<int32_t>(nodeCount);
  }
  // Every request carries these bytes: the header is encoded once, before any thread starts.
  m.headerBytes = m.header ? m.header->encode() : nullptr;
  CommonTimer timer;
  if (m.files) {
    const std::size_t count = m.files->size();
    std::size_t batch = count / kScanSlices;
    if (batch <= kMinScanBatch) batch = kMinScanBatch;
    LOG(INFO) << "Start to scan blocklets with batch size " << batch << ", totol file count " << count;
    std::vector<std::thread> scans;
    for (std::size_t start = 0; start < count; start += batch) {
      VLOG(99) << "Add blocklet scan batch from " << start << " to " << start + batch << " among total " << count;
      scans.emplace_back([&m, start, batch] { m.blockletScan(start, start + batch); });
    }
    for (auto& t : scans) t.join();
  }
  if (m.incrementalFiles) {
    LOG(INFO) << "Start to create tasks for incremental files, file count " << m.incrementalFiles->size();
    uint64_t index = static_cast<uint64_t>(m.timing->wallNowMs()) % nodeCount;
    for (const auto& file : *m.incrementalFiles) {
      Bytes name;
      int64_t size = 0;
      if (Impl::cacheable(file, name, size, nullptr)) m.cutAndAssign(file, name, size, index);
    }
  }
  LOG(INFO) << "Complete generating tasks with total task number " << m.taskCount.load() << ", dur "
            << timer.elapsed2();
  std::vector<std::shared_ptr<qvfsxbatch::NodeCounters>> counters;
  std::vector<std::thread> workers;
  for (auto& [address, node] : m.tasks) {
    counters.push_back(node.counters);
    workers.emplace_back([&m, &node = node] { m.workerThread(node); });
  }
  qvfsxbatch::ProgressReport report(counters, m.taskCount.load(), *m.timing);
  for (auto& t : workers) t.join();
  report.stop();
  int64_t errors = 0;
  for (const auto& c : counters) errors += c->errorCount.load();
  return errors > 0 ? -1 : 0;
}
