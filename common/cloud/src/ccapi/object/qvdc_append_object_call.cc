// AppendObject and GetObjectMeta (vendor store only).
#include "ccapi/object/qvdc_object_call_support.h"
#include "ccapi/object/qvdc_object_calls.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_vos_append_object_call.h"

// Sends one append request at the position given in the options and copies the store's answer into
// a new result. The next position in that result is where a further append would continue. A
// failed setup or request gives a null result, with the error in the context.
void QvdcAppendObjectCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, true);
  if (!setup) {
    _result = nullptr;
    return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  QvoSharedString body = _options->getBody();
  QvoSharedString position = _options->getPosition();
  QvoSharedString checksum = _options->getChecksum();
  QvoSharedString storageClass = _options->getStorageClass();
  // Asked before the request object is built, so a store of the other dialect is never sent an
  // append.
  if (qvdc_object::refuseOtherDialect(setup, "AppendObject")) return;
  auto call = std::make_shared<QvdcVosAppendObjectCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  call->setBody(body);
  call->setPosition(position);
  call->setChecksum(checksum);
  call->setStorageClass(storageClass);
  call->execute(setup.ctx);
  // The response is read only after this check, so the fields below come from a request that
  // succeeded.
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  const auto& response = call->getResponse();
  auto result = std::make_shared<QvoAppendObjectResult>();
  result->setEtag(response->getEtag());
  result->setSize(response->getSize());
  result->setNextPosition(response->getNextPosition());
  result->setChecksumCrc64(response->getChecksumCrc64());
  _result = std::move(result);
}

// Follows the same steps as the append, but sends no body and passes an optional version id
// through as the options hold it. The answer is copied into a result that outlives the request
// object, which ends with this method.
void QvdcGetObjectMetaCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  QvoSharedString versionId = _options->getVersionId();
  // The refusal comes after the options are read but before any request is made.
  if (qvdc_object::refuseOtherDialect(setup, "GetObjectMeta")) return;
  auto call = std::make_shared<QvdcVosGetObjectMetaCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  call->setVersionId(versionId);
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  const auto& response = call->getResponse();
  auto result = std::make_shared<QvoGetObjectMetaResult>();
  result->setEtag(response->getEtag());
  result->setVersionId(response->getVersionId());
  result->setLastModified(response->getModifyTime());
  result->setSize(response->getSize());
  result->setStorageClass(response->getStorageClass());
  result->setChecksumCrc64(response->getChecksumCrc64());
  _result = std::move(result);
}
