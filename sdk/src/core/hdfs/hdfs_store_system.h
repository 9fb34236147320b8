// Store for "hdfs" paths that offers nothing: every call factory of its metadata and stream
// groups refuses with 4001 and a text naming the operation, and it announces no capability.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_io_context.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_store.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_context.h"
#include "core/qvo_store_handle_ctx.h"

class QvoHandleCtx;

class HdfsStoreConfig : public QvoStoreConfig {
 public:
  HdfsStoreConfig() = default;
  ~HdfsStoreConfig() override = default;

  void configure() override;
  const char* type() const override { return "HdfsStore"; }
  // "URI:<uri>[;USER:<login user identity>];HASH:<64-bit hash of every option>". Secrets enter
  // only through one-way digests.
  std::shared_ptr<std::string> getCacheKey() const override;

  // Copies every option of `config`, registers the descriptors and loads them (1008 in ctx for
  // a malformed value).
  void loadFrom(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoStoreConfig>& config);
  bool isAsyncEnable() const { return asyncEnable; }

 private:
  bool asyncEnable = false;
};

class HdfsStoreContext : public QvoStoreContext {
 public:
  HdfsStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);
  ~HdfsStoreContext() override = default;

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  // Always false: the capability set stays empty.
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override {}
  // An "hdfs" URI parsed; 1001 otherwise.
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<std::string> uri) override;

  // Does nothing: the store offers no capability.
  void initCapSet() {}
  bool isAsync() const { return hdfsConfig != nullptr && hdfsConfig->isAsyncEnable(); }
  const std::shared_ptr<HdfsStoreConfig>& getHdfsConfig() const { return hdfsConfig; }

 private:
  std::shared_ptr<HdfsStoreConfig> hdfsConfig;
};

// Never created; exists for the typed accessor of the handle context.
class HdfsIOContext : public QvoIOContext {
 public:
  HdfsIOContext() = default;
  ~HdfsIOContext() override = default;
};

class HdfsStoreSystem;

class HdfsStoreHandleCtx : public QvoStoreHandleCtx {
 public:
  HdfsStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<HdfsStoreContext> context,
                     std::shared_ptr<HdfsIOContext> io)
      : QvoStoreHandleCtx(std::move(store), std::move(context), std::move(io)) {}
  ~HdfsStoreHandleCtx() override = default;

  std::shared_ptr<HdfsStoreSystem> getHdfsStoreSystem() const;
  std::shared_ptr<HdfsStoreContext> getHdfsStoreContext() const;
  std::shared_ptr<HdfsIOContext> getHdfsIOContext() const;
};

class HdfsMetaOperation : public QvoMetaOperation {
 public:
  HdfsMetaOperation() = default;
#define HDFS_META_FACTORY(lower, Upper)                                                 \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
#define HDFS_META_FACTORY_PURE(lower, Upper) HDFS_META_FACTORY(lower, Upper)
#define HDFS_META_FACTORY_REFUSE(lower, Upper)
#define HDFS_META_FACTORY_OF(lower, Upper, Result, getter, factory, refusal) HDFS_META_FACTORY_##factory(lower, Upper)
  QVO_META_OPERATIONS(HDFS_META_FACTORY_OF)
  HDFS_META_FACTORY(putTagging, PutTagging)
#undef HDFS_META_FACTORY_OF
#undef HDFS_META_FACTORY_REFUSE
#undef HDFS_META_FACTORY_PURE
#undef HDFS_META_FACTORY
};

class HdfsIOOperation : public QvoIOOperation {
 public:
  HdfsIOOperation() = default;
#define HDFS_IO_FACTORY(lower, Upper)                                                   \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
  HDFS_IO_FACTORY(open, Open)
  HDFS_IO_FACTORY(close, Close)
  HDFS_IO_FACTORY(read, Read)
  HDFS_IO_FACTORY(pread, Pread)
  HDFS_IO_FACTORY(preadv, Preadv)
  HDFS_IO_FACTORY(write, Write)
  HDFS_IO_FACTORY(flush, Flush)
  HDFS_IO_FACTORY(seek, Seek)
  HDFS_IO_FACTORY(tell, Tell)
  HDFS_IO_FACTORY(getFileLength, GetFileLength)
  HDFS_IO_FACTORY(copy, Copy)
#undef HDFS_IO_FACTORY
};

class HdfsStoreSystem : public QvoStore {
 public:
  static constexpr int kOperationSlots = 7;

  HdfsStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);
  ~HdfsStoreSystem() override = default;

  // Repository pair: identity "HdfsStore.<cache key>" (4120 "config is null" without a
  // configuration) and a new initialised store (null when init fails; its status is copied).
  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config);
  static std::shared_ptr<QvoStore> create(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config);

  static int16_t getStoreCap(int capId) { return static_cast<int16_t>(capId >> 16); }
  static bool checkStoreCap(int16_t family) { return family == 1 || family == 2; }
  static int16_t getOperationCap(int capId) { return static_cast<int16_t>(capId & 0xFFFF); }

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  void stop(std::shared_ptr<QvoStoreHandleCtx> ctx) override {}
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override {}
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  void perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) override;
  std::shared_ptr<QvoStoreOperation> getStoreOperation(int family) override;
  std::shared_ptr<QvoStoreContext> getStoreContext() override { return storeContext; }
  std::shared_ptr<QvoStoreHandleCtx> createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) override;

  bool registerStoreOperation(const std::shared_ptr<QvoStoreOperation>& operation);
  bool isInitialized() const { return initialized; }

  // Registers identify and create under "HdfsStore" in the store repository, once per process.
  class Registrator {
   public:
    Registrator();
  };

 private:
  static Registrator _registrator;

  std::shared_ptr<std::vector<std::shared_ptr<QvoStoreOperation>>> operations;
  std::shared_ptr<HdfsStoreContext> storeContext;
  bool initialized = false;
};
