// The normal output stream: writes one file sequentially into blocks allocated one at a time by
// the namespace service. Until the first flush that reaches the service, each block is a plain
// block of up to 16 GiB; from then on new blocks are composed blocks of at most the block size,
// which later flushes store in place. Close ends the last block and completes the file. A lease
// registration is held from open to close (and released when the stream is destroyed unclosed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/io/qvfs_output_stream_inter.h"

class QvfsFileStatus;
class QvfsLocatedBlock;
class QvfsStatus;
class QvfsStoreHandleCtx;
class QvfsStoreSystem;
class QvoOperationOptions;

class QvfsFileOutputStreamImpl : public QvfsOutputStreamInter {
 public:
  static constexpr int64_t kPlainBlockLimit = 17179869184LL;  // 16 GiB

  QvfsFileOutputStreamImpl();
  ~QvfsFileOutputStreamImpl() override;

  void open(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const std::shared_ptr<QvfsStoreSystem>& fs,
            const std::shared_ptr<std::string>& path, const std::shared_ptr<QvfsFileStatus>& fileStatus,
            int32_t flag, int16_t permission, bool createParent, int32_t replication, int64_t blockSize,
            const std::shared_ptr<QvoOperationOptions>& options) override;
  void initAppend(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const std::shared_ptr<std::string>& path,
                  const std::shared_ptr<QvfsFileStatus>& fileStatus,
                  const std::shared_ptr<QvfsLocatedBlock>& lastBlock) override;
  void append(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* data, int64_t length) override;
  void write(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t position, const char* data,
             int64_t length) override;
  void flush(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) override;
  void tell(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t& position) override;
  void sync(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) override;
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

  // The most bytes the block written before the first flush may take (kPlainBlockLimit unless
  // changed; tests shrink it).
  void setFirstBlockLimit(int64_t limit);

  // Storage class of the block objects for a storage policy id.
  static std::shared_ptr<std::string> getStorageClassFromPolicy(int32_t policy);

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
