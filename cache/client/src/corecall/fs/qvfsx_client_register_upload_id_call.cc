/*
 * Registers an upload id for an inode with the namespace service. execute() checks the request,
 * sends it synchronously and turns the return code into _result. registerUpload() wraps this for
 * code inside the client: it builds the request, runs the call and returns the result as a bool.
 */
#include "corecall/fs/qvfsx_client_register_upload_id_call.h"

#include "common/qvfsx_error_code_parser.h"
#include "core/qvcom_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_simple_client2_ns_call.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_register_upload_id_proto.h"

namespace {

constexpr int32_t kRegisterUploadIdMethod = 3047;

std::shared_ptr<std::string> textOf(const char* s) { return std::make_shared<std::string>(s); }

}  // namespace

QvfsxClientRegisterUploadIdCall::QvfsxClientRegisterUploadIdCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {}

QvfsxClientRegisterUploadIdCall::~QvfsxClientRegisterUploadIdCall() = default;

void QvfsxClientRegisterUploadIdCall::execute() {
  // Cleared first, so that every early return below leaves the result false.
  _result = false;
  if (!_request) {
    processError(QvfsxErrorCode::kBadRequest, textOf("Client RequestHeader is null"));
    return;
  }
  auto request = QvfsxNssCacheRegisterUploadIdRequestProto::fromData(_request->prepareRequest());
  // Tested before the decoded request, so a request that lacks a header and is also corrupted
  // reports kBadRequest.
  if (!_request->getHeader()) {
    processError(QvfsxErrorCode::kBadRequest, textOf("Client RequestHeader is null"));
    return;
  }
  if (!request) {
    processError(QvfsxErrorCode::kCorrupted, textOf("register uploadId request is corrupted."));
    return;
  }
  const char* uploadId = QvoStrUtil::toPrint(request->getUploadId());
  const char* inodeId = QvoStrUtil::toPrint(request->getInodeId());
  LOG(INFO) << "Receive register uploadId call, uploadId " << uploadId << " inodeId " << inodeId;
  _methodId = kRegisterUploadIdMethod;

  // Kept in a variable because the reply bytes are read from this object after the call.
  auto inner = std::make_shared<QvfsxSimpleRequest>(_request);
  auto nsCall = std::make_shared<QvfsxSimpleClient2NsCall>(_runtime, _methodId, inner);
  CommonTimer timer;
  nsCall->executeSync();
  if (!nsCall->isSuccess()) {
    processError(std::static_pointer_cast<QvfsxClientCallBase>(nsCall));
    return;
  }
  auto reply = QvfsxNssCacheRegisterUploadIdReplyProto::fromData(inner->getReplyBytes());
  // Nonzero means success: return code 1 gives true, while 0 or a reply that does not decode gives
  // false. Either way the call finishes without an error, so the outcome has to be read from
  // _result.
  _result = reply != nullptr && reply->getRetCode() != 0;
  LOG(INFO) << (_result ? "Successfully register uploadId " : "Failed register uploadId ") << uploadId
            << " with inodeId " << inodeId << ", dur " << timer.elapsed2();
  processReply(nullptr);
}

// False covers both a failed call and a registration the namespace declined; the error code stays
// on the inner call and is not passed out.
bool QvfsxClientRegisterUploadIdCall::registerUpload(const std::shared_ptr<QvfsxClientMain>& runtime,
                                                     const std::shared_ptr<std::string>& uploadId,
                                                     const std::shared_ptr<std::string>& inodeId,
                                                     const std::shared_ptr<QvfsxRequestHeaderProto>& header) {
  // With no upload id there is nothing to register, which counts as success and sends no request.
  if (!uploadId || uploadId->empty()) return true;
  auto call = std::make_shared<QvfsxClientRegisterUploadIdCall>(runtime);
  auto table = std::make_shared<QvfsxNssCacheRegisterUploadIdRequestProto>();
  table->setUploadId(uploadId);
  table->setInodeId(inodeId);
  // The header is optional here, but execute() refuses a request that ends up without one.
  if (header) table->setRequestHeaderData(header->encode());
  call->setRequestObject(std::make_shared<QvfsxSimpleRequest>(table));
  call->execute();
  call->waitFinish();
  return call->getResult();
}
