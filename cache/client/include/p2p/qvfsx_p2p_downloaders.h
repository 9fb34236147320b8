// The two downloaders of a manager. The simple one runs one download at a time with a fresh
// object reader each. The concurrent one lets up to the download concurrency of objects download
// at once, lets calls for an object already downloading join its reader, makes other calls wait
// for a place (at most the wait time-out) and, on a time-out, reads through the backup reader
// (or fails with 13005 when that fallback is off). A new object's reader is initialised outside
// the downloader's mutex, so a slow init stalls only the calls for that object.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "p2p/qvfsx_p2p_fetch_task.h"

class QvfsxP2PReader;

class QvfsxP2PDownloadWork {
 public:
  explicit QvfsxP2PDownloadWork(std::shared_ptr<QvfsxP2PReader> reader) : _reader(std::move(reader)) {}
  std::shared_ptr<QvfsxP2PReader> getReader() const { return _reader; }
  // Nobody but the work holds the reader (and no reader is still being made).
  bool isTerminated() const { return !_reader || _reader.use_count() <= 1; }

 private:
  std::shared_ptr<QvfsxP2PReader> _reader;
};

class QvfsxP2PSimpleDownloader : public QvfsxP2PDownloader {
 public:
  using QvfsxP2PDownloader::QvfsxP2PDownloader;

  QvcomErrorStatus download(const P2PObject& object, const std::shared_ptr<QvfsxP2PReadTaskList>& tasks,
                            const std::shared_ptr<QvfsxP2PBackupReader>& backupReader) override;

 private:
  std::mutex _mutex;
};

class QvfsxP2PConcurrentDownloader : public QvfsxP2PDownloader {
 public:
  QvfsxP2PConcurrentDownloader(std::weak_ptr<QvfsxDistCacheEngine> engine, std::shared_ptr<QvfsxP2POptions> options);

  QvcomErrorStatus download(const P2PObject& object, const std::shared_ptr<QvfsxP2PReadTaskList>& tasks,
                            const std::shared_ptr<QvfsxP2PBackupReader>& backupReader) override;
  // Objects downloading now.
  std::size_t workingCount();

 private:
  struct Slot;
  QvcomErrorStatus acquire(const P2PObject& object, const std::shared_ptr<QvfsxP2PBackupReader>& backupReader,
                           std::shared_ptr<QvfsxP2PReader>& reader);
  void release();
  void releaseInner();

  int32_t _concurrencyLimit;
  int32_t _waitTimeout;
  std::condition_variable _cond;
  std::mutex _mutex;
  std::unordered_map<P2PObject, std::shared_ptr<Slot>> _working;
};

// A new object reader for the object, initialised: a random scheduler over the backup reader's
// file size and the engine's manager.
QvcomErrorStatus qvfsxMakeP2PReader(const std::shared_ptr<QvfsxDistCacheEngine>& engine, const P2PObject& object,
                                    const std::shared_ptr<QvfsxP2PBackupReader>& backupReader,
                                    std::shared_ptr<QvfsxP2PReader>& reader);
