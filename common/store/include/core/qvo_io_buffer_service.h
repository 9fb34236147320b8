// Process-wide I/O buffer pool. Construction starts no thread; the background thread starts in
// the service's own initialisation.
#pragma once

#include <condition_variable>
#include <mutex>

class QvoIOBufferService {
 public:
  QvoIOBufferService() = default;
  virtual ~QvoIOBufferService() = default;
  QvoIOBufferService(const QvoIOBufferService&) = delete;
  QvoIOBufferService& operator=(const QvoIOBufferService&) = delete;

 protected:
  std::mutex _mutex;
  std::condition_variable _cond;
};
