// The backend writer of "local" paths: the local file store's output stream, created with the
// write context's create flag (bit 2 replaces an existing file, bit 4 appends), permission (the
// creation mode), create-parent flag, replication and block size. Sequential writes only:
// positional writes and seeks are refused (14001) and a flush succeeds without touching the file.
#pragma once

#include <memory>

#include "readwrite/qvfsx_client_abstract_writer.h"

class QvfsxClientMain;

class QvfsxClientLocalWriter : public QvfsxClientAbstractWriter {
 public:
  explicit QvfsxClientLocalWriter(std::shared_ptr<QvfsxClientMain> runtime);
  ~QvfsxClientLocalWriter() override;

  // 13006 without a context, 14112 "Invalid path.", the registry's failure, the local store's
  // refusal of the create (13005).
  int init(std::shared_ptr<QvfsxWriteContext> context, std::shared_ptr<QvoHandleCtx>& ctx) override;
  void write(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) override;
  // 14001 "Local not support randomWrite currently."
  void randomWrite(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) override;
  // 14001 "Local not support seek currently."
  void seek(std::shared_ptr<QvfsxBlockletWriterSeekCall> call) override;
  int64_t tell(std::shared_ptr<QvoHandleCtx>& ctx) override;
  // INFO "close local writer." after a successful close.
  void close(std::shared_ptr<QvfsxBlockletWriterFinalizeCall> call) override;
  void cleanUp() override;
  // Succeeds at once; nothing is synchronised.
  void flush(std::shared_ptr<QvfsxBlockletWriterFlushCall> call) override;
  // True, before and after init.
  bool isFlushEnabled() override;

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
