/*
 * Opens an object-store path for reading or writing and produces a QvdcIOContext that holds the
 * reader or writer. run() checks the path and flags, looks the path up where the flags need it,
 * then hands over to openWriter() or openReader(). The lookup's answer is kept in _fileStatus,
 * _fileStatusErrCode and _fileStatusErrMsg, so later steps can reuse it even after the handle
 * context was cleared. Errors travel in the handle context, and a failed open leaves the result
 * null.
 */
#include <cstdlib>
#include <string>

#include "ccapi/common/qvdc_object_status.h"
#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "ccapi/common/qvdc_store_system.h"
#include "ccapi/io/qvdc_io_operation.h"
#include "ccapi/io/qvdc_stream_calls.h"
#include "core/io/qvdc_appendable_writer.h"
#include "core/io/qvdc_magic_commit_paths.h"
#include "core/io/qvdc_reader.h"
#include "core/io/qvdc_writer.h"
#include "core/qvdc_url.h"
#include "core/qvdc_utils.h"
#include "core/qvo_file_status.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kUuidKey = "QVO_OPEN_OPTS_READ_WRITE_UUID";
constexpr const char* kHasStatusKey = "QVO_OPEN_OPTS_HAS_GET_FILE_STATUS";
constexpr const char* kStatusIntervalKey = "QVO_OPEN_OPTS_GET_FILE_STATUS_INTERVAL";
constexpr const char* kFileLengthKey = "QVO_OPEN_OPTS_FILE_LENGTH";
constexpr const char* kFileTypeKey = "QVO_OPEN_OPTS_FILE_TYPE";
constexpr const char* kObjectTypeKey = "QVO_OPEN_OPTS_OBJECT_TYPE";
constexpr const char* kAllowOverwriteDirKey = "QVO_CREATE_OPTS_ALLOW_FILE_OVERWRITE_DIR";
constexpr const char* kForbidOverwriteKey = "QVO_CREATE_OPTS_IS_FORBID_OVERWRITE";
constexpr const char* kStorageClassKey = "QVO_CREATE_OPTS_STORAGE_CLASS";
constexpr const char* kChecksumKey = "QVO_CREATE_OPTS_OBJECT_CHECKSUM2";
constexpr const char* kFlushKey = "QVO_CREATE_OPTS_IS_FLUSH_ENABLED";
constexpr const char* kAppendKey = "QVO_CREATE_OPTS_IS_APPEND_ENABLED";
constexpr const char* kCreateParentKey = "QVO_CREATE_OPTS_IS_CREATE_PARENT";
constexpr const char* kLargePartKey = "QVO_CREATE_OPTS_OBJECT_LARGE_PART_THREHOLD";
constexpr const char* kEstimatedLengthKey = "QVO_CREATE_OPTS_OBJECT_ESTIMATED_MAX_FILE_LENGTH";
constexpr const char* kMagicRealPathKey = "QVO_OPEN_OPTS_WRITE_MAGIC_REAL_PATH";
constexpr const char* kMagicDestinationKey = "QVO_OPEN_OPTS_WRITE_MAGIC_DESTINATION_KEY";
constexpr const char* kMagicUriKey = "QVO_OPEN_OPTS_WRITER_MAGIC_URI";
constexpr const char* kReadPolicyKey = "fs.option.openfile.read.policy";
// 8 MiB (8 * 1024 * 1024), used when the options give no threshold.
constexpr int64_t kLargePartThreshold = 8388608;
constexpr int32_t kObjectTypeAppendable = 1;

std::string messageOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  return QvoStrUtil::toStrAllowingEmtpy(ctx->getErrMsg());
}

// Keeps the code and puts `prefix` before the message.
void prefixError(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const char* prefix) {
  ctx->setError(ctx->getErrCode(), prefix + messageOf(ctx));
}

// A lookup that got no answer from the store: the transport failed or timed out, or the store
// answered with a server error (after the retries). Such a lookup tells nothing about the path.
bool lookupUnanswered(int32_t code) {
  if (code == QvoStatusCode::NETWORK_ERROR || code == QvoStatusCode::HTTP_TRANSFER_FAILED ||
      code == QvoStatusCode::HTTP_TIMEOUT)
    return true;
  for (int32_t base : {QvoStatusCode::HTTP_STATUS_BASE, QvoStatusCode::HTTP_OTHER_STATUS_BASE}) {
    // A 503 is base + 503 and falls inside base + 500 to base + 599; a 403 or 404 falls below it,
    // as there the store did answer.
    if (code >= base + 500 && code <= base + 599) return true;
  }
  return false;
}

