#include "replica/qvfsx_remote_replica_writer.h"

#include <array>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/qvfsx_cache_write_request.h"
#include "common/qvfsx_host_port.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_util.h"
#include "common/qvfsx_write_cache_context.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_cache_transmit_call.h"
#include "corecall/qvfsx_simple_cache2_nss_call.h"
#include "fbproto/qvfsx_add_blocklet_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "fbproto/qvfsx_transfer_calls_proto.h"

namespace {

constexpr int32_t kAddBlockletsRequestId = 1006;
constexpr int64_t kLastBlockletWaitSeconds = 5;

}  // namespace

struct QvfsxRemoteReplicaWriter::Impl {
  using InfoList = std::vector<std::shared_ptr<QvfsxAddBlockletInfoProto>>;

  // One stream of transmissions: its transmit call, what names its last request (the request is
  // not kept: its buffer goes back once sent), and whether that request's completion has not been
  // waited for yet.
  struct Lane {
    std::shared_ptr<QvfsxCacheTransmitCall> call;
    bool written = false;
    std::shared_ptr<std::string> lastBlockletId;
    int64_t lastOffset = 0;
    bool outstanding = false;
  };

  std::shared_ptr<QvfsxCacheEngineClients> engine;
  std::shared_ptr<QvfsxWriteCacheContext> context;
  std::shared_ptr<QvfsxInodeInfo> file;
  std::shared_ptr<std::string> host;
  std::array<Lane, kMaxLanes> lanes;
  std::mutex reportedMu;  // lanes collect their replies' partitions on threads of their own
  std::shared_ptr<InfoList> reported = std::make_shared<InfoList>();
  // The blocklets handed to a transmit call, and where each reported one stands in `reported`:
  // a blocklet is reported once, whichever replies list it, and only when it was transmitted.
  std::unordered_set<std::string> transmitted;
  std::unordered_map<std::string, std::size_t> reportedAt;
  bool done = false;
  // finish ended streams whose partitions no close reported yet; one of them failed.
  bool reportDue = false;
  bool finishFailed = false;

  const char* fileName() const { return QvoStrUtil::toPrint(file ? file->getName() : nullptr); }
  Lane& lane(std::size_t n) { return lanes[n % kMaxLanes]; }

  void collectPartitions(const QvfsxCacheTransmitCall& call) {
    const auto infos = call.getParitionInfos();
    const auto entries = infos ? infos->getInfos() : nullptr;
    if (!entries) return;
    std::lock_guard<std::mutex> lock(reportedMu);
    for (const auto& e : *entries) {
      // A reply is outside input: an entry naming no blocklet or a negative size is not reported.
      if (QvoStrUtil::isEmpty(e->getBlockletId()) || e->getSize() < 0) {
        LOG(WARNING) << "Skip partition info without blocklet id or with size " << e->getSize() << " from "
                     << QvoStrUtil::toPrint(host) << " for file " << fileName();
        continue;
      }
      const std::string& id = *e->getBlockletId();
      if (transmitted.count(id) == 0) {
        LOG(WARNING) << "Skip partition info of blocklet " << id << " not transmitted to " << QvoStrUtil::toPrint(host)
                     << " for file " << fileName();
        continue;
      }
      auto info = std::make_shared<QvfsxAddBlockletInfoProto>();
      info->setBlockletId(e->getBlockletId());
      info->setBacked(false);
      info->setSize(static_cast<uint64_t>(e->getSize()));
      info->setLocation(QvfsxUtil::generateBlockletLocation(host, e->getPartitionId()));
      // A blocklet listed again (the close's reply lists the stream's blocklets) keeps its place
      // and takes the latest entry.
      const auto [at, added] = reportedAt.emplace(id, reported->size());
      if (added) {
        reported->push_back(std::move(info));
      } else {
        (*reported)[at->second] = std::move(info);
      }
    }
  }

  int waitForLastBlocklet(Lane& l) {
    if (!l.call || !l.outstanding) return 0;
    l.outstanding = false;
    if (l.call->waitFinish(kLastBlockletWaitSeconds)) {
      LOG(WARNING) << "Wait timeout for last blocklet " << QvoStrUtil::toPrint(l.lastBlockletId) << " of file "
                   << fileName();
      l.call.reset();
      return -1;
    }
    if (l.call->getErrCode() != 0) {
      LOG(WARNING) << "Failed to write to " << QvoStrUtil::toPrint(host) << " for blocklet "
                   << QvoStrUtil::toPrint(l.lastBlockletId) << ", offset " << l.lastOffset << " of file " << fileName()
                   << ", error " << QvoStrUtil::toPrint(l.call->getErrMsg());
      l.call->close();
      l.call.reset();
      return -1;
    }
    collectPartitions(*l.call);
    return 0;
  }

