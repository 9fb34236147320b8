// The blocklet half of the distributed cache engine: makes, on every request, the per-file objects
// that read and write cached blocklets (each given the engine and the caller's context), and runs
// the synchronous blocklet cache of a list of files. It keeps no per-file state.
//
// The objects are made by the connector's makers, one call per object. An engine without a
// maker for a kind hands out none: the default makers make the distributed location fetcher, the
// distributed blocklet cache reader, the on-read and the on-write cache writers, and run the
// synchronous cache executor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QvfsxDistCacheEngine;
class QvfsxCacheConnectorOptions;
class QvfsxFileletStatusProto;
class QvfsxRequestHeaderProto;
class QvfsxReadCacheContext;
class QvfsxWriteCacheContext;
class QvfsxBlockletCacheReader;
class QvfsxBlockletLocationFetcher;
class QvfsxOnReadCacheWriter;
class QvfsxOnWriteCacheWriter;

class QvfsxDistBlockletCacheConnector {
 public:
  using EnginePtr = std::shared_ptr<QvfsxDistCacheEngine>;
  using FileList = std::vector<std::shared_ptr<QvfsxFileletStatusProto>>;
  using ReadContext = std::shared_ptr<QvfsxReadCacheContext>;
  using WriteContext = std::shared_ptr<QvfsxWriteCacheContext>;

  struct Makers {
    std::function<std::shared_ptr<QvfsxBlockletCacheReader>(const EnginePtr&, const ReadContext&)> reader;
    std::function<std::shared_ptr<QvfsxBlockletLocationFetcher>(const EnginePtr&, const ReadContext&)> fetcher;
    std::function<std::shared_ptr<QvfsxOnReadCacheWriter>(const EnginePtr&, const WriteContext&)> onReadWriter;
    std::function<std::shared_ptr<QvfsxOnWriteCacheWriter>(const EnginePtr&, const WriteContext&)> onWriteWriter;
    // The synchronous blocklet cache executor, run on the calling thread with its arguments in
    // its own order: engine, files, header, loadMemory, replica, skipCached, shouldPin, updated
    // files; 0 on success, -1 on failure.
    std::function<int32_t(const EnginePtr&, const std::shared_ptr<FileList>&,
                          const std::shared_ptr<QvfsxRequestHeaderProto>&, bool, int32_t, bool, bool,
                          const std::shared_ptr<FileList>&)>
        syncCache;
  };

  // The makers of the objects this client has.
  static Makers defaultMakers();

  QvfsxDistBlockletCacheConnector(EnginePtr engine, std::shared_ptr<QvfsxCacheConnectorOptions> options,
                                  Makers makers = defaultMakers());
  ~QvfsxDistBlockletCacheConnector();

  // A new object per call (null without its maker).
  std::shared_ptr<QvfsxBlockletCacheReader> createBlockletCacheReader(const ReadContext& context) const;
  std::shared_ptr<QvfsxBlockletLocationFetcher> createBlockletLocationFetcher(const ReadContext& context) const;
  std::shared_ptr<QvfsxOnReadCacheWriter> createOnReadCacheWriter(const WriteContext& context) const;
  std::shared_ptr<QvfsxOnWriteCacheWriter> createOnWriteCacheWriter(const WriteContext& context) const;
  // Runs the synchronous cache of the files (no list of updated files) and returns its result;
  // -1 without an executor.
  int32_t cache(const std::shared_ptr<FileList>& files, const std::shared_ptr<QvfsxRequestHeaderProto>& header,
                bool loadMemory, bool skipCached, int32_t replica, bool shouldPin) const;

  const std::shared_ptr<QvfsxCacheConnectorOptions>& getOptions() const { return _options; }

 private:
  EnginePtr _engine;
  std::shared_ptr<QvfsxCacheConnectorOptions> _options;
  Makers _makers;
};
