/*
 * Lists the entries under a path and turns the store's object summaries into file statuses. The
 * execute method gathers the settings, with typed options first and per-call string keys over
 * them, runs one QvdcListPathCall and stops if the context reports an error. Otherwise
 * convertToListResult builds each entry's path from the listed URL, drops entries that cannot be
 * shown and copies the paging markers. The closing log line reads _result, so the conversion has
 * to come before it.
 */
#include "ccapi/meta/qvdc_list_dir_call.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/meta/qvdc_status_lookup.h"
#include "ccapi/object/qvdc_object_call_support.h"
#include "core/meta/call/qvdc_list_path_call.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_object_summary.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

using qvdc_meta::text;

namespace {

// Per-call keys that replace the typed options of the same meaning. Callers pass these strings, so
// changing one makes existing callers' settings go unnoticed.
constexpr const char* kDetailKey = "QVO_LIST_OPTS_IS_DETAIL";
constexpr const char* kIterativeKey = "QVO_LIST_OPTS_IS_ITERATIVE";
constexpr const char* kMaxKeysKey = "QVO_LIST_OPTS_MAX_KEYS";
constexpr const char* kMarkerKey = "QVO_LIST_OPTS_MARKER";
constexpr const char* kVersionsKey = "QVO_LIST_OPTS_VERSIONS";
constexpr const char* kVersionIdMarkerKey = "QVO_LIST_OPTS_VERSION_ID_MARKER";
constexpr const char* kContinuationTokenKey = "QVO_LIST_OPTS_CONTINUATION_TOKEN";
constexpr const char* kListTypeKey = "QVO_LIST_OPTS_TYPE";

// 0 current version, 1 older version, 2 current delete marker, 3 older delete marker.
int32_t versionStateOf(const QvoObjectSummary& summary) {
  if (summary.isDeleteMarker()) return summary.isLatest() ? 2 : 3;
  return summary.isLatest() ? 0 : 1;
}

}  // namespace

void QvdcListDirCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, _options->getPath());
  if (url == nullptr) return;
  const QvoSharedString key = url->getObjectKey();
  const QvoSharedString bucket = url->getBucket();

  // Constant, unlike its neighbours, because no per-call key changes it.
  const bool recursive = _options->isRecursive();
  bool detail = _options->isDetail();
  bool iterative = _options->isIterative();
  // Held in 64 bits until the clamp below: 3000000000 narrowed directly would wrap to -1294967296,
  // while the clamp makes it 2147483647.
  int64_t maxKeys = _options->getMaxKeys();
  QvoSharedString marker = _options->getMarker();
  bool versions = _options->isVersions();
  QvoSharedString versionIdMarker = _options->getVersionIdMarker();
  QvoSharedString continuationToken = _options->getContinuationToken();
  int32_t listType = setup.ctx->getQvdcStoreContext()->getListType();
  // Copies the option's value into a string of its own; an absent key gives an empty string.
  auto str = [&](const std::string& k) { return std::make_shared<std::string>(_options->getString(k, "")); };
  // The callback answers true for a key it has used and false for one it does not know, which
  // leaves that key to scanOptions.
  qvdc_object::scanOptions(*_options, [&](const std::string& k) {
    if (k == kDetailKey) {
      detail = _options->getBool(k, false);
    } else if (k == kIterativeKey) {
      iterative = _options->getBool(k, false);
    } else if (k == kMaxKeysKey) {
      maxKeys = _options->getInt64(k, 100);
    } else if (k == kMarkerKey) {
      marker = str(k);
    } else if (k == kVersionsKey) {
      versions = _options->getBool(k, false);
    } else if (k == kVersionIdMarkerKey) {
      versionIdMarker = str(k);
    } else if (k == kContinuationTokenKey) {
      continuationToken = str(k);
    } else if (k == kListTypeKey) {
      // The fallback handed over here is 1, not the store's list type read above.
      listType = _options->getInt32(k, 1);
    } else {
      return false;
    }
    return true;
  });
  // A count beyond the 32-bit range asks for as many as a page can hold.
  const int32_t pageKeys = maxKeys > INT32_MAX ? INT32_MAX : maxKeys < INT32_MIN ? INT32_MIN : int32_t(maxKeys);
  VLOG(3) << "ListDir " << text(key) << " recursive " << recursive << " detail " << detail << " iterative "
          << iterative << " maxKeys " << pageKeys << " listType " << listType;

  CommonTimer timer;
  QvdcListPathCall call(setup.http);
  call.setBucket(bucket);
  call.setPath(key);
  call.setRecursive(recursive);
  call.setDetail(detail);
  call.setMaxKeys(pageKeys);
  call.setIterative(iterative);
  call.setMarker(marker);
  call.setVersions(versions);
  call.setVersionIdMarker(versionIdMarker);
  call.setListType(listType);
  // An empty token is left out, so a listing that starts from the beginning does not carry a blank
  // one.
  if (!QvoStrUtil::isEmpty(continuationToken)) call.setContinuationToken(continuationToken);
  call.execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    VLOG(2) << "Failed ListDir with prefix " << text(key) << " in bucket " << text(bucket)
            << ", errorCode: " << setup.ctx->getErrCode() << ", errorMessage: " << text(setup.ctx->getErrMsg());
    return;
  }
  // Reached with an error-free context only; after a failed listing there is no conversion and
  // _result is left as it was.
  convertToListResult(setup.ctx, *url, *call.getResponse());
  VLOG(3) << "Successfully ListDir with prefix " << text(key) << " in bucket " << text(bucket) << " recursive "
          << recursive << " result " << _result->getFileStatuses()->size() << " dur " << timer.elapsed2();
}

