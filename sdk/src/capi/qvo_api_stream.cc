// Stream exports: open, sequential and positional reads, writes, flush, seek, tell, file length,
// close and the finalize reply, each with its asynchronous twin (none for the finalize reply).
//
// Every export but open works on the stream of the handle context it is given (one made with
// qvo_createHandleCtx2); buffers go to the store unchanged and are never copied here.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capi/qvo_capi_checked_call.h"
#include "capi/qvo_capi_frame.h"
#include "capi/qvo_file_buffers_capi.h"
#include "capi/qvo_longs_capi.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_io_context.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_status.h"
#include "qvo_api.h"

namespace {

using qvocapi::IoContext;
using qvocapi::text;

// Expands to two arguments: QVO_IO(read) gives &QvoIOOperation::readOptions,
// &QvoIOOperation::readCall. The export sequences deduce the group, options and call types from
// this pair, so the fill lambda must take the matching options type.
#define QVO_IO(op) &QvoIOOperation::op##Options, &QvoIOOperation::op##Call

// The return type steers resultOf in the frame header: an int64_t becomes -1 after a failed run,
// while a bool passes through as the call left it.
auto callResult = [](auto& call) { return call.getResult(); };
auto noArguments = [](auto&) {};

// resultOf checks the run's status before calling this, so a failed open allocates no handle. A
// successful run without a result gives null as well.
auto ioContextHandle = [](QvoOpenCall& call) { return qvocapi::newHandleOrNull<qvo_io_context_t>(call.getResult()); };
auto finalizeReplyHandle = [](QvoGetFinalizeReplyCall& call) {
  return qvocapi::newHandleOrNull<qvo_finalize_reply_result_t>(call.getResult());
};

// The slot is looked up when the call completes, not here; without an options record or with the
// slot unset, no callback is made. If reading the result throws, the callback gets -1.
template <typename Call>
qvocapi::CompletionMaker<Call> int64Slot() {
  return qvocapi::toSlot<Call>(&QvoOptionsWithCallback::int64Callback, callResult);
}

// A bool is not replaced after a failed run, so the callback has to check the status of the
// context it receives.
template <typename Call>
qvocapi::CompletionMaker<Call> boolSlot() {
  return qvocapi::toSlot<Call>(&QvoOptionsWithCallback::boolCallback, callResult);
}

// The ranges of a vectored read, one per entry of the three host lists (copied, so the lists may
// go as soon as the export returns). Returns the refusal text when a list is missing, the sizes
// differ or are 0, or a buffer is null.
qvocapi::Refusal fillRanges(QvoPreadvOptions& record, qvo_file_buffers_t buffers, qvo_longs_t lengths,
                                      qvo_longs_t offsets) {
  if (buffers == nullptr || lengths == nullptr || offsets == nullptr) {
    return std::string("buffers or lengths or offsets is null");
  }
  const QvoFileBuffers& bufs = *qvoFileBuffersOf(buffers);
  const QvoLongs& lens = *qvoLongsOf(lengths);
  const QvoLongs& offs = *qvoLongsOf(offsets);
  const size_t n = bufs.size();
  // With 3 buffers, 3 lengths and 2 offsets this refuses, and three empty lists get the same text.
  // The loop below depends on it, because it indexes all three lists with the same i.
  if (n == 0 || lens.size() != n || offs.size() != n) {
    return std::string("buffers or lengths or offsets size is not equal");
  }
  for (size_t i = 0; i < n; ++i) {
    // Earlier ranges are already in the record at this point: with buffers[1] null, range 0 has
    // been added. buildCheckedCall then drops the call without running it.
    if (bufs[i] == nullptr) return "buffers[" + std::to_string(i) + "] is null";
    record.addRange(bufs[i], lens[i], offs[i]);
  }
  return std::nullopt;
}

// A positional read needs a buffer for the bytes it asks for.
qvocapi::Refusal fillPread(QvoPreadOptions& record, char* buffer, int64_t length, int64_t position) {
  // With a null buffer, length 0 goes through and length 10 is refused, before anything is set on
  // the record.
  if (buffer == nullptr && length > 0) return std::string("buffer is NULL");
  record.setBuf(buffer);
  record.setLength(length);
  record.setPosition(position);
  return std::nullopt;
}

}  // namespace

