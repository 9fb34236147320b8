/*
 * Reads a file from the cache where copies exist and from the backend otherwise. init must run
 * first: it derives the cache flags from the cache set, then builds the location fetcher, cache
 * reader, on-read cache writer and finally the blocklet fetcher with its read-ahead controller.
 * read goes through the controller or straight to the fetcher, while pread looks up locations and
 * calls the cache reader itself, with the backend as fallback. read keeps _lastReadOffset between
 * calls, and pread keeps a backend byte count for each blocklet.
 */
#include "readwrite/qvfsx_legacy_reader.h"

#include <algorithm>
#include <string>

#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_metrics_system.h"
#include "client/qvfsx_client_ns_connector.h"
#include "client/qvfsx_client_timer_service.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_cache_set_info.h"
#include "common/qvfsx_cache_set_manager.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_read_cache_context.h"
#include "common/qvfsx_write_cache_context.h"
#include "core/qvcom_preread_controller.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "engine/qvfsx_dummy_blocklet_location_fetcher.h"
#include "readwrite/qvfsx_client_blocklet_fetcher.h"
#include "readwrite/qvfsx_prefetcher.h"
#include "readwrite/qvfsx_read_context.h"
#include "replica/qvfsx_blocklet_cache_reader.h"
#include "replica/qvfsx_blocklet_location_fetcher.h"
#include "replica/qvfsx_blocklet_location_info.h"
#include "replica/qvfsx_cache_read_request.h"
#include "replica/qvfsx_on_read_cache_writer.h"

namespace {

constexpr int32_t kLengthExceedsFile = 11002;
constexpr const char* kLengthExceedsFileText = "Request length exceeds file length";
constexpr int32_t kLocalReplicaPolicy = 1;

void failCall(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call, const std::shared_ptr<QvoHandleCtx>& ctx) {
  call->processError(ctx->getErrCode(), ctx->getErrMsg() ? ctx->getErrMsg() : std::make_shared<std::string>());
}

}  // namespace

QvfsxLegacyReader::QvfsxLegacyReader(std::shared_ptr<QvfsxClientMain> clientMain, bool localCache)
    : _localCache(localCache), _clientMain(std::move(clientMain)) {
  _blockletSize = QvfsxBlockletConf::getGlobalConf()->getBlockletSize();
}

QvfsxLegacyReader::~QvfsxLegacyReader() = default;

