// The reader of objects that may grow while open: as the common reader, but a read that reaches
// past the known length first looks the object's length up (at most once per refresh interval)
// and rebuilds read-ahead when the length changed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/io/qvdc_common_reader.h"

class QvdcAppendableReader : public QvdcCommonReader {
 public:
  // Seconds since the epoch.
  using Clock = std::function<int64_t()>;

  // An interval of 0 or less refreshes whenever a read needs it. A null clock is the wall clock.
  QvdcAppendableReader(std::shared_ptr<QvdcObjectHttpOptions> httpOptions,
                       std::shared_ptr<QvdcStoreConfig> storeConfig, int32_t refreshIntervalSeconds,
                       std::shared_ptr<std::string> uuid, Clock clock = nullptr);
  ~QvdcAppendableReader() override;

  void read(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer) override;
  void pread(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer) override;
  void preadv(const CtxPtr& ctx, RangeList& ranges) override;
  // The length after a refresh when the known one does not cover [offset, offset + length); 0 when
  // the path does not parse (the parse error stays in ctx). A failed lookup is silent.
  int64_t updateFileSizeIfNeed(const CtxPtr& ctx, int64_t offset, int64_t length) override;

 private:
  int32_t _refreshInterval;
  int64_t _lastRefreshTime;
  Clock _clock;
};
