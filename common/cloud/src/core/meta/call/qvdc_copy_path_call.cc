#include "core/meta/call/qvdc_copy_path_call.h"

#include <tbb/task_arena.h>

#include <string>
#include <utility>
#include <vector>

#include "ccapi/common/qvdc_object_status.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/meta/call/qvdc_delete_files_inner_call.h"
#include "core/meta/call/qvdc_dir_call_support.h"
#include "core/meta/call/qvdc_dir_walk.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_vos_append_object_call.h"
#include "core/object/qvdc_copy_task.h"
#include "core/qvcom_util.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"
#include "runtime/task_group.h"

namespace {

constexpr const char* kDstPrefixHeader = "x-vos-prefix-link-destination-prefix";
constexpr const char* kSrcPrefixHeader = "x-vos-prefix-link-copy-source-destination-prefix";
constexpr int32_t kCopyListPage = 1000;

// Options for one side of a copy through a prefix link: the call's options whose only request
// header names the side's prefix. Null when the call's options do not carry `header`.
std::shared_ptr<QvdcObjectHttpOptions> sideOptions(const std::shared_ptr<QvdcObjectHttpOptions>& options,
                                                   const char* header) {
  if (options == nullptr || options->getRequestHeaders() == nullptr) return nullptr;
  auto found = options->getRequestHeaders()->find(header);
  if (found == options->getRequestHeaders()->end()) return nullptr;
  auto side = std::make_shared<QvdcObjectHttpOptions>(options);
  auto headers = std::make_shared<QvdcObjectHttpOptions::HeaderMap>();
  (*headers)[kDstPrefixHeader] = std::make_shared<std::string>(QvoStrUtil::toCStr(found->second));
  side->setRequestHeaders(std::move(headers));
  return side;
}

enum class Seen { kFile, kDir, kAbsent, kFailed };

// What a path is. Absent (not found) leaves `ctx` ok; kFailed leaves the failure on it.
Seen statusOf(const std::shared_ptr<QvdcObjectHttpOptions>& options, std::shared_ptr<QvdcStoreHandleCtx>& ctx,
              const QvoSharedString& bucket, const QvoSharedString& path, int32_t listType,
              bool skipListCheck = false) {
  QvdcGetFileStatusInnerCall status(options);
  status.setBucket(bucket);
  status.setPath(path);
  status.setListType(listType);
  status.setSkipListCheck(skipListCheck);
  status.execute(ctx);
  if (ctx->isOk()) return status.getResponse()->getIsFolder() ? Seen::kDir : Seen::kFile;
  if (!ctx->isFileNotFound()) return Seen::kFailed;
  ctx->setObjectStatus(QvdcObjectStatus::newDefaultStatus());
  return Seen::kAbsent;
}

void refuse(const std::shared_ptr<QvdcStoreHandleCtx>& ctx, int32_t code, std::string message) {
  ctx->setObjectStatus(std::make_shared<QvdcObjectStatus>(code, qvdc_dir::text(std::move(message))));
}

// A destination's parent must be a directory: 4103 when it is a file, 4102 when it is missing.
bool dstParentIsDir(const std::shared_ptr<QvdcObjectHttpOptions>& options, std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                    const QvoSharedString& bucket, const QvoSharedString& dst, int32_t listType) {
  const QvoSharedString parent = QvdcUtils::getParent(dst);
  switch (statusOf(options, ctx, bucket, parent, listType)) {
    case Seen::kDir:
      return true;
    case Seen::kFile:
      refuse(ctx, 4103, "Dst parent " + *parent + " exist as file");
      return false;
    case Seen::kAbsent:
      refuse(ctx, 4102, "Dst parent " + *parent + " not found");
      return false;
    case Seen::kFailed:
      return false;
  }
  return false;
}

// The key without trailing "/" ("/" and "" give "").
QvoSharedString legalKey(const QvoSharedString& path) {
  return QvdcUtils::pathToVosPath(QvdcUtils::pathToLegalPath(path));
}

// The last name of a key, trailing "/" ignored; a key at the bucket's top is its own name.
QvoSharedString lastName(const QvoSharedString& key) {
  const QvoSharedString trimmed = legalKey(key);
  const auto slash = trimmed->rfind('/');
  return slash == std::string::npos ? trimmed : qvdc_dir::text(trimmed->substr(slash + 1));
}

// dir + "/" + the last name of src; the root directory gives the name alone.
QvoSharedString inside(const QvoSharedString& dir, const QvoSharedString& src) {
  const QvoSharedString name = lastName(src);
  const QvoSharedString base = legalKey(dir);
  return qvdc_dir::text(base->empty() ? *name : *base + "/" + *name);
}

}  // namespace

