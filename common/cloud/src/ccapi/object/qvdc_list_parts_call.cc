// The multipart listings: the parts of one upload and the uploads of a bucket, one page per run.
#include "ccapi/object/qvdc_object_call_support.h"
#include "ccapi/object/qvdc_object_calls.h"
#include "core/object/call/qvdc_initiate_multipart_upload_inner_call.h"

namespace {

// Max parts asked for when the caller set none (the record's 0).
constexpr int32_t kDefaultMaxParts = 1000;

}  // namespace

// Lists uploads that were started in a bucket and are still open, one page per run. As in the
// other listings, `_result` is null unless the setup and the request both succeed, and the context
// holds the error.
void QvdcListMultipartUploadsCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  auto call = std::make_shared<QvdcListMultipartUploadsInnerCall>(setup.http);
  call->setBucket(_options->getBucket());
  call->setPrefix(_options->getObjectKey());  // the object key only filters, as a prefix
  call->setMaxUploads(_options->getMaxUploads());
  // The key marker and the upload id marker belong together, since one key can have several open
  // uploads. For the next page the caller sends back both next markers of the previous result.
  call->setKeyMarker(_options->getKeyMarker());
  call->setUploadIdMarker(_options->getUploadIdMarker());
  call->setDelimiter(_options->getDelimiter());
  call->setEncodingType(_options->getEncodingType());
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  const auto& response = call->getResponse();
  auto result = std::make_shared<QvoListMultipartUploadsResult>();
  result->setBucket(response->getBucket());
  result->setNextKeyMarker(response->getNextKeyMarker());
  result->setNextUploadIdMarker(response->getNextUploadIdMarker());
  result->setTruncated(response->isTruncated());
  // These are the markers the reply reports for the current page; the next markers set above are
  // the ones to continue from.
  result->setKeyMarker(response->getKeyMarker());
  result->setUploadIdMarker(response->getUploadIdMarker());
  result->setMaxUploads(static_cast<int32_t>(response->getMaxUploads()));
  result->setCommonPrefixes(response->getCommonPrefix());
  result->setDelimiter(response->getDelimiter());
  result->setPrefix(response->getPrefix());
  result->setUploadList(response->getUploadList());
  _result = std::move(result);
}

// Lists the parts of the one upload named by bucket, key and upload id. Here the object key names
// an exact object, whereas the upload listing above uses it as a prefix.
void QvdcListPartsCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  // Negative values get the default as well as 0: both 0 and -5 ask for 1000 parts, while 20 asks
  // for 20. No upper limit is applied here.
  const int32_t maxParts = _options->getMaxParts() > 0 ? _options->getMaxParts() : kDefaultMaxParts;
  auto call = std::make_shared<QvdcListPartsInnerCall>(setup.http);
  call->setBucket(_options->getBucket());
  call->setObject(_options->getObjectKey());
  call->setUploadId(_options->getUploadId());
  call->setPartNumMarker(_options->getPartNumberMarker());
  call->setMaxParts(maxParts);
  call->setEncodingType(_options->getEncodingType());
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  const auto& response = call->getResponse();
  auto result = std::make_shared<QvoListPartsResult>();
  result->setBucket(response->getBucket());
  result->setObject(response->getObject());
  result->setUploadId(response->getUploadId());
  // The result reports the part limit from the reply, not the local `maxParts` that was asked for.
  result->setMaxParts(response->getMaxParts());
  result->setNextPartNumberMarker(response->getNextPartNumberMarker());
  result->setTruncated(response->isTruncated());
  result->setPartList(response->getPartList());
  _result = std::move(result);
}
