#include "corecall/qvfsx_client_call_common.h"

#include "common/qvfsx_inode_info.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_simple_client2_ns_call.h"
#include "fbproto/qvfsx_cache_commands_proto.h"

namespace {

constexpr int32_t kStatusId = 3009;
constexpr int32_t kLinkStatusId = 3045;
constexpr int32_t kFinalizeId = 3017;
constexpr int32_t kNoHeader = 14120;

// A copy of the request object: its bytes and header, no outcome.
QvfsxClientCallCommon::CallPtr sendCopy(int32_t methodId, const std::shared_ptr<QvfsxClientRequestBase>& request,
                                        const std::shared_ptr<QvfsxClientMain>& runtime) {
  auto copy = std::make_shared<QvfsxSimpleRequest>(request);
  auto call = std::make_shared<QvfsxSimpleClient2NsCall>(runtime, methodId, std::move(copy));
  call->executeSync();
  return call;
}

}  // namespace

QvfsxClientCallCommon::CallPtr QvfsxClientCallCommon::nssFinalizeFilelet(const CallPtr& call, const std::string& path,
                                                                         QvfsxInodeInfo& inode, bool overWrite) {
  inode.setName(std::make_shared<std::string>(path));
  const auto runtime = call ? call->getRuntime() : nullptr;
  const auto header = call ? call->getRequestHeader() : nullptr;
  if (!header) {
    // The super user's header is for connect and heartbeat only: a data request names its user.
    auto refused = std::make_shared<QvfsxSimpleClient2NsCall>(runtime, kFinalizeId, std::make_shared<QvfsxSimpleRequest>());
    LOG(WARNING) << "Refused to finalize filelet " << path << ": the calling call has no request header";
    refused->processError(kNoHeader, std::make_shared<std::string>("Finalize filelet needs the request header of its call"));
    refused->waitFinish();
    return refused;
  }
  auto request = std::make_shared<QvfsxNssFileletPutMetaRequestProto>();
  request->setRequestHeaderData(header->encode());
  request->setOverWrite(overWrite ? 1 : 0);
  request->setPath(std::make_shared<std::string>(path));
  request->setStatusData(inode.encodeForRpc());
  auto finalize =
      std::make_shared<QvfsxSimpleClient2NsCall>(runtime, kFinalizeId, std::make_shared<QvfsxSimpleRequest>(request));
  finalize->executeSync();
  return finalize;
}

QvfsxClientCallCommon::CallPtr QvfsxClientCallCommon::getNssStatus(const CallPtr& call) {
  return getNssStatus(call ? call->getRequestObject() : nullptr, call ? call->getRuntime() : nullptr);
}

QvfsxClientCallCommon::CallPtr QvfsxClientCallCommon::getNssStatus(
    const std::shared_ptr<QvfsxClientRequestBase>& request, const std::shared_ptr<QvfsxClientMain>& runtime) {
  return sendCopy(kStatusId, request, runtime);
}

QvfsxClientCallCommon::CallPtr QvfsxClientCallCommon::getNssLinkStatus(const CallPtr& call) {
  return getNssLinkStatus(call ? call->getRequestObject() : nullptr, call ? call->getRuntime() : nullptr);
}

QvfsxClientCallCommon::CallPtr QvfsxClientCallCommon::getNssLinkStatus(
    const std::shared_ptr<QvfsxClientRequestBase>& request, const std::shared_ptr<QvfsxClientMain>& runtime) {
  return sendCopy(kLinkStatusId, request, runtime);
}
