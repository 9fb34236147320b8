// DeleteObject, DeleteMultipleObjects (one request, or the batched parallel deletion that retries
// keys one by one) and CopyObject.
#include <string>

#include "ccapi/object/qvdc_object_call_support.h"
#include "ccapi/object/qvdc_object_calls.h"
#include "core/meta/call/qvdc_delete_files_inner_call.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_list_objects_inner_call.h"

namespace {

// Names of per-call options. They are compared with a std::string in the scans below, so the text
// is compared and not the pointer.
constexpr const char* kCopyForbidOverwriteKey = "QVO_COPY_OBJECT_OPTS_FORBID_OVERWRITE";
constexpr const char* kCopyTaggingDirectiveKey = "QVO_COPY_OBJECT_OPTS_TAGGING_DIRECTIVE";
constexpr const char* kDeleteParallelKey = "QVO_DELETE_OBJECTS_OPTS_PARALLEL";

}  // namespace

// Deletes one object, or one version of it when the options carry a version id, which is passed on
// unchecked. The result tells whether a delete marker is involved and gives its version id.
void QvdcDeleteObjectCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  auto call = std::make_shared<QvdcDeleteObjectInnerCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  call->setVersionId(_options->getVersionId());
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  auto result = std::make_shared<QvoDeleteObjectResult>();
  result->setDeleteMarker(call->getResponse()->getDeleteMarker());
  result->setDeleteMarkerVersionId(call->getResponse()->getVersionId());
  _result = std::move(result);
}

// Deletes a list of objects in one of two ways, chosen by the per-call parallel key. Both ways
// take the same five inputs and end with a null result on failure. They differ in the result: only
// the single request can list the deleted keys.
void QvdcDeleteMultipleObjectsCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  QvoSharedString bucket = _options->getBucket();
  QvoObjectSummaryListPtr objects = _options->getDeleteObjects();
  const bool deleteVersions = _options->isDeleteVersions();
  const bool quiet = _options->isQuiet();
  QvoSharedString encodingType = _options->getEncodingType();
  // Without the key in the options the single request is used.
  bool parallel = false;
  // The callback answers true for a key it has taken and false for one that is not its own. It
  // writes to a local by reference, so the scan has to finish before `parallel` is tested.
  qvdc_object::scanOptions(*_options, [&](const std::string& k) {
    if (k != kDeleteParallelKey) return false;
    parallel = _options->getBool(k, false);
    return true;
  });

  // The parallel way returns an empty list on success, even when quiet is off. A caller can learn
  // here that the deletion succeeded, but not which keys were deleted.
  if (parallel) {
    QvdcDeleteFilesInnerCall call(setup.http);
    call.setBucket(bucket);
    call.setObjects(objects);
    call.setDeleteVersions(deleteVersions);
    call.setQuiet(quiet);
    call.setEncodingType(encodingType);
    call.execute(setup.ctx);
    _result = setup.ctx->isOk() ? std::make_shared<QvoDeleteMultipleObjectsResultList>() : nullptr;
    return;
  }

  // The plain way hands the whole list to one call and reads the per-key outcome from its
  // response.
  auto call = std::make_shared<QvdcDeleteMultipleObjectsInnerCall>(setup.http);
  call->setBucket(bucket);
  call->setObjects(objects);
  call->setDeleteVersions(deleteVersions);
  call->setQuiet(quiet);
  call->setEncodingType(encodingType);
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  auto results = std::make_shared<QvoDeleteMultipleObjectsResultList>();
  const auto& deleted = call->getResponse()->getDeleteResults();
  // Success always yields a list, possibly an empty one, so null is kept for failure. With three
  // deleted entries in the response the list holds three results, or none when quiet is on.
  if (!quiet && deleted != nullptr) {
    for (const auto& entry : *deleted) {
      auto result = std::make_shared<QvoDeleteMultipleObjectsResult>();
      result->setKey(entry->getKey());
      result->setDeleteMarker(entry->isDeleteMarker());
      result->setDeleteMarkerVersionId(entry->getDeleteMarkerVersionId());
      results->push_back(std::move(result));
    }
  }
  _result = std::move(results);
}

// Copies an object by a request that names source and destination, so no object data passes
// through this method. The two flags are settled first, then the request is filled and sent, and
// the response is copied into the result.
void QvdcCopyObjectCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  QvoSharedString dstKey = _options->getDstObjectKey();
  QvoSharedString dstBucket = _options->getDstBucket();
  QvoSharedString srcKey = _options->getSrcObjectKey();
  QvoSharedString srcBucket = _options->getSrcBucket();
  // The two flags start with the values from the options record; the scan below may replace them.
  bool forbidOverwrite = _options->isForbidOverwrite();
  bool taggingDirective = _options->isTaggingDirective();
  QvoSharedString checksum = _options->getChecksum();
  QvoSharedString storageClass = _options->getStorageClass();
  std::shared_ptr<QvoFileMetaInfo> metaInfo = _options->getMetaInfo();
  // A key that is present wins over the record in both directions: a record with true and a key
  // with false gives false. The scan must stay ahead of the setters, which take the final values.
  qvdc_object::scanOptions(*_options, [&](const std::string& k) {
    if (k == kCopyForbidOverwriteKey) {
      forbidOverwrite = _options->getBool(k, false);
    } else if (k == kCopyTaggingDirectiveKey) {
      taggingDirective = _options->getBool(k, false);
    } else {
      return false;
    }
    return true;
  });

  auto call = std::make_shared<QvdcCopyObjectInnerCall>(setup.http);
  call->setSrcBucket(srcBucket);
  call->setDstBucket(dstBucket);
  call->setSrcObject(srcKey);
  call->setDstObject(dstKey);
  call->setForbidOverwrite(forbidOverwrite);
  call->setTaggingDirective(taggingDirective);
  call->setChecksum(checksum);
  call->setStorageClass(storageClass);
  call->setMetaInfo(metaInfo);
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  const auto& response = call->getResponse();
  // Both CRC values are copied as the response holds them; nothing here compares them with the
  // checksum in the options.
  auto result = std::make_shared<QvoCopyObjectResult>();
  result->setSize(response->getSize());
  result->setLastModified(response->getLastModified());
  result->setEtag(response->getEtag());
  result->setVersionId(response->getVersionId());
  result->setChecksumCrc32(response->getChecksumCrc32());
  result->setChecksumCrc64(response->getChecksumCrc64());
  _result = std::move(result);
}
