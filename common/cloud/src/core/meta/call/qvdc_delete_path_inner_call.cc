#include "core/meta/call/qvdc_delete_path_inner_call.h"

#include <tbb/task_arena.h>

#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/meta/call/qvdc_delete_files_inner_call.h"
#include "core/meta/call/qvdc_dir_call_support.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/meta/call/qvdc_list_path_call.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_list_objects_inner_call.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"
#include "runtime/task_group.h"

namespace {

constexpr const char* kDeleteRoot = "Cannot delete root directory ";

bool isRootPath(const QvoSharedString& path) { return path->find_first_not_of('/') == std::string::npos; }

}  // namespace

// ---- QvdcDeletePathInnerCall ----

QvdcDeletePathInnerCall::QvdcDeletePathInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcDeletePathInnerRequest>()),
      _response(std::make_shared<QvdcDeletePathInnerResponse>()) {}

QvdcDeletePathInnerCall::~QvdcDeletePathInnerCall() = default;

void QvdcDeletePathInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const bool recursive = _request->isRecursive();
  const bool withVersions = _request->isDeleteWithVersions();
  const bool quiet = _request->isQuiet();
  const QvoSharedString& bucket = _request->getBucket();
  // Trailing "/" go; the root ("", "/", "//") stays the root.
  const QvoSharedString working = QvdcUtils::pathToLegalPath(_request->getPath());

  QvdcGetFileStatusInnerCall status(getOptions());
  status.setBucket(bucket);
  status.setPath(working);
  status.setVersions(withVersions);
  status.execute(ctx);
  if (!ctx->isOk()) return;
  const bool isDir = status.getResponse()->getIsFolder();
  const QvoSharedString key = QvdcUtils::pathToVosPath(working);
  const QvoSharedString dirKey = QvdcUtils::maybeAddTrailingSlash(key);

  if (isDir && !recursive) {
    bool failed = false;
    const bool children = hasChildren(ctx, dirKey, working, failed);
    if (failed) return;
    if (children) {
      ctx->setError(QvoStatusCode::DIR_NOT_EMPTY_NOT_RECURSIVE,
                    qvdc_dir::text("Dir is not empty but recursive is false: " + *working));
      return;
    }
  }
  // The bucket root, named "/" or as the empty key, is never deleted.
  if (isRootPath(working)) {
    ctx->setError(QvoStatusCode::DELETE_ROOT, kDeleteRoot);
    return;
  }

  const QvoSharedString parent = QvdcUtils::getParent(working);
  const QvoSharedString parentKey = QvdcUtils::maybeAddTrailingSlash(QvdcUtils::pathToVosPath(parent));
  if (!parentKey->empty()) {
    QvdcPutObjectInnerCall put(getOptions());
    put.setBucket(bucket);
    put.setObject(parentKey);
    put.execute(ctx);
    if (!ctx->isOk()) {
      VLOG(1) << "Failed to create parent " << *parent << " of " << *working;
      return;
    }
  }

  if (!isDir) {
    QvdcDeleteObjectInnerCall del(getOptions());
    del.setBucket(bucket);
    del.setObject(key);
    if (withVersions) del.setVersionId(status.getResponse()->getVersionId());
    del.execute(ctx);
    return;
  }

  auto failed = std::make_shared<QvdcDeleteFailedMap>();
  auto task = std::make_shared<QvdcDirDeleteTask>(getOptions(), bucket, dirKey, withVersions, quiet,
                                                  _request->getListType(), failed);
  tbb::this_task_arena::isolate([&] {
    qvrt::TaskGroup group;
    group.run([task] { task->execute(); });
    group.wait();
  });
  std::shared_ptr<std::string> message;
  int32_t code = 0;
  if (!failed->popFirst(message, code)) {
    VLOG(1) << "Successful delete directory " << *dirKey << " from bucket " << *bucket;
    return;
  }
  ctx->setError(code, message);
  VLOG(1) << "Failed to delete directory " << *dirKey << " in " << *bucket;
}

bool QvdcDeletePathInnerCall::hasChildren(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& dirKey,
                                          const QvoSharedString& workingPath, bool& failed) {
  // One page answers the question: a child is any listed key but the directory's own marker.
  QvdcListDirIteratorInnerCall list(getOptions());
  list.setBucket(_request->getBucket());
  list.setPath(dirKey);
  list.setListType(_request->getListType());
  list.setVersions(_request->isDeleteWithVersions());
  list.execute(ctx);
  if (!ctx->isOk()) {
    VLOG(1) << "Failed to list objects v2 with prefix " << *dirKey << " in bucket " << *_request->getBucket();
    failed = true;
    return false;
  }
  std::string children;
  size_t count = 0;
  auto visit = [&](const QvoSharedString& entry) {
    if (entry != nullptr && *entry == *dirKey) {
      VLOG(1) << "Skip directory " << *entry;
      return;
    }
    children += QvoStrUtil::toCStr(entry);
    children += ";";
    ++count;
  };
  for (const auto& object : *list.getResponse()->getObjectList()) visit(object->getKey());
  for (const auto& prefix : *list.getResponse()->getCommonPrefix()) visit(prefix);
  if (count == 0) return false;
  VLOG(1) << "Path " << *workingPath << " is directory is not empty but recursive is " << _request->isRecursive()
          << " children " << children;
  return true;
}

