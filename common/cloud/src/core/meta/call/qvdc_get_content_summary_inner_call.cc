/*
 * Adds up files, directories and bytes under a path: a file status decides between a single file
 * and a tree, and a tree is walked by tasks that spawn further tasks into one group. The plain
 * call lists each directory in one task, while the parallel call also cuts long directories into
 * key ranges that are listed side by side. All tasks add to the same response and failure map, and
 * the failures are turned into a status after the group has been waited for. Counts gathered
 * before or beside a failure stay in the response.
 */
#include "core/meta/call/qvdc_get_content_summary_inner_call.h"

#include <tbb/task_arena.h>

#include <string>
#include <utility>
#include <vector>

#include "ccapi/common/qvdc_object_status.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/meta/call/qvdc_dir_call_support.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/meta/call/qvdc_list_path_call.h"
#include "core/meta/qvdc_files_delete_task.h"
#include "core/qvcom_util.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"
#include "runtime/task_group.h"

namespace {

// One walk of a directory tree: the shared counters, the failures, and the task group every task
// of the walk runs in. Tasks add tasks to the group; only the caller waits.
class SummaryWalk {
 public:
  SummaryWalk(std::shared_ptr<QvdcObjectHttpOptions> options, QvoSharedString bucket, int32_t batchSize, bool versions,
              bool recursive, bool split, std::shared_ptr<QvdcGetContentSummaryInnerResponse> response)
      : _options(std::move(options)),
        _bucket(std::move(bucket)),
        _batchSize(batchSize),
        _versions(versions),
        _recursive(recursive),
        _split(split),
        _response(std::move(response)),
        _failed(std::make_shared<QvdcDeleteFailedMap>()) {}

  // Walks the directory and returns when every task has ended.
  void run(const QvoSharedString& dirKey) {
    // The first task is spawned inside the isolated region too, because a thread waiting in such a
    // region takes up tasks of that region and no outer ones.
    tbb::this_task_arena::isolate([&] {
      spawnDir(dirKey);
      _group.wait();
    });
  }
  // Meant to be read after run has returned; until then tasks may still be inserting.
  QvdcDeleteFailedMap& failures() { return *_failed; }

 private:
  // listRange does not pass the versions flag on, so a walk over versions lists directories whole
  // even when splitting was asked for. The empty start with no end covers the entire directory.
  void spawnDir(QvoSharedString dirKey) {
    if (_split && !_versions) {
      spawnRange(std::move(dirKey), std::string(), std::nullopt, 0);
    } else {
      _group.run([this, dirKey] { listWhole(dirKey); });
    }
  }
  // The bounds are captured by value since the task outlives the caller's frame. Capturing this is
  // fine because run waits for the group before the walk can go away.
  void spawnRange(QvoSharedString dirKey, std::string start, std::optional<std::string> end, int level) {
    _group.run([this, dirKey, start = std::move(start), end = std::move(end), level] {
      listRange(dirKey, start, end, level);
    });
  }

  // A failure is noted and the other tasks carry on. The directory is added to the message so that
  // the final status tells which listing failed.
  void recordFailure(const std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& dirKey) {
    auto message = ctx->getErrMsg();
    _failed->insert(std::make_shared<std::string>((message ? *message : std::string()) + " on " + *dirKey),
                    ctx->getErrCode());
  }