// ---- QvdcCopyDirInnerCall ----

QvdcCopyDirInnerCall::QvdcCopyDirInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcCopyDirInnerRequest>()),
      _response(std::make_shared<QvdcCopyDirInnerResponse>()),
      _srcOptions(sideOptions(getOptions(), kSrcPrefixHeader)) {}

QvdcCopyDirInnerCall::~QvdcCopyDirInnerCall() = default;

void QvdcCopyDirInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const QvoSharedString srcDir = qvdc_records::orEmpty(_request->getSrcDir());
  const QvoSharedString dstDir = qvdc_records::orEmpty(_request->getDstDir());
  const QvoSharedString bucket = qvdc_records::orEmpty(_request->getBucket());
  if (srcDir->empty() || srcDir->back() != '/') {
    ctx->setError(-1, qvdc_dir::text("src should endswith /" + *srcDir));
    return;
  }
  if (dstDir->empty() || dstDir->back() != '/') {
    ctx->setError(-1, "dst should endswith /");
    return;
  }
  const auto& copies = _response->getCopyResultList();
  // The whole source is read before the first copy, so keys copied into the source's own subtree
  // (a rename of a into a/b) are never listed and copied again.
  const bool listed = qvdc_walk::listAll(
      _srcOptions ? _srcOptions : getOptions(), ctx, bucket, srcDir, _request->getListType(),
      [&](const std::shared_ptr<QvoObjectSummary>& entry) {
        const std::string key = QvoStrUtil::toCStr(entry->getKey());
        const std::string target = *dstDir + key.substr(srcDir->size());
        VLOG(99) << "Copy srcFilePath: " << key << ",last: " << key.substr(srcDir->size()) << ",dstPath: " << target;
        copies->emplace(qvdc_dir::text(key), qvdc_dir::text(target));
      },
      kCopyListPage, true);
  if (!listed) {
    VLOG(99) << (_request->getListType() == 2 ? "Failed to list path v2 " : "Failed to list path ") << *srcDir;
    return;
  }
  if (copies->empty()) return;
  auto failed = std::make_shared<QvdcCopyFailedMap>();
  const int32_t batchSize = _request->getBatchSize();
  auto options = getOptions();
  tbb::this_task_arena::isolate([&] {
    qvrt::TaskGroup group;
    if (batchSize > 0) {
      auto part = std::make_shared<QvoStringPairMap>();
      auto flush = [&] {
        if (part->empty()) return;
        auto task = std::make_shared<QvdcBatchCopyTask>(options, bucket, part, failed);
        group.run([task] { task->execute(); });
        part = std::make_shared<QvoStringPairMap>();
      };
      for (const auto& [from, to] : *copies) {
        part->emplace(from, to);
        if (part->size() >= static_cast<size_t>(batchSize)) flush();
      }
      flush();
    } else {
      for (const auto& [from, to] : *copies) {
        auto task = std::make_shared<QvdcCopyFileTask>(options, bucket, bucket, from, to, failed);
        group.run([task] { task->execute(); });
      }
    }
    group.wait();
  });
  qvdc_walk::reportFailures(ctx, *failed, "Failed to copy files ");
}

// ---- QvdcCopyPathInnerCall ----

QvdcCopyPathInnerCall::QvdcCopyPathInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcCopyPathInnerRequest>()),
      _srcOptions(sideOptions(getOptions(), kSrcPrefixHeader)),
      _dstOptions(sideOptions(getOptions(), kDstPrefixHeader)),
      _lockFactory(std::make_shared<QvdcRenameGuardLockFactory>(
          [](QvoSharedString key, bool enabled, std::shared_ptr<QvoAtomicRenameInfo> info) {
            return std::make_shared<QvdcClientGuardLock>(std::move(key), enabled, std::move(info));
          })) {}

QvdcCopyPathInnerCall::~QvdcCopyPathInnerCall() = default;

