/*
 * Streams cache blocklets to one destination host and then registers the resulting partitions with
 * the namespace service. write keeps at most one transmission unanswered: it waits for the
 * previous one, collects the partitions from its reply and then sends the next. settle does that
 * wait alone, and close ends the stream, collects again and sends the accumulated list in one
 * request. All state sits in Impl and is changed without a lock, so calls on one writer must not
 * overlap.
 */
#include "readwrite/qvfsx_remote_replica_writer.h"

#include <vector>

#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_cache_transmit_call.h"
#include "corecall/qvfsx_simple_cache2_nss_call.h"
#include "fbproto/qvfsx_add_blocklet_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "fbproto/qvfsx_transfer_calls_proto.h"
#include "readwrite/qvfsx_cache_write_request.h"
#include "readwrite/qvfsx_write_cache_context.h"

namespace {

constexpr int32_t kAddBlockletsRequestId = 1006;
// Bounds the wait for a single transmission; the last wait in close passes no such limit.
constexpr int64_t kLastBlockletWaitSeconds = 5;

}  // namespace

struct QvfsxRemoteReplicaWriter::Impl {
  using InfoList = std::vector<std::shared_ptr<QvfsxAddBlockletInfoProto>>;

  std::shared_ptr<QvfsxDistCacheEngine> engine;
  std::shared_ptr<QvfsxWriteCacheContext> context;
  std::shared_ptr<QvfsxInodeInfo> file;
  std::shared_ptr<std::string> host;
  // Null before the first write and again after a failed wait or a close; write creates a new one
  // when it finds none.
  std::shared_ptr<QvfsxCacheTransmitCall> call;
  std::shared_ptr<QvfsxCacheWriteRequest> lastRequest;
  // The last transmission's completion has not been waited for yet.
  bool outstanding = false;
  // Grows across replies and is kept when a call is dropped, so partitions gathered earlier stay
  // in the list.
  std::shared_ptr<InfoList> reported = std::make_shared<InfoList>();
  bool done = false;

  const char* fileName() const { return QvoStrUtil::toPrint(file ? file->getName() : nullptr); }

  void collectPartitions() {
    const auto infos = call->getParitionInfos();
    const auto entries = infos ? infos->getInfos() : nullptr;
    if (!entries) return;
    for (const auto& e : *entries) {
      // A reply is outside input: an entry naming no blocklet or a negative size is not reported.
      if (QvoStrUtil::isEmpty(e->getBlockletId()) || e->getSize() < 0) {
        LOG(WARNING) << "Skip partition info without blocklet id or with size " << e->getSize() << " from "
                     << QvoStrUtil::toPrint(host) << " for file " << fileName();
        continue;
      }
      auto info = std::make_shared<QvfsxAddBlockletInfoProto>();
      info->setBlockletId(e->getBlockletId());
      info->setBacked(false);
      // Negative sizes were skipped above, so this cast cannot wrap into a huge value.
      info->setSize(static_cast<uint64_t>(e->getSize()));
      info->setLocation(QvfsxUtil::generateBlockletLocation(host, e->getPartitionId()));
      reported->push_back(std::move(info));
    }
  }

  // Returns 0 when nothing is pending or the pending transmission succeeded, and -1 on timeout or
  // error. Both failures drop the call.
  int waitForLastBlocklet() {
    if (!call || !outstanding) return 0;
    // Cleared before the wait, so a settle followed by close does not wait for the same
    // transmission twice.
    outstanding = false;
    // A true result from waitFinish means the time ran out, not that the call finished.
    if (call->waitFinish(kLastBlockletWaitSeconds)) {
      LOG(WARNING) << "Wait timeout for last blocklet "
                   << QvoStrUtil::toPrint(lastRequest ? lastRequest->blockletId : nullptr) << " of file " << fileName();
      call.reset();
      return -1;
    }
    if (call->getErrCode() != 0) {
      LOG(WARNING) << "Failed to write to " << QvoStrUtil::toPrint(host) << " for blocklet "
                   << QvoStrUtil::toPrint(lastRequest ? lastRequest->blockletId : nullptr) << ", offset "
                   << (lastRequest ? lastRequest->offset : 0) << " of file " << fileName() << ", error "
                   << QvoStrUtil::toPrint(call->getErrMsg());
      call->close();
      call.reset();
      return -1;
    }
    collectPartitions();
    return 0;
  }

