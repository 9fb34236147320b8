// The cache client's state of one open stream, beside the SDK's reader and writer slots: the
// backend file-store context, the parsed backend path, the cache set that governs the file, the
// path the stream was opened with (not converted) and, for a write stream, the open's request
// header. The open fills it before the stream is handed out; later stream calls only read it.
// After an open for read the reader slot holds a QvfsxReader or QvfsxDHTReader, after an open
// for write the writer slot a QvfsxWriter.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_io_context.h"

class QvfsxPath;
class QvfsxFileStoreOpContext;
class QvfsxCacheSetInfo;
class QvfsxRequestHeaderProto;

class QvfsxIOContext : public QvoIOContext {
 public:
  QvfsxIOContext() = default;
  ~QvfsxIOContext() override = default;

  // None for local and HDFS paths.
  const std::shared_ptr<QvfsxFileStoreOpContext>& getFileStoreOpContext() const { return _opContext; }
  void setFileStoreOpContext(std::shared_ptr<QvfsxFileStoreOpContext> v) { _opContext = std::move(v); }
  const std::shared_ptr<QvfsxPath>& getFsxPath() const { return _fsxPath; }
  void setFsxPath(std::shared_ptr<QvfsxPath> v) { _fsxPath = std::move(v); }
  const std::shared_ptr<QvfsxCacheSetInfo>& getCacheSet() const { return _cacheSet; }
  void setCacheSet(std::shared_ptr<QvfsxCacheSetInfo> v) { _cacheSet = std::move(v); }
  const std::shared_ptr<std::string>& getPath() const { return _path; }
  void setPath(std::shared_ptr<std::string> v) { _path = std::move(v); }
  // Set by an open for write only.
  const std::shared_ptr<QvfsxRequestHeaderProto>& getRequestHeader() const { return _header; }
  void setRequestHeader(std::shared_ptr<QvfsxRequestHeaderProto> v) { _header = std::move(v); }
  const std::shared_ptr<QvfsxRequestHeaderProto>& getHeader() const { return _header; }
  void setHeader(std::shared_ptr<QvfsxRequestHeaderProto> v) { _header = std::move(v); }

 private:
  std::shared_ptr<QvfsxFileStoreOpContext> _opContext;
  std::shared_ptr<QvfsxPath> _fsxPath;
  std::shared_ptr<QvfsxCacheSetInfo> _cacheSet;
  std::shared_ptr<std::string> _path;
  std::shared_ptr<QvfsxRequestHeaderProto> _header;
};
