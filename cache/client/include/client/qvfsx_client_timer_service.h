// Keeps one namespace connector registered with its cache cluster: connects to the namespace
// service (and, when vozedevo.storage.connect.enable is on, to a storage service), sends a
// heartbeat with the client's metric increments every third tick, and applies what each reply
// brings (node lists, mount points, cache sets, identity, last update time). Runs on a thread of
// its own, driven by one steady timer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvfsxClientNsConnector;

class QvfsxClientTimerService {
 public:
  using NodeList = std::vector<std::shared_ptr<std::string>>;

  explicit QvfsxClientTimerService(std::shared_ptr<QvfsxClientNsConnector> connector);
  virtual ~QvfsxClientTimerService();

  // Starts the timer thread, which connects to the namespace service and then runs the timer,
  // whose first tick runs at once; returns when that connect has ended, or after one RPC
  // time-out.
  void start();
  // Ends the tick in progress (after its call returns) and joins the thread; twice is harmless.
  void stop();
  bool isConnected() const;
  bool isStsConnected() const;
  // Why the namespace service is not connected: the last failed connect's code and message, or
  // the start's wait that ran out; empty when no connect failed.
  std::string lastConnectError() const;
  // With storage connect on: waits until the first storage connect has ended (at most twice its
  // own wait), and tells whether the storage service is connected; false at once with it off.
  bool waitFirstStorageConnect();
  // The node list of the last reply that replaced it; null when absent or when the lock is not
  // obtained (ERROR "Failed to get lock for access nodes info, perhaps dead lock").
  std::shared_ptr<NodeList> getCurrentNodes() const;

  // Ticks run so far and the wait armed after the last one (milliseconds).
  int64_t getTickCount() const;
  int64_t getNextWaitMs() const;

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
