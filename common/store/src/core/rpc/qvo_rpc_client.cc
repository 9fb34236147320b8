/*
 * Sends RPC calls over a channel to one address or to an active-standby group, with retries and
 * channel rebuilding. create runs init, which splits the address list, sets the transport flags
 * and builds the first channel. sendRequest then fetches the channel for each try, hands it to the
 * call and decides from the status whether to go on. _refresh carries the need for a new channel
 * from one try or call to the next, and _channelLock keeps readers apart from a rebuild.
 */
#include "core/rpc/qvo_rpc_client.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <mutex>
#include <thread>

#include "core/qvo_rpc_client_service.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/rpc/qvo_rpc_client_call.h"
#include "core/rpc/qvo_rpc_client_options.h"
#include "core/rpc/qvo_rpc_client_retry_policy.h"
#include "core/vev2_glog.h"
#include "runtime/net/active_standby_channel.h"
#include "runtime/net/channel.h"
#include "runtime/net/flags.h"

namespace {

// Limits the doubling in pause to a factor of 2^20.
constexpr int kMaxPauseShift = 20;

// Pieces between commas, trimmed of spaces, empty ones dropped; every other white space at
// either end of a piece is stripped as well.
std::vector<std::string> splitAddresses(const std::string& text) {
  QvoStrings pieces;
  QvoStrUtil::splitString(text, ",", pieces);
  std::vector<std::string> out;
  for (const auto& piece : pieces) {
    std::string a = piece ? *piece : std::string();
    const auto first = a.find_first_not_of(" \t\r\n\v\f");
    const auto last = a.find_last_not_of(" \t\r\n\v\f");
    // A piece made of white space alone becomes an empty entry, because substr with npos as its
    // start would throw.
    out.push_back(first == std::string::npos ? std::string() : a.substr(first, last - first + 1));
  }
  return out;
}

}  // namespace

// Constructing one of these lets the repository name and build clients; both functions are
// registered under the same key.
QvoRpcClient::Registrator::Registrator() {
  auto repository = QvoStoreCore::getInstance().getRpcClientService()->getRpcClientRepository();
  repository->registerIdentityFunc("QvoRpcClient", &QvoRpcClient::identify);
  repository->registerCreateFunc("QvoRpcClient", &QvoRpcClient::create);
}

QvoRpcClient::QvoRpcClient() : _rpcAddress(std::make_shared<std::string>()) {}

QvoRpcClient::~QvoRpcClient() = default;

// A client comes back even when init fails; the caller learns of the failure from ctx.
std::shared_ptr<QvoRpcClient> QvoRpcClient::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                   std::shared_ptr<QvoRpcClientOptions> options) {
  auto client = std::make_shared<QvoRpcClient>();
  client->init(std::move(ctx), std::move(options));
  return client;
}

std::string QvoRpcClient::identify(std::shared_ptr<QvoHandleCtx>, std::shared_ptr<QvoRpcClientOptions> options) {
  return std::string("QvoRpc.") + QvoStrUtil::toCStr(options ? options->getCacheKey() : nullptr);
}

// Without a ctx, errors go to a temporary one that the caller never sees. Missing options or a
// missing address leave _options null, which initChannel, pause and sendRequest check for. If only
// the channel fails, the options stay, so a later refresh can try again.
void QvoRpcClient::init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoRpcClientOptions> options) {
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  ctx->clear();
  if (!options || !options->getRpcAddress()) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, std::make_shared<std::string>("rpcAddress shouldn't be null"));
    return;
  }
  _rpcAddress = options->getRpcAddress();
  _addresses = splitAddresses(*_rpcAddress);
  _multiAddress = _addresses.size() > 1;
  _addressCount = static_cast<int32_t>(_addresses.size());
  _options = std::move(options);
  // Process-wide: the client initialised last decides them for every connection.
  qvrt::net::flags::max_body_size.store(_options->getMaxBodySize());
  qvrt::net::flags::socket_max_unwritten_bytes.store(_options->getSocketMaxUnwrittenBytes());
  if (initChannel(true) != 0) {
    ctx->setError(QvoStatusCode::NETWORK_ERROR, std::make_shared<std::string>("init brpc client failed"));
  }
}

