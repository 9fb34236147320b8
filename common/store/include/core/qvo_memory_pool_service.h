// Process-wide memory limits: pool size and the high and low shares of it that I/O buffers may
// hold. Lock-free; every value is read at each use.
#pragma once

#include <atomic>
#include <cstdint>

class QvoMemoryPoolService {
 public:
  static constexpr int64_t kDefaultPoolSizeMaxBytes = 6442450944LL;  // 6 GiB
  static constexpr double kDefaultMemoryBufferSizeMaxRatio = 0.8;
  static constexpr double kDefaultMemoryBufferSizeMinRatio = 0.3;

  QvoMemoryPoolService() = default;
  virtual ~QvoMemoryPoolService() = default;
  QvoMemoryPoolService(const QvoMemoryPoolService&) = delete;
  QvoMemoryPoolService& operator=(const QvoMemoryPoolService&) = delete;

  void setPoolSizeMaxBytes(int64_t bytes) { _poolSizeMaxBytes.store(bytes); }
  void setMemoryBufferSizeMaxRatio(double ratio) { _memoryBufferSizeMaxRatio.store(ratio); }
  void setMemoryBufferSizeMinRatio(double ratio) { _memoryBufferSizeMinRatio.store(ratio); }
  int64_t getPoolSizeMaxBytes() const { return _poolSizeMaxBytes.load(); }
  double getMemoryBufferSizeMaxRatio() const { return _memoryBufferSizeMaxRatio.load(); }
  double getMemoryBufferSizeMinRatio() const { return _memoryBufferSizeMinRatio.load(); }
  // The I/O buffer budget: pool size times the high ratio, truncated to whole bytes.
  int64_t getMemoryBufferSizeMaxBytes() const {
    return static_cast<int64_t>(static_cast<double>(getPoolSizeMaxBytes()) * getMemoryBufferSizeMaxRatio());
  }
  // The memory-pool service keeps no count of its own.
  int64_t getCurrentUsedBytes() const { return 0; }

 private:
  std::atomic<int64_t> _poolSizeMaxBytes{kDefaultPoolSizeMaxBytes};
  std::atomic<double> _memoryBufferSizeMaxRatio{kDefaultMemoryBufferSizeMaxRatio};
  std::atomic<double> _memoryBufferSizeMinRatio{kDefaultMemoryBufferSizeMinRatio};
};
