// Multipart upload and tagging exports: start, upload a part (from a buffer or as a copied range
// of another object), complete, list and abort an upload; put and get the tags of an object and
// put the tags of a path. Part data is shared with the call as a view, never copied.
#include <cstdint>
#include <memory>
#include <string_view>

#include "capi/qvo_capi_checked_call.h"
#include "capi/qvo_capi_frame.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_meta_options.h"
#include "core/qvo_object_operation.h"
#include "core/qvo_object_options.h"
#include "core/qvo_object_records.h"
#include "qvo_api.h"

namespace {

using qvocapi::text;

// Supplies the options and call members of one QvoObjectOperation as two arguments:
// QVO_OBJECT(uploadPart) becomes &QvoObjectOperation::uploadPartOptions,
// &QvoObjectOperation::uploadPartCall.
#define QVO_OBJECT(op) &QvoObjectOperation::op##Options, &QvoObjectOperation::op##Call

// Part numbers cross the interface as 64-bit values and are kept in 32 bits (low bits).
int32_t narrowPartNumber(int64_t partNumber) { return static_cast<int32_t>(partNumber); }

// Length of the inclusive byte range [start, end].
int64_t inclusiveLength(int64_t start, int64_t end) { return end - start + 1; }

// Checks first and fills afterwards, so a refused request leaves the record untouched. The
// returned text is the reason for the refusal; std::nullopt means that the record is ready.
qvocapi::Refusal fillUploadPart(QvoUploadPartOptions& o, const char* path, const char* uploadId, int64_t partNumber,
                                const char* data, int64_t length) {
  // Must come before the cast to size_t below, where a length of -1 would turn into the largest
  // size_t value and the view would cover memory far beyond the buffer.
  if (length < 0) return std::string("length is negative");
  // Null data is accepted with length 0, which gives an empty body; a view built from a null
  // pointer and size 0 is valid.
  if (data == nullptr && length > 0) return std::string("data is NULL");
  o.setPath(text(path));
  o.setUploadId(text(uploadId));
  o.setPartNumber(narrowPartNumber(partNumber));
  // The view only points at the host's bytes, so the buffer has to stay valid and unchanged until
  // the call has ended, not just until this function returns.
  o.setBodyView(std::string_view(data, static_cast<size_t>(length)));
  return std::nullopt;
}

qvocapi::Refusal fillComplete(QvoCompleteMultipartUploadOptions& o, const char* path, const char* uploadId,
                              qvo_object_part_info_list_t parts) {
  QvoObjectPartInfoListPtr list = qvocapi::object<QvoObjectPartInfoList>(parts);
  // A missing list is refused before anything is set. An empty list is not the same case and
  // passes this check.
  if (list == nullptr) return std::string("parts is NULL");
  o.setPath(text(path));
  o.setUploadId(text(uploadId));
  // Moves the shared pointer, not the list: the record and the host's handle then refer to the
  // same part entries.
  o.setParts(std::move(list));
  return std::nullopt;
}

// The tag map a tag-set handle refers to, set on the record only when there is one.
template <typename Options>
void fillTagging(Options& o, const char* path, qvo_tag_set_t tagSet) {
  o.setPath(text(path));
  QvoStringPairMapPtr tags = qvocapi::object<QvoStringPairMap>(tagSet);
  // With no map the record's tag set is left as it was, and this is not reported as an error here.
  // A map that exists but has no entries is still set.
  if (tags != nullptr) o.setTagSet(std::move(tags));
}

// A new part-info handle for the part a call uploaded; null when the call produced no result.
template <typename Call>
qvo_object_part_info_t partInfoHandle(Call& call, int64_t partNumber, int64_t partSize) {
  // Only the etag comes from the result. The number and size are the ones the caller asked for, so
  // the three together form an entry for the list that completes the upload. The number is
  // narrowed just as in the request: 4294967297 is sent as 1 and recorded as 1.
  auto result = call.getResult();
  if (result == nullptr) return nullptr;
  return qvocapi::newHandle<qvo_object_part_info_t>(
      std::make_shared<QvoObjectPartInfo>(narrowPartNumber(partNumber), partSize, result->getEtag()));
}

// The handle type has to be named at each use, since it appears in no parameter. Nothing is
// captured, so the converter is also fit for a callback that runs later.
template <typename Handle>
auto recordHandle() {
  return [](auto& call) { return qvocapi::newHandleOrNull<Handle>(call.getResult()); };
}

// Returns the result as it is, for operations whose result type already suits the C interface.
auto callResult = [](auto& call) { return call.getResult(); };

}  // namespace

