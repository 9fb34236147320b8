// The on-read cache writer of one file on the distributed cache: whole blocklets read from the
// backend go at once through remote replica writers to the nodes the namespace names (2011);
// blocklets the reader did not keep are queued and, at close, one node is asked in one request
// (2015) to load them itself. A blocklet is cached at most once, whichever way comes first.
// With the random-node flag every cached blocklet asks for nodes again and gets new writers.
//
// write, close and cleanUp run under the writer's mutex; asyncWrite and shouldFlush take none.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/qvcom_safe_queue.h"
#include "replica/qvfsx_on_read_cache_writer.h"

class QvfsxCacheEngineClients;
class QvfsxWriteCacheContext;
class QvfsxReplicaWriter;
class QvfsxDynamicCacheBlockletProto;

class QvfsxDistOnReadCacheWriter : public QvfsxOnReadCacheWriter {
 public:
  // Sends nothing.
  QvfsxDistOnReadCacheWriter(std::shared_ptr<QvfsxCacheEngineClients> engine,
                             std::shared_ptr<QvfsxWriteCacheContext> context);
  // Waits for a dynamic-cache request still running (it gives up within the wait of close).
  virtual ~QvfsxDistOnReadCacheWriter();

  int write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) override;
  int asyncWrite(int32_t blockletIndex) override;
  // More blocklets queued than the context's maximum of pending blocks.
  bool shouldFlush() override;
  // Closes the replica writers (reporting their blocklets), then sends the queued blocklets in one
  // request that makes one try and gives up after the wait; a failed or slow dynamic-cache request
  // still gives 0. -1 when blocklets were queued and no node could be had.
  int close() override;
  void cleanUp() override;

  // How long close waits for the dynamic-cache request, and the request's time-out (3 s unless
  // set).
  void setDynamicCacheWaitMillis(int64_t millis) { _dynamicCacheWaitMillis = millis; }

 private:
  int getDestNodes();
  int initWriter();

  std::shared_ptr<QvfsxCacheEngineClients> _engine;
  std::shared_ptr<QvfsxWriteCacheContext> _context;
  std::shared_ptr<std::string> _path;
  int64_t _fileSize = 0;
  int64_t _blockletSize = 0;
  std::shared_ptr<std::string> _transferAddress;
  bool _randomNode = false;
  std::vector<std::shared_ptr<QvfsxReplicaWriter>> _replicaWriters;
  std::vector<std::shared_ptr<std::string>> _destNodes;
  std::mutex _mutex;
  QvcomSafeQueue<std::shared_ptr<QvfsxDynamicCacheBlockletProto>> _pending;
  int64_t _dynamicCacheWaitMillis = 3000;
  // Runs the dynamic-cache request, so that close waits for it a bounded time; joined by the
  // destructor.
  std::thread _dynamicCacheThread;
};
