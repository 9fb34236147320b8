/*
 * Writes an object through locally staged blocks. write fills the current blocklet, and each full
 * one becomes a part of a multipart upload that is started with the first part; an object that
 * never fills a block is sent by close in a single PutObject. close waits for the parts and
 * completes the upload, or leaves it open and returns the parts for someone else to complete. init
 * must succeed first. Once _failed is set, further writes are refused and close aborts an open
 * upload. A running CRC-64 of the written bytes is compared with the server's value at the end.
 */
#include "core/io/qvdc_common_writer.h"

#include <cctype>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/io/qvdc_blocklet.h"
#include "core/io/qvdc_upload_task.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_initiate_multipart_upload_inner_call.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/qvcom_crc.h"
#include "core/qvcom_file_util.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvdc_utils.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_object_records.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

// A staged part is digested as it is written, for what its request will carry: the SigV4 payload
// hash, Content-MD5 where it is sent.
void digestAsStaged(QvdcBlockletWriter& blocklet, const QvdcObjectHttpOptions* options) {
  if (options == nullptr) return;
  const QvdcObjectType type = options->getObjectType();
  const bool s3 = type == QvdcObjectType::S3;
  const bool v2 = QvdcSignerType::isV2(type, options->getSignerVersion());
  // With both switches possible, S3 under a newer signature gets SHA-256 and no MD5, S3 under V2
  // gets MD5 if enabled, and other object types likewise get MD5 if enabled.
  blocklet.digestAsStaged(s3 && !v2, options->getEnableMd5() && (!s3 || v2));
}

const char* pr(const StrPtr& s) { return QvoStrUtil::toPrint(s); }
StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

// The URL of a path, or null with the parser's status copied into ctx.
std::shared_ptr<QvdcUrl> parseUrl(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const StrPtr& path) {
  auto url = std::make_shared<QvdcUrl>(path);
  auto parseCtx = std::make_shared<QvdcStoreHandleCtx>();
  url->init(parseCtx);
  if (!parseCtx->isOk()) {
    ctx->setError(parseCtx->getErrCode(), parseCtx->getErrMsg());
    return nullptr;
  }
  return url;
}

void copyStatus(const std::shared_ptr<QvoStoreHandleCtx>& to, const std::shared_ptr<QvdcStoreHandleCtx>& from) {
  to->setError(from->getErrCode(), from->getErrMsg());
}

void countPutObject(const StrPtr& uuid) {
  auto metrics = QvoStoreCore::getInstance().getMetricsService();
  if (metrics->getMetricsLevel() > 2) {
    metrics->incCounter(QvoMetricsType::DYNAMIC, "tarvosdk_stream_putObject_count", {uuid ? *uuid : std::string()}, 1);
  }
}

}  // namespace

QvdcCommonWriter::QvdcCommonWriter(std::shared_ptr<QvdcObjectHttpOptions> options,
                                   std::shared_ptr<QvdcStoreConfig> config, int64_t largePartThreshold,
                                   int64_t estimatedMaxFileLength, bool forbidOverwrite)
    : _options(std::move(options)),
      _config(std::move(config)),
      _largePartThreshold(largePartThreshold),
      _estimatedMaxFileLength(estimatedMaxFileLength),
      _forbidOverwrite(forbidOverwrite) {
  _blockletSize = kDefaultBlockletSize;
  if (_config) {
    if (_config->getBlockletSize() > 0) _blockletSize = _config->getBlockletSize();
    _maxPendingUploads = _config->getMaxPendingUploadCount();
    _tmpDirs = _config->getTmpDataDirs();
  }
  // Runs after the configured size has been applied, because an expected large file may need
  // bigger blocks than configured.
  _blockletSize = getQvdcBlockletSize(_blockletSize, _estimatedMaxFileLength);
  if (!_tmpDirs || _tmpDirs->empty()) {
    _tmpDirs = std::make_shared<std::vector<StrPtr>>();
    _tmpDirs->push_back(str("/tmp/"));
  }
}

QvdcCommonWriter::~QvdcCommonWriter() {
  // An upload neither completed nor deliberately left open would hold its parts forever. One whose
  // abort already failed after its retries is left: trying again here would only block the caller.
  if (!QvoStrUtil::isEmpty(_uploadId) && !_uploadSettled && !_abortTried) {
    // The task group is drained before the abort, as in the other abort paths, so that parts are
    // not sent to an upload that is already gone.
    if (_group) _group->drain();
    LOG(WARNING) << "Writer of " << pr(_fullPath) << " destroyed without close, abort upload " << pr(_uploadId);
    auto ctx = std::make_shared<QvdcStoreHandleCtx>();
    // An exception leaving a destructor would end the process, so both handlers log and go on.
    try {
      tryToAbortUploadId(ctx);
    } catch (const std::exception& e) {
      LOG(WARNING) << "Abort of upload " << pr(_uploadId) << " failed with exception: "
                   << QvdcObjectHttpResponse::escapeControl(e.what());
    } catch (...) {
      LOG(WARNING) << "Abort of upload " << pr(_uploadId) << " failed with unknown exception";
    }
  }
  // Bytes staged for a part that will never be sent.
  if (_currentBlocklet) _currentBlocklet->closeDelete();
}

