#include "core/meta/call/qvdc_list_path_call.h"

#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/meta/call/qvdc_dir_call_support.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_list_objects_inner_call.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/qvcom_util.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"

namespace {

void appendAll(const QvoObjectSummaryListPtr& to, const QvoObjectSummaryListPtr& from) {
  if (from != nullptr) to->insert(to->end(), from->begin(), from->end());
}
void appendAll(const QvoStringsPtr& to, const QvoStringsPtr& from) {
  if (from != nullptr) to->insert(to->end(), from->begin(), from->end());
}

// Pages of a version listing read whole.
constexpr int32_t kVersionsPage = 100;

bool isDirKey(const QvoSharedString& path) { return path->empty() || path->back() == '/'; }

// One page of a listing in the form the request asks for: object versions, ListObjectsV2 or
// ListObjects.
struct PageQuery {
  QvoSharedString bucket;
  QvoSharedString prefix;
  QvoSharedString delimiter;  // null: none is sent
  bool versions = false;
  int32_t listType = 1;
  int32_t maxKeys = 0;
  QvoSharedString marker;  // the key marker of a version listing, else the marker or start-after
  QvoSharedString versionIdMarker;
  QvoSharedString token;  // ListObjectsV2's continuation token; empty: none
  bool fetchOwner = false;
};
struct Page {
  bool truncated = false;
  QvoSharedString nextMarker;
  QvoSharedString nextVersionIdMarker;
  QvoSharedString nextToken;  // the query's token unless a ListObjectsV2 page gives the next one
  QvoObjectSummaryListPtr objects;
  QvoStringsPtr prefixes;
};

// False, with the failure in ctx, when the page cannot be read.
bool fetchPage(const std::shared_ptr<QvdcObjectHttpOptions>& options, std::shared_ptr<QvdcStoreHandleCtx>& ctx,
               const PageQuery& q, Page& page) {
  page.nextMarker = qvdc_dir::text("");
  page.nextVersionIdMarker = qvdc_dir::text("");
  page.nextToken = q.token;
  const char* form = "objects";
  if (q.versions) {
    QvdcListObjectVersionsInnerCall list(options);
    list.setBucket(q.bucket);
    list.setPrefix(q.prefix);
    list.setKeyMarker(q.marker);
    if (q.delimiter != nullptr) list.setDelimiter(q.delimiter);
    list.setVersionIdMarker(q.versionIdMarker);
    list.setMaxKeys(q.maxKeys);
    list.execute(ctx);
    if (ctx->isOk()) {
      const auto& r = list.getResponse();
      page.truncated = r->isTruncated();
      page.nextMarker = qvdc_records::orEmpty(r->getNextKeyMarker());
      page.nextVersionIdMarker = qvdc_records::orEmpty(r->getNextVersionIdMarker());
      page.objects = r->getObjectList();
      page.prefixes = r->getCommonPrefix();
    }
  } else if (q.listType == 2) {
    form = "objects v2";
    QvdcListObjectsV2InnerCall list(options);
    list.setBucket(q.bucket);
    list.setPrefix(q.prefix);
    if (q.delimiter != nullptr) list.setDelimiter(q.delimiter);
    list.setStartAfter(q.marker);
    if (!q.token->empty()) list.setContinuationToken(q.token);
    list.setMaxKeys(q.maxKeys);
    if (q.fetchOwner) list.setFetchOwner(true);
    list.execute(ctx);
    if (ctx->isOk()) {
      const auto& r = list.getResponse();
      page.truncated = r->isTruncated();
      page.nextToken = qvdc_records::orEmpty(r->getNextContinuationToken());
      page.objects = r->getObjectList();
      page.prefixes = r->getCommonPrefix();
    }
  } else {
    QvdcListObjectsInnerCall list(options);
    list.setBucket(q.bucket);
    list.setPrefix(q.prefix);
    if (q.delimiter != nullptr) list.setDelimter(q.delimiter);
    list.setMarker(q.marker);
    list.setMaxKeys(q.maxKeys);
    list.execute(ctx);
    if (ctx->isOk()) {
      const auto& r = list.getResponse();
      page.truncated = r->isTruncated();
      page.nextMarker = qvdc_records::orEmpty(r->getNextMarker());
      page.objects = r->getObjectList();
      page.prefixes = r->getCommonPrefix();
    }
  }
  if (!ctx->isOk()) {
    VLOG(1) << "Failed to list " << form << " with prefix " << *q.prefix << " in bucket " << *q.bucket;
    return false;
  }
  return true;
}

}  // namespace

// ---- QvdcListPathCall ----

QvdcListPathCall::QvdcListPathCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcListPathRequest>()),
      _response(std::make_shared<QvdcListPathResponse>()) {}

QvdcListPathCall::~QvdcListPathCall() = default;

void QvdcListPathCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const QvoSharedString& bucket = _request->getBucket();
  const QvoSharedString& path = _request->getPath();
  const bool recursive = _request->isRecursive();
  const bool detail = _request->isDetail();
  const bool iterative = _request->isIterative();
  const bool versions = _request->isVersions();
  const int32_t listType = _request->getListType();
  VLOG(3) << "List vos path " << *path << " recursive " << recursive << " detail " << detail << " iterative "
          << iterative << " maxKeys " << _request->getMaxKeys();

  QvoSharedString legal = QvdcUtils::pathToLegalPath(path);
  QvdcGetFileStatusInnerCall status(getOptions());
  status.setBucket(bucket);
  status.setPath(legal);
  status.setVersions(versions);
  status.setListType(listType);
  status.execute(ctx);
  if (!ctx->isOk()) return;
  const auto& found = status.getResponse();
  const auto& out = _response->getObjectList();
  if (!found->getIsFolder()) {
    auto entry = std::make_shared<QvoObjectSummary>();
    entry->setKey(found->getName());
    entry->setSize(found->getSize());
    entry->setEtag(found->getEtag());
    entry->setStorageClass(found->getStorageClass());
    entry->setVersionId(found->getVersionId());
    entry->setLastModified(found->getModifyTime());
    out->push_back(std::move(entry));
    return;
  }

  CommonTimer timer;
  // The root ("" or "/") lists with the empty prefix.
  const QvoSharedString dirKey = QvdcUtils::maybeAddTrailingSlash(QvdcUtils::pathToVosPath(legal));
  const QvoSharedString delimiter = qvdc_dir::text(recursive ? "" : "/");
  QvoObjectSummaryListPtr objects;
  QvoStringsPtr prefixes;
  // Both listing calls take the same request fields.
  auto prepare = [&](auto& call) {
    call.setBucket(bucket);
    call.setPath(dirKey);
    call.setDelimiter(delimiter);
    call.setVersions(versions);
    call.setMaxKeys(_request->getMaxKeys());
    call.setMarker(_request->getMarker());
    call.setVersionIdMarker(_request->getVersionIdMarker());
    call.setListType(listType);
    call.setContinuationToken(_request->getContinuationToken());
  };
  if (iterative) {
    QvdcListDirIteratorInnerCall page(getOptions());
    prepare(page);
    page.execute(ctx);
    if (!ctx->isOk()) {
      VLOG(2) << "Failed list dir with prefix " << *dirKey << " in bucket " << *bucket
              << ", errorCode: " << ctx->getErrCode() << ", errorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
      return;
    }
    const auto& r = page.getResponse();
    objects = r->getObjectList();
    prefixes = r->getCommonPrefix();
    _response->setTruncated(r->isTruncated());
    if (versions) {
      _response->setNextMarker(r->getNextMarker());
      _response->setNextVersionIdMarker(r->getNextVersionIdMarker());
    } else if (listType == 2) {
      _response->setNextContinuationToken(r->getNextContinuationToken());
    } else {
      _response->setNextMarker(r->getNextMarker());
    }
  } else {
    QvdcListDirInnerCall whole(getOptions());
    prepare(whole);
    whole.execute(ctx);
    if (!ctx->isOk()) {
      VLOG(2) << "Failed list objects with prefix " << *path << " in bucket " << *bucket
              << ", errorCode: " << ctx->getErrCode() << ", errorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
      return;
    }
    objects = whole.getResponse()->getObjectList();
    prefixes = whole.getResponse()->getCommonPrefix();
  }

  auto combined = std::make_shared<QvoObjectSummaryList>(*objects);
  for (const auto& prefix : *prefixes) {
    auto entry = std::make_shared<QvoObjectSummary>();
    entry->setKey(prefix);
    combined->push_back(std::move(entry));
  }
  for (const auto& entry : *combined) {
    const QvoSharedString key = entry->getKey();
    VLOG(5) << QvoStrUtil::toPrint(key) << " isDir " << entry->isDir() << " vosKey " << *path;
    if (key != nullptr && *key == *dirKey) {
      VLOG(5) << "Skip vos key itself " << *path;
      continue;
    }
    if (detail && entry->isDir()) {
      QvdcHeadObjectInnerCall head(getOptions());
      head.setBucket(bucket);
      head.setObject(key);
      head.execute(ctx);
      if (ctx->isOk()) {
        const auto& r = head.getResponse();
        entry->setEtag(r->getEtag());
        entry->setStorageClass(r->getStorageClass());
        entry->setRestoreStatus(QvdcUtils::vosConvert2RestoreStatus(r->getRestoreState()));
        entry->setLastModified(r->getLastModifyTime());
      } else if (ctx->isFileNotFound()) {
        ctx->setObjectStatus(QvdcObjectStatus::newDefaultStatus());
      } else {
        VLOG(2) << "Failed list objects with prefix " << *path << " in bucket " << *bucket << " object "
                << QvoStrUtil::toPrint(key) << " not found" << ", errorCode: " << ctx->getErrCode()
                << ", errorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
        return;
      }
    }
    out->push_back(entry);
  }
  VLOG(3) << "Successfully list objects with prefix " << *path << " in bucket " << *bucket << " recursive "
          << recursive << " result " << out->size() << " dur " << timer.elapsed2();
}

