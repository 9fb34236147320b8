/*
 * Extends one stored object by sending each write as an append request at the tracked end of the
 * object, with a running CRC-64 compared to the server's value when that option is on. init
 * resolves bucket and key and must come before write, which picks append or, for a non-empty
 * object that does not take appends, convert. convert rebuilds the object from its old bytes plus
 * the new ones, with a backup copy covering the time the object is gone. After construction,
 * position and CRC change together on an accepted append. restoreFromBackup recovers an object
 * whose conversion was cut short.
 */
#include "core/io/qvdc_appendable_writer.h"

#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/io/qvdc_common_writer.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_list_objects_inner_call.h"
#include "core/object/call/qvdc_vos_append_object_call.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/qvcom_crc.h"
#include "core/qvdc_url.h"
#include "core/qvdc_utils.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
const char* pr(const StrPtr& s) { return QvoStrUtil::toPrint(s); }
StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

// One server-side copy within a bucket; its status.
std::shared_ptr<QvdcStoreHandleCtx> copyObject(const std::shared_ptr<QvdcObjectHttpOptions>& options,
                                               const StrPtr& bucket, const StrPtr& from, const StrPtr& to,
                                               bool forbidOverwrite) {
  QvdcCopyObjectInnerCall call(options);
  call.setSrcBucket(bucket);
  call.setSrcObject(from);
  call.setDstBucket(bucket);
  call.setDstObject(to);
  call.setForbidOverwrite(forbidOverwrite);
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(ctx);
  return ctx;
}

// The status belongs to this delete alone, so a caller can decide how much a failure matters:
// convert gives up when the object cannot be deleted, but merely logs when its backup cannot.
std::shared_ptr<QvdcStoreHandleCtx> deleteObject(const std::shared_ptr<QvdcObjectHttpOptions>& options,
                                                 const StrPtr& bucket, const StrPtr& key) {
  QvdcDeleteObjectInnerCall call(options);
  call.setBucket(bucket);
  call.setObject(key);
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(ctx);
  return ctx;
}

}  // namespace

QvdcAppendableWriter::QvdcAppendableWriter(std::shared_ptr<QvdcObjectHttpOptions> options,
                                           std::shared_ptr<QvdcStoreConfig> /*config*/, int64_t existingLength,
                                           uint64_t existingCrc64, bool objectIsAppendable)
    : _options(std::move(options)), _objectIsAppendable(objectIsAppendable) {
  // Resumes behind existing bytes: with a length of 100 the next request goes to position 100 and
  // the CRC continues from the given value. A length of 0 or less ignores the given CRC and leaves
  // the first append pending.
  if (existingLength > 0) {
    _position = existingLength;
    _crc64 = existingCrc64;
    _firstAppendPending = false;
  }
}

QvdcAppendableWriter::~QvdcAppendableWriter() = default;

void QvdcAppendableWriter::init(const CtxPtr& ctx, StrPtr path, StrPtr storageClass, StrPtr checksum2,
                                bool /*createParent*/, StrPtr uuid) {
  if (QvoStrUtil::isEmpty(path)) return ctx->setError(1001, "QvobjAppendableWriter path is empty.");
  _path = path;
  _uuid = uuid;
  auto url = std::make_shared<QvdcUrl>(path);
  url->init(ctx);
  if (!ctx->isOk()) return ctx->setError(1001, "QvobjAppendableWriter path is not valid.");
  _storageClass = storageClass;
  _checksum2 = checksum2;
  _bucket = url->getBucket();
  _objectKey = url->getObjectKey();
  VLOG(99) << "Sdk appendable writer initialized successfully for " << pr(_objectKey) << ", storageClass "
           << pr(storageClass) << ", checksum " << pr(checksum2);
  // The empty append makes an unreachable or refused object show up in init's status instead of at
  // the first write. Once accepted it clears the pending flag, so storage class and checksum
  // travel with this request and not with later ones.
  if (_firstAppendPending) write(ctx, "", 0);
}

void QvdcAppendableWriter::directUpload(const CtxPtr& ctx, const char* /*data*/, int64_t /*length*/) {
  ctx->setError(4001, "directUpload is not supported by the appendable writer");
}

void QvdcAppendableWriter::write(const CtxPtr& ctx, const char* data, int64_t length) {
  if (length < 0 || (length > 0 && data == nullptr)) return ctx->setError(4120, "invalid length");
  // At position 0 there are no old bytes to keep, so even an object not marked appendable goes
  // straight to append.
  if (!_objectIsAppendable && _position != 0) return convert(ctx, data, length);
  append(ctx, data, length, false);
}

