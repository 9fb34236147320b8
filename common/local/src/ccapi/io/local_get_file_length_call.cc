#include "ccapi/io/local_get_file_length_call.h"

#include "ccapi/io/local_stream_util.h"

void LocalGetFileLengthCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = run(ctx);
  publishResult();
}

int64_t LocalGetFileLengthCall::run(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  std::shared_ptr<LocalIOContext> io = LocalStreamUtil::streamOf(ctx);
  if (io == nullptr) return -1;
  // The recorded path, as last refreshed; no descriptor is read.
  return LocalStreamUtil::fileLength(ctx, -1, io->getPath());
}
