// HeadObject: an object's metadata without its body; the S3 dialect fills fewer fields.
#include "ccapi/object/qvdc_object_call_support.h"
#include "ccapi/object/qvdc_object_calls.h"
#include "core/object/call/qvdc_head_object_inner_call.h"

// Sends one metadata request for a key, with the version id passed on as given, and copies the
// answer field by field. Null means that the setup or the request failed, with the error in the
// context.
void QvdcHeadObjectCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  QvoSharedString versionId = _options->getVersionId();

  auto call = std::make_shared<QvdcHeadObjectInnerCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  call->setVersionId(versionId);
  call->execute(setup.ctx);
  // Must come before the response is read, since the fields below describe an object only when the
  // request succeeded.
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  const auto& response = call->getResponse();
  auto result = std::make_shared<QvoHeadObjectResult>();
  // The fields are copied without checks, so one that the store did not fill reaches the caller
  // just as the response holds it. Callers should test optional fields before use.
  result->setObjectType(response->getObjectType());
  result->setLastModified(response->getLastModifyTime());
  result->setRestore(response->getRestoreState());
  result->setSize(response->getSize());
  result->setVersionId(response->getVersionId());
  result->setEtag(response->getEtag());
  result->setStorageClass(response->getStorageClass());
  result->setChecksumCrc32(response->getChecksumCrc32());
  result->setChecksumCrc64(response->getChecksumCrc64());
  result->setChecksumMd5(response->getChecksumMd5());
  result->setNextPosition(response->getNextPosition());
  result->setExpiration(response->getExpires());
  result->setMetaInfo(response->getMetaInfo());
  _result = std::move(result);
}
