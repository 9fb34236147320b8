/*
 * Supplies the identity, creation and retry behaviour of RPC clients. Registrator hands identify
 * and create to the client repository under one name; identify describes a client by its cache key
 * and its retry and timeout settings, and create returns a client only if init leaves the context
 * without an error. sendRequest then makes at most one attempt more than the retry limit, using
 * isNotSent to decide whether a call that is not idempotent may be repeated, and pause to space
 * the attempts.
 */
#include "core/qvfsx_rpc_base_client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/qvo_rpc_client_service.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/net/channel_base.h"
#include "runtime/net/errno.h"

namespace {

constexpr int kMaxPauseShift = 20;
constexpr char kErrorCodeTag[] = " [ErrorCode]: ";

std::mutex& sleeperLock() {
  static std::mutex m;
  return m;
}

QvfsxRpcBaseClient::Sleeper& sleeperSlot() {
  static QvfsxRpcBaseClient::Sleeper s;
  return s;
}

// The result depends on the order of the calls, so equal maps hash equally only if their entries
// are folded in a fixed order.
uint64_t foldHash(uint64_t hash, const std::string& text) {
  const uint64_t h = std::hash<std::string>{}(text);
  return hash ^ (h + 0x9E3779B9ULL + (hash << 6) + (hash >> 2));
}

}  // namespace

// For example, address "h:1", the worker group, protocol "p", no RDMA and a single channel give
// ":h:1;WORKER:;PROTOCOL:p;CHANNEL;SLD", plus a hash part if there are further settings. Without a
// protocol the transport parts are left out.
QvfsxRpcBaseClientOptions::StrPtr QvfsxRpcBaseClientOptions::getCacheKey() const {
  std::string key = ":";
  key += getRpcAddress() ? *getRpcAddress() : std::string("<null>");
  switch (_group) {
    case QVFSX_RPC_GROUP_SERVER:
      key += ";SERVER:";
      break;
    case QVFSX_RPC_GROUP_WORKER:
      key += ";WORKER:";
      break;
    case QVFSX_RPC_GROUP_CLIENT:
      key += ";CLIENT:";
      break;
    default:
      break;
  }
  if (!getProtocol().empty()) {
    key += ";PROTOCOL:" + getProtocol();
    if (isUseRdma()) key += ";RDMA";
    key += getChannelType() != QVO_RPC_CHANNEL_SINGLE ? ";ACTIVE_STANDBY_CHANNEL" : ";CHANNEL";
    key += ";SLD";
  }
  if (!getAll().empty()) {
    uint64_t hash = 0;
    for (const auto& [k, v] : getAll()) {  // a std::map: ascending key order
      hash = foldHash(hash, k);
      hash = foldHash(hash, v);
    }
    if (hash != 0) key += ";HASH=" + std::to_string(hash);
  }
  return std::make_shared<std::string>(std::move(key));
}

QvfsxRpcBaseClient::Registrator::Registrator() {
  auto repository = QvoStoreCore::getInstance().getRpcClientService()->getRpcClientRepository();
  repository->registerIdentityFunc("QvfsxRpcBaseClient", &QvfsxRpcBaseClient::identify);
  repository->registerCreateFunc("QvfsxRpcBaseClient", &QvfsxRpcBaseClient::create);
}

std::string QvfsxRpcBaseClient::identify(std::shared_ptr<QvoHandleCtx> ctx,
                                         std::shared_ptr<QvoRpcClientOptions> options) {
  std::string id = "TYPE:QvfsxRpc";
  if (!options) {
    if (ctx) ctx->setError(QvoStatusCode::INVALID_VALUE, "config is null");
    return id;
  }
  auto key = options->getCacheKey();
  if (key && !key->empty()) id += ";" + *key;
  // Clients that retry or time out differently must not share one: the first made would decide
  // for every later user of the channel.
  id += ";RETRY:" + std::to_string(options->getMaxRpcRetry());
  id += ";TIMEOUT:" + std::to_string(options->getTimeout());
  id += ";CONNECT_TIMEOUT:" + std::to_string(options->getConnectionTimeout());
  id += ";INTERVAL:" + std::to_string(options->getRetryInterval());
  return id;
}

std::shared_ptr<QvoRpcClient> QvfsxRpcBaseClient::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                         std::shared_ptr<QvoRpcClientOptions> options) {
  if (!options) return nullptr;
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  auto client = std::make_shared<QvfsxRpcBaseClient>();
  client->init(ctx, std::move(options));
  if (ctx->isOk()) return client;
  auto msg = ctx->getErrMsg();
  LOG(WARNING) << "init rpc client failed, " << (msg ? *msg : std::string("<null>"));
  return nullptr;
}

