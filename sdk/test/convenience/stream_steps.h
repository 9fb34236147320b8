// The reads of an input stream over "hello world", each beside its C function on a stream of the
// same bytes: read, tell, seek, read fully, positional and vectored reads, length, close.
#pragma once

#include <vector>

#include "convenience_fixture.h"
#include "qvo_input_stream.h"
#include "qvo_output_stream.h"

// `onStream(fn)` runs `fn(ctx)` on a context holding the C side's stream and gives its outcome.
template <typename OnStream>
void convExpectHelloWorldReads(QvoInputStream& in, OnStream&& onStream) {
  char a[32] = {};
  char b[32] = {};
  int64_t n = -5;
  int64_t pos = -1;
  EXPECT_EQ(CONV_AFTER(in.read(a, 5, n), std::to_string(n) + std::string(a, 5)), onStream([&](void* ctx) {
              int64_t m = qvo_read(ctx, b, 5, nullptr);
              return std::to_string(m) + std::string(b, 5);
            }));
  EXPECT_EQ(std::string(a, 5), "hello");
  EXPECT_EQ(CONV_AFTER(in.tell(pos), std::to_string(pos)), onStream([](void* ctx) { return std::to_string(qvo_tell(ctx, nullptr)); }));
  EXPECT_EQ(CONV_AFTER(in.seek(6)), onStream([](void* ctx) { qvo_seek(ctx, 6, nullptr); return std::string(); }));
  EXPECT_EQ(CONV_AFTER(in.readFully(a, 5), std::string(a, 5)), onStream([&](void* ctx) {
              qvo_readFully(ctx, b, 5, nullptr);
              return std::string(b, 5);
            }));
  EXPECT_EQ(std::string(a, 5), "world");
  EXPECT_EQ(CONV_AFTER(in.pread(2, a, 3, n), std::to_string(n) + std::string(a, 3)), onStream([&](void* ctx) {
              int64_t m = qvo_pread(ctx, b, 3, 2, nullptr);
              return std::to_string(m) + std::string(b, 3);
            }));
  EXPECT_EQ(std::string(a, 3), "llo");
  char v1[4] = {}, v2[4] = {}, w1[4] = {}, w2[4] = {};
  std::vector<char*> bufs = {v1, v2};
  std::vector<int64_t> lens = {2, 3};
  std::vector<int64_t> offs = {0, 8};
  EXPECT_EQ(CONV_AFTER(in.preadv(bufs, lens, offs, n), std::to_string(n) + std::string(v1, 2) + std::string(v2, 3)),
            onStream([&](void* ctx) {
              std::vector<char*> cb = {w1, w2};
              int64_t m = qvo_preadv(ctx, &cb, &lens, &offs, nullptr);
              return std::to_string(m) + std::string(w1, 2) + std::string(w2, 3);
            }));
  EXPECT_EQ(in.getFileLength(), 11);
  EXPECT_EQ(CONV_AFTER(in.close()), onStream([](void* ctx) { qvo_close(ctx, nullptr); return std::string(); }));
}

// The writes of "hello world" through an open output stream, each beside its C function on the
// C side's open stream: write, flush, write, sync (a flush through the C interface, when
// `withSync`), tell, close and the finalize reply.
template <typename OnStream>
void convExpectHelloWorldWrites(QvoOutputStream& out, OnStream&& onStream, bool withSync) {
  EXPECT_EQ(CONV_AFTER(out.write("hello ", 6)), onStream([](void* ctx) { qvo_write(ctx, "hello ", 6, nullptr); return std::string(); }));
  EXPECT_EQ(CONV_AFTER(out.flush()), onStream([](void* ctx) { qvo_flush(ctx, nullptr); return std::string(); }));
  EXPECT_EQ(CONV_AFTER(out.write("world", 5)), onStream([](void* ctx) { qvo_write(ctx, "world", 5, nullptr); return std::string(); }));
  if (withSync) {
    EXPECT_EQ(CONV_AFTER(out.sync()), onStream([](void* ctx) { qvo_flush(ctx, nullptr); return std::string(); }));
  }
  int64_t pos = -1;
  EXPECT_EQ(CONV_AFTER(out.tell(pos), std::to_string(pos)),
            onStream([](void* ctx) { return std::to_string(qvo_tell(ctx, nullptr)); }));
  EXPECT_EQ(pos, 11);
  EXPECT_EQ(CONV_AFTER(out.close()), onStream([](void* ctx) { qvo_close(ctx, nullptr); return std::string(); }));
  std::shared_ptr<QvoGetFinalizeReplyResult> reply;
  EXPECT_EQ(CONV_AFTER(out.getFinalizeReply(reply), reply ? "reply" : "none"), onStream([](void* ctx) {
              return convTakeHandle<QvoGetFinalizeReplyResult>(qvo_getFinalizeReply(ctx, nullptr)) ? "reply" : "none";
            }));
}
