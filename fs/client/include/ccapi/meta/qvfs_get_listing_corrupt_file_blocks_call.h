// One listing page of a directory with every entry checked against the object store: each block
// of an entry must exist as a plain object of the block's byte count. Entries come back in
// listing order, each with its corrupt flag, with the page's next marker and truncated flag; the
// caller pages with the marker. The checks run on plain threads started and joined within the
// call, one handle context each, claiming entries from a shared counter; a failed check only sets
// its entry's flag.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

class QvfsCloudBackendService;
class QvfsFileStatus;
class QvfsHttpOptions;
class QvfsStoreHandleCtx;
class QvfsVosBackend;

class QvfsGetListingCorruptFileBlocksCall : public QvoGetListingCorruptFileBlocksCall {
 public:
  explicit QvfsGetListingCorruptFileBlocksCall(std::shared_ptr<QvoGetListingCorruptFileBlocksOptions> options)
      : QvoGetListingCorruptFileBlocksCall(std::move(options)) {}
  ~QvfsGetListingCorruptFileBlocksCall() override;

  // A store without a cloud backend cannot check blocks: 3005, no result.
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  // True when every block of the entry passes; an entry of length 0 passes without a request.
  // Block locations are asked for in ranges of the range length; the first failing request or
  // block ends the check. A failure stays out of ctx (it is cleared).
  bool isFileBlocksOk(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const QvfsFileStatus& entry) const;

  // Workers for n entries: the store's default concurrency (the larger of 16 and the CPU count)
  // when smaller than n, else n; at least 1.
  static uint64_t workersFor(uint64_t entries);

 private:
  std::shared_ptr<const QvfsHttpOptions> _httpOptions;
  std::shared_ptr<QvfsCloudBackendService> _backendService;
  std::shared_ptr<QvfsVosBackend> _vosBackend;
  int64_t _rangeLength = 0;
};
