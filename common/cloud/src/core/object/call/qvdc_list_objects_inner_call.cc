/*
 * Fetches one page of a bucket listing in three forms: by marker, by continuation token, and with
 * object versions. Each execute remembers the position it asked from, lets runSync send the
 * request, and then checks the page before the caller may use it: keys must lie under the prefix,
 * and a truncated page must lead onward. A page that fails a check puts IO_ERROR into ctx. Walking
 * through further pages is the caller's work.
 */
#include "core/object/call/qvdc_list_objects_inner_call.h"

#include "core/object/call/qvdc_object_call_frame.h"

using namespace qvdc_call;

namespace {

// Null and empty count as the same text, so a first request without a marker equals a reply
// without a next one.
bool sameText(const QvoSharedString& a, const QvoSharedString& b) { return QvoStrUtil::isEmpty(a) ? QvoStrUtil::isEmpty(b) : (b && *a == *b); }

// A truncated page that hands back the marker it was asked for would be read again and again.
bool noProgress(const std::shared_ptr<QvdcStoreHandleCtx>& ctx, const char* what) {
  ctx->setErrCode(QvoStatusCode::IO_ERROR);
  ctx->setErrMsg(QvoStrUtil::toPtr(std::string(what) + ": truncated page without progress"));
  return true;
}

// Every key and common prefix of a page must lie under the prefix asked for: the directory walks
// act on each key they are given (copy, delete, archive), so a page naming any other one, a key
// shorter than the prefix included, fails (3005) and nothing is taken from it.
template <typename Response>
bool outsidePrefix(const std::shared_ptr<QvdcStoreHandleCtx>& ctx, const char* what, const QvoSharedString& prefix,
                   Response& response) {
  // An empty prefix covers the whole bucket, so there is nothing to check.
  if (QvoStrUtil::isEmpty(prefix)) return false;
  // Returns true so that a caller can set the error and leave in one statement. The names come
  // from the store, so control characters are escaped before they enter the message.
  auto refuse = [&](const char* kind, const QvoSharedString& listed) {
    ctx->setErrCode(QvoStatusCode::IO_ERROR);
    ctx->setErrMsg(QvoStrUtil::toPtr(
        cat(what, ": listed ", kind, " \"", QvdcObjectHttpResponse::escapeControl(listed ? *listed : std::string()),
            "\" is not under prefix \"", QvdcObjectHttpResponse::escapeControl(*prefix), "\"")));
    return true;
  };
  auto under = [&](const QvoSharedString& listed) {
    // For the prefix "a/b/" the key "a/b/c" passes, while "a/b" and "a/bc" do not. A missing name
    // counts as outside.
    return listed != nullptr && std::string_view(*listed).starts_with(*prefix);
  };
  if (const auto& objects = response.getObjectList()) {
    for (const auto& entry : *objects) {
      // A null entry is passed over, but an entry whose key is null is refused.
      if (entry != nullptr && !under(entry->getKey())) return refuse("key", entry->getKey());
    }
  }
  if (const auto& prefixes = response.getCommonPrefix()) {
    for (const auto& listed : *prefixes) {
      if (!under(listed)) return refuse("common prefix", listed);
    }
  }
  return false;
}

// The name of the first element of a reply body, past the declaration, comments and blanks.
std::string_view rootName(std::string_view body) {
  size_t at = 0;
  while ((at = body.find('<', at)) != std::string_view::npos) {
    // Declarations and comments are skipped to their '>' and the search goes on from there.
    // compare stops at the end of the text, so a lone '<' as the last character is no problem.
    if (body.compare(at, 2, "<?") == 0 || body.compare(at, 2, "<!") == 0) {
      at = body.find('>', at);
      if (at == std::string_view::npos) break;
      continue;
    }
    // The name ends at a blank, '/' or '>': "<Error>" gives "Error", and a root with attributes
    // gives the name without them. If the text breaks off first, the rest is taken as the name.
    size_t end = body.find_first_of(" \t\r\n/>", at + 1);
    return body.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
  }
  return {};
}

void listMetrics(const char* word, const QvoSharedString& bucket, const CommonTimer& timer) {
  std::string w = word;
  // The word goes into each metric name: "listObjects" gives "tarvosdk_listObjects_count". The
  // strings are temporaries, so the pointers hold only for the duration of each call.
  count(1, ("tarvosdk_" + w + "_count").c_str(), 1);
  countBucket(2, ("tarvosdk_bucket_" + w + "_count").c_str(), bucket, 1);
  latency(3, ("tarvosdk_" + w + "_latency").c_str(), timer);
  latencyBucket(2, ("tarvosdk_bucket_" + w + "_latency").c_str(), bucket, timer);
}

}  // namespace

