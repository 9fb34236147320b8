// Call classes of the stream operations.
//
// A store derives its own class from each call class it offers and implements execute (and, for
// the queued and terminal stream calls and open, asyncExecute with the building blocks of
// QvoIOOperationCall). Pread, preadv and copy run on a light task of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_finalize_reply_result.h"
#include "core/qvo_io_operation_call.h"
#include "core/qvo_io_options.h"
#include "core/qvo_object_records.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_str_util.h"

class QvoIOContext;

// Options pointer and result of one call class; the store's derived call writes _result.
#define QVO_IO_CALL_MEMBERS(Class, OptionsT, ResultT, init)                                   \
 public:                                                                                      \
  explicit Class(std::shared_ptr<OptionsT> options) : _options(std::move(options)) {}         \
  Class(const Class& other) = default;                                                        \
  ~Class() override = default;                                                                \
                                                                                              \
 protected:                                                                                   \
  std::shared_ptr<OptionsT> _options;                                                         \
  ResultT _result = init;                                                                     \
                                                                                              \
 public:

// Stream calls that a store runs queued on the stream (or, for open, on a copy of its own).
#define QVO_IO_QUEUED_CALL(Class, OptionsT, ResultT, init)  \
  class Class : public QvoIOOperationCall {                 \
    QVO_IO_CALL_MEMBERS(Class, OptionsT, ResultT, init)     \
    ResultT getResult() const { return _result; }          \
  };

// Positional reads: a light task of their own for each asynchronous run.
#define QVO_IO_THREAD_CALL(Class, OptionsT, ResultT, init)                                     \
  class Class : public QvoIOOperationCall, public std::enable_shared_from_this<Class> {         \
    QVO_IO_CALL_MEMBERS(Class, OptionsT, ResultT, init)                                        \
    ResultT getResult() const { return _result; }                                              \
    /* Runs the call on a light task of its own, with the handle context stored in the call. */ \
    void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;                        \
    /* Positional reads complete like thread-run calls, not through the stream's queue. */     \
    void wait(std::shared_ptr<QvoStoreHandleCtx> ctx) override { QvoOperationCall::wait(ctx); } \
    void timeWait(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t millis) override {            \
      QvoOperationCall::timeWait(ctx, millis);                                                  \
    }                                                                                          \
    void cancel(std::shared_ptr<QvoStoreHandleCtx> ctx) override { QvoOperationCall::cancel(ctx); } \
  };

QVO_IO_QUEUED_CALL(QvoOpenCall, QvoOpenOptions, std::shared_ptr<QvoIOContext>, nullptr)
QVO_IO_QUEUED_CALL(QvoCloseCall, QvoCloseOptions, bool, false)
QVO_IO_QUEUED_CALL(QvoReadCall, QvoReadOptions, int64_t, 0)
QVO_IO_THREAD_CALL(QvoPreadCall, QvoPreadOptions, int64_t, 0)
QVO_IO_THREAD_CALL(QvoPreadvCall, QvoPreadvOptions, int64_t, 0)
QVO_IO_QUEUED_CALL(QvoWriteCall, QvoWriteOptions, int64_t, 0)
QVO_IO_QUEUED_CALL(QvoFlushCall, QvoFlushOptions, bool, false)
QVO_IO_QUEUED_CALL(QvoSeekCall, QvoSeekOptions, int64_t, 0)
QVO_IO_QUEUED_CALL(QvoTellCall, QvoTellOptions, int64_t, 0)
QVO_IO_QUEUED_CALL(QvoGetFileLengthCall, QvoGetFileLengthOptions, int64_t, 0)
QVO_IO_QUEUED_CALL(QvoGetFinalizeReplyCall, QvoGetFinalizeReplyOptions, std::shared_ptr<QvoGetFinalizeReplyResult>,
                   nullptr)

// Copy of a file: a thread-run call; its boolean result has no getter.
class QvoCopyCall : public QvoOperationCall, public std::enable_shared_from_this<QvoCopyCall> {
  QVO_IO_CALL_MEMBERS(QvoCopyCall, QvoCopyOptions, bool, false)
  // Runs the call on a light task of its own, with the handle context stored in the call.
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

#undef QVO_IO_THREAD_CALL
#undef QVO_IO_QUEUED_CALL
#undef QVO_IO_CALL_MEMBERS
