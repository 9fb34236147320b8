// What the two reader facades share: the export of a status into the caller's handle context,
// the read call of one request, the fresh header and path of a reopen, and the closing of a
// reader's stream in the open-stream registry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvoStoreHandleCtx;
class QvfsxStoreHandleCtx;
class QvfsxReaderImpl;
class QvfsxSimpleRequest;
class QvfsxBlockletReaderReadCall;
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

// Of the reader's read context: the file status's size (0 without one), its name, the backend
// path; the reader's stream id (0 when unregistered).
int64_t sizeOf(const ReaderPtr& reader);
StrPtr nameOf(const ReaderPtr& reader);
StrPtr backendPathOf(const ReaderPtr& reader);
uint64_t idOf(const ReaderPtr& reader);

// The runtime of the store context of ctx, else of the reader's read context.
std::shared_ptr<QvfsxClientMain> runtimeOf(const CtxPtr& ctx, const ReaderPtr& reader = nullptr);
std::shared_ptr<QvfsxStreamResourceManager> registryOf(const CtxPtr& ctx);

// A read call of one request to `reader`; null without a reader.
std::shared_ptr<QvfsxBlockletReaderReadCall> makeReadCall(const CtxPtr& ctx, const ReaderPtr& reader,
                                                          const std::shared_ptr<QvfsxSimpleRequest>& request,
                                                          int64_t offset, int64_t length, char* buffer,
                                                          bool positional);

// A new request header for the store of ctx.
std::shared_ptr<QvfsxRequestHeaderProto> freshHeader(const std::shared_ptr<QvfsxStoreHandleCtx>& ctx);

// Closes the reader's stream in the registry (the registry closes the reader); a reader that
// was never registered is closed directly.
void closeStream(const CtxPtr& ctx, const ReaderPtr& reader);
// The same unless the runtime has stopped (its registry closed every stream already).
void closeUnlessStopped(const CtxPtr& ctx, const ReaderPtr& reader);

}  // namespace qvfsx_reader