// Returns -1 with the error in ctx when storage is supported and the file is not empty, but no
// cache set matches its name. The context must be non-null and carry a file status. The flags have
// to be settled before the objects that depend on them are built.
int QvfsxLegacyReader::init(std::shared_ptr<QvfsxReadContext> context, std::shared_ptr<QvoHandleCtx> ctx) {
  _readContext = std::move(context);
  if (!_clientMain) _clientMain = _readContext->getMain();
  _fileletStatus = _readContext->getFileletStatus();
  _fileName = _fileletStatus->getName();
  _fileSize = _fileletStatus->getSize();
  const auto config = _clientMain->getClientSessionConfig();
  const bool shortCircuit = config ? config->shortCircuitEnable() : true;
  _readCacheContext = std::make_shared<QvfsxReadCacheContext>(_fileletStatus, _readContext->getHeader(),
                                                              _readContext->getDataVerify(),
                                                              _readContext->getBufferSize(), _clientMain->getClient(),
                                                              shortCircuit);

  const auto engine = _localCache ? _clientMain->getLocalCacheConnector() : _clientMain->getDistCacheConnector();
  // The location fetcher takes this host's transfer address, which the first storage connect
  // brings: a reader opened while that connect is under way (the first file of a fresh process)
  // waits for its end, so that short circuit serves it as it does later readers. Without storage
  // connect the timer answers at once.
  if (engine && shortCircuit) {
    const auto connector = _clientMain->getNsConnector();
    if (const auto timer = connector ? connector->getTimerService() : nullptr) timer->waitFirstStorageConnect();
  }
  if (engine) {
    _locationFetcher = engine->createBlockletLocationFetcher(_readCacheContext);
  }
  // From here on the location fetcher is not null, which preadInternal and allLocal rely on, as
  // they call it without a check.
  if (!_locationFetcher) _locationFetcher = std::make_shared<QvfsxDummyBlockletLocationFetcher>(_fileletStatus);

  // An empty file skips the cache set lookup, so it opens even when no set matches its name.
  if (_clientMain->supportTarvoStorage() && !_fileletStatus->isEmpty()) {
    const auto sets = _clientMain->getCacheSetManager();
    const auto set = sets ? sets->getCacheSet(_fileName) : nullptr;
    if (!set) {
      ctx->setError(11007, "No cache set matched");
      return -1;
    }
    // Reading from the cache takes the distributed strategy and a read policy other than NONE.
    // Flushing read data also takes the cache-aside policy and the switch in the config, so
    // cache-aside without a config reads the cache but gets no on-read cache writer.
    _cacheEnable = set->getCacheStrategy() == QvfsxCacheStrategy::DISTRIBUTED &&
                   set->getReadPolicy() != QvfsxReadPolicy::NONE;
    _flushLocal = _cacheEnable && set->getReadPolicy() == QvfsxReadPolicy::CACHE_ASIDE && config &&
                  config->flushLocal();
  }
  if (_cacheEnable) {
    const auto main = _readContext->getMain() ? _readContext->getMain() : _clientMain;
    _cacheEngine = main->getDistCacheConnector();
    VLOG(99) << "TarvoReaderCache init";
  }
  _bufferSize = _readContext->getBufferSize();
  // With caching on but no engine, no cache reader is made, and both read paths then turn to the
  // backend.
  if (_cacheEnable && _cacheEngine) {
    _blockletCacheReader = _cacheEngine->createBlockletCacheReader(_readCacheContext);
  }
  if (_flushLocal && _cacheEngine) {
    auto dirs = std::make_shared<QvfsxWriteCacheContext::Dirs>();
    // Without a config the list of dirs stays empty and the limit of pending flush blocklets is
    // 10.
    if (config) *dirs = config->getDataDirs();
    _writeCacheContext = std::make_shared<QvfsxWriteCacheContext>(
        _fileletStatus, _readContext->getHeader(), _clientMain->getClient(), kLocalReplicaPolicy, false,
        std::move(dirs), _readContext->getBackendPath(), config ? config->getMaxPendingFlushBlocklets() : 10,
        _readContext->getReplica(), config && config->chooseRandomCacheNode(), false);
    _onReadCacheWriter = _writerForTests ? _writerForTests : _cacheEngine->createOnReadCacheWriter(_writeCacheContext);
  }
  initPrereadController(static_cast<int32_t>(_bufferSize));
  VLOG(99) << "Cache mode reader initialized successfully for " << QvoStrUtil::toPrint(_fileName) << ", file size "
           << _fileSize << ", data verify " << QvoStrUtil::trueOrFalse(_readContext->getDataVerify())
           << ", cache enable " << _cacheEnable << ", flush local " << _flushLocal << ", buffer size " << _bufferSize;
  return 0;
}

// Chains the controller to the prefetcher and that to the blocklet fetcher, which takes the cache
// reader and writer as they are now, so init calls this last. With no config, or when the factory
// returns null, there is no controller: read then uses fetchPieces, and prefetching for pread is
// turned off because it runs through the controller.
void QvfsxLegacyReader::initPrereadController(int32_t bufferSize) {
  _blockletFetcher = std::make_shared<QvfsxClientBlockletFetcher>(_readContext, _cacheEnable, _flushLocal,
                                                                  _blockletCacheReader, _locationFetcher,
                                                                  _onReadCacheWriter);
  auto prefetcher = std::make_shared<QvfsxPrefetcher>(_clientMain, _blockletFetcher);
  const auto config = _clientMain->getClientSessionConfig();
  const bool columnar = _readContext->isColumnar();
  if (config) {
    const auto options = config->getPrereadControllerOptions(_fileName, _readContext->getBackendPath(), bufferSize,
                                                             _blockletSize, columnar);
    _prereadController = QvcomPrereadController::factory(prefetcher, _fileSize, options, nullptr);
    _prefetchForPread = config->getEnablePrefetchForPread(columnar);
  }
  if (!_prereadController) {
    LOG(WARNING) << "No read-ahead controller for " << QvoStrUtil::toPrint(_fileName)
                 << ", reading blocklet by blocklet";
    _prefetchForPread = false;
  }
  if (_prefetchForPread) VLOG(99) << "Enabling prefetch for pread";
}