// ---- QvdcDeleteDirInnerCall ----

QvdcDeleteDirInnerCall::QvdcDeleteDirInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcDeleteDirInnerRequest>()),
      _response(std::make_shared<QvdcDeleteDirInnerResponse>()) {}

QvdcDeleteDirInnerCall::~QvdcDeleteDirInnerCall() = default;

void QvdcDeleteDirInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const QvoSharedString& bucket = _request->getBucket();
  const QvoSharedString& path = _request->getPath();
  const bool withVersions = _request->isDeleteWithVersions();
  const bool quiet = _request->isQuiet();
  VLOG(1) << "Delete directory " << *path << " from bucket " << *bucket;
  if (path->empty() || path->back() != '/') {
    ctx->setError(-1, qvdc_dir::kDirPathNoSlash);
    return;
  }
  QvoSharedString marker = qvdc_dir::text("");
  QvoSharedString versionIdMarker = qvdc_dir::text("");
  auto pending = std::make_shared<QvoObjectSummaryList>();
  int pages = 0;
  for (;;) {
    bool truncated = false;
    if (withVersions) {
      QvdcListObjectVersionsInnerCall list(getOptions());
      list.setBucket(bucket);
      list.setPrefix(path);
      list.setKeyMarker(marker);
      list.setVersionIdMarker(versionIdMarker);
      list.setMaxKeys(kPageSize);
      list.execute(ctx);
      if (!ctx->isOk()) return;
      const auto& r = list.getResponse();
      truncated = r->isTruncated();
      marker = qvdc_records::orEmpty(r->getNextKeyMarker());
      versionIdMarker = qvdc_records::orEmpty(r->getNextVersionIdMarker());
      if (r->getObjectList()->empty()) {
        VLOG(1) << "List objects in prefix " << *path << " to delete is empty.";
      }
      pending->insert(pending->end(), r->getObjectList()->begin(), r->getObjectList()->end());
    } else {
      QvdcListObjectsInnerCall list(getOptions());
      list.setBucket(bucket);
      list.setPrefix(path);
      list.setMarker(marker);
      list.setMaxKeys(kPageSize);
      list.execute(ctx);
      if (!ctx->isOk()) return;
      const auto& r = list.getResponse();
      truncated = r->isTruncated();
      marker = qvdc_records::orEmpty(r->getNextMarker());
      const auto& objects = r->getObjectList();
      if (objects != nullptr) pending->insert(pending->end(), objects->begin(), objects->end());
    }
    ++pages;
    if (pages >= kFlushPages && !pending->empty()) {
      deleteFiles(ctx, pending, quiet);
      if (!ctx->isOk()) {
        VLOG(2) << "Failed to delete directory " << *path << " in " << *bucket;
        return;
      }
    }
    if (truncated) continue;
    if (!pending->empty()) {
      deleteFiles(ctx, pending, quiet);
      if (!ctx->isOk()) VLOG(1) << "Failed to delete directory " << *path << " in " << *bucket;
    }
    return;
  }
}

void QvdcDeleteDirInnerCall::deleteFiles(std::shared_ptr<QvdcStoreHandleCtx>& ctx, QvoObjectSummaryListPtr& keys,
                                         bool quiet) {
  QvdcDeleteFilesInnerCall call(getOptions());
  call.setObjects(keys);
  call.setBucket(_request->getBucket());
  call.setDeleteVersions(_request->isDeleteWithVersions());
  call.setQuiet(quiet);
  call.execute(ctx);
  keys = std::make_shared<QvoObjectSummaryList>();
}

// ---- QvdcDirDeleteTask ----

QvdcDirDeleteTask::QvdcDirDeleteTask(std::shared_ptr<QvdcObjectHttpOptions> options, QvoSharedString bucket,
                                     QvoSharedString path, bool deleteWithVersions, bool quiet, int32_t listType,
                                     QvdcDeleteFailedMapPtr failed)
    : _options(std::move(options)),
      _bucket(std::move(bucket)),
      _path(std::move(path)),
      _deleteWithVersions(deleteWithVersions),
      _quiet(quiet),
      _listType(listType),
      _failed(std::move(failed)) {}

QvdcDirDeleteTask::~QvdcDirDeleteTask() = default;

void QvdcDirDeleteTask::execute() {
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  QvdcDeleteDirInnerCall call(_options);
  call.setBucket(_bucket);
  call.setPath(_path);
  call.setDeleteWithVersions(_deleteWithVersions);
  call.setQuiet(_quiet);
  call.setListType(_listType);
  call.execute(ctx);
  if (ctx->isOk()) return;
  VLOG(1) << "Failed to delete directory " << QvoStrUtil::toPrint(_path);
  qvdc_delete::recordFailure(*_failed, ctx);
}
