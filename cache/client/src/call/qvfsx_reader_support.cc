/*
 * Carries the steps that stream facades need around a reader: null-tolerant lookups, status
 * export, one blocking read, and closing. The lookups go from the reader to its read context and
 * on to the file status, and a gap on the way gives null or 0. A read takes the reader mutex
 * twice, first to pick up the reader and its header, then to test the closed flag and hand the
 * call over, and it waits with the mutex released.
 */
#include "call/qvfsx_reader_support.h"

#include <limits>

#include "call/qvfsx_call_common.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_stream_resource_manager.h"
#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_inode_info.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "readwrite/qvfsx_read_context.h"
#include "readwrite/qvfsx_reader_impl.h"

namespace qvfsx_reader {

int64_t endOf(int64_t offset, int64_t length) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Comparing with kMax - offset avoids overflowing the sum: with offset kMax - 10 and length 20,
  // 20 > 10 gives kMax. This needs an offset that is not negative.
  return length > kMax - offset ? kMax : offset + length;
}

void exportStatus(const CtxPtr& ctx, int32_t code, const StrPtr& message) {
  if (!ctx) return;
  // A cache store handle goes through the shared setStatus; another kind of context is cleared on
  // 0 or gets the translated code here.
  if (auto handle = std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(ctx)) {
    QvfsxCallCommon2::setStatus(handle, code, message);
  } else if (code == 0) {
    ctx->clear();
  } else {
    ctx->setError(QvfsxErrorCodeParser::toExport(code), message);
  }
}

bool decidedWithoutReading(const CtxPtr& ctx, int64_t length, int64_t& count) {
  if (length < 0) {
    exportStatus(ctx, QvfsxErrorCode::kInvalidArgument, text("Invalid argument."));
    return true;
  }
  if (length == 0) {
    // Only count is written for an empty read; ctx keeps whatever status it had.
    count = 0;
    return true;
  }
  return false;
}

namespace {

std::shared_ptr<QvfsxReadContext> contextOf(const ReaderPtr& reader) {
  return reader ? reader->getReadContext() : nullptr;
}

std::shared_ptr<QvfsxInodeInfo> statusOf(const ReaderPtr& reader) {
  auto context = contextOf(reader);
  return context ? context->getFileletStatus() : nullptr;
}

}  // namespace

int64_t sizeOf(const ReaderPtr& reader) {
  auto status = statusOf(reader);
  return status ? status->getSize() : 0;
}

StrPtr nameOf(const ReaderPtr& reader) {
  auto status = statusOf(reader);
  return status ? status->getName() : nullptr;
}

StrPtr backendPathOf(const ReaderPtr& reader) {
  auto context = contextOf(reader);
  return context ? context->getBackendPath() : nullptr;
}

uint64_t idOf(const ReaderPtr& reader) {
  auto id = reader ? reader->getStreamId() : nullptr;
  return id ? id->getId() : 0;
}

std::shared_ptr<QvfsxClientMain> runtimeOf(const CtxPtr& ctx, const ReaderPtr& reader) {
  auto handle = std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(ctx);
  auto store = handle ? handle->getQvfsxStoreContext() : nullptr;
  // The store context wins; the reader's own runtime is the fallback, for instance when ctx is
  // null or of another type.
  if (store && store->getClientMain()) return store->getClientMain();
  auto context = contextOf(reader);
  return context ? context->getMain() : nullptr;
}

std::shared_ptr<QvfsxStreamResourceManager> registryOf(const CtxPtr& ctx) {
  // No reader is passed, so the registry is found through the store context of ctx or not at all.
  auto runtime = runtimeOf(ctx);
  return runtime ? runtime->getStreamManager() : nullptr;
}

int64_t runRead(const CtxPtr& ctx, const ReaderPtr& slot, std::mutex& readerMutex, const ReadRequest& r) {
  auto request = std::make_shared<QvfsxSimpleRequest>();
  ReaderPtr reader;
  {
    std::lock_guard<std::mutex> lock(readerMutex);
    // This local copy keeps the reader alive until the wait is over, even if slot is given another
    // reader meanwhile.
    reader = std::atomic_load(&slot);
    if (auto context = contextOf(reader)) request->setHeader(context->getHeader());
  }
  if (!reader) {
    exportStatus(ctx, QvfsxErrorCode::kNotInitialized, text("The stream has no reader"));
    return -1;
  }
  auto call = std::make_shared<QvfsxBlockletReaderReadCall>(runtimeOf(ctx, reader), request);
  call->setOffset(r.offset);
  call->setLength(r.length);
  call->setBuffer(r.buffer);
  call->setIsPread(r.positional);
  call->setReadFully(r.fully);
  if (r.fileName) call->setFileName(r.fileName);
  {
    std::lock_guard<std::mutex> lock(readerMutex);
    // The flag is tested under the same lock as the hand-over below, so a close that takes this
    // mutex cannot slip in between the two.
    if (r.closed != nullptr && r.closed->load()) {
      if (ctx) ctx->setError(1000, "Stream is closed.");
      return -1;
    }
    if (r.positional) {
      reader->pread(call);
    } else {
      reader->read(call);
    }
  }
  // Waiting without the mutex lets other reads be handed over while this one is still running.
  call->waitFinish();
  exportStatus(ctx, request->getErrorCode(), request->getErrorMessage());
  return call->getReadSize();
}

std::shared_ptr<QvfsxRequestHeaderProto> freshHeader(const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
  auto store = ctx ? ctx->getQvfsxStoreContext() : nullptr;
  return store ? QvfsxRequestHeaderProto::fromData(QvfsxCallCommon2::makeHeaderData(store)) : nullptr;
}

void closeStream(const CtxPtr& ctx, const ReaderPtr& reader) {
  if (!reader) return;
  auto registry = registryOf(ctx);
  auto id = reader->getStreamId();
  // Closing through the registry needs both a registry and a stream id; if either is lacking, the
  // reader is closed directly.
  if (registry && id) {
    registry->close(id);
  } else {
    reader->close();
  }
}

void closeUnlessStopped(const CtxPtr& ctx, const ReaderPtr& reader) {
  auto runtime = runtimeOf(ctx, reader);
  if (runtime && runtime->stopped()) return;
  closeStream(ctx, reader);
}

}  // namespace qvfsx_reader
