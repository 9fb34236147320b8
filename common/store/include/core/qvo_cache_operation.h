// Operation group of family 5 (cache administration). Only the listing of the mount points under
// a path has an options record and a call; the other operations are reserved: their types are
// declared and never defined, and their factories return null without setting a status.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_namespace_records.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_options.h"
#include "core/qvo_store_operation.h"

class QvoStoreHandleCtx;

// The path is the directory whose mount points are listed.
class QvoListMountPointsUnderPathOptions : public QvoPathedOptions {
 public:
  QvoListMountPointsUnderPathOptions() = default;
  ~QvoListMountPointsUnderPathOptions() override = default;
};

// The mount points under a path, as a directory listing (null until a run sets it).
class QvoListMountPointsUnderPathCall : public QvoOperationCall,
                                        public std::enable_shared_from_this<QvoListMountPointsUnderPathCall> {
 public:
  explicit QvoListMountPointsUnderPathCall(std::shared_ptr<QvoListMountPointsUnderPathOptions> options)
      : _options(std::move(options)) {}
  QvoListMountPointsUnderPathCall(const QvoListMountPointsUnderPathCall& other) = default;
  ~QvoListMountPointsUnderPathCall() override = default;

  std::shared_ptr<QvoListDirResult> getResult() const { return _result; }
  // Runs the call on a light task of its own, with the handle context stored in the call.
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

 protected:
  std::shared_ptr<QvoListMountPointsUnderPathOptions> _options;
  std::shared_ptr<QvoListDirResult> _result;
};

// The reserved operations in slot order, as OP(optionsFactory, callFactory, Name); their types
// are Qvo<Name>Options and Qvo<Name>Call.
#define QVO_CACHE_RESERVED_OPERATIONS(OP)                                                  \
  OP(getCacheFileOptions, cacheFileCall, CacheFile)                                        \
  OP(getCheckCacheProgressOptions, checkCacheProgressCall, CheckCacheProgress)             \
  OP(getDestroyCacheOptions, destroyCacheCall, DestroyCache)                               \
  OP(getDisableCacheSetOptions, disableCacheSetCall, DisableCacheSet)                      \
  OP(getGetCacheBlockLocationsOptions, getCacheBlockLocationsCall, GetCacheBlockLocations) \
  OP(getGetCacheSetOptions, getCacheSetCall, GetCacheSet)                                  \
  OP(getGetRealPathOptions, getRealPathCall, GetRealPath)                                  \
  OP(getListAllMountPointsOptions, listAllMountPointsCall, ListAllMountPoints)             \
  OP(getListCacheSetOptions, listCacheSetCall, ListCacheSet)                               \
  OP(getMetaDiffOptions, metaDiffCall, MetaDiff)                                           \
  OP(getMetaSyncOptions, metaSyncCall, MetaSync)                                           \
  OP(getMetricsSummaryOptions, metricsSummaryCall, MetricsSummary)                         \
  OP(getMountOptions, mountCall, Mount)                                                    \
  OP(getPutMetaOptions, putMetaCall, PutMeta)                                              \
  OP(getPwriteOptions, pwriteCall, Pwrite)                                                 \
  OP(getRefreshCacheSetOptions, refreshCacheSetCall, RefreshCacheSet)                      \
  OP(getReportSummaryOptions, reportSummaryCall, ReportSummary)                            \
  OP(getTransNodeStatusOptions, transNodeStatusCall, TransNodeStatus)                      \
  OP(getUmountOptions, umountCall, Umount)                                                 \
  OP(getUncacheOptions, uncacheCall, Uncache)                                              \
  OP(getUnpinOptions, unpinCall, Unpin)                                                    \
  OP(getUpdateMetaOptions, updateMetaCall, UpdateMeta)                                     \
  OP(getDeleteMetaOptions, deleteMetaCall, DeleteMeta)                                     \
  OP(getAdminOperationOptions, adminOperationCall, AdminOperation)

#define QVO_CACHE_DECLARE_RESERVED(optionsFactory, callFactory, Name) \
  class Qvo##Name##Options;                                           \
  class Qvo##Name##Call;
QVO_CACHE_RESERVED_OPERATIONS(QVO_CACHE_DECLARE_RESERVED)
#undef QVO_CACHE_DECLARE_RESERVED

class QvoCacheOperation : public QvoStoreOperation {
 public:
  static constexpr int16_t kFamily = 5;

  QvoCacheOperation() : QvoStoreOperation(kFamily) {}
  ~QvoCacheOperation() override = default;

  // A new record (ctx is not used).
  virtual std::shared_ptr<QvoListMountPointsUnderPathOptions> listMountPointsUnderPathOptions(
      std::shared_ptr<QvoStoreHandleCtx> ctx);
  // Default: 4001 "current store not support list mount point under path yet." and null.
  virtual std::shared_ptr<QvoListMountPointsUnderPathCall> listMountPointsUnderPathCall(
      std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoListMountPointsUnderPathOptions> options);

  // Reserved operations: null, and ctx is left as it is.
#define QVO_CACHE_RESERVED_FACTORIES(optionsFactory, callFactory, Name)                                 \
  virtual std::shared_ptr<Qvo##Name##Options> optionsFactory(std::shared_ptr<QvoStoreHandleCtx> ctx) { \
    return nullptr;                                                                                    \
  }                                                                                                    \
  virtual std::shared_ptr<Qvo##Name##Call> callFactory(std::shared_ptr<QvoStoreHandleCtx> ctx,         \
                                                       std::shared_ptr<Qvo##Name##Options> options) {  \
    return nullptr;                                                                                    \
  }
  QVO_CACHE_RESERVED_OPERATIONS(QVO_CACHE_RESERVED_FACTORIES)
#undef QVO_CACHE_RESERVED_FACTORIES
};
