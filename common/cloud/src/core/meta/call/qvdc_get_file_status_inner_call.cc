/*
 * Decides whether a path is a file, a directory or nothing by up to three probes in fixed order:
 * the object itself, the directory's marker, then a listing for keys below it. Absent is the one
 * answer that moves on to the next probe; found has filled in the response, and failed leaves its
 * error on the context. The probes share that context, so each judges it right after its own
 * request. The object type and the request's flags choose which requests are sent.
 */
#include "core/meta/call/qvdc_get_file_status_inner_call.h"

#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/meta/call/qvdc_dir_call_support.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_list_objects_inner_call.h"
#include "core/object/qvdc_object_constants.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/qvdc_utils.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

namespace {

// One entry is enough to prove a directory, so the first page asks for one key. The larger size
// applies when that page came back empty but truncated.
constexpr int32_t kFirstListPage = 1;
constexpr int32_t kLaterListPage = 100;

// Gives the response a string of its own and turns null into an empty string.
QvoSharedString copyOf(const QvoSharedString& s) { return std::make_shared<std::string>(s ? *s : std::string()); }

}  // namespace

QvdcGetFileStatusInnerCall::QvdcGetFileStatusInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcGetFileStatusInnerRequest>()),
      _response(std::make_shared<QvdcGetFileStatusInnerResponse>()) {}

QvdcGetFileStatusInnerCall::~QvdcGetFileStatusInnerCall() = default;

template <typename Call>
void QvdcGetFileStatusInnerCall::passBlockToken(Call& probe) const {
  // S3 requests and calls without a token go out without the header.
  if (_blockToken != nullptr && !_blockToken->empty() && getOptions()->getObjectType() != QvdcObjectType::S3) {
    probe.setRequestHeader(*VOS_HDFS_BLOCK_TOKEN_KEY, _blockToken);
  }
}

void QvdcGetFileStatusInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const QvoSharedString& path = _request->getPath();
  // The root: "", "/" and any run of "/" alone.
  if (path->find_first_not_of('/') == std::string::npos) {
    // The root is answered without a request, so neither the bucket nor its contents are checked.
    // The name is kept exactly as given, and path must not be null.
    _response->setName(path);
    _response->setIsFolder(true);
    _response->setSize(0);
    ctx->setObjectStatus(QvdcObjectStatus::newDefaultStatus());
    return;
  }
  QvoSharedString key = QvdcUtils::pathToVosPath(path);
  // A key such as "a/b/" can only mean a directory here, so the object probe is skipped and the
  // marker is tried first.
  if (!QvdcUtils::hasTrailingSlash(key)) {
    Probe p = probeObject(ctx, key);
    // Found and failed both end the search here; the caller tells them apart by the context's
    // status.
    if (p != Probe::kAbsent) return;
  }
  Probe p = probeMarker(ctx, key);
  if (p != Probe::kAbsent) return;
  p = probeListing(ctx, key);
  if (p != Probe::kAbsent) return;
  // Needed even after a clean listing: an empty one leaves the context ok, and without this error
  // the caller would take a missing path for success. It also replaces whatever error an earlier
  // probe left.
  ctx->setError(QvoStatusCode::NOT_FOUND,
                std::make_shared<std::string>("File not found: " + *key + " in bucket " + *_request->getBucket()));
}