extern "C" {

// ---- synchronous -----------------------------------------------------------------------------------

qvo_initiate_multipart_upload_result_t qvo_initMultipartUpload(qvo_handle_ctx_t ctx, const char* path,
                                                               qvo_options_t options) {
  // The setter captures by reference, which suits a synchronous run: path is alive until this
  // export returns.
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(initiateMultipartUpload),
      [&](QvoInitiateMultipartUploadOptions& o) { o.setPath(text(path)); },
      recordHandle<qvo_initiate_multipart_upload_result_t>(),
      static_cast<qvo_initiate_multipart_upload_result_t>(nullptr));
}

qvo_object_part_info_t qvo_uploadPart(qvo_handle_ctx_t ctx, const char* path, const char* uploadId,
                                      int64_t partNumber, const char* data, int64_t length, qvo_options_t options) {
  // The checked variant is used because the setter can refuse; its setter returns a Refusal, where
  // those given to runSync return nothing.
  return qvocapi::runSyncChecked(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(uploadPart),
      [&](QvoUploadPartOptions& o) { return fillUploadPart(o, path, uploadId, partNumber, data, length); },
      [&](QvoUploadPartCall& call) { return partInfoHandle(call, partNumber, length); },
      static_cast<qvo_object_part_info_t>(nullptr));
}

qvo_object_part_info_t qvo_uploadPartCopy(qvo_handle_ctx_t ctx, const char* srcPath, const char* dstPath,
                                          const char* uploadId, int64_t partNumber, int64_t start, int64_t end,
                                          qvo_options_t options) {
  // Computed once and used twice, for the requested range and for the size in the part info. A
  // range from 0 to 1023 gives 1024, and a start equal to the end gives 1, because the end byte
  // belongs to the range.
  const int64_t length = inclusiveLength(start, end);
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(uploadPartCopy),
      [&](QvoUploadPartCopyOptions& o) {
        // The source is the record's path and the destination its object key; both are plain
        // strings, so a swap would compile and copy in the wrong direction.
        o.setPath(text(srcPath));
        o.setDstObjectKey(text(dstPath));
        o.setUploadId(text(uploadId));
        o.setPartNumber(narrowPartNumber(partNumber));
        // Takes a start and a length, not a start and an end, hence the converted value.
        o.setRange(start, length);
      },
      [&](QvoUploadPartCopyCall& call) { return partInfoHandle(call, partNumber, length); },
      static_cast<qvo_object_part_info_t>(nullptr));
}

qvo_complete_multipart_upload_result_t qvo_completeMultipartUpload(qvo_handle_ctx_t ctx, const char* path,
                                                                   const char* uploadId,
                                                                   qvo_object_part_info_list_t parts,
                                                                   qvo_options_t options) {
  // A null parts handle is refused by fillComplete with a reason, so the checked variant is needed
  // here too.
  return qvocapi::runSyncChecked(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(completeMultipartUpload),
      [&](QvoCompleteMultipartUploadOptions& o) { return fillComplete(o, path, uploadId, parts); },
      recordHandle<qvo_complete_multipart_upload_result_t>(),
      static_cast<qvo_complete_multipart_upload_result_t>(nullptr));
}

qvo_list_multipart_uploads_result_t qvo_listMultipartUpload(qvo_handle_ctx_t ctx, const char* path,
                                                            qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(listMultipartUploads),
      [&](QvoListMultipartUploadsOptions& o) { o.setPath(text(path)); },
      recordHandle<qvo_list_multipart_uploads_result_t>(), static_cast<qvo_list_multipart_uploads_result_t>(nullptr));
}

bool qvo_abortMultipartUpload(qvo_handle_ctx_t ctx, const char* path, const char* uploadId, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(abortMultipartUpload),
      [&](QvoAbortMultipartUploadOptions& o) {
        // The path and upload id together select the upload to abort; neither is checked here.
        o.setPath(text(path));
        o.setUploadId(text(uploadId));
      },
      callResult, false);
}

bool qvo_putObjectTagging(qvo_handle_ctx_t ctx, const char* path, qvo_tag_set_t tagSet, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(putObjectTagging),
      [&](QvoPutObjectTaggingOptions& o) { fillTagging(o, path, tagSet); }, callResult, false);
}

