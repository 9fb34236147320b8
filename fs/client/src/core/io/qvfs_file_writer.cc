/*
 * Uploads one object to the cloud backend by way of local staging files of at most kPartSize
 * bytes. write fills the staging file; each full one goes to a task group as a part, and the first
 * of them starts a multipart upload. close either sends the whole object in a single put, when no
 * multipart upload was begun, or submits the last part, waits for the group and completes the
 * upload. flush does the single put but keeps the staging file, so that reOpen can take back its
 * tail and go on. Once failed is set, write, flush and close refuse, and the destructor aborts and
 * removes what is left.
 */
#include "core/io/qvfs_file_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/qvfs_constant.h"
#include "core/cloudbackend/qvfs_backend_requests.h"
#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/cloudbackend/qvfs_vos_backend.h"
#include "core/http/qvfs_http_options.h"
#include "core/io/qvdc_blocklet.h"
#include "core/io/qvfs_block_upload_task.h"
#include "core/io/qvfs_local_file_input_stream.h"
#include "core/io/qvfs_local_file_output_stream.h"
#include "core/qvcom_crc.h"
#include "core/qvcom_file_util.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_object_records.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/hash/city_hash.h"

namespace {

const char* pr(const std::shared_ptr<std::string>& s) { return QvoStrUtil::toPrint(s); }

// Options that are passed in are changed in place, not copied.
std::shared_ptr<QvoOptions> uploadingOptions(std::shared_ptr<QvoOptions> options = nullptr) {
  if (!options) options = std::make_shared<QvoOptions>();
  options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(QvoPage::UPLOADING));
  return options;
}

}  // namespace

// State and steps of one object's upload. The public methods check failed first; the helpers here
// assume that this was done.
struct QvfsFileWriter::Impl {
  std::shared_ptr<QvfsStoreConfig> config;
  std::shared_ptr<std::vector<StrPtr>> stagingDirs;
  // Start of the staging file names; the part counter is put behind it.
  std::string prefix;
  int64_t prefixMs = 0;  // the milliseconds in prefix
  StrPtr objectPath;
  // Has three states: null before a multipart upload was tried, empty when starting it gave no id,
  // and non-empty once it has begun.
  StrPtr uploadId;
  StrPtr stagingPath;
  // Staged data is then uploaded from an IO buffer's page, and the staging path carries an extra
  // suffix.
  bool arrayBlock = false;
  std::shared_ptr<QvfsLocalFileOutputStream> staging;
  // Counts opened staging files. It goes up after the name is built, so the file whose name ends
  // in 0 is uploaded as part 1.
  int64_t partNumber = 0;
  int64_t partLength = 0;
  std::shared_ptr<QvfsVosBackend> backend;
  std::shared_ptr<QvfsHttpOptions> httpOptions;
  StrPtr storageClass;
  StrPtr checksum;  // never set: no checksum is sent with the start or put requests
  // Runs over the bytes of the whole object, across part borders, to be compared with the server's
  // value at the end.
  uint64_t crc64 = 0;
  std::shared_ptr<QvfsBlockUploadTaskGroup> group;
  // Once set, it is not cleared again: a writer that failed cannot be revived, not even by reOpen.
  bool failed = false;
  std::shared_ptr<QvfsCloudBackendService> backendService;
  // flush sets it to false, because reOpen needs the file after the put.
  bool deleteAfterUpload = true;
  bool stagingHeld = false;  // the file at stagingPath is this writer's, handed to no upload
  // The object is already stored by flush, so a close that follows sends nothing; reOpen clears
  // it.
  bool flushed = false;
  bool uploadEnded = false;  // the multipart upload was completed or aborted

  // Without HTTP options the check is on.
  bool crcEnabled() const { return httpOptions == nullptr || httpOptions->getEnableCrc64(); }
  std::shared_ptr<QvoOperationOptions> operationOptions() const {
    return httpOptions ? httpOptions->getOperationOptions() : nullptr;
  }
  bool multipartBegun() const { return uploadId != nullptr && !uploadId->empty(); }

  bool refuseWhenFailed(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    if (failed) ctx->setQvfsStatus(QvfsStatus::IOError("Vos writer has already failed"));
    return failed;
  }

