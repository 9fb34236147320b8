/*
 * Writes a file's bytes straight to their final object as a multipart upload, but leaves that
 * upload open and records how to complete it. Data passes through the common writer to the
 * destination derived from the magic path. On close, magicCommit collects the upload id, checksum
 * and part etags into a record. That record is either kept in memory for getFinalizeReply or
 * stored as JSON in a .pending object beside an empty holder object. init must come first, since
 * it settles the paths that all later steps use.
 */
#include "core/io/qvdc_magic_writer.h"

#include <ctime>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/io/qvdc_common_writer.h"
#include "core/io/qvdc_magic_commit_paths.h"
#include "core/io/qvdc_object_commit_data.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_object_records.h"
#include "core/qvo_path.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/qvo_xattr.h"
#include "core/vev2_glog.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
const char* pr(const StrPtr& s) { return QvoStrUtil::toPrint(s); }
StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

void hex4(std::string* out, unsigned v) {
  static const char* digits = "0123456789ABCDEF";
  out->append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out->push_back(digits[(v >> shift) & 15]);
}

// The size test works because the buffer starts as "{": a longer one already holds a field and
// needs a comma. Inside a nested object it would misfire, so extraData keeps a flag of its own.
void jsonField(std::string* out, const char* key) {
  if (out->size() > 1) out->push_back(',');
  out->push_back('"');
  out->append(key);
  out->append("\":");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pending-commit record

bool qvdcJsonEscape(const std::string& text, std::string* out, std::string* error) {
  out->push_back('"');
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case 0x08: out->append("\\b"); break;
        case 0x09: out->append("\\t"); break;
        case 0x0A: out->append("\\n"); break;
        case 0x0C: out->append("\\f"); break;
        case 0x0D: out->append("\\r"); break;
        default:
          if (c < 0x20) {
            hex4(out, c);
          } else {
            out->push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > n) {
      *error = "illegal unicode character";
      return false;
    }
    unsigned cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) {
        *error = "illegal unicode character";
        return false;
      }
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms encode nothing valid.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) {
      *error = "illegal unicode character";
      return false;
    }
    // Surrogate halves can arrive in a three-byte form and values above 0x10FFFF in a four-byte
    // form; neither is a character in UTF-8.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      *error = "illegal codepoint";
      return false;
    }
    if (cp > 0xFFFF) {
      // JSON escapes hold 16 bits, so larger code points become a surrogate pair. For 0x1F600 the
      // high half is 0xD800 + (0xF600 >> 10) = 0xD83D and the low half 0xDC00 + 0x200 = 0xDE00.
      // The low half needs no subtraction because the low ten bits of 0x10000 are zero.
      hex4(out, 0xD800 + ((cp - 0x10000) >> 10));
      hex4(out, 0xDC00 + (cp & 0x3FF));
    } else {
      hex4(out, cp);
    }
    i += len;
  }
  out->push_back('"');
  return true;
}

// Sets both stamps to the same instant. The text form drops the milliseconds and uses the
// machine's local time zone, so only created and saved can be compared between hosts.
void QvdcObjectCommitData::touch(int64_t ms) {
  created = ms;
  saved = ms;
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buf[64];
  size_t n = std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &local);
  date.assign(buf, n);
}

