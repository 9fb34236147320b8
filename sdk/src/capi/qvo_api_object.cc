// Object exports: bucket info, put, get (as a byte count or with the object's metadata), metadata,
// listing, delete and copy, with their asynchronous twins. Data buffers are shared with the call
// as views, never copied.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "capi/qvo_capi_checked_call.h"
#include "capi/qvo_capi_frame.h"
#include "core/qvo_object_operation.h"
#include "core/qvo_object_options.h"
#include "core/qvo_object_records.h"
#include "qvo_api.h"

namespace {

using qvocapi::text;

#define QVO_OBJECT(op) &QvoObjectOperation::op##Options, &QvoObjectOperation::op##Call

// A buffer must hold `length` bytes: a negative length, or a null buffer with a length, is refused.
qvocapi::Refusal checkBuffer(const void* buffer, int64_t length, const char* name) {
  if (length < 0) return std::string("length is negative");
  if (buffer == nullptr && length > 0) return std::string(name) + " is NULL";
  return std::nullopt;
}

qvocapi::Refusal fillPut(QvoPutObjectOptions& o, const char* path, const char* data, int64_t length) {
  if (auto refusal = checkBuffer(data, length, "data")) return refusal;
  o.setPath(text(path));
  o.setBodyView(std::string_view(data, static_cast<size_t>(length)));
  return std::nullopt;
}

qvocapi::Refusal fillGet(QvoGetObjectOptions& o, const char* path, char* buffer, int64_t length, int64_t offset) {
  if (auto refusal = checkBuffer(buffer, length, "buffer")) return refusal;
  o.setPath(text(path));
  o.setRange(offset, length);
  o.setBufferView(QvoWritableByteSpan(buffer, static_cast<size_t>(length)));
  return std::nullopt;
}

void fillList(QvoListObjectsOptions& o, const char* path, const char* delimiter, const char* marker, int32_t maxKeys) {
  o.setPath(text(path));
  o.setDelimiter(text(delimiter));
  o.setMarker(text(marker));
  o.setMaxKeys(maxKeys);
}

void fillCopy(QvoCopyObjectOptions& o, const char* srcPath, const char* dstPath) {
  o.setPath(text(srcPath));
  o.setDstObjectKey(text(dstPath));
}

auto byteCount = [](QvoGetObjectCall& call) {
  auto result = call.getResult();
  return result == nullptr ? int64_t{-1} : result->getSize();
};

// The record handle of a call's result; null when the call produced none.
template <typename Handle>
auto recordHandle() {
  return [](auto& call) { return qvocapi::newHandleOrNull<Handle>(call.getResult()); };
}

}  // namespace

extern "C" {

// ---- synchronous -----------------------------------------------------------------------------------

qvo_bucket_info_t qvo_getBucketInfo(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(getBucketInfo), [&](QvoGetBucketInfoOptions& o) { o.setPath(text(path)); },
      recordHandle<qvo_bucket_info_t>(), static_cast<qvo_bucket_info_t>(nullptr));
}

int64_t qvo_putObject(qvo_handle_ctx_t ctx, const char* path, const char* data, int64_t length,
                      qvo_options_t options) {
  // The length once the call has run (the failure value when it failed).
  return qvocapi::runSyncChecked(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(putObject),
      [&](QvoPutObjectOptions& o) { return fillPut(o, path, data, length); }, [&](QvoPutObjectCall&) { return length; },
      int64_t{-1});
}

int64_t qvo_getObject(qvo_handle_ctx_t ctx, const char* path, char* buffer, int64_t length, int64_t offset,
                      qvo_options_t options) {
  return qvocapi::runSyncChecked(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(getObject),
      [&](QvoGetObjectOptions& o) { return fillGet(o, path, buffer, length, offset); }, byteCount, int64_t{-1});
}

qvo_get_object_result_t qvo_getObjectWithMeta(qvo_handle_ctx_t ctx, const char* path, char* buffer, int64_t length,
                                              int64_t offset, qvo_options_t options) {
  return qvocapi::runSyncChecked(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(getObject),
      [&](QvoGetObjectOptions& o) { return fillGet(o, path, buffer, length, offset); },
      recordHandle<qvo_get_object_result_t>(), static_cast<qvo_get_object_result_t>(nullptr));
}

qvo_get_object_meta_result_t qvo_getObjectMeta(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(getObjectMeta), [&](QvoGetObjectMetaOptions& o) { o.setPath(text(path)); },
      recordHandle<qvo_get_object_meta_result_t>(), static_cast<qvo_get_object_meta_result_t>(nullptr));
}

