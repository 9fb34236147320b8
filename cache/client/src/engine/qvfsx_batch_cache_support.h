// What both batch cache executors share: the "add" and "progress" commands of a batch sent to a
// storage node (storage 2014) with their decoded replies, the split of a node's tasks into
// batches, and the thread that reports the summed progress on standard error.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QvfsxDistCacheEngine;
class QvfsxBatchTaskProto;
struct QvfsxCacheExecutorTiming;

namespace qvfsxbatch {

using Bytes = std::shared_ptr<std::string>;

// What a node answered to a command; `ok` false when the call failed (code and message set) or
// the reply did not decode or carries a negative count (13006).
struct Answer {
  bool ok = false;
  bool undecodable = false;  // the call succeeded, its reply is not a batch reply
  int32_t code = 0;
  Bytes message;
  Bytes batchId;
  int32_t finishCount = 0;
  int32_t errorCount = 0;
  int32_t state = 0;
};

// One "add" of the tasks, in order; one "progress" of a batch. Each waits for its call.
Answer addBatch(const std::shared_ptr<QvfsxDistCacheEngine>& engine, const Bytes& node, const Bytes& header,
                const std::vector<std::shared_ptr<QvfsxBatchTaskProto>>& tasks);
Answer progressBatch(const std::shared_ptr<QvfsxDistCacheEngine>& engine, const Bytes& node, const Bytes& header,
                     const Bytes& batchId);

inline constexpr std::size_t kMaxBatchTasks = 100000;

// Runs of at most n consecutive items, in order.
template <typename T>
std::vector<std::vector<T>> partition(const std::vector<T>& items, std::size_t n) {
  std::vector<std::vector<T>> out;
  for (std::size_t i = 0; i < items.size(); i += n) {
    out.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(i),
                     items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), i + n)));
  }
  return out;
}

// A node's progress as its worker publishes it.
struct NodeCounters {
  Bytes address;
  std::atomic<int32_t> finishCount{0};
  std::atomic<int32_t> errorCount{0};
};

// Every period (cut short when stopped): the sums over the nodes on standard error as
// "<ctime>\tcurrent batch:<total>\tfinish:<f>\terror:<e>", a WARNING per node with errors; then
// "done." once stopped.
class ProgressReport {
 public:
  ProgressReport(std::vector<std::shared_ptr<NodeCounters>> nodes, int64_t total,
                 const QvfsxCacheExecutorTiming& timing);
  ~ProgressReport();
  // Ends the reports after one more record and joins the thread.
  void stop();

 private:
  void run();

  std::vector<std::shared_ptr<NodeCounters>> _nodes;
  int64_t _total;
  int64_t _periodMs;
  std::mutex _mutex;
  std::condition_variable _wake;
  bool _stopped = false;
  std::thread _thread;
};

// A line on standard error, whole.
void writeStderr(const std::string& text);

}  // namespace qvfsxbatch
