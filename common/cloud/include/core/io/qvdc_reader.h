// The reader of an object-store file opened for reading: picks the common or the appendable
// reader, keeps the stream position and the known length, validates arguments, refreshes the
// length before each read and seek, clips reads at the end and reports the end of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_reader.h"

class QvdcAbstractReader;
class QvdcObjectHttpOptions;
class QvdcStoreConfig;

class QvdcReaderImpl {
 public:
  using CtxPtr = std::shared_ptr<QvoStoreHandleCtx>;
  using RangeList = std::vector<std::shared_ptr<QvoPreadRange>>;

  explicit QvdcReaderImpl(std::shared_ptr<QvdcAbstractReader> reader);

  // True when ctx is OK after the concrete reader's init.
  bool init(const CtxPtr& ctx, std::shared_ptr<std::string> path, int64_t fileLength, bool columnar);
  void read(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer, int64_t& bytesRead);
  void pread(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer, int64_t& bytesRead);
  void preadv(const CtxPtr& ctx, RangeList& ranges, int64_t& bytesRead);
  void readFully(const CtxPtr& ctx, int64_t length, char* buffer);
  void seek(const CtxPtr& ctx, int64_t offset);
  void close(const CtxPtr& ctx);
  int64_t getFileLength() const { return _fileLength; }
  int64_t tell() const { return _position; }
  int64_t getPosition() const { return _position; }
  const std::shared_ptr<QvdcAbstractReader>& getReader() const { return _reader; }

 private:
  void refreshLength(const CtxPtr& ctx, int64_t offset, int64_t length);
  // Checks the arguments and the length; false when the read ends here (bytesRead or ctx set).
  bool startRead(const CtxPtr& ctx, int64_t offset, int64_t length, int64_t& bytesRead);
  void doRead(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer, bool positional);
  void doPreadv(const CtxPtr& ctx, RangeList& ranges);

  int64_t _position = 0;
  int64_t _fileLength = 0;
  std::shared_ptr<QvdcAbstractReader> _reader;
};

class QvdcReader : public QvoReader {
 public:
  struct Options {
    std::shared_ptr<QvdcObjectHttpOptions> httpOptions;
    std::shared_ptr<QvdcStoreConfig> storeConfig;
    bool isAppendable = false;
    std::shared_ptr<std::string> path;
    int64_t fileLength = 0;
    int32_t fileStatusInterval = -1;
    std::shared_ptr<std::string> uuid;
    bool isColumnar = false;
  };

  explicit QvdcReader(Options options);
  // A reader over a concrete reader made by the caller.
  QvdcReader(Options options, std::shared_ptr<QvdcAbstractReader> reader);
  ~QvdcReader() override;

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx);
  void pread(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t offset, int64_t length, char* buffer,
             int64_t& bytesRead) override;
  void preadv(std::shared_ptr<QvoStoreHandleCtx> ctx, std::vector<std::shared_ptr<QvoPreadRange>>& ranges,
              int64_t& bytesRead) override;
  void readFully(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t length, char* buffer) override;
  void read(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t length, char* buffer, int64_t& bytesRead) override;
  void seek(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t position) override;
  void close(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  int64_t getFileLength(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  int64_t tell(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  const std::shared_ptr<QvdcReaderImpl>& getImpl() const { return _impl; }

 private:
  Options _options;
  std::shared_ptr<QvdcReaderImpl> _impl;
};
