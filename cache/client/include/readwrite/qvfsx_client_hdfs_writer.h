// The backend writer of HDFS and data-lake storage paths: the output stream of the path's file
// store (for data-lake storage the data-lake file store), created with the write context's create
// flag, permission, create-parent flag, replication, block size and backend context. Positional
// writes, seeks and flushes go to the stream; there is no finalize reply.
#pragma once

#include <memory>

#include "readwrite/qvfsx_client_abstract_writer.h"

class QvfsxClientMain;

class QvfsxClientHdfsWriter : public QvfsxClientAbstractWriter {
 public:
  explicit QvfsxClientHdfsWriter(std::shared_ptr<QvfsxClientMain> runtime);
  ~QvfsxClientHdfsWriter() override;

  // 13006 without a context, 14112 "Invalid path.", the registry's failure (an HDFS path has no
  // store: 13006 "Unknown scheme for initialize QvfsxFileStore."), the store's refusal.
  int init(std::shared_ptr<QvfsxWriteContext> context, std::shared_ptr<QvoHandleCtx>& ctx) override;
  void write(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) override;
  // The stream seeks first only when its position differs from the call's offset.
  void randomWrite(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) override;
  void seek(std::shared_ptr<QvfsxBlockletWriterSeekCall> call) override;
  int64_t tell(std::shared_ptr<QvoHandleCtx>& ctx) override;
  void close(std::shared_ptr<QvfsxBlockletWriterFinalizeCall> call) override;
  void cleanUp() override;
  void flush(std::shared_ptr<QvfsxBlockletWriterFlushCall> call) override;
  // True, before and after init.
  bool isFlushEnabled() override;

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
