/*
 * Opens one stream for reading and hands back a reader that is ready to use. The open runs as a
 * client call that is waited for; its reply becomes an inode, and the inode, the header and the
 * cache set's settings become the read context the reader is initialized with. The cache set's
 * read policy picks the kind of reader. A null result means failure, and the reason is then in the
 * handle context, unless that context was itself null.
 */
#include "call/qvfsx_reader_factory.h"

#include "client/qvfsx_client_main.h"
#include "client/qvfsx_stream_resource_manager.h"
#include "common/qvfsx_cache_set_info.h"
#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_inode_info.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_io_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvo_handle_ctx.h"
#include "corecall/fs/qvfsx_client_open_object_call.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "p2p/qvfsx_p2p_reader_impl.h"
#include "readwrite/qvfsx_cache_reader_impl.h"
#include "readwrite/qvfsx_read_context.h"
#include "readwrite/qvfsx_reader_impl.h"

namespace {

// What the open of one stream is run with: the I/O context's, else what the path check left in
// the handle context.
struct OpenInputs {
  std::shared_ptr<QvfsxFileStoreOpContext> opContext;
  std::shared_ptr<QvfsxPath> path;
  std::shared_ptr<QvfsxCacheSetInfo> cacheSet;
};

// The three values come from one source as a group: once an I/O context exists, a null in it is
// kept and not filled from the handle context.
OpenInputs inputsOf(const QvfsxStoreHandleCtx& ctx) {
  if (auto io = ctx.getQvfsxIOContext()) return {io->getFileStoreOpContext(), io->getFsxPath(), io->getCacheSet()};
  return {ctx.getFileStoreOpContext(), ctx.getFsxPath(), ctx.getCacheSet()};
}

// Reads the policy through inputs.cacheSet, so the caller must have ruled out a null cache set
// first.
std::shared_ptr<QvfsxReaderImpl> makeReader(const std::shared_ptr<QvfsxClientMain>& runtime,
                                            const std::shared_ptr<std::string>& path, const OpenInputs& inputs) {
  if (inputs.cacheSet->getReadPolicy() == QvfsxReadPolicy::P2P) {
    // The P2P reader also gets a callback that builds a plain cache reader from the runtime passed
    // to it.
    return std::make_shared<QvfsxP2PReaderImpl>(
        runtime, path, inputs.opContext,
        [](const std::shared_ptr<QvfsxClientMain>& main) { return std::make_shared<QvfsxCacheReaderImpl>(main); });
  }
  return std::make_shared<QvfsxCacheReaderImpl>(runtime);
}

}  // namespace

std::shared_ptr<QvfsxReaderImpl> QvfsxReaderFactory::create(const std::shared_ptr<QvfsxStoreHandleCtx>& ctx,
                                                            const std::shared_ptr<std::string>& path,
                                                            const std::shared_ptr<QvfsxRequestHeaderProto>& header,
                                                            bool columnar) {
  // Without a handle context there is nowhere to put an error, so null is the whole answer.
  if (!ctx) return nullptr;
  auto context = ctx->getQvfsxStoreContext();
  auto runtime = context ? context->getClientMain() : nullptr;
  if (!runtime) {
    ctx->setError(QvfsxErrorCode::kNotInitialized, "Client runtime is nullptr");
    return nullptr;
  }
  const OpenInputs inputs = inputsOf(*ctx);

  auto request = std::make_shared<QvfsxNssCacheFileletOpenRequestProto>();
  request->setPath(path);
  // The header is optional; without one the request carries null header data.
  request->setRequestHeaderData(header ? header->encode() : nullptr);
  auto call = std::make_shared<QvfsxClientOpenObjectCall>(runtime);
  call->setRequestObject(std::make_shared<QvfsxSimpleRequest>(request));
  call->setFileStoreOpContext(inputs.opContext);
  call->setPath(inputs.path);
  call->setCacheSet(inputs.cacheSet);
  call->execute();
  call->waitFinish();
  const auto& outcome = call->getRequestObject();
  if (!call->isSuccess()) {
    // The code and message of the failed open are passed on unchanged.
    ctx->setError(outcome->getErrorCode(), outcome->getErrorMessage());
    return nullptr;
  }

  // The call can succeed and still bring a reply that yields no inode, which counts as corruption
  // and not as a failed open.
  auto inode = QvfsxInodeInfo::convertFrom(QvfsxFileletStatusProto::fromData(outcome->getReplyBytes()));
  if (!inode) {
    ctx->setError(QvfsxErrorCode::kCorrupted, "Open reply is corrupted.");
    return nullptr;
  }
  if (inode->isDir()) {
    ctx->setError(kDirectory, "Give path is a directory");
    return nullptr;
  }
  // Tested only after the open, so a failed open or a directory is reported ahead of a missing
  // cache set. It has to stay before the read context and makeReader, which both dereference the
  // cache set.
  if (!inputs.cacheSet) {
    ctx->setError(QvfsxErrorCode::kNoCacheSet, "No cache set matched");
    return nullptr;
  }

  auto readContext = std::make_shared<QvfsxReadContext>(runtime, inode->getName(), inode, false, true,
                                                        request->getRequestHeader(), inputs.cacheSet->getWritePolicy(),
                                                        inputs.cacheSet->getReadCacheReplica(), columnar);
  // The stream's backend context; without one the context keeps the one its backend path made.
  if (inputs.opContext) readContext->setObjectContext(inputs.opContext);
  auto reader = makeReader(runtime, path, inputs);
  if (auto registry = runtime->getStreamManager()) registry->registerStream(reader);

  // Init reports into a context of its own, so its error can be told apart from anything already
  // in ctx.
  auto initCtx = std::make_shared<QvoHandleCtx>();
  if (reader->init(readContext, initCtx) != 0) {
    // Nothing of a failed open survives: the registration goes, and what init built is closed.
    reader->close();
    // Init can fail by its return value alone; a general I/O error is then set, so that the null
    // result never comes without a reason.
    if (initCtx->isOk()) {
      ctx->setError(QvfsxErrorCode::kIoError, "Failed to initialize the reader");
    } else {
      ctx->setError(initCtx->getErrCode(), initCtx->getErrMsg());
    }
    return nullptr;
  }
  return reader;
}
