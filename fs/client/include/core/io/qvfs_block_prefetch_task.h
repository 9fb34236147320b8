// One background read of a byte range of a block into the page of one IO buffer. The task runs
// once, on a download pool thread (doRun) or as a detached coroutine (asyncDoRun); the read-ahead
// controller then takes the filled buffer through getBuffer.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"
#include "core/io/qvdc_prefetcher.h"
#include "core/io/qvfs_cloud_block_inter.h"
#include "runtime/coro/lazy.h"

class QvfsBlockPrefetchTask : public QvdcOneShotPrefetchTask {
 public:
  // `path` names the range in traces. A negative offset or a length below 1 is logged as a bug.
  QvfsBlockPrefetchTask(std::shared_ptr<QvoIOBuffer> buffer, std::shared_ptr<std::string> path,
                        std::shared_ptr<QvfsCloudBlockInter> block, int64_t offset, int64_t length,
                        std::chrono::milliseconds wait = kDefaultWait);
  ~QvfsBlockPrefetchTask() override;

  // Runs asyncDoRun to its end on the calling thread.
  void doRun() override;
  // The read, not yet started.
  qvrt::coro::Lazy<void> asyncDoRun() override;

  std::string toString() const;

  // The code a failed block read reaches the read-ahead controller's callers with: 3005, except
  // that a checksum failure keeps its own code, so that its reader reports it as one.
  static int32_t failureCodeOf(const QvfsStatus& status);

 private:
  // Keeps the outcome and wakes the callers of getBuffer: a failure reaches them with
  // failureCodeOf and the status text.
  void finish(QvfsStatusPtr status);

  std::shared_ptr<QvfsCloudBlockInter> _block;
  QvfsStatusPtr _status;
  std::shared_ptr<std::string> _path;
};

std::ostream& operator<<(std::ostream& out, const QvfsBlockPrefetchTask& task);