// Raises the block size to a power of two large enough to hold the estimated file in roughly 9999
// blocks. For 100 GiB the quotient is about 10.7 million, so g becomes 16777216; a configured 8
// MiB grows to 16 MiB and the file takes 6400 blocks. An estimate of 0 or less keeps the
// configured size.
int64_t QvdcCommonWriter::getQvdcBlockletSize(int64_t configured, int64_t estimated) {
  if (estimated <= 0) return configured;
  int64_t g = 1;
  while (g < estimated / 9999) g <<= 1;
  return configured <= g ? g : configured;
}

bool QvdcCommonWriter::isUuidForm(const StrPtr& uuid) {
  if (!uuid || uuid->size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    char c = (*uuid)[i];
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // The cast matters because isxdigit is undefined for negative values, which a plain char above
    // 127 can have.
    if (hyphen ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Where this is false the running CRC is not updated either, so it must not be compared with a
// server value.
bool QvdcCommonWriter::crcCheckEnabled() const {
  return _options && _options->getEnableCrc64() && _options->getObjectType() == QvdcObjectType::Vos;
}

void QvdcCommonWriter::setFailed(const CtxPtr& ctx, int32_t code, const std::string& message) {
  _failed = true;
  ctx->setError(code, message);
}

// Directories without a usable staging place are left out. Asking may create the private
// subdirectory as a side effect.
std::vector<std::string> QvdcCommonWriter::getStagingDirs() const {
  std::vector<std::string> out;
  for (const auto& dir : *_tmpDirs) {
    std::string staging = dir ? qvdcStagingDirOf(*dir) : std::string();
    if (!staging.empty()) out.push_back(staging);
  }
  return out;
}

void QvdcCommonWriter::init(const CtxPtr& ctx, StrPtr path, StrPtr storageClass, StrPtr checksum2, bool createParent,
                            StrPtr uuid) {
  // A configuration carried by the call's store context takes precedence over the constructor's,
  // here for the choice of array blocks. Block size and temporary directories were already taken
  // from the constructor's.
  std::shared_ptr<QvdcStoreConfig> config = _config;
  if (auto objectCtx = std::dynamic_pointer_cast<QvdcStoreHandleCtx>(ctx)) {
    if (auto storeContext = objectCtx->getQvdcStoreContext(); storeContext && storeContext->getConfig()) {
      config = storeContext->getConfig();
    }
  }
  _useArrayBlocks = config && config->getEnableArrayBlock();
  // A writer whose init failed has nothing to write to: every later call fails.
  if (QvoStrUtil::isEmpty(path)) return setFailed(ctx, 1001, "QvobjCommonWriter path is empty.");
  _path = path;
  if (!isUuidForm(uuid)) {
    // The uuid names staging files: only the plain uuid form may reach a file name.
    if (!QvoStrUtil::isEmpty(uuid)) VLOG(99) << "Stream uuid is not a uuid, a new one is used";
    uuid = QvdcUtils::getUuid();
  }
  _uuid = uuid;
  auto url = std::make_shared<QvdcUrl>(path);
  auto parseCtx = std::make_shared<QvdcStoreHandleCtx>();
  url->init(parseCtx);
  if (!parseCtx->isOk()) return setFailed(ctx, 1001, "QvobjCommonWriter path is empty.");
  _storageClass = storageClass;
  _checksum2 = checksum2 ? checksum2 : str("");
  _fullPath = url->toString();
  // Uuid, time and the block number added later keep staging names apart. That is needed because
  // opening a blocklet on disk refuses a name that already exists.
  _tmpFilePrefix = str(std::string(QvdcStoreContext::OBJECT_WRITER_TMP_FILE_PREFIX) + *_uuid + "-" +
                       std::to_string(currentTimeMillis()) + "-");
  _bucket = url->getBucket();
  _objectKey = url->getObjectKey();
  _group = std::make_shared<QvdcUploadTaskGroup>(_fullPath, _maxPendingUploads, _largePartThreshold, _uuid);
  // Opening the first blocklet here reports an unusable temporary directory at init, and gives
  // even an empty object something for close to send.
  initTempWriter(ctx);
  if (!ctx->isOk()) {
    _failed = true;
    return;
  }
  _createParent = createParent;
  if (_blockletSize != kDefaultBlockletSize) {
    LOG(INFO) << "Adjusted blockletSize for " << *path << ", new blockletSize " << _blockletSize;
  }
  VLOG(99) << "Sdk common writer initialized successfully for " << pr(_fullPath) << ", storageClass "
           << pr(storageClass) << ", checksum2 " << pr(checksum2);
}

// Returns null when the directory offers no usable staging place. The number in the name is the
// count before the blocklet is opened, so it is one less than the part number the block is later
// submitted under.
StrPtr QvdcCommonWriter::getLocalPath(size_t index) {
  const StrPtr& dir = (*_tmpDirs)[index];
  std::string staging = dir ? qvdcStagingDirOf(*dir) : std::string();
  if (staging.empty()) return nullptr;
  std::string path = staging + "/" + *_tmpFilePrefix + std::to_string(_blockletCount);
  // This suffix is what makes the blocklet writer choose its memory buffer, so it has to stay
  // equal to the one tested there.
  if (_useArrayBlocks) path += ".dummyfile";
  VLOG(99) << "Start writing local path " << path;
  return str(path);
}

void QvdcCommonWriter::initTempWriter(const CtxPtr& ctx) {
  const size_t n = _tmpDirs->size();
  // The clock picks the first directory, which spreads blocks over the disks, and each directory
  // is tried once. With three directories and a start of 2 the order is 2, 0, 1.
  const size_t start = static_cast<size_t>(currentTimeMillis()) % n;
  std::string last;
  for (size_t i = 0; i < n; ++i) {
    size_t index = (start + i) % n;
    auto blocklet = std::make_shared<QvdcBlockletWriter>();
    _localPath = getLocalPath(index);
    if (_localPath) {
      last = *_localPath;
      if (blocklet->open(_localPath, _blockletSize) == 0) {
        // Comes after open, which decides whether digests apply, and before the first byte, which
        // would make the request be ignored.
        digestAsStaged(*blocklet, _options.get());
        _currentBlocklet = blocklet;
        _blockletBytes = 0;
        ++_blockletCount;
        return;
      }
    } else {
      last = *(*_tmpDirs)[index];
    }
    LOG(WARNING) << "Failed to open local path " << last << ", maybe disk error.";
  }
  _currentBlocklet.reset();
  ctx->setError(4115, "Failed to open any temp file for  " + std::string(pr(_path)) +
                          ", maybe disk error. Please check local path or config, such as " + last);
}

void QvdcCommonWriter::write(const CtxPtr& ctx, const char* data, int64_t length) {
  if (_failed) return ctx->setError(4115, "Writer has already failed");
  if (_group && _group->failed()) {
    // Only a finished task's outcome may be read; the one that raised the flag has finished.
    for (const auto& task : _group->getTasks()) {
      if (task->getFinished() && task->getErrCode() != 0) {
        _failed = true;
        ctx->setError(task->getErrCode(), task->getErrMsg());
        return;
      }
    }
  }
  // Bad arguments are refused without marking the writer as failed, so a correct call can follow.
  if (length < 0 || (length > 0 && data == nullptr)) return ctx->setError(4120, "invalid length");
  int64_t remaining = length, offset = 0;
  while (remaining > 0) {
    // A submitted blocklet is replaced when more bytes arrive, not at once. Data ending exactly on
    // a block boundary therefore leaves no empty part behind.
    if (!_currentBlocklet) {
      initTempWriter(ctx);
      if (!ctx->isOk()) {
        _failed = true;
        return;
      }
    }
    int64_t chunk = remaining;
    // Splits the data at block boundaries: with a block size of 8 and 5 bytes staged, a write of
    // 10 becomes chunks of 3 and 7, and the first completes a part.
    if (chunk > _blockletSize - _blockletBytes) chunk = _blockletSize - _blockletBytes;
    doWrite(ctx, data + offset, chunk);
    if (!ctx->isOk()) {
      _failed = true;
      return;
    }
    offset += chunk;
    remaining -= chunk;
  }
  _totalBytes += length;
  if (crcCheckEnabled() && length > 0) _clientCrc64 = QvcomCrc64::CalcCrc(_clientCrc64, data, static_cast<size_t>(length));
  VLOG(99) << "Sdk common writer write " << length << " bytes to " << pr(_fullPath);
}

void QvdcCommonWriter::doWrite(const CtxPtr& ctx, const char* data, int64_t chunk) {
  if (_currentBlocklet->write(data, static_cast<uint64_t>(chunk)) != 0) {
    return ctx->setError(4115, "Failed to write local path " + std::string(pr(_localPath)) + ", maybe disk error");
  }
  _blockletBytes += chunk;
  if (_blockletBytes >= _blockletSize) {
    submitTask(ctx);
    // The counter is reset after submitTask, which still needs it as the size of the part.
    _blockletBytes = 0;
    VLOG(99) << "Sdk common writer write " << chunk << " bytes to " << pr(_fullPath);
  }
}

int32_t QvdcCommonWriter::closeBlocklet() {
  const int32_t rc = _currentBlocklet->close();
  // The digests can be fetched only now, because closing the blocklet is what publishes them. When
  // the close fails the blocklet stays set, so cleanUp can still get at it.
  _stagedDigests = rc == 0 ? _currentBlocklet->stagedDigests() : nullptr;
  if (rc == 0) _currentBlocklet.reset();
  return rc;
}

void QvdcCommonWriter::submitTask(const CtxPtr& ctx) {
  if (!_currentBlocklet) return;
  // The block takes its reference to the IO buffer before the blocklet is closed, since closing
  // drops the writer's own reference and getIOBuffer would then return null.
  auto block = std::make_shared<QvdcUploadDataBlock>(_useArrayBlocks ? QVDC_ARRAY_BLOCK_TYPE : QVDC_DISK_BLOCK_TYPE,
                                                     _localPath, _currentBlocklet->getIOBuffer());
  if (closeBlocklet() != 0) {
    return ctx->setError(4115, "Failed to close local path " + std::string(pr(_localPath)) + ", maybe disk error");
  }
  block->setStagedDigests(_stagedDigests, _blockletBytes);
  tryToInitUploadId(ctx);
  if (!ctx->isOk()) return;
  // The part number is the blocklet count, which was raised when this blocklet was opened, so
  // parts are numbered in the order of their data.
  _group->submitTask(_options, block, static_cast<int32_t>(_blockletCount), _blockletBytes, _uploadId);
}

void QvdcCommonWriter::tryToInitUploadId(const CtxPtr& ctx) {
  if (_uploadId) return;
  // The empty text marks an attempt that has not succeeded. The check above then prevents a second
  // attempt, while the tests for an empty id elsewhere still see no upload to abort.
  _uploadId = str("");
  auto url = parseUrl(ctx, _fullPath);
  if (!url) return;
  QvdcInitiateMultipartUploadInnerCall call(_options);
  call.setBucket(url->getBucket());
  call.setObject(url->getObjectKey());
  if (!QvoStrUtil::isEmpty(_storageClass)) call.setStorageClass(_storageClass);
  if (!QvoStrUtil::isEmpty(_checksum2)) call.setChecksum(_checksum2);
  call.setForbidOverwrite(_forbidOverwrite);
  auto callCtx = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(callCtx);
  if (callCtx->isOk() && call.getResponse() && !QvoStrUtil::isEmpty(call.getResponse()->getUploadId())) {
    _uploadId = call.getResponse()->getUploadId();
    return;
  }
  LOG(WARNING) << "Failed to init upload " << pr(_objectKey);
  // A successful reply without an id is an error too, because no part could be sent under it.
  if (callCtx->isOk()) return ctx->setError(3005, "InitiateMultipartUpload answered without an upload id");
  copyStatus(ctx, callCtx);
}

void QvdcCommonWriter::directUpload(const CtxPtr& ctx, const char* data, int64_t length) {
  if (_failed) return ctx->setError(4115, "Writer has already failed");
  if (length < 0 || (length > 0 && data == nullptr)) return ctx->setError(4120, "invalid length");
  VLOG(99) << "Sdk common writer direct upload to " << pr(_fullPath);
  // The new bytes must be in the CRC before the request, as tryDirectUpload compares it with the
  // server's value. The old value is put back if the upload fails.
  uint64_t before = _clientCrc64;
  if (crcCheckEnabled() && length > 0) _clientCrc64 = QvcomCrc64::CalcCrc(_clientCrc64, data, static_cast<size_t>(length));
  tryDirectUpload(ctx, std::make_shared<QvdcDirectUploadRequest>(data, length));
  if (ctx->isOk()) {
    _directUploaded = true;
    VLOG(99) << "Sdk common writer direct uploaded " << length << " bytes to " << pr(_fullPath);
  } else {
    _clientCrc64 = before;
    _failed = true;
  }
}

// The outcome of the delete is logged and not returned, so the caller's status carries the
// checksum mismatch.
void QvdcCommonWriter::deleteCorruptObject(const char* what) {
  // Readers must not take the stored bytes for the ones written.
  QvdcDeleteObjectInnerCall del(_options);
  del.setBucket(_bucket);
  del.setObject(_objectKey);
  auto delCtx = std::make_shared<QvdcStoreHandleCtx>();
  del.execute(delCtx);
  if (delCtx->isOk()) {
    LOG(WARNING) << what << " stored bytes that differ from the ones written, deleted " << pr(_fullPath);
  } else {
    LOG(WARNING) << what << " stored bytes that differ from the ones written, failed to delete " << pr(_fullPath)
                 << ": " << pr(delCtx->getErrMsg());
  }
}

// Sends the whole object in one PutObject, either from a staged file or from memory. In the second
// case the request holds a bare pointer, so the caller must keep the bytes alive until this
// returns.
void QvdcCommonWriter::tryDirectUpload(const CtxPtr& ctx, const std::shared_ptr<QvdcDirectUploadRequest>& request) {
  auto url = parseUrl(ctx, _fullPath);
  if (!url) return;
  QvdcPutObjectInnerCall call(_options);
  call.setBucket(url->getBucket());
  call.setObject(url->getObjectKey());
  if (request->localFile) {
    call.setBodyWithLocalFile(request->localFile, request->size, request->offset);
  } else {
    call.setBodyView(std::string_view(request->data, static_cast<size_t>(request->size)));
  }
  if (request->digests) call.setKnownBodyDigests(request->digests);
  if (!QvoStrUtil::isEmpty(_storageClass)) call.setStorageClass(_storageClass);
  if (!QvoStrUtil::isEmpty(_checksum2)) call.setChecksum(_checksum2);
  call.setForbidOverwrite(_forbidOverwrite);
  auto callCtx = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(callCtx);
  countPutObject(_uuid);
  if (!callCtx->isOk()) return copyStatus(ctx, callCtx);
  auto response = call.getResponse();
  StrPtr clientText;
  if (crcCheckEnabled()) {
    clientText = str(std::to_string(_clientCrc64));
    const StrPtr& server = response->getChecksumCrc64();
    // A missing server value counts as a mismatch, like a different one, and the object just
    // stored is deleted.
    if (!server || *server != *clientText) {
      deleteCorruptObject("PutObject");
      return ctx->setError(1005, "PutObject crc64 mismatch, [ClientChecksum]: " + *clientText +
                                     ", [ServerChecksum]: " + std::string(pr(server)));
    }
  }
  // Set after the checksum has been accepted, so cleanUp does not take a rejected object for a
  // stored one.
  _objectStored = true;
  _finalizeReply = std::make_shared<QvoGetFinalizeReplyResult>();
  _finalizeReply->setRequestId(response->getRequestId());
  _finalizeReply->setETag(response->getEtag());
  _finalizeReply->setVersionId(response->getVersionId());
  _finalizeReply->setChecksumCrc64(response->getChecksumCrc64());
  _finalizeReply->setClientCrc64(clientText);
}

void QvdcCommonWriter::close(const CtxPtr& ctx, bool completeFile) {
  closeWriter(ctx, completeFile);
  // Covers a failure from an earlier write as well as one from this close, since both leave the
  // flag set.
  if (!_failed) return;
  // A failed writer sends nothing more: what it staged goes now, not when it is released. The
  // object of a small file is staged at _localPath alone; a submitted part's file is its task's.
  cleanUp();
  if (QvoStrUtil::isEmpty(_uploadId) && _localPath) QvcomFileUtil::deleteFile(_localPath->c_str());
}

void QvdcCommonWriter::closeWriter(const CtxPtr& ctx, bool completeFile) {
  if (_failed) {
    // A failed writer's upload is never completed: drop its parts.
    abortAfterFailure(ctx);
    return ctx->setError(4115, "Writer has already failed");
  }
  if (_closed) return;  // closed before: the stored object stays as it is
  if (!completeFile) return flushAllMultipartUploadParts(ctx);
  VLOG(99) << "Sdk common writer close to " << pr(_fullPath) << " useSLD "
           << (_options && _options->isSecondLevelDomain() ? 1 : 0);
  // Without an upload id no part was submitted, so the object was either uploaded directly or
  // still sits in the current blocklet.
  if (QvoStrUtil::isEmpty(_uploadId)) {
    if (_directUploaded) {
      bool staged = _currentBlocklet && _blockletBytes > 0;
      if (_currentBlocklet) _currentBlocklet->closeDelete();
      _currentBlocklet.reset();
      // Bytes written besides the direct upload would be dropped: say so rather than succeed.
      if (staged) return ctx->setError(4001, "bytes written after a direct upload are not uploaded");
      _closed = true;
      return;
    }
    if (!_currentBlocklet) return;
    // Also handles the empty object: init opened a blocklet, so a writer closed without a write
    // sends a PutObject of 0 bytes.
    closeSmallFile(ctx);
    if (!ctx->isOk()) {
      _failed = true;
    } else {
      _closed = true;
    }
    return;
  }
  // Sends the last, partly filled block. When the data ended on a block boundary there is no
  // current blocklet and the call returns without a new part.
  submitTask(ctx);
  if (!ctx->isOk()) {
    _failed = true;
    abortAfterFailure(ctx);
    return;
  }
  waitForAllPartUploaded(ctx);
  if (!ctx->isOk()) _failed = true;
}

// Sends the single staged block in one of three ways: from the memory buffer, directly from the
// staged file when send-file is enabled, or from the file after reading it into an IO buffer.
void QvdcCommonWriter::closeSmallFile(const CtxPtr& ctx) {
  auto service = QvoStoreCore::getInstance().getIOBufferService();
  if (_currentBlocklet->isArray()) {
    auto buffer = _currentBlocklet->getIOBuffer();
    if (!buffer) return setFailed(ctx, 4115, "Failed to get ArrayBlock buffer " + std::string(pr(_localPath)));
    auto pageCtx = std::make_shared<QvoHandleCtx>();
    auto page = buffer->getPage(pageCtx);
    // Without a page in memory a new buffer is acquired with the old one's options, which carry
    // the spill path, and filled from that local file.
    if (!page) {
      auto options = buffer->getOptions() ? buffer->getOptions() : std::make_shared<QvoOptions>();
      options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(QvoPage::UPLOADING));
      auto acquireCtx = std::make_shared<QvoHandleCtx>();
      buffer = service->acquire(acquireCtx, _blockletSize, options);
      if (!buffer) return setFailed(ctx, acquireCtx->getErrCode(), QvoStrUtil::toStrAllowingEmtpy(acquireCtx->getErrMsg()));
      buffer->recoveryFromLocal(acquireCtx);
      if (!acquireCtx->isOk()) {
        LOG(WARNING) << "Failed to recover arrayBlock";
        return setFailed(ctx, acquireCtx->getErrCode(), QvoStrUtil::toStrAllowingEmtpy(acquireCtx->getErrMsg()));
      }
      page = buffer->getPage(acquireCtx);
      if (!page) return setFailed(ctx, acquireCtx->getErrCode(), QvoStrUtil::toStrAllowingEmtpy(acquireCtx->getErrMsg()));
    }
    // Closing drops only the blocklet's reference. The local buffer and page variables keep the
    // bytes alive for the upload below.
    if (closeBlocklet() != 0) {
      return setFailed(ctx, 4115, "Failed to close local path " + std::string(pr(_localPath)) + ", maybe disk error");
    }
    auto data = page->getData();
    int64_t size = page->getOffset();
    tryDirectUpload(ctx, std::make_shared<QvdcDirectUploadRequest>(data ? data->data() : "", size));
    return;
  }
  if (closeBlocklet() != 0) {
    return setFailed(ctx, 4115, "Failed to close local path " + std::string(pr(_localPath)) + ", maybe disk error");
  }
  if (_options && _options->getUploadSendFileEnable()) {
    auto request = std::make_shared<QvdcDirectUploadRequest>(_localPath, _blockletBytes, 0);
    request->digests = _stagedDigests;
    tryDirectUpload(ctx, request);
    // The file goes whether or not the upload worked. It cannot go earlier, because the request
    // reads its body from it.
    QvcomFileUtil::deleteFile(_localPath->c_str());
    return;
  }
  QvdcBlockletReader reader;
  if (reader.open(_localPath) != 0) {
    return setFailed(ctx, 4116, "Failed to open local path " + std::string(pr(_localPath)) + " for upload");
  }
  auto options = std::make_shared<QvoOptions>();
  options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(QvoPage::UPLOADING));
  auto bufferCtx = std::make_shared<QvoHandleCtx>();
  auto buffer = service->acquire(bufferCtx, _blockletSize, options);
  if (!buffer) {
    return setFailed(ctx, 4116, "Failed to allocate buffer for upload local part file " + std::string(pr(_localPath)));
  }
  if (!bufferCtx->isOk()) {
    LOG(WARNING) << "Failed to update allocate buffer state";
    return setFailed(ctx, bufferCtx->getErrCode(), QvoStrUtil::toStrAllowingEmtpy(bufferCtx->getErrMsg()));
  }
  auto data = buffer->getPageData(bufferCtx);
  if (!data) {
    LOG(WARNING) << "Failed to get page data";
    return setFailed(ctx, bufferCtx->getErrCode(), QvoStrUtil::toStrAllowingEmtpy(bufferCtx->getErrMsg()));
  }
  // Asks for a whole block and not just the staged count, so a file that grew is noticed as well
  // as one that shrank: with 300 bytes staged, both 299 and 301 are refused.
  int64_t got = reader.read(data->data(), static_cast<uint64_t>(_blockletSize));
  reader.close();
  if (got != _blockletBytes) {
    // The staged bytes are not all there: nothing is uploaded.
    return setFailed(ctx, 4116, "Failed to read local path " + std::string(pr(_localPath)) + " for upload");
  }
  // The bytes are in memory now, so the file can go before the request is sent.
  QvcomFileUtil::deleteFile(_localPath->c_str());
  auto request = std::make_shared<QvdcDirectUploadRequest>(data->data(), got);
  request->digests = _stagedDigests;
  tryDirectUpload(ctx, request);
}

// Turns the submitted parts into the finished object: wait, collect the parts, complete, then
// compare checksums. A failure before completion aborts the upload.
void QvdcCommonWriter::waitForAllPartUploaded(const CtxPtr& ctx) {
  _group->waitForTasksComplete(ctx);
  if (!ctx->isOk()) return abortAfterFailure(ctx);
  auto parts = std::make_shared<QvoObjectPartInfoList>();
  for (const auto& task : _group->getTasks()) {
    // A wait that ends well does not mean that each part did, so the tasks are checked one by one.
    // One failed part is enough to give up the upload, and its error is the one returned.
    if (task->getErrCode() != 0) {
      LOG(WARNING) << "Complete upload failed due to some part failed to upload to VOS: part " << task->getPartNum()
                   << " of " << pr(_objectKey);
      auto abortCtx = std::make_shared<QvdcStoreHandleCtx>();
      tryToAbortUploadId(abortCtx);
      ctx->setError(task->getErrCode(), task->getErrMsg());
      return;
    }
    parts->push_back(task->getObjectPart());
  }
  auto url = parseUrl(ctx, _fullPath);
  if (!url) return abortAfterFailure(ctx);
  QvdcCompleteMultipartUploadInnerCall call(_options);
  call.setBucket(url->getBucket());
  call.setObject(url->getObjectKey());
  call.setUploadId(_uploadId);
  call.setParts(parts);
  call.setForbidOverwrite(_forbidOverwrite);
  auto callCtx = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(callCtx);
  if (!callCtx->isOk()) {
    LOG(WARNING) << "Failed to complete upload " << pr(_objectKey) << ", upload id " << pr(_uploadId);
    // The abort has a status of its own, so a failed abort cannot replace the error of the
    // completion.
    auto abortCtx = std::make_shared<QvdcStoreHandleCtx>();
    tryToAbortUploadId(abortCtx);
    copyStatus(ctx, callCtx);
    return;
  }
  // The id no longer stands for an open upload. This is set before the checksum comparison, which
  // may return early, so that the destructor does not try to abort a completed upload.
  _uploadSettled = true;
  auto response = call.getResponse();
  StrPtr serverCrc = response->getChecksumCrc64();
  StrPtr etag = response->getEtag();
  if (call.isReconciled() && (QvoStrUtil::isEmpty(serverCrc) || QvoStrUtil::isEmpty(etag))) {
    // Completed, but the reply was lost: the stored object tells its ETag and CRC-64.
    QvdcHeadObjectInnerCall head(_options);
    head.setBucket(url->getBucket());
    head.setObject(url->getObjectKey());
    auto headCtx = std::make_shared<QvdcStoreHandleCtx>();
    head.execute(headCtx);
    if (headCtx->isOk()) {
      auto pick = [&](const char* name) {
        auto v = head.getResponse()->getHeader(name);
        return QvoStrUtil::isEmpty(v) ? nullptr : v;
      };
      // Values that came with the completion reply are kept, and only the missing ones are filled
      // from the stored object.
      if (QvoStrUtil::isEmpty(serverCrc)) serverCrc = pick("x-vos-hash-crc64ecma");
      if (QvoStrUtil::isEmpty(etag)) etag = pick("ETag");
    }
  }
  StrPtr clientText;
  if (crcCheckEnabled()) {
    clientText = str(std::to_string(_clientCrc64));
    const StrPtr& server = serverCrc;
    if (!server || *server != *clientText) {
      deleteCorruptObject("CompleteMultipartUpload");
      return ctx->setError(1005, "CompleteMultipartUpload crc64 mismatch, [ClientChecksum]: " + *clientText +
                                     ", [ServerChecksum]: " + std::string(pr(server)));
    }
  }
  _finalizeReply = std::make_shared<QvoGetFinalizeReplyResult>();
  _finalizeReply->setRequestId(callCtx->getRequestId());
  _finalizeReply->setUploadId(_uploadId);
  _finalizeReply->setETag(etag);
  _finalizeReply->setVersionId(response->getVersionId());
  _finalizeReply->setChecksumCrc64(serverCrc);
  _finalizeReply->setClientCrc64(clientText);
  _closed = true;
}

// Sends what is staged, waits for the parts and puts the upload id and part list into the reply
// without completing the upload. No object exists yet, so no checksum is compared here.
void QvdcCommonWriter::flushAllMultipartUploadParts(const CtxPtr& ctx) {
  if (_failed) return ctx->setError(4115, "Writer has already failed");
  submitTask(ctx);
  if (!ctx->isOk()) {
    _failed = true;
    return abortAfterFailure(ctx);
  }
  VLOG(99) << "Sdk common writer flush multipart upload to " << pr(_fullPath);
  _group->waitForTasksComplete(ctx);
  if (!ctx->isOk()) {
    _failed = true;
    return abortAfterFailure(ctx);
  }
  _finalizeReply = std::make_shared<QvoGetFinalizeReplyResult>();
  _finalizeReply->setUploadId(_uploadId);
  // The client's CRC-64 is passed on as decimal text, for whoever completes the upload to compare.
  _finalizeReply->setClientCrc64(str(std::to_string(_clientCrc64)));
  for (const auto& task : _group->getTasks()) {
    if (task->getErrCode() != 0) {
      LOG(WARNING) << "Complete upload failed due to some part failed to upload to VOS: part " << task->getPartNum()
                   << " of " << pr(_objectKey);
      auto abortCtx = std::make_shared<QvdcStoreHandleCtx>();
      tryToAbortUploadId(abortCtx);
      _failed = true;
      ctx->setError(task->getErrCode(), task->getErrMsg());
      return;
    }
    const auto& part = task->getObjectPart();
    // Number, size and ETag are copied into a new record, so the reply does not depend on the
    // task's own part object.
    _finalizeReply->addPartInfo(std::make_shared<QvoObjectPartInfo>(part->getPartNum(), part->getPartSize(),
                                                                     part->getPartEtag()));
  }
  // Left open on purpose, for a committer to complete.
  _uploadSettled = true;
  _closed = true;
}

// Aborts an upload that is still open and keeps the caller's status as it is: a failed abort is
// logged, and the failure that led here stays the reported one.
void QvdcCommonWriter::abortAfterFailure(const CtxPtr& ctx) {
  if (QvoStrUtil::isEmpty(_uploadId) || _uploadSettled) return;
  if (_group) _group->drain();
  auto abortCtx = std::make_shared<QvdcStoreHandleCtx>();
  tryToAbortUploadId(abortCtx);
  if (!abortCtx->isOk()) {
    LOG(WARNING) << "Failed to abort upload " << pr(_uploadId) << " of " << pr(_objectKey) << ": "
                 << pr(abortCtx->getErrMsg());
  }
}

void QvdcCommonWriter::tryToAbortUploadId(const CtxPtr& ctx) {
  if (QvoStrUtil::isEmpty(_uploadId)) return;
  auto url = parseUrl(ctx, _fullPath);
  if (!url) return;
  QvdcAbortMultipartUploadInnerCall call(_options);
  call.setBucket(url->getBucket());
  call.setObject(url->getObjectKey());
  call.setUploadId(_uploadId);
  auto callCtx = std::make_shared<QvdcStoreHandleCtx>();
  // Set before the request, so that an abort ending in an exception also counts as tried and the
  // destructor does not repeat it.
  _abortTried = true;
  call.execute(callCtx);
  if (callCtx->isOk()) {
    _uploadSettled = true;
  } else {
    copyStatus(ctx, callCtx);
  }
}

// Unlike abortAfterFailure, this reports a failed abort to the caller. Without an open upload it
// does nothing and leaves the status alone.
void QvdcCommonWriter::abortUpload(const CtxPtr& ctx) {
  if (QvoStrUtil::isEmpty(_uploadId)) return;
  if (_group) _group->drain();
  tryToAbortUploadId(ctx);
}

void QvdcCommonWriter::cleanUp() {
  if (_group && !_useArrayBlocks) {
    for (const auto& task : _group->getTasks()) {
      // A part still being sent keeps its file until it is done with it.
      if (task->getFinished() && task->getLocalPartFile()) QvcomFileUtil::deleteFile(task->getLocalPartFile()->c_str());
    }
  }
  // The current file is deleted once the outcome is fixed. While the writer is still in use none
  // of these flags is set, and the staged bytes must stay for the next write or close.
  if (_currentBlocklet && !_currentBlocklet->isArray() && (_uploadSettled || _objectStored || _failed)) {
    _currentBlocklet->closeDelete();
    _currentBlocklet.reset();
  }
}

// Gives an empty reply before a successful close or direct upload, so callers need not test for
// null.
std::shared_ptr<QvoGetFinalizeReplyResult> QvdcCommonWriter::getFinalizeReply() {
  return _finalizeReply ? _finalizeReply : std::make_shared<QvoGetFinalizeReplyResult>();
}
