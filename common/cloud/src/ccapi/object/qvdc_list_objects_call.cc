// The object listings (v1, v2 and versions): one page per run, entries handed on as the reply
// gives them; the caller pages with the markers or tokens of the result.
#include "ccapi/object/qvdc_object_call_support.h"
#include "ccapi/object/qvdc_object_calls.h"
#include "core/object/call/qvdc_list_objects_inner_call.h"

namespace {

// Counts a list that may be absent: a null pointer gives 0, so callers can add up two lists
// without testing either one first.
template <typename List>
int32_t sizeOf(const std::shared_ptr<List>& list) {
  return list == nullptr ? 0 : static_cast<int32_t>(list->size());
}

}  // namespace

// Runs the v1 listing. `setUp` yields the context and HTTP options, the inner call carries the
// request fields, and the reply is copied into a new result that reaches `_result` only at the
// end. On each failure path `_result` becomes null and the reason is in the caller's context.
void QvdcListObjectsCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  auto call = std::make_shared<QvdcListObjectsInnerCall>(setup.http);
  call->setBucket(_options->getBucket());
  // The record has no separate prefix here: its object key is sent as the prefix that narrows the
  // listing.
  call->setPrefix(_options->getObjectKey());
  call->setMaxKeys(_options->getMaxKeys());
  call->setDelimter(_options->getDelimiter());
  call->setMarker(_options->getMarker());
  call->setEncodingType(_options->getEncodingType());
  // `setup.ctx` is the caller's own context cast to the object-store type, so an error set by the
  // inner call is what the caller sees. The reply is read only after the status check below.
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  const auto& response = call->getResponse();
  auto result = std::make_shared<QvoListObjectsResult>();
  result->setBucket(response->getBucket());
  result->setPrefix(response->getPrefix());
  result->setDelimiter(response->getDelimiter());
  result->setMarker(response->getMarker());
  result->setMaxKeys(static_cast<int32_t>(response->getMaxKeys()));
  result->setTruncated(response->isTruncated());
  result->setNextMarker(response->getNextMarker());
  // The v1 result gets its key count from the lists themselves: 3 objects and 2 common prefixes
  // give 5, and 3 objects with a null prefix list give 3.
  result->setKeyCount(sizeOf(response->getObjectList()) + sizeOf(response->getCommonPrefix()));
  // Null lists are not passed on, so the result keeps whatever its constructor gave these fields.
  if (response->getObjectList() != nullptr) result->setObjectList(response->getObjectList());
  if (response->getCommonPrefix() != nullptr) result->setCommonPrefixes(response->getCommonPrefix());
  _result = std::move(result);
}

// Runs the v2 listing with the same steps as v1, but pages by token: the next continuation token
// of one result goes into the options of the next run. Both the start-after key and the token are
// handed on as the record holds them, with no choice between them here.
void QvdcListObjectsV2Call::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  auto call = std::make_shared<QvdcListObjectsV2InnerCall>(setup.http);
  call->setBucket(_options->getBucket());
  call->setPrefix(_options->getObjectKey());
  call->setMaxKeys(_options->getMaxKeys());
  call->setDelimiter(_options->getDelimiter());
  call->setStartAfter(_options->getStartAfter());
  call->setContinuationToken(_options->getContinuationToken());
  call->setEncodingType(_options->getEncodingType());
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  const auto& response = call->getResponse();
  auto result = std::make_shared<QvoListObjectsV2Result>();
  result->setBucket(response->getBucket());
  result->setPrefix(response->getPrefix());
  result->setDelimiter(response->getDelimiter());
  result->setMaxKeys(static_cast<int32_t>(response->getMaxKeys()));
  result->setTruncated(response->isTruncated());
  result->setContinuationToken(response->getContinuationToken());
  result->setNextContinuationToken(response->getNextContinuationToken());
  // Unlike the other two listings, v2 takes the key count from the reply instead of adding up the
  // lists.
  result->setKeyCount(static_cast<int32_t>(response->getKeyCount()));
  if (response->getObjectList() != nullptr) result->setObjectList(response->getObjectList());
  if (response->getCommonPrefix() != nullptr) result->setCommonPrefixes(response->getCommonPrefix());
  _result = std::move(result);
}

// Runs the versions listing. A position in it is a pair, key marker and version id marker, because
// one key can have several versions; the caller must carry both next markers into the following
// run.
void QvdcListObjectVersionsCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  auto call = std::make_shared<QvdcListObjectVersionsInnerCall>(setup.http);
  call->setBucket(_options->getBucket());
  call->setPrefix(_options->getObjectKey());
  call->setMaxKeys(_options->getMaxKeys());
  call->setDelimiter(_options->getDelimiter());
  call->setKeyMarker(_options->getKeyMarker());
  call->setVersionIdMarker(_options->getVersionIdMarker());
  call->setEncodingType(_options->getEncodingType());
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  const auto& response = call->getResponse();
  auto result = std::make_shared<QvoListObjectVersionsResult>();
  // This result does not repeat the bucket, prefix, delimiter or page size of the request, so a
  // caller that needs them for the next page has to keep its own options.
  result->setTruncated(response->isTruncated());
  result->setNextKeyMarker(response->getNextKeyMarker());
  result->setNextVersionIdMarker(response->getNextVersionIdMarker());
  result->setKeyCount(sizeOf(response->getObjectList()) + sizeOf(response->getCommonPrefix()));
  if (response->getObjectList() != nullptr) result->setObjectList(response->getObjectList());
  if (response->getCommonPrefix() != nullptr) result->setCommonPrefixes(response->getCommonPrefix());
  _result = std::move(result);
}