  int write(Lane& l, const std::shared_ptr<QvfsxCacheWriteRequest>& request) {
    if (waitForLastBlocklet(l) != 0) return -1;
    if (!l.call) l.call = std::make_shared<QvfsxCacheTransmitCall>(engine, context, host);
    if (request->blockletId) {
      std::lock_guard<std::mutex> lock(reportedMu);
      transmitted.insert(*request->blockletId);
    }
    l.call->transmitBlocklet(request);
    l.outstanding = true;
    l.written = true;
    l.lastBlockletId = request->blockletId;
    l.lastOffset = request->offset;
    VLOG(99) << "Write cache with blockletId: " << QvoStrUtil::toPrint(request->blockletId)
             << " length: " << request->length << " endOfBlocklet: " << (request->endOfBlocklet ? 1 : 0)
             << " dstHost: " << QvoStrUtil::toPrint(host);
    return 0;
  }

  // Finishes one lane's stream: its last transmission, then the close-transmit request. -1 when
  // either failed; the lane has no stream afterwards.
  int closeLane(Lane& l) {
    if (l.written && waitForLastBlocklet(l) != 0) {
      l.written = false;
      return -1;
    }
    l.call->close();
    l.call->waitFinish();
    // The stream is over either way: a later close has nothing to wait for.
    const auto closed = std::move(l.call);
    l.written = false;
    if (closed->getErrCode() != 0) {
      LOG(WARNING) << "Failed to close transmit call to " << QvoStrUtil::toPrint(host) << " for file " << fileName();
      return -1;
    }
    collectPartitions(*closed);
    return 0;
  }

  bool streaming() const {
    for (const auto& l : lanes) {
      if (l.call) return true;
    }
    return false;
  }

  // Every stream is finished, also after one failed: the node ties up none of them.
  int finishLanes() {
    int rc = 0;
    for (auto& l : lanes) {
      if (l.call && closeLane(l) != 0) rc = -1;
    }
    return rc;
  }

  int reportToNss() {
    if (reported->empty()) return 0;
    auto list = std::make_shared<QvfsxAddBlockletInfoListProto>();
    list->setBlockletInfos(reported);
    QvfsxNssAddBlockletRequestProto request;
    request.setRequestHeaderData(context->getHeaderData());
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

QvfsxRemoteReplicaWriter::QvfsxRemoteReplicaWriter(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                   std::shared_ptr<QvfsxWriteCacheContext> context,
                                                   std::shared_ptr<std::string> destinationHost)
    : _impl(std::make_shared<Impl>()) {
  _impl->engine = std::move(engine);
  _impl->context = std::move(context);
  _impl->file = _impl->context ? _impl->context->getFileletStatus() : nullptr;
  _impl->host = std::move(destinationHost);
}

QvfsxRemoteReplicaWriter::~QvfsxRemoteReplicaWriter() = default;

const std::shared_ptr<std::string>& QvfsxRemoteReplicaWriter::getDestinationHost() const { return _impl->host; }

int QvfsxRemoteReplicaWriter::init() {
  // The node comes from the namespace's reply: a text that is no host:port could never be sent to.
  if (!_impl->host || !qvfsxIsHostPort(*_impl->host)) {
    LOG(WARNING) << "Remote replica writer for " << _impl->fileName() << ": destination host "
                 << QvoStrUtil::toPrint(_impl->host) << " names no node address";
    return -1;
  }
  if (_impl->file) {
    LOG(INFO) << "Remote replica writer initialized for " << *_impl->file << ", destination host "
              << QvoStrUtil::toPrint(_impl->host);
  } else {
    LOG(INFO) << "Remote replica writer initialized for <null>, destination host " << QvoStrUtil::toPrint(_impl->host);
  }
  return 0;
}

int QvfsxRemoteReplicaWriter::write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) {
  return _impl->write(_impl->lane(0), request);
}

int QvfsxRemoteReplicaWriter::writeOnLane(std::size_t lane, const std::shared_ptr<QvfsxCacheWriteRequest>& request) {
  return _impl->write(_impl->lane(lane), request);
}

int QvfsxRemoteReplicaWriter::settle(std::size_t lane) { return _impl->waitForLastBlocklet(_impl->lane(lane)); }

int QvfsxRemoteReplicaWriter::close() {
  auto& impl = *_impl;
  if (!impl.streaming() && !impl.reportDue) return 0;
  int rc = impl.finishLanes();
  if (impl.finishFailed) rc = -1;
  impl.reportDue = false;
  impl.finishFailed = false;
  if (rc != 0) return -1;
  if (impl.done) return 0;
  if (impl.reportToNss() != 0) return -1;
  impl.done = true;
  return 0;
}

int QvfsxRemoteReplicaWriter::finish() {
  auto& impl = *_impl;
  if (!impl.streaming()) return 0;
  const int rc = impl.finishLanes();
  impl.reportDue = true;
  if (rc != 0) impl.finishFailed = true;
  return rc;
}
