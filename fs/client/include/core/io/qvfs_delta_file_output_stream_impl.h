// The output stream of a delta file (a file whose status carries a delta generation above 0):
// sequential and positional writes become delta blocks, one object each. A block starts at the
// write position, ends at a flush, sync, seek elsewhere or close, or when it reaches the block
// limit (16 GiB until the first flush reached the service, the block size from then on). Flush
// and sync report the blocks started since the last report with deltaAddBlock; close reports the
// rest with deltaCompleteFile. A lease registration is held from open to close (and released
// when the stream is destroyed unclosed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/io/qvfs_output_stream_inter.h"

class QvfsDeltaFileOutputStreamImpl : public QvfsOutputStreamInter {
 public:
  static constexpr int64_t kFirstBlockLimit = 17179869184LL;  // 16 GiB

  QvfsDeltaFileOutputStreamImpl();
  ~QvfsDeltaFileOutputStreamImpl() override;

  void open(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const std::shared_ptr<QvfsStoreSystem>& fs,
            const std::shared_ptr<std::string>& path, const std::shared_ptr<QvfsFileStatus>& fileStatus,
            int32_t flag, int16_t permission, bool createParent, int32_t replication, int64_t blockSize,
            const std::shared_ptr<QvoOperationOptions>& options) override;
  // Continues the file at its length in the generation of `fileStatus`; the last block is not used.
  void initAppend(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const std::shared_ptr<std::string>& path,
                  const std::shared_ptr<QvfsFileStatus>& fileStatus,
                  const std::shared_ptr<QvfsLocatedBlock>& lastBlock) override;
  void append(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* data, int64_t length) override;
  // Seeks to `position` (ending the open block when it moves) and writes there.
  void write(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t position, const char* data,
             int64_t length) override;
  void flush(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) override;
  void tell(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t& position) override;
  void sync(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) override;
  // Any offset is accepted, before or past the end of the file.
  void seek(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t position) override;
  void close(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) override;
  std::string toString() const override;
  void setError(const std::shared_ptr<QvfsStatus>& status) override;

  std::shared_ptr<QvfsStoreSystem> getFs() const override;
  std::shared_ptr<std::string> getPath() const override;
  int16_t getPermission() const override;
  int32_t getFlag() const override;
  bool getCreateParent() const override;
  int32_t getReplication() const override;
  int64_t getBlockSize() const override;

  // The most bytes one delta block may take until the first report reached the service
  // (kFirstBlockLimit unless changed; tests shrink it).
  void setFirstBlockLimit(int64_t limit);

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
