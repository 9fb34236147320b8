// Object tagging (vendor store only): put, get and delete the tag set of one object.
#include "ccapi/object/qvdc_object_call_support.h"
#include "ccapi/object/qvdc_object_calls.h"
#include "core/object/call/qvdc_vos_object_tagging_call.h"

// Replaces nothing locally and returns no record: the outcome is a bool taken from the context's
// status after the request, with the error details left in the context.
void QvdcPutObjectTaggingCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = false;
    return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  QvoStringPairMapPtr tags = _options->getTagSet();
  // The dialect check must come before the inner call is created and run, since that call exists
  // for the vendor store only. On refusal the context already holds NOT_SUPPORTED.
  if (qvdc_object::refuseOtherDialect(setup, "PutObjectTagging")) return;
  auto call = std::make_shared<QvdcVosPutObjectTaggingCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  call->setTagPair(tags);
  call->execute(setup.ctx);
  _result = setup.ctx->isOk();
}

// Reads the tags of one object into a new result record. A null result means failure, so callers
// tell it from an object without tags by the pointer and the context's status.
void QvdcGetObjectTaggingCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  if (qvdc_object::refuseOtherDialect(setup, "GetObjectTagging")) return;
  auto call = std::make_shared<QvdcVosGetObjectTaggingCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  call->execute(setup.ctx);
  // The response is used only after this check; on an error the result is cleared, not filled from
  // a reply that may be absent.
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  auto result = std::make_shared<QvoGetObjectTaggingResult>();
  result->setTagSet(call->getResponse()->getTagPair());
  _result = std::move(result);
}

// Takes just bucket and key and no tag names, so the request addresses the object's tag set as a
// whole. Success is again the context's status.
void QvdcDeleteObjectTaggingCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = false;
    return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  if (qvdc_object::refuseOtherDialect(setup, "DeleteObjectTagging")) return;
  auto call = std::make_shared<QvdcVosDeleteObjectTaggingCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  call->execute(setup.ctx);
  _result = setup.ctx->isOk();
}
