/*
 * Writes a file from front to back as a chain of blocks. Appended bytes are cut at blockLimit and
 * passed to a block writer, which is created when the first chunk of a block arrives and closed
 * when the block is full. A flush makes the length known to the server, and close ends the last
 * block and completes the file. open comes first, followed by initAppend for an existing file.
 * Path, position, lease and stored failure live in the inherited QvfsOutputStreamFields, whose run
 * wraps the append and flush work.
 */
#include "core/io/qvfs_file_output_stream_impl.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/common/qvfs_store_system.h"
#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_status.h"
#include "ccapi/qvfs_url.h"
#include "core/http/qvfs_http_options.h"
#include "core/io/qvfs_block_writer.h"
#include "core/io/qvfs_lease_renewer.h"
#include "core/io/qvfs_output_stream_state.h"
#include "core/meta/call/qvfs_file_write_calls.h"
#include "core/storage/qvfs_located_block.h"
#include "core/vev2_glog.h"

namespace {
constexpr int32_t kCloudBackend = 1;
}  // namespace

// Adds the block-level state to the inherited stream fields. Outside a call, bytesInBlock must
// stay below blockLimit, or appendInternal has no room to cut the next chunk from.
struct QvfsFileOutputStreamImpl::Impl : QvfsOutputStreamFields {
  int64_t bytesInBlock = 0;
  // The position at the last successful fsync call; when it equals position, a flush has nothing
  // to do.
  int64_t flushedLength = 0;
  // The block located last, also after its writer is gone: the next add-block call names it as the
  // previous block and close sends it with the completion. Null in a new file without data.
  std::shared_ptr<QvfsLocatedBlock> currentBlock;
  std::shared_ptr<QvfsBlockWriter> blockWriter;
  // Starts as kPlainBlockLimit, may be changed by setFirstBlockLimit, and becomes blockSize after
  // the first flush that had something to send.
  int64_t blockLimit = kPlainBlockLimit;
  // Set by that same flush and not set back here. It chooses how new block writers are built and
  // whether a flush keeps the writer open.
  bool composed = false;
  // Asks the first chunk to continue the file's existing last block; used for one attempt only.
  bool appendExistBlock = false;

  Impl() : QvfsOutputStreamFields("QvfsFileOutputStreamImpl: stream is not opened.") {}

  // Puts the current block's token into the stream's httpOptions, which the block writers are
  // given. It therefore runs after the block is known and before its writer is built. Without a
  // token or password the header is left as it was.
  void useBlockToken() {
    if (!currentBlock || !currentBlock->getToken()) return;
    const auto& password = currentBlock->getToken()->getPassword();
    if (password && !password->empty()) httpOptions->setString(QvfsConstant::BLOCK_TOKEN_HEADER, *password);
  }

  // Gets a new block from the server, linked to the previous one. currentBlock is replaced only
  // after a complete reply, so on failure it still names the old block.
  void locateNextBlock(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    QvfsAddBlockCall call(httpOptions);
    call.setPath(path);
    call.setFileId(fileStatus->getFileId());
    if (currentBlock) call.setPrevious(currentBlock->getBlock());
    call.setBackendType(kCloudBackend);
    call.execute(ctx);
    if (!ctx->isOk()) return;
    const auto& reply = call.getResponse();
    // A successful reply may still lack the block, and a writer cannot be built without it.
    if (!reply->getExtendedBlock()) {
      ctx->setQvfsStatus(QvfsStatus::IOError("addBlock answered without a block"));
      return;
    }
    auto block = std::make_shared<QvfsLocatedBlock>(reply->getExtendedBlock(), nullptr);
    block->setStartOffset(reply->getStartOffset());
    block->setToken(reply->getBlockToken());
    currentBlock = block;
    LOG(INFO) << "locateNextBlock: " << currentBlock->toString();
  }