  // Counts one listed entry of directory `dirKey`; a sub-directory is walked when recursive.
  void count(const QvoSharedString& dirKey, const QvoObjectSummary& entry) {
    const std::string key = QvoStrUtil::toCStr(entry.getKey());
    // A listing of "a/b/" can name the directory itself, as "a/b/" or "a/b". It was counted by
    // whoever spawned this walk, so counting it again would double it, and recursing into it would
    // not end.
    if (key == *dirKey || key + "/" == *dirKey) {
      VLOG(99) << "Skip self " << *dirKey << " listed path " << key;
      return;
    }
    // Tested before isDir so that a link counts as one file without size and is not followed,
    // whatever else the entry says about itself.
    if (entry.isSymlink()) {
      _response->addFileCount(1);
    } else if (entry.isDir()) {
      // Counted before its own listing starts, so a sub-directory is included even if that listing
      // later fails.
      _response->addDirectoryCount(1);
      VLOG(99) << "GetSummaryCall dir " << *dirKey << " listed path " << key;
      if (_recursive) spawnDir(std::make_shared<std::string>(key));
    } else {
      _response->addFileCount(1);
      _response->addFileSize(entry.getSize());
    }
  }
  // Wraps the bare prefix in an entry with just a key, so that prefixes pass the same self check
  // as listed entries.
  void countPrefix(const QvoSharedString& dirKey, const QvoSharedString& prefix) {
    QvoObjectSummary entry;
    entry.setKey(prefix);
    count(dirKey, entry);
  }

  // Every page of one directory.
  void listWhole(const QvoSharedString& dirKey) {
    VLOG(99) << "GetSummaryCall->VosSummaryTask execute on path : [" << *dirKey << "]";
    QvdcListDirInnerCall list(_options);
    list.setBucket(_bucket);
    list.setPath(dirKey);
    // The delimiter folds deeper keys into common prefixes, so one listing covers one level and
    // deeper levels are left to tasks of their own.
    list.setDelimiter(qvdc_dir::text("/"));
    list.setVersions(_versions);
    list.setMaxKeys(_batchSize);
    auto ctx = std::make_shared<QvdcStoreHandleCtx>();
    list.execute(ctx);
    if (!ctx->isOk()) {
      recordFailure(ctx, dirKey);
      return;
    }
    for (const auto& entry : *list.getResponse()->getObjectList())
      if (entry != nullptr) count(dirKey, *entry);
    for (const auto& prefix : *list.getResponse()->getCommonPrefix())
      if (prefix != nullptr) countPrefix(dirKey, prefix);
  }

  // One page of the range (start, end] of one directory; no end: to the end of the directory.
  void listRange(const QvoSharedString& dirKey, const std::string& start, const std::optional<std::string>& end,
                 int level) {
    VLOG(99) << "GetSummaryParallelCall->VosSummaryTask execute on path : [" << *dirKey << "], marker : [" << start
             << "], " << " endKey : [" << (end ? *end : std::string("<none>")) << "]" << ", deep: [" << level << "]";
    // The end of the range is not part of the request: a page may run beyond it, and the filter
    // below drops the surplus.
    QvdcListDirIteratorInnerCall page(_options);
    page.setBucket(_bucket);
    page.setPath(dirKey);
    page.setDelimiter(qvdc_dir::text("/"));
    page.setMaxKeys(_batchSize);
    page.setMarker(std::make_shared<std::string>(start));
    auto ctx = std::make_shared<QvdcStoreHandleCtx>();
    page.execute(ctx);
    if (!ctx->isOk()) {
      recordFailure(ctx, dirKey);
      return;
    }
    const auto& r = page.getResponse();
    // A key belongs to this range when start < key <= end. A listing that starts inside a
    // sub-directory's keys names that sub-directory again: it lies at or before start and was
    // counted by the range before.
    bool pastEnd = false;
    // For the range ("d/m", "d/t"], "d/m" is refused, "d/t" is taken and "d/u" sets pastEnd.
    // Half-open ranges let neighbours meet at a key without counting it twice. An empty start
    // means no lower bound.
    auto inRange = [&](const std::string& key) {
      if (!start.empty() && key <= start) return false;
      if (end && key > *end) {
        pastEnd = true;
        return false;
      }
      return true;
    };
    for (const auto& entry : *r->getObjectList())
      if (entry != nullptr && inRange(QvoStrUtil::toCStr(entry->getKey()))) count(dirKey, *entry);
    for (const auto& prefix : *r->getCommonPrefix())
      if (prefix != nullptr && inRange(*prefix)) countPrefix(dirKey, prefix);
    VLOG(11) << "GetSummaryParallelCall->VosSummaryTask execute on path : [" << *dirKey << "], hasNext: ["
             << r->isTruncated() << "], batch/resultCount : [" << _batchSize << "/"
             << r->getObjectList()->size() + r->getCommonPrefix()->size() << "], marker : [" << *r->getNextMarker()
             << "]";
    // Listings run in key order: once a key lies past the end, so does everything after it.
    if (!r->isTruncated() || pastEnd) return;
    const std::string next = *r->getNextMarker();
    // An open range has no end to halve against, so a bound behind the directory's keys serves for
    // the calculation alone.
    const std::string splitEnd = end ? *end : QvdcGetContentSummaryParallelCall::openRangeEnd(*dirKey);
    auto mid = QvdcGetContentSummaryParallelCall::alphabeticStringAvg(next, splitEnd);
    if (mid) {
      spawnRange(dirKey, next, *mid, level + 1);
      // Passes the original end, not splitEnd, so the right half of an open range stays open and
      // no key behind the calculated bound is lost.
      spawnRange(dirKey, *mid, end, level + 1);
    } else {
      // Without a usable midpoint the rest is read on page by page as one range. If next already
      // equals the end, one more page is requested, and it stops at the first key past the end.
      spawnRange(dirKey, next, end, level);
    }
  }

