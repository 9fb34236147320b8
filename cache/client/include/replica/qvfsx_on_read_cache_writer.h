// The interface of the writers that put data read from the backend into the cache while a file
// is read: `write` sends a whole blocklet at once, `asyncWrite` queues a blocklet for the cache to
// load by itself at close. Each blocklet is cached at most once per writer, whichever way asks
// first (shouldDoCache). Held by shared pointers made for the concrete class.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/qvcom_safe_map.h"

struct QvfsxCacheWriteRequest;

class QvfsxOnReadCacheWriter {
 public:
  // 0 on success, -1 on failure.
  virtual int write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) = 0;
  // Always 0.
  virtual int asyncWrite(int32_t blockletIndex) = 0;
  virtual bool shouldFlush() = 0;
  // 0 or -1.
  virtual int close() = 0;
  virtual void cleanUp() = 0;

  // True once per blocklet id: the first caller caches it.
  bool shouldDoCache(const std::shared_ptr<std::string>& blockletId);
  void registerWriteMetrics(bool async, int64_t bytes);
  // Adds the totals to the client metrics (the totals are not reset).
  void reportWriteMetrics();

  int64_t syncBytes() const { return _syncBytes.load(); }
  int64_t asyncBytes() const { return _asyncBytes.load(); }

 protected:
  ~QvfsxOnReadCacheWriter() = default;

 private:
  QvcomSafeHashMap<std::string, bool> _cachedBlocklets;
  std::atomic<int64_t> _syncBytes{0};
  std::atomic<int64_t> _asyncBytes{0};
};
