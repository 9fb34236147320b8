// Part uploads of one object written by one stream. The group makes one task per part and runs it
// as a coroutine under the process-wide upload coroutine controller, or on the process-wide upload
// thread pool, where the group bounds the stream's unfinished parts itself. Before the upload is
// completed the writer waits for the group and reads every task's outcome.
//
// A task holds its group weakly: a task that starts after its group is gone sends nothing and ends
// with 4000. A task's outcome (code, message, part record) is written before it is marked finished
// and its waiter is signalled.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/qvcom_runnable.h"
#include "core/qvcom_safe_map.h"
#include "runtime/coro/lazy.h"

class QvdcObjectHttpOptions;
class QvdcUploadDataBlock;
class QvdcUploadTaskGroup;
class QvoObjectPartInfo;
class QvoStoreHandleCtx;
class QvcomCoroutineController;

class QvdcUploadTask : public QvcomRunnable {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvdcUploadTask(std::shared_ptr<QvdcObjectHttpOptions> options, std::shared_ptr<QvdcUploadDataBlock> block,
                 int32_t localFileOffset, bool deleteLocalFile, int32_t partNum, int64_t length, StrPtr uploadId,
                 int64_t largePartThreshold, const std::shared_ptr<QvdcUploadTaskGroup>& group, StrPtr uuid);
  ~QvdcUploadTask() override;

  void setSendFileEnable(bool enable) { _sendFileEnable = enable; }
  // The whole upload; nothing runs until it is started or awaited. Run it once.
  qvrt::coro::Lazy<void> asyncDoRun();
  // Runs asyncDoRun to its end on the calling thread.
  void doRun() override;
  void finish(bool success, const std::shared_ptr<QvdcUploadTaskGroup>& group);

  int32_t getPartNum() const { return _partNum; }
  int32_t getErrCode() const { return _errCode; }
  const StrPtr& getErrMsg() const { return _errMsg; }
  const std::shared_ptr<QvoObjectPartInfo>& getObjectPart() const { return _objectPart; }
  const StrPtr& getLocalPartFile() const { return _localPartFile; }
  bool getFinished() const { return _finished.load(std::memory_order_acquire); }

  // Completion waiter: true when the time ran out before the task ended.
  bool waitFor(std::chrono::milliseconds timeout);

 private:
  qvrt::coro::Lazy<void> upload(std::shared_ptr<QvdcUploadTaskGroup> group);
  void fail(int32_t code, const std::string& message, const std::shared_ptr<QvdcUploadTaskGroup>& group);
  void signal();

  std::weak_ptr<QvdcUploadTaskGroup> _group;
  std::shared_ptr<QvdcObjectHttpOptions> _options;
  StrPtr _localPartFile;
  std::shared_ptr<QvdcUploadDataBlock> _block;
  int64_t _localFileOffset;
  bool _deleteLocalFile;
  int32_t _partNum;
  int64_t _length;
  int64_t _largePartThreshold;
  StrPtr _uploadId;
  int32_t _errCode = 0;
  StrPtr _errMsg;
  std::shared_ptr<QvoObjectPartInfo> _objectPart;
  std::atomic<bool> _finished{false};
  bool _sendFileEnable = false;
  StrPtr _uuid;
  std::mutex _waitMutex;
  std::condition_variable _waitCond;
  bool _signalled = false;
};

class QvdcUploadTaskGroup : public std::enable_shared_from_this<QvdcUploadTaskGroup> {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using TaskList = std::vector<std::shared_ptr<QvdcUploadTask>>;

  static constexpr int64_t kPollIntervalMs = 10;
  static constexpr int64_t kSyncFallbackMs = 60000;
  static constexpr int64_t kWaitTaskMs = 600000;

  QvdcUploadTaskGroup(StrPtr objectPath, int32_t maxPendingTasks, int64_t largePartThreshold, StrPtr uuid);
  ~QvdcUploadTaskGroup();

  void submitTask(const std::shared_ptr<QvdcObjectHttpOptions>& options,
                  const std::shared_ptr<QvdcUploadDataBlock>& block, int32_t partNum, int64_t length,
                  const StrPtr& uploadId);
  void submitTask(const std::shared_ptr<QvdcObjectHttpOptions>& options,
                  const std::shared_ptr<QvdcUploadDataBlock>& block, int32_t localFileOffset, bool deleteLocalFile,
                  int32_t partNum, int64_t length, const StrPtr& uploadId);
  // Waits for every unfinished task in order; a timeout (4118) or the first failure found goes
  // into ctx and ends the wait.
  void waitForTasksComplete(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
  // Waits for every task still running, without a status; for a writer being torn down.
  void drain();

  bool failed() const { return _failed.load(std::memory_order_acquire); }
  const TaskList& getTasks() const { return _tasks; }
  const StrPtr& getObjectPath() const { return _objectPath; }
  QvcomSafeHashMap<int, bool>& getFinishedTasks() { return _finishedTasks; }
  void setFailureFlag(bool flag) { _failed.store(flag, std::memory_order_release); }
  int64_t getUnfinishedTasks() const;

  // Test hooks: the pool-path poll interval and the wait bound of one task.
  void setTimingForTest(int64_t syncFallbackMs, int64_t waitTaskMs) {
    _syncFallbackMs = syncFallbackMs;
    _waitTaskMs = waitTaskMs;
  }

 private:
  StrPtr _objectPath;
  TaskList _tasks;
  QvcomSafeHashMap<int, bool> _finishedTasks;
  std::atomic<bool> _failed{false};
  std::shared_ptr<void> _fileController;
  int32_t _maxPendingTasks;
  int64_t _largePartThreshold;
  StrPtr _uuid;
  int64_t _syncFallbackMs = kSyncFallbackMs;
  int64_t _waitTaskMs = kWaitTaskMs;
};
