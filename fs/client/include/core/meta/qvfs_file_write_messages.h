// Messages of the write path and of the block and lease operations: one request (the body
// document of the call) and one response (the results read from the reply) per operation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/meta/qvfs_message_bases.h"

class QvfsExtendedBlock;
class QvfsDeltaBlockInfo;
class QvfsFileStatus;
class QvfsLocatedBlock;
class QvfsLocatedBlocksInfo;
class QvfsToken;
class QvoConcatSource;

// ---- requests ----

class QvfsAddBlockRequest : public QvfsHttpRequest {
 public:
  QvfsAddBlockRequest();
  ~QvfsAddBlockRequest() override;
  const QvoSharedString& getBlock() const { return _block; }
  void setBlock(QvoSharedString v) { _block = std::move(v); }
  const std::shared_ptr<QvfsExtendedBlock>& getPrevious() const { return _previous; }
  void setPrevious(std::shared_ptr<QvfsExtendedBlock> v) { _previous = std::move(v); }
  int64_t getFileId() const { return _fileId; }
  void setFileId(int64_t v) { _fileId = v; }
  // -1 until set; a request whose backend type was never set is not sent.
  int32_t getBackendType() const { return _backendType.value_or(-1); }
  void setBackendType(int32_t v) { _backendType = v; }
  void prepareRequest();

 private:
  QvoSharedString _block = QvoStrUtil::toPtr();
  std::shared_ptr<QvfsExtendedBlock> _previous;
  int64_t _fileId = 0;
  std::optional<int32_t> _backendType;
};

class QvfsAppendFileRequest : public QvfsHttpRequest {
 public:
  QvfsAppendFileRequest();
  ~QvfsAppendFileRequest() override;
  void setFlag(int32_t v) { _flag = v; }
  void prepareRequest();

 private:
  int32_t _flag = -1;
};

class QvfsCompleteFileRequest : public QvfsHttpRequest {
 public:
  QvfsCompleteFileRequest();
  ~QvfsCompleteFileRequest() override;
  const std::shared_ptr<QvfsExtendedBlock>& getBlock() const { return _block; }
  void setBlock(std::shared_ptr<QvfsExtendedBlock> v) { _block = std::move(v); }
  int64_t getFileId() const { return _fileId; }
  void setFileId(int64_t v) { _fileId = v; }
  void prepareRequest();

 private:
  std::shared_ptr<QvfsExtendedBlock> _block;
  int64_t _fileId = 0;
};

class QvfsConcatFileRequest : public QvfsHttpRequest {
 public:
  using Sources = std::shared_ptr<std::vector<std::shared_ptr<QvoConcatSource>>>;
  QvfsConcatFileRequest();
  ~QvfsConcatFileRequest() override;
  const Sources& getSources() const { return _sources; }
  void setSources(Sources v) { _sources = std::move(v); }
  void addSource(std::shared_ptr<QvoConcatSource> source);
  void prepareRequest();

 private:
  Sources _sources;
};

class QvfsCreateFileRequest : public QvfsHttpRequest {
 public:
  QvfsCreateFileRequest();
  ~QvfsCreateFileRequest() override;
  const QvoSharedString& getFlag() const { return _flag; }
  void setFlag(QvoSharedString v) { _flag = std::move(v); }
  int64_t getBlockSize() const { return _blockSize; }
  void setBlockSize(int64_t v) { _blockSize = v; }
  int32_t getReplication() const { return _replication; }
  void setReplication(int32_t v) { _replication = v; }
  bool getCreateParent() const { return _createParent; }
  void setCreateParent(bool v) { _createParent = v; }
  const QvoSharedString& getPermission() const { return _permission; }
  void setPermission(QvoSharedString v) { _permission = std::move(v); }
  void prepareRequest();

 private:
  int64_t _blockSize = 0;
  QvoSharedString _flag;
  int32_t _replication = 0;
  bool _createParent = true;
  QvoSharedString _permission;
};

