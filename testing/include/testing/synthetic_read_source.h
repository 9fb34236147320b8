// A file that exists only as a formula, read through the prefetcher interface of read-ahead, with
// injected latency and faults. Background tasks run on the source's own worker threads. Every
// request is journaled so tests can tell what was downloaded and how.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/qvcom_prefetcher.h"

class QvcomFixedThreadPool;

namespace qvo::testing {

class SyntheticReadSource : public QvcomPrefetcher {
 public:
  enum class Kind { FETCH, BUFFER_FETCH, TASK };

  struct Request {
    Kind kind;
    int64_t offset;
    int64_t length;
  };

  // Decides whether a request fails (code 2000 "injected fault").
  using Fault = std::function<bool(Kind kind, int64_t offset, int64_t length)>;

  struct Options {
    int64_t fileSize = 0;
    std::chrono::microseconds latency{0};  // slept once per request, before it is served
    int32_t workers = 4;
    std::chrono::milliseconds taskWait{60000};  // a waiter gives up after this (4117)
  };

  explicit SyntheticReadSource(Options options);
  ~SyntheticReadSource() override;

  // The byte at `offset` of the file, and [offset, offset + length) of it into `out`.
  static char byteAt(int64_t offset);
  static void expected(int64_t offset, int64_t length, char* out);

  void fetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* buffer,
             const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;
  // Each piece a fetch of its own, one after another (the first failure ends the call).
  void fetchPieces(const QvoHandleCtxPtr& ctx, const std::vector<std::pair<int64_t, int64_t>>& pieces, char* buffer,
                   const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;
  void bufferFetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length,
                   const std::shared_ptr<QvoIOBuffer>& ioBuffer,
                   const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;
  std::shared_ptr<QvcomPrefetchTask> doSubmitTask(const QvoHandleCtxPtr& ctx,
                                                  const std::shared_ptr<QvoIOBuffer>& ioBuffer, int64_t offset,
                                                  int64_t length,
                                                  const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;

  void setFault(Fault fault);
  // The status a faulted request fails with (2000 unless changed).
  void setFaultCode(int32_t code);
  // Background tasks give their page back to the pool right after filling it, as an eviction
  // would: whoever reads the buffer later finds its page gone.
  void setEvictAfterFill(bool evict);
  // While held, new background tasks are parked instead of started: they are not ready until
  // released, or until someone waits for one (getBuffer starts it then). So a reader finds a held
  // task not ready, deterministically.
  void holdTasks();
  // Starts every parked task and stops holding.
  void releaseTasks();
  // Starts every parked task and waits until all tasks ended; holding stays as it was.
  void completeTasks();
  // Refuses to start background tasks (1000 "Too many pending download tasks").
  void setRefuseTasks(bool refuse);

  // Requests in the order they were made; a background task counts when it is submitted.
  std::vector<Request> requests() const;
  std::vector<Request> requests(Kind kind) const;
  void clearRequests();
  // Blocks until no background task is queued or running (parked ones aside).
  void drain();

  struct State;

 private:
  std::shared_ptr<State> _state;
};

// Records what read-ahead reports to its metrics sink.
class RecordingPrefetchMetrics : public QvcomPrefetchMetrics {
 public:
  enum class Kind { COUNTER, GAUGE, HISTOGRAM, SUMMARY };
  struct Update {
    MetricsType type;
    std::string name;
    double value;
    int32_t level;
    Kind kind = Kind::COUNTER;
  };

  explicit RecordingPrefetchMetrics(std::string uuid = "stream-uuid") : _uuid(std::make_shared<std::string>(uuid)) {}

  void incCounter(MetricsType type, std::string name, int64_t value, int32_t level) override {
    add({type, std::move(name), static_cast<double>(value), level, Kind::COUNTER});
  }
  void setGauge(MetricsType type, std::string name, double value, int32_t level) override {
    add({type, std::move(name), value, level, Kind::GAUGE});
  }
  void updateHistogram(MetricsType type, std::string name, double value, int32_t level) override {
    add({type, std::move(name), value, level, Kind::HISTOGRAM});
  }
  void updateSummary(MetricsType type, std::string name, double value, int32_t level) override {
    add({type, std::move(name), value, level, Kind::SUMMARY});
  }
  std::shared_ptr<std::string> getUUID() override { return _uuid; }

  std::vector<Update> updates() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _updates;
  }
  std::vector<Update> updates(const std::string& name) const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<Update> out;
    for (const auto& u : _updates) {
      if (u.name == name) out.push_back(u);
    }
    return out;
  }

 private:
  void add(Update u) {
    std::lock_guard<std::mutex> lock(_mutex);
    _updates.push_back(std::move(u));
  }

  std::shared_ptr<std::string> _uuid;
  mutable std::mutex _mutex;
  std::vector<Update> _updates;
};

}  // namespace qvo::testing
