/*
 * Writes one file of a QvoSystem through the C interface. open() fetches the handle into _io, and
 * write, seek, flush and tell pass through guarded(), which tests the stream, and then onSystem(),
 * which enters the system and runs the C call on a fresh context. Unlike the input stream, a
 * closed stream can be opened again, and it keeps its earlier state until the new file is there.
 * It has no count of its own operations, so close() does not wait for them.
 */
#include "qvo_output_stream.h"

#include "convenience/qvo_convenience_call.h"
#include "convenience/qvo_system_store.h"
#include "qvo_api.h"

using qvoconv::c_str_safe;
using qvoconv::kBadState;
using qvoconv::kInvalidValue;
using qvoconv::status;

namespace {

constexpr int32_t kReadFlag = 0x10000;

}  // namespace

QvoOutputStream::QvoOutputStream() = default;

QvoOutputStream::~QvoOutputStream() {
  if (_io != nullptr) {
    if (!_closed) close();
    _io.reset();
  }
  if (_ownsSystem && _system != nullptr) {
    _system->destroy();
    _system.reset();
  }
  _options.reset();
}

QvoStatusPtr QvoOutputStream::open(std::shared_ptr<QvoSystem> system, const QvoSharedString& path, int32_t flags,
                                   int16_t permission, bool createParent, QvoOptionsPtr options, bool ownsSystem) {
  if (path == nullptr || path->empty()) return status(kInvalidValue, "path is empty!");
  // The test is for equality: 0x10000 alone is refused, while other values go on to qvo_open.
  if (flags == kReadFlag) return status(kInvalidValue, "it's not an open flag for OutputStream!");
  // A second open would drop the open file without closing it.
  if (_io != nullptr && !_closed) return status(kBadState, "OutputStream is already open!");
  // A closed stream keeps its system, options and file until it has opened the next one; a new
  // stream takes them over before its tests.
  const bool reopening = _closed;
  // On a new stream the system is taken over even if a later test refuses, so an owned system is
  // then destroyed with the stream. A refusal above this point leaves it with the caller.
  if (!reopening) {
    _system = system;
    _ownsSystem = ownsSystem;
    _options = options != nullptr ? options : std::make_shared<QvoOptions>();
  }
  if (system == nullptr) return status(kBadState, qvoconv::kSystemEmpty);
  QvoSystem::EntranceCounter enterSystem(system.get());
  if (system->_closed.load()) return status(kBadState, qvoconv::kSystemClosed);
  std::shared_ptr<QvoSystem::Store> store = system->store();
  if (store == nullptr) return status(kBadState, "QvoSystem is not inited yet!");
  QvoOptionsPtr streamOptions = _options;
  if (reopening) streamOptions = options != nullptr ? options : std::make_shared<QvoOptions>();
  // createParent travels as an option. If the caller passed options, it is written into that
  // shared object and stays there after the call.
  streamOptions->setBool("QVO_CREATE_OPTS_IS_CREATE_PARENT", createParent);
  return qvoconv::onStreamContext(store->handle, _io == nullptr ? nullptr : _io->handle, [&](void* ctx) {
    void* opts = qvoconv::newCOptions(streamOptions);
    void* io = qvo_open(ctx, c_str_safe(path), flags, permission, opts);
    qvo_freeOptions(opts);
    // Returning here leaves _closed, _io and the earlier system untouched, so a failed reopening
    // keeps the stream closed.
    if (io == nullptr) return;
    // The earlier file of a closed stream was closed already; the new one is written and closed.
    _io = std::make_shared<qvoconv::IoContext>(io);
    system->addOpenFile(_io);
    _closed = false;
    if (reopening) {
      _system = system;
      _ownsSystem = ownsSystem;
      _options = streamOptions;
    }
  });
}

// Runs `operation` with a handle context of the stream, inside the system.
template <typename Fn>
QvoStatusPtr QvoOutputStream::onSystem(Fn&& operation) {
  std::shared_ptr<QvoSystem> sys = _system;
  if (sys == nullptr) return status(kBadState, qvoconv::kSystemEmpty);
  QvoSystem::EntranceCounter enterSystem(sys.get());
  if (sys->_closed.load()) return status(kBadState, qvoconv::kSystemClosed);
  std::shared_ptr<QvoSystem::Store> store = sys->store();
  if (store == nullptr) return status(kBadState, qvoconv::kMayBeClosed);
  // _io can be null here, because getFinalizeReply() comes in without the tests of guarded(); the
  // context is then made without a file.
  std::shared_ptr<qvoconv::IoContext> io = _io;
  return qvoconv::onStreamContext(store->handle, io == nullptr ? nullptr : io->handle, std::forward<Fn>(operation));
}

template <typename Fn>
QvoStatusPtr QvoOutputStream::guarded(Fn&& operation) {
  // Adds the stream's own tests to onSystem(), for operations that need an open file.
  if (_io == nullptr) return status(kBadState, "OutputStream is not open!");
  if (_closed) return status(kBadState, "OutputStream is closed!");
  return onSystem(std::forward<Fn>(operation));
}

QvoStatusPtr QvoOutputStream::write(const char* buffer, int64_t length) {
  return guarded([&](void* ctx) { qvo_write(ctx, buffer, length, nullptr); });
}

QvoStatusPtr QvoOutputStream::seek(int64_t position) {
  if (position < 0) return status(kInvalidValue, "position is negative!");
  return guarded([&](void* ctx) { qvo_seek(ctx, position, nullptr); });
}

QvoStatusPtr QvoOutputStream::flush() {
  return guarded([&](void* ctx) { qvo_flush(ctx, nullptr); });
}

// Has no C call of its own: sync and flush have the same effect here.
QvoStatusPtr QvoOutputStream::sync() { return flush(); }

QvoStatusPtr QvoOutputStream::tell(int64_t& position) {
  return guarded([&](void* ctx) { position = qvo_tell(ctx, nullptr); });
}

QvoStatusPtr QvoOutputStream::getFinalizeReply(std::shared_ptr<QvoGetFinalizeReplyResult>& result) {
  // Uses onSystem() rather than guarded(), so the reply can also be asked for after close().
  return onSystem([&](void* ctx) { qvoconv::castToPtrAndFree(qvo_getFinalizeReply(ctx, nullptr), result); });
}

QvoStatusPtr QvoOutputStream::close() {
  if (_closed) return qvoconv::closedAgain(_io);
  // The true counts this close in the system, so destroy() waits for it within its limit. _closed
  // changes only through the callback, so a close that did not take effect can be tried again.
  return QvoSystem::closeStreamFile(_system, _io, true, [this] { _closed = true; });
}
