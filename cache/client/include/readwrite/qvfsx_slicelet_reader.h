// The inner reader of a file whose cache set uses the hash-ring strategy. It asks the cache
// engine for the whole 1 MiB slicelet holding the requested offset (from the slicelet's first
// byte), which the storage node the ring gives returns in one reply, keeps it and copies the asked
// bytes out of it; a file of at most one slicelet is fetched once and then served from memory. A
// copy never runs past the end of the held slicelet: a range that goes on into the next slicelet
// takes the rest from that one, fetched in turn. When the ring cannot serve (no engine, no ring,
// no node, a failed request) the read goes to the backend through the read context; a status the
// open made up (size -1) then takes the file's size from the backend.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "readwrite/qvfsx_inner_reader.h"

class QvfsxClientMain;
class QvfsxCacheEngine;
class QvfsxInodeInfo;

class QvfsxSliceletReader final : public QvfsxInnerReader {
 public:
  static constexpr int64_t kSliceletSize = 1048576;

  explicit QvfsxSliceletReader(std::shared_ptr<QvfsxClientMain> main);
  ~QvfsxSliceletReader();

  // Always 0.
  int init(std::shared_ptr<QvfsxReadContext> context, std::shared_ptr<QvoHandleCtx> ctx) override;
  // Bytes-read in the call: the count copied, or -1 at the end of the file. A negative offset or
  // length fails with 14120 "Invalid argument.".
  void pread(std::shared_ptr<QvfsxBlockletReaderReadCall> call) override;
  // As pread; with the read-fully flag a range not wholly inside the file fails with 13005
  // "Reach EOF".
  void read(std::shared_ptr<QvfsxBlockletReaderReadCall> call) override;
  void close() override {}
  bool shouldFlip() override { return false; }
  // 0 when 0 <= position <= file size, else -1; stores nothing.
  int seek(int position) override;

  int64_t getFileSize() const;

 private:
  enum class Op { kRead, kPread };
  // The held slicelet as one read sees it.
  struct Held {
    std::shared_ptr<const std::string> data;
    int64_t offset = 0;  // file offset of its first byte
    int64_t fileSize = 0;
    bool backend = false;
    int64_t end() const { return offset + (data ? static_cast<int64_t>(data->size()) : 0); }
    bool covers(int64_t at) const { return data && at >= offset && at < end(); }
  };

  void serve(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call, Op op);
  // Fetches the slicelet of `position` while one is needed; 0, or the failed fetch's result.
  int readSmallFile(int64_t position);
  // Fetches the slicelet holding `position` and holds it; 0, or the engine's failure.
  int fetchSlicelet(int64_t position);
  int readSlicelet(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call);
  // The file's size from the backend, for a status the open made up (size unknown) when the ring
  // cannot serve; held is read again. False, with the call failed, when the backend cannot tell.
  bool learnBackendSize(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call, Held& held);
  // Reads bytes [copied, count) of the call's range from the backend and completes the call.
  void readFromBackend(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call, int64_t offset, int64_t count,
                       int64_t copied);
  Held heldLocked() const;

  bool _fetchNeeded = true;
  std::shared_ptr<QvfsxClientMain> _main;
  std::shared_ptr<QvfsxReadContext> _readContext;
  std::shared_ptr<QvfsxCacheEngine> _engine;
  std::shared_ptr<QvfsxInodeInfo> _fileStatus;
  int64_t _fileSize = 0;
  int64_t _sliceletSize = kSliceletSize;
  std::shared_ptr<const std::string> _heldSlicelet;
  int64_t _heldOffset = 0;  // file offset of the held slicelet's first byte
  mutable std::mutex _mutex;
  bool _servedByBackend = false;
};
