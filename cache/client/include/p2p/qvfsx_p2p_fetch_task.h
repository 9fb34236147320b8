// Moving one blocklet, or one piece of a caller's read, into memory.
//
// QvfsxP2PFetchResource: what an object reader shares with its fetch tasks (object, engine,
// backup reader, the manager's options, store and recorder, lengths and counts), fixed once made.
// QvfsxP2PFetchTask: fetches one blocklet from the peers the distribution table names, one at a
// time in random order, else through the backup reader; registers and records what it got, and
// sorts failed peers into no-connection and no-cache lists for the next tracker call.
// QvfsxP2PBackupReader: owns the ordinary cache reader of the file (closed when the last holder
// lets it go). QvfsxP2PDownloader: base of the downloaders, with `backupRead`, which reads whole
// read tasks through the backup reader (on the pool when there is one) and returns only once no
// read it started can still write into a caller's buffer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/qvcom_error_status.h"
#include "core/qvcom_runnable.h"
#include "p2p/qvfsx_p2p_object.h"

class QvfsxDistCacheEngine;
class QvfsxReaderImpl;
class QvfsxP2PManager;
class QvfsxP2POptions;
class QvfsxP2PStorage;
class QvfsxP2PRecorder;
class QvfsxClientP2PRequestCall;

// A one-shot signal with a bounded wait.
class QvfsxP2PSignal {
 public:
  void notify();
  // True when signalled within `limit`; clears the signal either way.
  bool waitFor(std::chrono::nanoseconds limit);
  void wait();

 private:
  std::mutex _mutex;
  std::condition_variable _cond;
  bool _flag = false;
};

class QvfsxP2PBackupReader {
 public:
  explicit QvfsxP2PBackupReader(std::shared_ptr<QvfsxReaderImpl> realReader) : _realReader(std::move(realReader)) {}
  // Closes the real reader.
  ~QvfsxP2PBackupReader();
  QvfsxP2PBackupReader(const QvfsxP2PBackupReader&) = delete;
  QvfsxP2PBackupReader& operator=(const QvfsxP2PBackupReader&) = delete;

  std::shared_ptr<QvfsxReaderImpl> getRealReader() const { return _realReader; }
  // The file size of the real reader's read context; -1 without one.
  int64_t fileSize() const;
  // Reads `length` bytes at `offset` into `buffer` through the real reader, on this thread.
  QvcomErrorStatus readInto(int64_t offset, int64_t length, char* buffer) const;

 private:
  std::shared_ptr<QvfsxReaderImpl> _realReader;
};

class QvfsxP2PFetchResource {
 public:
  QvfsxP2PFetchResource(P2PObject object, std::shared_ptr<QvfsxDistCacheEngine> engine,
                        std::shared_ptr<QvfsxP2PBackupReader> backupReader);

  P2PObject _object;
  std::shared_ptr<QvfsxDistCacheEngine> _engine;
  std::shared_ptr<QvfsxP2PBackupReader> _backupReader;
  std::shared_ptr<QvfsxP2PManager> _manager;
  std::shared_ptr<QvfsxP2POptions> _options;
  std::shared_ptr<QvfsxP2PStorage> _storage;
  std::shared_ptr<QvfsxP2PRecorder> _recorder;
  int64_t _objectLen = 0;
  int64_t _blockletLen = 0;
  int32_t _rpcCallTimeout = 0;
  int32_t _trackerRpcRetry = 0;
  int32_t _trackerSelectRetry = 0;
  int32_t _readerTaskLimit = 0;
  int64_t _fileSize = 0;
  int64_t _objectEnd = 0;
  std::chrono::nanoseconds _second{std::chrono::seconds(1)};
};

class QvfsxP2PFetchTask : public QvcomRunnable {
 public:
  using Addresses = std::vector<std::shared_ptr<std::string>>;
  static constexpr int64_t kWaitSeconds = 600;

  QvfsxP2PFetchTask(int64_t offset, std::shared_ptr<QvfsxP2PFetchResource> resource);
  ~QvfsxP2PFetchTask() override;

