// State of one open stream: the back end's reader or writer, the stream id and the stream's
// execution queue, on which the asynchronous stream calls run one at a time in submission order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/fiber.h"

class QvoReader;
class QvoWriter;
class QvoIOOperationCall;

class QvoIOContext {
 public:
  using QueueTask = std::shared_ptr<QvoIOOperationCall>;
  using QueueId = qvrt::fiber::ExecutionQueueId<QueueTask>;

  QvoIOContext() = default;
  QvoIOContext(const QvoIOContext&) = delete;
  QvoIOContext& operator=(const QvoIOContext&) = delete;
  // Stops a queue that was started and never stopped (its pending calls still run), then
  // releases the uuid, the writer and the reader.
  virtual ~QvoIOContext();

  const std::shared_ptr<QvoReader>& getReader() const { return _reader; }
  void setReader(std::shared_ptr<QvoReader> reader) { _reader = std::move(reader); }
  const std::shared_ptr<QvoWriter>& getWriter() const { return _writer; }
  void setWriter(std::shared_ptr<QvoWriter> writer) { _writer = std::move(writer); }
  const std::shared_ptr<std::string>& getUUID() const { return _uuid; }
  void setUUID(std::shared_ptr<std::string> uuid) { _uuid = std::move(uuid); }

  // Starts the queue once; later calls (also after stopQueue) do nothing. Returns 0 when the
  // queue is running, else an error number (the queue was stopped, or it could not be started).
  int initQueue();
  // Stops the queue once: it accepts no further task; tasks already queued still run.
  void stopQueue();
  // Waits until a started queue was stopped and has run every task. Returns 0, or EINVAL when
  // no queue was started or when called from the queue's own consumer.
  int joinQueue();

  bool isQueueInited() const { return _queueStarted.load(std::memory_order_acquire); }
  bool isQueueStopped() const { return _queueStopped.load(std::memory_order_acquire); }
  QueueId getQueueId() const { return QueueId{_queueId.load(std::memory_order_acquire)}; }
  void setQueueId(QueueId id) { _queueId.store(id.value, std::memory_order_release); }

 private:
  std::shared_ptr<QvoReader> _reader;
  std::shared_ptr<QvoWriter> _writer;
  std::shared_ptr<std::string> _uuid;
  // Serialises the start and the stop of the queue; the flags are read without it.
  std::mutex _queueMutex;
  std::atomic<bool> _queueStarted{false};
  std::atomic<bool> _queueStopped{false};
  std::atomic<uint64_t> _queueId{0};
};