  // warn is false where the caller has already logged more detail or wants no log line.
  void fail(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const std::string& message, bool warn = true) {
    failed = true;
    if (warn) LOG(WARNING) << message;
    ctx->setQvfsStatus(QvfsStatus::IOError(message));
  }

  // An empty result means that the directory cannot be used; initTempWriter then moves on to the
  // next one.
  std::string getLocalPath(size_t index) {
    std::string dir = qvdcStagingDirOf(*(*stagingDirs)[index]);
    std::string path = dir.empty() ? std::string() : dir + "/" + prefix + std::to_string(partNumber);
    if (!path.empty() && arrayBlock) path += QvfsConstant::DATA_BLOCK_DUMMYFILE_SUFFIX;
    VLOG(1) << "Start writing local path " << path;
    return path;
  }

  // Hashing the object path gives a fixed-form name without the path's separators. For a hash of
  // 77 at 5000 ms the prefix ends in "77-5000-", and part counter 2 makes that "77-5000-2".
  void setPrefix(int64_t ms) {
    const std::string& path = objectPath ? *objectPath : std::string();
    prefixMs = ms;
    prefix = std::string(VOS_WRITER_TMP_FILE_PREFIX) + std::to_string(qvrt::hash::cityHash64(path.data(), path.size())) +
             "-" + std::to_string(ms) + "-";
  }

  // Opens the staging file for the next part and returns 0, or -1 when no directory gave one. A
  // taken name is retried in the same directory under a new prefix, up to kNamesPerDir times;
  // other errors go straight to the next directory.
  int32_t initTempWriter() {
    // Staging files are opened only as new files: a name taken (another writer of the same object
    // in the same millisecond, or anything planted) is passed over for a later millisecond's, also
    // when the writer that held it has removed it again by the time the name is looked at.
    constexpr int kNamesPerDir = 8;
    if (!stagingDirs || stagingDirs->empty()) return -1;
    const size_t n = stagingDirs->size();
    // The clock picks the first directory, which spreads writers over them. With 3 directories and
    // a time of 1000 the order is 1, 2, 0.
    const size_t start = static_cast<size_t>(currentTimeMillis()) % n;
    for (size_t i = 0; i < n; ++i) {
      const size_t index = (start + i) % n;
      for (int attempt = 1;; ++attempt) {
        std::string path = getLocalPath(index);
        // Set before the open is known to work, so the path alone does not mean that the file
        // belongs to this writer; stagingHeld does.
        stagingPath = std::make_shared<std::string>(path);
        auto stream = std::make_shared<QvfsLocalFileOutputStream>();
        int32_t code = path.empty() ? -1 : stream->open(stagingPath, kPartSize);
        if (code == 0) {
          staging = stream;
          stagingHeld = true;
          ++partNumber;
          partLength = 0;
          return 0;
        }
        LOG(INFO) << "Failed to open local path " << (path.empty() ? *(*stagingDirs)[index] : path)
                  << ", error code " << code;
        struct stat st{};
        // lstat does not follow links, so a link that points nowhere also counts as a taken name.
        const bool taken = stream->openError() == EEXIST || ::lstat(path.c_str(), &st) == 0;
        if (path.empty() || attempt == kNamesPerDir || !taken) break;
        // Taking at least prefixMs + 1 makes the name differ even if the clock has not moved: at
        // 5000 again, the next prefix uses 5001. Later parts keep the new prefix.
        setPrefix(std::max<int64_t>(currentTimeMillis(), prefixMs + 1));
      }
    }
    return -1;
  }

  // Starts the multipart upload at most once.
  void tryToInitUploadId(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    if (uploadId) return;
    // Created before the request, which is given this pointer to deliver the id through. If the
    // start fails the string stays non-null, so there is no second try, and being empty it keeps
    // abortUpload from sending anything.
    uploadId = std::make_shared<std::string>();
    auto request = std::make_shared<QvfsBeInitUploadRequest>(objectPath, uploadId);
    request->storageClass = storageClass;
    request->checksum = checksum;
    request->options = operationOptions();
    auto status = backend->initUpload(request);
    if (!status->isOk()) {
      LOG(WARNING) << "Failed to init upload " << pr(objectPath);
      ctx->setQvfsStatus(QvfsStatus::IOError(status->text()));
    }
  }

