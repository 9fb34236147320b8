/*
 * Holds the parameters of one file write, taken over at construction, for the writers that are
 * initialized with it.
 */
#include "readwrite/qvfsx_write_context.h"

QvfsxWriteContext::QvfsxWriteContext(StrPtr path, std::shared_ptr<QvfsxInodeInfo> fileletStatus, StrPtr checksumInfo,
                                     std::shared_ptr<QvfsxRequestHeaderProto> header, int32_t createFlag,
                                     int16_t permission, bool createParent, int32_t replication, int64_t blockSize,
                                     StrPtr tmpInodeId, QvfsxWritePolicy writePolicy, int32_t replica)
    : _checksumInfo(std::move(checksumInfo)),
      _path(std::move(path)),
      _header(std::move(header)),
      _fileletStatus(std::move(fileletStatus)),
      _createFlag(createFlag),
      _permission(permission),
      _createParent(createParent),
      _replication(replication),
      _blockSize(blockSize),
      _tmpInodeId(std::move(tmpInodeId)),
      _writePolicy(writePolicy),
      _replica(replica) {}

QvfsxWriteContext::~QvfsxWriteContext() = default;

// A null checksum is replaced by an empty string on first use and kept, so the returned pointer is
// not null. The reference is to the member itself and must not outlive this object.
const QvfsxWriteContext::StrPtr& QvfsxWriteContext::getChecksumInfo() {
  if (!_checksumInfo) _checksumInfo = std::make_shared<std::string>();
  return _checksumInfo;
}
