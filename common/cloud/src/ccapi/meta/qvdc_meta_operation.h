// Metadata operations (family 1) of the object store: get file status, list dir, mkdir, mknod,
// remove, rename, archive, create symlink, tagging, set meta, owner and permission, restore and
// unarchive make the store's calls. What an object store cannot do
// (times, truncation, snapshots, ACL and attribute changes, locks, storage policies...) is refused
// with 4001 "cloud store not support <operation> yet"; every other call factory with 4001
// "current store not support <operation> yet.".
#pragma once

#include <memory>

#include "core/qvo_meta_operation.h"

class QvdcMetaOperation : public QvoMetaOperation {
 public:
  QvdcMetaOperation() = default;
  ~QvdcMetaOperation() override = default;

#define QVDC_META_FACTORY_PURE(lower, Upper)                                                        \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,             \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
#define QVDC_META_FACTORY_REFUSE(lower, Upper)
#define QVDC_META_FACTORY(lower, Upper, Result, getter, factory, refusal) QVDC_META_FACTORY_##factory(lower, Upper)
  QVO_META_OPERATIONS(QVDC_META_FACTORY)
#undef QVDC_META_FACTORY
#undef QVDC_META_FACTORY_REFUSE
#undef QVDC_META_FACTORY_PURE
  std::shared_ptr<QvoPutTaggingCall> putTaggingCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                    std::shared_ptr<QvoPutTaggingOptions> options) override;
};
