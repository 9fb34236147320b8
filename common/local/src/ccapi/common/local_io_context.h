// State of one open local stream: the parsed path it was opened with, the operating-system open
// flags (0: read only, none of O_CREAT, O_TRUNC, O_APPEND) and the descriptor.
//
// Closing is one-way: releaseFd hands the descriptor to the closer exactly once and marks the
// stream closed, so a later call on the stream sees -1 and can never reach another file that
// reused the number. A call that uses the descriptor holds an FdUse for the duration of its system
// calls; releaseFd waits until no such use is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/qvo_io_context.h"
#include "core/qvo_path.h"

class LocalIOContext : public QvoIOContext {
 public:
  // A held use of the descriptor; fd() is -1 when the stream is closed.
  class FdUse {
   public:
    FdUse() = default;
    FdUse(std::shared_lock<std::shared_mutex> lock, int fd) : _lock(std::move(lock)), _fd(fd) {}
    int fd() const { return _fd; }
    explicit operator bool() const { return _fd >= 0; }

   private:
    std::shared_lock<std::shared_mutex> _lock;
    int _fd = -1;
  };

  LocalIOContext() = default;
  // Releases the path only: the descriptor is closed by the close call alone.
  ~LocalIOContext() override = default;

  void setPath(std::shared_ptr<QvoPath> path) { _path = std::move(path); }
  // The shared path itself: a refresh of its text is seen by every holder.
  const std::shared_ptr<QvoPath>& getPath() const { return _path; }
  void setFlags(int32_t flags) { _flags = flags; }
  int32_t getFlags() const { return _flags; }

  // Sets the descriptor of a newly opened stream (and reopens a closed context).
  void setFd(int32_t fd);
  // The descriptor, -1 once the stream was closed. Use useFd around system calls instead.
  int32_t getFd() const;
  // Holds off releaseFd while the returned use lives.
  FdUse useFd() const;
  // The descriptor for the closer, once; -1 when already closed. Marks the stream closed.
  int32_t releaseFd();
  bool isClosed() const;

  // Key under which the open recorded the descriptor in the store's table of write descriptors
  // (the open-time local path); close removes the same key.
  void setWriteFdKey(std::shared_ptr<std::string> key) { _writeFdKey = std::move(key); }
  const std::shared_ptr<std::string>& getWriteFdKey() const { return _writeFdKey; }

 private:
  std::shared_ptr<QvoPath> _path;
  int32_t _flags = 0;
  mutable std::shared_mutex _fdMutex;
  // Set before the closer waits for the lock: new uses stop taking it, so a steady stream of
  // readers cannot starve the close.
  std::atomic<bool> _closing{false};
  int32_t _fd = 0;
  bool _closed = false;
  std::shared_ptr<std::string> _writeFdKey;
};
