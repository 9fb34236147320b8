#include "corecall/qvfsx_client_list_filelet_call.h"

#include "core/vev2_glog.h"
#include "fbproto/qvfsx_cache_commands_proto.h"

namespace {

constexpr int32_t kListFileletId = 3010;
constexpr int32_t kParseFailed = 13006;

}  // namespace

QvfsxClientListFileletCall::QvfsxClientListFileletCall(const std::shared_ptr<QvfsxClientMain>& main,
                                                       std::shared_ptr<QvfsxClientRequestBase> request)
    : QvfsxClientCallBase(main, std::move(request)) {
  _methodId = kListFileletId;
}

void QvfsxClientListFileletCall::execute() { rpcCall2Nss(); }

void QvfsxClientListFileletCall::processReply(Bytes bytes) {
  const auto reply = QvfsxNssFileletListReplyProto::fromData(bytes);
  if (!reply) {
    LOG(WARNING) << "Failed to parse filelet list reply: " << (bytes ? bytes->size() : 0) << " bytes";
    processError(kParseFailed, std::make_shared<std::string>("Failed to parse filelet list reply"));
    return;
  }
  Bytes statuses = reply->getStatusesData();
  QvfsxClientCallBase::processReply(std::move(statuses));
  VLOG(99) << "Cache list filelet succeeded";
}
