/*
 * Opens a path for reading or writing and leaves the stream in _ioContext. For reading, a factory
 * makes the inner reader and the cache strategy picks the facade around it. For writing, an inode
 * comes first, from a namespace create or append or, for a plain object write, from a newly
 * requested id; then a write context and a writer are built on it. A failure leaves its status in
 * ctx and no reader or writer in _ioContext.
 */
#include "call/qvfsx_open_call.h"

#include "call/qvfsx_call_run.h"
#include "call/qvfsx_dht_reader.h"
#include "call/qvfsx_reader.h"
#include "call/qvfsx_reader_factory.h"
#include "call/qvfsx_writer.h"
#include "client/qvfsx_client_main.h"
#include "common/qvfsx_cache_set_info.h"
#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_inode_info.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_io_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/admin/qvfsx_client_admin_calls.h"
#include "corecall/fs/qvfsx_client_fs_calls.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "format/qvfsx_path.h"
#include "readwrite/qvfsx_reader_impl.h"
#include "readwrite/qvfsx_write_context.h"
#include "readwrite/qvfsx_writer_impl.h"

using qvfsx_call::masked;
using qvfsx_call::runtimeOf;
using qvfsx_call::targetOf;
using qvfsx_call::text;

namespace {

// Exported 3001: the append found no file.
constexpr int32_t kNotFoundExported = QvfsxErrorCode::kNotFound - QvfsxErrorCodeParser::kOffset;

// The inode of a create or append reply; a success without a filelet status fails with 13007.
template <typename Call>
void takeInode(const QvfsxCallCommon2::Ctx& ctx, const Call& call, const char* what,
               std::shared_ptr<QvfsxInodeInfo>& inode) {
  // On any failure `inode` stays as it was and ctx holds the error, so callers check ctx before
  // they use the inode.
  if (!qvfsx_call::succeeded(ctx, call)) return;
  auto status = QvfsxFileletStatusProto::fromData(call.getRequestObject()->getReplyBytes());
  auto converted = status ? QvfsxInodeInfo::convertFrom(status) : nullptr;
  if (!converted) {
    QvfsxCallCommon2::setStatus(ctx, QvfsxErrorCode::kCorrupted,
                                text(std::string("Client ") + what + " reply holds no filelet status."));
    return;
  }
  inode = std::move(converted);
}

}  // namespace

QvfsxOpenCall::QvfsxOpenCall() = default;
QvfsxOpenCall::~QvfsxOpenCall() = default;

void QvfsxOpenCall::execute(Ctx ctx) {
  checkAndConvertPath(ctx, _path, _convertedPath);
  if (ctx->hasErr()) return;
  LOG(INFO) << "Receive open call with " << masked(_path) << ", " << _flags;
  // Created before the mode is chosen, so it is non-null even when the open fails later; the
  // status in ctx tells whether it holds a usable stream.
  _ioContext = std::make_shared<QvfsxIOContext>();
  // The flags are compared as whole values, not bit by bit: a read value with any further bit set
  // goes to openWrite unless it equals the other read value.
  if (_flags == kReadFlags || _flags == kReadFlags2) {
    openRead(ctx);
  } else {
    openWrite(ctx);
  }
}

