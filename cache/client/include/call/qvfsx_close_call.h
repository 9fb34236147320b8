// Completes a file written through an open stream at the namespace service (3038): the converted
// path of the stream, the file id of the written inode and the final length. Run by the store's
// close after the writer was closed, with the position the writer had before.
#pragma once

#include <cstdint>
#include <memory>

#include "call/qvfsx_call_common.h"

class QvoWriter;

class QvfsxCloseCall : public QvfsxCallCommon2 {
 public:
  QvfsxCloseCall() = default;
  ~QvfsxCloseCall() override = default;

  // The stream's writer: the cache client's writer facade.
  void setWriter(std::shared_ptr<QvoWriter> writer) { _writer = std::move(writer); }
  void setFileSize(int64_t size) { _fileSize = size; }
  void execute(Ctx ctx) override;

 private:
  std::shared_ptr<QvoWriter> _writer;
  int64_t _fileSize = 0;
};