namespace {

// Reads [offset, offset + length) through the fetcher one blocklet piece at a time; the reader's
// road when it has no read-ahead controller.
void fetchPieces(QvfsxClientBlockletFetcher& fetcher, uint64_t blockletSize, std::shared_ptr<QvoHandleCtx>& ctx,
                 int64_t offset, int64_t length, char* buffer) {
  // Stops at the first failed piece; the error stays in ctx and the rest of the buffer is not
  // filled.
  while (length > 0 && ctx->isOk()) {
    const int64_t in = static_cast<int64_t>(static_cast<uint64_t>(offset) % blockletSize);
    // Cuts the piece at the end of its blocklet. With blocklets of 100 bytes, offset 250 and
    // length 120 give in = 50 and n = 50; the next turn, at 300, gives in = 0 and n = 70.
    const int64_t n = std::min(static_cast<int64_t>(blockletSize) - in, length);
    fetcher.doRead(ctx, QvfsxPrefetcher::mapRange(blockletSize, offset, n, buffer));
    offset += n;
    length -= n;
    buffer += n;
  }
}

}  // namespace

void QvfsxLegacyReader::read(std::shared_ptr<QvfsxBlockletReaderReadCall> call) {
  int64_t offset = call->getOffset();
  int64_t length = call->getLength();
  char* buffer = call->getBuffer();
  // A range past the end of the file is refused whole, not cut short. A length of 0 passes, skips
  // the loop and gets a normal reply.
  if (offset < 0 || length < 0 || offset + length > _fileSize) {
    call->processError(kLengthExceedsFile, std::make_shared<std::string>(kLengthExceedsFileText));
    return;
  }
  VLOG(99) << "Cache mode reader starts to read offset " << offset << ", length " << length;
  // A read of a buffer or more whose blocklets all lie in containers on this machine reads them
  // straight into the caller's memory, in one pass: the read-ahead would read them into memory
  // of its own first and copy them again.
  const bool direct = _prereadController && length >= _bufferSize && allLocal(offset, length);
  while (length > 0) {
    // Each round ends at the next multiple of the buffer size. With a buffer of 100, a read of 120
    // bytes at 250 runs as 50 bytes up to 300 and then 70.
    const int64_t n = std::min((offset / _bufferSize + 1) * _bufferSize - offset, length);
    // Runs when this round lies in another blocklet than the last one. _lastReadOffset outlives
    // the call, so a jump between two reads is noticed as well.
    if (static_cast<uint64_t>(_lastReadOffset) / _blockletSize != static_cast<uint64_t>(offset) / _blockletSize) {
      _blockletFetcher->clearPendingFlushBlocklets(offset);
    }
    _lastReadOffset = offset;
    VLOG(99) << "Cache mode reader read one round, offset " << offset << ", length " << n;
    auto ctx = std::make_shared<QvoHandleCtx>();
    if (_prereadController && !direct) {
      _prereadController->read(ctx, offset, n, buffer);
    } else {
      fetchPieces(*_blockletFetcher, _blockletSize, ctx, offset, n, buffer);
    }
    if (!ctx->isOk()) {
      failCall(call, ctx);
      return;
    }
    buffer += n;
    offset += n;
    length -= n;
  }
  call->processReply(nullptr);
}

void QvfsxLegacyReader::pread(std::shared_ptr<QvfsxBlockletReaderReadCall> call) {
  const int64_t offset = call->getOffset();
  const int64_t length = call->getLength();
  if (offset < 0 || length < 0 || offset + length > _fileSize) {
    call->processError(kLengthExceedsFile, std::make_shared<std::string>(kLengthExceedsFileText));
    return;
  }
  const bool remoteOnly = _readContext->isRemoteStoreOnly() || !_cacheEnable;
  VLOG(99) << "Cache mode blocklet reader starts to random read path " << QvoStrUtil::toPrint(_fileName)
           << ", offset " << offset << ", length " << length;
  auto ctx = std::make_shared<QvoHandleCtx>();
  // A length of 0 is answered without a lookup, since preadInternal works out the last blocklet
  // from offset + length - 1 and needs at least one byte.
  if (length > 0 && preadInternal(offset, length, call->getBuffer(), remoteOnly, ctx) != 0) {
    failCall(call, ctx);
    return;
  }
  call->processReply(nullptr);
}

