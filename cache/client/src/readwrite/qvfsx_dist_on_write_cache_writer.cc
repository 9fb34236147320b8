/*
 * Stores written blocklets in the cache by sending each request to a list of replica writers. The
 * replica helpers set up that list and the destination nodes from the engine and the write
 * context, once for the file or, with random nodes, again for each request. A -1 from write can
 * stem from a blocklet sent by an earlier call, so it does not point to the current request alone.
 */
#include "readwrite/qvfsx_dist_on_write_cache_writer.h"

#include "common/qvfsx_inode_info.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "readwrite/qvfsx_cache_write_request.h"
#include "readwrite/qvfsx_remote_replica_writer.h"
#include "readwrite/qvfsx_replica_writer_set.h"
#include "readwrite/qvfsx_write_cache_context.h"

struct QvfsxDistOnWriteCacheWriter::Impl {
  std::shared_ptr<QvfsxDistCacheEngine> engine;
  std::shared_ptr<QvfsxWriteCacheContext> context;
  std::shared_ptr<std::string> transferAddress;
  qvfsx_replica_writers::NodeList destNodes;
  qvfsx_replica_writers::WriterList writers;
  bool randomNode = false;

  const char* fileName() const {
    const auto& file = context->getFileletStatus();
    return QvoStrUtil::toPrint(file ? file->getName() : nullptr);
  }

  int initWriter() { return qvfsx_replica_writers::initWriter(engine, context, transferAddress, destNodes, writers); }

  // Closes every writer in order; -1 when one failed (its last blocklets are not stored).
  int closeWriters() {
    int rc = 0;
    for (const auto& w : writers) {
      // A failure is noted but does not end the loop, so the writers after it are closed too.
      if (w->close() != 0) rc = -1;
    }
    return rc;
  }
};

QvfsxDistOnWriteCacheWriter::QvfsxDistOnWriteCacheWriter(std::shared_ptr<QvfsxDistCacheEngine> engine,
                                                         std::shared_ptr<QvfsxWriteCacheContext> context)
    : _impl(std::make_shared<Impl>()) {
  _impl->engine = std::move(engine);
  _impl->context = std::move(context);
  // Reads the context through _impl because the parameter has been moved from by now. The context
  // must not be null.
  _impl->transferAddress = qvfsx_replica_writers::transferAddress(*_impl->context);
  _impl->randomNode = _impl->context->getRandomCacheNode();
}

QvfsxDistOnWriteCacheWriter::~QvfsxDistOnWriteCacheWriter() = default;

int QvfsxDistOnWriteCacheWriter::init() { return _impl->initWriter(); }

int QvfsxDistOnWriteCacheWriter::write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) {
  auto& impl = *_impl;
  int rc = 0;
  // With random nodes each request gets new writers, even the first one after init. Otherwise this
  // runs only while the list is empty, and closing an empty list returns 0.
  if (impl.writers.empty() || impl.randomNode) {
    // The writers of the previous blocklet report what they stored; one that failed lost it.
    if (impl.closeWriters() != 0) rc = -1;
    // Both lists are emptied before initWriter, so nodes of the previous blocklet do not linger
    // among the new ones.
    impl.writers.clear();
    impl.destNodes.clear();
    if (impl.initWriter() != 0) {
      LOG(WARNING) << "Failed to init writer for writing cache for blocklet " << QvoStrUtil::toPrint(request->blockletId)
                   << " of file " << impl.fileName();
      return -1;
    }
  }
  // A replica writer that refuses reports an earlier transmission as failed: that blocklet is
  // not in the cache. It recovers on its next write.
  for (const auto& w : impl.writers) {
    // One refusal does not keep the other replicas from getting the blocklet: if the second of
    // three writers refuses, all three are still called and the result is -1.
    if (w->write(request) != 0) rc = -1;
  }
  return rc;
}

// The lists stay filled after closing, so getDestNodes and getWriterHosts still answer.
int QvfsxDistOnWriteCacheWriter::close() { return _impl->closeWriters(); }

void QvfsxDistOnWriteCacheWriter::cleanUp() {
  for (const auto& w : _impl->writers) w->cleanUp();
}

std::vector<std::shared_ptr<std::string>> QvfsxDistOnWriteCacheWriter::getDestNodes() const {
  return _impl->destNodes;
}

std::vector<std::shared_ptr<std::string>> QvfsxDistOnWriteCacheWriter::getWriterHosts() const {
  std::vector<std::shared_ptr<std::string>> hosts;
  for (const auto& w : _impl->writers) {
    // Writers of other types are skipped, so the result can be shorter than the writer list and
    // positions need not match.
    if (auto* remote = dynamic_cast<QvfsxRemoteReplicaWriter*>(w.get())) hosts.push_back(remote->getDestinationHost());
  }
  return hosts;
}