  // The table's peers of the blocklet, this client's own address left out, shuffled.
  void initAddress(const std::shared_ptr<P2PDistTable>& table);
  // Peers in turn, then the backup read when none gave the blocklet; signals the waiter.
  void doRun() override;
  // Starts a request to the next peer unless one is in flight; false when no peer is left.
  bool prepareP2P();
  // True when the request in flight gave the blocklet and it was stored.
  bool waitP2P();
  void readBackup();
  // True when doRun ended within 600 seconds.
  bool waitFinish();

  const std::shared_ptr<std::string>& getResult() const { return _result; }
  int64_t getOffset() const { return _offset; }
  int64_t getLength() const { return _length; }
  const std::shared_ptr<Addresses>& getNoConnection() const { return _noConnection; }
  const std::shared_ptr<Addresses>& getNoCache() const { return _noCache; }
  bool isSuccess() const { return _errCode == 0; }
  int32_t getErrCode() const { return _errCode; }
  const std::shared_ptr<std::string>& getErrMsg() const { return _errMsg; }

 private:
  const int64_t _offset;
  std::shared_ptr<QvfsxP2PFetchResource> _resource;
  QvfsxP2PSignal _waiter;
  int64_t _length;
  Addresses _addresses;
  std::shared_ptr<Addresses> _noConnection = std::make_shared<Addresses>();
  std::shared_ptr<Addresses> _noCache = std::make_shared<Addresses>();
  std::shared_ptr<QvfsxClientP2PRequestCall> _call;
  int32_t _errCode = 0;
  std::shared_ptr<std::string> _errMsg;
  std::shared_ptr<std::string> _result;
};

class SimpleReadTask : public QvcomRunnable {
 public:
  SimpleReadTask(std::shared_ptr<QvfsxP2PReadTask> task, std::shared_ptr<QvfsxP2PBackupReader> backupReader)
      : _readTask(std::move(task)), _backupReader(std::move(backupReader)) {}

  static QvcomErrorStatus directRun(const std::shared_ptr<QvfsxP2PReadTask>& task,
                                    const std::shared_ptr<QvfsxP2PBackupReader>& backupReader);
  void doRun() override;
  // True when doRun ended within `limit`.
  bool waitFinish(std::chrono::nanoseconds limit);
  // Until doRun has ended, however long that takes.
  void waitDone();
  bool isSuccess() const { return _errCode == 0; }
  int32_t getErrCode() const { return _errCode; }
  const std::shared_ptr<std::string>& getErrMsg() const { return _errMsg; }

 private:
  std::shared_ptr<QvfsxP2PReadTask> _readTask;
  std::shared_ptr<QvfsxP2PBackupReader> _backupReader;
  std::mutex _mutex;
  std::condition_variable _cond;
  bool _done = false;
  int32_t _errCode = 0;
  std::shared_ptr<std::string> _errMsg;
};

// A manager's downloader: it holds the engine weakly, as the manager does (a download of an
// engine that is gone finds no engine).
class QvfsxP2PDownloader {
 public:
  QvfsxP2PDownloader(std::weak_ptr<QvfsxDistCacheEngine> engine, std::shared_ptr<QvfsxP2POptions> options)
      : _engine(std::move(engine)), _options(std::move(options)) {}
  virtual ~QvfsxP2PDownloader() = default;

  // Success when every task of the list was filled; otherwise the first failure.
  virtual QvcomErrorStatus download(const P2PObject& object, const std::shared_ptr<QvfsxP2PReadTaskList>& tasks,
                                    const std::shared_ptr<QvfsxP2PBackupReader>& backupReader) = 0;
  // Reads every task through the backup reader; with a pool, at most the per-file parallelism at
  // once. On a failure nothing more is started, and the call returns only after every read it
  // started has ended.
  virtual QvcomErrorStatus backupRead(const std::shared_ptr<QvfsxP2PReadTaskList>& tasks,
                                      const std::shared_ptr<QvfsxP2PBackupReader>& backupReader);

 protected:
  std::weak_ptr<QvfsxDistCacheEngine> _engine;
  std::shared_ptr<QvfsxP2POptions> _options;
};
