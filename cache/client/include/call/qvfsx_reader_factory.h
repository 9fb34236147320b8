// The open of a file for reading through the cache: the file's status from the open-object call,
// directories refused, the read context, the outer reader chosen by the cache set's read policy
// (the peer-to-peer reader for P2P, the cache reader otherwise), registered in the runtime's
// open-stream registry and initialised. A failed open leaves no stream registered.
#pragma once

#include <memory>
#include <string>

class QvfsxStoreHandleCtx;
class QvfsxRequestHeaderProto;
class QvfsxReaderImpl;

class QvfsxReaderFactory {
 public:
  static constexpr int32_t kDirectory = 14119;

  // The ready reader of `path` (converted backend form), opened with the file-store context,
  // parsed path and cache set of ctx's I/O context; null with the internal code and message in
  // ctx on failure.
  static std::shared_ptr<QvfsxReaderImpl> create(const std::shared_ptr<QvfsxStoreHandleCtx>& ctx,
                                                 const std::shared_ptr<std::string>& path,
                                                 const std::shared_ptr<QvfsxRequestHeaderProto>& header, bool columnar);
};