void countOpen(const char* counter) {
  const std::shared_ptr<QvoMetricsService>& metrics = QvoStoreCore::getInstance().getMetricsService();
  if (metrics != nullptr && metrics->getMetricsLevel() > 0) metrics->incCounter(QvoMetricsType::STATIC, counter, {}, 1);
}

std::shared_ptr<std::string> optionText(const QvoOpenOptions& options, const char* key) {
  return std::make_shared<std::string>(options.getString(key, ""));
}

}  // namespace

void QvdcOpenCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = nullptr;
  auto objectCtx = std::dynamic_pointer_cast<QvdcStoreHandleCtx>(ctx);
  if (objectCtx == nullptr || objectCtx->getQvdcStoreContext() == nullptr) {
    // A null context leaves nowhere to report to, so then only the null result tells of the
    // failure.
    if (ctx != nullptr)
      ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "open needs the handle context of an object store");
    return;
  }
  run(objectCtx);
  publishResult();
}

void QvdcOpenCall::run(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  std::shared_ptr<QvdcStoreContext> store = ctx->getQvdcStoreContext();
  std::shared_ptr<std::string> path = _options->getPath();
  if (store->resolveUri(ctx, path) == nullptr || !ctx->isOk()) {
    LOG(WARNING) << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  std::shared_ptr<std::string> id = QvdcUtils::getUuid();
  // The caller's id wins whenever the key is present, even if its value is empty.
  if (_options->contains(kUuidKey)) id = optionText(*_options, kUuidKey);

  _hasGetFileStatus = _options->getBool(kHasStatusKey, false);
  _getFileStatusInterval = _options->getInt32(kStatusIntervalKey, -1);
  // The caller may pass in a status it already has, and getFileStatus() then returns at once.
  // Options with length 1024 and no type describe a 1024-byte file, and no lookup is sent.
  if (_hasGetFileStatus) {
    _fileStatus = std::make_shared<QvoFileStatus>();
    _fileStatus->path = store->resolveUri(ctx, path);
    _fileStatus->length = _options->getInt64(kFileLengthKey, 0);
    _fileStatus->type = _options->getInt32(kFileTypeKey, QVO_FILE_TYPE_FILE);
    _fileStatus->objectType = _options->getInt32(kObjectTypeKey, 0);
  }

  const int32_t flags = _options->getFlags();
  if (flags < 1 || flags > kMaxFlags) {
    ctx->setError(QvoStatusCode::NOT_SUPPORTED, "open flags not supported");
    return;
  }
  {
    auto url = std::dynamic_pointer_cast<QvdcUrl>(store->resolveUri(ctx, path));
    // Only an open that builds on existing content, a read or some form of append, may trigger a
    // restore from backup, and only for the vos scheme. This must be settled before the lookup
    // below, because getFileStatus() reads _restoreMissing.
    const bool continues = (flags & (kRead | kAppend)) != 0 || _options->getBool(kAppendKey, false) ||
                           store->getConfig()->getAppendEnable();
    _restoreMissing = continues && url != nullptr && QvoStrUtil::equals(url->getScheme(), "vos");
  }
  const bool allowOverwriteDir = _options->getBool(kAllowOverwriteDirKey, false);
  const bool forbidOverwrite = _options->getBool(kForbidOverwriteKey, false);
  // Two cases skip the lookup. With overwriting forbidden in the options, the writer is told so
  // directly; with directory overwrite allowed, a plain create and overwrite has no type check to
  // make. openWriter() and openReader() still look up by themselves where they need the status.
  if (!forbidOverwrite && !(allowOverwriteDir && flags == (kCreate | kOverwrite))) {
    getFileStatus(ctx);
    const bool found = _fileStatusErrCode == 0 && _fileStatus != nullptr;
    if (flags == kCreate) {
      if (found) {
        ctx->setError(QvoStatusCode::ALREADY_EXISTS, "open failed, because file already exists, path: " + *path);
        return;
      }
      // Only a path that is not there may be created: a lookup that could not tell (403, 5xx)
      // fails the open rather than letting the create replace what may exist.
      if (_fileStatusErrCode != QvoStatusCode::NOT_FOUND) {
        prefixError(ctx, "open failed, get file internal error:");
        return;
      }
      // An object could appear between this lookup and the write, so openWriter() also passes the
      // ban on overwriting to the writer.
      _exclusiveCreate = true;
    } else if ((flags & kCreate) != 0 && lookupUnanswered(_fileStatusErrCode)) {
      // Whether an object or a directory is at the key is unknown, so are the flags' checks.
      prefixError(ctx, "open failed, get file internal error:");
      return;
    } else if (flags == (kCreate | kOverwrite)) {
      if (found && _fileStatus->type != QVO_FILE_TYPE_FILE) {
        ctx->setError(QvoStatusCode::IS_DIRECTORY, "qvobj_open failed, path is not a file: " + *path);
        return;
      }
    } else if ((flags & kCreate) == 0) {
      // Without kCreate the path must already exist. kCreate with kAppend matches none of these
      // branches after a 403: the open goes on, and for a vos path statusOrMissing() in
      // openWriter() then reports the remembered 403.
      if (!found) {
        prefixError(ctx, "open failed, get file internal error:");
        return;
      }
      if (_fileStatus->type != QVO_FILE_TYPE_FILE) {
        ctx->setError(QvoStatusCode::IS_DIRECTORY, "open failed, path is not a file: " + *path);
        return;
      }
    }
  }
  // A lookup failure the flags tolerate leaves no trace.
  ctx->clear();

  // Writer bits are tested first, so a read bit beside them does not lead to a reader.
  if ((flags & kWriterBits) != 0) {
    // openWriter() looks at the option and not at the flags, so the flag is carried over.
    if ((flags & kAppend) != 0) _options->setBool(kAppendKey, true);
    std::shared_ptr<QvdcWriter> writer = openWriter(ctx, path, id);
    if (!ctx->isOk() || writer == nullptr) {
      prefixError(ctx, "open writer failed, internal error:");
      return;
    }
    // Built only after the writer's init() succeeded, so a non-null _result stands for an opened
    // stream.
    auto io = std::make_shared<QvdcIOContext>();
    io->setWriter(writer);
    io->setUUID(id);
    _result = io;
  } else if ((flags & kRead) != 0) {
    std::shared_ptr<QvdcReader> reader = openReader(ctx, path, id);
    if (!ctx->isOk() || reader == nullptr) {
      prefixError(ctx, "open reader failed, internal error:");
      return;
    }
    auto io = std::make_shared<QvdcIOContext>();
    io->setReader(reader);
    io->setUUID(id);
    _result = io;
  } else {
    return;
  }
  VLOG(2) << "open path: " << *path << "  uuid: " << *id << " flag: " << flags;
}

void QvdcOpenCall::getFileStatus(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  // The first answer is final, failed or not, unless a restore below resets it; a status supplied
  // through the options ends here too.
  if (_hasGetFileStatus) return;
  _hasGetFileStatus = true;
  std::shared_ptr<QvdcStoreSystem> system = ctx->getQvdcStoreSystem();
  auto meta = system != nullptr
                  ? std::dynamic_pointer_cast<QvoMetaOperation>(system->getStoreOperation(QvoMetaOperation::kFamily))
                  : nullptr;
  std::shared_ptr<QvoGetFileStatusCall> call;
  if (meta == nullptr) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "store system is null");
  } else {
    std::shared_ptr<QvoGetFileStatusOptions> options = meta->getFileStatusOptions(ctx);
    options->setPath(_options->getPath());
    options->setLsExtended(true);
    options->setProviderOptions(_options->getProviderOptions());
    call = meta->getFileStatusCall(ctx, options);
    if (call != nullptr) call->execute(ctx);
  }
  // Success needs both a context without error and a result; a lookup that sets no error but
  // returns nothing is turned into NOT_FOUND below.
  if (call != nullptr && ctx->isOk() && call->getResult() != nullptr) {
    _fileStatus = call->getResult();
    return;
  }
  if (ctx->isOk()) ctx->setError(QvoStatusCode::NOT_FOUND, "File not found: " + *_options->getPath());
  // Kept outside the context because run() clears that, while openWriter() and openReader() still
  // need the code.
  _fileStatusErrCode = ctx->getErrCode();
  _fileStatusErrMsg = std::make_shared<std::string>(messageOf(ctx));
  if (_fileStatusErrCode == QvoStatusCode::NOT_FOUND && _restoreMissing) {
    // Cleared before the restore, so the nested getFileStatus() cannot restore again: if the
    // object is still missing, the recursion ends there with NOT_FOUND.
    _restoreMissing = false;
    std::shared_ptr<QvdcStoreContext> store = ctx->getQvdcStoreContext();
    // No context is passed, so this resolve cannot disturb the NOT_FOUND that ctx holds.
    auto url = std::dynamic_pointer_cast<QvdcUrl>(store->resolveUri(nullptr, _options->getPath()));
    if (url != nullptr &&
        QvdcAppendableWriter::restoreFromBackup(store->getObjectHttpOptions(_options, true), url->getBucket(),
                                                url->getObjectKey())) {
      // Looked up again: the restored object is what the open finds.
      ctx->clear();
      _hasGetFileStatus = false;
      _fileStatusErrCode = 0;
      _fileStatusErrMsg = nullptr;
      getFileStatus(ctx);
    }
  }
}

