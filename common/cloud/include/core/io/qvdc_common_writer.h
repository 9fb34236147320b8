// The multipart writer of the object store. Bytes are staged in blocklets of a fixed size (local
// files, or IO-buffer pages with array blocks); every full blocklet becomes the next part of a
// multipart upload, uploaded in the background by the stream's part-upload group. At close a file
// that never filled a blocklet is sent with one PutObject; otherwise the last blocklet becomes the
// last part and the upload is completed, or, without completion, left open with its parts listed
// in the finalize reply. On the vendor store the CRC-64 of every byte written is compared with the
// store's.
//
// A writer that failed stays failed (4115 "Writer has already failed"). An upload that cannot be
// completed is aborted: a failed part or completion, a failed or abandoned close, a writer
// destroyed without close. A failed close and a writer destroyed without close remove what
// they staged. A completed object whose CRC-64
// differs from the bytes written is deleted and the mismatch reported (1005).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/io/qvdc_abstract_writer.h"

class QvdcBlockletWriter;
struct QvdcBodyDigests;
class QvdcObjectHttpOptions;
class QvdcStoreConfig;
class QvdcUploadTaskGroup;

class QvdcCommonWriter : public QvdcAbstractWriter {
 public:
  static constexpr int64_t kDefaultBlockletSize = 8388608;

  struct QvdcDirectUploadRequest {
    QvdcDirectUploadRequest(const char* d, int64_t n) : data(d), size(n) {}
    QvdcDirectUploadRequest(StrPtr file, int64_t n, uint64_t off) : size(n), localFile(std::move(file)), offset(off) {}
    const char* data = nullptr;
    int64_t size = 0;
    StrPtr localFile;
    uint64_t offset = 0;
    std::shared_ptr<const QvdcBodyDigests> digests;  // of the whole body, taken as it was staged
  };

  QvdcCommonWriter(std::shared_ptr<QvdcObjectHttpOptions> options, std::shared_ptr<QvdcStoreConfig> config,
                   int64_t largePartThreshold, int64_t estimatedMaxFileLength, bool forbidOverwrite);
  QvdcCommonWriter(std::shared_ptr<QvdcObjectHttpOptions> options, std::shared_ptr<QvdcStoreConfig> config,
                   int64_t largePartThreshold, int64_t estimatedMaxFileLength)
      : QvdcCommonWriter(std::move(options), std::move(config), largePartThreshold, estimatedMaxFileLength, false) {}
  ~QvdcCommonWriter() override;

  void init(const CtxPtr& ctx, StrPtr path, StrPtr storageClass, StrPtr checksum2, bool createParent,
            StrPtr uuid) override;
  void write(const CtxPtr& ctx, const char* data, int64_t length) override;
  void flush(const CtxPtr& ctx) override {}
  void directUpload(const CtxPtr& ctx, const char* data, int64_t length) override;
  void close(const CtxPtr& ctx, bool completeFile) override;
  void cleanUp() override;
  std::shared_ptr<QvoGetFinalizeReplyResult> getFinalizeReply() override;

  static int64_t getQvdcBlockletSize(int64_t configured, int64_t estimatedMaxFileLength);
  // A stream uuid usable in staging file names: 36 characters, hex digits and hyphens in the
  // 8-4-4-4-12 form.
  static bool isUuidForm(const StrPtr& uuid);

  const std::shared_ptr<QvdcObjectHttpOptions>& GetOptions() const { return _options; }
  const StrPtr& GetUploadId() const { return _uploadId; }
  uint64_t GetClientCrc64() const { return _clientCrc64; }
  const std::shared_ptr<QvdcStoreConfig>& GetStoreConfig() const { return _config; }

  // Aborts an upload the writer left open (after a close without completion); the abort's status
  // goes into ctx.
  void abortUpload(const CtxPtr& ctx);

  int64_t getBlockletSize() const { return _blockletSize; }
  bool hasFailed() const { return _failed; }
  const std::shared_ptr<QvdcUploadTaskGroup>& getUploadTaskGroup() const { return _group; }
  // Staging directories in use (the private directory of each configured one that is usable).
  std::vector<std::string> getStagingDirs() const;

 private:
  void initTempWriter(const CtxPtr& ctx);
  StrPtr getLocalPath(size_t index);
  void doWrite(const CtxPtr& ctx, const char* data, int64_t chunk);
  void submitTask(const CtxPtr& ctx);
  void tryToInitUploadId(const CtxPtr& ctx);
  void tryDirectUpload(const CtxPtr& ctx, const std::shared_ptr<QvdcDirectUploadRequest>& request);
  void waitForAllPartUploaded(const CtxPtr& ctx);
  void flushAllMultipartUploadParts(const CtxPtr& ctx);
  void tryToAbortUploadId(const CtxPtr& ctx);
  void closeWriter(const CtxPtr& ctx, bool completeFile);
  void closeSmallFile(const CtxPtr& ctx);
  // Close failed with a multipart upload open: abort it, keeping ctx's status.
  void abortAfterFailure(const CtxPtr& ctx);
  // A stored object whose CRC-64 is not the bytes written must not stay as if good.
  void deleteCorruptObject(const char* what);
  bool crcCheckEnabled() const;
  void setFailed(const CtxPtr& ctx, int32_t code, const std::string& message);

  std::shared_ptr<QvdcObjectHttpOptions> _options;
  std::shared_ptr<QvdcStoreConfig> _config;
  int64_t _blockletSize = kDefaultBlockletSize;
  int32_t _maxPendingUploads = 10;
  int64_t _largePartThreshold;
  int64_t _estimatedMaxFileLength;
  std::shared_ptr<std::vector<StrPtr>> _tmpDirs;
  StrPtr _path;
  StrPtr _fullPath;
  StrPtr _bucket;
  StrPtr _objectKey;
  StrPtr _tmpFilePrefix;
  StrPtr _storageClass;
  StrPtr _checksum2;
  StrPtr _uploadId;
  StrPtr _localPath;
  bool _useArrayBlocks = false;
  std::shared_ptr<QvdcBlockletWriter> _currentBlocklet;
  // Closes the current blocklet and lets it go; its staged digests stay in _stagedDigests.
  int32_t closeBlocklet();
  std::shared_ptr<const QvdcBodyDigests> _stagedDigests;
  bool _directUploaded = false;
  int64_t _blockletCount = 0;
  int64_t _blockletBytes = 0;
  int64_t _totalBytes = 0;
  uint64_t _clientCrc64 = 0;
  bool _failed = false;
  std::shared_ptr<QvdcUploadTaskGroup> _group;
  std::shared_ptr<QvoGetFinalizeReplyResult> _finalizeReply;
  bool _createParent = false;
  bool _forbidOverwrite = false;
  StrPtr _uuid;
  // The multipart upload reached an end: completed, aborted, or deliberately left open.
  bool _uploadSettled = false;
  bool _abortTried = false;  // an abort of the upload was sent (it may have failed)
  // A small-file close or a direct upload stored the object.
  bool _objectStored = false;
  // A close succeeded: a later one changes nothing.
  bool _closed = false;
};
