// Runs one atomic cache of a path at the namespace service on the caller's thread: INIT names the
// task; with data caching, FETCH_FILES pages of unchanged and updated files are cached batch by
// batch (the sync blocklet cache executor) from the start markers the previous page gave, until
// both next markers are -1; then COMPLETE, or ABORT after a failed page. The returned context
// holds the first failure. The waits for the metadata to be synced end after the timing's
// deadline, and a synced page that moves neither marker fails instead of being fetched forever.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvoHandleCtx;
class QvfsxDistCacheEngine;
class QvfsxCltAtomicCacheRequestProto;
class QvfsxNssAtomicCacheReplyProto;
class QvfsxRequestHeaderProto;
enum class QvfsxAtomicCacheCmd : int8_t;

class QvfsxAtomicCacheExecutor {
 public:
  QvfsxAtomicCacheExecutor(std::shared_ptr<QvfsxDistCacheEngine> engine,
                           std::shared_ptr<QvfsxCltAtomicCacheRequestProto> request);

  std::shared_ptr<QvoHandleCtx> execute();

 private:
  int32_t initAtomicCache();
  int32_t cacheFiles();
  int32_t completeAtomicCache();
  int32_t abortAtomicCache();
  // One namespace request of the task, sent and waited for; the reply on success, else null with
  // the call's code and message (or the parse failure) in `code` and `message`.
  std::shared_ptr<QvfsxNssAtomicCacheReplyProto> send(QvfsxAtomicCacheCmd cmd, int32_t startUpdated,
                                                      int32_t startUnchanged, int32_t& code,
                                                      std::shared_ptr<std::string>& message);
  void fail(int32_t code, std::shared_ptr<std::string> message);

  std::shared_ptr<QvfsxDistCacheEngine> _engine;
  std::shared_ptr<QvfsxCltAtomicCacheRequestProto> _request;
  std::shared_ptr<QvfsxRequestHeaderProto> _header;
  std::shared_ptr<std::string> _headerBytes;
  std::shared_ptr<std::string> _path;
  bool _recursive = false;
  bool _dataCache = false;
  bool _loadMemory = false;
  int32_t _replica = 0;
  bool _shouldPin = false;
  bool _smallfile = false;
  std::shared_ptr<QvoHandleCtx> _ctx;
  std::shared_ptr<std::string> _taskId;
};
