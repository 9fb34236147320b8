// baidu_std replies as the RPC channel reads them: frames taken off a stream one after another
// until one is incomplete or refused, each frame's reply meta checked and its payload parsed
// into a reply message; the first byte picks the largest body accepted (64 KiB or 64 MiB).
#include <string>

#include "fuzz_input.h"
#include "net/baidu_std_protocol.h"
#include "runtime/net/iobuf.h"

using namespace qvrt::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 2);
  const std::size_t maxBody = in.pick == 0 ? 64u << 10 : 64u << 20;
  IOBuf stream(in.body);
  for (int frames = 0; frames < 1024; ++frames) {
    detail::BaiduStdFrame frame;
    if (detail::parseFrame(&stream, &frame, maxBody) != detail::ParseResult::kOk) break;
    const auto& reply = frame.meta.response();
    if (reply.error_code() != 0) continue;
    decltype(frame.meta) message;  // a reply message with nested fields
    message.ParseFromString(frame.payload.to_string());
  }
  return 0;
}
