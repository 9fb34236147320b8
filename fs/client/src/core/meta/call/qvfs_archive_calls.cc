#include "core/meta/call/qvfs_archive_calls.h"

#include <ostream>
#include <string>

QvfsArchiveInnerCall::~QvfsArchiveInnerCall() = default;

int8_t QvfsArchiveInnerCall::convertStorageClass(int8_t storageClass) {
  return storageClass >= 1 && storageClass <= 4 ? static_cast<int8_t>(64 + storageClass) : 0;
}

void QvfsArchiveInnerCall::setStorageClass(int8_t storageClass) {
  const int8_t policy = convertStorageClass(storageClass);
  _unmappedClass = policy == 0 ? std::optional<int8_t>(storageClass) : std::nullopt;
  _request->setStoragePolicy(policy);
}

void QvfsArchiveInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  if (_unmappedClass) {
    ctx->setQvfsStatus(QvfsStatus::InvalidArgument("Unsupported storage class " + std::to_string(*_unmappedClass)));
    return;
  }
  QvfsCallPlan plan{{"archive path ", "Successfully archive path ", "Failed to archive path "}};
  // The policy id printed as a number.
  plan.startValues = [this](std::ostream& os) {
    os << path() << ", with storagePolicy: " << static_cast<int32_t>(_request->getStoragePolicy()) << " from bucket "
       << bucket();
  };
  run(ctx, plan);
}

QvfsCheckStoragePolicyInnerCall::~QvfsCheckStoragePolicyInnerCall() = default;

void QvfsCheckStoragePolicyInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{{"checkStoragePolicy path ", "Successfully checkStoragePolicy path ",
                         "Failed to checkStoragePolicy path "}});
}