// Returns true when the path exists or is known to be missing, either of which a writer can start
// from; the caller tells the two apart by _fileStatusErrCode. Any other failure returns false with
// the error back in the context.
bool QvdcOpenCall::statusOrMissing(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  getFileStatus(ctx);
  if (_fileStatusErrCode == 0) return true;
  if (_fileStatusErrCode == QvoStatusCode::NOT_FOUND) {
    ctx->clear();
    return true;
  }
  // The context may have been cleared since the lookup, so the remembered code and message are put
  // into a new status.
  auto status = QvdcObjectStatus::newDefaultStatus();
  status->setErrCode(_fileStatusErrCode);
  status->setErrMsg(_fileStatusErrMsg);
  ctx->setStatus(status);
  return false;
}

std::shared_ptr<QvdcWriter> QvdcOpenCall::openWriter(const std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                                     const std::shared_ptr<std::string>& path,
                                                     const std::shared_ptr<std::string>& id) {
  std::shared_ptr<QvdcStoreContext> store = ctx->getQvdcStoreContext();
  std::shared_ptr<QvdcStoreConfig> config = store->getConfig();
  auto url = std::dynamic_pointer_cast<QvdcUrl>(store->resolveUri(ctx, path));
  if (!ctx->isOk() || url == nullptr) return nullptr;
  const bool vos = QvoStrUtil::equals(url->getScheme(), "vos");

  QvdcWriter::Options o;
  o.httpOptions = store->getObjectHttpOptions(_options, true);
  o.storeConfig = config;
  // Narrowed to a signed 8-bit code before it is mapped by scheme: 1 stays 1, 257 also becomes 1
  // and 200 becomes -56.
  const int32_t code = static_cast<int8_t>(_options->getInt32(kStorageClassKey, 1));
  o.storageClass = vos ? QvdcStoreContext::fromStorageClass(code) : QvdcStoreContext::fromS3StorageClass(code);
  if (o.storageClass == nullptr) o.storageClass = std::make_shared<std::string>();
  o.checksum = optionText(*_options, kChecksumKey);
  const bool flush = _options->getBool(kFlushKey, false);
  const bool append = _options->getBool(kAppendKey, false);
  o.createParent = _options->getBool(kCreateParentKey, false);
  o.forbidOverwrite = _options->getBool(kForbidOverwriteKey, false) || _exclusiveCreate;
  o.largePartThreshold = _options->getInt64(kLargePartKey, kLargePartThreshold);
  o.estimatedMaxFileLength = _options->getInt64(kEstimatedLengthKey, -1);
  o.magicRealPath = optionText(*_options, kMagicRealPathKey);
  o.magicDestinationKey = optionText(*_options, kMagicDestinationKey);
  o.magicUri = optionText(*_options, kMagicUriKey);
  o.path = path;
  o.uuid = id;

  // Flush takes precedence over append. An append to a 4096-byte file then starts at position
  // 4096; for a missing file startPosition keeps its default, and without append this branch needs
  // no status.
  if (config->getFlushEnable() || flush) {
    if (append) {
      if (!statusOrMissing(ctx)) return nullptr;
      if (_fileStatusErrCode == 0) o.startPosition = _fileStatus->length;
    }
    o.flushable = true;
  } else if (config->getAppendEnable() || append) {
    if (!vos) {
      ctx->setError(QvoStatusCode::NOT_SUPPORTED, "create appendable object only support vos.");
      return nullptr;
    }
    if (!statusOrMissing(ctx)) return nullptr;
    o.appendable = true;
    // A missing object can be started as appendable, hence true; for an existing one the object's
    // own type decides below.
    o.appendState = true;
    if (_fileStatusErrCode == 0) {
      o.startPosition = _fileStatus->length;
      const std::string crc = QvoStrUtil::toStrAllowingEmtpy(_fileStatus->checksumCrc64);
      // The checksum is read as decimal text: "123" gives 123, and empty text gives 0.
      o.initialCrc64 = crc.empty() ? 0 : std::strtoull(crc.c_str(), nullptr, 10);
      o.appendState = _fileStatus->objectType == kObjectTypeAppendable;
    }
  } else {
    // Reached only when neither flush nor append applies. Both the store setting and the form of
    // the path must ask for a magic commit.
    o.magic = config->getEnableMagicCommit() && QvdcMagicCommitPaths(path).isMagicCommitPath();
  }

  auto writer = std::make_shared<QvdcWriter>(o);
  writer->init(ctx);
  if (!ctx->isOk()) {
    // Saved before setError() replaces the status. An init code of 7 ends up inside the message,
    // while the code the caller sees is INVALID_ARGUMENT; run() then puts its own prefix in front.
    const int32_t initCode = ctx->getErrCode();
    const std::string initMessage = QvoStrUtil::toPrint(ctx->getErrMsg());
    LOG(ERROR) << "open file failed, code: " << initCode << ", msg: " << initMessage;
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT,
                  "create path failed, code: " + std::to_string(initCode) + ", msg: " + initMessage);
    return nullptr;
  }
  countOpen("tarvosdk_write_stream_open_count");
  return writer;
}