  // Does nothing when no upload was begun or it has already ended, so error paths and the
  // destructor may all call it.
  void abortUpload() {
    if (!multipartBegun() || uploadEnded) return;
    // Set before the request, whose outcome is not looked at; an abort is sent once and not
    // repeated.
    uploadEnded = true;
    auto request = std::make_shared<QvfsBeAbortUploadRequest>(objectPath, uploadId);
    request->options = operationOptions();
    backend->abortUpload(request);
  }

  // Closes the current staging file and hands it to the task group as a part. Without an open
  // staging file there is nothing to do.
  void submitTask(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    if (!staging) return;
    // Takes buffer and length from the stream while it still exists; it is dropped a few lines
    // below.
    auto block = std::make_shared<QvfsUploadDataBlock>(arrayBlock ? QVFS_ARRAY_BLOCK_TYPE : QVFS_DATA_BLOCK_TYPE,
                                                       stagingPath, staging->getLocalFileOutputStreamBuffer(),
                                                       staging->getLength());
    int32_t code = staging->close();
    if (code != 0) {
      fail(ctx, "Failed to close local path " + std::string(pr(stagingPath)) + ", error code " + std::to_string(code));
      return;
    }
    staging.reset();
    // Started only when a part is ready, so an object that stays below kPartSize never begins a
    // multipart upload, while one of exactly kPartSize is sent as a single part.
    tryToInitUploadId(ctx);
    // stagingHeld is still true here, so the file that no task took over is removed by cleanUp.
    if (!ctx->isOk()) return;
    group->submitTask(block, static_cast<int32_t>(partNumber), partLength, uploadId);
    stagingHeld = false;  // the part's task removes it
  }

  // Stages up to the room left in the part; write limits count to that, so partLength reaches
  // kPartSize exactly and the part is submitted at once.
  void doWrite(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* data, int64_t count) {
    int32_t code = staging->write(data, static_cast<uint64_t>(count));
    if (code != 0) {
      fail(ctx, "Failed to write local path " + std::string(pr(stagingPath)) + ", error code " + std::to_string(code));
      return;
    }
    VLOG(99) << "Write local size " << count;
    partLength += count;
    if (partLength >= kPartSize) {
      submitTask(ctx);
      partLength = 0;
    }
  }

  // An object whose CRC-64 is not the one written is deleted: nothing may read it as good data.
  void checkCrc64(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* what, const StrPtr& server) {
    if (!crcEnabled()) return;
    const std::string client = std::to_string(crc64);
    // The server's value is compared as decimal text. With the check on, a missing value counts as
    // a mismatch and leads to the deletion below.
    if (server && *server == client) return;
    const std::string message = std::string(what) + " crc64 mismatch, [ClientChecksum]: " + client +
                                ", [ServerChecksum]: " + (server && !server->empty() ? *server : std::string("<null>"));
    LOG(WARNING) << message << "; deleting " << pr(objectPath);
    auto remove = std::make_shared<QvfsBeRemoveRequest>(objectPath, false);
    remove->options = operationOptions();
    backend->removeObject(remove);
    failed = true;
    ctx->setQvfsStatus(QvfsStatus::ChecksumException(message));
  }

  // Sends the object in one request, then compares checksums if the put succeeded.
  void sendPut(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const std::shared_ptr<QvfsBePutRequest>& request,
               bool deleteStagingAfter) {
    request->options = operationOptions();
    auto status = backend->put(request);
    // Done before the status is looked at, so the file is gone after a failed put too.
    if (deleteStagingAfter && stagingPath) removeStaging();
    if (!status->isOk()) {
      failed = true;
      ctx->setQvfsStatus(QvfsStatus::IOError(status->text()));
      return;
    }
    checkCrc64(ctx, "QvfsBePutRequest", request->crc64);
  }