void QvfsxOpenCall::openRead(const Ctx& ctx) {
  const auto& cacheSet = ctx->getCacheSet();
  _ioContext->setPath(_path);
  _ioContext->setFsxPath(ctx->getFsxPath());
  _ioContext->setFileStoreOpContext(ctx->getFileStoreOpContext());
  _ioContext->setCacheSet(cacheSet);
  // The reader factory reads the backend context, parsed path and cache set from here.
  ctx->setQvfsxIOContext(_ioContext);
  auto reader = QvfsxReaderFactory::create(ctx, _convertedPath, ctx->getHeader(), _columnar);
  // The factory can fail in two ways: with an error in ctx, or with a null reader and no error,
  // which is reported as kNotInitialized.
  if (ctx->hasErr() || !reader) {
    const int32_t code = ctx->hasErr() ? ctx->getErrCode() : QvfsxErrorCode::kNotInitialized;
    setStatus(ctx, code, ctx->hasErr() ? ctx->getErrMsg() : text("Reader is not initialized."));
    // A reader returned along with an error gets no facade, so nothing later would close it.
    if (reader) reader->close();
    return;
  }
  ctx->setPath(_convertedPath);
  auto store = ctx->getQvfsxStoreContext();
  // -1 stands for a missing cache set.
  const int strategy = cacheSet ? static_cast<int>(cacheSet->getCacheStrategy()) : -1;
  if (strategy == static_cast<int>(QvfsxCacheStrategy::DHT)) {
    // This facade can work without a known file length and learns it on demand; the one below
    // relies on the length its inner reader reports.
    auto facade = std::make_shared<QvfsxDHTReader>(store);
    facade->setReader(std::move(reader));
    _ioContext->setReader(std::move(facade));
  } else if (strategy == static_cast<int>(QvfsxCacheStrategy::DISTRIBUTED) ||
             strategy == static_cast<int>(QvfsxCacheStrategy::LOCAL_CACHE)) {
    auto facade = std::make_shared<QvfsxReader>(store);
    facade->setReader(std::move(reader));
    _ioContext->setReader(std::move(facade));
  } else {
    // No facade fits a strategy the open-object call would have refused; the stream goes again.
    reader->close();
    setStatus(ctx, QvfsxErrorCode::kInvalidArgument, text("Invalid cache set strategy: " + std::to_string(strategy)));
  }
}

void QvfsxOpenCall::openWrite(const Ctx& ctx) {
  const auto& cacheSet = ctx->getCacheSet();
  if (!cacheSet) {
    setStatus(ctx, QvfsxErrorCode::kNoCacheSet, text("No cache set matched"));
    return;
  }
  // Nothing would carry the data: refused before the namespace or the backend sees the file.
  if (cacheSet->getWritePolicy() == QvfsxWritePolicy::WRITE_ASYNC) {
    setStatus(ctx, QvfsxErrorCode::kNotSupported, text("WRITE_ASYNC not supported"));
    return;
  }
  const bool appendBit = (_flags & kAppendBit) != 0;
  const auto& fsxPath = ctx->getFsxPath();
  std::shared_ptr<QvfsxInodeInfo> inode;
  // An object path opened without the append bit skips the namespace and just gets an id.
  // Everything else, a missing parsed path included, goes through create or append.
  if (!fsxPath || !fsxPath->isObjectPath() || appendBit) {
    if (appendBit) {
      append(ctx, inode);
      if (!ctx->isOk()) {
        // Only a missing file, together with the create bit, turns an append into a create. Any
        // other append error ends the open with that error.
        if (ctx->getErrCode() != kNotFoundExported || (_flags & kCreateBit) == 0) return;
        // Without this, the append's error would still be in ctx after a successful create, and
        // the isOk check below would give up.
        ctx->clear();
        create(ctx, inode);
      }
    } else {
      create(ctx, inode);
    }
    if (!ctx->isOk()) return;
  } else {
    newObjectInode(ctx, inode);
    if (!ctx->isOk()) return;
  }
  // The inode can be used without a null test because each branch above returns unless ctx is ok,
  // and an ok branch has set it.
  if (inode->isDir()) {
    setStatus(ctx, QvfsxErrorCode::kIsDirectory, text("Give path is a directory"));
    return;
  }

  auto writeContext = std::make_shared<QvfsxWriteContext>(
      inode->getName(), inode, _checksumInfo, ctx->getHeader(), _flags, _permission, _createParent, kReplication,
      kBlockSize, inode->getId(), cacheSet->getWritePolicy(), cacheSet->getWriteCacheReplica());
  writeContext->setObjectContext(ctx->getFileStoreOpContext());
  writeContext->setAppend(appendBit);
  // The real path and the URI are passed on only for a URI that starts with "vos", while the
  // destination key depends on its own presence alone. With another URI and all three given, just
  // the key reaches the write context.
  const bool vosUri = QvoStrUtil::startsWith(_magicWriterUri, "vos");
  if (!QvoStrUtil::isEmpty(_magicWriterRealPath) && vosUri) writeContext->setMagicWriterRealPath(_magicWriterRealPath);
  if (!QvoStrUtil::isEmpty(_magicWriterDestinationKey)) {
    writeContext->setMagicWriterDestinationKey(_magicWriterDestinationKey);
  }
  if (!QvoStrUtil::isEmpty(_magicWriterUri) && vosUri) writeContext->setMagicWriterUri(_magicWriterUri);

  auto writer = std::make_shared<QvfsxWriterImpl>(runtimeOf(ctx));
  // Keeps the errors of init apart from ctx. They are exported below only when init returns
  // non-zero, and a failure without an error of its own becomes kIoError.
  auto scratch = std::make_shared<QvoHandleCtx>();
  if (writer->init(writeContext, scratch) != 0) {
    if (scratch->hasErr()) {
      setStatus(ctx, scratch->getErrCode(), scratch->getErrMsg());
    } else {
      setStatus(ctx, QvfsxErrorCode::kIoError, text("Failed to initialize writer for " + masked(inode->getName())));
    }
    return;
  }
  // Reached only after init succeeded, so _ioContext never gets a writer that could not start.
  auto facade = std::make_shared<QvfsxWriter>(ctx->getQvfsxStoreContext());
  facade->setWriterImpl(std::move(writer));
  _ioContext->setWriter(std::move(facade));
  _ioContext->setPath(_path);
  _ioContext->setFsxPath(fsxPath);
  _ioContext->setFileStoreOpContext(ctx->getFileStoreOpContext());
  _ioContext->setCacheSet(cacheSet);
  _ioContext->setRequestHeader(ctx->getHeader());
}

