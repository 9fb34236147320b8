/*
 * Puts blocklets into the cache while a file is being read, in two ways. write sends the data at
 * once to the replica writers, while asyncWrite only queues a blocklet's index and size. close
 * then sends the whole queue as one dynamic cache request to a single node, on a thread of its
 * own. shouldFlush tells the caller that the queue has grown past its limit; nothing here flushes
 * on its own. write, close and cleanUp hold the same mutex, since they share the replica writers.
 */
#include "replica/qvfsx_dist_on_read_cache_writer.h"

#include <algorithm>

#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_cache_write_request.h"
#include "common/qvfsx_client.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_util.h"
#include "common/qvfsx_write_cache_context.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_cache_dynamic_cache_call.h"
#include "corecall/qvfsx_cache_proxy_nodes_call.h"
#include "fbproto/qvfsx_transfer_calls_proto.h"
#include "replica/qvfsx_remote_replica_writer.h"
#include "replica/qvfsx_replica_writer_set.h"

QvfsxDistOnReadCacheWriter::QvfsxDistOnReadCacheWriter(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                       std::shared_ptr<QvfsxWriteCacheContext> context)
    : _engine(std::move(engine)), _context(std::move(context)) {
  // The context must not be null, but its file status may be: the path is then null and the size
  // 0, which makes asyncWrite queue every blocklet with size 0.
  const auto& file = _context->getFileletStatus();
  _path = file ? file->getName() : nullptr;
  _fileSize = file ? file->getSize() : 0;
  _blockletSize = static_cast<int64_t>(QvfsxBlockletConf::getGlobalConf()->getBlockletSize());
  _transferAddress = qvfsx_replica_writers::transferAddress(*_context);
  _randomNode = _context->getRandomCacheNode();
}

QvfsxDistOnReadCacheWriter::~QvfsxDistOnReadCacheWriter() {
  // Destroying a std::thread that is still joinable ends the process, so the last request's thread
  // is joined first.
  if (_dynamicCacheThread.joinable()) _dynamicCacheThread.join();
}

int QvfsxDistOnReadCacheWriter::getDestNodes() {
  return qvfsx_replica_writers::getDestNodes(_engine, *_context, _transferAddress, _destNodes);
}

int QvfsxDistOnReadCacheWriter::initWriter() {
  return qvfsx_replica_writers::initWriter(_engine, _context, _transferAddress, _destNodes, _replicaWriters);
}

int QvfsxDistOnReadCacheWriter::write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) {
  std::lock_guard<std::mutex> lock(_mutex);
  const char* id = QvoStrUtil::toPrint(request->blockletId);
  // A blocklet that need not be cached counts as success: 0 is returned, with nothing sent and no
  // metrics registered.
  if (!shouldDoCache(request->blockletId)) {
    VLOG(99) << "Do not need to cache blocklet " << id << " for " << QvoStrUtil::toPrint(_path);
    return 0;
  }
  // Writers are kept from one blocklet to the next, except in random node mode, where each
  // blocklet closes the old ones and starts again with an empty node list.
  if (_replicaWriters.empty() || _randomNode) {
    for (const auto& w : _replicaWriters) w->close();
    _replicaWriters.clear();
    _destNodes.clear();
    if (initWriter() != 0) {
      LOG(WARNING) << "Failed to init writer for writing cache for blocklet " << id << " of file "
                   << QvoStrUtil::toPrint(_path);
      return -1;
    }
  }
  for (const auto& w : _replicaWriters) {
    if (w->write(request) != 0) {
      LOG(WARNING) << "Failed to find any write location for " << QvoStrUtil::toPrint(_path);
      // One failing writer fails the whole blocklet. With the list empty, the next write sets up
      // new writers instead of using these again.
      _replicaWriters.clear();
      return -1;
    }
  }
  // Reached only when every writer took the blocklet; its length is counted once, however many
  // writers there are.
  registerWriteMetrics(false, request->length);
  return 0;
}

