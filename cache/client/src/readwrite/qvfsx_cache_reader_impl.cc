/*
 * Serves reads of one file by choosing an inner reader that fits the cache set matching the file's
 * name and passing calls on to it. init must come first: it looks up the cache set, builds the
 * inner reader, sets its pread threshold and initializes it. Until an inner reader is in place,
 * read and pread fall back to the base class and doSeek answers -1. The context and the inner
 * reader are stored atomically, since both are shared pointers kept as members and replaced by
 * init.
 */
#include "readwrite/qvfsx_cache_reader_impl.h"

#include "client/qvfsx_client_main.h"
#include "common/qvfsx_cache_set_info.h"
#include "common/qvfsx_cache_set_manager.h"
#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvo_handle_ctx.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "readwrite/qvfsx_legacy_reader.h"
#include "readwrite/qvfsx_read_context.h"
#include "readwrite/qvfsx_slicelet_reader.h"

namespace {

// The flag tells the legacy reader which cache to ask for blocklet locations: false for the
// distributed one, true for the local one, which also takes strategies without a case of their
// own.
std::shared_ptr<QvfsxInnerReader> innerReaderFor(const std::shared_ptr<QvfsxClientMain>& runtime,
                                                 QvfsxCacheStrategy strategy) {
  switch (strategy) {
    case QvfsxCacheStrategy::DISTRIBUTED:
      return std::make_shared<QvfsxLegacyReader>(runtime, false);
    case QvfsxCacheStrategy::DHT:
      return std::make_shared<QvfsxSliceletReader>(runtime);
    default:
      return std::make_shared<QvfsxLegacyReader>(runtime, true);
  }
}

}  // namespace

QvfsxCacheReaderImpl::QvfsxCacheReaderImpl(std::shared_ptr<QvfsxClientMain> runtime)
    : QvfsxReaderImpl(std::move(runtime)) {}

QvfsxCacheReaderImpl::~QvfsxCacheReaderImpl() = default;

int32_t QvfsxCacheReaderImpl::init(const std::shared_ptr<QvfsxReadContext>& context,
                                   const std::shared_ptr<QvoHandleCtx>& ctx) {
  setAccessTime(nowMs());
  std::atomic_store(&_context, context);
  const auto& runtime = getMain();
  // The lookup copes with gaps at each step, so a null context, runtime, inode or manager ends in
  // the same error as an unmatched name.
  const auto& inode = context ? context->getFileletStatus() : nullptr;
  auto manager = runtime ? runtime->getCacheSetManager() : nullptr;
  auto cacheSet = manager && inode ? manager->getCacheSet(inode->getName()) : nullptr;
  if (!cacheSet) {
    if (ctx) ctx->setError(QvfsxErrorCode::kNoCacheSet, "No cache set matched");
    return -1;
  }
  auto inner = innerReaderFor(runtime, cacheSet->getCacheStrategy());
  // For the legacy reader the threshold is a share of the blocklet size: 0 lets any counted
  // backend byte exceed it, and a negative value turns the counting off. AS_READ leaves the
  // reader's own default.
  switch (cacheSet->getPreadPolicy()) {
    case QvfsxPreadPolicy::THRESHOLD_DYNAMIC:
      inner->setPreadThreshold(cacheSet->getPreadThreshold());
      break;
    case QvfsxPreadPolicy::ALL_DYNAMIC:
      inner->setPreadThreshold(0.0F);
      break;
    case QvfsxPreadPolicy::NONE:
      inner->setPreadThreshold(-1.0F);
      break;
    case QvfsxPreadPolicy::AS_READ:
      break;
  }
  std::atomic_store(&_inner, inner);
  return inner->init(context, ctx);
}

void QvfsxCacheReaderImpl::pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) {
  updateAccessTime();
  if (auto inner = getInnerReader()) {
    inner->pread(call);
  } else {
    QvfsxReaderImpl::pread(call);
  }
}

void QvfsxCacheReaderImpl::read(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) {
  updateAccessTime();
  if (auto inner = getInnerReader()) {
    inner->read(call);
  } else {
    QvfsxReaderImpl::read(call);
  }
}

int32_t QvfsxCacheReaderImpl::doSeek(int32_t position) {
  auto inner = getInnerReader();
  return inner ? inner->seek(position) : -1;
}

void QvfsxCacheReaderImpl::close() {
  if (auto inner = getInnerReader()) inner->close();
  QvfsxReaderImpl::close();
}