void QvfsxOpenCall::create(const Ctx& ctx, std::shared_ptr<QvfsxInodeInfo>& inode) {
  auto table = std::make_shared<QvfsxNssFileletCreateRequestProto>();
  table->setPath(_convertedPath);
  table->setPerm(_permission);
  table->setCreateParent(_createParent);
  // The full open flags travel with the request, also when this create follows an append that
  // found no file.
  table->setFlag(_flags);
  table->setRequestHeaderData(qvfsx_call::encoded(ctx->getHeader()));
  auto call = qvfsx_call::run<QvfsxClientCreateCall>(runtimeOf(ctx), table, targetOf(ctx));
  takeInode(ctx, *call, "create", inode);
}

// Sends just the path and the header: permission, parent creation and flags go with create alone.
void QvfsxOpenCall::append(const Ctx& ctx, std::shared_ptr<QvfsxInodeInfo>& inode) {
  auto table = std::make_shared<QvfsxNssFileletAppendRequestProto>();
  table->setPath(_convertedPath);
  table->setRequestHeaderData(qvfsx_call::encoded(ctx->getHeader()));
  auto call = qvfsx_call::run<QvfsxClientAppendCall>(runtimeOf(ctx), table, targetOf(ctx));
  takeInode(ctx, *call, "append", inode);
}

// Builds an inode in memory from the converted path and an id fetched by a call. openWrite needs
// the name and the id for its write context; no other field is set here.
void QvfsxOpenCall::newObjectInode(const Ctx& ctx, std::shared_ptr<QvfsxInodeInfo>& inode) {
  VLOG(99) << "Object path " << masked(_convertedPath) << " create, do not call ns create";
  auto table = std::make_shared<QvfsxNssCacheGetInodeIdRequestProto>();
  table->setRequestHeaderData(makeHeaderData(ctx->getQvfsxStoreContext()));
  // The inode-id call reads nothing but its request.
  auto call = qvfsx_call::run<QvfsxClientGetInodeIdCall>(runtimeOf(ctx), table, {});
  if (!qvfsx_call::succeeded(ctx, *call)) return;
  auto reply = QvfsxNssCacheGetInodeIdReplyProto::fromData(call->getRequestObject()->getReplyBytes());
  if (!reply) {
    setStatus(ctx, QvfsxErrorCode::kCorrupted, text("Client get inodeId reply corrupted."));
    return;
  }
  _inodeId = reply->getInodeId();
  // An empty id would give every such file the same blocklet ids.
  if (QvoStrUtil::isEmpty(_inodeId)) {
    setStatus(ctx, QvfsxErrorCode::kTryAgain, text("Client get inodeId nullptr."));
    return;
  }
  auto fresh = std::make_shared<QvfsxInodeInfo>();
  fresh->setName(_convertedPath);
  fresh->setId(_inodeId);
  inode = std::move(fresh);
}
