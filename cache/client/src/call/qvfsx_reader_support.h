// What the two reader facades share: the export of a status into the caller's handle context,
// the read call of one request, the fresh header and path of a reopen, and the closing of a
// reader's stream in the open-stream registry.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class QvoStoreHandleCtx;
class QvfsxStoreHandleCtx;
class QvfsxReaderImpl;
class QvfsxRequestHeaderProto;
class QvfsxClientMain;
class QvfsxStreamResourceManager;

namespace qvfsx_reader {

using StrPtr = std::shared_ptr<std::string>;
using CtxPtr = std::shared_ptr<QvoStoreHandleCtx>;
using ReaderPtr = std::shared_ptr<QvfsxReaderImpl>;

inline StrPtr text(const char* s) { return std::make_shared<std::string>(s); }

// offset + length, saturated at the largest offset.
int64_t endOf(int64_t offset, int64_t length);

// Exports an internal code into ctx: 0 clears it; a network code gives 2000 "ErrorCode=<code>,
// ErrorMsg: <message>", any other loses 10000.
void exportStatus(const CtxPtr& ctx, int32_t code, const StrPtr& message);

// A read of a negative length (4120 "Invalid argument.", count untouched) or of none (count 0)
// is decided without the reader: true then.
bool decidedWithoutReading(const CtxPtr& ctx, int64_t length, int64_t& count);

// Of the reader's read context: the file status's size (0 without one), its name, the backend
// path; the reader's stream id (0 when unregistered).
int64_t sizeOf(const ReaderPtr& reader);
StrPtr nameOf(const ReaderPtr& reader);
StrPtr backendPathOf(const ReaderPtr& reader);
uint64_t idOf(const ReaderPtr& reader);

// The runtime of the store context of ctx, else of the reader's read context.
std::shared_ptr<QvfsxClientMain> runtimeOf(const CtxPtr& ctx, const ReaderPtr& reader = nullptr);
std::shared_ptr<QvfsxStreamResourceManager> registryOf(const CtxPtr& ctx);

// One read request.
struct ReadRequest {
  int64_t offset = 0;
  int64_t length = 0;
  char* buffer = nullptr;
  bool positional = false;
  bool fully = false;
  StrPtr fileName;  // set on the call when present
  // The stream's closed flag, tested under `readerMutex`: a read that a close overtook is refused.
  const std::atomic<bool>* closed = nullptr;
};

// Hands one request to the reader in `slot` and waits for it, with no time limit: the request
// gets the header of the reader's read context and is handed over under `readerMutex`, the wait
// runs outside it; a close holds `readerMutex` while it closes the reader. The outcome is exported into ctx (13008 without a reader); the result is the
// bytes the reader reports it copied (-1 when it reports none).
int64_t runRead(const CtxPtr& ctx, const ReaderPtr& slot, std::mutex& readerMutex, const ReadRequest& r);

// A new request header for the store of ctx.
std::shared_ptr<QvfsxRequestHeaderProto> freshHeader(const std::shared_ptr<QvfsxStoreHandleCtx>& ctx);

// Closes the reader's stream in the registry (the registry closes the reader); a reader that
// was never registered is closed directly.
void closeStream(const CtxPtr& ctx, const ReaderPtr& reader);
// The same unless the runtime has stopped (its registry closed every stream already).
void closeUnlessStopped(const CtxPtr& ctx, const ReaderPtr& reader);

}  // namespace qvfsx_reader