const std::shared_ptr<QvdcObjectHttpOptions>& QvdcCopyPathInnerCall::srcOptions() const {
  return _srcOptions ? _srcOptions : getOptions();
}
const std::shared_ptr<QvdcObjectHttpOptions>& QvdcCopyPathInnerCall::dstOptions() const {
  return _dstOptions ? _dstOptions : getOptions();
}

void QvdcCopyPathInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  // Own copies: the caller's strings are never changed.
  const QvoSharedString src = legalKey(_request->getSrcPath());
  QvoSharedString dst = legalKey(_request->getDstPath());
  const bool atomic = _request->isAtomic();
  if (!renameSrcPathChecker(ctx, src)) return;
  if (!renameDstPathChecker(ctx, src, dst)) return;

  QvoStringPairMap copied;
  // Held until the source is removed; released when this call returns.
  std::shared_ptr<QvdcClientGuardLock> lock;
  if (_srcIsDir) {
    if (atomic) {
      const std::string message =
          "The source path : " + *src + " is a folder, only atomic file rename is supported.";
      VLOG(2) << message;
      refuse(ctx, QvoStatusCode::NOT_SUPPORTED, message);
      return;
    }
    if (_request->isPrefixMove()) {
      prefixMove(ctx, src, dst);
      return;
    }
    QvdcCopyDirInnerCall dir(getOptions());
    dir.setBucket(_request->getDstBucket());
    dir.setSrcPath(QvdcUtils::maybeAddTrailingSlash(src));
    dir.setDstPath(QvdcUtils::maybeAddTrailingSlash(dst));
    dir.setBatchSize(_request->getBatchSize());
    dir.setListType(_request->getListType());
    dir.execute(ctx);
    if (!ctx->isOk()) return;
    copied = *dir.getResponse()->getCopyResultList();
  } else {
    if (atomic) {
      // The lock covers the key that is written: the destination after the check may have put
      // the source's name below it.
      lock = _lockFactory->newInstance(dst, true, _request->getAtomicRenameInfo());
      if (lock == nullptr) {
        VLOG(2) << "Failed to get rename lock.";
        refuse(ctx, 4000, "Failed to get rename lock.");
        return;
      }
      if (!lock->locked()) {
        VLOG(2) << "Rename lock " << *dst << " error " << lock->getErrCode();
        const int32_t code = lock->getErrCode() == 4300 ? QvoStatusCode::NOT_FOUND
                             : lock->getErrCode() == 0  ? 4000
                                                        : lock->getErrCode();
        const std::string message = lock->getErrMsg() ? *lock->getErrMsg() : std::string("Failed to get rename lock.");
        refuse(ctx, code, message + " " + *dst);
        return;
      }
      // Another rename onto the same key may have ended between the check and the lock.
      if (!recheckUnderLock(ctx, dst)) return;
      if (lock->getAtomicRenameType() == QVO_ATOMIC_RENAME_NONE) {
        // The S3 copy has no forbid-overwrite, and a server may ignore a condition it does not
        // know: a destination written after the check would be replaced without a word.
        if (getOptions()->getObjectType() == QvdcObjectType::S3) {
          const std::string message = "Atomic rename to " + *dst +
                                      " is not guarded by the S3 store; set atomic.rename.type to KYT.";
          VLOG(2) << message;
          refuse(ctx, QvoStatusCode::NOT_SUPPORTED, message);
          return;
        }
        _request->setForbidOverwrite(true);
      }
    }
    QvdcCopyObjectInnerCall copy(getOptions());
    copy.setSrcBucket(_request->getSrcBucket());
    copy.setDstBucket(_request->getDstBucket());
    copy.setSrcObject(src);
    copy.setDstObject(dst);
    copy.setForbidOverwrite(_request->isForbidOverwrite());
    copy.execute(ctx);
    if (!ctx->isOk()) return;
    copied.emplace(src, dst);
  }
  if (!_request->isCleanSrc()) return;
  if (atomic) {
    cleanSingleSrc(ctx, src);
  } else {
    cleanSrc(ctx, copied, src);
  }
}

bool QvdcCopyPathInnerCall::renameSrcPathChecker(std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                                 const QvoSharedString& src) {
  QvdcGetFileStatusInnerCall status(srcOptions());
  status.setBucket(_request->getDstBucket());
  status.setPath(src);
  status.setListType(_request->getListType());
  status.setSkipListCheck(_request->isAtomic());
  status.execute(ctx);
  if (!ctx->isOk()) return false;
  _srcIsDir = status.getResponse()->getIsFolder();
  return true;
}

