// The cache client's state of one open stream: the path the stream was opened with, its parsed
// backend path, the backend file-store context, the cache set that governs it and, for a write
// stream, the request header. Filled by the open before the stream is handed out, then read.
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

  const std::shared_ptr<std::string>& getPath() const { return _path; }
  void setPath(std::shared_ptr<std::string> v) { _path = std::move(v); }
  const std::shared_ptr<QvfsxPath>& getFsxPath() const { return _fsxPath; }
  void setFsxPath(std::shared_ptr<QvfsxPath> v) { _fsxPath = std::move(v); }
  const std::shared_ptr<QvfsxFileStoreOpContext>& getFileStoreOpContext() const { return _opContext; }
  void setFileStoreOpContext(std::shared_ptr<QvfsxFileStoreOpContext> v) { _opContext = std::move(v); }
  const std::shared_ptr<QvfsxCacheSetInfo>& getCacheSet() const { return _cacheSet; }
  void setCacheSet(std::shared_ptr<QvfsxCacheSetInfo> v) { _cacheSet = std::move(v); }
  const std::shared_ptr<QvfsxRequestHeaderProto>& getHeader() const { return _header; }
  void setHeader(std::shared_ptr<QvfsxRequestHeaderProto> v) { _header = std::move(v); }

 private:
  std::shared_ptr<std::string> _path;
  std::shared_ptr<QvfsxPath> _fsxPath;
  std::shared_ptr<QvfsxFileStoreOpContext> _opContext;
  std::shared_ptr<QvfsxCacheSetInfo> _cacheSet;
  std::shared_ptr<QvfsxRequestHeaderProto> _header;
};
