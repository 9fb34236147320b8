// The writer of streams whose bytes must be in the store after every flush. It writes through a
// multipart writer; a flush (and close) completes the object. The next write starts over: the
// stored object is copied into a private local staging file, a new multipart writer uploads those
// bytes again and then the new ones. The object changes only at a flush or a close. A flush or
// close that fails fails the writer: every later call answers 4115, so a retried flush or a close
// never reports bytes stored that are not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/io/qvdc_abstract_writer.h"

class QvdcCommonWriter;
class QvdcObjectHttpOptions;
class QvdcStoreConfig;

class QvdcFlushableWriter : public QvdcAbstractWriter {
 public:
  QvdcFlushableWriter(std::shared_ptr<QvdcObjectHttpOptions> options, std::shared_ptr<QvdcStoreConfig> config,
                      int64_t largePartThreshold, int64_t estimatedMaxFileLength, int64_t existingLength);
  ~QvdcFlushableWriter() override;

  void init(const CtxPtr& ctx, StrPtr path, StrPtr storageClass, StrPtr checksum2, bool createParent,
            StrPtr uuid) override;
  void write(const CtxPtr& ctx, const char* data, int64_t length) override;
  void flush(const CtxPtr& ctx) override;
  void directUpload(const CtxPtr& ctx, const char* data, int64_t length) override;
  void close(const CtxPtr& ctx, bool completeFile) override;
  void cleanUp() override;
  std::shared_ptr<QvoGetFinalizeReplyResult> getFinalizeReply() override;

  int64_t getLength() const { return _length; }
  bool isFlushed() const { return _flushed; }

  // A local copy of the stored object; null with the status in ctx.
  StrPtr readToLocal(const CtxPtr& ctx);
  StrPtr getLocalPath(size_t index);

 private:
  void restage(const CtxPtr& ctx);
  std::shared_ptr<QvdcCommonWriter> newCommonWriter() const;

  std::shared_ptr<QvdcObjectHttpOptions> _options;
  std::shared_ptr<QvdcStoreConfig> _config;
  int64_t _blockletSize;
  int64_t _largePartThreshold;
  int64_t _estimatedMaxFileLength;
  std::shared_ptr<std::vector<StrPtr>> _tmpDirs;
  StrPtr _path;
  StrPtr _storageClass;
  StrPtr _checksum2;
  bool _createParent = false;
  int64_t _length;
  std::shared_ptr<QvdcCommonWriter> _commonWriter;
  bool _flushed = false;
  bool _failed = false;
  StrPtr _uuid;
};