bool QvdcCopyPathInnerCall::renameDstPathChecker(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& src,
                                                 QvoSharedString& dst) {
  const QvoSharedString& bucket = _request->getDstBucket();
  const int32_t listType = _request->getListType();
  switch (statusOf(dstOptions(), ctx, bucket, dst, listType)) {
    case Seen::kFailed:
      return false;
    case Seen::kDir: {
      if (*src == *dst) {
        VLOG(99) << "Src " << *src << " equals as directory " << *dst;
        refuse(ctx, 4106, "File " + *dst + " and " + *src + " equals as directory");
        return false;
      }
      dst = inside(dst, src);
      if (*dst == *src) {
        VLOG(99) << "Src " << *src << " equals " << *dst << " due to append " << *lastName(src);
        refuse(ctx, 4106, "File " + *dst + "and " + *src + " equals as directory ");
        return false;
      }
      const Seen inner = statusOf(dstOptions(), ctx, bucket, dst, listType);
      if (inner == Seen::kFile || inner == Seen::kDir) {
        refuse(ctx, 4107, "File/Dir " + *dst + " exist. ");
        return false;
      }
      return inner == Seen::kAbsent;
    }
    case Seen::kFile:
      if (*src == *dst) {
        VLOG(99) << "Src " << *src << " equals " << *dst;
        refuse(ctx, 4107, "File " + *dst + " equals src file " + *src);
      } else {
        VLOG(1) << "File " << *dst << " already exist as file";
        refuse(ctx, 4105, "File " + *dst + " exist as file");
      }
      return false;
    case Seen::kAbsent:
      break;
  }
  return dstParentIsDir(dstOptions(), ctx, bucket, dst, listType);
}

bool QvdcCopyPathInnerCall::recheckUnderLock(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& dst) {
  switch (statusOf(dstOptions(), ctx, _request->getDstBucket(), dst, _request->getListType())) {
    case Seen::kAbsent:
      return true;
    case Seen::kFile:
      refuse(ctx, 4105, "File " + *dst + " exist as file");
      return false;
    case Seen::kDir:
      refuse(ctx, 4107, "File/Dir " + *dst + " exist. ");
      return false;
    case Seen::kFailed:
      return false;
  }
  return false;
}

void QvdcCopyPathInnerCall::prefixMove(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& src,
                                       const QvoSharedString& dst) {
  QvdcVosPrefixLinkCall link(getOptions());
  link.setSrcBucket(_request->getSrcBucket());
  link.setDstBucket(_request->getSrcBucket());
  link.setSrcObject(QvdcUtils::maybeAddTrailingSlash(src));
  link.setDstObject(QvdcUtils::maybeAddTrailingSlash(dst));
  link.execute(ctx);
}

void QvdcCopyPathInnerCall::cleanSrc(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoStringPairMap& copied,
                                     const QvoSharedString& src) {
  auto objects = std::make_shared<QvoObjectSummaryList>();
  for (const auto& [from, to] : copied) {
    auto entry = std::make_shared<QvoObjectSummary>();
    entry->setKey(from);
    objects->push_back(std::move(entry));
  }
  QvdcDeleteFilesInnerCall remove(srcOptions());
  remove.setBucket(_request->getSrcBucket());
  remove.setObjects(objects);
  remove.setQuiet(_request->isQuiet());
  remove.setDeleteVersions(_request->isCleanSrcVersions());
  remove.execute(ctx);
  if (!ctx->isOk()) return;
  writeParentMarker(ctx, src);
}

void QvdcCopyPathInnerCall::cleanSingleSrc(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& src) {
  QvdcDeleteObjectInnerCall remove(srcOptions());
  remove.setBucket(_request->getSrcBucket());
  remove.setObject(src);
  remove.execute(ctx);
  if (!ctx->isOk()) return;
  writeParentMarker(ctx, src);
}

