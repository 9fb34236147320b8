// The walk shared by the directory-wide calls (archive, unarchive, restore, tagging): every key
// under a prefix, pages of 100, no delimiter, read completely before any work starts; then one
// task per selected key on a oneTBB task group, each on a handle context of its own, failures
// collected in a map read after the wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/meta/qvdc_files_delete_task.h"
#include "core/qvo_object_summary.h"
#include "core/qvo_str_util.h"

class QvdcObjectHttpOptions;

namespace qvdc_walk {

using FailedMap = QvdcDeleteFailedMap;
using FailedMapPtr = QvdcDeleteFailedMapPtr;

inline constexpr int32_t kPageSize = 100;

// A new string: the path with "/" appended unless it is empty or already ends with "/". The
// caller's string is left as it is.
QvoSharedString dirPrefix(const QvoSharedString& path);

// Reads every page of `pageSize` keys under `prefix` on `ctx` (list type 2: ListObjectsV2,
// otherwise ListObjects) and hands each entry to `visit`, in listing order; directory markers
// only when `withMarkers`. False when a page failed: `ctx` holds the listing's status and later
// pages are not read.
bool listAll(const std::shared_ptr<QvdcObjectHttpOptions>& options, std::shared_ptr<QvdcStoreHandleCtx>& ctx,
             const QvoSharedString& bucket, const QvoSharedString& prefix, int32_t listType,
             const std::function<void(const std::shared_ptr<QvoObjectSummary>&)>& visit, int32_t pageSize = kPageSize,
             bool withMarkers = false);

// Runs job(i, ctx) for i in [0, n) as parallel tasks, each with a fresh handle context, and
// waits for all of them (an isolated wait). A job whose context is not ok afterwards is one
// entry of the returned map.
FailedMapPtr runEach(size_t n, const std::function<void(size_t, std::shared_ptr<QvdcStoreHandleCtx>&)>& job);

// Empty map: true. Otherwise the first entry becomes the status of `ctx` and `logText` is logged
// with every recorded failure; false.
bool reportFailures(const std::shared_ptr<QvdcStoreHandleCtx>& ctx, FailedMap& failed, const char* logText);

// The keys a glob pattern selects: its last component with a "*" acts, its characters before
// the last one a literal prefix of the names directly under the directory before it (one
// non-recursive listing; sub-directories as keys ending with "/"); a "*" in an earlier component
// is taken literally, with a warning. With ignoreHidden, names starting with "_" or "." are
// left out. Null, with the listing's failure on `ctx`, when the listing failed.
QvoStringsPtr resolveGlob(const std::shared_ptr<QvdcObjectHttpOptions>& options, std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                          const QvoSharedString& bucket, const QvoSharedString& pattern, bool ignoreHidden,
                          int32_t listType);

}  // namespace qvdc_walk