qvo_tag_set_t qvo_getObjectTagging(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(getObjectTagging),
      [&](QvoGetObjectTaggingOptions& o) { o.setPath(text(path)); },
      [](QvoGetObjectTaggingCall& call) -> qvo_tag_set_t {
        // There are two levels of absence: no result gives a null handle, while a result with a
        // null map gives a non-null handle. A host therefore cannot take a non-null handle as
        // proof that tags exist.
        auto result = call.getResult();
        // A result without a map still gives a handle (one that refers to no map).
        return result == nullptr ? nullptr : qvocapi::newHandle<qvo_tag_set_t>(result->getTagSet());
      },
      static_cast<qvo_tag_set_t>(nullptr));
}

bool qvo_putTagging(qvo_handle_ctx_t ctx, const char* path, qvo_tag_set_t tagSet, qvo_options_t options) {
  // The member pair is written out because this operation belongs to QvoMetaOperation, which
  // QVO_OBJECT does not name. The record is filled by the same fillTagging as in
  // qvo_putObjectTagging.
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, &QvoMetaOperation::putTaggingOptions, &QvoMetaOperation::putTaggingCall,
      [&](QvoPutTaggingOptions& o) { fillTagging(o, path, tagSet); }, callResult, false);
}

// ---- asynchronous ----------------------------------------------------------------------------------

qvo_operation_call_t qvo_initMultipartUploadAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  // The setter refers to this function's parameters, so it must run before runAsync returns. The
  // converter runs later and captures nothing.
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(initiateMultipartUpload),
      [&](QvoInitiateMultipartUploadOptions& o) { o.setPath(text(path)); },
      qvocapi::toSlot<QvoInitiateMultipartUploadCall>(&QvoOptionsWithCallback::initiateMultipartUploadResultCallback,
                                                      recordHandle<qvo_initiate_multipart_upload_result_t>()));
}

// The host must keep the data buffer valid until the call has ended, because the body is a view.
// The two lambdas differ on purpose: the setter borrows the parameters by reference, while the
// converter copies the part number and length, since these parameters are gone by the time the
// callback runs.
qvo_operation_call_t qvo_uploadPartAsync(qvo_handle_ctx_t ctx, const char* path, const char* uploadId,
                                         int64_t partNumber, const char* data, int64_t length, qvo_options_t options) {
  // The part number and length are kept from now for the part info handed to the callback.
  return qvocapi::runAsyncChecked(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(uploadPart),
      [&](QvoUploadPartOptions& o) { return fillUploadPart(o, path, uploadId, partNumber, data, length); },
      qvocapi::toSlot<QvoUploadPartCall>(
          &QvoOptionsWithCallback::uploadPartCallback,
          [partNumber, length](QvoUploadPartCall& call) { return partInfoHandle(call, partNumber, length); }));
}

qvo_operation_call_t qvo_completeMultipartUploadAsync(qvo_handle_ctx_t ctx, const char* path, const char* uploadId,
                                                      qvo_object_part_info_list_t parts, qvo_options_t options) {
  // A null parts handle is refused before the record is filled, by the same check as in the
  // synchronous export.
  return qvocapi::runAsyncChecked(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(completeMultipartUpload),
      [&](QvoCompleteMultipartUploadOptions& o) { return fillComplete(o, path, uploadId, parts); },
      qvocapi::toSlot<QvoCompleteMultipartUploadCall>(&QvoOptionsWithCallback::completeMultipartUploadCallback,
                                                      recordHandle<qvo_complete_multipart_upload_result_t>()));
}

qvo_operation_call_t qvo_abortMultipartUploadAsync(qvo_handle_ctx_t ctx, const char* path, const char* uploadId,
                                                   qvo_options_t options) {
  // Abort has a callback member of its own instead of the general boolCallback, with callResult
  // passing the result on unchanged.
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(abortMultipartUpload),
      [&](QvoAbortMultipartUploadOptions& o) {
        o.setPath(text(path));
        o.setUploadId(text(uploadId));
      },
      qvocapi::toSlot<QvoAbortMultipartUploadCall>(&QvoOptionsWithCallback::abortMultipartUploadCallback, callResult));
}

// The template argument names the record behind the handle that qvo_listMultipartUpload returns.
void qvo_freeListMultipartUploadsResult(qvo_list_multipart_uploads_result_t result) {
  qvocapi::freeHandle<QvoListMultipartUploadsResult>(result);
}

// The type must stay the same as the one fillTagging reads through the handle, QvoStringPairMap.
// Handles that refer to no map come here as well.
void qvo_freeTagSet(qvo_tag_set_t tagSet) { qvocapi::freeHandle<QvoStringPairMap>(tagSet); }

}  // extern "C"