extern "C" {

// ---- synchronous -----------------------------------------------------------------------------------

qvo_io_context_t qvo_open(qvo_handle_ctx_t ctx, const char* path, int flags, short permission, qvo_options_t options) {
  // kNone keeps a stream the caller's context may already have out of the temporary context, as
  // this call produces a new one. The host passes the returned handle to qvo_createHandleCtx2 and
  // releases it with qvo_freeIOContext.
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_IO(open),
      [&](QvoOpenOptions& o) {
        o.setPath(text(path));
        o.setFlags(flags);
        o.setPermission(permission);
      },
      ioContextHandle, static_cast<qvo_io_context_t>(nullptr), IoContext::kNone);
}

bool qvo_close(qvo_handle_ctx_t ctx, qvo_options_t options) {
  // False is returned when the call cannot be built or something throws; after a run the call's
  // own result counts. The I/O context handle still has to be released separately.
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_IO(close), noArguments, callResult, false);
}

// Null can mean that the call was not built, that it failed, or that it succeeded without a reply;
// the status on ctx tells failure from absence.
qvo_finalize_reply_result_t qvo_getFinalizeReply(qvo_handle_ctx_t ctx, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_IO(getFinalizeReply), noArguments, finalizeReplyHandle,
                          static_cast<qvo_finalize_reply_result_t>(nullptr));
}

int64_t qvo_read(qvo_handle_ctx_t ctx, char* buffer, int64_t length, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_IO(read),
      [&](QvoReadOptions& o) {
        o.setBuf(buffer);
        o.setLength(length);
      },
      callResult, int64_t{-1});
}

// Runs the same read operation as qvo_read; only the read-fully flag on the record differs.
int64_t qvo_readFully(qvo_handle_ctx_t ctx, char* buffer, int64_t length, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_IO(read),
      [&](QvoReadOptions& o) {
        o.setBuf(buffer);
        o.setLength(length);
        o.setReadFully(true);
      },
      callResult, int64_t{-1});
}

// Refused arguments return -1 just as a failed run does, but leave 4120 and the refusal text on
// ctx.
int64_t qvo_pread(qvo_handle_ctx_t ctx, char* buffer, int64_t length, int64_t position, qvo_options_t options) {
  return qvocapi::runSyncChecked(
      QVO_CAPI_HERE, ctx, options, QVO_IO(pread),
      [&](QvoPreadOptions& o) { return fillPread(o, buffer, length, position); }, callResult, int64_t{-1});
}

int64_t qvo_preadv(qvo_handle_ctx_t ctx, qvo_file_buffers_t buffers, qvo_longs_t lengths, qvo_longs_t offsets,
                   qvo_options_t options) {
  return qvocapi::runSyncChecked(
      QVO_CAPI_HERE, ctx, options, QVO_IO(preadv),
      [&](QvoPreadvOptions& o) { return fillRanges(o, buffers, lengths, offsets); }, callResult, int64_t{-1});
}

int64_t qvo_write(qvo_handle_ctx_t ctx, const char* buffer, int64_t length, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_IO(write),
      [&](QvoWriteOptions& o) {
        o.setBuf(buffer);
        o.setLength(length);
      },
      callResult, int64_t{-1});
}

bool qvo_flush(qvo_handle_ctx_t ctx, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_IO(flush), noArguments, callResult, false);
}

int64_t qvo_seek(qvo_handle_ctx_t ctx, int64_t position, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_IO(seek), [&](QvoSeekOptions& o) { o.setPosition(position); }, callResult,
      int64_t{-1});
}

int64_t qvo_tell(qvo_handle_ctx_t ctx, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_IO(tell), noArguments, callResult, int64_t{-1});
}

int64_t qvo_getFileLength(qvo_handle_ctx_t ctx, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_IO(getFileLength), noArguments, callResult, int64_t{-1});
}

// ---- asynchronous ----------------------------------------------------------------------------------

qvo_operation_call_t qvo_openAsync(qvo_handle_ctx_t ctx, const char* path, int flags, short permission,
                                   qvo_options_t options) {
  // Returns a call that has not started: the arguments are recorded now, and the stream opens only
  // once the host performs the call. Null means it could not be built, with the reason on ctx. The
  // callback receives a new I/O context handle, or null after a failed run.
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_IO(open),
      [&](QvoOpenOptions& o) {
        o.setPath(text(path));
        o.setFlags(flags);
        o.setPermission(permission);
      },
      qvocapi::toSlot<QvoOpenCall>(&QvoOptionsWithCallback::ioContextCallback, ioContextHandle), IoContext::kNone);
}

