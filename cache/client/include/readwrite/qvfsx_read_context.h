// The state of one file opened for reading through the cache, shared by every reader of that
// open: the runtime, the open's request header, the file's status, the blocklet geometry, the
// cache set's read-cache replica count, the flags, and the file's backend path with its backend
// context. It is also the road to the backend for blocklets the cache does not hold: one backend
// input stream, opened on the first backend read and kept until the context goes.
//
// Everything but the backend stream and the object context is fixed at construction. Backend
// reads may come from several threads at once: the stream is opened once under a mutex, reads
// run outside it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "fbproto/qvfsx_records_proto.h"

class QvfsxClientMain;
class QvfsxInodeInfo;
class QvfsxRequestHeaderProto;
class QvfsxFileStoreOpContext;
class QvfsxFileStoreInputStream;
class QvfsxFileStore;
class QvfsxPath;
class QvoHandleCtx;

class QvfsxReadContext {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using CtxPtr = std::shared_ptr<QvoHandleCtx>;

  // Formats the backend path of the status's name through the runtime's backend service, which
  // also makes the object context for object-store and data-lake paths. An unformattable name
  // leaves the backend path absent: every backend read then fails with 14112.
  QvfsxReadContext(std::shared_ptr<QvfsxClientMain> runtime, StrPtr name, std::shared_ptr<QvfsxInodeInfo> status,
                   bool remoteStoreOnly, bool dataVerify, std::shared_ptr<QvfsxRequestHeaderProto> header,
                   QvfsxWritePolicy writePolicy, int32_t replica, bool columnar);
  // Closes the backend stream when it was opened.
  virtual ~QvfsxReadContext();

  QvfsxReadContext(const QvfsxReadContext&) = delete;
  QvfsxReadContext& operator=(const QvfsxReadContext&) = delete;

  const std::shared_ptr<QvfsxClientMain>& getMain() const { return _runtime; }
  const std::shared_ptr<QvfsxInodeInfo>& getFileletStatus() const { return _status; }
  const std::shared_ptr<QvfsxRequestHeaderProto>& getHeader() const { return _header; }
  const StrPtr& getBackendPath() const { return _backendPath; }
  int32_t getBufferSize() const { return _bufferSize; }
  int64_t getBlockletSize() const { return _blockletSize; }
  bool getDataVerify() const { return _dataVerify; }
  int32_t getReplica() const { return _replica; }
  bool isRemoteStoreOnly() const { return _remoteStoreOnly; }
  bool isColumnar() const { return _columnar; }
  QvfsxWritePolicy getWritePolicy() const { return _writePolicy; }
  // Set by the reader factory before the context is handed to a reader.
  void setObjectContext(std::shared_ptr<QvfsxFileStoreOpContext> context);
  std::shared_ptr<QvfsxFileStoreOpContext> getObjectContext() const;

  const StrPtr& getBlobId() const { return _fileId; }
  // The file id, "-" and the index in decimal.
  StrPtr getBlockletId(int32_t index) const;

  // Opens the backend stream unless it is open; the outcome, with internal codes. A failed open
  // is tried again by the next call.
  CtxPtr openStream();
  // Reads exactly `length` bytes at the file position into `buffer` (the outcome in a fresh
  // context, with internal codes).
  CtxPtr preadBackend(char* buffer, int64_t position, int64_t length);
  // The same at `offset` inside blocklet `index`: file position index * blocklet size + offset.
  CtxPtr readBackend(char* buffer, int32_t index, int64_t offset, int64_t length);
  // The file's length as the backend store reports it now (the outcome, with internal codes;
  // `length` is set only on success).
  CtxPtr getBackendLength(int64_t& length) const;

 private:
  // The backend store of the backend path; null with the failure in the returned context.
  CtxPtr backendStore(std::shared_ptr<QvfsxPath>& path, std::shared_ptr<QvfsxFileStore>& store) const;

  StrPtr _fileId;
  bool _remoteStoreOnly;
  std::shared_ptr<QvfsxFileStoreInputStream> _stream;  // atomic loads and stores
  std::mutex _streamMutex;
  StrPtr _backendPath;
  std::shared_ptr<QvfsxClientMain> _runtime;
  StrPtr _name;
  std::shared_ptr<QvfsxInodeInfo> _status;
  std::shared_ptr<QvfsxRequestHeaderProto> _header;
  std::shared_ptr<QvfsxFileStoreOpContext> _objectContext;  // atomic loads and stores
  bool _dataVerify;
  int32_t _bufferSize = 0;
  QvfsxWritePolicy _writePolicy;
  int32_t _replica;
  bool _columnar;
  int64_t _blockletSize = 0;
};
