// The output stream of the object store: picks one writer from the open options (flushable, else
// appendable, else magic, else the multipart writer) and keeps the stream position in front of it.
// With a flush interval configured, writes flush the writer once the interval has passed. Seek and
// positional writes are refused (4001): a stream on the object store only appends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/qvo_writer.h"

class QvdcAbstractWriter;
class QvdcObjectHttpOptions;
class QvdcStoreConfig;

class QvdcWriterImpl {
 public:
  using CtxPtr = std::shared_ptr<QvoStoreHandleCtx>;
  using Clock = std::function<int64_t()>;  // wall-clock milliseconds

  QvdcWriterImpl(std::shared_ptr<QvdcAbstractWriter> writer, int64_t position, int32_t flushInterval,
                 Clock clock = nullptr);
  virtual ~QvdcWriterImpl();

  void init(const CtxPtr& ctx, std::shared_ptr<std::string> path, std::shared_ptr<std::string> storageClass,
            std::shared_ptr<std::string> checksum, bool createParent, std::shared_ptr<std::string> uuid);
  void write(const CtxPtr& ctx, const char* data, int64_t length);
  void flush(const CtxPtr& ctx) { doFlush(ctx); }
  void cleanUp();
  int64_t tell() const { return _position; }
  int64_t getCurrentTime() const;
  const std::shared_ptr<QvdcAbstractWriter>& getWriter() const { return _writer; }

 private:
  void doFlush(const CtxPtr& ctx);

  Clock _clock;
  int64_t _lastFlushTime;
  int32_t _flushInterval;
  int64_t _position;
  std::shared_ptr<QvdcAbstractWriter> _writer;
};

class QvdcWriter : public QvoWriter {
 public:
  struct Options {
    std::shared_ptr<QvdcObjectHttpOptions> httpOptions;
    std::shared_ptr<QvdcStoreConfig> storeConfig;
    int64_t largePartThreshold = 0;
    int64_t estimatedMaxFileLength = 0;
    int64_t startPosition = 0;
    uint64_t initialCrc64 = 0;
    bool magic = false;
    bool flushable = false;
    bool appendable = false;
    bool appendState = false;
    bool forbidOverwrite = false;
    std::shared_ptr<std::string> path;
    std::shared_ptr<std::string> storageClass;
    std::shared_ptr<std::string> checksum;
    bool createParent = false;
    std::shared_ptr<std::string> uuid;
    std::shared_ptr<std::string> magicRealPath;
    std::shared_ptr<std::string> magicDestinationKey;
    std::shared_ptr<std::string> magicUri;
  };

  explicit QvdcWriter(const Options& options, QvdcWriterImpl::Clock clock = nullptr);
  ~QvdcWriter() override;

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx);
  void write(std::shared_ptr<QvoStoreHandleCtx> ctx, const char* buffer, int64_t length) override;
  // Refused with 4001: the position of an object stream only moves by writing.
  void seek(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t position) override;
  void write(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t offset, const char* buffer, int64_t length) override;
  void directUpload(std::shared_ptr<QvoStoreHandleCtx> ctx, const char* buffer, int64_t length) override;
  void flush(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  void close(std::shared_ptr<QvoStoreHandleCtx> ctx, bool completeFile) override;
  void cleanUp() override;
  // The position; after a close that failed, -1 with the writer's failure.
  int64_t tell(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  void getFinalizeReply(std::shared_ptr<QvoStoreHandleCtx> ctx,
                        std::shared_ptr<QvoGetFinalizeReplyResult>& result) override;

  const Options& getOptions() const { return _options; }
  const std::shared_ptr<QvdcAbstractWriter>& getWriter() const;

 private:
  // After a failed append: 4115 "Writer has already failed" in ctx, true.
  bool refuseAfterFailedAppend(const std::shared_ptr<QvoStoreHandleCtx>& ctx) const;

  Options _options;
  std::shared_ptr<QvdcWriterImpl> _impl;
  bool _closeRan = false;
  // An append of the appendable writer failed: every later write, flush and close fails.
  bool _appendFailed = false;
};
