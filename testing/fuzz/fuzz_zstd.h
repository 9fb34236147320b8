// zstd frames for the targets that read compressed replies: bytes packed into one frame (with or
// without its content size), and what zstd itself unpacks from frames, as the oracle of a reader.
#pragma once

#include <zstd.h>

#include <cstddef>
#include <memory>
#include <string>

#include "fuzz_input.h"

namespace qvo::fuzz {

// "orvelrpc_zstd": follows the frame of a compressed reply.
inline constexpr char kZstdMarker[] = "orvelrpc_zstd";
inline constexpr std::size_t kZstdMarkerSize = sizeof(kZstdMarker) - 1;

inline std::string zstdFrame(const std::string& plain, bool withSize) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, withSize ? 1 : 0);
  ZSTD_inBuffer in{.src = plain.data(), .size = plain.size(), .pos = 0};
  ZSTD_outBuffer o{.dst = out.data(), .size = out.size(), .pos = 0};
  const size_t left = ZSTD_compressStream2(cctx.get(), &o, &in, ZSTD_e_end);
  QVO_FUZZ_CHECK(!ZSTD_isError(left) && left == 0);
  out.resize(o.pos);
  return out;
}

// What zstd unpacks from `frames` (every frame, to its end); false when they do not unpack whole
// or give more than `limit` bytes.
inline bool zstdUnpack(const std::string& frames, std::size_t limit, std::string& out) {
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  ZSTD_inBuffer in{.src = frames.data(), .size = frames.size(), .pos = 0};
  std::string chunk(1 << 16, '\0');
  for (;;) {
    ZSTD_outBuffer o{.dst = chunk.data(), .size = chunk.size(), .pos = 0};
    const size_t left = ZSTD_decompressStream(dctx.get(), &o, &in);
    if (ZSTD_isError(left)) return false;
    out.append(chunk.data(), o.pos);
    if (out.size() > limit) return false;
    if (in.pos == in.size && left == 0) return true;        // every frame read to its end
    if (in.pos == in.size && o.pos < o.size) return false;  // the input ends inside a frame
  }
}

// The reply a reader must make of `attachment` under the marker rule, when it is certain: the
// attachment itself when it does not end with the marker, else the one frame before the marker
// unpacked (it records its size, within `limit`). `known` is false where readers may differ (frames
// after the first that unpack to nothing); `reply` stays empty when the rule refuses the bytes.
struct MarkedReply {
  bool known = true;
  bool ok = false;
  std::string reply;
};

inline MarkedReply markedReply(const std::string& attachment, std::size_t limit) {
  MarkedReply r;
  const bool marked = attachment.size() > kZstdMarkerSize &&
                      attachment.compare(attachment.size() - kZstdMarkerSize, kZstdMarkerSize, kZstdMarker) == 0;
  if (!marked) {
    r.ok = true;
    r.reply = attachment;
    return r;
  }
  const std::string frames = attachment.substr(0, attachment.size() - kZstdMarkerSize);
  const unsigned long long declared = ZSTD_getFrameContentSize(frames.data(), frames.size());
  const bool single = ZSTD_findFrameCompressedSize(frames.data(), frames.size()) == frames.size();
  std::string unpacked;
  const bool whole = zstdUnpack(frames, limit, unpacked);
  const bool sized = declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR;
  if (!single) {
    r.known = !(whole && sized && unpacked.size() == declared);
    return r;
  }
  r.ok = whole && sized && unpacked.size() == declared && declared <= limit;
  if (r.ok) r.reply = std::move(unpacked);
  return r;
}

}  // namespace qvo::fuzz
