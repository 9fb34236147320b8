// Helpers shared by the convenience classes: statuses of their own, C options records made from
// per-call options, and the unwrapping of the C interface's result handles.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/qvo_options.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "qvo_api.h"

namespace qvoconv {

inline constexpr int32_t kInvalidValue = 4120;
inline constexpr int32_t kBadState = 1002;
inline constexpr int32_t kNoContext = 1006;

// The status of a handle context: its code and a copy of its message (empty when it has none).
std::shared_ptr<QvoStatus> convertQvoCtx2Status(void* ctx);
// The string's text, or null for a null pointer.
const char* c_str_safe(const QvoSharedString& s);

inline std::shared_ptr<QvoStatus> status(int32_t code, const char* message) {
  return std::make_shared<QvoStatus>(code, std::make_shared<std::string>(message));
}

// A new C options record holding every entry of `options` (none for a null pointer).
void* newCOptions(const std::shared_ptr<QvoOptions>& options);

// QvoPtrHelper::castToPtrAndFree: a null handle leaves `out` as it is; otherwise `out` shares the
// record the handle holds and the holder is released.
template <typename T>
bool castToPtrAndFree(void* handle, std::shared_ptr<T>& out) {
  if (handle == nullptr) return false;
  auto* holder = static_cast<std::shared_ptr<T>*>(handle);
  out = *holder;
  delete holder;
  return true;
}

// A text result of the C interface: copied into `out` and released; null leaves `out` as it is.
void takeText(char* text, QvoSharedString& out);

// An open file of the C interface; its handle is released with the last holder, so an operation
// still running keeps it. The file is closed once: by its stream, or by the system's destroy while
// the stream still has it open; every later close answers how that one went.
struct IoContext {
  void* handle = nullptr;
  explicit IoContext(void* h) : handle(h) {}
  ~IoContext();
  IoContext(const IoContext&) = delete;
  IoContext& operator=(const IoContext&) = delete;

  // Closes the file through a handle context of the store, or answers a copy of the first close's
  // status. 1006 when no handle context can be made (the file stays open).
  std::shared_ptr<QvoStatus> close(void* storeHandle);
  // A copy of the status of the close that ran; null while the file is open.
  std::shared_ptr<QvoStatus> closeStatus();

 private:
  std::mutex mutex_;
  std::shared_ptr<QvoStatus> closed_;
};

// The close of a stream that was closed before: the failure of its file's close, which sticks,
// else a default status (code 0, no message).
std::shared_ptr<QvoStatus> closedAgain(const std::shared_ptr<IoContext>& file);

inline constexpr const char* kSystemClosed = "QvoFileSystem is already closed!";
inline constexpr const char* kSystemEmpty = "QvoSystem is empty!";
inline constexpr const char* kMayBeClosed = "FileSystem may have already been closed!";
inline constexpr const char* kNoStreamContext = "qvo_createHandleCtx2 error, ctx is null!";

// Runs `operation` with a new handle context bound to the store and the open file (none for a null
// file handle) and answers the context's status; 1006 when no context can be made.
template <typename Fn>
std::shared_ptr<QvoStatus> onStreamContext(void* storeHandle, void* ioHandle, Fn&& operation);

}  // namespace qvoconv

template <typename Fn>
std::shared_ptr<QvoStatus> qvoconv::onStreamContext(void* storeHandle, void* ioHandle, Fn&& operation) {
  void* ctx = qvo_createHandleCtx2(storeHandle, ioHandle);
  if (ctx == nullptr) return status(kNoContext, kNoStreamContext);
  operation(ctx);
  std::shared_ptr<QvoStatus> result = convertQvoCtx2Status(ctx);
  qvo_freeHandleCtx(ctx);
  return result;
}
