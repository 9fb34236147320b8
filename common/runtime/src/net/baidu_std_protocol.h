// baidu_std framing: a 12-byte header ("PRPC", body size, meta size; both uint32 big-endian, the
// body size not counting the header), then the body: the RpcMeta message, the serialized request
// or reply, and the attachment (the last attachment_size bytes of the body).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "rpc_meta.pb.h"
#include "runtime/net/iobuf.h"

namespace qvrt::net::detail {

inline constexpr std::size_t kBaiduStdHeaderSize = 12;

struct BaiduStdFrame {
  proto::RpcMeta meta;
  IOBuf payload;
  IOBuf attachment;
};

enum class ParseResult {
  kOk,          // a whole frame was taken off the front of the source
  kNeedMore,    // not a whole frame yet; nothing was consumed
  kBadMagic,    // the source does not start with "PRPC"
  kTooBig,      // the body size exceeds the limit
  kBadSizes,    // meta or attachment size overruns the body
  kBadMeta,     // the meta does not parse
};

const char* parseResultText(ParseResult r);

// Takes one frame off the front of `source`. On any result other than kOk and kNeedMore the
// stream cannot be resynchronised: the connection must be closed (`out` may then hold part of a
// meta).
ParseResult parseFrame(IOBuf* source, BaiduStdFrame* out, std::size_t max_body_size);

// The size (header included) of the frame at the front of `source` once its header is whole and
// its body within the limit, else 0.
std::size_t frameSizeAhead(const IOBuf& source, std::size_t max_body_size);

// What the head of the frame at the front of a source says so far: the sizes once its header is
// in, the meta's correlation id and attachment size once the meta is whole and parses as well.
struct FrameHead {
  bool header = false;
  bool meta = false;
  std::uint32_t body_size = 0;
  std::uint32_t meta_size = 0;
  std::int64_t correlation_id = 0;
  std::int64_t attachment_size = 0;
};
// `scratch` holds the parsed meta (its memory reused from one look to the next).
FrameHead peekFrameHead(const IOBuf& source, proto::RpcMeta* scratch);

// The receiving side of a connection. Reads go through a fixed buffer and are appended to the
// input, except the rest of a large frame, which is read straight into place: the reply of a
// download is copied out of the socket once and reaches the caller's attachment uncopied.
class FrameReceiver {
 public:
  FrameReceiver() = default;
  FrameReceiver(const FrameReceiver&) = delete;
  FrameReceiver& operator=(const FrameReceiver&) = delete;

  // Where the next read goes (at least one byte). Call it after taking the whole frames off input().
  std::pair<char*, std::size_t> space(std::size_t max_body_size);
  // Keeps `n` bytes just read into space().
  void commit(std::size_t n);
  // The bytes received and not yet taken off (a large frame shows once it is whole).
  IOBuf& input() { return input_; }

  // The attachment of the first frame from now on whose attachment is large (the rest of a large
  // frame) and exactly `size` bytes goes straight to [data, data + size); the rest of that frame
  // comes through input() as ever, but it is taken with takePlaced, never parseFrame. Only for a
  // receiver whose reads all end before `data` may go away (a call on the caller's thread).
  void setTarget(char* data, std::size_t size);
  // From now on the attachment of every frame whose attachment is large goes to a string of its
  // own, sized a step at a time just ahead of the reads (a server's receive of large requests);
  // takePlaced hands that string out as the frame's attachment, uncopied.
  void keepLargeAttachments() { keep_ = true; }
  // A large frame is read into a buffer of its own only once its meta is whole (a meta of up to
  // 64 KiB), so that a look at input() (peekFrameHead) can tell what it is before its body comes.

  // Takes the frame whose attachment went to the target once it is whole: its meta and payload
  // (the attachment left empty, or, keeping large attachments, holding it) and the attachment's
  // size in `placed`. False otherwise.
  bool takePlaced(BaiduStdFrame* out, std::size_t* placed);

 private:
  // Starts reading the attachment of the frame at the front of input() (`want` bytes in all) into
  // the target when it qualifies.
  bool startTarget(std::size_t want);

  IOBuf input_;
  char* target_ = nullptr;
  std::size_t target_size_ = 0;
  bool targeting_ = false;      // the frame at the front is being read with its attachment placed
  std::size_t target_at_ = 0;   // where the attachment starts in the frame
  std::size_t target_len_ = 0;  // its size
  std::size_t target_filled_ = 0;
  bool keep_ = false;
  std::string kept_;  // a large attachment's bytes so far, when keeping them
  std::string large_;         // a large frame's bytes so far, sized ahead of them
  std::size_t large_filled_ = 0;
  std::size_t large_want_ = 0;  // the large frame's whole size
  char buf_[64 * 1024];
};

// Whether a frame of parts of these sizes can be written: the attachment size must fit the meta's
// int32 field, and the body (meta, payload and attachment) the header's uint32.
bool frameFits(std::uint64_t meta_size, std::uint64_t payload_size, std::uint64_t attachment_size);

// Appends a frame to `out`. Sets meta.attachment_size from `attachment` (cleared when empty).
// False, with nothing appended, when the sizes do not fit (frameFits).
[[nodiscard]] bool writeFrame(proto::RpcMeta* meta, const IOBuf& payload, const IOBuf& attachment, IOBuf* out);
// The same frame's bytes up to its attachment, for an attachment of `attachment_size` bytes that
// the caller sends after them.
[[nodiscard]] bool writeFrameHead(proto::RpcMeta* meta, const IOBuf& payload, std::size_t attachment_size, IOBuf* out);

}  // namespace qvrt::net::detail