  // Closes the staging area before its single put.
  bool closeStagingForPut(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    // On failure the stream and stagingHeld stay as they are, which leaves the file to cleanUp.
    int32_t code = staging->close();
    if (code != 0) {
      fail(ctx, "Failed to close local path " + std::string(pr(stagingPath)) + ", maybe disk error" +
                    ", error code " + std::to_string(code));
      return false;
    }
    staging.reset();
    return true;
  }

  // Puts from memory and leaves any staging file alone; what is still held is removed by cleanUp.
  // The data has to stay valid until the call returns.
  void putBytes(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* data, int64_t length) {
    sendPut(ctx,
            std::make_shared<QvfsBePutRequest>(objectPath, data, static_cast<uint64_t>(length), storageClass,
                                               checksum),
            false);
  }

  // A failure of the buffer service: its status becomes the writer's.
  void failWith(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const std::shared_ptr<QvoHandleCtx>& cause,
                int32_t fallbackCode = 30005) {
    failed = true;
    // The buffer service can hand back nothing without reporting an error; the fallback code keeps
    // that from being passed on as success.
    const int32_t code = cause->isOk() ? fallbackCode : cause->getErrCode();
    ctx->setError(code, cause->getErrMsg() ? cause->getErrMsg() : std::make_shared<std::string>("buffer failure"));
  }

  // Uploads from the staging buffer's page in memory. If the page is no longer available, a new
  // buffer is acquired with the old one's options and refilled from local storage.
  void simpleUploadArray(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    auto buffer = staging->getLocalFileOutputStreamBuffer();
    if (!buffer) {
      fail(ctx, "Failed to get ArrayBlock buffer " + std::string(pr(stagingPath)), false);
      return;
    }
    auto pageCtx = std::make_shared<QvoHandleCtx>();
    auto page = buffer->getPage(pageCtx);
    if (!pageCtx->isOk() || !page) {
      // Clears the failed page lookup, so that the check after the recovery sees only the
      // recovery's own result.
      pageCtx->clear();
      auto restored = QvoStoreCore::getInstance().getIOBufferService()->acquire(
          pageCtx, kPartSize, uploadingOptions(buffer->getOptions()));
      if (!restored) {
        failWith(ctx, pageCtx);
        return;
      }
      restored->recoveryFromLocal(pageCtx);
      if (!pageCtx->isOk()) {
        LOG(WARNING) << "Failed to recover arrayBlock";
        failWith(ctx, pageCtx);
        return;
      }
      buffer = restored;
      page = buffer->getPage(pageCtx);
      if (!pageCtx->isOk() || !page) {
        failWith(ctx, pageCtx);
        return;
      }
    }
    // Read before closeStagingForPut, which drops the staging stream.
    const int64_t length = staging->getLength();
    if (!closeStagingForPut(ctx)) return;
    auto data = page->getData();
    // The stream's length must equal the bytes counted by doWrite, and the page must hold at least
    // that many. With 500 counted, a page of 800 is fine and only 500 bytes are sent, while a page
    // of 400 is refused.
    if (length != partLength || !data || static_cast<int64_t>(data->size()) < length) {
      LOG(WARNING) << "array block not enough content dummyfile " << pr(stagingPath) << " for upload, request length "
                   << partLength << ", result length " << length;
      fail(ctx, "Failed to read arrayBlock for upload", false);
      return;
    }
    putBytes(ctx, data->data(), length);
  }

