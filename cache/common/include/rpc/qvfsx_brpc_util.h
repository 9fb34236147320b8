// Transmit frames and stream sending. A frame is [data][footer][F as six ASCII digits], the
// footer being an encoded QvfsxStsTransmitBlockletRequest table of F bytes; a reader finds the
// footer from the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/net/iobuf.h"
#include "runtime/net/rpc_stream.h"

class QvfsxStsTransmitBlockletRequestProto;

class QvfsxBrpcUtil {
 public:
  // The largest footer the six-digit length field describes.
  static constexpr int64_t kMaxFooterSize = 999999;

  // Appends one frame to `out` (earlier content stays in front). 0; -1 with a WARNING and nothing
  // appended when the footer cannot be encoded or exceeds kMaxFooterSize. `useRdma` does not
  // change the frame.
  static int generateTransmitBuf(const std::shared_ptr<QvfsxStsTransmitBlockletRequestProto>& footer,
                                 const std::shared_ptr<std::string>& data, qvrt::net::IOBuf& out, bool useRdma);
  static int generateTransmitBuf(const std::shared_ptr<QvfsxStsTransmitBlockletRequestProto>& footer,
                                 const qvrt::net::IOBuf& data, qvrt::net::IOBuf& out, bool useRdma);
  static int generateTransmitBuf(const std::shared_ptr<QvfsxStsTransmitBlockletRequestProto>& footer,
                                 std::string_view data, qvrt::net::IOBuf& out, bool useRdma);

  // 0: `footer` holds the decoded footer, `data` a new buffer with the data bytes and `frame` is
  // left empty. -1 with the WARNING "Failed to parse footer from iobuf" when the frame is shorter
  // than 7 bytes, its last six bytes are not decimal digits, the length is not between 1 and the
  // bytes before it, or the footer does not verify; `frame` and `data` are then left alone.
  static int parseTransmitBuf(qvrt::net::IOBuf& frame, std::shared_ptr<QvfsxStsTransmitBlockletRequestProto>& footer,
                              std::shared_ptr<qvrt::net::IOBuf>& data);

  // 0 when written; after a refused write waits up to 500 ms for room and writes once more (that
  // write's result), or closes the stream and returns -1 when no room came.
  static int streamSendBuffer(qvrt::net::RpcStream& stream, const qvrt::net::IOBuf& buffer);
  // Writes "SUCCESS" or "FAIL"; the result is ignored.
  static void streamRespond(qvrt::net::RpcStream& stream, bool ok);
};
