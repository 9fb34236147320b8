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
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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
  // Stops the thread and waits for it: a derived cleaner stops in its own destructor.
  virtual ~QvcomTmpfileCleaner();
  QvcomTmpfileCleaner(const QvcomTmpfileCleaner&) = delete;
  QvcomTmpfileCleaner& operator=(const QvcomTmpfileCleaner&) = delete;

  // Registers an absolute directory other than "/"; others are refused with a warning.
  void addDir(const std::shared_ptr<std::string>& dir);
  void addDirs(const std::shared_ptr<std::vector<std::shared_ptr<std::string>>>& dirs);
  static bool isValidDir(const std::shared_ptr<std::string>& dir);

  // Starts the work thread; the cleaner must be owned by a shared pointer. The thread holds no
  // reference: the owners' last one going stops it. A cleaner starts at most once.
  void start();
  // Ends the thread: a sleeping one wakes at once, a pass in progress ends at its next directory.
  // Waits for it unless called on the thread itself.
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
  std::mutex _wakeMutex;
  std::condition_variable _wake;

  // Timing: the thread sleeps in ticks so that stop is seen quickly; it waits _initialTicks
  // before the first pass and _passTicks between passes (10 s and 60 s by default).
  std::chrono::milliseconds _tick{100};
  int32_t _initialTicks = 100;
  int32_t _passTicks = 600;

 private:
  bool sleepTicks(int32_t ticks);  // false when stop was requested
};
