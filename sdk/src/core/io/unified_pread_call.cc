#include "core/io/unified_pread_call.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "core/common/unified_store_context.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/io/unified_call_support.h"
#include "core/io/unified_io_context.h"
#include "core/io/unified_stream_support.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr int64_t kDefaultReadahead = 65536;

std::string fileKeyOf(const std::shared_ptr<UnifiedIOContext>& stream) {
  std::shared_ptr<std::string> path = stream->getRealPath();
  return UnifiedIOContext::fileKey(path ? *path : std::string());
}

}  // namespace

void UnifiedPreadCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  unified_call::Entry entry(ctx);
  if (!entry.enter()) return;
  const std::shared_ptr<UnifiedStoreContext>& context = entry.context();
  std::shared_ptr<UnifiedIOContext> stream = unified_stream::streamOf(ctx);
  if (stream == nullptr) {
    UnifiedStoreContext::HandleError(ctx, -1, unified_stream::kNoStreamMessage);
    return;
  }
  std::shared_ptr<QvoIOContext> realIO = stream->getRealIOContext();
  if (realIO == nullptr) {
    UnifiedStoreContext::HandleError(ctx, -1, "realIOContext is NULL");
    return;
  }
  std::shared_ptr<QvoStore> realStore = stream->getRealStore();
  if (realStore == nullptr) {
    UnifiedStoreContext::HandleError(ctx, -1, "realStore is NULL");
    return;
  }

  std::shared_ptr<std::string> scheme = getScheme(ctx, context, stream);
  std::shared_ptr<QvoStoreConfig> config = context->getConfig();
  const bool cacheEnabled = config != nullptr && config->getBool("fs." + *scheme + ".pread.cache.enable", false);
  if (!cacheEnabled) {
    performPreadCall(ctx, _result, realStore, realIO, _options);
    return;
  }
  executeWithCache(ctx, context, stream, realStore, realIO);
  if (ctx->hasErr()) {
    LOG(WARNING) << "Failed to pread with cache, fallback to uncached: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    ctx->clear();
    performPreadCall(ctx, _result, realStore, realIO, _options);
  }
}

std::shared_ptr<std::string> UnifiedPreadCall::getScheme(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                         const std::shared_ptr<UnifiedStoreContext>& context,
                                                         const std::shared_ptr<UnifiedIOContext>& stream) {
  auto scratch = std::make_shared<UnifiedStoreHandleCtx>(ctx ? ctx->getStoreSystem() : std::weak_ptr<QvoStore>(),
                                                         context, stream);
  std::shared_ptr<QvoPath> path = context->resolveUri(scratch, stream->getRealPath());
  if (scratch->isOk() && path != nullptr && path->getScheme() != nullptr) return path->getScheme();
  return QvoStrUtil::toPtr("vos");
}

void UnifiedPreadCall::performPreadCall(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int64_t& result,
                                        const std::shared_ptr<QvoStore>& realStore,
                                        const std::shared_ptr<QvoIOContext>& realIO,
                                        const std::shared_ptr<QvoPreadOptions>& options) {
  auto call = unified_stream::performOnStream<QvoPreadCall, QvoPreadOptions>(ctx, realStore, realIO,
                                                                             &QvoIOOperation::preadCall, options, "pread");
  if (call != nullptr) result = call->getResult();
}

bool UnifiedPreadCall::tryServeWithCached(const std::shared_ptr<UnifiedIOContext>& stream) {
  const UnifiedIOContext::PreadBlock block = stream->getPreadBlock();
  const int64_t pos = _options->getPosition();
  const int64_t len = _options->getLength();
  if (block.offset < 0 || block.data == nullptr) return false;
  if (block.generation != UnifiedIOContext::dataGeneration(fileKeyOf(stream))) return false;
  if (block.buffer == nullptr || block.buffer->getPage(std::make_shared<QvoHandleCtx>()) == nullptr) return false;
  if (pos < block.offset) return false;
  const int64_t size = static_cast<int64_t>(block.data->size());
  const int64_t end = block.offset + size;
  if (pos >= end) return false;
  // A range running past a block that does not end the file would come back short although the
  // file goes on: read a new block instead.
  if (len > end - pos && !block.atEof) return false;
  const int64_t n = std::min(len, end - pos);
  std::memcpy(_options->getBuf(), block.data->data() + (pos - block.offset), static_cast<size_t>(n));
  _result = n;
  VLOG(99) << "Satisfied pread " << pos << "~" << len << " with cached last request " << block.offset << "~" << size
           << " realLength " << n;
  return true;
}

