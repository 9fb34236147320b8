/*
 * Lets the cache take part in two object operations, putting an object and completing a multipart
 * upload. Both call objects go through completeFileEntry, which resolves the path and runs a
 * QvfsxCompleteFileCall on the caller's context; no object data passes through here. The other
 * operations are refused by the macro at the end, with code 4001 and a null call. Callers must
 * therefore test the returned pointer before they execute it.
 */
#include "ccapi/object/qvfsx_object_operation.h"

#include <string>

#include "call/qvfsx_complete_file_call.h"
#include "ccapi/common/qvfsx_op_call_frame.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvcom_util.h"
#include "core/qvo_options.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

// Has the cache complete the file entry of the options' path, with the upload id of a completed
// multipart upload (`withUploadId`). `name` starts every log line.
void completeFileEntry(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const QvoObjectOptions& options,
                       const char* name, bool withUploadId, const std::shared_ptr<std::string>& uploadId) {
  // Nothing is returned from here, so the caller learns the outcome from the context alone.
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  // Credentials have to be applied before the path is resolved and the cache is called.
  frame.applyCredentials(options);
  auto path = frame.resolve(options.getPath());
  if (path == nullptr) return;
  if (withUploadId) {
    VLOG(3) << name << " " << *path << " with uploadId " << QvoStrUtil::toPrint(uploadId);
  } else {
    VLOG(3) << name << " " << *path;
  }
  CommonTimer timer;
  QvfsxCompleteFileCall call;
  call.setPath(path);
  // The flag decides, not a null test: a completed upload with a null id still passes that null
  // on, and a plain put sets no id at all.
  if (withUploadId) call.setUploadId(uploadId);
  call.execute(frame.ctx());
  if (frame.succeeded()) {
    VLOG(3) << "Successfully " << name << " " << *path << " dur " << timer.elapsed2();
  } else {
    VLOG(3) << frame.failure(std::string("Failed to ") + name + " " + *path);
  }
}

}  // namespace

void QvfsxPutObjectOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // The null id is never read, because the flag before it is false.
  completeFileEntry(ctx, *_options, "PutObject", false, nullptr);
}

void QvfsxCompleteMultipartUploadOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // The upload id is read from the options when the call executes, not when it is created.
  completeFileEntry(ctx, *_options, "CompleteMultipartUpload", true, _options->getUploadId());
}

std::shared_ptr<QvoPutObjectCall> QvfsxObjectOperation::putObjectCall(std::shared_ptr<QvoStoreHandleCtx>,
                                                                      std::shared_ptr<QvoPutObjectOptions> options) {
  // The context given here is unused; the call works on the one passed to execute.
  return std::make_shared<QvfsxPutObjectOpCall>(std::move(options));
}

std::shared_ptr<QvoCompleteMultipartUploadCall> QvfsxObjectOperation::completeMultipartUploadCall(
    std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCompleteMultipartUploadOptions> options) {
  // Moving the by-value pointer hands the caller's options object to the call without copying its
  // contents.
  return std::make_shared<QvfsxCompleteMultipartUploadOpCall>(std::move(options));
}

// The refused operations: 4001 "cache store not support <words> yet." and no call.
#define QVFSX_OBJECT_REFUSE(lower, Upper, words)                                                         \
  std::shared_ptr<Qvo##Upper##Call> QvfsxObjectOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                                      std::shared_ptr<Qvo##Upper##Options>) { \
    if (ctx) ctx->setError(4001, "cache store not support " words " yet.");                             \
    return nullptr;                                                                                      \
  }
// The words must be a string literal, as they are joined to the text around them at compile time.
// They need not match the method name: appendObject answers "cache store not support append yet."
// and initiateMultipartUpload speaks of "init mpu". Starting a multipart upload and sending its
// parts are both refused here, so the upload id used for completion has to come from elsewhere.
QVFSX_OBJECT_REFUSE(getBucketInfo, GetBucketInfo, "get bucket info")
QVFSX_OBJECT_REFUSE(putArchiveDirectRead, PutArchiveDirectRead, "put archive direct read")
QVFSX_OBJECT_REFUSE(getArchiveDirectRead, GetArchiveDirectRead, "get archive direct read")
QVFSX_OBJECT_REFUSE(appendObject, AppendObject, "append")
QVFSX_OBJECT_REFUSE(initiateMultipartUpload, InitiateMultipartUpload, "init mpu")
QVFSX_OBJECT_REFUSE(uploadPart, UploadPart, "upload part")
QVFSX_OBJECT_REFUSE(abortMultipartUpload, AbortMultipartUpload, "abort mpu")
QVFSX_OBJECT_REFUSE(listMultipartUploads, ListMultipartUploads, "list mpu")
QVFSX_OBJECT_REFUSE(listParts, ListParts, "list parts")
QVFSX_OBJECT_REFUSE(uploadPartCopy, UploadPartCopy, "upload part copy")
QVFSX_OBJECT_REFUSE(getObject, GetObject, "get object")
QVFSX_OBJECT_REFUSE(getObjectMeta, GetObjectMeta, "get object meta")
QVFSX_OBJECT_REFUSE(headObject, HeadObject, "head object")
QVFSX_OBJECT_REFUSE(copyObject, CopyObject, "copy object")
QVFSX_OBJECT_REFUSE(deleteObject, DeleteObject, "delete object")
QVFSX_OBJECT_REFUSE(deleteMultipleObjects, DeleteMultipleObjects, "delete multi objects")
QVFSX_OBJECT_REFUSE(listObjects, ListObjects, "list objects")
QVFSX_OBJECT_REFUSE(listObjectsV2, ListObjectsV2, "list objects v2")
QVFSX_OBJECT_REFUSE(listObjectVersions, ListObjectVersions, "list objects versions")
QVFSX_OBJECT_REFUSE(putObjectTagging, PutObjectTagging, "put object tagging")
QVFSX_OBJECT_REFUSE(getObjectTagging, GetObjectTagging, "get object tagging")
QVFSX_OBJECT_REFUSE(deleteObjectTagging, DeleteObjectTagging, "del object tagging")
QVFSX_OBJECT_REFUSE(putSymlink, PutSymlink, "put symlink")
QVFSX_OBJECT_REFUSE(getSymlink, GetSymlink, "get symlink")
QVFSX_OBJECT_REFUSE(restoreObject, RestoreObject, "restore object")
#undef QVFSX_OBJECT_REFUSE
