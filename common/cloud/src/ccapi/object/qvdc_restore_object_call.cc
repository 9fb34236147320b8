// Restore of an archived object, the bucket's archive-direct-read switch and bucket information
// (vendor store only).
#include "ccapi/object/qvdc_object_call_support.h"
#include "ccapi/object/qvdc_object_calls.h"
#include "core/object/call/qvdc_vos_object_tagging_call.h"

// Asks the store to restore one archived object. True means the request was accepted without
// error; nothing here waits for the restored data or polls for it.
void QvdcRestoreObjectCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = false;
    return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  // Days and tier go to the inner call as the record holds them, with no range check or default at
  // this level.
  const int32_t days = _options->getDays();
  QvoSharedString tier = _options->getTier();
  if (qvdc_object::refuseOtherDialect(setup, "RestoreObject")) return;
  auto call = std::make_shared<QvdcRestoreObjectInnerCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  call->setDays(days);
  call->setTier(tier);
  call->execute(setup.ctx);
  _result = setup.ctx->isOk();
}

// Sets the switch for a whole bucket, so no object key is involved. `_result` tells whether the
// request succeeded, not which setting was written: switching it off successfully also gives true.
void QvdcPutArchiveDirectReadCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = false;
    return;
  }
  QvoSharedString bucket = _options->getBucket();
  const bool setting = _options->getArchiveDirectRead();
  if (qvdc_object::refuseOtherDialect(setup, "PutArchiveDirectRead")) return;
  auto call = std::make_shared<QvdcVosPutArchiveDirectReadCall>(setup.http);
  call->setBucket(bucket);
  call->setArchiveDirectRead(setting);
  call->execute(setup.ctx);
  _result = setup.ctx->isOk();
}

// Reads the bucket's switch straight into the bool result, which therefore stands for the setting
// and not for success.
void QvdcGetArchiveDirectReadCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = false;
    return;
  }
  QvoSharedString bucket = _options->getBucket();
  if (qvdc_object::refuseOtherDialect(setup, "GetArchiveDirectRead")) return;
  auto call = std::make_shared<QvdcVosGetArchiveDirectReadCall>(setup.http);
  call->setBucket(bucket);
  call->execute(setup.ctx);
  // False has two meanings, switched off or failed request, and only the context's status tells
  // them apart. The order of the operands matters: the `&&` stops at a failed status, so the
  // response is not touched then.
  _result = setup.ctx->isOk() && call->getResponse()->getArchiveDirectRead();
}

// Fetches the properties of a bucket and copies them field by field into a new `QvoBucketInfo`. A
// property added to the reply reaches callers only if it is also copied here.
void QvdcGetBucketInfoCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  QvoSharedString bucket = _options->getBucket();
  if (qvdc_object::refuseOtherDialect(setup, "GetBucketInfo")) return;
  auto call = std::make_shared<QvdcVosGetBucketInfoCall>(setup.http);
  call->setBucket(bucket);
  call->execute(setup.ctx);
  // Unlike the bool calls above, failure shows as a null record here, and the response is read
  // only past this check.
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  const auto& response = call->getResponse();
  auto result = std::make_shared<QvoBucketInfo>();
  result->setCreateTime(response->getCreateTime());
  result->setVersioning(response->getVersioning());
  result->setDataLakeStorage(response->getDataLakeStorage());
  result->setExEndpoint(response->getExEndpoint());
  result->setInEndpoint(response->getInEndpoint());
  result->setLocation(response->getLocation());
  result->setStorageClass(response->getStorageClass());
  result->setSSEAlgorithm(response->getSSEAlgorithm());
  _result = std::move(result);
}
