#include "core/io/qvdc_flushable_writer.h"

#include <algorithm>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/io/qvdc_blocklet.h"
#include "core/io/qvdc_common_writer.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/qvcom_file_util.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvdc_utils.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

std::shared_ptr<QvoIOBuffer> acquireBuffer(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int64_t size,
                                           QvoPage::STATE state) {
  auto options = std::make_shared<QvoOptions>();
  options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(state));
  return QvoStoreCore::getInstance().getIOBufferService()->acquire(ctx, size, options);
}

}  // namespace

QvdcFlushableWriter::QvdcFlushableWriter(std::shared_ptr<QvdcObjectHttpOptions> options,
                                         std::shared_ptr<QvdcStoreConfig> config, int64_t largePartThreshold,
                                         int64_t estimatedMaxFileLength, int64_t existingLength)
    : _options(std::move(options)),
      _config(std::move(config)),
      _blockletSize(_config && _config->getBlockletSize() > 0 ? _config->getBlockletSize()
                                                               : QvdcCommonWriter::kDefaultBlockletSize),
      _largePartThreshold(largePartThreshold),
      _estimatedMaxFileLength(estimatedMaxFileLength),
      _tmpDirs(_config ? _config->getTmpDataDirs() : std::make_shared<std::vector<StrPtr>>()),
      _length(existingLength) {
  if (existingLength != 0) {
    _flushed = true;
  } else {
    _commonWriter = newCommonWriter();
  }
}

QvdcFlushableWriter::~QvdcFlushableWriter() = default;

std::shared_ptr<QvdcCommonWriter> QvdcFlushableWriter::newCommonWriter() const {
  return std::make_shared<QvdcCommonWriter>(_options, _config, _largePartThreshold, _estimatedMaxFileLength);
}

void QvdcFlushableWriter::init(const CtxPtr& ctx, StrPtr path, StrPtr storageClass, StrPtr checksum2,
                               bool createParent, StrPtr uuid) {
  _path = path;
  if (!QvdcCommonWriter::isUuidForm(uuid)) uuid = QvdcUtils::getUuid();
  _uuid = uuid;
  _storageClass = QvoStrUtil::isEmpty(storageClass) ? nullptr : storageClass;
  _checksum2 = QvoStrUtil::isEmpty(checksum2) ? nullptr : checksum2;
  _createParent = createParent;
  if (_length == 0) _commonWriter->init(ctx, _path, _storageClass, _checksum2, _createParent, _uuid);
}

void QvdcFlushableWriter::write(const CtxPtr& ctx, const char* data, int64_t length) {
  if (_failed) return ctx->setError(4115, "Writer has already failed");
  if (length == 0) return;
  if (!_flushed) {
    _commonWriter->write(ctx, data, length);
    // A write the common writer refused is not part of the object.
    if (ctx->isOk()) _length += length;
    return;
  }
  restage(ctx);
  if (!ctx->isOk()) {
    _failed = true;
    return;
  }
  _commonWriter->write(ctx, data, length);
  if (!ctx->isOk()) {
    _failed = true;
    return;
  }
  _flushed = false;
  _length += length;
}

void QvdcFlushableWriter::restage(const CtxPtr& ctx) {
  auto local = readToLocal(ctx);
  if (!ctx->isOk()) return;
  QvdcBlockletReader reader;
  if (reader.open(local) != 0) {
    return ctx->setError(4116, "Failed to open local path " + *local + " for upload");
  }
  _commonWriter = newCommonWriter();
  _commonWriter->init(ctx, _path, _storageClass, _checksum2, _createParent, _uuid);
  std::shared_ptr<QvoIOBuffer> buffer;
  std::shared_ptr<std::string> page;
  if (ctx->isOk()) buffer = acquireBuffer(ctx, _blockletSize, QvoPage::UPLOADING);
  if (ctx->isOk() && buffer) page = buffer->getPageData(ctx);
  if (ctx->isOk() && !page) ctx->setError(1000, "page is null when get buffer");
  int64_t offset = 0;
  while (ctx->isOk() && offset < _length) {
    int64_t n = std::min(_blockletSize, _length - offset);
    int64_t got = reader.read(page->data(), offset, static_cast<uint64_t>(n));
    if (got <= 0) {
      ctx->setError(4116, "Failed to read local path " + *local + " for upload");
      break;
    }
    _commonWriter->write(ctx, page->data(), got);
    offset += got;
  }
  reader.close();
  QvcomFileUtil::deleteFile(local->c_str());
}

