// The content summary of a path: the service's own ("server mode"), or computed here by walking
// the tree with one listing task per directory on the parallel task library ("client mode").
// Server mode walks as well when the service answers one directory, no file and no bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ccapi/qvfs_namespace_records.h"
#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_namespace_messages.h"

// A summary's counters, added to by every task of a walk (lock-free).
class QvfsSummary : public QvfsQuotaUsage {
 public:
  QvfsSummary() = default;
  QvfsSummary(int64_t length, int64_t fileCount, int64_t directoryCount, int64_t quota, int64_t spaceConsumed,
              int64_t spaceQuota);
  ~QvfsSummary() override;

  void addLength(int64_t v) { _length.fetch_add(v); }
  void addFileCount(int64_t v) { _fileCount.fetch_add(v); }
  void addDirectoryCount(int64_t v) { _directoryCount.fetch_add(v); }
  void addSnapshotLength(int64_t v) { _snapshotLength.fetch_add(v); }
  void addSnapshotFileCount(int64_t v) { _snapshotFileCount.fetch_add(v); }
  void addSnapshotDirectoryCount(int64_t v) { _snapshotDirectoryCount.fetch_add(v); }
  void addSnapshotSpaceConsumed(int64_t v) { _snapshotSpaceConsumed.fetch_add(v); }
  int64_t getLength() const { return _length.load(); }
  int64_t getFileCount() const { return _fileCount.load(); }
  int64_t getDirectoryCount() const { return _directoryCount.load(); }
  int64_t getSnapshotLength() const { return _snapshotLength.load(); }
  int64_t getSnapshotFileCount() const { return _snapshotFileCount.load(); }
  int64_t getSnapshotDirectoryCount() const { return _snapshotDirectoryCount.load(); }
  int64_t getSnapshotSpaceConsumed() const { return _snapshotSpaceConsumed.load(); }

 private:
  std::atomic<int64_t> _length{0};
  std::atomic<int64_t> _fileCount{0};
  std::atomic<int64_t> _directoryCount{0};
  std::atomic<int64_t> _snapshotLength{0};
  std::atomic<int64_t> _snapshotFileCount{0};
  std::atomic<int64_t> _snapshotDirectoryCount{0};
  std::atomic<int64_t> _snapshotSpaceConsumed{0};
};

class QvfsGetContentSummaryInnerCall
    : public QvfsNamespaceCall<QvfsGetContentSummaryInnerRequest, QvfsGetContentSummaryInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetContentSummaryInnerCall() override;
  void setServerMode(bool serverMode) { _serverMode = serverMode; }
  // The summary into the response; the outcome in ctx. The walk runs in the caller's task arena.
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
  // A new record of the response's values.
  std::shared_ptr<QvfsSummary> getSummary() const;

  void getContentSummary(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
  // The walk; `keepQuota`: the response's quota fields (the service's) stay.
  void getContentSummaryWithTbb(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, bool keepQuota = false);

 private:
  bool _serverMode = false;
};