  // Sends the staging file in one put. With asynchronous upload enabled, or without a
  // configuration, the backend is given the path; otherwise the file is read into a buffer and put
  // from memory.
  void simpleUploadFile(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    if (!closeStagingForPut(ctx)) return;
    if (config == nullptr || config->isUploadAsyncEnable()) {
      sendPut(ctx,
              std::make_shared<QvfsBePutRequest>(objectPath, stagingPath, static_cast<uint64_t>(partLength), 0,
                                                 storageClass, checksum),
              deleteAfterUpload);
      return;
    }
    QvfsLocalFileInputStream in;
    if (in.open(stagingPath) != 0) {
      LOG(WARNING) << "Failed to open local file " << pr(stagingPath) << " for upload";
      fail(ctx, "Failed to open local file for upload", false);
      return;
    }
    auto bufferCtx = std::make_shared<QvoHandleCtx>();
    auto buffer = QvoStoreCore::getInstance().getIOBufferService()->acquire(bufferCtx, partLength, uploadingOptions());
    // The error returns from here to the read leave the file in place with stagingHeld set, and
    // cleanUp removes it later.
    if (!buffer) {
      failed = true;
      ctx->setError(4116, ("Failed to allocate buffer for upload local part file " + std::string(pr(stagingPath))).c_str());
      return;
    }
    if (!bufferCtx->isOk()) {
      LOG(WARNING) << "Failed to update allocate buffer state";
      failWith(ctx, bufferCtx);
      return;
    }
    auto data = buffer->getPageData(bufferCtx);
    if (!bufferCtx->isOk() || !data || static_cast<int64_t>(data->size()) < partLength) {
      LOG(WARNING) << "Failed to get page data";
      failWith(ctx, bufferCtx, 4116);
      return;
    }
    // partLength can be 0 although a staging file exists, when reOpen has taken back all of its
    // bytes; there is nothing to read then.
    int64_t n = partLength == 0 ? 0 : in.read(data->data(), static_cast<uint64_t>(partLength));
    in.close();
    // The bytes are in memory by now, so the file can go before the put; after a flush it has to
    // stay for reOpen.
    if (deleteAfterUpload) removeStaging();
    if (n != partLength) {
      LOG(WARNING) << "Failed to read local file " << pr(stagingPath) << " for upload, request length " << partLength
                   << ", result length " << n;
      fail(ctx, "Failed to read local file for upload", false);
      return;
    }
    putBytes(ctx, data->data(), n);
  }

  // Stores the whole object in a single put, used as long as no multipart upload was begun.
  void simpleUpload(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    if (flushed) return;
    if (!staging) {
      // No staging file was opened, so nothing was written: an empty object is stored.
      putBytes(ctx, "", 0);
    } else if (arrayBlock) {
      simpleUploadArray(ctx);
    } else {
      simpleUploadFile(ctx);
    }
  }

  // Waits for all parts, then completes the upload with their list. A failure on the way aborts
  // the upload, so that no parts stay behind under an unfinished upload id.
  void waitForAllPartUploaded(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    group->waitForTasksComplete(ctx);
    if (!ctx->isOk()) {
      abortUpload();
      return;
    }
    auto parts = std::make_shared<QvoObjectPartInfoList>();
    for (const auto& task : group->getTasks()) {
      // One failed part is enough to give up, since the object would have a gap. Its message
      // becomes the writer's error.
      if (task->getErrCode() != 0) {
        LOG(WARNING) << "Complete upload failed due to some part failed to upload to VOS: part " << task->getPartNum()
                     << " of " << pr(objectPath);
        abortUpload();
        ctx->setQvfsStatus(QvfsStatus::IOError(QvoStrUtil::toStrAllowingEmtpy(task->getErrMsg())));
        return;
      }
      parts->push_back(task->getVosPart());
    }
    auto request = std::make_shared<QvfsBeCompleteUploadRequest>(objectPath, uploadId, parts);
    request->options = operationOptions();
    auto status = backend->completeUpload(request);
    if (!status->isOk()) {
      LOG(WARNING) << "Failed to complete upload " << pr(objectPath) << ", upload id " << pr(uploadId);
      abortUpload();
      ctx->setQvfsStatus(QvfsStatus::IOError(status->text()));
      return;
    }
    // Set before the checksum check: from here on a bad object is removed by deleting it, as there
    // is no upload left to abort.
    uploadEnded = true;
    checkCrc64(ctx, "QvfsBeCompleteUploadRequest", request->crc64);
  }

  // A failed part seen by write: the writer is failed and the upload aborted.
  bool partFailed(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    if (!group->failed()) return false;
    for (const auto& task : group->getTasks()) {
      if (task->getErrCode() == 0) continue;
      failed = true;
      abortUpload();
      ctx->setQvfsStatus(QvfsStatus::IOError(QvoStrUtil::toStrAllowingEmtpy(task->getErrMsg())));
      return true;
    }
    return false;
  }