void QvdcListDirCall::convertToListResult(const std::shared_ptr<QvoStoreHandleCtx>& ctx, QvdcUrl& url,
                                          const QvdcListPathResponse& response) {
  const std::string key = QvoStrUtil::toStrAllowingEmtpy(url.getObjectKey());
  const bool atRoot = QvoStrUtil::toStrAllowingEmtpy(url.getObjectPath()) == "/";
  // The setup is not passed in, so the dialect is told from the URL's scheme. It decides which
  // storage class mapping is used below.
  const bool vendor = QvoStrUtil::toStrAllowingEmtpy(url.getScheme()) == "vos";
  const QvoSharedString urlText = url.toString();
  // Every entry's path is the listed URL parsed, with the entry's path: parsed once, copied per
  // entry (a copy's changes stay its own).
  QvoPath parsedUrl(urlText);
  parsedUrl.init(ctx);
  auto statuses = std::make_shared<QvoFileStatusList>();
  for (const auto& summary : *response.getObjectList()) {
    if (summary == nullptr || QvoStrUtil::isEmpty(summary->getKey())) continue;
    const std::string& entryKey = *summary->getKey();
    const std::string shown = atRoot ? "/" + entryKey : entryKey;
    // The first key.size() characters of the entry are replaced by the listed key: for key "data"
    // and entry "data/x.txt", "/x.txt" is appended to "data". The min keeps substr within bounds,
    // as it throws when the start lies beyond the end of a shorter entry. At the root there is no
    // prefix to replace and the entry just gets its leading slash.
    const std::string listed = atRoot ? shown : key + entryKey.substr(std::min(key.size(), entryKey.size()));
    // The directory's own marker: listing "data" also returns "data/", which would otherwise
    // appear as a child of itself.
    if (listed == key + "/") {
      VLOG(99) << "Skip self " << key << " listed path " << listed << "\n";
      continue;
    }
    // Tested on the shown form, so at the root a key "/b" is dropped too, since it becomes "//b".
    if (shown.find("//") != std::string::npos) {
      VLOG(99) << "Skip invalid " << key << " listed path " << listed << "\n";
      continue;
    }
    auto status = std::make_shared<QvoFileStatus>();
    auto path = std::make_shared<QvoPath>(parsedUrl);
    if (!ctx->isOk()) LOG(WARNING) << "shouldn't be here, path is invalid, " << text(urlText);
    path->setPath(std::make_shared<std::string>(listed));
    status->path = path;
    // The directory flag is tested first, so it wins over the link flag. Links are listed as
    // links; their targets are not looked up, and size and time are those of the summary.
    status->type = summary->isDir() ? QVO_FILE_TYPE_DIRECTORY
                   : summary->isSymlink() ? QVO_FILE_TYPE_SYMLINK
                                          : QVO_FILE_TYPE_FILE;
    status->length = summary->getSize();
    status->mtime = summary->getLastModified();
    status->etag = summary->getEtag();
    status->restoreStatus = QvdcStoreContext::getRestoreStatus(summary->getRestoreStatus());
    status->restoreExpires = summary->getRestoreExpires();
    status->storageState = 2;
    const QvoSharedString storageClass = summary->getStorageClass();
    if (!QvoStrUtil::isEmpty(storageClass)) {
      status->storageClass = static_cast<int8_t>(vendor ? QvdcStoreContext::getStorageClass(storageClass)
                                                        : QvdcStoreContext::getS3StorageClass(storageClass));
    }
    // Without a version the field keeps its default instead of receiving an empty string.
    if (!QvoStrUtil::isEmpty(summary->getVersionId())) status->versionId = summary->getVersionId();
    status->versionState = versionStateOf(*summary);
    statuses->push_back(status);
  }
  // Entries skipped above are not made up for, so a page can hold fewer statuses than the store
  // returned, or none, and still be truncated. A caller has to continue by the truncated flag and
  // the markers, not by counting entries.
  _result = std::make_shared<QvoListDirResult>();
  _result->setQvoFileStatuss(statuses);
  _result->setTruncated(response.isTruncated());
  _result->setNextMarker(response.getNextMarker());
  _result->setNextVersionIdMarker(response.getNextVersionIdMarker());
  _result->setNextContinuationToken(response.getNextContinuationToken());
}
