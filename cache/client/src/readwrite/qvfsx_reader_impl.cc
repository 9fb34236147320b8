/*
 * Implements a reader that serves no data: init succeeds, while read and pread finish the call
 * with an error.
 */
#include "readwrite/qvfsx_reader_impl.h"

#include "client/qvfsx_client_main.h"
#include "client/qvfsx_store_config.h"
#include "client/qvfsx_stream_resource_manager.h"
#include "core/qvo_handle_ctx.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"

namespace {

constexpr int32_t kNoReads = 11002;

// Access recording defaults to on when there is no runtime or session config.
bool recordsAccess(const std::shared_ptr<QvfsxClientMain>& runtime) {
  auto conf = runtime ? runtime->getClientSessionConfig() : nullptr;
  return conf ? conf->updateAccessTime() : true;
}

}  // namespace

// recordsAccess gets the member because the parameter has been moved from, so _runtime must be
// declared before _recordAccess in the class.
QvfsxReaderImpl::QvfsxReaderImpl(std::shared_ptr<QvfsxClientMain> runtime)
    : _runtime(std::move(runtime)), _recordAccess(recordsAccess(_runtime)) {}

int32_t QvfsxReaderImpl::init(const std::shared_ptr<QvfsxReadContext>&, const std::shared_ptr<QvoHandleCtx>&) {
  return 0;
}

void QvfsxReaderImpl::pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) {
  if (call) call->processError(kNoReads, std::make_shared<std::string>("This reader does not read."));
}

void QvfsxReaderImpl::read(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) { pread(call); }