std::shared_ptr<QvdcReader> QvdcOpenCall::openReader(const std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                                     const std::shared_ptr<std::string>& path,
                                                     const std::shared_ptr<std::string>& id) {
  std::shared_ptr<QvdcStoreContext> store = ctx->getQvdcStoreContext();
  std::shared_ptr<QvdcStoreConfig> config = store->getConfig();
  if (store->resolveUri(ctx, path) == nullptr || !ctx->isOk()) return nullptr;
  // Often the answer run() already has; a real lookup happens here when run() skipped its own.
  getFileStatus(ctx);
  if (_fileStatusErrCode != 0) {
    LOG(ERROR) << "open path getFileStatus failed, code: " << _fileStatusErrCode
               << ", msg: " << QvoStrUtil::toPrint(_fileStatusErrMsg);
    ctx->setError(_fileStatusErrCode,
                  "open path FileStatus failed, msg: " + QvoStrUtil::toStrAllowingEmtpy(_fileStatusErrMsg));
    return nullptr;
  }
  // run() skips its type check when the options forbid overwriting, so a directory has to be
  // caught here too.
  if (_fileStatus->type == QVO_FILE_TYPE_DIRECTORY) {
    LOG(ERROR) << "open path fileType failed";
    ctx->setError(QvoStatusCode::IS_DIRECTORY, "open path fileType failed");
    return nullptr;
  }
  QvdcReader::Options o;
  o.httpOptions = store->getObjectHttpOptions(_options, true);
  o.storeConfig = config;
  o.isAppendable =
      _fileStatus->objectType == kObjectTypeAppendable || config->getAppendEnable() || config->getFlushEnable();
  o.path = path;
  o.fileLength = _fileStatus->length;
  o.fileStatusInterval = _getFileStatusInterval;
  o.uuid = id;
  o.isColumnar = checkIsColumar(config);
  auto reader = std::make_shared<QvdcReader>(o);
  reader->init(ctx);
  // The reader is returned even when init() fails; it is the error in the context that makes run()
  // drop it.
  if (!ctx->isOk()) {
    const int32_t initCode = ctx->getErrCode();
    const std::string initMessage = QvoStrUtil::toPrint(ctx->getErrMsg());
    LOG(ERROR) << "open path init failed, code: " << initCode << ", msg: " << initMessage;
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "open path init failed, code: " + std::to_string(initCode) +
                                                       ", msg: " + QvoStrUtil::toStrAllowingEmtpy(ctx->getErrMsg()));
  }
  countOpen("tarvosdk_read_stream_open_count");
  return reader;
}

bool QvdcOpenCall::checkIsColumar(const std::shared_ptr<QvdcStoreConfig>& config) const {
  // Without the store's read profile the policy is not looked at.
  if (config == nullptr || !config->getReadProfileEnable()) return false;
  const std::string policy = _options->getString(kReadPolicyKey, "");
  // Looks for a case-sensitive substring anywhere in the policy: "parquet, vector" counts as
  // columnar, while "sequential" or an empty policy does not.
  for (const char* word : {"parquet", "orc", "columnar", "vector", "random"}) {
    if (policy.find(word) != std::string::npos) return true;
  }
  return false;
}