  std::shared_ptr<QvdcObjectHttpOptions> _options;
  QvoSharedString _bucket;
  int32_t _batchSize;
  bool _versions;
  bool _recursive;
  bool _split;
  // Concurrent tasks add to these counters and no lock is taken here, so the add methods must be
  // thread-safe themselves.
  std::shared_ptr<QvdcGetContentSummaryInnerResponse> _response;
  QvdcDeleteFailedMapPtr _failed;
  // Declared last and so destroyed first, while the members its tasks use still exist.
  qvrt::TaskGroup _group;
};

// The steps both calls share: status, count or walk, report. `name` is the log lines' verb.
void summarize(const QvdcObjectHttpBaseCall& call, std::shared_ptr<QvdcStoreHandleCtx>& ctx,
               const QvdcGetContentSummaryInnerRequest& request, bool recursive, bool split,
               const std::shared_ptr<QvdcGetContentSummaryInnerResponse>& response, const char* name) {
  if (!qvdc_dir::hasClientService(call, ctx)) return;
  const QvoSharedString& path = request.getPath();
  const QvoSharedString& bucket = request.getBucket();
  VLOG(3) << name << " " << *path << " from bucket " << *bucket << " recursive " << recursive;
  CommonTimer timer;
  QvdcGetFileStatusInnerCall status(call.getOptions());
  status.setBucket(bucket);
  status.setPath(path);
  status.setVersions(request.isVersions());
  status.setListType(request.getListType());
  status.execute(ctx);
  // The failure of the status call stays on the context and the response is left without counts.
  if (!ctx->isOk()) {
    VLOG(2) << "Failed to GetFileStatus " << *path << " files from bucket " << *bucket
            << ", errorCode: " << ctx->getErrCode() << ", errorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  SummaryWalk walk(call.getOptions(), bucket, request.getBatchSize(), request.isVersions(), recursive, split, response);
  if (status.getResponse()->getIsFolder()) {
    // The top directory is counted here because count skips a directory's own entry.
    response->addDirectoryCount(1);
    // The key must end with "/", since the self check in count compares against that form.
    walk.run(QvdcUtils::maybeAddTrailingSlash(QvdcUtils::pathToVosPath(QvdcUtils::pathToLegalPath(path))));
  } else {
    response->addFileCount(1);
    response->addFileSize(status.getResponse()->getSize());
  }
  response->setPathName(path);
  std::shared_ptr<std::string> message;
  int32_t code = 0;
  // Not-found codes are logged and dropped: a directory that has gone by the time it is listed
  // does not fail the summary. Any other code goes to the context, and of several the last one
  // popped remains.
  while (walk.failures().popFirst(message, code)) {
    if (code == 6404 || code == QvoStatusCode::NOT_FOUND) {
      VLOG(1) << "Failed to count/du on " << *message << " ERROR_CODE " << code;
      continue;
    }
    ctx->setObjectStatus(std::make_shared<QvdcObjectStatus>(code, message));
  }
  VLOG(3) << "Successfully " << name << " " << *path << " from bucket " << *bucket << " fileSize "
          << response->getFileSize() << " fileCount " << response->getFileCount() << " directoryCount "
          << response->getDirectoryCount() << " dur " << timer.elapsed2();
}

}  // namespace

QvdcGetContentSummaryInnerCall::QvdcGetContentSummaryInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcGetContentSummaryInnerRequest>()),
      _response(std::make_shared<QvdcGetContentSummaryInnerResponse>()) {}