int QvfsxLegacyReader::preadInternal(int64_t offset, int64_t length, char* buffer, bool remoteOnly,
                                     const std::shared_ptr<QvoHandleCtx>& ctx) {
  auto locations = std::make_shared<Locations>();
  const auto size = static_cast<int64_t>(_blockletSize);
  // Collects a location for each blocklet touched, null ones included, because readRandom finds
  // them by position. With a size of 100, offset 250 and length 50 touch only blocklet 2, as 299 /
  // 100 is 2; a length of 51 adds blocklet 3.
  for (int64_t i = offset / size; i <= (offset + length - 1) / size; ++i) {
    locations->push_back(_locationFetcher->getBlockletLocation(i, remoteOnly));
  }
  return readRandom(locations, offset, length, buffer, ctx);
}

// True only if each blocklet in the range is local and has a reading slot; the first one lacking
// either ends the check.
bool QvfsxLegacyReader::allLocal(int64_t offset, int64_t length) {
  if (!_cacheEnable || !_blockletCacheReader || length <= 0 || _readContext->isRemoteStoreOnly()) return false;
  const auto size = static_cast<int64_t>(_blockletSize);
  for (int64_t i = offset / size; i <= (offset + length - 1) / size; ++i) {
    const auto location = _locationFetcher->getBlockletLocation(i, false);
    if (!location || !location->getIsLocal() || !location->getReadingSlot()) return false;
  }
  return true;
}

// One cached blocklet is enough to make readRandom go piece by piece; with none it fetches the
// whole range from the backend in one read.
bool QvfsxLegacyReader::hasCache(const std::shared_ptr<Locations>& locations) {
  return std::any_of(locations->begin(), locations->end(), [](const auto& l) { return l && l->hasCache(); });
}

// Adds up backend bytes for a blocklet and asks for it to be cached once the sum is above the
// threshold. With a threshold of 50, reads of 30 and 20 bytes only reach 50; one more byte starts
// the write and sets the count back to 0. The cache writer must exist, which the counting flag in
// readRandom ensures.
void QvfsxLegacyReader::countBackendBytes(int64_t index, int64_t bytes) {
  int64_t& count = _backendBytes[static_cast<uint64_t>(index)];
  count += bytes;
  if (count > _preadThreshold) {
    _onReadCacheWriter->asyncWrite(static_cast<int32_t>(index));
    count = 0;
  }
}

int QvfsxLegacyReader::readRandom(const std::shared_ptr<Locations>& locations, int64_t offset, int64_t length,
                                  char* buffer, const std::shared_ptr<QvoHandleCtx>& ctx) {
  const auto size = static_cast<int64_t>(_blockletSize);
  const bool counting = _onReadCacheWriter && _preadThreshold >= 0;
  if (!hasCache(locations)) {
    CommonTimer timer;
    const auto got = preadBackend(buffer, offset, length);
    if (!got->isOk()) {
      ctx->setError(got->getErrCode(), got->getErrMsg());
      return -1;
    }
    QvfsxClientMetricsSystem::getInstance()->addBackendRead(length, timer.elapsedMilli());
    if (counting) {
      int64_t rem = length;
      for (std::size_t k = 0; k < locations->size() && rem > 0; ++k) {
        const int64_t idx = offset / size + static_cast<int64_t>(k);
        // Only the first blocklet can be entered in its middle. With a size of 100, offset 250 and
        // length 120, blocklet 2 is counted with 50 bytes and blocklet 3 with 70.
        const int64_t in = k == 0 ? offset % size : 0;
        const int64_t m = std::min(size - in, rem);
        countBackendBytes(idx, m);
        _onReadCacheWriter->asyncWrite(static_cast<int32_t>(idx));
        rem -= m;
      }
    }
    return 0;
  }

  int64_t p = offset;
  int64_t rem = length;
  // k moves in step with the blocklets, as each turn ends at a blocklet boundary or at the end of
  // the range. A null location or a missing cache reader leaves done false, so that piece still
  // comes from the backend.
  for (std::size_t k = 0; p < offset + length; ++k) {
    const int64_t idx = p / size;
    const int64_t in = p % size;
    const int64_t n = std::min(size - in, rem);
    const auto location = k < locations->size() ? (*locations)[k] : nullptr;
    bool done = false;
    if (!location) {
      LOG(WARNING) << "Bug: blocklet location is null at pos " << k << " among total size " << locations->size();
    } else if (location->hasCache() && !_blockletCacheReader) {
      LOG(WARNING) << "Bug: cache is found but cache reader is null";
    } else if (location->hasCache()) {
      auto request = std::make_shared<QvfsxCacheReadRequest>();
      request->blockletId = _readContext->getBlockletId(static_cast<int32_t>(idx));
      request->blockletIndex = idx;
      request->offset = in;
      request->length = n;
      request->buffer = buffer;
      const int result = _blockletCacheReader->pread(location, request);
      done = result == 0;
      if (!done) {
        VLOG(99) << "read cache failed, blocklet id " << QvoStrUtil::toPrint(request->blockletId) << ", offset " << p
                 << ", length " << n << ", ret " << result << " and fall back to read backend";
      }
    }
    // After a failed cache read the whole piece is read again into the same place in the buffer.
    // Only a backend failure ends the pread.
    if (!done) {
      CommonTimer timer;
      const auto got = readBackend(buffer, idx, in, n);
      if (!got->isOk()) {
        ctx->setError(got->getErrCode(), got->getErrMsg());
        return -1;
      }
      QvfsxClientMetricsSystem::getInstance()->addBackendRead(n, timer.elapsedMilli());
      if (counting) countBackendBytes(idx, n);
    }
    p += n;
    rem -= n;
    buffer += n;
  }
  return 0;
}

