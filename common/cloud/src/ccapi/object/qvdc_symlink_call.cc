// Symbolic-link objects (vendor store only): put a link naming a target key, read a link.
#include "ccapi/object/qvdc_object_call_support.h"
#include "ccapi/object/qvdc_object_calls.h"
#include "core/object/call/qvdc_vos_append_object_call.h"
#include "core/qvo_status.h"

// Creates a link object at the key that points to the target key. There are two checks before
// sending, first the dialect and then the target, and the result carries the etag and version id
// from the reply.
void QvdcPutSymlinkCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  QvoSharedString target = _options->getTarget();
  QvoSharedString storageClass = _options->getStorageClass();
  std::shared_ptr<QvoFileMetaInfo> metaInfo = _options->getMetaInfo();
  const bool forbidOverwrite = _options->isForbidOverwrite();
  if (qvdc_object::refuseOtherDialect(setup, "PutSymlink")) return;
  // As the dialect check ran first, an empty target on the S3 dialect is reported as
  // NOT_SUPPORTED, and INVALID_VALUE appears only for a vendor store.
  if (QvoStrUtil::isEmpty(target)) {
    // A link must name its target; the store would keep a link to nothing.
    setup.ctx->setError(QvoStatusCode::INVALID_VALUE, "symlink target is empty");
    _result = nullptr;
    return;
  }
  auto call = std::make_shared<QvdcVosPutSymlinkCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  call->setTarget(target);
  call->setStorageClass(storageClass);
  call->setMetaInfo(metaInfo);
  // The flag is passed along with the request; no lookup of an existing object is made here first.
  call->setForbidOverwrite(forbidOverwrite);
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  auto result = std::make_shared<QvoPutSymlinkResult>();
  result->setEtag(call->getResponse()->getEtag());
  result->setVersionId(call->getResponse()->getVersionId());
  _result = std::move(result);
}

// Reads the link itself: the result names the target key together with the link's etag, version id
// and modification time. The target object is not fetched, so a caller who wants its data makes a
// further call with that key.
void QvdcGetSymlinkCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  // The version id is handed on unchecked, whether or not the record has one.
  QvoSharedString versionId = _options->getVersionId();
  if (qvdc_object::refuseOtherDialect(setup, "GetSymlink")) return;
  auto call = std::make_shared<QvdcVosGetSymlinkCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  call->setVersionId(versionId);
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  const auto& response = call->getResponse();
  auto result = std::make_shared<QvoGetSymlinkResult>();
  result->setEtag(response->getEtag());
  result->setVersionId(response->getVersionId());
  result->setTarget(response->getTarget());
  // The reply's modify time is what the result calls last modified.
  result->setLastModified(response->getModifyTime());
  _result = std::move(result);
}
