#include "readwrite/qvfsx_slicelet_reader.h"

#include "ccapi/common/qvfsx_read_context.h"
#include "client/qvfsx_client_main.h"
#include "core/qvo_handle_ctx.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"

QvfsxSliceletReader::QvfsxSliceletReader(std::shared_ptr<QvfsxClientMain> main) : _main(std::move(main)) {}

QvfsxSliceletReader::~QvfsxSliceletReader() = default;

int QvfsxSliceletReader::init(std::shared_ptr<QvfsxReadContext> context, std::shared_ptr<QvoHandleCtx>) {
  _readContext = std::move(context);
  return 0;
}

void QvfsxSliceletReader::pread(std::shared_ptr<QvfsxBlockletReaderReadCall> call) {
  call->processError(4001, std::make_shared<std::string>("not built yet"));
}

void QvfsxSliceletReader::read(std::shared_ptr<QvfsxBlockletReaderReadCall> call) {
  call->processError(4001, std::make_shared<std::string>("not built yet"));
}

int QvfsxSliceletReader::seek(int position) { return position >= 0 && position <= getFileSize() ? 0 : -1; }

int64_t QvfsxSliceletReader::getFileSize() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _fileSize;
}
