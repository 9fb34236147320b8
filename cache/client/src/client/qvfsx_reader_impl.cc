#include "client/qvfsx_reader_impl.h"

#include "core/qvo_handle_ctx.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"

namespace {

constexpr int32_t kNoReads = 11002;

}  // namespace

int32_t QvfsxReaderImpl::init(const std::shared_ptr<QvfsxReadContext>&, const std::shared_ptr<QvoHandleCtx>&) {
  return 0;
}

void QvfsxReaderImpl::pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) {
  if (call) call->processError(kNoReads, std::make_shared<std::string>("This reader does not read."));
}

void QvfsxReaderImpl::read(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) { pread(call); }