// init calls this before create hands the client out. getChannel calls it with _channelLock held
// exclusively, because success replaces _channel. A channel type without a case gives -1.
int QvoRpcClient::initChannel(bool onInit) {
  if (!_options) return -1;
  switch (_options->getChannelType()) {
    case QVO_RPC_CHANNEL_SINGLE:
      return createChannel(onInit);
    case QVO_RPC_CHANNEL_ACTIVE_STANDBY:
      return createActiveStandbyChannel(onInit);
  }
  return -1;
}

void QvoRpcClient::fillChannelOptions(qvrt::net::ChannelOptions* out) const {
  *out = qvrt::net::ChannelOptions();
  out->use_rdma = _options->isUseRdma();
  // "name:parameter": no protocol of this transport takes a parameter.
  const std::string& protocol = _options->getProtocol();
  // "name:x" becomes "name"; without a colon, find returns npos and the whole string is kept.
  out->protocol = protocol.substr(0, protocol.find(':'));
  out->timeout_ms = _options->getTimeout();
  out->connect_timeout_ms = _options->getConnectionTimeout();
  // The options hold a raw pointer, which stays valid because the policy is a function-local
  // static.
  out->retry_policy = &QvoRpcClientRetryPolicy::instance();
  // A single channel gets no retries of its own, since the loop in sendRequest repeats the call.
  // An active-standby channel gets the configured count in addition to that loop.
  out->max_retry = _options->getChannelType() == QVO_RPC_CHANNEL_SINGLE ? 0 : _options->getMaxRpcRetry();
  // A negative count would turn into a huge size_t, so it is raised to 0 before the cast.
  out->max_caller_thread_connections = static_cast<std::size_t>(std::max(0, _options->getCallerThreadConnections()));
  out->caller_thread_idle_timeout_ms = _options->getCallerThreadIdleTimeout();
}

// Sleeps for the interval doubled shift times: 100 ms with shift 3 gives 800 ms. Missing options
// or an interval of 0 or less mean no sleep.
void QvoRpcClient::pause(int shift) const {
  const int64_t interval = _options ? _options->getRetryInterval() : 0;
  if (interval <= 0) return;
  const int64_t ms = interval << std::min(std::max(shift, 0), kMaxPauseShift);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

// A channel over one address, tried max init retry + 1 times; null when every try failed.
std::unique_ptr<qvrt::net::Channel> initSingle(const std::string& address, const qvrt::net::ChannelOptions& options,
                                               int32_t maxInitRetry, bool onInit,
                                               const std::function<void(int)>& pause) {
  // With 2 retries this makes three tries; a negative count makes none and gives null. Only the
  // first set-up pauses between tries: a rebuild runs under the exclusive _channelLock, where
  // sleeping would hold up other callers that need the channel.
  for (int n = 0; n <= maxInitRetry; ++n) {
    auto channel = std::make_unique<qvrt::net::Channel>();
    if (channel->Init(address, &options) == 0) return channel;
    // No pause after the last try: nothing follows it.
    if (onInit && n < maxInitRetry) pause(n);
    VLOG(2) << "channl init retry " << n + 1;
  }
  return nullptr;
}

std::string describe(const qvrt::net::ChannelBase& channel) {
  std::ostringstream os;
  channel.Describe(os, false);
  return os.str();
}

}  // namespace

// The one channel gets the whole address text, not the split list. _channel is assigned only on
// success, so a failed rebuild leaves the previous channel in place.
int QvoRpcClient::createChannel(bool onInit) {
  qvrt::net::ChannelOptions options;
  fillChannelOptions(&options);
  auto channel = initSingle(*_rpcAddress, options, _options->getMaxInitRetry(), onInit, [this](int n) { pause(n); });
  if (!channel) {
    LOG(ERROR) << "Fail to init channel: " << QvoStrUtil::toPrint(_rpcAddress) << ", is the configuration correct?";
    return -1;
  }
  if (onInit) {
    LOG(INFO) << "Channel " << QvoStrUtil::toPrint(_rpcAddress) << " " << describe(*channel) << " init successful.";
  }
  _channel = std::move(channel);
  return 0;
}

