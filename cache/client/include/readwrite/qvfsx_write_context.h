// What a cache writer needs to write one file opened for writing: the file as its filelet status
// names it, its inode, the open's request header, flags, permission and backend settings, the
// inode id its upload is registered under, and the cache set's write policy and replica count.
// Built by the open; the writers fill the backend path, the close and flush calls read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fbproto/qvfsx_records_proto.h"

class QvfsxInodeInfo;
class QvfsxRequestHeaderProto;
class QvfsxFileStoreOpContext;

class QvfsxWriteContext {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvfsxWriteContext(StrPtr path, std::shared_ptr<QvfsxInodeInfo> fileletStatus, StrPtr checksumInfo,
                    std::shared_ptr<QvfsxRequestHeaderProto> header, int32_t createFlag, int16_t permission,
                    bool createParent, int32_t replication, int64_t blockSize, StrPtr tmpInodeId,
                    QvfsxWritePolicy writePolicy, int32_t replica);
  virtual ~QvfsxWriteContext();

  // Never absent: an absent checksum text is replaced by an empty one, which is kept.
  const StrPtr& getChecksumInfo();
  const StrPtr& getMagicWriterRealPath() const { return _magicWriterRealPath; }
  void setMagicWriterRealPath(StrPtr v) { _magicWriterRealPath = std::move(v); }
  const StrPtr& getMagicWriterDestinationKey() const { return _magicWriterDestinationKey; }
  void setMagicWriterDestinationKey(StrPtr v) { _magicWriterDestinationKey = std::move(v); }
  const StrPtr& getMagicWriterUri() const { return _magicWriterUri; }
  void setMagicWriterUri(StrPtr v) { _magicWriterUri = std::move(v); }
  // The open's append bit; the writers take the append bit from the create flag.
  void setAppend(bool v) { _append = v; }
  bool isAppend() const { return _append; }
  const StrPtr& getPath() const { return _path; }
  const std::shared_ptr<QvfsxRequestHeaderProto>& getHeader() const { return _header; }
  const std::shared_ptr<QvfsxInodeInfo>& getFileletStatus() const { return _fileletStatus; }
  const StrPtr& getBackendPath() const { return _backendPath; }
  void setBackendPath(StrPtr v) { _backendPath = std::move(v); }
  const std::shared_ptr<QvfsxFileStoreOpContext>& getObjectContext() const { return _objectContext; }
  void setObjectContext(std::shared_ptr<QvfsxFileStoreOpContext> v) { _objectContext = std::move(v); }
  int32_t getCreateFlag() const { return _createFlag; }
  int16_t getPermission() const { return _permission; }
  bool isCreateParent() const { return _createParent; }
  int32_t getReplication() const { return _replication; }
  int64_t getBlockSize() const { return _blockSize; }
  const StrPtr& getTmpInodeId() const { return _tmpInodeId; }
  QvfsxWritePolicy getWritePolicy() const { return _writePolicy; }
  int32_t getReplica() const { return _replica; }

 private:
  StrPtr _checksumInfo;
  StrPtr _magicWriterRealPath;
  StrPtr _magicWriterDestinationKey;
  StrPtr _magicWriterUri;
  bool _append = false;
  StrPtr _path;
  std::shared_ptr<QvfsxRequestHeaderProto> _header;
  std::shared_ptr<QvfsxInodeInfo> _fileletStatus;
  StrPtr _backendPath;
  std::shared_ptr<QvfsxFileStoreOpContext> _objectContext;
  int32_t _createFlag;
  int16_t _permission;
  bool _createParent;
  int32_t _replication;
  int64_t _blockSize;
  StrPtr _tmpInodeId;
  QvfsxWritePolicy _writePolicy;
  int32_t _replica;
};