// Sends one request and moves the writer's state after the reply has been accepted. At position
// 100, 20 bytes go to 100 and leave the position at 120. When converting, data is the whole
// object, so position and CRC start from 0 whatever the fields hold.
void QvdcAppendableWriter::append(const CtxPtr& ctx, const char* data, int64_t length, bool converting) {
  QvdcVosAppendObjectCall call(_options);
  call.setBucket(_bucket);
  call.setObject(_objectKey);
  const int64_t position = converting ? 0 : _position;
  call.setPosition(str(std::to_string(position)));
  // The body is a view of the caller's memory, which must stay valid until execute returns.
  call.setBodyView(std::string_view(data, static_cast<size_t>(length)));
  if (_firstAppendPending || converting) {
    if (!QvoStrUtil::isEmpty(_storageClass)) call.setStorageClass(_storageClass);
    if (!QvoStrUtil::isEmpty(_checksum2)) call.setChecksum(_checksum2);
  }
  auto e = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(e);
  if (!e->isOk()) {
    LOG(WARNING) << "Failed to append to " << pr(_objectKey) << "," << pr(e->getErrMsg());
    ctx->setError(e->getErrCode(), e->getErrMsg());
    return;
  }
  // The server's value is compared with a CRC over the whole object, so the client side has to
  // continue from the earlier bytes and not start anew for each append.
  uint64_t crc = converting ? 0 : _crc64;
  if (_options->getEnableCrc64()) {
    crc = QvcomCrc64::CalcCrc(crc, data, static_cast<size_t>(length));
    std::string client = std::to_string(crc);
    StrPtr server = call.getResponse() ? call.getResponse()->getChecksumCrc64() : nullptr;
    // A reply without a CRC-64 becomes an empty text, which cannot equal a decimal number and so
    // counts as a mismatch.
    std::string serverText = server ? *server : std::string();
    if (client != serverText) {
      // Position and CRC-64 stay as they were, in agreement with each other.
      std::string message = "AppendObject crc64 mismatch, [ClientChecksum]: " + client +
                            ", [ServerChecksum]: " + serverText;
      VLOG(2) << "[ RequestId : " << pr(call.getResponse()->getRequestId()) << " ] " << "Failed to AppendObject "
              << pr(_objectKey) << " to bucket " << pr(_bucket) << " with " << length << ", errorCode: " << 1005
              << ", errorMessage: " << message;
      ctx->setError(1005, message);
      return;
    }
  }
  _crc64 = crc;
  _position = position + length;
  _firstAppendPending = false;
  _objectIsAppendable = true;
  VLOG(99) << "Sdk appendable writer append " << length << " bytes to " << pr(_objectKey);
}

// Needs memory for the old and the new bytes together: 100 stored bytes and a write of 20 give one
// append of 120 bytes at position 0. The order of read, backup, delete and append matters, since
// each step relies on the one before having succeeded.
void QvdcAppendableWriter::convert(const CtxPtr& ctx, const char* data, int64_t length) {
  // 1. The old bytes.
  std::string merged(static_cast<size_t>(_position), '\0');
  {
    QvdcGetObjectInnerCall get(_options);
    get.setBucket(_bucket);
    get.setObject(_objectKey);
    get.setOffset(0, _position);
    // The reply is written straight into merged, which was sized beforehand, so the string must
    // not grow or move until the request is done.
    get.setRespBodyView(merged.data(), merged.size());
    auto g = std::make_shared<QvdcStoreHandleCtx>();
    get.execute(g);
    if (!g->isOk()) return ctx->setError(g->getErrCode(), g->getErrMsg());
  }
  merged.append(data, static_cast<size_t>(length));
  // 2. A backup of the object, so that its content survives a failed replacement.
  auto backupKey = str(backupPrefixOf(*_objectKey) + *QvdcUtils::getUuid());
  // Overwriting is allowed because the restore at the end may find something under the object's
  // key that the failed append left there.
  auto copy = [&](const StrPtr& from, const StrPtr& to) { return copyObject(_options, _bucket, from, to, false); };
  auto remove = [&](const StrPtr& key) { return deleteObject(_options, _bucket, key); };
  if (auto c = copy(_objectKey, backupKey); !c->isOk()) return ctx->setError(c->getErrCode(), c->getErrMsg());
  // 3. The object goes; one append at 0 brings it back, appendable, with the new bytes after the old.
  if (auto d = remove(_objectKey); !d->isOk()) {
    remove(backupKey);
    return ctx->setError(d->getErrCode(), d->getErrMsg());
  }
  // The append reports into its own status so that its failure does not end the call before the
  // restore has been tried.
  auto appendCtx = std::make_shared<QvdcStoreHandleCtx>();
  append(appendCtx, merged.data(), static_cast<int64_t>(merged.size()), true);
  if (appendCtx->isOk()) {
    if (auto d = remove(backupKey); !d->isOk()) {
      LOG(WARNING) << "Failed to delete the backup " << *backupKey << " of converted " << pr(_objectKey) << ", "
                   << pr(d->getErrMsg());
    }
    return;
  }
  // 4. The replacement failed: the old object comes back from its backup.
  auto restored = copy(backupKey, _objectKey);
  if (restored->isOk()) {
    remove(backupKey);
  } else {
    LOG(ERROR) << "Failed to restore " << pr(_objectKey) << " after a failed conversion, its content is kept in "
               << *backupKey << ": " << pr(restored->getErrMsg());
  }
  // The new bytes were not stored, so the append's error is returned even after a good restore.
  // Position, CRC and the appendable flag are unchanged, and the next write converts again.
  ctx->setError(appendCtx->getErrCode(), appendCtx->getErrMsg());
}

