/*
 * Copies one object to another place inside the store and turns an error hidden in a 200 reply
 * into a failed status. The setters fill the request, then execute packs the steps into a SyncRun
 * and hands it to runSync. For S3 with a metadata directive the prepare step first sends a HEAD
 * for the source, so one copy can cost two requests. Outcomes travel through the shared ctx.
 */
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_object_call_frame.h"

#include <rapidxml/rapidxml.hpp>

#include "core/object/qvdc_object_utils.h"
#include "core/qvcom_xml_reply.h"

using namespace qvdc_call;

namespace {

// A copy that fails after the 200 status went out reports the error as the reply's body: true,
// with the error's code and message, when the body is such an "Error" document.
bool errorDocument(std::string text, std::string& what) {
  // A cheap test that spares ordinary replies the parse. It also lets through names such as
  // "<Errors", which the exact comparison of the root's name below turns away.
  if (text.find("<Error") == std::string::npos) return false;
  rapidxml::xml_document<char> doc;
  try {
    // rapidxml writes into the buffer it parses and its nodes point into it, which is why text is
    // taken by value: the reply's own body stays as received.
    QvcomXmlReply::parse(doc, text.data());
  } catch (const rapidxml::parse_error&) {
    return false;
  }
  rapidxml::xml_node<char>* root = doc.first_node();
  while (root != nullptr && root->type() != rapidxml::node_element) root = root->next_sibling();
  if (root == nullptr || std::string_view(root->name(), root->name_size()) != "Error") return false;
  what = QvdcObjectHttpResponse::escapeControl(*QvdcObjectUtils::getXmlNodeValue(root, "Code")) + " " +
         QvdcObjectHttpResponse::escapeControl(*QvdcObjectUtils::getXmlNodeValue(root, "Message"));
  return true;
}

}  // namespace

QvdcCopyObjectInnerCall::QvdcCopyObjectInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosCopyObjectRequest, QvdcVosCopyObjectResponse, QvdcS3CopyObjectRequest, QvdcS3CopyObjectResponse>(
      QvdcObjectOperationType::CopyObject);
}

QvdcCopyObjectInnerCall::~QvdcCopyObjectInnerCall() = default;

void QvdcCopyObjectInnerCall::setStorageClass(QvoSharedString storageClass) {
  if (!QvoStrUtil::isEmpty(storageClass)) _request->setStorageClass(storageClass);
}

void QvdcCopyObjectInnerCall::setMetaInfo(std::shared_ptr<QvoFileMetaInfo> metaInfo) {
  if (metaInfo) _request->setMetaInfo(metaInfo);
}

void QvdcCopyObjectInnerCall::setChecksum(QvoSharedString checksum) {
  if (!QvoStrUtil::isEmpty(checksum)) _request->setChecksum(checksum);
}

// Uses the same options and the same version id as the copy, so the metadata belongs to the
// version being copied. False means ctx holds the error and the copy must not be sent.
bool QvdcCopyObjectInnerCall::addSourceMetadata(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvdcHeadObjectInnerCall head(getOptions());
  head.setBucket(_request->getSrcBucket());
  head.setObject(_request->getSrcObject());
  head.setVersionId(_request->getVersionId());
  // The HEAD gets its own context, so its status reaches the copy's ctx only through the explicit
  // hand-over below.
  auto headCtx = std::make_shared<QvdcStoreHandleCtx>();
  head.execute(headCtx);
  if (headCtx->isOk()) {
    _request->addSourceMetadata(head.getResponse()->getHeaders());
    return true;
  }
  // The HEAD's status (a missing source is 3001, not found).
  ctx->setErrCode(headCtx->getErrCode());
  ctx->setErrMsg(QvoStrUtil::toPtr("CopyObject: cannot read the source's metadata to replace it: " +
                                   QvoStrUtil::toStrAllowingEmtpy(headCtx->getErrMsg())));
  vlog(2, [&] {
    return cat("Failed to CopyObject object ", p(_request->getSrcBucket()), "#", p(_request->getSrcObject()), " to ",
               p(_request->getDstBucket()), "#", p(_request->getDstObject()), failureTail(ctx->getErrCode(), ctx->getErrMsg()));
  });
  return false;
}

void QvdcCopyObjectInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString srcBucket = _request->getSrcBucket(), srcKey = _request->getSrcObject();
  QvoSharedString dstBucket = _request->getDstBucket(), dstKey = _request->getDstObject();
  auto what = [&] { return cat("CopyObject object ", p(srcBucket), "#", p(srcKey), " to ", p(dstBucket), "#", p(dstKey)); };
  SyncRun run;
  run.start = what;
  run.success = [&] { return "Successfully " + what(); };
  run.failure = [&] { return "Failed to " + what(); };
  run.prepare = [&] {
    // A replacing copy in S3 drops the source's metadata, so it is fetched and added before
    // prepareRequest runs.
    if (isS3(getOptions()) && _request->isMetadataDirective() && !addSourceMetadata(ctx)) return false;
    _request->prepareRequest();
    return true;
  };
  run.read = [&] {
    _response->parseXml(_response->getHeaders());
    _response->readBodyEtag(_response->getBody());
    // Hides the outer lambda of the same name; here it receives the text "Code Message".
    std::string what;
    auto body = _response->getBody();
    if (body != nullptr && errorDocument(*body, what)) {
      // Through the shared status object, so the response reports the failure too.
      ctx->setErrCode(QvoStatusCode::IO_ERROR);
      ctx->setErrMsg(QvoStrUtil::toPtr("CopyObject: service error " + what));
    }
    // True even after an error document: the failure is carried by ctx, not by this result.
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}
