#include <cstdint>
#include <string>

#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_system.h"
#include "ccapi/io/qvfs_io_context.h"
#include "ccapi/io/qvfs_stream_calls.h"
#include "ccapi/meta/qvfs_meta_call_frame.h"
#include "ccapi/qvfs_status.h"
#include "ccapi/qvfs_util.h"
#include "core/io/qvfs_file_input_stream.h"
#include "core/io/qvfs_file_output_stream.h"
#include "core/io/qvfs_reader.h"
#include "core/qvcom_util.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kNoDataEndpoint =
    "no data endpoint is known for the namespace's block data: set fs.wyke.data.endpoint (the service names none)";

void countOpen(const char* counter) {
  const std::shared_ptr<QvoMetricsService>& metrics = QvoStoreCore::getInstance().getMetricsService();
  if (metrics != nullptr && metrics->getMetricsLevel() > 0) metrics->incCounter(QvoMetricsType::STATIC, counter, {}, 1);
}

// Whether the reader or writer (`what`) came back; else the open's failure, in ctx.
bool opened(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, bool made, const std::string& what) {
  if (!ctx->isOk()) {
    ctx->setError(ctx->getErrCode(),
                  "open " + what + " failed, internal error:" + QvoStrUtil::toStrAllowingEmtpy(ctx->getErrMsg()));
    return false;
  }
  if (!made) {
    ctx->setError(QvoStatusCode::IO_ERROR, "open " + what + " failed, " + what + " is null");
    return false;
  }
  return true;
}

}  // namespace

void QvfsOpenCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsMetaCallFrame frame(ctx, _options);
  if (!frame.ok()) return;
  QvfsMetaCallFrame::Target at;
  if (!frame.resolve(_options->getPath(), &at)) return;
  if (QvoStrUtil::isEmpty(at.path)) {
    LOG(ERROR) << "open path is empty." << QvfsMetaCallFrame::text(_options->getPath());
    frame.ctx()->setError(QvoStatusCode::INVALID_ARGUMENT, "open path is empty.");
    return;
  }
  std::shared_ptr<std::string> uuid;
  if (_options->contains(kUuidKey)) {
    uuid = std::make_shared<std::string>(_options->getString(kUuidKey, ""));
  } else {
    uuid = QvfsUtil::getUuid();
  }
  const int32_t flags = _options->getFlags();
  if (flags < 1 || flags > kMaxFlags) {
    frame.ctx()->setError(QvoStatusCode::NOT_SUPPORTED, "open flags not supported");
    return;
  }
  QvfsResolveSymlinkOpType mode = RESOLVE_ALL;
  if ((flags & kReadBits) == 0) mode = _options->isCreateParent() ? RESOLVE_ANY_MAY_BE_MISSING : RESOLVE_LAST_MAY_BE_MISSING;
  frame.run(_result, at.path, mode,
            [&](const QvoSharedString& path) { return openStream(frame.ctx(), path, uuid); });
}

std::shared_ptr<QvoIOContext> QvfsOpenCall::openStream(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                                       const std::shared_ptr<std::string>& path,
                                                       const std::shared_ptr<std::string>& uuid) {
  const int32_t flags = _options->getFlags();
  auto stream = std::make_shared<QvfsIOContext>();
  if ((flags & kReadBits) != 0) {
    std::shared_ptr<QvfsReader> reader = openReader(ctx, path, uuid);
    if (!opened(ctx, reader != nullptr, "reader")) return nullptr;
    stream->setReader(reader);
  } else if ((flags & kWriteBits) != 0) {
    std::shared_ptr<QvfsWriter> writer = openWriter(ctx, path, uuid);
    if (!opened(ctx, writer != nullptr, "writer")) return nullptr;
    stream->setWriter(writer);
  }
  stream->setUUID(uuid);
  return stream;
}