// offset counts from the start of the blocklet, but the controller wants a position in the file:
// index 3 and offset 20 with a size of 100 become 320.
std::shared_ptr<QvoHandleCtx> QvfsxLegacyReader::readBackend(char* buffer, int64_t index, int64_t offset,
                                                             int64_t length) {
  if (_prefetchForPread && _prereadController) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    _prereadController->read(ctx, index * static_cast<int64_t>(_blockletSize) + offset, length, buffer);
    return ctx;
  }
  return _readContext->readBackend(buffer, static_cast<int32_t>(index), offset, length);
}

std::shared_ptr<QvoHandleCtx> QvfsxLegacyReader::preadBackend(char* buffer, int64_t offset, int64_t length) {
  if (_prefetchForPread && _prereadController) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    _prereadController->read(ctx, offset, length, buffer);
    return ctx;
  }
  return _readContext->preadBackend(buffer, offset, length);
}

bool QvfsxLegacyReader::shouldFlip() { return _onReadCacheWriter ? _onReadCacheWriter->shouldFlush() : false; }

// Each read call brings its own offset, so there is no position to move.
int QvfsxLegacyReader::seek(int) { return 0; }

// Turns the ratio into bytes, cut toward zero: 0.5 of a 100-byte blocklet is 50, and -1 gives
// -100, which switches counting off in readRandom. The blocklet size is set in the constructor, so
// this works before init.
void QvfsxLegacyReader::setPreadThreshold(float ratio) {
  _preadThreshold = static_cast<int64_t>(ratio * static_cast<float>(_blockletSize));
}

void QvfsxLegacyReader::close() {
  // Checked again under the lock, so a thread that waited for another's close does nothing. The
  // flag is set last, so seeing it means the steps below have finished.
  if (_closed.load()) return;
  std::lock_guard<std::recursive_mutex> lock(_closeLock);
  if (_closed.load()) return;
  // Users are closed before what they use: the controller reads through the fetcher, and the
  // fetcher holds the cache reader and the cache writer.
  if (_prereadController) _prereadController->close();
  if (_blockletFetcher) _blockletFetcher->close();
  if (_blockletCacheReader) {
    _blockletCacheReader->close();
    _blockletCacheReader.reset();
  }
  if (_onReadCacheWriter) {
    _onReadCacheWriter->close();
    _onReadCacheWriter->cleanUp();
    _onReadCacheWriter.reset();
  }
  // Comes after the readers are closed, since they work with locations that this fetcher handed
  // out.
  releaseSlots();
  _closed.store(true);
}

void QvfsxLegacyReader::releaseSlots() {
  if (_locationFetcher) _locationFetcher->release();
}