void UnifiedPreadCall::executeWithCache(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                        const std::shared_ptr<UnifiedStoreContext>& context,
                                        const std::shared_ptr<UnifiedIOContext>& stream,
                                        const std::shared_ptr<QvoStore>& realStore,
                                        const std::shared_ptr<QvoIOContext>& realIO) {
  const int64_t pos = _options->getPosition();
  const int64_t len = _options->getLength();
  if (pos < 0) {
    ctx->setError(QvoStatusCode::GENERIC_FAILURE, "Invalid pread position");
    return;
  }
  if (len <= 0) {
    ctx->setError(QvoStatusCode::GENERIC_FAILURE, "Invalid pread length");
    return;
  }
  if (_options->getBuf() == nullptr) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "buffer is NULL");
    return;
  }
  if (tryServeWithCached(stream)) return;

  std::shared_ptr<std::string> scheme = getScheme(ctx, context, stream);
  std::shared_ptr<QvoStoreConfig> config = context->getConfig();
  const int64_t readahead = config->getInt64("fs." + *scheme + ".pread.cache.readahead", kDefaultReadahead);
  const int64_t want = std::max(len, readahead);

  // The block is read under the generation current before the read began: a data change that
  // lands while the read runs makes the block stale at once.
  const uint64_t generation = UnifiedIOContext::dataGeneration(fileKeyOf(stream));
  // The replaced block goes back to the pool first, so that a stream never competes with itself.
  stream->resetPreadCache();
  auto pool = QvoStoreCore::getInstance().getIOBufferService();
  std::shared_ptr<QvoIOBuffer> buffer = pool->tryAcquire(ctx, want, nullptr);
  if (ctx->hasErr() || buffer == nullptr) {
    if (!ctx->hasErr()) ctx->setError(QvoStatusCode::OUT_OF_MEMORY, "memory not enough for pread cache");
    LOG(WARNING) << "Failed to acquire buffer for pread cache: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    stream->resetPreadCache();
    return;
  }
  std::shared_ptr<std::string> data = buffer->getPageData(ctx);
  if (ctx->hasErr() || data == nullptr || static_cast<int64_t>(data->size()) < want) {
    if (!ctx->hasErr()) ctx->setError(QvoStatusCode::GENERIC_FAILURE, "pread cache buffer has no page data");
    LOG(WARNING) << "Failed to retreive buffer memory for pread cache: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    stream->resetPreadCache();
    return;
  }

  auto working = std::make_shared<QvoPreadOptions>(*_options);
  working->setPosition(pos);
  working->setLength(want);
  working->setBuf(data->data());
  VLOG(99) << "Caching pread on " << unified_call::printableUri(stream->getRealPath()) << " " << pos << "~" << len
           << " with " << working->getPosition() << "~" << working->getLength();

  int64_t n = 0;
  performPreadCall(ctx, n, realStore, realIO, working);
  if (ctx->hasErr()) {
    stream->resetPreadCache();
    return;
  }
  if (n > want) {
    // The back end claims more bytes than the block holds: none of them can be trusted.
    ctx->setError(QvoStatusCode::GENERIC_FAILURE, "Cached pread return too large value " + std::to_string(n));
    stream->resetPreadCache();
    return;
  }
  const int64_t result = std::min(n, len);
  if (result <= 0) {
    ctx->setError(QvoStatusCode::GENERIC_FAILURE, "Cached pread return non-positive value " + std::to_string(result));
    stream->resetPreadCache();
    return;
  }
  const bool atEof = n < want;
  if (atEof) data->resize(static_cast<size_t>(n));
  std::memcpy(_options->getBuf(), data->data(), static_cast<size_t>(result));
  _result = result;
  // A kept block is idle memory the pool may take back under pressure.
  pool->updateState(std::make_shared<QvoHandleCtx>(), buffer, QvoPage::IDLE, nullptr);
  stream->setPreadBlock(UnifiedIOContext::PreadBlock{pos, std::move(data), atEof, generation, std::move(buffer)});
}

void UnifiedPreadvCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  auto call = unified_stream::forward<QvoPreadvCall, QvoPreadvOptions>(ctx, *this, false, &QvoIOOperation::preadvCall,
                                                                       _options, "preadv");
  if (call != nullptr) _result = call->getResult();
}