std::shared_ptr<QvfsReader> QvfsOpenCall::openReader(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                                     const std::shared_ptr<std::string>& path,
                                                     const std::shared_ptr<std::string>& uuid) {
  auto store = std::dynamic_pointer_cast<QvfsStoreSystem>(ctx->getStoreSystem().lock());
  auto storeContext = ctx->getQvfsStoreContext();
  const int32_t flags = _options->getFlags();
  const bool verify =
      _options->isVerifyChecksum() || (storeContext != nullptr && storeContext->isReaderVerifyChecksum());
  const char* shown = QvfsMetaCallFrame::text(path);
  VLOG(3) << "openReader path " << shown << " flags " << flags << " verifyChecksum " << verify;
  CommonTimer timer;
  if (store == nullptr) {
    ctx->setQvfsStatus(QvfsStatus::Corruption("Not valid Wyke Store"));
    return nullptr;
  }
  auto input = std::make_shared<QvfsFileInputStream>();
  input->open(ctx, store, path, verify, _options, uuid);
  if (!ctx->isOk()) return nullptr;
  auto reader = std::make_shared<QvfsReader>(input);
  VLOG(3) << "Successfully openReader path " << shown << " flag " << flags << " verifyChecksum " << verify << " dur "
          << timer.elapsed2();
  countOpen("tarvosdk_read_stream_open_count");
  return reader;
}

int32_t QvfsOpenCall::outputStreamFlags(int32_t flags) {
  if ((flags & kWriteOnly) == 0) return flags;
  const int32_t out = flags & ~kWriteOnly;
  return (out & kWriteBits) == 0 ? (out | kCreate) : out;
}

std::shared_ptr<QvfsWriter> QvfsOpenCall::openWriter(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                                     const std::shared_ptr<std::string>& path,
                                                     const std::shared_ptr<std::string>& uuid) {
  auto store = std::dynamic_pointer_cast<QvfsStoreSystem>(ctx->getStoreSystem().lock());
  // Block data written to a store nobody named would fail only at close, after every write was
  // answered as done.
  auto storeContext = ctx->getQvfsStoreContext();
  auto info = storeContext != nullptr ? storeContext->getNamespaceInfo() : nullptr;
  if (info != nullptr && !info->dataEndpointKnown) {
    LOG(WARNING) << kNoDataEndpoint << " (" << QvfsMetaCallFrame::text(path) << ")";
    ctx->setError(QvoStatusCode::INVALID_OPTION, kNoDataEndpoint);
    return nullptr;
  }
  const int32_t flags = _options->getFlags();
  const int16_t permission = _options->getPermission();
  bool createParent = _options->isCreateParent();
  int32_t replication = static_cast<int32_t>(_options->getReplication());
  const int64_t blockSize = _options->getInt64(kBlockSizeKey, kDefaultBlockSize);
  // The map is ordered by key; the create-parent and replication keys replace the record's values
  // for the output stream only.
  for (const auto& [key, value] : _options->getAll()) {
    if (key == kCreateParentKey) {
      createParent = _options->getBool(kCreateParentKey, true);
    } else if (key == kReplicationKey) {
      replication = _options->getInt32(kReplicationKey, 1);
    } else {
      VLOG(99) << "unknown options " << key << ":" << (QvoOptions::isSecretKey(key) ? std::string("***") : value);
    }
  }
  const char* shown = QvfsMetaCallFrame::text(path);
  VLOG(3) << "openWriter path " << shown << " flags " << flags << " createParent " << createParent << " replication "
          << replication << " blockSize " << blockSize;
  CommonTimer timer;
  auto output = std::make_shared<QvfsFileOutputStream>();
  output->open(ctx, store, path, outputStreamFlags(flags), permission, createParent, replication, blockSize, _options,
               uuid);
  if (!ctx->isOk()) return nullptr;
  countOpen("tarvosdk_write_stream_open_count");
  auto writer = std::make_shared<QvfsWriter>(output);
  VLOG(3) << "Successfully openWriter path " << shown << " flags " << flags << " createParent " << createParent
          << " replication " << replication << " blockSize " << blockSize << " dur " << timer.elapsed2();
  return writer;
}
