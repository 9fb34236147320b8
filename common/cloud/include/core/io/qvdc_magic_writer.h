// The writer of magic-committer paths: the data goes by multipart upload to the destination (the
// real path) and the upload is left open. At close the upload is described in a pending-commit
// record, stored as "<magic path>.pending" beside a zero-length marker at the magic path, or, with
// the in-memory tracker, handed out in the finalize reply. When the record cannot be stored the
// upload is aborted, since no committer would ever learn of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/io/qvdc_abstract_writer.h"

class QvdcCommonWriter;
class QvdcObjectHttpOptions;
class QvdcStoreConfig;

class QvdcMagicWriter : public QvdcAbstractWriter {
 public:
  QvdcMagicWriter(std::shared_ptr<QvdcObjectHttpOptions> options, std::shared_ptr<QvdcStoreConfig> config,
                  int64_t largePartThreshold, int64_t estimatedMaxFileLength, StrPtr realPath, StrPtr destinationKey,
                  StrPtr uri);
  ~QvdcMagicWriter() override;

  void init(const CtxPtr& ctx, StrPtr path, StrPtr storageClass, StrPtr checksum2, bool createParent,
            StrPtr uuid) override;
  void write(const CtxPtr& ctx, const char* data, int64_t length) override;
  void flush(const CtxPtr& ctx) override;
  void directUpload(const CtxPtr& ctx, const char* data, int64_t length) override;
  void close(const CtxPtr& ctx, bool completeFile) override;
  void cleanUp() override;
  std::shared_ptr<QvoGetFinalizeReplyResult> getFinalizeReply() override;

  const StrPtr& getRealPath() const { return _realPath; }
  const StrPtr& getDestinationKey() const { return _destinationKey; }
  const StrPtr& getUri() const { return _uri; }
  const std::shared_ptr<QvdcCommonWriter>& getCommonWriter() const { return _commonWriter; }

 private:
  void genMagicPath(const CtxPtr& ctx);
  void magicCommit(const CtxPtr& ctx);
  void magicCommitPath(const CtxPtr& ctx, const StrPtr& path, const char* data, int64_t length);
  void setHoderFileLength(const CtxPtr& ctx, const StrPtr& path, int64_t length);

  std::shared_ptr<QvdcCommonWriter> _commonWriter;
  StrPtr _holderPath;
  StrPtr _realPath;
  StrPtr _destinationKey;
  StrPtr _uri;
  std::shared_ptr<QvoGetFinalizeReplyResult> _finalizeReply;
  StrPtr _uuid;
};
