// Metadata operations of the file-system store; every call is refused until its front end
// exists (4001 "current store not support <operation> yet.").
#pragma once

#include "core/qvo_meta_operation.h"

class QvfsMetaOperation : public QvoMetaOperation {
 public:
  QvfsMetaOperation() = default;
  ~QvfsMetaOperation() override = default;

#define QVFS_META_REFUSED(lower, Upper, Result, getter, factory, refusal)                    \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,      \
                                                std::shared_ptr<Qvo##Upper##Options> options) \
      override;
  QVO_META_OPERATIONS(QVFS_META_REFUSED)
#undef QVFS_META_REFUSED
};