// Delta-file block allocation and completion carry the same fields.
class QvfsDeltaBlocksRequest : public QvfsHttpRequest {
 public:
  using Blocks = std::shared_ptr<std::vector<std::shared_ptr<QvfsDeltaBlockInfo>>>;
  ~QvfsDeltaBlocksRequest() override;
  const Blocks& getBlocks() const { return _blocks; }
  void setBlocks(Blocks v) { _blocks = std::move(v); }
  int64_t getFileId() const { return _fileId; }
  void setFileId(int64_t v) { _fileId = v; }
  int64_t getDeltaGeneration() const { return _deltaGeneration; }
  void setDeltaGeneration(int64_t v) { _deltaGeneration = v; }
  void prepareRequest();

 protected:
  explicit QvfsDeltaBlocksRequest(const char* requestType);

 private:
  int64_t _fileId = 0;
  int64_t _deltaGeneration = 0;
  Blocks _blocks;
};

class QvfsDeltaAddBlockRequest : public QvfsDeltaBlocksRequest {
 public:
  QvfsDeltaAddBlockRequest();
  ~QvfsDeltaAddBlockRequest() override;
};

class QvfsDeltaCompleteFileRequest : public QvfsDeltaBlocksRequest {
 public:
  QvfsDeltaCompleteFileRequest();
  ~QvfsDeltaCompleteFileRequest() override;
};

class QvfsFallocateInnerRequest : public QvfsHttpRequest {
 public:
  QvfsFallocateInnerRequest();
  ~QvfsFallocateInnerRequest() override;
  int64_t getOffset() const { return _offset; }
  void setOffset(int64_t v) { _offset = v; }
  int64_t getLength() const { return _length; }
  void setLength(int64_t v) { _length = v; }
  int32_t getFlag() const { return _flag; }
  void setFlag(int32_t v) { _flag = v; }
  void prepareRequest();

 private:
  int64_t _offset = 0;
  int64_t _length = 0;
  int32_t _flag = 0;
};

class QvfsFsyncFileRequest : public QvfsHttpRequest {
 public:
  QvfsFsyncFileRequest();
  ~QvfsFsyncFileRequest() override;
  int64_t getFileId() const { return _fileId; }
  void setFileId(int64_t v) { _fileId = v; }
  int64_t getLastBlockLength() const { return _lastBlockLength; }
  void setLastBlockLength(int64_t v) { _lastBlockLength = v; }
  void prepareRequest();

 private:
  int64_t _fileId = 0;
  int64_t _lastBlockLength = -1;
};

class QvfsGetBlockLocationsRequest : public QvfsHttpRequest {
 public:
  QvfsGetBlockLocationsRequest();
  ~QvfsGetBlockLocationsRequest() override;
  int64_t getOffset() const { return _offset; }
  void setOffset(int64_t v) { _offset = v; }
  int64_t getLength() const { return _length; }
  void setLength(int64_t v) { _length = v; }
  void prepareRequest();

 private:
  int64_t _offset = 0;
  int64_t _length = 0;
};

class QvfsIsFileClosedInnerRequest : public QvfsPathRequest {
 public:
  QvfsIsFileClosedInnerRequest();
  ~QvfsIsFileClosedInnerRequest() override;
};

class QvfsRecoveryLeaseRequest : public QvfsHttpRequest {
 public:
  QvfsRecoveryLeaseRequest();
  ~QvfsRecoveryLeaseRequest() override;
  void prepareRequest();
};

class QvfsRenewLeaseRequest : public QvfsHttpRequest {
 public:
  QvfsRenewLeaseRequest();
  ~QvfsRenewLeaseRequest() override;
  void prepareRequest();
};

class QvfsTruncateFileRequest : public QvfsHttpRequest {
 public:
  QvfsTruncateFileRequest();
  ~QvfsTruncateFileRequest() override;
  // -1 until set; a request whose size was never set is not sent.
  int64_t getSize() const { return _size.value_or(-1); }
  void setSize(int64_t v) { _size = v; }
  void prepareRequest();

 private:
  std::optional<int64_t> _size;
};

// ---- responses ----