QvdcListObjectsInnerCall::QvdcListObjectsInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosListObjectsRequest, QvdcVosListObjectsResponse, QvdcS3ListObjectsRequest, QvdcS3ListObjectsResponse>(
      QvdcObjectOperationType::ListObjects);
}

QvdcListObjectsInnerCall::~QvdcListObjectsInnerCall() = default;

void QvdcListObjectsInnerCall::setEncodingType(QvoSharedString type) {
  if (!QvoStrUtil::isEmpty(type)) _request->setEncodingType(type);
}

void QvdcListObjectsInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString bucket = _request->getBucket(), prefix = _request->getPrefix(), delimiter = _request->getDelimiter();
  // Kept for the progress check after the reply, which compares it with the next marker.
  QvoSharedString marker = _request->getMarker();
  int32_t maxKeys = _request->getMaxKeys();
  auto what = [&] {
    return cat("ListObjects from bucket ", p(bucket), " prefix ", p(prefix), " delimiter ", p(delimiter), " maxListLen ",
               maxKeys, " priorKey ", p(marker));
  };
  SyncRun run;
  run.start = what;
  run.success = [&] {
    auto tail = _response->isTruncated() ? cat(" nextMarker ", p(_response->getNextMarker())) : std::string(" nextMarker  NoTruncated ");
    return "Successfully " + what() + cat(" resultSize ", _response->getObjectList()->size()) + tail;
  };
  run.failure = [&] { return "Failed to " + what(); };
  run.read = [&] {
    auto body = _response->getBody();
    std::string_view text = body ? std::string_view(*body) : std::string_view();
    // Looks only at the root's name, before the page is parsed. A null body becomes an empty view
    // and has no root name.
    if (rootName(text) == "Error") {
      // A service error in a 200 reply is no page.
      ctx->setErrCode(QvoStatusCode::IO_ERROR);
      ctx->setErrMsg(QvoStrUtil::toPtr("ListObjects: service error in a successful reply"));
      return true;
    }
    // Set before parseXml, so the response knows while reading the page whether url encoding was
    // asked for.
    _response->setUrlEncodingRequested(QvoStrUtil::equalsIgnoreCase(_request->getHeader("encoding-type"), "url"));
    if (!_response->parseXml(text)) return true;
    // Comes before the marker is derived, so a refused page does not supply the key to continue
    // from.
    if (outsidePrefix(ctx, "ListObjects", prefix, *_response)) return true;
    auto objects = _response->getObjectList();
    // S3 may leave out NextMarker when no delimiter was given; the last key then serves. A
    // truncated page of "a", "b", "c" continues after "c".
    if (_response->isTruncated() && QvoStrUtil::isEmpty(_response->getNextMarker()) && !objects->empty())
      _response->setNextMarker(objects->back()->getKey());
    // Runs after the fallback above. A truncated page with neither keys nor a next marker, in
    // answer to a request without a marker, therefore fails instead of restarting the listing.
    if (_response->isTruncated() && sameText(_response->getNextMarker(), marker)) noProgress(ctx, "ListObjects");
    return true;
  };
  run.metrics = [&](const CommonTimer& timer) { listMetrics("listObjects", bucket, timer); };
  runSync(*this, ctx, _request, _response, run);
}

QvdcListObjectsV2InnerCall::QvdcListObjectsV2InnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosListObjectsV2Request, QvdcVosListObjectsV2Response, QvdcS3ListObjectsV2Request,
               QvdcS3ListObjectsV2Response>(QvdcObjectOperationType::ListObjectsV2);
}

QvdcListObjectsV2InnerCall::~QvdcListObjectsV2InnerCall() = default;

void QvdcListObjectsV2InnerCall::setEncodingType(QvoSharedString type) {
  if (!QvoStrUtil::isEmpty(type)) _request->setEncodingType(type);
}

