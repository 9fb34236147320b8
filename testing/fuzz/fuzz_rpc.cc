// baidu_std replies as the RPC channel reads them: frames taken off a stream one after another
// until one is incomplete or refused, each frame's reply meta checked and its payload parsed
// into a reply message; the first byte picks the largest body accepted (64 KiB or 64 MiB).
// Then the same stream through a frame receiver as a caller-thread call reads it, in reads of a
// size (512 reads at most) and with an attachment target of a size the first body bytes give, at
// most a little more than the largest frame the stream's headers announce: aborts when it takes
// other frames than the parser does, places an attachment of another size or in other bytes than
// the frame holds, or writes outside the target.
#include <sys/mman.h>
#include <unistd.h>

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
    out.push_back({.payload = frame.payload.to_string(), .attachment = frame.attachment.to_string()});
    const auto& reply = frame.meta.response();
    if (reply.error_code() != 0) continue;
    decltype(frame.meta) message;  // a reply message with nested fields
    message.ParseFromString(frame.payload.to_string());
  }
  return out;
}

// The largest body the frame headers along `wire` announce within `maxBody` (each header taken
// where the body before it ends), 0 for none: no attachment placed can be larger.
std::size_t largestAnnounced(const std::string& wire, std::size_t maxBody) {
  std::size_t largest = 0;
  for (std::size_t at = 0; wire.size() - at >= detail::kBaiduStdHeaderSize && wire.compare(at, 4, "PRPC") == 0;) {
    const auto* p = reinterpret_cast<const unsigned char*>(wire.data() + at + 4);
    const std::size_t body = std::size_t{p[0]} << 24 | std::size_t{p[1]} << 16 | std::size_t{p[2]} << 8 | p[3];
    if (body > maxBody) break;
    largest = std::max(largest, body);
    at += detail::kBaiduStdHeaderSize + body;
    if (at > wire.size()) break;
  }
  return largest;
}

// An attachment target between guard bytes, in pages mapped for it between two inaccessible
// ones: only the pages the receiver writes are ever touched, so a target of many MiB costs no
// more than a small one, and a write past the guards meets an inaccessible page.
class GuardedTarget {
 public:
  static constexpr std::size_t kGuard = 64;
  static constexpr char kFill = '\x5a';

  explicit GuardedTarget(std::size_t size) : size_(size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t span = (size + 2 * kGuard + page - 1) / page * page;
    mapped_ = span + 2 * page;
    void* base = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    QVO_FUZZ_CHECK(base != MAP_FAILED);
    base_ = static_cast<char*>(base);
    QVO_FUZZ_CHECK(mprotect(base_ + page, span, PROT_READ | PROT_WRITE) == 0);
    // The target ends kGuard bytes before the trailing inaccessible page.
    data_ = base_ + page + span - kGuard - size;
    std::memset(data_ - kGuard, kFill, kGuard);
    std::memset(data_ + size, kFill, kGuard);
  }
  ~GuardedTarget() { munmap(base_, mapped_); }
  GuardedTarget(const GuardedTarget&) = delete;
  GuardedTarget& operator=(const GuardedTarget&) = delete;

  char* data() const { return data_; }
  bool guardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (data_[-1 - static_cast<std::ptrdiff_t>(i)] != kFill || data_[size_ + i] != kFill) return false;
    }
    return true;
  }

 private:
  std::size_t size_;
  std::size_t mapped_ = 0;
  char* base_ = nullptr;
  char* data_ = nullptr;
};

// Slack past the largest announced body: targets a little larger than every frame are tried too.
constexpr std::size_t kTargetSlack = 64;
constexpr std::size_t kMaxReads = 512;

void rpcReceive(const std::string& body, std::size_t maxBody) {
  if (body.size() < 4) return;
  const auto* b = reinterpret_cast<const unsigned char*>(body.data());
  const std::string wire = body.substr(4);
  const std::size_t asked = std::size_t{b[0]} << 16 | std::size_t{b[1]} << 8 | b[2];
  const std::size_t targetSize = asked % (largestAnnounced(wire, maxBody) + kTargetSlack) + 1;
  // Reads of the size byte 4 gives, but no more than kMaxReads of them: a long stream fed a byte
  // at a time costs a pass of the receiver per byte and teaches nothing a short one does not.
  const std::size_t chunk = std::max(std::size_t{b[3]} * 613 + 1, (wire.size() + kMaxReads - 1) / kMaxReads);
  const std::vector<RpcTaken> want = rpcParsed(wire, maxBody);
  const GuardedTarget room(targetSize);
  char* target = room.data();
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
  QVO_FUZZ_CHECK(room.guardsIntact());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 2);
  const std::size_t maxBody = in.pick == 0 ? 64u << 10 : 64u << 20;
  rpcParsed(in.body, maxBody);
  rpcReceive(in.body, maxBody);
  return 0;
}
