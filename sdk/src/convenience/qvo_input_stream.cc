/*
 * Reads one file of a QvoSystem through the C interface. open() takes the system over and keeps
 * the file handle in _io; later operations go through guarded(), which tests stream and system,
 * counts itself in both and runs the C call on a context for the store and the file. Refusals come
 * back as a status, except in getFileLength(), which answers -1. close() raises _closing first, so
 * new operations are refused while it waits a limited time for those already inside.
 */
#include "qvo_input_stream.h"

#include <chrono>
#include <thread>

#include "convenience/qvo_convenience_call.h"
#include "convenience/qvo_system_store.h"
#include "qvo_api.h"

using qvoconv::c_str_safe;
using qvoconv::kBadState;
using qvoconv::kInvalidValue;
using qvoconv::status;

namespace {

constexpr int32_t kReadFlag = 0x10000;
constexpr int16_t kOpenPermission = 0777;
constexpr const char* kAlreadyClosed = "InputStream is already closed!";

}  // namespace

QvoInputStream::EntranceCounter::EntranceCounter(QvoInputStream* stream) : _stream(stream) {
  _stream->_entrance.fetch_add(1);
}

QvoInputStream::EntranceCounter::~EntranceCounter() { _stream->_entrance.fetch_sub(1); }

QvoInputStream::QvoInputStream() = default;

QvoInputStream::~QvoInputStream() {
  // The file is closed while the system still has its store; destroying an owned system comes
  // after it.
  if (_io != nullptr) {
    if (!_closed.load()) close();
    _io.reset();
  }
  if (_ownsSystem && _system != nullptr) {
    _system->destroy();
    _system.reset();
  }
  _options.reset();
}

QvoStatusPtr QvoInputStream::open(std::shared_ptr<QvoSystem> system, const QvoSharedString& path,
                                  QvoOptionsPtr options, bool ownsSystem) {
  if (path == nullptr || path->empty()) return status(kInvalidValue, "path is empty!");
  // Refused before the stream takes the system over: a second open would drop the open file
  // without closing it, and a stream never opens again once its close began.
  if (_closing.load()) return status(kBadState, kAlreadyClosed);
  if (_io != nullptr) return status(kBadState, "InputStream is already open!");
  _system = std::move(system);
  _ownsSystem = ownsSystem;
  _options = options != nullptr ? std::move(options) : std::make_shared<QvoOptions>();
  // This copy is declared before enterSystem and so outlives it, which keeps the system alive
  // until its count is lowered again.
  std::shared_ptr<QvoSystem> sys = _system;
  if (sys == nullptr) return status(kBadState, qvoconv::kSystemEmpty);
  // Count first, test second: destroy() sets _closed and then reads the count, so this call either
  // sees the flag or is seen by the wait.
  QvoSystem::EntranceCounter enterSystem(sys.get());
  if (sys->_closed.load()) return status(kBadState, qvoconv::kSystemClosed);
  EntranceCounter enterStream(this);
  // Tested again because close() may have begun between the first test and the counting.
  if (_closing.load()) return status(kBadState, kAlreadyClosed);
  std::shared_ptr<QvoSystem::Store> store = sys->store();
  if (store == nullptr) return status(kBadState, qvoconv::kMayBeClosed);
  return qvoconv::onStreamContext(store->handle, nullptr, [&](void* ctx) {
    void* opts = qvoconv::newCOptions(_options);
    void* io = qvo_open(ctx, c_str_safe(path), kReadFlag, kOpenPermission, opts);
    // When qvo_open gives null, _io stays null, so the stream still counts as not open and open()
    // can be tried again.
    if (io != nullptr) {
      _io = std::make_shared<qvoconv::IoContext>(io);
      // Registered so that the system's destroy() can close the file if the stream still has it
      // open.
      sys->addOpenFile(_io);
    }
    qvo_freeOptions(opts);
  });
}

