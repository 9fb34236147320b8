/*
 * Counts what lies under a path by choosing between two inner calls and turning the counts of
 * either into one summary record. Settings are gathered in two passes: the typed option fields and
 * the store's list type give starting values, then the string options replace those they name. The
 * parallel setting then picks the inner call, and both kinds go through the same template, which
 * runs the call and converts its response. On failure the result is not assigned, and the status
 * stays in the context.
 */
#include "ccapi/meta/qvdc_content_summary_call.h"

#include <cstdint>
#include <string>

#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/meta/qvdc_status_lookup.h"
#include "core/meta/call/qvdc_get_content_summary_inner_call.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kVersionsKey = "QVO_LIST_OPTS_VERSIONS";
constexpr const char* kParallelKey = "QVO_GET_CONTENT_SUMMARY_OPTS_PARALLEL";
constexpr const char* kRecursiveKey = "QVO_GET_CONTENT_SUMMARY_OPTS_IS_RECURSIVE";
constexpr const char* kMaxKeysKey = "QVO_LIST_OPTS_MAX_KEYS";
constexpr const char* kListTypeKey = "QVO_LIST_OPTS_TYPE";

using qvdc_meta::text;

// A count beyond the 32-bit range is the nearest count it holds.
int32_t toCount(int64_t n) { return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n); }

// Runs one of the two summaries and makes the record of its counts; null, with the summary's
// status in the context, when it failed.
template <typename Summary>
std::shared_ptr<QvoContentSummary> summarize(Summary& call, const qvdc_object::CallSetup& setup) {
  // The template needs no common base class, only an execute method and a response with the three
  // count getters used below.
  std::shared_ptr<QvdcStoreHandleCtx> ctx = setup.ctx;
  call.execute(ctx);
  // The response is read only after a successful run, so partial counts are never returned as a
  // summary.
  if (!ctx->isOk()) return nullptr;
  const auto& counts = *call.getResponse();
  auto summary = std::make_shared<QvoContentSummary>();
  summary->setFileSize(counts.getFileSize());
  summary->setFileCount(counts.getFileCount());
  summary->setDirectoryCount(counts.getDirectoryCount());
  // Space consumed is the file size again, with no replica factor: 1000 bytes of files report 1000
  // consumed.
  summary->setSpaceConsumed(counts.getFileSize());
  return summary;
}

}  // namespace

void QvdcGetContentSummaryCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, _options->getPath());
  if (url == nullptr) return;
  const QvoSharedString bucket = url->getBucket();
  const QvoSharedString key = url->getObjectKey();

  // These are starting values only. With isParallel() false and the parallel string option set to
  // true, the scan below wins and the parallel call runs.
  bool versions = _options->isVersions();
  bool parallel = _options->isParallel();
  bool recursive = _options->isRecursive();
  int32_t batchSize = _options->getBatchSize();
  int32_t listType = setup.ctx->getQvdcStoreContext()->getListType();
  qvdc_object::scanOptions(*_options, [&](const std::string& k) {
    if (k == kVersionsKey) {
      versions = _options->getBool(k, false);
    } else if (k == kParallelKey) {
      parallel = _options->getBool(k, false);
    } else if (k == kRecursiveKey) {
      recursive = _options->getBool(k, false);
    } else if (k == kMaxKeysKey) {
      // Read as 64 bits and clamped, so an oversized setting keeps its sign: 3000000000 becomes
      // 2147483647. Zero and negative values within the 32-bit range pass through unchanged.
      batchSize = toCount(_options->getInt64(k, 100));
    } else if (k == kListTypeKey) {
      listType = _options->getInt32(k, 1);
    } else {
      // False marks a key this call does not know; the branches above fall through to true.
      return false;
    }
    return true;
  });
  VLOG(3) << "GetContentSummary " << text(key) << " from bucket " << text(bucket) << " versions " << versions
          << " recursive " << recursive << " parallel " << parallel << " batchSize " << batchSize << " listType "
          << listType;
  // Created after the options are settled, so the logged duration leaves out setup and path
  // resolution.
  CommonTimer timer;
  std::shared_ptr<QvoContentSummary> summary;
  if (parallel) {
    QvdcGetContentSummaryParallelCall call(setup.http);
    call.setBucket(bucket);
    call.setPath(key);
    call.setVersions(versions);
    call.setBatchSize(batchSize);
    call.setRecursive(recursive);
    call.setListType(listType);
    summary = summarize(call, setup);
  } else {
    // The recursive setting is not handed over on this branch; here it appears only in the log
    // line above.
    QvdcGetContentSummaryInnerCall call(setup.http);
    call.setBucket(bucket);
    call.setPath(key);
    call.setVersions(versions);
    call.setBatchSize(batchSize);
    call.setListType(listType);
    summary = summarize(call, setup);
  }
  const char* operation = parallel ? "GetContentSummaryParallel" : "GetContentSummary";
  // Null can only mean that the inner call left an error in the context, since a successful run
  // makes a record even when its counts are zero.
  if (summary == nullptr) {
    qvdc_meta::logFailure(setup, operation, key, bucket);
    return;
  }
  _result = summary;
  VLOG(3) << "Successfully " << operation << " " << text(key) << " from bucket " << text(bucket) << " fileSize "
          << summary->getFileSize() << " fileCount " << summary->getFileCount() << " directoryCount "
          << summary->getDirectoryCount() << " dur " << timer.elapsed2();
}