  int reportToNss() {
    // With no partitions collected there is nothing to register, so no request is sent and this
    // counts as success.
    if (reported->empty()) return 0;
    auto list = std::make_shared<QvfsxAddBlockletInfoListProto>();
    list->setBlockletInfos(reported);
    QvfsxNssAddBlockletRequestProto request;
    request.setRequestHeaderData(context->getHeaderData());
    // The list is encoded first and then embedded as bytes in the request, which is itself encoded
    // for the call below.
    request.setBlockletsData(list->encode());
    VLOG(99) << "Start sending add blocklet request to namespace for path " << fileName() << ", total blocklets "
             << reported->size();
    auto nss = std::make_shared<QvfsxSimpleCache2NssCall>(engine, kAddBlockletsRequestId, request.encode());
    nss->executeSync();
    if (nss->getErrCode() != 0) {
      LOG(WARNING) << "Failed to add blocklet to namespace for file " << fileName();
      return -1;
    }
    return 0;
  }
};

QvfsxRemoteReplicaWriter::QvfsxRemoteReplicaWriter(std::shared_ptr<QvfsxDistCacheEngine> engine,
                                                   std::shared_ptr<QvfsxWriteCacheContext> context,
                                                   std::shared_ptr<std::string> destinationHost)
    : _impl(std::make_shared<Impl>()) {
  _impl->engine = std::move(engine);
  _impl->context = std::move(context);
  // Read through _impl, since the context parameter has been moved from. Without a context the
  // file stays null, which fileName and init allow for.
  _impl->file = _impl->context ? _impl->context->getFileletStatus() : nullptr;
  _impl->host = std::move(destinationHost);
}

QvfsxRemoteReplicaWriter::~QvfsxRemoteReplicaWriter() = default;

const std::shared_ptr<std::string>& QvfsxRemoteReplicaWriter::getDestinationHost() const { return _impl->host; }

int QvfsxRemoteReplicaWriter::init() {
  // Streaming the file status dereferences it, so a null file needs its own message.
  if (_impl->file) {
    LOG(INFO) << "Remote replica writer initialized for " << *_impl->file << ", destination host "
              << QvoStrUtil::toPrint(_impl->host);
  } else {
    LOG(INFO) << "Remote replica writer initialized for <null>, destination host " << QvoStrUtil::toPrint(_impl->host);
  }
  return 0;
}

// A return of 0 means the request was handed over, not that it was stored. Its outcome shows up in
// the next write, settle or close: if A fails after being sent, the write of B returns -1 and B is
// not transmitted.
int QvfsxRemoteReplicaWriter::write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) {
  auto& impl = *_impl;
  if (impl.waitForLastBlocklet() != 0) return -1;
  if (!impl.call) impl.call = std::make_shared<QvfsxCacheTransmitCall>(impl.engine, impl.context, impl.host);
  impl.call->transmitBlocklet(request);
  impl.outstanding = true;
  // Kept for the log messages of a later failed wait, and close checks it before waiting.
  impl.lastRequest = request;
  VLOG(99) << "Write cache with blockletId: " << QvoStrUtil::toPrint(request->blockletId)
           << " length: " << request->length << " endOfBlocklet: " << (request->endOfBlocklet ? 1 : 0)
           << " dstHost: " << QvoStrUtil::toPrint(impl.host);
  return 0;
}

// Waits for the last write and collects its partitions while leaving the stream open for more
// writes.
int QvfsxRemoteReplicaWriter::settle() { return _impl->waitForLastBlocklet(); }

int QvfsxRemoteReplicaWriter::close() {
  auto& impl = *_impl;
  if (!impl.call) return 0;
  // The last transmission must be answered before the stream is closed; a failure here returns
  // before anything is reported.
  if (impl.lastRequest && impl.waitForLastBlocklet() != 0) return -1;
  impl.call->close();
  impl.call->waitFinish();
  // The stream is over either way: a later close has nothing to wait for.
  auto closed = std::move(impl.call);
  impl.lastRequest.reset();
  if (closed->getErrCode() != 0) {
    LOG(WARNING) << "Failed to close transmit call to " << QvoStrUtil::toPrint(impl.host) << " for file "
                 << impl.fileName();
    return -1;
  }
  // Put back for a moment because collectPartitions reads the call from impl; it is cleared again
  // right after.
  impl.call = closed;
  impl.collectPartitions();
  impl.call.reset();
  // Once a report has succeeded, a later close does not send the list again.
  if (impl.done) return 0;
  if (impl.reportToNss() != 0) return -1;
  impl.done = true;
  return 0;
}