  // Passes one chunk, which must fit into the current block, to its writer and creates that writer
  // if there is none. A writer is stored in blockWriter only after its init succeeded, so a failed
  // init leaves no half-ready writer behind.
  void appendChunkToPacket(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* data, int64_t length) {
    if (!blockWriter && appendExistBlock) {
      // Cleared before the attempt, so that whatever the outcome the old block is not tried again.
      appendExistBlock = false;
      useBlockToken();
      auto writer = std::make_shared<QvfsBlockAppendWriter>(config, backend, currentBlock, httpOptions, storageClass,
                                                            path);
      writer->init(ctx);
      if (ctx->isOk()) {
        blockWriter = writer;
      } else if (ctx->getQvfsStatus()->isNotSupported()) {
        // Not being able to extend the old block is no error: the code goes on to locate a new
        // block, with the old one as its previous block.
        ctx->clear();
      } else {
        return;
      }
    }
    if (!blockWriter) {
      locateNextBlock(ctx);
      if (!ctx->isOk()) return;
      // The new block brings its own token, which has to replace the former one before the writer
      // takes the options.
      useBlockToken();
      auto writer = std::make_shared<QvfsBlockNormalWriter>(config, backend, currentBlock, httpOptions, storageClass,
                                                            composed);
      writer->init(ctx);
      if (!ctx->isOk()) return;
      blockWriter = writer;
    }
    blockWriter->write(ctx, data, length);
  }

  void closePipeline(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    state.closePipeline(ctx, blockWriter, bytesInBlock);
  }

  // Splits the data at block borders. With a blockLimit of 100, 70 bytes already in the block and
  // 150 to append, the chunks are 30, 100 and 20; the first two each fill a block and close it,
  // and 20 bytes remain in the third.
  void appendInternal(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* data, int64_t length) {
    int64_t done = 0;
    while (done < length) {
      const int64_t chunk = std::min(length - done, blockLimit - bytesInBlock);
      appendChunkToPacket(ctx, data + done, chunk);
      if (!ctx->isOk()) return;
      bytesInBlock += chunk;
      done += chunk;
      if (bytesInBlock == blockLimit) {
        // The loop depends on this call to bring bytesInBlock back below the limit; otherwise the
        // next chunk would have length 0 and the loop would not end.
        closePipeline(ctx);
        if (!ctx->isOk()) return;
      }
    }
    // Advances only when the whole range was accepted, so a failed append leaves position where it
    // was.
    position += length;
  }

  // Ends or flushes the open block, then reports the last block's length to the server with an
  // fsync call. The block step comes first, because the reported length should cover bytes the
  // block writer has already sent.
  void flushInternal(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    if (position == flushedLength) {
      VLOG(99) << "No additional data since last flush";
      return;
    }
    if (blockWriter) {
      if (composed) {
        // A composed block can be flushed and still take more data, so its writer and bytesInBlock
        // stay.
        blockWriter->flush(ctx);
        if (!ctx->isOk()) {
          LOG(WARNING) << "Failed to flush composed block: " << ctx->getQvfsStatus()->toString();
          return;
        }
      } else {
        // A normal block is finished by closing it; the next chunk then locates a new block, even
        // if this one was far from full.
        blockWriter->close(ctx);
        if (!ctx->isOk()) {
          LOG(WARNING) << "Failed to close normal block: " << ctx->getQvfsStatus()->toString();
          return;
        }
        blockWriter.reset();
        bytesInBlock = 0;
      }
    }
    QvfsFsyncFileCall call(httpOptions);
    call.setPath(path);
    call.setFileId(static_cast<int64_t>(fileStatus->getFileId()));
    call.setLastBlockLength(currentBlock ? currentBlock->getNumBytes() : 0);
    call.execute(ctx);
    if (!ctx->isOk()) return;
    // Only after the fsync call succeeded do later blocks become composed and limited to
    // blockSize, and flushedLength moves along, so a failed flush is not later taken for one with
    // nothing to do.
    blockLimit = blockSize;
    composed = true;
    flushedLength = position;
  }

  // Turns the stream into a closed one. Afterwards getPath and getFs return null and the block
  // size is 0, while flag, permission and createParent keep their values.
  void reset() {
    closed = true;
    blockSize = bytesInBlock = position = flushedLength = 0;
    replication = 0;
    blockWriter.reset();  // a writer left after a failed close takes what it staged with it
    config.reset();
    storeSystem.reset();
    currentBlock.reset();
    path.reset();
    state.clear();
  }
};