qvo_operation_call_t qvo_closeAsync(qvo_handle_ctx_t ctx, qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_IO(close), noArguments, boolSlot<QvoCloseCall>());
}

// Only the buffer's address is recorded, so the buffer must stay allocated until the call has
// finished, well after this export returns.
qvo_operation_call_t qvo_readAsync(qvo_handle_ctx_t ctx, char* buffer, int64_t length, qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_IO(read),
      [&](QvoReadOptions& o) {
        o.setBuf(buffer);
        o.setLength(length);
      },
      int64Slot<QvoReadCall>());
}

qvo_operation_call_t qvo_readFullyAsync(qvo_handle_ctx_t ctx, char* buffer, int64_t length, qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_IO(read),
      [&](QvoReadOptions& o) {
        o.setBuf(buffer);
        o.setLength(length);
        o.setReadFully(true);
      },
      int64Slot<QvoReadCall>());
}

// The arguments are checked now, not at the start: a null buffer with a positive length gives a
// null handle, and no callback follows.
qvo_operation_call_t qvo_preadAsync(qvo_handle_ctx_t ctx, char* buffer, int64_t length, int64_t position,
                                    qvo_options_t options) {
  return qvocapi::runAsyncChecked(
      QVO_CAPI_HERE, ctx, options, QVO_IO(pread),
      [&](QvoPreadOptions& o) { return fillPread(o, buffer, length, position); }, int64Slot<QvoPreadCall>());
}

// The three lists may go once this returns, but the buffers they name must last until the call has
// finished.
qvo_operation_call_t qvo_preadvAsync(qvo_handle_ctx_t ctx, qvo_file_buffers_t buffers, qvo_longs_t lengths,
                                     qvo_longs_t offsets, qvo_options_t options) {
  return qvocapi::runAsyncChecked(
      QVO_CAPI_HERE, ctx, options, QVO_IO(preadv),
      [&](QvoPreadvOptions& o) { return fillRanges(o, buffers, lengths, offsets); }, int64Slot<QvoPreadvCall>());
}

// The bytes are read from the host's buffer when the call runs, so they must stay in place and
// unchanged until it completes.
qvo_operation_call_t qvo_writeAsync(qvo_handle_ctx_t ctx, const char* buffer, int64_t length, qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_IO(write),
      [&](QvoWriteOptions& o) {
        o.setBuf(buffer);
        o.setLength(length);
      },
      int64Slot<QvoWriteCall>());
}

qvo_operation_call_t qvo_flushAsync(qvo_handle_ctx_t ctx, qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_IO(flush), noArguments, boolSlot<QvoFlushCall>());
}

qvo_operation_call_t qvo_seekAsync(qvo_handle_ctx_t ctx, int64_t position, qvo_options_t options) {
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_IO(seek), [&](QvoSeekOptions& o) { o.setPosition(position); },
      int64Slot<QvoSeekCall>());
}

// Tell and file length take the callback context only when the Int64 slot is already set.
qvo_operation_call_t qvo_tellAsync(qvo_handle_ctx_t ctx, qvo_options_t options) {
  // runAsync has already put the caller's context on the call, and this step overrides it. With a
  // callback context set but no Int64 slot, the call ends up with a null context, even if the slot
  // is filled later. The call is still unstarted, so nothing reads the context meanwhile.
  return qvocapi::contextOnlyWithSlot(
      qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_IO(tell), noArguments, int64Slot<QvoTellCall>()), options,
      &QvoOptionsWithCallback::int64Callback);
}

// Same treatment as in qvo_tellAsync; a null handle from a call that could not be built passes
// straight through.
qvo_operation_call_t qvo_getFileLengthAsync(qvo_handle_ctx_t ctx, qvo_options_t options) {
  return qvocapi::contextOnlyWithSlot(qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_IO(getFileLength),
                                                        noArguments, int64Slot<QvoGetFileLengthCall>()),
                                      options, &QvoOptionsWithCallback::int64Callback);
}

// Drops the host's reference only and issues no close call; the object lives on while something
// else still holds it.
void qvo_freeIOContext(qvo_io_context_t ioContext) { qvocapi::freeHandle<QvoIOContext>(ioContext); }

}  // extern "C"
