// The cache engine as the runtime and the readers and writers see it: start and stop, the storage
// node list, file ids, atomic and slicelet caching, hash-ring status lookups, the factories of
// blocklet readers, location fetchers and cache writers, and the cache of a list of files. The
// distributed engine (engine/) is its one implementation.
//
// A connector makes its engines with the maker it was given: the store system hands down the
// engine factory's makers, so the runtime knows no engine but through this interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/qvfsx_cache_connector_options.h"

class QvoHandleCtx;
class QvfsxStoreConfig;
class QvfsxInodeInfo;
class QvfsxRequestHeaderProto;
class QvfsxFileletStatusProto;
class QvfsxCltAtomicCacheRequestProto;
class QvfsxCltStatusRequestProto;
class QvfsxCltLinkStatusRequestProto;
class QvfsxClientCallBase;
class QvfsxBlockletReaderReadCall;
class QvfsxReadCacheContext;
class QvfsxWriteCacheContext;
class QvfsxBlockletCacheReader;
class QvfsxBlockletLocationFetcher;
class QvfsxOnReadCacheWriter;
class QvfsxOnWriteCacheWriter;

class QvfsxCacheEngine {
 public:
  using NodeList = std::vector<std::shared_ptr<std::string>>;
  using FileList = std::vector<std::shared_ptr<QvfsxFileletStatusProto>>;

  virtual ~QvfsxCacheEngine() = default;

  // 0, or -1 when a part the options ask for could not be made (the engine stays usable).
  virtual int32_t init(std::shared_ptr<QvfsxCacheConnectorOptions> options) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  // Stores the file's id from the namespace service in `inode`; the failure otherwise.
  virtual std::shared_ptr<QvoHandleCtx> getFileId(const std::shared_ptr<QvfsxInodeInfo>& inode,
                                                  const std::shared_ptr<QvfsxRequestHeaderProto>& header) = 0;
  virtual void updateNodes(const std::shared_ptr<NodeList>& nodes) = 0;
  // Null before the first update, or when the list's lock could not be had.
  virtual std::shared_ptr<NodeList> getNodes() = 0;
  virtual std::shared_ptr<QvoHandleCtx> atomicCache(const std::shared_ptr<QvfsxCltAtomicCacheRequestProto>& request) = 0;
  // 0 when the slicelet was read into `buffer`; -1: read the backend store instead.
  virtual int32_t sliceletRead(const std::shared_ptr<QvfsxInodeInfo>& file, int64_t offset, int64_t length,
                               char* buffer) = 0;
  virtual int32_t sliceletRead(const std::shared_ptr<QvfsxInodeInfo>& file,
                               const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) = 0;
  virtual int32_t sliceletCache(const std::shared_ptr<FileList>& files,
                                const std::shared_ptr<QvfsxRequestHeaderProto>& header) = 0;
  // 0 when the status call was made on the node owning the path (its outcome in `call` and
  // `status`); -1 when no node could be chosen.
  virtual int32_t getFileStatusFromSts(const std::shared_ptr<std::string>& path,
                                       const std::shared_ptr<QvfsxCltStatusRequestProto>& request,
                                       std::shared_ptr<std::string>& status,
                                       const std::shared_ptr<QvfsxClientCallBase>& call) = 0;
  virtual int32_t getFileLinkStatusFromSts(const std::shared_ptr<std::string>& path,
                                           const std::shared_ptr<QvfsxCltLinkStatusRequestProto>& request,
                                           std::shared_ptr<std::string>& status,
                                           const std::shared_ptr<QvfsxClientCallBase>& call) = 0;
  virtual std::shared_ptr<QvfsxBlockletCacheReader> createBlockletCacheReader(
      const std::shared_ptr<QvfsxReadCacheContext>& context) = 0;
  virtual std::shared_ptr<QvfsxBlockletLocationFetcher> createBlockletLocationFetcher(
      const std::shared_ptr<QvfsxReadCacheContext>& context) = 0;
  virtual std::shared_ptr<QvfsxOnReadCacheWriter> createOnReadCacheWriter(
      const std::shared_ptr<QvfsxWriteCacheContext>& context) = 0;
  // 0 when the files' blocklets were cached, -1 otherwise.
  virtual int32_t cache(const std::shared_ptr<FileList>& files, const std::shared_ptr<QvfsxRequestHeaderProto>& header,
                        bool loadMemory, bool skipCached, int32_t replica, bool shouldPin) = 0;
  virtual std::shared_ptr<QvfsxOnWriteCacheWriter> createOnWriteCacheWriter(
      const std::shared_ptr<QvfsxWriteCacheContext>& context) = 0;
};

// How a namespace connector makes the engines of its cluster from the store settings: `dist` the
// distributed engine (initialised, never null), `local` the local engine. A maker without `dist`
// makes no engine. This system has no local engine: the engine factory's `local` reads the
// options and gives null, and the connector, which asks for one when the settings switch local
// caching on, goes on without it. The slot is where a local engine would be made.
struct QvfsxCacheEngineMaker {
  using Make = std::function<std::shared_ptr<QvfsxCacheEngine>(const std::shared_ptr<QvfsxStoreConfig>&)>;
  Make dist;
  Make local;
};
