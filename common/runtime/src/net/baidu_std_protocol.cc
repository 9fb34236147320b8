/*
 * Cuts baidu_std frames out of received bytes, picks where the next bytes of a connection are read
 * to, and builds outgoing frames. A receive loop first takes whole frames off with takePlaced or
 * parseFrame, then calls space, reads into what it returned, and hands the count to commit. Small
 * frames gather in input_ through buf_. A large one goes into large_ and reappears in input_ once
 * whole, or has its attachment split off to a target or kept_ while input_ holds just the bytes
 * before it. The peeking functions consume nothing.
 */
#include "net/baidu_std_protocol.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace qvrt::net::detail {
namespace {

std::uint32_t readBe32(const unsigned char* p) {
  // Each byte is widened before its shift: promoted to a signed int, a byte of 0x80 or more
  // shifted by 24 would reach the sign bit.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void appendBe32(std::uint32_t v, IOBuf* out) {
  const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  out->append(b, sizeof b);
}

}  // namespace

const char* parseResultText(ParseResult r) {
  switch (r) {
    case ParseResult::kOk: return "ok";
    case ParseResult::kNeedMore: return "incomplete frame";
    case ParseResult::kBadMagic: return "not a baidu_std frame";
    case ParseResult::kTooBig: return "frame body too large";
    case ParseResult::kBadSizes: return "meta or attachment size overruns the frame body";
    case ParseResult::kBadMeta: return "unparsable RpcMeta";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

ParseResult parseFrame(IOBuf* source, BaiduStdFrame* out, std::size_t max_body_size) {
  const std::string_view data = source->view();
  // Compares just the bytes that came: "PR" may still become a frame and ends in kNeedMore, as
  // does an empty source, while "HT" is refused after two bytes.
  const std::size_t have = std::min(data.size(), std::size_t{4});
  if (data.compare(0, have, std::string_view("PRPC", have)) != 0) return ParseResult::kBadMagic;
  if (data.size() < kBaiduStdHeaderSize) return ParseResult::kNeedMore;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::uint32_t body_size = readBe32(p + 4);
  const std::uint32_t meta_size = readBe32(p + 8);
  // Judged from the header alone, so an oversized frame is refused before its body is waited for.
  // The test against data.size() comes last for that reason.
  if (body_size > max_body_size) return ParseResult::kTooBig;
  if (meta_size > body_size) return ParseResult::kBadSizes;
  if (data.size() - kBaiduStdHeaderSize < body_size) return ParseResult::kNeedMore;

  const char* body = data.data() + kBaiduStdHeaderSize;
  // Parsed in place: a frame taken again and again reuses the meta's memory.
  proto::RpcMeta& meta = out->meta;
  if (!meta.ParseFromArray(body, static_cast<int>(meta_size))) return ParseResult::kBadMeta;
  // Splits the body from its end. With a body of 100, a meta of 20 and an attachment_size of 50,
  // rest is 80, the payload is the 30 bytes after the meta, and the attachment the last 50.
  const std::size_t rest = body_size - meta_size;
  if (meta.attachment_size() < 0 || static_cast<std::size_t>(meta.attachment_size()) > rest) {
    return ParseResult::kBadSizes;
  }
  const std::size_t attachment_size = static_cast<std::size_t>(meta.attachment_size());
  out->payload.clear();
  out->attachment.clear();
  out->payload.append(body + meta_size, rest - attachment_size);
  const std::size_t frame_size = kBaiduStdHeaderSize + body_size;
  if (attachment_size != 0 && data.size() == frame_size) {
    // The frame is all the source holds: the attachment keeps the source's bytes, uncopied.
    out->attachment.take_after(*source, frame_size - attachment_size);
    return ParseResult::kOk;
  }
  out->attachment.append(body + meta_size + rest - attachment_size, attachment_size);
  // Must follow both appends, since `body` points into the source's own bytes.
  source->pop_front(frame_size);
  return ParseResult::kOk;
}

std::size_t frameSizeAhead(const IOBuf& source, std::size_t max_body_size) {
  const std::string_view data = source.view();
  // Zero also covers a wrong magic or too large a body. space then keeps reading through its small
  // buffer, and parseFrame is what reports the error.
  if (data.size() < kBaiduStdHeaderSize || data.compare(0, 4, "PRPC") != 0) return 0;
  const std::uint32_t body_size = readBe32(reinterpret_cast<const unsigned char*>(data.data()) + 4);
  if (body_size > max_body_size) return 0;
  return kBaiduStdHeaderSize + body_size;
}

FrameHead peekFrameHead(const IOBuf& source, proto::RpcMeta* scratch) {
  FrameHead head;
  const std::string_view data = source.view();
  if (data.size() < kBaiduStdHeaderSize || data.compare(0, 4, "PRPC") != 0) return head;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  head.header = true;
  head.body_size = readBe32(p + 4);
  head.meta_size = readBe32(p + 8);
  // The sizes stay filled in with `meta` false, which lets a caller judge body_size before the
  // meta has arrived.
  if (head.meta_size > head.body_size || data.size() < kBaiduStdHeaderSize + head.meta_size) return head;
  if (!scratch->ParseFromArray(data.data() + kBaiduStdHeaderSize, static_cast<int>(head.meta_size))) return head;
  head.meta = true;
  head.correlation_id = scratch->correlation_id();
  head.attachment_size = scratch->attachment_size();
  return head;
}

namespace {

// A frame whose unread rest exceeds this is read in place.
constexpr std::size_t kInPlaceRest = 64 * 1024;
// Room made ahead of a large frame's bytes: all of it up to this, beyond it twice what came, so a
// header alone never makes the whole announced body be allocated.
constexpr std::size_t kAheadOfBytes = 16 << 20;
// Bytes made ready for one read of a large frame.
constexpr std::size_t kReadStep = 256 * 1024;

// Sizes `s` (and so zeroes it) a step at a time just ahead of the reads when its `filled` bytes
// fill it, within the room reserved ahead of the bytes; `want` is its whole size.
void growAhead(std::string& s, std::size_t filled, std::size_t want) {
  if (filled != s.size()) return;
  // For a 100 MiB frame with 64 KiB in and no spare capacity, this reserves 16 MiB and the resize
  // exposes 320 KiB. When those 16 MiB are full, the next reserve is for 32 MiB.
  if (s.size() == s.capacity()) s.reserve(std::min(want, std::max(kAheadOfBytes, 2 * filled)));
  s.resize(std::min({want, s.capacity(), filled + kReadStep}));
}

}  // namespace

void FrameReceiver::setTarget(char* data, std::size_t size) {
  target_ = data;
  target_size_ = data != nullptr ? size : 0;
}

// Needs a whole header in input_ and `want` from frameSizeAhead. False changes no state, so space
// can try again when more of the meta is in, and an unused target stays set for a later frame.
bool FrameReceiver::startTarget(std::size_t want) {
  const std::string_view data = input_.view();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t body_size = want - kBaiduStdHeaderSize;
  const std::uint32_t meta_size = readBe32(p + 8);
  if (meta_size > body_size || data.size() < kBaiduStdHeaderSize + meta_size) return false;
  proto::RpcMeta meta;
  if (!meta.ParseFromArray(data.data() + kBaiduStdHeaderSize, static_cast<int>(meta_size))) return false;
  // What parseFrame would refuse is left to it.
  if (meta.attachment_size() <= 0 || static_cast<std::size_t>(meta.attachment_size()) > body_size - meta_size) {
    return false;
  }
  const auto length = static_cast<std::size_t>(meta.attachment_size());
  if (length <= kInPlaceRest || (!keep_ && length != target_size_)) return false;
  targeting_ = true;
  // The attachment ends the frame: with `want` 1,000,112 and a length of 1,000,000 it starts at
  // 112.
  target_at_ = want - length;
  target_len_ = length;
  target_filled_ = 0;
  if (keep_) {
    kept_.clear();
    kept_.reserve(std::min(length, kAheadOfBytes));
  }
  if (data.size() > target_at_) {
    // Attachment bytes that came with the head.
    target_filled_ = data.size() - target_at_;
    if (keep_) {
      kept_.assign(data.data() + target_at_, target_filled_);
    } else {
      std::memcpy(target_, data.data() + target_at_, target_filled_);
    }
    // Cuts input_ back to the bytes before the attachment, as takePlaced recognises a complete
    // head by its size being exactly target_at_.
    std::string head = input_.release();
    head.resize(target_at_);
    input_ = IOBuf(std::move(head));
  }
  return true;
}

bool FrameReceiver::takePlaced(BaiduStdFrame* out, std::size_t* placed) {
  if (!targeting_ || input_.size() != target_at_ || target_filled_ != target_len_) return false;
  const std::string_view data = input_.view();
  const std::uint32_t meta_size = readBe32(reinterpret_cast<const unsigned char*>(data.data()) + 8);
  // The meta parsed when the frame started.
  out->meta.ParseFromArray(data.data() + kBaiduStdHeaderSize, static_cast<int>(meta_size));
  out->payload.clear();
  // input_ ends where the attachment starts, so what follows the meta is exactly the payload.
  out->payload.append(data.substr(kBaiduStdHeaderSize + meta_size));
  out->attachment.clear();
  if (keep_) {
    out->attachment = IOBuf(std::move(kept_));
    kept_.clear();
  }
  *placed = target_len_;
  input_.clear();
  targeting_ = false;
  // A target serves one frame and must be set again for another, whereas keep_ stays on.
  target_ = nullptr;
  target_size_ = 0;
  return true;
}

std::pair<char*, std::size_t> FrameReceiver::space(std::size_t max_body_size) {
  if (targeting_) {
    // The frame's bytes before the attachment, never past its start; then the attachment.
    if (input_.size() < target_at_) return {buf_, std::min(sizeof buf_, target_at_ - input_.size())};
    if (keep_) {
      growAhead(kept_, target_filled_, target_len_);
      return {kept_.data() + target_filled_, kept_.size() - target_filled_};
    }
    return {target_ + target_filled_, target_len_ - target_filled_};
  }
  if (large_want_ == 0) {
    const std::size_t want = frameSizeAhead(input_, max_body_size);
    // The subtraction relies on whole frames having been taken off: with more than `want` bytes in
    // input_ it would wrap to a huge value.
    if (want == 0 || want - input_.size() <= kInPlaceRest) return {buf_, sizeof buf_};
    // Recurses once at most, since startTarget has set targeting_ and the nested call returns from
    // the branch above.
    if ((target_ != nullptr || keep_) && startTarget(want)) return space(max_body_size);
    // A head whose meta has not all come yet: read on through the buffer.
    const std::uint32_t meta_size = readBe32(reinterpret_cast<const unsigned char*>(input_.view().data()) + 8);
    if (meta_size <= sizeof buf_ && input_.size() < kBaiduStdHeaderSize + meta_size) return {buf_, sizeof buf_};
    // From here until commit completes the frame input_ is empty, so parseFrame on it answers
    // kNeedMore.
    large_ = input_.release();
    large_filled_ = large_.size();
    large_want_ = want;
  }
  growAhead(large_, large_filled_, large_want_);
  return {large_.data() + large_filled_, large_.size() - large_filled_};
}

// Chooses the destination by the same state space looked at, so each commit must follow its own
// space call with nothing taken off in between, and `n` must not exceed the room given.
void FrameReceiver::commit(std::size_t n) {
  if (targeting_) {
    if (input_.size() < target_at_) {
      input_.append(buf_, n);
    } else {
      target_filled_ += n;
    }
    return;
  }
  if (large_want_ == 0) {
    input_.append(buf_, n);
    return;
  }
  large_filled_ += n;
  // growAhead never sizes large_ beyond large_want_, so on completion it holds exactly one frame
  // and no bytes of the next.
  if (large_filled_ < large_want_) return;
  input_ = IOBuf(std::move(large_));
  large_.clear();
  large_filled_ = 0;
  large_want_ = 0;
}

bool frameFits(std::uint64_t meta_size, std::uint64_t payload_size, std::uint64_t attachment_size) {
  constexpr std::uint64_t kMaxBody = std::numeric_limits<std::uint32_t>::max();
  if (attachment_size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
  // Subtracts from the limit instead of adding sizes, so no sum can overflow. A payload of
  // 4294967290 with an empty meta leaves 5 bytes, and an attachment of 10 is refused.
  if (meta_size > kMaxBody || payload_size > kMaxBody - meta_size) return false;
  return attachment_size <= kMaxBody - meta_size - payload_size;
}

bool writeFrameHead(proto::RpcMeta* meta, const IOBuf& payload, std::size_t attachment_size, IOBuf* out) {
  // A first check without the meta, whose size is unknown until attachment_size is set in it. It
  // also guarantees that the cast to int32 below keeps the value.
  if (!frameFits(0, payload.size(), attachment_size)) return false;
  if (attachment_size == 0) {
    meta->clear_attachment_size();
  } else {
    meta->set_attachment_size(static_cast<std::int32_t>(attachment_size));
  }
  // The meta's bytes go through a buffer the thread keeps: a frame head allocates only its own.
  thread_local std::string meta_bytes;
  meta_bytes.clear();
  if (!meta->AppendToString(&meta_bytes)) meta_bytes.clear();
  // Repeated with the real meta size, and ahead of the first append so that a refusal leaves `out`
  // as it was.
  if (!frameFits(meta_bytes.size(), payload.size(), attachment_size)) return false;
  out->reserve(out->size() + 12 + meta_bytes.size() + payload.size());
  out->append("PRPC", 4);
  // Counts the attachment although it is not appended here: meta 20, payload 30 and attachment 50
  // announce a body of 100 while `out` grows by 62. The caller must send exactly the missing 50
  // bytes next.
  appendBe32(static_cast<std::uint32_t>(meta_bytes.size() + payload.size() + attachment_size), out);
  appendBe32(static_cast<std::uint32_t>(meta_bytes.size()), out);
  out->append(meta_bytes);
  out->append(payload);
  return true;
}

bool writeFrame(proto::RpcMeta* meta, const IOBuf& payload, const IOBuf& attachment, IOBuf* out) {
  if (!writeFrameHead(meta, payload, attachment.size(), out)) return false;
  out->reserve(out->size() + attachment.size());
  out->append(attachment);
  return true;
}

}  // namespace qvrt::net::detail
