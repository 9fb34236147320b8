#include "qvfsx_backend_writer_support.h"

#include "client/qvfsx_client_call_base.h"

namespace qvfsx_backend_writer {

std::shared_ptr<CreateFSOptions> createOptions(const QvfsxWriteContext&, Kind) { return nullptr; }

int open(const std::shared_ptr<QvfsxClientMain>&, const std::shared_ptr<QvfsxWriteContext>&, Kind,
         std::shared_ptr<QvoHandleCtx>& ctx, Opened&) {
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  ctx->setError(4001, "not built yet");
  return -1;
}

bool complete(QvfsxClientCallBase& call, const std::shared_ptr<QvoHandleCtx>& fresh) {
  if (fresh == nullptr || fresh->isOk()) {
    call.processReply(nullptr);
    return true;
  }
  auto message = fresh->getErrMsg();
  call.processError(fresh->getErrCode(), message ? message : std::make_shared<std::string>());
  return false;
}

void refuse(QvfsxClientCallBase& call, int32_t code, const char* message) {
  call.processError(code, std::make_shared<std::string>(message));
}

bool bufferOf(QvfsxClientCallBase& call, char** data, int64_t* length) {
  const auto& request = call.getRequestObject();
  if (!request) return false;
  *length = request->getWriteBuffer(data);
  return true;
}

}  // namespace qvfsx_backend_writer
