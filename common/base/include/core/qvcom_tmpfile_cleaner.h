// Background removal of stale temporary files: regular files of this user directly inside
// registered directories whose name begins with the cleaner's prefix and whose last write lies
// more than a number of whole hours in the past. A registered directory is scanned only when it
// is private (owned by this user, writable by nobody else); for a shared one such as /tmp its
// private sub-directory privateDirOf(dir) is scanned instead, the place where this user's
// temporary files belong. Symbolic links are never followed (neither a link entry nor a
// registered directory that is itself a link) and files are only unlinked, never truncated.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/qvcom_safe_map.h"
#include "core/qvo_str_util.h"

class QvcomTmpfileCleaner : public std::enable_shared_from_this<QvcomTmpfileCleaner> {
 public:
  // A threshold below 1 is taken as 1. A null or empty prefix would select every file: such a
  // cleaner matches nothing and refuses to start.
  QvcomTmpfileCleaner(int32_t hourThreshold, std::shared_ptr<std::string> prefix);
  virtual ~QvcomTmpfileCleaner() = default;
  QvcomTmpfileCleaner(const QvcomTmpfileCleaner&) = delete;
  QvcomTmpfileCleaner& operator=(const QvcomTmpfileCleaner&) = delete;

  // Registers an absolute directory other than "/"; others are refused with a warning.
  void addDir(const std::shared_ptr<std::string>& dir);
  void addDirs(const std::shared_ptr<std::vector<std::shared_ptr<std::string>>>& dirs);
  static bool isValidDir(const std::shared_ptr<std::string>& dir);

  // Starts the detached work thread; the cleaner must be owned by a shared pointer. The thread
  // keeps the cleaner alive until it ends. A cleaner starts at most once.
  void start();
  // Asks the thread to end; it does so at its next check (within one sleep tick between passes).
  void stop();

  void workThread();
  // One scan of one directory (or of its private sub-directory when it is shared).
  void processDir(const std::shared_ptr<std::string>& dir);
  // "qvo-tmp-<effective uid>", and that name under dir.
  static std::string privateSubdirName();
  static std::string privateDirOf(const std::string& dir);
  // A directory owned by this user that neither its group nor others may write.
  static bool isPrivate(const struct stat& st);
  virtual bool filenameMatch(const std::string& path);

  int32_t getHourThreshold() const { return _hourThreshold; }
  // Whether the directory (exact text) is registered.
  bool watches(const std::string& dir) const { return _dirs.contains(std::make_shared<std::string>(dir)); }

 protected:
  using DirSet = QvcomSafeHashMap<std::shared_ptr<std::string>, bool, QvoStringPtrKeyHash,
                                  QvoStringPtrKeyEqual>;

  int32_t _hourThreshold;
  std::shared_ptr<std::string> _prefix;
  std::shared_ptr<std::thread> _thread;
  DirSet _dirs;
  std::atomic<bool> _stopRequested{false};

  // Timing: the thread sleeps in ticks so that stop is seen quickly; it waits _initialTicks
  // before the first pass and _passTicks between passes (10 s and 60 s by default).
  std::chrono::milliseconds _tick{100};
  int32_t _initialTicks = 100;
  int32_t _passTicks = 600;

 private:
  bool sleepTicks(int32_t ticks);  // false when stop was requested
};