void QvfsxRpcBaseClient::init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoRpcClientOptions> options) {
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  auto ours = std::dynamic_pointer_cast<QvfsxRpcBaseClientOptions>(options);
  if (ours && ours->isUseRdma() && ours->getRpcAddress()) {
    // The transport has no RDMA channel: refuse at once, as its channel would on every one of
    // its spaced init attempts.
    LOG(WARNING) << "RDMA is not available for rpc address " << *ours->getRpcAddress();
    ctx->clear();
    ctx->setError(QvoStatusCode::NETWORK_ERROR, "init brpc client failed");
    return;
  }
  QvoRpcClient::init(ctx, std::move(options));
  if (!ctx->isOk()) return;
  if (!ours) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "rpc client options is null");
    return;
  }
  VLOG(3) << "init rpc client success, group : " << static_cast<int32_t>(ours->getGroup());
}

bool QvfsxRpcBaseClient::isNotSent(const QvoStatus& status) {
  if (status.code() == QvoStatusCode::HTTP_TRANSFER_FAILED) return true;  // no channel, host down
  // Without a message or an error code in it the answer is false, since the service may have acted
  // on the request.
  if (!status.getErrMsg()) return false;
  const std::string& msg = *status.getErrMsg();
  // The last tag counts, because the text before it may hold the same words. A message ending in "
  // [ErrorCode]: 111" yields 111; sizeof includes the closing NUL, hence the - 1.
  const auto at = msg.rfind(kErrorCodeTag);
  if (at == std::string::npos) return false;
  const int code = std::atoi(msg.c_str() + at + sizeof(kErrorCodeTag) - 1);
  // Refused by the network, or by a server that did not take the request in (stopping, over its
  // limit, rejecting).
  return code == ECONNREFUSED || code == EHOSTDOWN || code == EHOSTUNREACH || code == ENETUNREACH ||
         code == qvrt::net::ELOGOFF || code == qvrt::net::ELIMIT || code == qvrt::net::EREJECT;
}

// The sleeper is shared by all clients in the process; an empty one brings back the real sleep in
// pause.
void QvfsxRpcBaseClient::setSleeper(Sleeper sleeper) {
  std::lock_guard<std::mutex> lock(sleeperLock());
  sleeperSlot() = std::move(sleeper);
}

void QvfsxRpcBaseClient::pause(int shift) const {
  const int64_t interval = getOptions() ? getOptions()->getRetryInterval() : 0;
  if (interval <= 0) return;
  // The wait doubles per step, so interval 100 and shift 3 give 800 ms; the cap stops the doubling
  // at shift 20.
  const int64_t ms = interval << std::min(std::max(shift, 0), kMaxPauseShift);
  // Copied out so that one client's sleep does not hold the lock and stall the others.
  Sleeper sleeper;
  {
    std::lock_guard<std::mutex> lock(sleeperLock());
    sleeper = sleeperSlot();
  }
  if (sleeper) {
    sleeper(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

std::shared_ptr<QvoStatus> QvfsxRpcBaseClient::sendRequest(std::shared_ptr<QvoRpcClientCall> call) {
  if (!call) return std::make_shared<QvoStatus>(QvoStatusCode::INVALID_ARGUMENT, "rpc call is null");
  auto ours = std::dynamic_pointer_cast<QvfsxRpcBaseClientCall>(call);
  // A call of another type counts as not idempotent.
  const bool idempotent = ours && ours->isIdempotent();
  const int32_t maxRetry = getOptions() ? getOptions()->getMaxRpcRetry() : 0;
  auto result = std::make_shared<QvoStatus>();
  int k = 0;
  for (int32_t i = 0; i <= maxRetry;) {
    ChannelPtr channel = getChannel(_refreshChannel || needsRefresh());
    if (!channel) {
      // No channel means nothing was sent, so this attempt may be repeated whatever the kind of
      // call, and the next one asks for a fresh channel.
      _refreshChannel = true;
      result = std::make_shared<QvoStatus>(QvoStatusCode::HTTP_TRANSFER_FAILED,
                                           std::string("Failed to connect ") + QvoStrUtil::toCStr(getRpcAddress()));
    } else {
      result = call->sendRequest(channel);
      // The flag is a member, so a transfer failure on the last attempt also makes the next call
      // refresh its channel.
      _refreshChannel = result && result->code() == QvoStatusCode::HTTP_TRANSFER_FAILED;
      if (!shouldRetry(result)) break;
      if (!idempotent && !isNotSent(*result)) {
        VLOG(3) << "rpc call not replayed after a failure that may have reached the service, error code: "
                << result->code();
        break;
      }
    }
    ++i;
    if (i > maxRetry) break;
    // Over n addresses the first n - 1 retries go to the other sub-channels at once.
    if (isMultiAddress()) {
      // With 3 addresses and 5 retries, retries 1 and 2 go at once, and 3, 4 and 5 wait with
      // shifts 0, 1 and 2.
      if (i >= getAddressCount()) pause(k++);
    } else {
      // With one address each retry waits: interval 100 gives 100, 200, then 400 ms.
      pause(i - 1);
    }
  }
  return result;
}