QvdcGetContentSummaryInnerCall::~QvdcGetContentSummaryInnerCall() = default;

void QvdcGetContentSummaryInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  summarize(*this, ctx, *_request, true, false, _response, "GetSummary");
}

QvdcGetContentSummaryParallelCall::QvdcGetContentSummaryParallelCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcGetContentSummaryParallelRequest>()),
      _response(std::make_shared<QvdcGetContentSummaryParallelResponse>()) {}

QvdcGetContentSummaryParallelCall::~QvdcGetContentSummaryParallelCall() = default;

// Unlike the plain call, recursion is up to the request here; without it, sub-directories are
// counted but not entered.
void QvdcGetContentSummaryParallelCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  summarize(*this, ctx, *_request, _request->isRecursive(), true, _response, "GetSummaryParallel");
}

// The byte 0xFF does not occur in UTF-8, so for "d/" the result sorts behind any UTF-8 key that
// starts with "d/".
std::string QvdcGetContentSummaryParallelCall::openRangeEnd(const std::string& dirKey) {
  return dirKey + std::string(16, '\xff');
}

// Finds a key about halfway between the two in byte order; it is just a bound and need not exist.
// "a" and "c" give 0x61 + 0x63 = 0xC4, halved to 0x62, "b". "a" and "b" give 0xC3, whose odd bit
// moves into the extra digit: "a" followed by 0x80.
std::optional<std::string> QvdcGetContentSummaryParallelCall::alphabeticStringAvg(const std::string& start,
                                                                               const std::string& end) {
  if (!(start < end)) return std::nullopt;
  // Both keys as base-256 fractions of n digits (one more than the longer key), summed and halved.
  const size_t n = std::max(start.size(), end.size()) + 1;
  auto digit = [](const std::string& s, size_t i) -> unsigned { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  std::vector<unsigned> sum(n);
  unsigned carry = 0;
  for (size_t i = n; i-- > 0;) {
    // At most 255 + 255 + 1 = 511, so the carry is 0 or 1.
    const unsigned t = digit(start, i) + digit(end, i) + carry;
    sum[i] = t & 0xFFu;
    carry = t >> 8;
  }
  std::string mid(n, '\0');
  // The carry out of the top digit is the leading bit of the sum; starting the division with it
  // keeps large first bytes from wrapping. The remainder is 0 or 1, so cur stays below 512 and its
  // half fits a byte.
  unsigned rest = carry;
  for (size_t i = 0; i < n; ++i) {
    const unsigned cur = rest * 256u + sum[i];
    mid[i] = static_cast<char>(cur / 2);
    rest = cur % 2;
  }
  while (!mid.empty() && mid.back() == '\0') mid.pop_back();
  // Refuses a midpoint with an inner zero byte. "a" and "a" followed by 0x01 average to 0x61 0x00
  // 0x80, so the caller gets no split and reads on in sequence.
  if (mid.find('\0') != std::string::npos || !(start < mid) || !(mid < end)) return std::nullopt;
  return mid;
}