void QvdcCopyPathInnerCall::writeParentMarker(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& src) {
  const QvoSharedString parent = QvdcUtils::getParent(src);
  const QvoSharedString marker = QvdcUtils::maybeAddTrailingSlash(QvdcUtils::pathToVosPath(parent));
  if (marker->empty()) return;
  QvdcPutObjectInnerCall put(getOptions());
  put.setBucket(_request->getSrcBucket());
  put.setObject(marker);
  put.execute(ctx);
  if (!ctx->isOk()) VLOG(1) << "Failed to create parent " << *parent << " of " << *src;
}

// ---- QvdcCopyPathCall ----

QvdcCopyPathCall::QvdcCopyPathCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcCopyPathRequest>()),
      _srcOptions(sideOptions(getOptions(), kSrcPrefixHeader)),
      _dstOptions(sideOptions(getOptions(), kDstPrefixHeader)) {}

QvdcCopyPathCall::~QvdcCopyPathCall() = default;

const std::shared_ptr<QvdcObjectHttpOptions>& QvdcCopyPathCall::srcOptions() const {
  return _srcOptions ? _srcOptions : getOptions();
}
const std::shared_ptr<QvdcObjectHttpOptions>& QvdcCopyPathCall::dstOptions() const {
  return _dstOptions ? _dstOptions : getOptions();
}

void QvdcCopyPathCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const auto& r = *_request;
  const bool rename = r.isCleanSrc();
  const char* verb = rename ? "rename " : "copy ";
  VLOG(3) << (rename ? "Rename" : "Copy") << " srcPath " << *r.getSrcPath() << " in srcBucket " << *r.getSrcBucket()
          << " to dstPath " << *r.getDstPath() << " in dstBucket " << *r.getDstBucket() << " atomic " << r.isAtomic()
          << " ignoreHidden " << r.isIgnoreHidden() << " appendName " << r.isAppendName() << " batchSize "
          << r.getBatchSize() << " prefixMove " << r.isPrefixMove() << " cleanSrcVersions " << r.isCleanSrcVersions();
  CommonTimer timer;
  if (r.isGlob() && r.getSrcPath()->find('*') != std::string::npos) {
    copyPattern(ctx, verb);
    return;
  }
  QvdcCopyPathInnerCall inner(getOptions());
  inner.setBucket(r.getSrcBucket());
  inner.setSrcPath(r.getSrcPath());
  inner.setDstPath(r.getDstPath());
  inner.setBatchSize(r.getBatchSize());
  inner.setPrefixMove(r.isPrefixMove());
  inner.setAtomic(r.isAtomic());
  inner.setAtomicRenameInfo(r.getAtomicRenameInfo());
  inner.setQuiet(r.isQuiet());
  inner.setListType(r.getListType());
  inner.setCleanSrc(r.isCleanSrc());
  inner.setCleanSrcVersions(r.isCleanSrcVersions());
  inner.execute(ctx);
  if (ctx->isOk()) {
    VLOG(3) << "Successfully " << verb << *r.getSrcPath() << " in srcBucket " << *r.getSrcBucket() << " to dstPath "
            << *r.getDstPath() << " in dstBucket " << *r.getDstBucket() << " batchSize " << r.getBatchSize()
            << " prefixMove " << r.isPrefixMove() << " dur " << timer.elapsed2();
  } else {
    VLOG(2) << "Failed " << verb << *r.getSrcPath() << " in srcBucket " << *r.getSrcBucket() << " to dstPath "
            << *r.getDstPath() << " in dstBucket " << *r.getDstBucket() << " batchSize " << r.getBatchSize()
            << " prefixMove " << r.isPrefixMove() << ", errorCode: " << ctx->getErrCode()
            << ", errorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
  }
}