  void removeStaging() {
    // The stream is dropped before its file is deleted. stagingPath is kept, as later log messages
    // still print it.
    staging.reset();
    if (stagingPath) QvcomFileUtil::deleteFile(stagingPath->c_str());
    stagingHeld = false;
  }

  // What the writer staged goes with it: the parts' files and its own staging file (a part being
  // written, the object of a failed or abandoned close, what a flush kept).
  void cleanUp() {
    for (const auto& task : group->getTasks()) {
      if (task->getLocalPartFile()) QvcomFileUtil::deleteFile(task->getLocalPartFile()->c_str());
    }
    if (stagingHeld) removeStaging();
  }
};

// The backend service must not be null, since it is dereferenced here. Without a configuration
// there are no staging directories: writing bytes then fails, while closing an untouched writer
// can still store an empty object.
QvfsFileWriter::QvfsFileWriter(std::shared_ptr<QvfsStoreConfig> config, std::shared_ptr<QvfsCloudBackendService> backend,
                               StrPtr objectPath, StrPtr storageClass, std::shared_ptr<QvfsHttpOptions> httpOptions)
    : _impl(std::make_shared<Impl>()) {
  auto& d = *_impl;
  d.config = std::move(config);
  d.backendService = std::move(backend);
  d.objectPath = std::move(objectPath);
  d.storageClass = std::move(storageClass);
  d.httpOptions = std::move(httpOptions);
  d.stagingDirs = d.config ? d.config->getTmpDataDirs() : std::make_shared<std::vector<StrPtr>>();
  d.backend = d.backendService->getVosBackend();
  // Needs objectPath to be set already, because the name contains its hash.
  d.setPrefix(currentTimeMillis());
  d.arrayBlock = d.config && d.config->getEnableArrayBlock();
  const int32_t maxPending = d.config ? d.config->getMaxPendingUploadCount() : 10;
  d.group = std::make_shared<QvfsBlockUploadTaskGroup>(d.config, d.backendService, d.objectPath, maxPending,
                                                       d.httpOptions);
  VLOG(1) << "Vos writer initialized successfully for " << pr(d.objectPath) << ", storageClass " << pr(d.storageClass);
}

QvfsFileWriter::~QvfsFileWriter() {
  // An exception that leaves a destructor ends the process, so a failed clean-up is only logged.
  try {
    // No part upload outlives the writer: the upload is aborted, the parts still running end
    // (soon, as their upload is gone), then their files are removed.
    _impl->abortUpload();
    _impl->group->drain();
    _impl->cleanUp();
  } catch (const std::exception& e) {
    LOG(WARNING) << "Failed to clean up writer of " << pr(_impl->objectPath) << ": " << e.what();
  } catch (...) {
    LOG(WARNING) << "Failed to clean up writer of " << pr(_impl->objectPath);
  }
}

// Stages the data and hands over each part as it fills. If kPartSize were 8, writing 20 bytes to a
// fresh writer would submit two parts of 8 and leave 4 staged for close or the next write. The
// call can therefore start uploads, and errors of earlier parts may show up here.
void QvfsFileWriter::write(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* data, int64_t length) {
  auto& d = *_impl;
  if (d.refuseWhenFailed(ctx) || d.partFailed(ctx)) return;
  int64_t done = 0;
  while (done < length) {
    // There is no staging file before the first byte and after each submitted part, so one is
    // opened only when data is there to fill it.
    if (!d.staging && d.initTempWriter() != 0) {
      d.fail(ctx,
             "Failed to open local temp file at any                         local path, please check local path config",
             false);
      return;
    }
    const int64_t count = std::min(length - done, kPartSize - d.partLength);
    d.doWrite(ctx, data + done, count);
    if (!ctx->isOk()) {
      // Covers a failed start of the multipart upload too, which sets only ctx.
      d.failed = true;
      d.abortUpload();
      return;
    }
    VLOG(1) << "Vos writer doWrite " << count << " bytes to " << pr(d.objectPath);
    done += count;
  }
  // Updated once the whole range is staged, in the order of the writes, as the value depends on
  // byte order.
  if (d.crcEnabled() && length > 0) d.crc64 = QvcomCrc64::CalcCrc(d.crc64, data, static_cast<size_t>(length));
  VLOG(1) << "Vos writer write " << length << " bytes to " << pr(d.objectPath) << ", crc64 " << d.crc64;
}

