// State of one open volume file: the object store's reader (in the core context), the object
// path, and the object store, its stream group and its stream context, which keep the reader
// alive for as long as the stream lives. A closed stream keeps them but refuses its data calls.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/qvo_io_context.h"

class QvoIOOperation;
class QvoStore;

class MarskVolumeIOContext : public QvoIOContext {
 public:
  MarskVolumeIOContext() = default;
  ~MarskVolumeIOContext() override;

  void setCloudPath(std::shared_ptr<std::string> path) { _cloudPath = std::move(path); }
  const std::shared_ptr<std::string>& getCloudPath() const { return _cloudPath; }
  void setCloudIOContext(std::shared_ptr<QvoIOContext> io) { _cloudIOContext = std::move(io); }
  std::shared_ptr<QvoIOContext> getCloudIOContext() const { return _cloudIOContext; }
  void setCloudIOOperation(std::shared_ptr<QvoIOOperation> op) { _cloudIOOperation = std::move(op); }
  void setCloudStore(std::shared_ptr<QvoStore> store) { _cloudStore = std::move(store); }
  std::shared_ptr<QvoStore> getCloudStore() const { return _cloudStore; }

  bool isClosed() const { return _closed.load(std::memory_order_acquire); }
  void markClosed() { _closed.store(true, std::memory_order_release); }

 private:
  std::shared_ptr<std::string> _cloudPath;
  std::shared_ptr<QvoIOContext> _cloudIOContext;
  std::shared_ptr<QvoIOOperation> _cloudIOOperation;
  std::shared_ptr<QvoStore> _cloudStore;
  std::atomic<bool> _closed{false};
};