template <typename Fn>
QvoStatusPtr QvoInputStream::guarded(Fn&& operation) {
  // The local reference keeps the handle alive during the C call, whatever happens to _io
  // meanwhile.
  std::shared_ptr<qvoconv::IoContext> io = _io;
  if (io == nullptr) return status(kBadState, "InputStream is not open!");
  if (_closed.load()) return status(kBadState, "InputStream is closed!");
  std::shared_ptr<QvoSystem> sys = _system;
  if (sys == nullptr) return status(kBadState, qvoconv::kSystemEmpty);
  QvoSystem::EntranceCounter enterSystem(sys.get());
  if (sys->_closed.load()) return status(kBadState, qvoconv::kSystemClosed);
  EntranceCounter enterStream(this);
  if (_closing.load()) return status(kBadState, kAlreadyClosed);
  std::shared_ptr<QvoSystem::Store> store = sys->store();
  if (store == nullptr) return status(kBadState, qvoconv::kMayBeClosed);
  return qvoconv::onStreamContext(store->handle, io->handle, std::forward<Fn>(operation));
}

QvoStatusPtr QvoInputStream::read(char* buffer, int64_t length, int64_t& bytesRead) {
  // bytesRead is written only inside the operation, so a refused call leaves the caller's value as
  // it was.
  return guarded([&](void* ctx) { bytesRead = qvo_read(ctx, buffer, length, nullptr); });
}

QvoStatusPtr QvoInputStream::pread(int64_t position, char* buffer, int64_t length, int64_t& bytesRead) {
  if (position < 0) return status(kInvalidValue, "position is negative!");
  if (length < 0) return status(kInvalidValue, "size is negative!");
  return guarded([&](void* ctx) { bytesRead = qvo_pread(ctx, buffer, length, position, nullptr); });
}

QvoStatusPtr QvoInputStream::preadv(std::vector<char*>& buffers, std::vector<int64_t>& lengths,
                                    std::vector<int64_t>& positions, int64_t& bytesRead) {
  return guarded([&](void* ctx) { bytesRead = qvo_preadv(ctx, &buffers, &lengths, &positions, nullptr); });
}

QvoStatusPtr QvoInputStream::readFully(char* buffer, int64_t length) {
  if (length < 0) return status(kInvalidValue, "size is negative!");
  return guarded([&](void* ctx) { qvo_readFully(ctx, buffer, length, nullptr); });
}

QvoStatusPtr QvoInputStream::seek(int64_t position) {
  if (position < 0) return status(kInvalidValue, "position is negative!");
  return guarded([&](void* ctx) { qvo_seek(ctx, position, nullptr); });
}

QvoStatusPtr QvoInputStream::tell(int64_t& position) {
  return guarded([&](void* ctx) { position = qvo_tell(ctx, nullptr); });
}

int64_t QvoInputStream::getFileLength() {
  std::shared_ptr<QvoSystem> sys = _system;
  if (sys == nullptr) return -1;
  QvoSystem::EntranceCounter enterSystem(sys.get());
  if (sys->_closed.load()) return -1;
  std::shared_ptr<QvoSystem::Store> store = sys->store();
  if (store == nullptr) return -1;
  EntranceCounter enterStream(this);
  if (_closing.load() || _closed.load()) return -1;
  std::shared_ptr<qvoconv::IoContext> io = _io;
  if (io == nullptr) return -1;
  // This method has no status to return, so it makes its own context instead of using guarded(),
  // and has to free it before returning.
  void* ctx = qvo_createHandleCtx2(store->handle, io->handle);
  if (ctx == nullptr) return -1;
  int64_t length = qvo_getFileLength(ctx, nullptr);
  qvo_freeHandleCtx(ctx);
  return length;
}

QvoStatusPtr QvoInputStream::close() {
  _closing.store(true);
  // Each round sleeps 10 ms, so 50 rounds would give up after about half a second and close even
  // with an operation still inside.
  for (int32_t round = 0; _entrance.load() > 0 && round < _drainRounds; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (_closed.load()) return qvoconv::closedAgain(_io);
  // The false keeps this close out of the system's count, so destroy() does not wait for it.
  // _closed is set by the callback, only once the file counts as closed.
  return QvoSystem::closeStreamFile(_system, _io, false, [this] { _closed.store(true); });
}