void QvdcListObjectsV2InnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString bucket = _request->getBucket(), prefix = _request->getPrefix(), delimiter = _request->getDelimiter();
  QvoSharedString token = _request->getContinuationToken();
  int32_t maxKeys = _request->getMaxKeys();
  auto what = [&] {
    return cat(" from bucket ", p(bucket), " prefix ", p(prefix), " delimiter ", p(delimiter), " maxListLen ", maxKeys);
  };
  SyncRun run;
  run.start = [&] { return "ListObjectsV2" + what(); };
  run.success = [&] { return "Successfully listObjectV2" + what() + cat(" resultSize ", _response->getObjectList()->size()); };
  run.failure = [&] { return "Failed to listObjectV2" + what(); };
  run.read = [&] {
    _response->parseXml(_response->getBody());
    // A parse error is looked for first, so the prefix check does not run on a page that failed to
    // parse and cannot replace its error.
    if (_response->getStatus()->getErrCode() != 0 || outsidePrefix(ctx, "ListObjectsV2", prefix, *_response)) return true;
    // Here the token alone marks the position, and there is no fallback to the last key. A
    // truncated first page without a token equals the request's empty one and fails.
    if (_response->isTruncated() && sameText(_response->getNextContinuationToken(), token)) noProgress(ctx, "ListObjectsV2");
    return true;
  };
  run.metrics = [&](const CommonTimer& timer) { listMetrics("listObjectsV2", bucket, timer); };
  runSync(*this, ctx, _request, _response, run);
}

QvdcListObjectVersionsInnerCall::QvdcListObjectVersionsInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosListObjectVersionsRequest, QvdcVosListObjectVersionsResponse, QvdcS3ListObjectVersionsRequest,
               QvdcS3ListObjectVersionsResponse>(QvdcObjectOperationType::ListObjectVersions);
}

QvdcListObjectVersionsInnerCall::~QvdcListObjectVersionsInnerCall() = default;

void QvdcListObjectVersionsInnerCall::setEncodingType(QvoSharedString type) {
  if (!QvoStrUtil::isEmpty(type)) _request->setEncodingType(type);
}

void QvdcListObjectVersionsInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString bucket = _request->getBucket(), prefix = _request->getPrefix(), delimiter = _request->getDelimiter();
  QvoSharedString keyMarker = _request->getKeyMarker(), versionMarker = _request->getVersionIdMarker();
  int32_t maxKeys = _request->getMaxKeys();
  auto what = [&] {
    return cat(" from bucket ", p(bucket), " prefix ", p(prefix), " delimiter ", p(delimiter), " keyMarker ", p(keyMarker),
               " versionIdMarker ", p(versionMarker), " maxListLen ", maxKeys);
  };
  SyncRun run;
  run.compactTag = true;
  run.start = [&] {
    return cat("ListObjectVersions from bucket ", p(bucket), " prefix ", p(prefix), " delimiter ", p(delimiter), " list len ",
               maxKeys);
  };
  run.success = [&] { return "Successfully listObjectVersions" + what() + cat(" resultSize ", _response->getObjectList()->size()); };
  run.failure = [&] { return "Failed to listObjectVersions" + what(); };
  run.prepare = [&] {
    // Marks the request as a listing of versions; this has to happen before it is sent.
    _request->setVersions();
    return true;
  };
  run.read = [&] {
    _response->parseXml(_response->getBody());
    if (_response->getStatus()->getErrCode() != 0 || outsidePrefix(ctx, "ListObjectVersions", prefix, *_response))
      return true;
    // Both markers must be unchanged to count as no progress. The versions of one key can span
    // pages: the key marker stays at "k" while the version marker moves on, and that is a valid
    // step.
    if (_response->isTruncated() && sameText(_response->getNextKeyMarker(), keyMarker) &&
        sameText(_response->getNextVersionIdMarker(), versionMarker))
      noProgress(ctx, "ListObjectVersions");
    return true;
  };
  // The metric names carry "listObjectsVersions", spelled differently from the log lines'
  // "listObjectVersions".
  run.metrics = [&](const CommonTimer& timer) { listMetrics("listObjectsVersions", bucket, timer); };
  runSync(*this, ctx, _request, _response, run);
}