std::string QvdcAppendableWriter::backupPrefixOf(const std::string& key) { return key + ".qvo-append-backup-"; }

// Copies the newest backup back to the key and returns true if that worked. A failed copy leaves
// the backups in place for another attempt.
bool QvdcAppendableWriter::restoreFromBackup(const std::shared_ptr<QvdcObjectHttpOptions>& options,
                                             const StrPtr& bucket, const StrPtr& key) {
  if (QvoStrUtil::isEmpty(bucket) || QvoStrUtil::isEmpty(key)) return false;
  const std::string prefix = backupPrefixOf(*key);
  QvdcListObjectsInnerCall list(options);
  list.setBucket(bucket);
  list.setPrefix(str(prefix));
  list.setMaxKeys(100);
  auto listCtx = std::make_shared<QvdcStoreHandleCtx>();
  list.execute(listCtx);
  if (!listCtx->isOk()) {
    LOG(WARNING) << "Failed to look for conversion backups of missing " << *key << ": " << pr(listCtx->getErrMsg());
    return false;
  }
  // Only keys of the backup form count, whatever else the listing names.
  QvoObjectSummaryList backups;
  std::shared_ptr<QvoObjectSummary> newest;
  QvoObjectSummaryListPtr entries = list.getResponse() ? list.getResponse()->getObjectList() : nullptr;
  for (size_t i = 0; entries && i < entries->size(); ++i) {
    const auto& entry = (*entries)[i];
    StrPtr name = entry ? entry->getKey() : nullptr;
    if (!name || name->size() <= prefix.size() || name->compare(0, prefix.size(), prefix) != 0) continue;
    // The rest of the name must be a full uuid. A user's own object that merely ends in "old"
    // after the prefix is neither restored nor deleted below.
    if (!QvdcCommonWriter::isUuidForm(str(name->substr(prefix.size())))) continue;
    backups.push_back(entry);
    if (!newest || entry->getLastModified() >= newest->getLastModified()) newest = entry;
  }
  if (!newest) return false;
  // The key stays as it is when it appeared meanwhile.
  auto copyCtx = copyObject(options, bucket, newest->getKey(), key, true);
  if (!copyCtx->isOk()) {
    LOG(WARNING) << "Failed to restore missing " << *key << " from its conversion backup " << *newest->getKey() << ": "
                 << pr(copyCtx->getErrMsg());
    return false;
  }
  LOG(WARNING) << "Restored " << *key << " from the backup " << *newest->getKey()
               << " of a conversion to an appendable object that did not finish";
  // Older backups go too, now that the key exists again. A failed delete is logged and does not
  // change the result.
  for (const auto& backup : backups) {
    auto delCtx = deleteObject(options, bucket, backup->getKey());
    if (!delCtx->isOk()) {
      LOG(WARNING) << "Failed to delete the conversion backup " << *backup->getKey() << ": " << pr(delCtx->getErrMsg());
    }
  }
  return true;
}