// ---- QvdcListDirInnerCall ----

QvdcListDirInnerCall::QvdcListDirInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcListDirInnerRequest>()),
      _response(std::make_shared<QvdcListDirInnerResponse>()) {}

QvdcListDirInnerCall::~QvdcListDirInnerCall() = default;

void QvdcListDirInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const QvoSharedString& path = _request->getPath();
  const QvoSharedString& bucket = _request->getBucket();
  if (!isDirKey(path)) {
    ctx->setError(-1, qvdc_dir::kDirPathNoSlash);
    return;
  }
  const auto& objects = _response->getObjectList();
  const auto& prefixes = _response->getCommonPrefix();
  // A version listing is read from its start in pages of its own size.
  PageQuery q;
  q.bucket = bucket;
  q.prefix = path;
  q.delimiter = _request->getDelimiter();
  q.versions = _request->isVersions();
  q.listType = _request->getListType();
  q.maxKeys = q.versions ? kVersionsPage : _request->getMaxKeys();
  q.marker = q.versions ? qvdc_dir::text("") : _request->getMarker();
  q.versionIdMarker = qvdc_dir::text("");
  q.token = _request->getContinuationToken();
  q.fetchOwner = true;
  for (bool truncated = true; truncated;) {
    Page page;
    if (!fetchPage(getOptions(), ctx, q, page)) return;
    truncated = page.truncated;
    if (q.versions) {
      q.marker = page.nextMarker;
      q.versionIdMarker = page.nextVersionIdMarker;
    } else if (q.listType == 2) {
      q.token = page.nextToken;
    } else {
      q.marker = page.nextMarker;
    }
    const QvoObjectSummaryListPtr& pageObjects = page.objects;
    const QvoStringsPtr& pagePrefixes = page.prefixes;
    if (pageObjects != nullptr && !pageObjects->empty()) {
      VLOG(99) << "Find path " << *path << " in bucket " << *bucket;
      appendAll(objects, pageObjects);
    }
    if (pagePrefixes != nullptr && !pagePrefixes->empty()) {
      VLOG(99) << "Find path " << *path << " in bucket " << *bucket;
      appendAll(prefixes, pagePrefixes);
    }
  }
  if (objects->empty() && prefixes->empty() && !path->empty() &&
      getOptions()->getObjectType() != QvdcObjectType::S3) {
    ctx->setError(QvoStatusCode::NOT_FOUND, qvdc_dir::text("File not found: " + *path + " in bucket " + *bucket));
  }
}

// ---- QvdcListDirIteratorInnerCall ----

QvdcListDirIteratorInnerCall::QvdcListDirIteratorInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcListDirIteratorInnerRequest>()),
      _response(std::make_shared<QvdcListDirIteratorInnerResponse>()) {}

QvdcListDirIteratorInnerCall::~QvdcListDirIteratorInnerCall() = default;

void QvdcListDirIteratorInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const QvoSharedString& path = _request->getPath();
  const QvoSharedString& bucket = _request->getBucket();
  if (!isDirKey(path)) {
    ctx->setError(-1, qvdc_dir::kDirPathNoSlash);
    return;
  }
  // One page from the caller's markers; a version page is sent without a delimiter.
  PageQuery q;
  q.bucket = bucket;
  q.prefix = path;
  q.delimiter = _request->isVersions() ? nullptr : _request->getDelimiter();
  q.versions = _request->isVersions();
  q.listType = _request->getListType();
  q.maxKeys = _request->getMaxKeys();
  q.marker = _request->getMarker();
  q.versionIdMarker = _request->getVersionIdMarker();
  q.token = _request->getContinuationToken();
  Page page;
  if (!fetchPage(getOptions(), ctx, q, page)) return;
  const QvoObjectSummaryListPtr& pageObjects = page.objects;
  const QvoStringsPtr& pagePrefixes = page.prefixes;
  if (pageObjects != nullptr && !pageObjects->empty()) {
    VLOG(99) << "Find path " << *path << " in bucket " << *bucket;
    _response->setObjectList(std::make_shared<QvoObjectSummaryList>(*pageObjects));
  }
  if (pagePrefixes != nullptr && !pagePrefixes->empty()) {
    VLOG(99) << "Find path " << *path << " in bucket " << *bucket;
    _response->setCommonPrefix(std::make_shared<QvoStrings>(*pagePrefixes));
  }
  _response->setTruncated(page.truncated);
  _response->setNextMarker(page.nextMarker);
  _response->setNextVersionIdMarker(page.nextVersionIdMarker);
  _response->setNextContinuationToken(page.nextToken);
}