// Builds one sub-channel per address, in list order. If one cannot be initialised, the partly
// built group is dropped and _channel keeps its old value.
int QvoRpcClient::createActiveStandbyChannel(bool onInit) {
  qvrt::net::ChannelOptions options;
  fillChannelOptions(&options);
  auto channel = std::make_shared<qvrt::net::ActiveStandbyChannel>();
  if (channel->Init(&options) != 0) {
    LOG(WARNING) << "Failed to initialize Channel";
    return -1;
  }
  for (const auto& address : _addresses) {
    auto sub = initSingle(address, options, _options->getMaxInitRetry(), onInit, [this](int n) { pause(n); });
    if (!sub) {
      LOG(ERROR) << "Fail to init sub channel: " << address << ", is the configuration correct?";
      return -1;
    }
    LOG(INFO) << "Sub channel " << address << " " << describe(*sub) << " init successful.";
    if (channel->AddChannel(sub.release(), nullptr) != 0) {
      LOG(INFO) << "sub channel[" << address << "] into active standby channel";
    }
  }
  _channel = std::move(channel);
  return 0;
}

// Rebuilding needs the exclusive lock, reading only the shared one. The returned pointer shares
// ownership, so a call in progress keeps its channel when another thread replaces _channel. A
// failed rebuild gives null even if an older channel is still stored.
QvoRpcClient::ChannelPtr QvoRpcClient::getChannel(bool refresh) {
  if (refresh) {
    std::unique_lock<std::shared_mutex> lock(_channelLock);
    if (initChannel(false) != 0) return nullptr;
  }
  std::shared_lock<std::shared_mutex> lock(_channelLock);
  return _channel;
}

// Makes at most maxRetry + 1 tries and returns the status of the last one.
std::shared_ptr<QvoStatus> QvoRpcClient::sendRequest(std::shared_ptr<QvoRpcClientCall> call) {
  if (!call) return std::make_shared<QvoStatus>(QvoStatusCode::INVALID_ARGUMENT, "rpc call is null");
  // Every way out of the loop below sets the result; a negative retry count still makes one try.
  std::shared_ptr<QvoStatus> result;
  const int32_t maxRetry = _options ? std::max(0, _options->getMaxRpcRetry()) : 0;
  int32_t i = 0;
  int k = 0;
  while (i <= maxRetry) {
    ChannelPtr channel = getChannel(_refresh.load());
    if (!channel) {
      // Having no channel uses up one try, without a pause, and makes the next one rebuild.
      _refresh.store(true);
      result = std::make_shared<QvoStatus>(QvoStatusCode::HTTP_TRANSFER_FAILED,
                                           std::string("Failed to connect ") + QvoStrUtil::toCStr(_rpcAddress));
      ++i;
      continue;
    }
    result = call->sendRequest(channel);
    // Only a transfer failure asks for a new channel; the other retryable errors go out again on
    // the same one. The flag belongs to the client, so the rebuild may happen in another thread's
    // call.
    _refresh.store(result && result->code() == QvoStatusCode::HTTP_TRANSFER_FAILED);
    if (!shouldRetry(result)) break;
    // The first n - 1 retries over n addresses go to the other sub-channels at once; later ones
    // back off. No pause after the last try: nothing follows it.
    if (_multiAddress) {
      ++i;
      // With 3 addresses and 5 retries, tries two and three follow at once; pauses of 1, 2 and 4
      // intervals come before tries four, five and six.
      if (i >= _addressCount && i <= maxRetry) {
        pause(k);
        ++k;
      }
    } else {
      // With 2 retries and an interval of 100 ms, the waits are 100 ms and 200 ms.
      if (i < maxRetry) pause(i);
      ++i;
    }
  }
  return result ? result : std::make_shared<QvoStatus>();
}

// The static is initialised once even when threads race here, and it is const, so channels can
// share it.
const QvoRpcClientRetryPolicy& QvoRpcClientRetryPolicy::instance() {
  static const QvoRpcClientRetryPolicy policy;
  return policy;
}

// Decides whether the loop in sendRequest goes on. The three codes are the ones
// qvoRpcErrorToStatusCode gives for transport trouble; a null status or another code ends the
// loop.
bool QvoRpcClient::shouldRetry(std::shared_ptr<QvoStatus> status) {
  if (!status) return false;
  const int32_t code = status->code();
  if (code == QvoStatusCode::NETWORK_ERROR || code == QvoStatusCode::HTTP_TRANSFER_FAILED ||
      code == QvoStatusCode::HTTP_TIMEOUT) {
    VLOG(3) << "QvoRpcClient shouldRetry, error code: " << code;
    return true;
  }
  return false;
}
