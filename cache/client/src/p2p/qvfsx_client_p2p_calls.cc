#include "p2p/qvfsx_client_p2p_calls.h"

#include "client/qvfsx_client_p2p_rpc_client.h"
#include "client/qvfsx_dist_cache_sts_rpc_client.h"
#include "common/qvfsx_host_port.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "fbproto/qvfsx_p2p_proto.h"
#include "p2p/qvfsx_p2p_manager.h"
#include "p2p/qvfsx_p2p_options.h"
#include "p2p/qvfsx_p2p_start.h"
#include "p2p/qvfsx_p2p_storage.h"

namespace {

constexpr int32_t kInvalid = 11002;
constexpr int32_t kMissing = 13008;
constexpr int32_t kCorrupted = 13007;

std::shared_ptr<std::string> text(const char* s) { return std::make_shared<std::string>(s); }

}  // namespace

QvfsxClientP2PTrackingCall::QvfsxClientP2PTrackingCall(std::shared_ptr<QvfsxDistCacheEngine> engine,
                                                       std::shared_ptr<std::string> tracker, P2PObject object)
    : QvfsxCacheCallBase(engine),
      _distEngine(std::move(engine)),
      _tracker(std::move(tracker)),
      _object(std::move(object)) {
  setMethodId(kMethodId);
}

void QvfsxClientP2PTrackingCall::execute() {
  if (!_tracker || _tracker->empty()) return processError(kMissing, text("Storage service address is empty."));
  if (!_engine) return processError(kMissing, text("cache connector is empty."));
  const auto manager = QvfsxP2PStart::managerOf(_distEngine);
  if (!manager) return processError(kMissing, text("P2P manager is empty."));
  const auto& path = _object.getPath();
  if (!path || path->empty()) return processError(kInvalid, text("path is empty."));
  const auto options = manager->getOptions();
  if (!options || !P2PUtil::isObjectOffsetValid(_object.getOffset(), options->getObjectLen())) {
    return processError(kInvalid, text("offset is not valid."));
  }
  const auto storage = manager->getStorageBackend();
  const auto owned = storage ? storage->getBlocklets(_object) : std::make_shared<QvfsxP2PStorage::Offsets>();
  const auto own = manager->getClientAddress();

  QvfsxStsP2PTrackingRequestProto request;
  request.setAddress(own);
  request.setObjectData(_object.toProto()->encode());
  request.setNoConnections(std::make_shared<std::vector<Bytes>>(_noConnections->begin(), _noConnections->end()));
  auto noCaches = std::make_shared<std::vector<std::shared_ptr<QvfsxP2PBlockletDistProto>>>();
  for (const auto& [offset, list] : *_noData) {
    auto dist = std::make_shared<QvfsxP2PBlockletDistProto>();
    dist->setOffset(offset);
    dist->setLocations(list ? std::make_shared<std::vector<Bytes>>(list->begin(), list->end())
                            : std::make_shared<std::vector<Bytes>>());
    noCaches->push_back(std::move(dist));
  }
  request.setNoCaches(std::move(noCaches));
  for (int64_t offset : *owned) {
    auto block = std::make_shared<QvfsxP2PBlockletAddressProto>();
    block->setOffset(offset);
    block->setLocation(own);
    request.addOwnedBlock(std::move(block));
  }
  setRequest(request.encode());
  LOG(INFO) << "Client P2P call to tracker addressed on " << *_tracker << " for path: " << QvoStrUtil::toPrint(path)
            << ", object offset: " << _object.getOffset();
  const auto client = _engine->getStsRpcClient(_tracker);
  if (!client) return processError(kMissing, text("Failed to get CacheStsQvClient"));
  client->doCall(shared_from_this());
}

void QvfsxClientP2PTrackingCall::processReply(Bytes bytes) {
  const auto reply = QvfsxStsP2PTrackingReplyProto::fromData(bytes);
  if (!reply) return processError(kCorrupted, text("P2P Tracking reply is corrupted."));
  auto table = std::make_shared<P2PDistTable>();
  if (const auto dists = reply->getDists()) {
    for (const auto& dist : *dists) {
      if (!dist) continue;
      const auto locations = dist->getLocations();
      if (!locations) continue;
      for (const auto& location : *locations) {
        if (location) table->add(dist->getOffset(), location);
      }
    }
  }
  _result = std::move(table);
  QvfsxCacheCallBase::processReply(std::move(bytes));
}

QvfsxClientP2PRequestCall::QvfsxClientP2PRequestCall(std::shared_ptr<QvfsxDistCacheEngine> engine,
                                                     std::shared_ptr<std::string> peer, P2PObject object,
                                                     int64_t offset)
    : QvfsxCacheCallBase(engine),
      _distEngine(std::move(engine)),
      _peer(std::move(peer)),
      _object(std::move(object)),
      _offset(offset) {
  setMethodId(kMethodId);
}

void QvfsxClientP2PRequestCall::execute() {
  if (!_peer || _peer->empty()) return processError(kInvalid, text("Client address is empty."));
  // Peer addresses come from the tracker: only the node-list form is dialled.
  if (!qvfsxIsHostPort(*_peer)) return processError(kInvalid, text("Client address is not host:port."));
  const auto& path = _object.getPath();
  if (!path || path->empty()) return processError(kInvalid, text("path is empty."));
  const auto manager = QvfsxP2PStart::managerOf(_distEngine);
  const auto options = manager ? manager->getOptions() : nullptr;
  if (!options) return processError(kMissing, text("P2P manager is empty."));
  if (!P2PUtil::isBlockletOffsetValid(_offset, options->getBlockletLen())) {
    return processError(kInvalid, text("offset is not valid."));
  }
  QvfsxClientP2PDownloadRequestProto request;
  request.setObjectData(_object.toProto()->encode());
  request.setOffset(_offset);
  setRequest(request.encode());
  LOG(INFO) << "Client P2P call to another client addressed on " << *_peer << " for path: "
            << QvoStrUtil::toPrint(path) << ", offset: " << _offset;
  const auto client = _engine->getClientRpcClient(_peer);
  if (!client) return processError(kMissing, text("Failed to get ClientQvClient"));
  client->doCall(shared_from_this());
}
