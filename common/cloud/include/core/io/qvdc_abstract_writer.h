// Interface of the writers behind an object-store file opened for writing, and the data of one part
// handed to a part upload. Every operation reports through the handle context it is given; the
// calls of one stream reach its writer one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvoStoreHandleCtx;
class QvoGetFinalizeReplyResult;
class QvoIOBuffer;
struct QvdcBodyDigests;

enum QvdcUploadDataBlockType : int32_t {
  QVDC_DISK_BLOCK_TYPE = 0,   // the part's bytes are in the local part file
  QVDC_ARRAY_BLOCK_TYPE = 1,  // the part's bytes are in the IO buffer
};

class QvdcUploadDataBlock {
 public:
  QvdcUploadDataBlock(QvdcUploadDataBlockType type, std::shared_ptr<std::string> localPartFile,
                      std::shared_ptr<QvoIOBuffer> buffer)
      : _type(type), _localPartFile(std::move(localPartFile)), _buffer(std::move(buffer)) {}

  QvdcUploadDataBlockType getUploadDataBlockType() const { return _type; }
  // The staged file; for an array block the name of its spill file.
  const std::shared_ptr<std::string>& getLocalPartFile() const { return _localPartFile; }
  // The array block's buffer; null for a disk block.
  const std::shared_ptr<QvoIOBuffer>& getIOBuffer() const { return _buffer; }
  // Digests of the whole staged file taken as it was written (null when not taken), and its size.
  void setStagedDigests(std::shared_ptr<const QvdcBodyDigests> digests, int64_t size) {
    _digests = std::move(digests);
    _stagedSize = size;
  }
  // They describe `length` bytes from `offset` only when that is the whole staged file.
  std::shared_ptr<const QvdcBodyDigests> stagedDigestsOf(int64_t offset, int64_t length) const {
    return offset == 0 && length == _stagedSize ? _digests : nullptr;
  }

 private:
  QvdcUploadDataBlockType _type;
  std::shared_ptr<std::string> _localPartFile;
  std::shared_ptr<QvoIOBuffer> _buffer;
  std::shared_ptr<const QvdcBodyDigests> _digests;
  int64_t _stagedSize = -1;
};

class QvdcAbstractWriter {
 public:
  using CtxPtr = std::shared_ptr<QvoStoreHandleCtx>;
  using StrPtr = std::shared_ptr<std::string>;

  virtual void init(const CtxPtr& ctx, StrPtr path, StrPtr storageClass, StrPtr checksum2, bool createParent,
                    StrPtr uuid) = 0;
  virtual void write(const CtxPtr& ctx, const char* data, int64_t length) = 0;
  virtual void flush(const CtxPtr& ctx) {}
  virtual void directUpload(const CtxPtr& ctx, const char* data, int64_t length) {}
  // completeFile false: every part is uploaded and the upload stays open.
  virtual void close(const CtxPtr& ctx, bool completeFile) = 0;
  // Removes local staging files; safe to call more than once.
  virtual void cleanUp() = 0;
  virtual std::shared_ptr<QvoGetFinalizeReplyResult> getFinalizeReply() = 0;
  virtual ~QvdcAbstractWriter() = default;
};
