/*
 * Builds RPC payloads that end in the zstd marker, one around a real compressed frame and one
 * around filler bytes with up to eight bytes of the plain text.
 */
#include "testing/rpc_zstd_frames.h"

#include <zstd.h>

namespace qvtest {

std::string zstdMarked(std::string_view plain, bool contentSize) {
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, contentSize ? 1 : 0);
  const std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), plain.data(), plain.size());
  ZSTD_freeCCtx(cctx);
  // A compression error hands back the plain bytes without a marker.
  if (ZSTD_isError(n)) return std::string(plain);
  // Cut to the written size first, or zero padding would separate frame and marker.
  out.resize(n);
  out.append(kRpcZstdMarker, kRpcZstdMarkerSize);
  return out;
}

std::string corruptZstdMarked(std::string_view plain) {
  std::string bad = "\x28\xb5\x2f\xfd" + std::string(16, '\xee') + std::string(plain.substr(0, 8));
  return bad + std::string(kRpcZstdMarker, kRpcZstdMarkerSize);
}

}  // namespace qvtest