QvdcGetFileStatusInnerCall::Probe QvdcGetFileStatusInnerCall::probeObject(std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                                                          const QvoSharedString& key) {
  const bool s3 = getOptions()->getObjectType() == QvdcObjectType::S3;
  // The head request also yields the symlink flag, checksums, restore state and meta info, so
  // extended listings pay for it; on S3 it is used in any case.
  if (_request->isLsExtended() || s3) {
    QvdcHeadObjectInnerCall head(getOptions());
    head.setBucket(_request->getBucket());
    head.setObject(key);
    passBlockToken(head);
    head.execute(ctx);
    // An absent object may still be a directory, so the search goes on; other errors end it, since
    // they say nothing about whether the path exists.
    if (!ctx->isOk()) return qvdc_dir::isAbsent(ctx) ? Probe::kAbsent : Probe::kFailed;
    const auto& r = head.getResponse();
    _response->setRequestId(r->getRequestId());
    _response->setName(key);
    _response->setIsFolder(false);
    _response->setIsSymlink(r->getObjectType() == 3);
    _response->setEtag(copyOf(r->getEtag()));
    _response->setModifyTime(r->getLastModifyTime());
    _response->setStorageClass(copyOf(r->getStorageClass()));
    _response->setChecksumCrc64(r->getChecksumCrc64());
    _response->setChecksumCrc32(r->getChecksumCrc32());
    _response->setChecksumMd5(r->getChecksumMd5());
    _response->setSize(r->getSize());
    _response->setRestoreStatus(r->getRestoreState());
    _response->setRestoreExpires(r->getExpires());
    _response->setObjectType(r->getObjectType());
    _response->setMetaInfo(r->getMetaInfo());
    return Probe::kFound;
  }
  // This answer sets a version id but no symlink flag, checksums or restore fields, which stay as
  // they were in the response.
  QvdcVosGetObjectMetaCall meta(getOptions());
  meta.setBucket(_request->getBucket());
  meta.setObject(key);
  passBlockToken(meta);
  meta.execute(ctx);
  if (!ctx->isOk()) return qvdc_dir::isAbsent(ctx) ? Probe::kAbsent : Probe::kFailed;
  const auto& r = meta.getResponse();
  _response->setRequestId(r->getRequestId());
  _response->setName(key);
  _response->setIsFolder(false);
  _response->setEtag(copyOf(r->getEtag()));
  _response->setVersionId(copyOf(r->getVersionId()));
  _response->setStorageClass(r->getStorageClass());
  _response->setModifyTime(r->getModifyTime());
  _response->setSize(r->getSize());
  return Probe::kFound;
}

QvdcGetFileStatusInnerCall::Probe QvdcGetFileStatusInnerCall::probeMarker(std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                                                          const QvoSharedString& key) {
  const QvoSharedString dirKey = QvdcUtils::maybeAddTrailingSlash(key);
  if (getOptions()->getObjectType() == QvdcObjectType::S3) {
    QvdcHeadObjectInnerCall head(getOptions());
    head.setBucket(_request->getBucket());
    // S3 has its own helper for the marker key, and the response below is named by the key as
    // probed, without the slash the other branches add.
    head.setObject(QvdcUtils::maybeAddS3FolderTrailingSlash(key));
    head.execute(ctx);
    // Whatever stops this probe, the listing decides.
    if (!ctx->isOk()) return Probe::kAbsent;
    _response->setRequestId(head.getResponse()->getRequestId());
    _response->setModifyTime(head.getResponse()->getLastModifyTime());
    _response->setName(key);
    _response->setIsFolder(true);
    _response->setSize(0);
    return Probe::kFound;
  }
  if (_request->isLsExtended()) {
    QvdcHeadObjectInnerCall head(getOptions());
    head.setBucket(_request->getBucket());
    head.setObject(dirKey);
    passBlockToken(head);
    head.execute(ctx);
    if (!ctx->isOk()) return qvdc_dir::isAbsent(ctx) ? Probe::kAbsent : Probe::kFailed;
    const auto& r = head.getResponse();
    _response->setModifyTime(r->getLastModifyTime());
    _response->setName(dirKey);
    _response->setIsFolder(true);
    _response->setIsSymlink(r->getObjectType() == 3);
    _response->setSize(0);
    _response->setMetaInfo(r->getMetaInfo());
    return Probe::kFound;
  }
  QvdcVosGetObjectMetaCall meta(getOptions());
  meta.setBucket(_request->getBucket());
  meta.setObject(dirKey);
  passBlockToken(meta);
  meta.execute(ctx);
  if (!ctx->isOk()) return qvdc_dir::isAbsent(ctx) ? Probe::kAbsent : Probe::kFailed;
  _response->setRequestId(meta.getResponse()->getRequestId());
  _response->setModifyTime(meta.getResponse()->getModifyTime());
  _response->setName(dirKey);
  _response->setIsFolder(true);
  // A directory is reported with size 0, whatever the marker object holds.
  _response->setSize(0);
  return Probe::kFound;
}

