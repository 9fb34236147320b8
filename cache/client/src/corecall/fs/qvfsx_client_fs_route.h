// What the file-system client calls share: the request check, the unchanged send to the
// namespace service, the cache-set strategy and the texts of their refusals.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/qvfsx_client_call_base.h"
#include "common/qvfsx_cache_set_info.h"
#include "common/qvfsx_error_code_parser.h"
#include "core/qvcom_util.h"
#include "corecall/qvfsx_simple_client2_ns_call.h"
#include "format/qvfsx_path.h"

namespace qvfsx_fs {

using Bytes = std::shared_ptr<std::string>;

// Namespace methods of the calls.
constexpr int32_t kCreateMethod = 3001;
constexpr int32_t kDeleteMethod = 3002;
constexpr int32_t kCompleteMethod = 3038;
constexpr int32_t kAppendMethod = 3040;
constexpr int32_t kFsyncMethod = 3041;
constexpr int32_t kCreateSymlinkMethod = 3044;
constexpr int32_t kGetInodeIdMethod = 3046;
constexpr int32_t kRefreshCacheSetMethod = 4300;

// Cache strategies as the calls read them; anything else is invalid.
constexpr int kDistributed = 0;
constexpr int kDht = 1;
constexpr int kLocalCache = 2;

inline Bytes text(const std::string& s) { return std::make_shared<std::string>(s); }

// The call's request decoded as Wrapper; null after 11002 when the request object has no request
// header, or after 13007 "<what> request is corrupted." when its bytes do not decode.
template <typename Wrapper>
std::shared_ptr<Wrapper> readRequest(QvfsxClientCallBase& call, const char* what) {
  const auto& request = call.getRequestObject();
  if (!request || !request->getHeader()) {
    call.processError(QvfsxErrorCode::kBadRequest, text("Client RequestHeader is null"));
    return nullptr;
  }
  auto wrapper = Wrapper::fromData(request->prepareRequest());
  if (!wrapper) call.processError(QvfsxErrorCode::kCorrupted, text(std::string(what) + " request is corrupted."));
  return wrapper;
}

// The strategy of the call's cache set; -1 after 11007 "No cache set matched" without one.
inline int strategyOf(QvfsxClientCallBase& call) {
  if (!call.getCacheSet()) {
    call.processError(QvfsxErrorCode::kNoCacheSet, text("No cache set matched"));
    return -1;
  }
  return static_cast<int>(call.getCacheSet()->getCacheStrategy());
}

inline bool writesAround(const QvfsxClientCallBase& call) {
  return call.getCacheSet()->getWritePolicy() == QvfsxWritePolicy::WRITE_AROUND;
}

inline Bytes invalidStrategy(int strategy) { return text("Invalid cache set strategy: " + std::to_string(strategy)); }
inline Bytes localCache() { return text("Local cache"); }
inline Bytes dhtWriteAroundOnly() { return text("Cache set unsupport: DHT policy only support WRITE_AROUND currently"); }

// 13005 for a DHT cache set whose write policy is not WRITE_AROUND; true when the call was refused.
inline bool refusedDhtWrite(QvfsxClientCallBase& call, int strategy) {
  if (strategy != kDht || writesAround(call)) return false;
  call.processError(QvfsxErrorCode::kIoError, dhtWriteAroundOnly());
  return true;
}

// 11007 "Local cache" for the local strategy, `invalidCode` "Invalid cache set strategy: <n>" for a
// strategy other than DISTRIBUTED and DHT; true when the call was refused.
inline bool refusedStrategy(QvfsxClientCallBase& call, int strategy, int32_t invalidCode) {
  if (strategy == kLocalCache) {
    call.processError(QvfsxErrorCode::kNoCacheSet, localCache());
    return true;
  }
  if (strategy != kDistributed && strategy != kDht) {
    call.processError(invalidCode, invalidStrategy(strategy));
    return true;
  }
  return false;
}

// The call's parsed path for a log line.
inline std::string printable(const std::shared_ptr<QvfsxPath>& path) {
  return path ? QvfsxPath::maskUserInfo(path->toString()) : std::string("<null>");
}
inline std::string printable(const Bytes& text) {
  return text ? QvfsxPath::maskUserInfo(*text) : std::string("<null>");
}

// The call's request sent unchanged with `method`, on the calling thread. The finished inner
// call on success; null after the inner call's error was copied into the call.
inline std::shared_ptr<QvfsxSimpleClient2NsCall> sendUnchanged(QvfsxClientCallBase& call,
                                                              const std::shared_ptr<QvfsxClientMain>& runtime,
                                                              int32_t method) {
  auto request = std::make_shared<QvfsxSimpleRequest>(call.getRequestObject());
  auto inner = std::make_shared<QvfsxSimpleClient2NsCall>(runtime, method, std::move(request));
  inner->executeSync();
  if (inner->isSuccess()) return inner;
  call.processError(inner);
  return nullptr;
}

// The filelet status a create or append reply carries; null when the reply does not decode, has
// no status or the status does not decode.
Bytes fileletStatusOf(const Bytes& reply);

// Hands on the filelet status of the inner call's reply, or fails the call with 13007 "<what>
// reply is corrupted." when it has none.
inline void replyWithStatus(QvfsxClientCallBase& call, const QvfsxSimpleClient2NsCall& inner, const char* what) {
  auto status = fileletStatusOf(inner.getRequestObject()->getReplyBytes());
  if (!status) {
    call.processError(QvfsxErrorCode::kCorrupted, text(std::string(what) + " reply is corrupted."));
    return;
  }
  call.processReply(std::move(status));
}

}  // namespace qvfsx_fs
