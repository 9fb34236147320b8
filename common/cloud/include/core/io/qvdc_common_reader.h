// The ranged reader of an object-store file: sequential reads through the file's read-ahead
// controller, positional reads as one ranged GET (or through read-ahead when the read profile asks
// for it), vectored reads merged into as few ranged GETs as the store's limits allow and fetched
// together. The length is the one known at open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/io/qvdc_abstract_reader.h"

class QvcomPrereadController;
class QvdcObjectHttpOptions;
class QvdcPrefetcher;
class QvdcPrereadMetrics;
class QvdcReaderContext;
class QvdcStoreConfig;

class QvdcCommonReader : public QvdcAbstractReader {
 public:
  QvdcCommonReader(std::shared_ptr<QvdcObjectHttpOptions> httpOptions, std::shared_ptr<QvdcStoreConfig> storeConfig,
                   std::shared_ptr<std::string> uuid);
  ~QvdcCommonReader() override;

  void init(const CtxPtr& ctx, std::shared_ptr<std::string> path, int64_t fileLength, bool columnar) override;
  void read(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer) override;
  void pread(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer) override;
  void preadv(const CtxPtr& ctx, RangeList& ranges) override;
  void close(const CtxPtr& ctx) override;
  int64_t updateFileSizeIfNeed(const CtxPtr& ctx, int64_t offset, int64_t length) override;

  // Adds `range` to the span [start, start + length) and its group, or refuses it when it must
  // open the next span (gap above the min seek size, or span above the max merged size).
  bool tryMergePreadRange(std::vector<std::shared_ptr<QvoPreadRange>>& group, int64_t& start, int64_t& length,
                          const std::shared_ptr<QvoPreadRange>& range) const;

  int64_t getFileLength() const { return _fileLength; }
  // The prefetcher of the current read-ahead controller (replaced when the controller is rebuilt).
  const std::shared_ptr<QvdcPrefetcher>& getPrefetcher() const { return _prefetcher; }
  const std::shared_ptr<QvdcPrereadMetrics>& getMetrics() const { return _metrics; }

 protected:
  // Which of the two readers' diagnostic lines a vectored read writes.
  enum class PreadvLog { kCommon, kAppendable };
  void doPreadv(const CtxPtr& ctx, RangeList& ranges, PreadvLog log);
  // A read-ahead controller over a new prefetcher for the current length (null when none can be
  // built: reads then go straight to the prefetcher).
  void buildController();
  void readThroughController(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer);

  std::shared_ptr<QvcomPrereadController> _controller;
  std::shared_ptr<QvdcObjectHttpOptions> _httpOptions;
  std::shared_ptr<std::string> _path;
  int64_t _fileLength = 0;
  std::shared_ptr<QvdcStoreConfig> _storeConfig;
  std::shared_ptr<QvdcReaderContext> _readerContext;
  std::shared_ptr<QvdcPrereadMetrics> _metrics;
  std::shared_ptr<std::string> _uuid;
  bool _columnar = false;
  std::shared_ptr<QvdcPrefetcher> _prefetcher;
};
