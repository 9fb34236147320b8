/*
 * Helpers for calls that read or change the file-metadata record of an object. settleForStore
 * prepares the lookup settings, recordOf finds the record belonging to a looked-up path, and
 * rewriteRecord stores a changed one. A rewrite reports through setup.ctx, which the caller has to
 * check afterwards, and failureText turns that state into the end of a log line.
 */
#include "ccapi/meta/qvdc_meta_lookup.h"

#include "ccapi/common/qvdc_store_context.h"
#include "core/meta/call/qvdc_create_dir_inner_call.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_options.h"
#include "core/qvdc_utils.h"

namespace qvdc_meta {

StatusSettings settleForStore(const qvdc_object::CallSetup& setup, const QvoOptions& options,
                              const std::function<bool(const std::string& key)>& other) {
  // The store's list type is only a start value, set first so that the options can replace it in
  // settle.
  StatusSettings how;
  how.listType = setup.ctx->getQvdcStoreContext()->getListType();
  settle(options, how, other);
  return how;
}

std::shared_ptr<QvoFileMetaInfo> recordOf(const qvdc_object::CallSetup& setup, const QvoSharedString& bucket,
                                          const QvoSharedString& key, const QvdcGetFileStatusInnerResponse& found) {
  if (found.getMetaInfo() != nullptr || !found.getIsFolder() || setup.isVendor() || QvoStrUtil::isEmpty(key)) {
    return found.getMetaInfo();
  }
  // Asked for only when the lookup gave a directory without a record on the S3 dialect. The record
  // then sits on the marker object, whose key ends in a slash: "dir" is asked for as "dir/".
  QvdcHeadObjectInnerCall head(setup.http);
  head.setBucket(bucket);
  head.setObject(QvdcUtils::maybeAddTrailingSlash(key));
  // A directory without a marker of its own has no record; that is no failure of the caller.
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  head.execute(ctx);
  return ctx->isOk() ? head.getResponse()->getMetaInfo() : nullptr;
}

void rewriteRecord(const qvdc_object::CallSetup& setup, const QvoSharedString& bucket, const QvoSharedString& key,
                   const QvdcGetFileStatusInnerResponse& found, const std::shared_ptr<QvoFileMetaInfo>& record) {
  std::shared_ptr<QvdcStoreHandleCtx> ctx = setup.ctx;
  // A directory's record is changed by writing its marker again, with parents left alone. The
  // record is not merged here, so it has to be passed complete.
  if (found.getIsFolder()) {
    QvdcCreateDirInnerCall marker(setup.http);
    marker.setBucket(bucket);
    marker.setPath(key);
    marker.setCreateParent(false);
    marker.setMetaInfo(record);
    marker.execute(ctx);
    return;
  }
  // Source and destination are the same object: metadata is replaced by copying the object onto
  // itself. The CRC-32 found earlier goes along, because it is kept in the user metadata.
  QvdcCopyObjectInnerCall copy(setup.http);
  copy.setSrcBucket(bucket);
  copy.setSrcObject(key);
  copy.setDstBucket(bucket);
  copy.setDstObject(key);
  copy.setMetaInfo(record);
  copy.setChecksum(found.getChecksumCrc32());
  copy.execute(ctx);
}

std::string failureText(const qvdc_object::CallSetup& setup) {
  // Begins with a comma so that it can be appended directly to a message, giving for example "...,
  // errorCode: 3001, errorMessage: ...".
  return ", errorCode: " + std::to_string(setup.ctx->getErrCode()) +
         ", errorMessage: " + QvoStrUtil::toPrint(setup.ctx->getErrMsg());
}

}  // namespace qvdc_meta
