// Opens one file of a backend store through the cache client. Flags 65536 and 131072 open for
// read: the reader factory opens the file at the namespace service and builds its reader, which
// goes into the reader facade of the cache set's strategy. Any other flags open for write: the
// file is created or appended to at the namespace service (an object-store path that is not
// appended to only gets a fresh inode id), then the cache client's writer is initialised on a
// write context and goes into the writer facade. Either way the result is the stream's I/O
// context; the outcome is reported only through the handle context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "call/qvfsx_call_common.h"

class QvfsxIOContext;
class QvfsxInodeInfo;

class QvfsxOpenCall : public QvfsxCallCommon2 {
 public:
  static constexpr int32_t kReadFlags = 65536;
  static constexpr int32_t kReadFlags2 = 131072;
  static constexpr int32_t kCreateBit = 1;
  static constexpr int32_t kAppendBit = 4;
  static constexpr int32_t kReplication = 3;
  static constexpr int64_t kBlockSize = 134217728;

  QvfsxOpenCall();
  ~QvfsxOpenCall() override;

  void setPath(StrPtr v) { _path = std::move(v); }
  void setFlags(int32_t v) { _flags = v; }
  int32_t getFlags() const { return _flags; }
  void setPerm(int16_t v) { _permission = v; }
  int16_t getPerm() const { return _permission; }
  void setCreateParent(bool v) { _createParent = v; }
  void setChecksumInfo(StrPtr v) { _checksumInfo = std::move(v); }
  void setMagicWriterRealPath(StrPtr v) { _magicWriterRealPath = std::move(v); }
  void setMagicWriterDestinationKey(StrPtr v) { _magicWriterDestinationKey = std::move(v); }
  void setMagicWriterUri(StrPtr v) { _magicWriterUri = std::move(v); }
  void setIsColumnar(bool v) { _columnar = v; }

  void execute(Ctx ctx) override;
  // Read only when the handle context is OK after execute; absent when the path check failed.
  const std::shared_ptr<QvfsxIOContext>& getResult() const { return _ioContext; }

  // The steps of execute. create and append assign `inode` on success.
  void openRead(const Ctx& ctx);
  void openWrite(const Ctx& ctx);
  void create(const Ctx& ctx, std::shared_ptr<QvfsxInodeInfo>& inode);
  void append(const Ctx& ctx, std::shared_ptr<QvfsxInodeInfo>& inode);

 private:
  // The object road: a new inode named by the converted path with an id from the namespace.
  void newObjectInode(const Ctx& ctx, std::shared_ptr<QvfsxInodeInfo>& inode);

  StrPtr _path;
  int32_t _flags = 0;
  int16_t _permission = 420;
  bool _createParent = false;
  StrPtr _checksumInfo;
  StrPtr _magicWriterRealPath;
  StrPtr _magicWriterDestinationKey;
  StrPtr _magicWriterUri;
  bool _columnar = false;
  StrPtr _convertedPath;
  StrPtr _inodeId;
  std::shared_ptr<QvfsxIOContext> _ioContext;
};
