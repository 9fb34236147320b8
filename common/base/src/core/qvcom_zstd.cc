/*
 * Wraps one-shot zstd calls over buffers the caller owns: two size queries help size the
 * destination beforehand, and both transfers return 0 on success or log the zstd failure and
 * return -1.
 */
#include "core/qvcom_zstd.h"

#include <zstd.h>

#include <memory>

#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

size_t QvcomZstdCompressor::getCompressedSize(size_t n) { return ZSTD_compressBound(n); }

// An undeterminable size or an invalid header comes back as one of zstd's two sentinels, the
// largest uint64_t values, so check for them before allocating.
uint64_t QvcomZstdCompressor::getDecompressedSize(const void* data, size_t length) {
  return ZSTD_getFrameContentSize(data, length);
}

int QvcomZstdCompressor::compress(void* dest, size_t capacity, size_t& written, const void* src, size_t length) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> ctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  if (!ctx) {
    LOG(WARNING) << "Compress error " << "Allocation error : not enough memory";
    return -1;
  }
  // Parameter failures (e.g. a library built without threads) leave the defaults in place.
  ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_compressionLevel, 1);
  ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_strategy, 1);
  // The fraction is cut off: 8 CPUs give 5 workers, and 1 CPU gives 0, which compresses in the
  // calling thread.
  ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_nbWorkers, static_cast<int>(QvcomUtil::getAvailableCpus() * 2 / 3));
  size_t n = ZSTD_compress2(ctx.get(), dest, capacity, src, length);
  if (ZSTD_isError(n)) {
    LOG(WARNING) << "Compress error " << ZSTD_getErrorName(n);
    return -1;
  }
  written = n;
  return 0;
}

int QvcomZstdCompressor::decompress(void* dest, size_t capacity, const void* src, size_t length) {
  size_t n = ZSTD_decompress(dest, capacity, src, length);
  if (ZSTD_isError(n)) {
    LOG(WARNING) << "Decompress error " << ZSTD_getErrorName(n);
    return -1;
  }
  return 0;
}