// The responses whose reply carries nothing to read.
class QvfsDeltaAddBlockResponse : public QvfsHttpResponse {
 public:
  ~QvfsDeltaAddBlockResponse() override;
};
class QvfsFallocateInnerResponse : public QvfsHttpResponse {
 public:
  ~QvfsFallocateInnerResponse() override;
};
class QvfsFsyncFileResponse : public QvfsHttpResponse {
 public:
  ~QvfsFsyncFileResponse() override;
};

class QvfsCompleteFileResponse : public QvfsResultResponse {
 public:
  ~QvfsCompleteFileResponse() override;
};
class QvfsConcatFileResponse : public QvfsResultResponse {
 public:
  ~QvfsConcatFileResponse() override;
};
class QvfsDeltaCompleteFileResponse : public QvfsResultResponse {
 public:
  ~QvfsDeltaCompleteFileResponse() override;
};
class QvfsIsFileClosedInnerResponse : public QvfsResultResponse {
 public:
  ~QvfsIsFileClosedInnerResponse() override;
};
class QvfsRecoveryLeaseResponse : public QvfsResultResponse {
 public:
  ~QvfsRecoveryLeaseResponse() override;
};

// The result is set by the caller; the reply is not read.
class QvfsRenewLeaseResponse : public QvfsHttpResponse {
 public:
  ~QvfsRenewLeaseResponse() override;
  bool getResult() const { return _result; }
  void setResult(bool v) { _result = v; }

 private:
  bool _result = false;
};

class QvfsTruncateFileResponse : public QvfsResultResponse {
 public:
  ~QvfsTruncateFileResponse() override;
  bool getTruncateResult() const { return _truncateResult; }
  void setTruncateResult(bool v) { _truncateResult = v; }
  QvfsStatusPtr parseXml() override;

 private:
  bool _truncateResult = false;
};

class QvfsAddBlockResponse : public QvfsHttpResponse {
 public:
  ~QvfsAddBlockResponse() override;
  const std::shared_ptr<QvfsExtendedBlock>& getExtendedBlock() const { return _extendedBlock; }
  void setExtendedBlock(std::shared_ptr<QvfsExtendedBlock> v) { _extendedBlock = std::move(v); }
  const std::shared_ptr<QvfsToken>& getBlockToken() const { return _blockToken; }
  void setBlockToken(std::shared_ptr<QvfsToken> v) { _blockToken = std::move(v); }
  // Meaningful only after a successful parse.
  int64_t getStartOffset() const { return _startOffset; }
  void setStartOffset(int64_t v) { _startOffset = v; }
  QvfsStatusPtr parseXml() override;

 private:
  std::shared_ptr<QvfsExtendedBlock> _extendedBlock;
  std::shared_ptr<QvfsToken> _blockToken;
  int64_t _startOffset = -1;
};

class QvfsAppendFileResponse : public QvfsHttpResponse {
 public:
  QvfsAppendFileResponse();
  ~QvfsAppendFileResponse() override;
  const std::shared_ptr<QvfsFileStatus>& getFileStatus() const { return _fileStatus; }
  void setFileStatus(std::shared_ptr<QvfsFileStatus> v) { _fileStatus = std::move(v); }
  const std::shared_ptr<QvfsLocatedBlock>& getLastBlock() const { return _lastBlock; }
  void setLastBlock(std::shared_ptr<QvfsLocatedBlock> v) { _lastBlock = std::move(v); }
  QvfsStatusPtr parseXml() override;

 private:
  std::shared_ptr<QvfsFileStatus> _fileStatus;
  std::shared_ptr<QvfsLocatedBlock> _lastBlock;
};

class QvfsCreateFileResponse : public QvfsFileStatusResponse {
 public:
  ~QvfsCreateFileResponse() override;
};

class QvfsGetBlockLocationsResponse : public QvfsHttpResponse {
 public:
  ~QvfsGetBlockLocationsResponse() override;
  const std::shared_ptr<QvfsLocatedBlocksInfo>& getBlocks() const { return _blocks; }
  void setBlocks(std::shared_ptr<QvfsLocatedBlocksInfo> v) { _blocks = std::move(v); }
  QvfsStatusPtr parseXml() override;

 private:
  std::shared_ptr<QvfsLocatedBlocksInfo> _blocks;
};
