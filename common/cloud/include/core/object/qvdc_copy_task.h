// Copy tasks of a directory copy: one CopyObject per object, or one vendor BatchCopy per batch of
// key pairs whose failed pairs are copied again one by one (in parallel, on oneTBB's scheduler).
//
// Tasks report no result of their own: every failed request adds one entry (its message, its
// status code) to the failed map shared by all tasks of one directory copy, which the copy reads
// after every task has finished. Entries are keyed by the message object, so two failures with
// the same text are two entries.
//
//   auto failed = std::make_shared<QvdcCopyFailedMap>();
//   qvrt::TaskGroup group;
//   for (...) group.run([=] { QvdcCopyFileTask(options, sb, db, sk, dk, failed).execute(); });
//   group.wait();
//   // failed->empty(): every object copied
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvcom_safe_map.h"
#include "core/qvo_str_util.h"

class QvdcObjectHttpOptions;

using QvdcCopyFailedMap = QvcomSafeOrderedMap<std::shared_ptr<std::string>, int>;
using QvdcCopyFailedMapPtr = std::shared_ptr<QvdcCopyFailedMap>;

class QvdcCopyFileTask {
 public:
  QvdcCopyFileTask(std::shared_ptr<QvdcObjectHttpOptions> options, QvoSharedString srcBucket, QvoSharedString dstBucket,
                   QvoSharedString srcKey, QvoSharedString dstKey, QvdcCopyFailedMapPtr failedMap);
  ~QvdcCopyFileTask();

  // Copies on the calling thread; an object copied onto itself is skipped without a request.
  void execute();

 private:
  std::shared_ptr<QvdcObjectHttpOptions> _options;
  QvoSharedString _srcBucket, _dstBucket, _srcKey, _dstKey;
  QvdcCopyFailedMapPtr _failedMap;
};

class QvdcBatchCopyTask {
 public:
  // Sources and targets are keys of the one bucket.
  QvdcBatchCopyTask(std::shared_ptr<QvdcObjectHttpOptions> options, QvoSharedString bucket, QvoStringPairMapPtr pairs,
                    QvdcCopyFailedMapPtr failedMap);
  ~QvdcBatchCopyTask();

  // One BatchCopy request; a failed request is one failed-map entry and nothing is retried. The
  // pairs of this batch the store reports as failed are copied once more, each by a copy task, in
  // a task group this waits for (waiting runs queued tasks, so it never starves the scheduler). A
  // failed entry that names no pair of the batch (a key missing or unknown) is a failed-map entry
  // of its own with the store's error status in its message.
  void execute();

 private:
  std::shared_ptr<QvdcObjectHttpOptions> _options;
  QvoSharedString _bucket;
  QvoStringPairMapPtr _pairs;
  QvdcCopyFailedMapPtr _failedMap;
};