qvo_list_objects_result_t qvo_listObjects(qvo_handle_ctx_t ctx, const char* path, const char* delimiter,
                                          const char* marker, int32_t maxKeys, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(listObjects),
      [&](QvoListObjectsOptions& o) { fillList(o, path, delimiter, marker, maxKeys); },
      recordHandle<qvo_list_objects_result_t>(), static_cast<qvo_list_objects_result_t>(nullptr));
}

qvo_delete_object_result_t qvo_deleteObject(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(deleteObject), [&](QvoDeleteObjectOptions& o) { o.setPath(text(path)); },
      recordHandle<qvo_delete_object_result_t>(), static_cast<qvo_delete_object_result_t>(nullptr));
}

qvo_copy_object_result_t qvo_copyObject(qvo_handle_ctx_t ctx, const char* srcPath, const char* dstPath,
                                        qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(copyObject),
      [&](QvoCopyObjectOptions& o) { fillCopy(o, srcPath, dstPath); }, recordHandle<qvo_copy_object_result_t>(),
      static_cast<qvo_copy_object_result_t>(nullptr));
}

// ---- asynchronous ----------------------------------------------------------------------------------

qvo_operation_call_t qvo_putObjectAsync(qvo_handle_ctx_t ctx, const char* path, const char* data, int64_t length,
                                        qvo_options_t options) {
  // This twin takes the callback context only when its slot is already set.
  return qvocapi::contextOnlyWithSlot(
      qvocapi::runAsyncChecked(QVO_CAPI_HERE, ctx, options, QVO_OBJECT(putObject),
                               [&](QvoPutObjectOptions& o) { return fillPut(o, path, data, length); },
                               qvocapi::toSlot<QvoPutObjectCall>(&QvoOptionsWithCallback::putObjectCallback,
                                                                 recordHandle<qvo_put_object_result_t>())),
      options, &QvoOptionsWithCallback::putObjectCallback);
}

qvo_operation_call_t qvo_getObjectAsync(qvo_handle_ctx_t ctx, const char* path, char* buffer, int64_t length,
                                        int64_t offset, qvo_options_t options) {
  return qvocapi::runAsyncChecked(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(getObject),
      [&](QvoGetObjectOptions& o) { return fillGet(o, path, buffer, length, offset); },
      qvocapi::toSlot<QvoGetObjectCall>(&QvoOptionsWithCallback::getObjectCallback, byteCount));
}

qvo_operation_call_t qvo_getObjectAsyncWithMeta(qvo_handle_ctx_t ctx, const char* path, char* buffer, int64_t length,
                                                int64_t offset, qvo_options_t options) {
  return qvocapi::runAsyncChecked(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(getObject),
      [&](QvoGetObjectOptions& o) { return fillGet(o, path, buffer, length, offset); },
      qvocapi::toSlot<QvoGetObjectCall>(&QvoOptionsWithCallback::getObjectWithMetaCallback,
                                        recordHandle<qvo_get_object_result_t>()));
}

qvo_operation_call_t qvo_getObjectMetaAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(getObjectMeta), [&](QvoGetObjectMetaOptions& o) { o.setPath(text(path)); },
      qvocapi::toSlot<QvoGetObjectMetaCall>(&QvoOptionsWithCallback::getObjectMetaCallback,
                                            recordHandle<qvo_get_object_meta_result_t>()));
}

qvo_operation_call_t qvo_listObjectsAsync(qvo_handle_ctx_t ctx, const char* path, const char* delimiter,
                                          const char* marker, int32_t maxKeys, qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(listObjects),
      [&](QvoListObjectsOptions& o) { fillList(o, path, delimiter, marker, maxKeys); },
      qvocapi::toSlot<QvoListObjectsCall>(&QvoOptionsWithCallback::listObjectsCallback,
                                          recordHandle<qvo_list_objects_result_t>()));
}

qvo_operation_call_t qvo_deleteObjectAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(deleteObject), [&](QvoDeleteObjectOptions& o) { o.setPath(text(path)); },
      qvocapi::toSlot<QvoDeleteObjectCall>(&QvoOptionsWithCallback::deleteObjectCallback,
                                           recordHandle<qvo_delete_object_result_t>()));
}

qvo_operation_call_t qvo_copyObjectAsync(qvo_handle_ctx_t ctx, const char* srcPath, const char* dstPath,
                                         qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_OBJECT(copyObject),
      [&](QvoCopyObjectOptions& o) { fillCopy(o, srcPath, dstPath); },
      qvocapi::toSlot<QvoCopyObjectCall>(&QvoOptionsWithCallback::copyObjectCallback,
                                         recordHandle<qvo_copy_object_result_t>()));
}

void qvo_freeBucketInfo(qvo_bucket_info_t bucketInfo) { qvocapi::freeHandle<QvoBucketInfo>(bucketInfo); }

}  // extern "C"