int QvfsxDistOnReadCacheWriter::asyncWrite(int32_t blockletIndex) {
  const auto& file = _context->getFileletStatus();
  const auto id = QvfsxUtil::getBlockletId(file ? file->getId() : nullptr, blockletIndex);
  if (!shouldDoCache(id)) {
    VLOG(99) << "Do not need to cache blocklet " << QvoStrUtil::toPrint(id) << " for " << QvoStrUtil::toPrint(_path);
    return 0;
  }
  VLOG(99) << "Add async cache for path " << QvoStrUtil::toPrint(_path) << ", blocklet index " << blockletIndex;
  // A blocklet at or past the end of the file has no bytes (its size does not wrap to a whole
  // blocklet).
  const int64_t remaining = _fileSize - static_cast<int64_t>(blockletIndex) * _blockletSize;
  // With a file of 250 bytes and blocklets of 100, index 0 has 250 remaining and gets 100, index 2
  // has 50 remaining and gets 50, and index 3 has -50 remaining and gets 0.
  const int64_t size = remaining <= 0 ? 0 : std::min(remaining, _blockletSize);
  auto blocklet = std::make_shared<QvfsxDynamicCacheBlockletProto>();
  blocklet->setBlockletIdx(blockletIndex);
  blocklet->setSize(static_cast<int32_t>(size));
  _pending.push(std::move(blocklet));
  // Counted when queued, before any request for the blocklet is sent.
  registerWriteMetrics(true, size);
  return 0;
}

bool QvfsxDistOnReadCacheWriter::shouldFlush() {
  // The limit itself is still allowed: with a maximum of 8, the ninth pending blocklet is the
  // first to give true.
  return static_cast<int64_t>(_pending.size()) > _context->getMaxPendingBlocks();
}

int QvfsxDistOnReadCacheWriter::close() {
  std::lock_guard<std::mutex> lock(_mutex);
  for (const auto& w : _replicaWriters) w->close();
  auto taken = std::make_shared<QvfsxCacheDynamicCacheCall::BlockletList>();
  // Moves the queued blocklets into a list that the request shares; with nothing queued, no
  // request is made and only the writers are closed.
  if (_pending.tryPopMore(*taken)) {
    // Nodes already chosen for write are used again; they are looked up here only when there are
    // none.
    if (_destNodes.empty()) getDestNodes();
    if (_destNodes.empty()) {
      LOG(WARNING) << "Failed to get dest nodes to do async cache";
      return -1;
    }
    const auto& target = _destNodes.front();
    const auto& file = _context->getFileletStatus();
    auto call = std::make_shared<QvfsxCacheDynamicCacheCall>(_engine, _path, file ? file->getId() : nullptr,
                                                             _context->getHeader(), taken, _context->useRamCache(),
                                                             target);
    // The request ends within the wait, so that neither close nor the destructor's join waits
    // longer for it.
    call->setTimeoutMillis(_dynamicCacheWaitMillis);
    // An earlier close may have left its thread joinable, and assigning over a joinable
    // std::thread ends the process.
    if (_dynamicCacheThread.joinable()) _dynamicCacheThread.join();
    // The lambda holds its own reference to the call, so the call outlives this method if the wait
    // below runs out first.
    _dynamicCacheThread = std::thread([call] { call->execute(); });
    call->waitFinishMillis(_dynamicCacheWaitMillis);
    VLOG(99) << "Async cache request sent to " << *target << " for path " << QvoStrUtil::toPrint(_path) << " with "
             << taken->size() << " blocklets";
  }
  reportWriteMetrics();
  return 0;
}

void QvfsxDistOnReadCacheWriter::cleanUp() {
  std::lock_guard<std::mutex> lock(_mutex);
  // Touches the replica writers only; blocklets queued by asyncWrite stay pending.
  for (const auto& w : _replicaWriters) w->cleanUp();
}
