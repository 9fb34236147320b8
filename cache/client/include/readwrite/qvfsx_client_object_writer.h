// The backend writer of object-store paths (the vendor's and the S3-compatible stores): the
// object output stream of the path's file store, created with the write context's create flag,
// permission, create-parent flag, replication, block size, backend context, checksum text and
// magic-committer values. Sequential writes only: positional writes and seeks are refused
// (14001). Besides the interface it closes with or without completing the multipart upload and
// hands out the upload's finalize reply.
#pragma once

#include <memory>

#include "readwrite/qvfsx_client_abstract_writer.h"

class QvfsxClientMain;
class QvoGetFinalizeReplyResult;

class QvfsxClientObjectWriter : public QvfsxClientAbstractWriter {
 public:
  explicit QvfsxClientObjectWriter(std::shared_ptr<QvfsxClientMain> runtime);
  ~QvfsxClientObjectWriter() override;

  // 13006 without a context, 14112 "Invalid path." for a name that is no valid URL, the
  // registry's failure, the store's refusal of the create, 13005 "Not object output stream
  // created" for a stream of another kind.
  int init(std::shared_ptr<QvfsxWriteContext> context, std::shared_ptr<QvoHandleCtx>& ctx) override;
  void write(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) override;
  // 14001 "Object not support randomWrite currently."; the stream is not touched.
  void randomWrite(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) override;
  // 14001 "Object not support seek currently."; the stream is not touched.
  void seek(std::shared_ptr<QvfsxBlockletWriterSeekCall> call) override;
  int64_t tell(std::shared_ptr<QvoHandleCtx>& ctx) override;
  // Closes the stream, completing the file.
  void close(std::shared_ptr<QvfsxBlockletWriterFinalizeCall> call) override;
  // Closes the stream; with `completeFile` false the multipart upload is left open.
  void close(std::shared_ptr<QvfsxBlockletWriterFinalizeCall> call, bool completeFile);
  // The stream's finalize reply (upload id, parts) into `result`; failures go to `ctx`.
  void getFinalizeReply(std::shared_ptr<QvoHandleCtx>& ctx, std::shared_ptr<QvoGetFinalizeReplyResult>& result);
  void cleanUp() override;
  void flush(std::shared_ptr<QvfsxBlockletWriterFlushCall> call) override;
  // The stream's answer: only a file created with the append bit (4) on a store that offers
  // flushing for the path; false before a successful init.
  bool isFlushEnabled() override;

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
