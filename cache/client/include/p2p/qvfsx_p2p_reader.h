// Serves the read tasks that fall into one object. It chooses the object's tracker among the
// storage nodes on a 10-point hash ring, asks it for the distribution table, and works in
// cycles: the scheduler picks blocklets, fetch tasks get them from peers or the backup reader,
// every registered task whose blocklet arrived is filled from it (whichever caller registered
// it), and the tracker is told which peers failed and asked again. Concurrent reads of the object
// share one reader and its task container; a blocklet in flight for one of them is not fetched
// again for another, which waits for that fetch to end instead.
//
// A read's tasks are unregistered under the task lock on every exit, so no later fetch copies
// into a caller's buffer once its read has returned; a task still unfilled when a read ends with
// success is marked failed.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/qvcom_error_status.h"
#include "p2p/qvfsx_p2p_object.h"

class QvfsxDistCacheEngine;
class QvfsxP2PScheduler;
class QvfsxP2PBackupReader;

// The registered tasks of a reader, in registration order; the reader calls it under its lock.
class P2PReadTaskContainer {
 public:
  using TaskList = std::list<std::shared_ptr<QvfsxP2PReadTask>>;
  using Stat = std::unordered_map<int64_t, uint64_t>;

  P2PReadTaskContainer(uint64_t limit, int64_t blockletLen);

  // True when the whole list was registered; false, nothing registered, when the limit would be
  // passed or a task is already registered.
  bool put(const std::shared_ptr<QvfsxP2PReadTaskList>& list);
  void erase(const std::vector<uint64_t>& ids);
  // At least one of the ids registered.
  bool contains(const std::vector<uint64_t>& ids) const;
  bool contains(uint64_t id) const { return _index.count(id) != 0; }
  const std::shared_ptr<TaskList>& getTasks() const { return _tasks; }
  const std::shared_ptr<Stat>& getStat() const { return _stat; }
  std::size_t size() const { return _index.size(); }

 private:
  uint64_t _limit;
  int64_t _blockletLen;
  std::shared_ptr<TaskList> _tasks = std::make_shared<TaskList>();
  std::unordered_map<uint64_t, TaskList::iterator> _index;
  std::shared_ptr<Stat> _stat = std::make_shared<Stat>();
};

class QvfsxP2PReader {
 public:
  QvfsxP2PReader(P2PObject object, std::shared_ptr<QvfsxDistCacheEngine> engine,
                 std::shared_ptr<QvfsxP2PScheduler> scheduler, std::shared_ptr<QvfsxP2PBackupReader> backupReader);
  ~QvfsxP2PReader();

  QvcomErrorStatus init();
  // Success: every task of the list is filled or marked failed.
  QvcomErrorStatus read(const std::shared_ptr<QvfsxP2PReadTaskList>& tasks);
  // The current tracker address (empty until one is chosen).
  std::shared_ptr<std::string> getTrackerAddress() const;
  // Tasks registered now.
  std::size_t registeredTasks() const;

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
