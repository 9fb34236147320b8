// What the three backend writers share: the stream's creation from the write context and the
// completion of a forwarded call. Internal to cache/client/src/readwrite.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_handle_ctx.h"
#include "filestore/qvfsx_file_store.h"

class QvfsxClientMain;
class QvfsxClientCallBase;
class QvfsxPath;
class QvfsxWriteContext;

namespace qvfsx_backend_writer {

// The refusal of an operation on a writer whose init did not succeed (14001).
inline constexpr const char* kNoStream = "Backend writer is not initialized.";

// Which create options a writer fills besides the five every writer passes.
enum class Kind { kObject, kHdfs, kLocal };

// What a writer keeps of its initialisation; a failed one may leave the path and the store set.
struct Opened {
  std::shared_ptr<QvfsxPath> path;
  std::shared_ptr<QvfsxFileStore> store;
  QvfsxFileStore::OutputStreamPtr stream;
};

// What the writers over a plain output stream keep: the context given to init, the path and the
// store it found (kept by a failed init too), the stream once init succeeded.
struct WriterState {
  explicit WriterState(std::shared_ptr<QvfsxClientMain> r) : runtime(std::move(r)) {}
  int init(std::shared_ptr<QvfsxWriteContext> context, Kind kind, std::shared_ptr<QvoHandleCtx>& ctx);

  std::shared_ptr<QvfsxClientMain> runtime;
  std::shared_ptr<QvfsxWriteContext> writeContext;
  std::shared_ptr<QvfsxFileStore> store;
  std::shared_ptr<QvfsxPath> path;
  QvfsxFileStore::OutputStreamPtr stream;
};

// The create options a writer of `kind` makes of the write context.
std::shared_ptr<CreateFSOptions> createOptions(QvfsxWriteContext& context, Kind kind);

// The initialisation up to the created stream: 13006 without a context, 14112 "Invalid path."
// for a file name that is no valid URL (no store looked up), the registry's status without a
// store, the store's status when the create fails. 0 or -1, the failure in `ctx` (a context
// that arrives failed is replaced first).
int open(const std::shared_ptr<QvfsxClientMain>& runtime, const std::shared_ptr<QvfsxWriteContext>& context, Kind kind,
         std::shared_ptr<QvoHandleCtx>& ctx, Opened& out);

// Completes `call` with the outcome of a stream operation that ran on `fresh`: processReply with
// no bytes when it is OK, processError with its code and message otherwise. True on success.
bool complete(QvfsxClientCallBase& call, const std::shared_ptr<QvoHandleCtx>& fresh);
// Completes `call` with processError(code, message).
void refuse(QvfsxClientCallBase& call, int32_t code, const char* message);

// The data and length of a write call's request object; false (and nothing) without one.
bool bufferOf(QvfsxClientCallBase& call, char** data, int64_t* length);

// Runs `op(fresh)` on a fresh handle context and completes `call` with its outcome; a writer
// without a stream refuses the call (14001 "Backend writer is not initialized.") instead. True
// when the operation succeeded.
template <typename Stream, typename Op>
bool forward(QvfsxClientCallBase* call, const std::shared_ptr<Stream>& stream, Op&& op) {
  if (call == nullptr) return false;
  if (!stream) {
    refuse(*call, 14001, kNoStream);
    return false;
  }
  auto fresh = std::make_shared<QvoHandleCtx>();
  op(*stream, fresh);
  return complete(*call, fresh);
}

// Forwards a write call's buffer to the stream's sequential write.
template <typename Stream>
bool write(QvfsxClientCallBase* call, const std::shared_ptr<Stream>& stream) {
  return forward(call, stream, [call](Stream& s, std::shared_ptr<QvoHandleCtx>& fresh) {
    char* data = nullptr;
    int64_t length = 0;
    bufferOf(*call, &data, &length);
    s.write(fresh, data, length);
  });
}

// The stream's tell in `ctx`; -1 with 14001 in `ctx` without a stream.
template <typename Stream>
int64_t tell(const std::shared_ptr<Stream>& stream, std::shared_ptr<QvoHandleCtx>& ctx) {
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  if (!stream) {
    ctx->setError(14001, kNoStream);
    return -1;
  }
  return stream->tell(ctx);
}

}  // namespace qvfsx_backend_writer