void QvdcCopyPathCall::copyPattern(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const char* verb) {
  const auto& r = *_request;
  const QvoSharedString& pattern = r.getSrcPath();
  const QvoSharedString& bucket = r.getSrcBucket();
  if (r.isAtomic()) {
    VLOG(2) << "Rename source path : " << *pattern << " is a folder, only atomic file rename is supported.";
    refuse(ctx, QvoStatusCode::NOT_SUPPORTED,
           "The source path : " + *pattern + " is a folder, only atomic file rename is supported.");
    return;
  }
  QvoStringsPtr keys = qvdc_walk::resolveGlob(srcOptions(), ctx, bucket, pattern, r.isIgnoreHidden(), r.getListType());
  if (keys == nullptr) {
    VLOG(2) << "Failed resolve rename src path " << *pattern;
    const auto message = ctx->getErrMsg();
    refuse(ctx, QvoStatusCode::INVALID_PATH,
           "Failed to resolve path " + *pattern + ", errorCode: " + std::to_string(ctx->getErrCode()) +
               ", errorMessage: " + (message ? *message : std::string()));
    return;
  }
  const QvoSharedString parent = QvdcUtils::getParent(pattern);
  CommonTimer timer;
  // Copy failures of single matches, in the order they happened.
  std::vector<std::pair<int32_t, std::string>> failures;
  for (const auto& listed : *keys) {
    const QvoSharedString key = QvdcUtils::pathToLegalPath(listed);
    if (*key == *parent || *key == *parent + "/") {
      VLOG(5) << "Skip " << *key << " src " << *parent;
      continue;
    }
    VLOG(5) << "Rename nonglob path " << *key;
    QvoSharedString dst = QvdcUtils::pathToLegalPath(r.getDstPath());
    bool checked = renameGlobChecker(ctx, key, dst);
    while (!checked && r.isAppendName() && ctx->getErrCode() == 4105) {
      dst = qvdc_dir::text(*dst + "_copy");
      checked = renameGlobChecker(ctx, key, dst);
    }
    if (!checked) {
      VLOG(2) << "Failed rename check " << *key << " to " << *dst << ", errorCode: " << ctx->getErrCode()
              << ", errorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
      return;
    }
    VLOG(5) << "ObjectRenameTask " << *key << " to " << *dst;
    QvdcGetFileStatusInnerCall source(srcOptions());
    source.setBucket(bucket);
    source.setPath(key);
    source.setListType(r.getListType());
    source.execute(ctx);
    if (!ctx->isOk()) {
      VLOG(2) << "Failed rename get status " << *key << " in " << *bucket << ", errorCode: " << ctx->getErrCode()
              << ", errorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
      return;
    }
    QvdcCopyPathInnerCall inner(getOptions());
    inner.setBucket(bucket);
    inner.setSrcPath(key);
    inner.setDstPath(dst);
    inner.setBatchSize(r.getBatchSize());
    inner.setPrefixMove(r.isPrefixMove());
    inner.setQuiet(r.isQuiet());
    inner.setListType(r.getListType());
    inner.setCleanSrc(r.isCleanSrc());
    inner.setCleanSrcVersions(r.isCleanSrcVersions());
    inner.execute(ctx);
    if (ctx->isOk()) {
      VLOG(3) << "Successfully " << verb << *key << " to " << *dst << " dur " << timer.elapsed2();
      continue;
    }
    const auto message = ctx->getErrMsg();
    VLOG(2) << "Failed " << verb << *key << " to " << *dst << ", errorCode: " << ctx->getErrCode()
            << ", errorMessage: " << QvoStrUtil::toPrint(message);
    failures.emplace_back(ctx->getErrCode(), message ? *message : std::string());
    // The next match starts afresh; the failure is kept above.
    ctx->setObjectStatus(QvdcObjectStatus::newDefaultStatus());
  }
  if (failures.empty()) return;
  std::string all;
  for (const auto& [code, message] : failures) all += (all.empty() ? "" : "; ") + message;
  refuse(ctx, failures.front().first, std::move(all));
}

bool QvdcCopyPathCall::renameGlobChecker(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& src,
                                         QvoSharedString& dst) {
  VLOG(5) << "Rename checker " << *src << " to " << *dst;
  const QvoSharedString& bucket = _request->getSrcBucket();
  const int32_t listType = _request->getListType();
  const Seen seen = statusOf(dstOptions(), ctx, bucket, dst, listType);
  dst = QvdcUtils::pathToLegalPath(dst);
  switch (seen) {
    case Seen::kFailed:
      return false;
    case Seen::kDir: {
      dst = inside(dst, src);
      const Seen inner = statusOf(dstOptions(), ctx, bucket, dst, listType);
      if (inner != Seen::kFile && inner != Seen::kDir) return inner == Seen::kAbsent;
      [[fallthrough]];
    }
    case Seen::kFile:
      VLOG(5) << "File " << *dst << " already exist as file";
      refuse(ctx, 4105, "File " + *dst + " exist as file");
      return false;
    case Seen::kAbsent:
      break;
  }
  return dstParentIsDir(dstOptions(), ctx, bucket, dst, listType);
}
