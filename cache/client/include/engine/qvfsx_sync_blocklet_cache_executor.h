// Caches the blocklets of listed files on the storage nodes: every regular, non-empty file is cut
// into ranges of one blocklet group, each range assigned to `replica` consecutive nodes of the
// engine's node list (from a start index the wall clock picks), and one worker per node sends its
// ranges in batches of at most 100,000 tasks (storage 2014 "add", then "progress" polls until the
// batch is done). Files of the scanned list whose first blocklet is cached are left out with
// skipCached; the incremental list is cut without asking. A report thread writes the progress to
// standard error once a second. execute() returns after every thread has ended: 0, or -1 when no
// node was found or the final counters hold an error (a task the node reported failed, a batch in
// state -1, a batch whose poll failed, and, when an add fails, the tasks the node never got).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class QvfsxDistCacheEngine;
class QvfsxFileletStatusProto;
class QvfsxRequestHeaderProto;

class QvfsxSyncBlockletCacheExecutor {
 public:
  using FileList = std::vector<std::shared_ptr<QvfsxFileletStatusProto>>;

  QvfsxSyncBlockletCacheExecutor(std::shared_ptr<QvfsxDistCacheEngine> engine, std::shared_ptr<FileList> files,
                                 std::shared_ptr<QvfsxRequestHeaderProto> header, bool loadMemory, int32_t replica,
                                 bool skipCached, bool shouldPin, std::shared_ptr<FileList> incrementalFiles);
  ~QvfsxSyncBlockletCacheExecutor();

  int32_t execute();

  struct Impl;

 private:
  std::unique_ptr<Impl> _impl;
};