StrPtr QvdcFlushableWriter::readToLocal(const CtxPtr& ctx) {
  if (!_tmpDirs || _tmpDirs->empty()) {
    ctx->setError(4115, "Failed to open local path, no temporary directory is configured");
    return nullptr;
  }
  auto blocklet = std::make_shared<QvdcBlockletWriter>();
  size_t index = static_cast<size_t>(currentTimeMillis()) % _tmpDirs->size();
  auto local = getLocalPath(index);
  if (!local || blocklet->open(local, _length) != 0) {
    std::string shown = local ? *local : QvoStrUtil::toStrAllowingEmtpy((*_tmpDirs)[index]);
    LOG(WARNING) << "Failed to open local path " << shown << ", maybe disk error.";
    ctx->setError(4115, "Failed to open local path " + shown + ", maybe disk error");
    return nullptr;
  }
  auto fail = [&](int32_t code, const std::string& message) -> StrPtr {
    blocklet->closeDelete();
    if (code != 0) ctx->setError(code, message);
    return nullptr;
  };
  auto url = std::make_shared<QvdcUrl>(_path);
  auto parseCtx = std::make_shared<QvdcStoreHandleCtx>();
  url->init(parseCtx);
  if (!parseCtx->isOk()) return fail(parseCtx->getErrCode(), QvoStrUtil::toStrAllowingEmtpy(parseCtx->getErrMsg()));
  auto buffer = acquireBuffer(ctx, _blockletSize, QvoPage::READING);
  if (!buffer || !ctx->isOk()) return fail(0, "");
  auto page = buffer->getPageData(ctx);
  if (!page) return fail(0, "");
  int64_t offset = 0;
  while (offset < _length) {
    int64_t n = std::min(_blockletSize, _length - offset);
    QvdcGetObjectInnerCall get(_options);
    get.setBucket(url->getBucket());
    get.setObject(url->getObjectKey());
    get.setOffset(offset, n);
    get.setRespBodyView(page->data(), static_cast<uint64_t>(n));
    auto g = std::make_shared<QvdcStoreHandleCtx>();
    get.execute(g);
    if (!g->isOk()) return fail(g->getErrCode(), QvoStrUtil::toStrAllowingEmtpy(g->getErrMsg()));
    if (blocklet->write(page->data(), static_cast<uint64_t>(n)) != 0) {
      return fail(4115, "Failed to write local path " + *local + ", maybe disk error");
    }
    offset += n;
  }
  if (blocklet->close() != 0) {
    ctx->setError(4115, "Failed to close local path " + *local + ", maybe disk error");
    return nullptr;
  }
  return local;
}

StrPtr QvdcFlushableWriter::getLocalPath(size_t index) {
  const StrPtr& dir = (*_tmpDirs)[index];
  std::string staging = dir ? qvdcStagingDirOf(*dir) : std::string();
  if (staging.empty()) return nullptr;
  auto path = str(staging + "/" + QvdcStoreContext::OBJECT_WRITER_TMP_FILE_PREFIX + *QvdcUtils::getUuid() + "-" +
                  std::to_string(currentTimeMillis()) + "-local");
  VLOG(99) << "Start reading to local path " << *path;
  return path;
}

void QvdcFlushableWriter::flush(const CtxPtr& ctx) {
  if (_failed) return ctx->setError(4115, "Writer has already failed");
  if (_flushed) return;
  _commonWriter->close(ctx, true);
  _commonWriter->cleanUp();
  if (!ctx->isOk()) {
    // The bytes since the last flush are not stored and their staging is gone: no later flush or
    // close may report them stored.
    _failed = true;
    // The stream facade reads 4001 from a flush as "nothing to flush".
    if (ctx->getErrCode() == 4001) {
      ctx->setError(4115, "Flush failed: " + QvoStrUtil::toStrAllowingEmtpy(ctx->getErrMsg()));
    }
    return;
  }
  _flushed = true;
}

void QvdcFlushableWriter::close(const CtxPtr& ctx, bool /*completeFile*/) { flush(ctx); }

void QvdcFlushableWriter::directUpload(const CtxPtr& ctx, const char* data, int64_t length) {
  if (_failed) return ctx->setError(4115, "Writer has already failed");
  if (_flushed) return ctx->setError(4001, "Flush not supported");
  _commonWriter->directUpload(ctx, data, length);
}

void QvdcFlushableWriter::cleanUp() {
  if (!_flushed && _commonWriter) _commonWriter->cleanUp();
}

std::shared_ptr<QvoGetFinalizeReplyResult> QvdcFlushableWriter::getFinalizeReply() {
  if (_flushed || !_commonWriter) return nullptr;
  return _commonWriter->getFinalizeReply();
}