QvfsFileOutputStreamImpl::QvfsFileOutputStreamImpl() : _impl(std::make_shared<Impl>()) {}
QvfsFileOutputStreamImpl::~QvfsFileOutputStreamImpl() = default;

// Unlisted policies give an empty string, not null, so the result can be dereferenced without a
// check, as initAppend does when logging. Different policies may share a class: 67 and 80 both
// give Archive.
std::shared_ptr<std::string> QvfsFileOutputStreamImpl::getStorageClassFromPolicy(int32_t policy) {
  switch (policy) {
    case 66: return std::make_shared<std::string>("IA");
    case 67:
    case 80: return std::make_shared<std::string>("Archive");
    case 68:
    case 81: return std::make_shared<std::string>("ColdArchive");
    case 69:
    case 82: return std::make_shared<std::string>("DeepColdArchive");
    default: return std::make_shared<std::string>();
  }
}

void QvfsFileOutputStreamImpl::open(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                    const std::shared_ptr<QvfsStoreSystem>& fs,
                                    const std::shared_ptr<std::string>& path,
                                    const std::shared_ptr<QvfsFileStatus>& fileStatus, int32_t flag,
                                    int16_t permission, bool createParent, int32_t replication, int64_t blockSize,
                                    const std::shared_ptr<QvoOperationOptions>& options) {
  auto& d = *_impl;
  if (!d.openFields(ctx, fs, path, fileStatus, flag, permission, createParent, replication, blockSize, options)) {
    // A failed open ends in the closed state, with no half-filled fields left.
    d.reset();
  }
  d.logOpen();
}

// Continues an existing file: the values open took from the caller give way to those of the file's
// status, which must not be null. It runs after open, as the threshold comes from the
// configuration stored there.
void QvfsFileOutputStreamImpl::initAppend(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                          const std::shared_ptr<std::string>& path,
                                          const std::shared_ptr<QvfsFileStatus>& fileStatus,
                                          const std::shared_ptr<QvfsLocatedBlock>& lastBlock) {
  (void)ctx;
  (void)path;
  auto& d = *_impl;
  const int64_t threshold = d.config ? d.config->getAppendThresholdSize() : 0;
  d.currentBlock = lastBlock;
  d.closed = false;
  d.fileStatus = fileStatus;
  d.blockSize = fileStatus->getBlockSize();
  // Both start at the existing length, so a flush before any append sends nothing.
  d.position = d.flushedLength = fileStatus->getLen();
  d.storageClass = getStorageClassFromPolicy(fileStatus->getStoragePolicy());
  // The last block is continued only while it is shorter than the threshold. With a threshold of
  // 1000, a last block of 400 is extended, while one of 1000 stays as it is and new data starts a
  // new block; a threshold of 0 turns this off.
  d.appendExistBlock = threshold > 0 && lastBlock && lastBlock->getBlock() && lastBlock->getNumBytes() >= 0 &&
                       lastBlock->getNumBytes() < threshold;
  LOG(INFO) << "append " << d.pathText() << " size " << d.position << " blockSize " << d.blockSize
            << " storageClass " << *d.storageClass << ", appendExistBlock: " << (d.appendExistBlock ? 1 : 0);
}

void QvfsFileOutputStreamImpl::append(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* data,
                                      int64_t length) {
  auto& d = *_impl;
  VLOG(99) << "append file " << d.pathText() << " size is " << length << ", offset " << d.position << " next pos "
           << (d.position + length);
  // Null data is refused even when the length is 0.
  if (data == nullptr || length < 0) {
    ctx->setQvfsStatus(QvfsStatus::InvalidArgument("Invalid parameter."));
    return;
  }
  d.run(ctx, [&] { d.appendInternal(ctx, data, length); });
}

