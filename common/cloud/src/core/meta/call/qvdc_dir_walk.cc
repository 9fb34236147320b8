/*
 * Carries a directory-wide operation through its phases: a path becomes a key prefix or a glob
 * becomes keys, a listing is read page by page, one job runs per index, and the failures fold into
 * one status. listAll and resolveGlob work on the caller's context and calling thread, so visit
 * needs no locking against itself. runEach shares the failure map between its tasks, while each
 * job has its own context. A caller therefore merges failures afterwards, by handing the returned
 * map and its own context to reportFailures.
 */
#include "core/meta/call/qvdc_dir_walk.h"

#include <tbb/task_arena.h>

#include <sstream>
#include <utility>

#include "ccapi/common/qvdc_object_status.h"
#include "core/meta/call/qvdc_dir_call_support.h"
#include "core/meta/call/qvdc_list_path_call.h"
#include "core/meta/qvdc_dir_call_records.h"
#include "core/qvdc_utils.h"
#include "core/object/call/qvdc_list_objects_inner_call.h"
#include "core/vev2_glog.h"
#include "runtime/task_group.h"

namespace qvdc_walk {

// A null path counts as empty, and the empty prefix selects the whole bucket. The slash keeps
// siblings out: "a/b" becomes "a/b/", which does not match "a/bc".
QvoSharedString dirPrefix(const QvoSharedString& path) {
  std::string p = path ? *path : std::string();
  if (!p.empty() && p.back() != '/') p.push_back('/');
  return std::make_shared<std::string>(std::move(p));
}

bool listAll(const std::shared_ptr<QvdcObjectHttpOptions>& options, std::shared_ptr<QvdcStoreHandleCtx>& ctx,
             const QvoSharedString& bucket, const QvoSharedString& prefix, int32_t listType,
             const std::function<void(const std::shared_ptr<QvoObjectSummary>&)>& visit, int32_t pageSize,
             bool withMarkers) {
  // Holds the continuation token for list type 2 and the marker otherwise; empty means the first
  // page.
  QvoSharedString next = qvdc_records::emptyStr();
  const QvoSharedString noDelimiter = qvdc_records::emptyStr();
  for (bool truncated = true; truncated;) {
    QvoObjectSummaryListPtr page;
    if (listType == 2) {
      QvdcListObjectsV2InnerCall list(options);
      list.setBucket(bucket);
      list.setPrefix(prefix);
      list.setStartAfter(qvdc_records::emptyStr());
      list.setMaxKeys(pageSize);
      list.setDelimiter(noDelimiter);
      // A version 2 entry carries its restore state only beside its owner.
      list.setFetchOwner(true);
      if (!next->empty()) list.setContinuationToken(next);
      list.execute(ctx);
      // Entries of earlier pages have already gone to visit at this point, so on false a caller
      // must treat what it collected as incomplete.
      if (!ctx->isOk()) return false;
      const auto& r = list.getResponse();
      truncated = r->isTruncated();
      next = qvdc_records::orEmpty(r->getNextContinuationToken());
      page = r->getObjectList();
    } else {
      QvdcListObjectsInnerCall list(options);
      list.setBucket(bucket);
      list.setPrefix(prefix);
      list.setMarker(next);
      list.setMaxKeys(pageSize);
      list.setDelimter(noDelimiter);
      list.execute(ctx);
      if (!ctx->isOk()) return false;
      const auto& r = list.getResponse();
      truncated = r->isTruncated();
      next = qvdc_records::orEmpty(r->getNextMarker());
      page = r->getObjectList();
    }
    // The truncation flag and next position were updated above, so a page without a list is passed
    // over and the walk still advances.
    if (page == nullptr) continue;
    for (const auto& entry : *page) {
      if (entry == nullptr || (entry->isDir() && !withMarkers)) continue;
      visit(entry);
    }
  }
  return true;
}

// With n of 0 nothing is started and the map comes back empty. The tasks hold job by reference,
// which is sound because the wait ends before this function returns.
FailedMapPtr runEach(size_t n, const std::function<void(size_t, std::shared_ptr<QvdcStoreHandleCtx>&)>& job) {
  auto failed = std::make_shared<FailedMap>();
  // Isolated: called from a task, this wait runs only its own tasks.
  tbb::this_task_arena::isolate([&] {
    qvrt::TaskGroup group;
    for (size_t i = 0; i < n; ++i) {
      group.run([i, &job, failed] {
        auto ctx = std::make_shared<QvdcStoreHandleCtx>();
        job(i, ctx);
        if (!ctx->isOk()) qvdc_delete::recordFailure(*failed, ctx);
      });
    }
    group.wait();
  });
  return failed;
}

// "First" means first in the map's iteration order, not the earliest failure. Its key is the
// message and its value the code; the context is untouched when the map is empty.
bool reportFailures(const std::shared_ptr<QvdcStoreHandleCtx>& ctx, FailedMap& failed, const char* logText) {
  if (failed.empty()) return true;
  std::ostringstream all;
  for (auto it = failed.begin(); it != failed.end(); ++it) all << "{" << *it->first << ": " << it->second << "} ";
  auto first = failed.begin();
  auto status = QvdcObjectStatus::newDefaultStatus();
  status->setErrCode(first->second);
  status->setErrMsg(first->first);
  ctx->setObjectStatus(status);
  VLOG(1) << logText << all.str();
  return false;
}

// For components "logs", "a" and "p*", the loop builds "logs/a/", lists that directory once and
// matches the names in it against "p*". If the last component has no "*", nothing is listed and
// the result is empty but not null, which sets it apart from a failed listing.
QvoStringsPtr resolveGlob(const std::shared_ptr<QvdcObjectHttpOptions>& options, std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                          const QvoSharedString& bucket, const QvoSharedString& pattern, bool ignoreHidden,
                          int32_t listType) {
  auto result = std::make_shared<QvoStrings>();
  QvoStringsPtr components = QvdcUtils::getComponents(pattern);
  std::string fixed;
  for (size_t i = 0; i < components->size(); ++i) {
    const QvoSharedString& component = (*components)[i];
    const bool last = i + 1 == components->size();
    if (component->find('*') == std::string::npos || !last) {
      if (component->find('*') != std::string::npos) LOG(WARNING) << "skip component " << *component;
      fixed += *component + "/";
      continue;
    }
    const QvoSharedString dir = QvdcUtils::maybeAddTrailingSlash(qvdc_dir::text(fixed));
    QvdcListPathCall list(options);
    list.setBucket(bucket);
    list.setPath(dir);
    list.setDetail(false);
    list.setRecursive(false);
    list.setListType(listType);
    list.execute(ctx);
    if (!ctx->isOk()) {
      VLOG(2) << "Failed to resolve " << *pattern << " in bucket " << *bucket;
      return nullptr;
    }
    for (const auto& entry : *list.getResponse()->getObjectList()) {
      const QvoSharedString key = entry->getKey();
      if (key == nullptr) continue;
      // getLastSection trims its argument: hand it a copy, the key stays as listed.
      QvoSharedString name = QvdcUtils::getLastSection(qvdc_dir::text(*key));
      if (name->empty()) name = QvdcUtils::pathToLegalPath(key);
      VLOG(5) << "Resolved info " << *key;
      if (ignoreHidden && !name->empty() && ((*name)[0] == '_' || (*name)[0] == '.')) {
        VLOG(5) << "listGlobComponents would ignore : " << *pattern << " " << *key;
        continue;
      }
      // The bare name is matched, but the full key is returned, so callers can use the result
      // directly.
      if (QvdcUtils::acceptPath(name, component)) result->push_back(key);
    }
  }
  VLOG(5) << "Resolved path size " << result->size() << " for " << *pattern;
  return result;
}

}  // namespace qvdc_walk
