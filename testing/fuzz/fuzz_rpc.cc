// baidu_std replies as the RPC channel reads them: frames taken off a stream one after another
// until one is incomplete or refused, each frame's reply meta checked and its payload parsed
// into a reply message; the first byte picks the largest body accepted (64 KiB or 64 MiB).
// Then the same stream through a frame receiver as a caller-thread call reads it, in reads of a
// size and with an attachment target of a size the first body bytes give: aborts when it takes
// other frames than the parser does, places an attachment of another size or in other bytes
// than the frame holds, or writes outside the target.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "net/baidu_std_protocol.h"
#include "runtime/net/iobuf.h"

using namespace qvrt::net;

namespace {

struct RpcTaken {
  std::string payload;
  std::string attachment;
};

// The frames the parser takes off the whole stream.
std::vector<RpcTaken> rpcParsed(const std::string& bytes, std::size_t maxBody) {
  std::vector<RpcTaken> out;
  IOBuf stream(bytes);
  for (int frames = 0; frames < 1024; ++frames) {
    detail::BaiduStdFrame frame;
    if (detail::parseFrame(&stream, &frame, maxBody) != detail::ParseResult::kOk) break;
    out.push_back({frame.payload.to_string(), frame.attachment.to_string()});
    const auto& reply = frame.meta.response();
    if (reply.error_code() != 0) continue;
    decltype(frame.meta) message;  // a reply message with nested fields
    message.ParseFromString(frame.payload.to_string());
  }
  return out;
}

void rpcReceive(const std::string& body, std::size_t maxBody) {
  if (body.size() < 4) return;
  const auto* b = reinterpret_cast<const unsigned char*>(body.data());
  const std::size_t targetSize = (std::size_t{b[0]} << 16 | std::size_t{b[1]} << 8 | b[2]) + 1;
  const std::size_t chunk = std::size_t{b[3]} * 613 + 1;
  const std::string wire = body.substr(4);
  const std::vector<RpcTaken> want = rpcParsed(wire, maxBody);
  // Guards on either side of the target show a write outside it.
  constexpr std::size_t kGuard = 64;
  std::vector<char> room(targetSize + 2 * kGuard, '\x5a');
  char* target = room.data() + kGuard;
  detail::FrameReceiver rx;
  rx.setTarget(target, targetSize);
  std::size_t taken = 0;
  bool placedOne = false;
  bool stopped = false;
  for (std::size_t fed = 0; fed < wire.size() && !stopped;) {
    const auto [at, space] = rx.space(maxBody);
    QVO_FUZZ_CHECK(space > 0);
    const std::size_t n = std::min({space, chunk, wire.size() - fed});
    std::memcpy(at, wire.data() + fed, n);
    rx.commit(n);
    fed += n;
    for (;;) {
      detail::BaiduStdFrame frame;
      std::size_t placed = 0;
      if (rx.takePlaced(&frame, &placed)) {
        QVO_FUZZ_CHECK(!placedOne && taken < want.size());
        QVO_FUZZ_CHECK(placed == targetSize && want[taken].attachment.size() == targetSize);
        QVO_FUZZ_CHECK(std::memcmp(target, want[taken].attachment.data(), targetSize) == 0);
        QVO_FUZZ_CHECK(frame.payload.to_string() == want[taken].payload && frame.attachment.empty());
        placedOne = true;
      } else {
        const auto r = detail::parseFrame(&rx.input(), &frame, maxBody);
        if (r != detail::ParseResult::kOk) {
          stopped = r != detail::ParseResult::kNeedMore;
          break;
        }
        QVO_FUZZ_CHECK(taken < want.size());
        QVO_FUZZ_CHECK(frame.payload.to_string() == want[taken].payload &&
                       frame.attachment.to_string() == want[taken].attachment);
      }
      ++taken;
    }
  }
  if (!stopped) QVO_FUZZ_CHECK(taken == want.size());
  for (std::size_t i = 0; i < kGuard; ++i) {
    QVO_FUZZ_CHECK(room[i] == '\x5a' && room[kGuard + targetSize + i] == '\x5a');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 2);
  const std::size_t maxBody = in.pick == 0 ? 64u << 10 : 64u << 20;
  rpcParsed(in.body, maxBody);
  rpcReceive(in.body, maxBody);
  return 0;
}
