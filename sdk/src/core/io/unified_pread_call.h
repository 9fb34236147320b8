// Positional and vectored reads on a stream opened through the unified store. They never use or
// move the stream position and run, when asynchronous, on a light task of their own.
//
// Positional reads can be served from a one-block cache kept in the stream's UnifiedIOContext,
// enabled per scheme by "fs.<scheme>.pread.cache.enable" (block size at least
// "fs.<scheme>.pread.cache.readahead", 65536 by default). The cache:
//  - serves a read only when the whole range lies in the block, or the block reaches the end of
//    the file (then the count is the true short count at the end of the file);
//  - never serves a block read before a data change made through a unified store;
//  - publishes a block only after the back end has filled it, so concurrent reads never see
//    bytes that were not read.
// Any failure on the cached path drops the block and repeats the read uncached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_io_calls.h"

class QvoStore;
class UnifiedIOContext;
class UnifiedStoreContext;

class UnifiedPreadCall : public QvoPreadCall {
 public:
  explicit UnifiedPreadCall(std::shared_ptr<QvoPreadOptions> options) : QvoPreadCall(std::move(options)) {}
  UnifiedPreadCall(const UnifiedPreadCall& other) = default;
  ~UnifiedPreadCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  // Scheme of the stream's resolved path; "vos" when it cannot be resolved.
  static std::shared_ptr<std::string> getScheme(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                const std::shared_ptr<UnifiedStoreContext>& context,
                                                const std::shared_ptr<UnifiedIOContext>& stream);

 private:
  void executeWithCache(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                        const std::shared_ptr<UnifiedStoreContext>& context,
                        const std::shared_ptr<UnifiedIOContext>& stream, const std::shared_ptr<QvoStore>& realStore,
                        const std::shared_ptr<QvoIOContext>& realIO);
  bool tryServeWithCached(const std::shared_ptr<UnifiedIOContext>& stream);
  static void performPreadCall(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int64_t& result,
                               const std::shared_ptr<QvoStore>& realStore, const std::shared_ptr<QvoIOContext>& realIO,
                               const std::shared_ptr<QvoPreadOptions>& options);
};

class UnifiedPreadvCall : public QvoPreadvCall {
 public:
  explicit UnifiedPreadvCall(std::shared_ptr<QvoPreadvOptions> options) : QvoPreadvCall(std::move(options)) {}
  UnifiedPreadvCall(const UnifiedPreadvCall& other) = default;
  ~UnifiedPreadvCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