// A positional write is accepted only at the current end, where it equals an append; the refusal
// changes nothing in the stream.
void QvfsFileOutputStreamImpl::write(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t position,
                                     const char* data, int64_t length) {
  if (position != _impl->position) {
    ctx->setQvfsStatus(
        QvfsStatus::NotSupported("position write is not supported due to the file being created not random write"));
    return;
  }
  append(ctx, data, length);
}

void QvfsFileOutputStreamImpl::flush(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  auto& d = *_impl;
  VLOG(99) << "flush file " << d.pathText() << " at offset " << d.position;
  d.run(ctx, [&] { d.flushInternal(ctx); });
}

// Does the same work as flush.
void QvfsFileOutputStreamImpl::sync(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  auto& d = *_impl;
  VLOG(99) << "sync file " << d.pathText() << " at offset " << d.position;
  d.run(ctx, [&] { d.flushInternal(ctx); });
}

void QvfsFileOutputStreamImpl::tell(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t& position) {
  if (_impl->checkStatus(ctx)) position = _impl->position;
}

void QvfsFileOutputStreamImpl::seek(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t position) {
  // Seeking to where the stream already stands succeeds and does nothing.
  if (position == _impl->position) return;
  ctx->setQvfsStatus(
      QvfsStatus::NotSupported("seek is not supported due to the file being created not random write"));
}

// Ends the last block and completes the file, unless an earlier failure is stored; then it reports
// that failure and completes nothing. Either way the lease is released and the state reset, so a
// second close returns at once and leaves ctx alone.
void QvfsFileOutputStreamImpl::close(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  auto& d = *_impl;
  if (d.closed) return;
  const QvfsStatusPtr failed = d.state.failure();
  if (!failed->isOk()) {
    ctx->setQvfsStatus(failed);
  } else {
    // The last block has to be finished before the completion call, which names it as the file's
    // final block.
    d.closePipeline(ctx);
    if (ctx->isOk()) {
      QvfsCompleteFileCall call(d.httpOptions);
      call.setPath(d.path);
      call.setFileId(static_cast<int64_t>(d.fileStatus->getFileId()));
      if (d.currentBlock) call.setBlock(d.currentBlock->getBlock());
      call.execute(ctx);
      // The call itself may succeed while its result says the file was not completed.
      if (ctx->isOk() && !call.getResponse()->getResult()) {
        ctx->setQvfsStatus(QvfsStatus::IOError("Failed to complete file"));
      }
    }
  }
  d.lease.release();
  VLOG(99) << "close file " << d.pathText() << " for write with length " << d.position;
  // Comes last, since it drops the path and position that the log line prints.
  d.reset();
}

std::string QvfsFileOutputStreamImpl::toString() const {
  const auto& path = _impl->path;
  // Also the answer after close, because reset drops the path.
  if (!path || path->empty()) return "QvfsOutputStream (not opened)";
  return "QvfsOutputStream for path " + *path;
}

std::shared_ptr<QvfsStoreSystem> QvfsFileOutputStreamImpl::getFs() const { return _impl->storeSystem; }
std::shared_ptr<std::string> QvfsFileOutputStreamImpl::getPath() const { return _impl->path; }
int16_t QvfsFileOutputStreamImpl::getPermission() const { return _impl->permission; }
int32_t QvfsFileOutputStreamImpl::getFlag() const { return _impl->flag; }
bool QvfsFileOutputStreamImpl::getCreateParent() const { return _impl->createParent; }
int32_t QvfsFileOutputStreamImpl::getReplication() const { return _impl->replication; }
int64_t QvfsFileOutputStreamImpl::getBlockSize() const { return _impl->blockSize; }

void QvfsFileOutputStreamImpl::setFirstBlockLimit(int64_t limit) {
  // Ignored once the stream is composed, as blocks are then limited to blockSize; zero and
  // negative limits are ignored as well.
  if (limit > 0 && !_impl->composed) _impl->blockLimit = limit;
}

// Stores a failure from outside the stream's own calls. close looks at the stored failure first
// and then does not complete the file.
void QvfsFileOutputStreamImpl::setError(const std::shared_ptr<QvfsStatus>& status) {
  _impl->state.setFailure(status);
}
