#include "core/meta/call/qvfs_file_write_calls.h"

#include <ostream>

#include "core/meta/call/qvfs_lost_reply.h"

#include "core/storage/qvfs_located_block.h"

QvfsCreateFileCall::~QvfsCreateFileCall() = default;

void QvfsCreateFileCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"createFile path ", "Successfully createFile path ", "Failed to createFile path "}};
  plan.values = [this](std::ostream& os) {
    const auto& r = *_request;
    os << path() << " blockSize " << r.getBlockSize() << " createParent " << (r.getCreateParent() ? 1 : 0)
       << " replication " << r.getReplication() << " clientName " << QvoStrUtil::toPrint(r.getClientName())
       << " flag " << QvoStrUtil::toPrint(r.getFlag()) << " from bucket " << bucket();
  };
  run(ctx, plan);
  // A file seen afterwards may be another writer's: a lost create is never taken as applied.
  if (_response->isReplyLost()) qvfs_lost_reply::settle(ctx, false);
}

QvfsAppendFileCall::~QvfsAppendFileCall() = default;

void QvfsAppendFileCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"appendFile path ", "Successfully appendFile path ", "Failed to appendFile path "}};
  plan.values = [this](std::ostream& os) {
    os << path() << " clientName " << QvoStrUtil::toPrint(_request->getClientName()) << " from bucket " << bucket();
  };
  run(ctx, plan);
}

QvfsAddBlockCall::~QvfsAddBlockCall() = default;

void QvfsAddBlockCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"AddBlocks path ", "Successfully AddBlocks path ", "Failed to AddBlocks path "}};
  plan.values = [this](std::ostream& os) {
    os << path() << " block " << QvoStrUtil::toPrint(_request->getBlock()) << " from bucket " << bucket();
  };
  run(ctx, plan);
}

QvfsFsyncFileCall::~QvfsFsyncFileCall() = default;

void QvfsFsyncFileCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"FlushFile for ", "Successfully FlushFile for ", "Failed to NS META FlushFile for "}};
  plan.values = [this](std::ostream& os) {
    const auto& r = *_request;
    os << path() << " fileId " << r.getFileId() << " lastBlockLength " << r.getLastBlockLength() << " clientName "
       << QvoStrUtil::toPrint(r.getClientName()) << " from bucket " << bucket();
  };
  run(ctx, plan);
}

QvfsCompleteFileCall::~QvfsCompleteFileCall() = default;

void QvfsCompleteFileCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"CompleteFile for ", "Successfully CompleteFile ", "Failed to NS META CompleteFile for "}};
  plan.values = [this](std::ostream& os) {
    const auto& r = *_request;
    os << path() << " fileId " << r.getFileId() << " block " << (r.getBlock() ? r.getBlock()->toString() : std::string())
       << " clientName " << QvoStrUtil::toPrint(r.getClientName()) << " from bucket " << bucket();
  };
  run(ctx, plan);
}

QvfsGetBlockLocationsCall::~QvfsGetBlockLocationsCall() = default;

void QvfsGetBlockLocationsCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{
      {"GetBlockLocations for ", "Successfully GetBlockLocations ", "Failed to NS META GetBlockLocations for "}};
  plan.values = [this](std::ostream& os) {
    os << path() << " offset " << _request->getOffset() << " length " << _request->getLength() << " from bucket "
       << bucket();
  };
  run(ctx, plan);
}