// Assigns out only when every string could be escaped. The first one that is not valid UTF-8 ends
// the work with false and the reason in error, and out stays as it was.
bool QvdcObjectCommitData::toJson(std::string* out, std::string* error) const {
  std::string j = "{";
  auto num = [&](const char* key, int64_t v) {
    jsonField(&j, key);
    j += std::to_string(v);
  };
  auto field = [&](const char* key, const std::string& v) {
    jsonField(&j, key);
    return qvdcJsonEscape(v, &j, error);
  };
  num("VERSION", VERSION);
  num("serialVersionUID", serialVersionUID);
  num("version", version);
  if (!field("filename", filename) || !field("uri", uri) || !field("uploadId", uploadId) ||
      !field("bucket", bucket) || !field("destinationKey", destinationKey)) {
    return false;
  }
  num("created", created);
  num("saved", saved);
  if (!field("date", date) || !field("jobId", jobId) || !field("taskId", taskId) || !field("text", text)) return false;
  jsonField(&j, "etags");
  j += "[";
  for (size_t i = 0; i < etags.size(); ++i) {
    if (i > 0) j += ",";
    if (!qvdcJsonEscape(etags[i], &j, error)) return false;
  }
  j += "]";
  if (!field("checksum", checksum)) return false;
  jsonField(&j, "extraData");
  j += "{";
  bool first = true;
  for (const auto& [k, v] : extraData) {
    if (!first) j += ",";
    first = false;
    if (!qvdcJsonEscape(k, &j, error)) return false;
    j += ":";
    if (!qvdcJsonEscape(v, &j, error)) return false;
  }
  j += "}";
  num("length", length);
  j += "}";
  *out = std::move(j);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Writer

QvdcMagicWriter::QvdcMagicWriter(std::shared_ptr<QvdcObjectHttpOptions> options,
                                 std::shared_ptr<QvdcStoreConfig> config, int64_t largePartThreshold,
                                 int64_t estimatedMaxFileLength, StrPtr realPath, StrPtr destinationKey, StrPtr uri)
    : _commonWriter(std::make_shared<QvdcCommonWriter>(std::move(options), std::move(config), largePartThreshold,
                                                       estimatedMaxFileLength)),
      _realPath(std::move(realPath)),
      _destinationKey(std::move(destinationKey)),
      _uri(std::move(uri)) {}

QvdcMagicWriter::~QvdcMagicWriter() = default;

void QvdcMagicWriter::init(const CtxPtr& ctx, StrPtr path, StrPtr storageClass, StrPtr checksum2, bool isCreateParent,
                           StrPtr uuid) {
  _holderPath = path;
  _uuid = uuid;
  // One missing name is enough to have all three derived again, so they always describe the same
  // object. This must precede the common writer's init, which opens the upload on _realPath and
  // not on the holder path.
  if (QvoStrUtil::isEmpty(_realPath) || QvoStrUtil::isEmpty(_destinationKey) || QvoStrUtil::isEmpty(_uri)) {
    genMagicPath(ctx);
  }
  _commonWriter->init(ctx, _realPath, storageClass, checksum2, isCreateParent, uuid);
}

// Derives the names from the holder path. When that is not a magic commit path, getDestinationPath
// hands it back unchanged and the destination is the holder itself. _realPath stays unencoded for
// writing; _uri is its encoded form for the record.
void QvdcMagicWriter::genMagicPath(const CtxPtr& /*ctx*/) {
  QvdcMagicCommitPaths paths(_holderPath);
  _realPath = paths.getDestinationPath();
  auto real = std::make_shared<QvoPath>(_realPath ? _realPath : str(""));
  real->init(std::make_shared<QvoHandleCtx>());
  _destinationKey = real->getPath();
  _uri = QvdcMagicCommitPaths::getFinalUri(_realPath);
  VLOG(99) << "Java side magic path is empty, fallback to use QvdcMagicCommitPaths, realPath " << pr(_realPath)
           << " destinationKey " << pr(_destinationKey) << " uri " << pr(_uri);
}

void QvdcMagicWriter::write(const CtxPtr& ctx, const char* data, int64_t length) { _commonWriter->write(ctx, data, length); }
void QvdcMagicWriter::flush(const CtxPtr& ctx) { _commonWriter->flush(ctx); }
void QvdcMagicWriter::directUpload(const CtxPtr& ctx, const char* data, int64_t length) {
  _commonWriter->directUpload(ctx, data, length);
}
void QvdcMagicWriter::cleanUp() { _commonWriter->cleanUp(); }

// With the in-memory tracker on, the reply is the one magicCommit fills in, so it is there only
// after a successful close. Otherwise the common writer's own reply is returned.
std::shared_ptr<QvoGetFinalizeReplyResult> QvdcMagicWriter::getFinalizeReply() {
  auto config = _commonWriter->GetStoreConfig();
  if (config && config->getEnableInMemMagicTracker()) return _finalizeReply;
  return _commonWriter->getFinalizeReply();
}

void QvdcMagicWriter::close(const CtxPtr& ctx, bool /*completeFile*/) {
  // Passes false whatever the caller asked for: completing the upload here would make the object
  // visible before the job commits. Only when the parts closed without error is there something
  // worth recording.
  _commonWriter->close(ctx, false);
  if (!ctx->isOk()) {
    LOG(ERROR) << "close multi part upload failed, so do not commit";
    return;
  }
  magicCommit(ctx);
}

void QvdcMagicWriter::magicCommit(const CtxPtr& ctx) {
  auto pendingPath = str(QvoStrUtil::toStrAllowingEmtpy(_holderPath) + ".pending");
  auto holder = std::make_shared<QvoPath>(_holderPath);
  holder->init(std::make_shared<QvoHandleCtx>());
  auto data = std::make_shared<QvdcObjectCommitData>();
  data->touch(currentTimeMillis());
  data->setDestinationKey(_destinationKey);
  data->setBucket(holder->getBucket());
  data->setUri(_uri);
  data->setUploadId(_commonWriter->GetUploadId());
  data->setChecksum(str(std::to_string(_commonWriter->GetClientCrc64())));
  auto reply = _commonWriter->getFinalizeReply();
  // Etags are recorded in the order of the part list, and the summed length later becomes the size
  // noted on the holder.
  for (const auto& part : *reply->getPartList()) {
    data->addEtag(part->getPartEtag());
    data->addLength(part->getPartSize());
  }
  auto config = _commonWriter->GetStoreConfig();
  // With the tracker on, the record travels back in the reply: neither the holder nor the .pending
  // object is written, and no JSON is built.
  if (config && config->getEnableInMemMagicTracker()) {
    _finalizeReply = std::make_shared<QvoGetFinalizeReplyResult>();
    _finalizeReply->setSaved(data->saved);
    _finalizeReply->setCreated(data->created);
    _finalizeReply->setDate(str(data->date));
    _finalizeReply->setDestinationKey(str(data->destinationKey));
    _finalizeReply->setBucket(str(data->bucket));
    _finalizeReply->setUri(str(data->uri));
    _finalizeReply->setUploadId(str(data->uploadId));
    _finalizeReply->setClientCrc64(str(data->checksum));
    _finalizeReply->setPartList(reply->getPartList());
    VLOG(99) << "skip write commit data to " << pr(_holderPath);
    return;
  }
  std::string json, error;
  if (!data->toJson(&json, &error)) {
    ctx->setError(4120, "Failed to write the pending commit of " + QvoStrUtil::toStrAllowingEmtpy(_holderPath) + ": " +
                            error);
  } else {
    VLOG(99) << "start magic commit holderPath = " << pr(_holderPath) << "\n commitData = " << json;
    // Length 0 makes the holder an empty object; json.data() only supplies a pointer. The holder
    // has to exist before its length can be attached, since that step copies it onto itself.
    magicCommitPath(ctx, _holderPath, json.data(), 0);
    if (ctx->isOk()) {
      setHoderFileLength(ctx, _holderPath, data->length);
      // A context of its own judges the .pending write apart from the length step before it. If
      // only the length step failed, its error stays in ctx but the upload is kept, because a
      // record now names it. If this write fails, the upload is aborted below.
      auto pendingCtx = std::make_shared<QvdcStoreHandleCtx>();
      magicCommitPath(pendingCtx, pendingPath, json.data(), static_cast<int64_t>(json.size()));
      if (!pendingCtx->isOk()) ctx->setError(pendingCtx->getErrCode(), pendingCtx->getErrMsg());
      if (pendingCtx->isOk()) return;
    }
  }
  // No record names the upload: nobody could complete it, so it goes.
  auto abortCtx = std::make_shared<QvdcStoreHandleCtx>();
  // The abort reports to a separate context, so its failure is only logged and the caller still
  // sees the error that made the commit fail.
  _commonWriter->abortUpload(abortCtx);
  if (!abortCtx->isOk()) {
    LOG(WARNING) << "Failed to abort upload " << pr(_commonWriter->GetUploadId()) << " of " << pr(_realPath)
                 << " after a failed commit: " << pr(abortCtx->getErrMsg());
  }
}

// Stores length bytes of data as the object at path. The put is synchronous, so data need only
// live until the call returns. The request is counted whether it succeeded or not, which is why
// the error is passed on last.
void QvdcMagicWriter::magicCommitPath(const CtxPtr& ctx, const StrPtr& path, const char* data, int64_t length) {
  auto url = std::make_shared<QvdcUrl>(path);
  auto parseCtx = std::make_shared<QvdcStoreHandleCtx>();
  url->init(parseCtx);
  if (!parseCtx->isOk()) return ctx->setError(parseCtx->getErrCode(), parseCtx->getErrMsg());
  QvdcPutObjectInnerCall call(_commonWriter->GetOptions());
  call.setBucket(url->getBucket());
  call.setObject(url->getObjectKey());
  call.setBody(data, static_cast<uint64_t>(length));
  auto callCtx = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(callCtx);
  auto metrics = QvoStoreCore::getInstance().getMetricsService();
  if (metrics->getMetricsLevel() > 2) {
    metrics->incCounter(QvoMetricsType::DYNAMIC, "tarvosdk_stream_putObject_count", {QvoStrUtil::toStrAllowingEmtpy(_uuid)},
                        1);
  }
  if (!callCtx->isOk()) ctx->setError(callCtx->getErrCode(), callCtx->getErrMsg());
}

// Notes the real file size on the empty holder as the attribute magic-data-length, in decimal
// text. Source and destination of the copy are the same object, the way object stores replace
// metadata without a new upload; as the holder has no content, the copy is cheap for a file of
// whatever size.
void QvdcMagicWriter::setHoderFileLength(const CtxPtr& ctx, const StrPtr& path, int64_t length) {
  auto url = std::make_shared<QvdcUrl>(path);
  auto parseCtx = std::make_shared<QvdcStoreHandleCtx>();
  url->init(parseCtx);
  if (!parseCtx->isOk()) return ctx->setError(parseCtx->getErrCode(), parseCtx->getErrMsg());
  auto attr = std::make_shared<QvoXAttr>();
  attr->setNameSpace(0);
  attr->setName(str("magic-data-length"));
  attr->setValue(str(std::to_string(length)));
  auto meta = std::make_shared<QvoFileMetaInfo>();
  meta->setXAttrs(std::make_shared<QvoXAttrList>(QvoXAttrList{attr}));
  QvdcCopyObjectInnerCall call(_commonWriter->GetOptions());
  call.setSrcBucket(url->getBucket());
  call.setSrcObject(url->getObjectKey());
  call.setDstBucket(url->getBucket());
  call.setDstObject(url->getObjectKey());
  call.setMetaInfo(meta);
  auto callCtx = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(callCtx);
  if (!callCtx->isOk()) ctx->setError(callCtx->getErrCode(), callCtx->getErrMsg());
}
