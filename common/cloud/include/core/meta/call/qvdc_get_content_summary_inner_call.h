// Content summaries of an object-store path: the number of files, of directories and the bytes of
// the files below it, to any depth. A file counts as one file of its size; a directory counts
// itself and is walked one level per listing (delimiter "/"), each sub-directory by a task of its
// own on one oneTBB task group; no task waits for another. A directory that vanishes during the
// walk (3001, 6404) is left out of the counts; any other failed listing becomes the call's
// status once the walk is done, with " on <directory key>" after its message, and the counters
// keep what the other tasks counted. Symbolic links count as files of size 0; the directory's
// own marker is not counted.
//
// QvdcGetContentSummaryInnerCall lists each directory whole. QvdcGetContentSummaryParallelCall
// also splits a large directory: each task lists one page of its key range (start, end]; when
// the page is truncated, the rest of the range is halved at a key between the page's next marker
// and the range end (alphabeticStringAvg) and each half goes on as a task. Ranges are half-open
// so that a key equal to a split point belongs to exactly one of them, the top range has no end,
// and keys are compared and averaged as unsigned bytes, so names with bytes of 0x80 and above
// are counted. Version listings are not split (a version marker cannot start a range).
//
//   QvdcGetContentSummaryInnerCall call(options);
//   call.setBucket(bucket);
//   call.setPath(s("a/b"));            // "" is the bucket root
//   call.execute(ctx);
//   call.getResponse()->getFileCount();
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/meta/qvdc_dir_work_records.h"
#include "core/object/qvdc_object_http_base_call.h"

class QvdcStoreHandleCtx;

class QvdcGetContentSummaryInnerCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcGetContentSummaryInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcGetContentSummaryInnerCall() override;

  void setBucket(QvoSharedString v) { _request->setBucket(std::move(v)); }
  void setPath(QvoSharedString v) { _request->setPath(std::move(v)); }
  void setBatchSize(int32_t v) { _request->setBatchSize(v); }
  void setVersions(bool v) { _request->setVersions(v); }
  void setListType(int32_t v) { _request->setListType(v); }

  // The counters accumulate over runs.
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcGetContentSummaryInnerResponse>& getResponse() const { return _response; }

 private:
  std::shared_ptr<QvdcGetContentSummaryInnerRequest> _request;
  std::shared_ptr<QvdcGetContentSummaryInnerResponse> _response;
};

class QvdcGetContentSummaryParallelCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcGetContentSummaryParallelCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcGetContentSummaryParallelCall() override;

  void setBucket(QvoSharedString v) { _request->setBucket(std::move(v)); }
  void setPath(QvoSharedString v) { _request->setPath(std::move(v)); }
  void setBatchSize(int32_t v) { _request->setBatchSize(v); }
  void setRecursive(bool v) { _request->setRecursive(v); }
  void setVersions(bool v) { _request->setVersions(v); }
  void setListType(int32_t v) { _request->setListType(v); }

  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcGetContentSummaryParallelResponse>& getResponse() const { return _response; }

  // A key k with start < k < end (byte-wise, unsigned): the average of the two read as base-256
  // fractions. nullopt when no such key without a NUL byte exists at the precision used (the
  // range is then not split).
  static std::optional<std::string> alphabeticStringAvg(const std::string& start, const std::string& end);
  // The key that stands for the end of a directory's key space when a range is split that has
  // no end of its own.
  static std::string openRangeEnd(const std::string& dirKey);

 private:
  std::shared_ptr<QvdcGetContentSummaryParallelRequest> _request;
  std::shared_ptr<QvdcGetContentSummaryParallelResponse> _response;
};
