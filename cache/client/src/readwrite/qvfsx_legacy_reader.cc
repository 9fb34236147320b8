#include "readwrite/qvfsx_legacy_reader.h"

#include "ccapi/common/qvfsx_read_context.h"
#include "client/qvfsx_client_main.h"
#include "common/qvfsx_blocklet_conf.h"
#include "core/qvcom_preread_controller.h"
#include "core/qvo_handle_ctx.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "engine/qvfsx_blocklet_location_fetcher.h"
#include "readwrite/qvfsx_blocklet_cache_reader.h"
#include "readwrite/qvfsx_client_blocklet_fetcher.h"
#include "readwrite/qvfsx_on_read_cache_writer.h"

QvfsxLegacyReader::QvfsxLegacyReader(std::shared_ptr<QvfsxClientMain> clientMain, bool localCache)
    : _localCache(localCache), _clientMain(std::move(clientMain)) {
  _blockletSize = QvfsxBlockletConf::getGlobalConf()->getBlockletSize();
}

QvfsxLegacyReader::~QvfsxLegacyReader() = default;

int QvfsxLegacyReader::init(std::shared_ptr<QvfsxReadContext>, std::shared_ptr<QvoHandleCtx> ctx) {
  ctx->setError(4001, "not built yet");
  return -1;
}

void QvfsxLegacyReader::pread(std::shared_ptr<QvfsxBlockletReaderReadCall> call) {
  call->processError(4001, std::make_shared<std::string>("not built yet"));
}

void QvfsxLegacyReader::read(std::shared_ptr<QvfsxBlockletReaderReadCall> call) {
  call->processError(4001, std::make_shared<std::string>("not built yet"));
}

void QvfsxLegacyReader::close() {}

bool QvfsxLegacyReader::shouldFlip() { return false; }

int QvfsxLegacyReader::seek(int) { return 0; }

void QvfsxLegacyReader::setPreadThreshold(float ratio) {
  _preadThreshold = static_cast<int64_t>(ratio * static_cast<float>(_blockletSize));
}