QvdcGetFileStatusInnerCall::Probe QvdcGetFileStatusInnerCall::probeListing(std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                                                           const QvoSharedString& key) {
  // A directory may exist merely through the keys below it, with no marker. With the check
  // skipped, such a directory ends as not found.
  if (_request->isSkipListCheck()) return Probe::kAbsent;
  const QvoSharedString& bucket = _request->getBucket();
  // The slash makes the prefix match real children: for "a/b" the listing looks under "a/b/", so a
  // key "a/bc" does not turn it into a directory.
  const QvoSharedString dirKey = QvdcUtils::maybeAddTrailingSlash(key);
  const QvoSharedString noDelimiter = std::make_shared<std::string>();
  QvoSharedString marker = std::make_shared<std::string>();
  QvoSharedString versionIdMarker = std::make_shared<std::string>();
  QvoSharedString token = std::make_shared<std::string>();
  const bool versions = _request->isVersions();
  // A request for versions takes precedence over list type 2.
  const bool v2 = !versions && _request->getListType() == 2;
  // A page that names no way on fails inside the listing call, so this loop always moves.
  for (int page = 0; ; ++page) {
    const int32_t pageSize = page == 0 ? kFirstListPage : kLaterListPage;
    int64_t entries = 0;
    bool truncated = false;
    QvoSharedString requestId;
    if (versions) {
      QvdcListObjectVersionsInnerCall list(getOptions());
      list.setBucket(bucket);
      list.setPrefix(dirKey);
      list.setDelimiter(noDelimiter);
      list.setKeyMarker(marker);
      list.setVersionIdMarker(versionIdMarker);
      // The version listing asks for the larger page from the start and does not use pageSize.
      list.setMaxKeys(kLaterListPage);
      list.execute(ctx);
      if (!ctx->isOk()) {
        VLOG(1) << "Failed to list objects with prefix " << *dirKey << " in bucket " << *bucket;
        // A missing bucket or a prefix-link mismatch counts as absent, so execute reports it as
        // not found instead of passing the listing's error on.
        return qvdc_dir::isMissingListing(ctx) ? Probe::kAbsent : Probe::kFailed;
      }
      const auto& r = list.getResponse();
      requestId = r->getRequestId();
      entries = r->getSize();
      truncated = r->isTruncated();
      marker = qvdc_records::orEmpty(r->getNextKeyMarker());
      versionIdMarker = qvdc_records::orEmpty(r->getNextVersionIdMarker());
    } else if (v2) {
      QvdcListObjectsV2InnerCall list(getOptions());
      list.setBucket(bucket);
      list.setPrefix(dirKey);
      list.setMaxKeys(pageSize);
      list.setDelimiter(noDelimiter);
      list.setStartAfter(std::make_shared<std::string>());
      // Left out on the first page, when there is no token yet.
      if (!token->empty()) list.setContinuationToken(token);
      list.execute(ctx);
      if (!ctx->isOk()) {
        VLOG(1) << "Failed to list objects v2 with prefix " << *key << " in bucket " << *bucket;
        return qvdc_dir::isMissingListing(ctx) ? Probe::kAbsent : Probe::kFailed;
      }
      const auto& r = list.getResponse();
      requestId = r->getRequestId();
      entries = r->getSize();
      truncated = r->isTruncated();
      token = qvdc_records::orEmpty(r->getNextContinuationToken());
    } else {
      QvdcListObjectsInnerCall list(getOptions());
      list.setBucket(bucket);
      list.setPrefix(dirKey);
      list.setMaxKeys(pageSize);
      list.setDelimter(noDelimiter);
      list.setMarker(marker);
      list.execute(ctx);
      if (!ctx->isOk()) {
        VLOG(1) << "Failed to list objects with prefix " << *key << " in bucket " << *bucket;
        return qvdc_dir::isMissingListing(ctx) ? Probe::kAbsent : Probe::kFailed;
      }
      const auto& r = list.getResponse();
      requestId = r->getRequestId();
      entries = r->getSize();
      truncated = r->isTruncated();
      marker = qvdc_records::orEmpty(r->getNextMarker());
    }
    _response->setRequestId(requestId);
    // The first entry settles it and no further page is read. The name is the key as probed, so
    // "a/b" is reported without a trailing slash, unlike a marker found by the non-S3 branches.
    if (entries > 0) {
      VLOG(99) << "Find path " << (versions ? *dirKey : *key) << " in bucket " << *bucket;
      _response->setName(key);
      _response->setIsFolder(true);
      _response->setSize(0);
      return Probe::kFound;
    }
    // An empty page may still be truncated; then the loop goes on from the marker or token saved
    // above, and only an empty last page means absent.
    if (!truncated) return Probe::kAbsent;
  }
}