// Stores what was written so far as a complete object and keeps the staging file for reOpen. That
// works only while everything fits into one staging file; once a multipart upload has begun, the
// call reports an error.
void QvfsFileWriter::flush(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  auto& d = *_impl;
  if (d.refuseWhenFailed(ctx)) return;
  VLOG(1) << "Vos writer close to " << pr(d.objectPath);
  if (!d.multipartBegun()) {
    // Must precede simpleUpload, which reads it to decide whether the file is deleted.
    d.deleteAfterUpload = false;
    d.simpleUpload(ctx);
    // Also set when the put failed, but then failed is set as well and a later close refuses
    // instead of passing for a success.
    d.flushed = true;
    return;
  }
  if (d.stagingPath) QvcomFileUtil::deleteFile(d.stagingPath->c_str());
  d.stagingHeld = false;
  ctx->setQvfsStatus(QvfsStatus::IOError(
      "Local file should be smaller than 8MB when needing to be return. Somthing wrong happened"));
}

// Finishes the object. Without a multipart upload this is the single put, or nothing if flush has
// already stored the data; otherwise the rest is submitted as the last part and the upload
// completed.
void QvfsFileWriter::close(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  auto& d = *_impl;
  if (d.refuseWhenFailed(ctx)) return;
  VLOG(1) << "Vos writer close to " << pr(d.objectPath);
  if (!d.multipartBegun()) {
    d.simpleUpload(ctx);
    return;
  }
  // When the size is an exact multiple of kPartSize, the last part has already been submitted and
  // no staging file is open.
  if (d.staging) {
    d.submitTask(ctx);
    if (!ctx->isOk()) {
      d.failed = true;
      d.abortUpload();
      return;
    }
  }
  d.waitForAllPartUploaded(ctx);
  if (!ctx->isOk()) d.failed = true;
}

// Resumes after a flush, dropping the last count bytes from the staged data: with 500 bytes staged
// and a count of 100, writing goes on at offset 400. The part keeps its number. crc64 is not
// rolled back here, so a caller that drops bytes has to pass the value for the shorter content to
// setCrc64, or the next check will not match.
void QvfsFileWriter::reOpen(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t count) {
  auto& d = *_impl;
  d.flushed = false;
  d.deleteAfterUpload = true;
  auto stream = std::make_shared<QvfsLocalFileOutputStream>();
  // Without a staging path nothing was ever staged, and there is no file to resume.
  int32_t code = d.stagingPath ? stream->openUpdate(d.stagingPath, true) : -1;
  if (code != 0) {
    LOG(ERROR) << "Failed to open existed local file " << pr(d.stagingPath) << ", error code " << code;
    ctx->setQvfsStatus(QvfsStatus::IOError("Failed to open existed local temp file"));
    return;
  }
  d.staging = stream;
  d.stagingHeld = true;
  d.partLength -= count;
  // A count larger than the staged length makes partLength negative; this is caught before the
  // seek.
  if (d.partLength < 0 || stream->seek(d.partLength) != 0) {
    LOG(ERROR) << "Failed to seek to current pos " << pr(d.stagingPath) << ", current pos " << d.partLength;
    ctx->setQvfsStatus(QvfsStatus::IOError("Failed to seek existed local temp file to current position"));
  }
}

uint64_t QvfsFileWriter::getCrc64() const { return _impl->crc64; }
// Replaces the running value, which later writes continue from; meant to go with reOpen.
void QvfsFileWriter::setCrc64(uint64_t crc64) { _impl->crc64 = crc64; }
bool QvfsFileWriter::isFlushed() const { return _impl->flushed; }
const std::string& QvfsFileWriter::getTmpFilePrefix() const { return _impl->prefix; }
void QvfsFileWriter::setPartWaitLimits(int64_t syncFallbackMs, int64_t waitTaskMs) {
  _impl->group->setWaitLimits(syncFallbackMs, waitTaskMs);
}
