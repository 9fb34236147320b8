#include "ccapi/meta/qvfs_meta_operation.h"

#include <string>
#include <type_traits>

#include "ccapi/meta/qvfs_get_file_status_call.h"
#include "ccapi/meta/qvfs_mkdir_call.h"
#include "ccapi/meta/qvfs_remove_call.h"
#include "ccapi/meta/qvfs_rename_call.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

namespace {

// The store's front-end call class of a core call class; void where the store offers none yet.
template <typename CoreCall>
struct QvfsMetaCallOf {
  using type = void;
};
template <>
struct QvfsMetaCallOf<QvoGetFileStatusCall> {
  using type = QvfsGetFileStatusCall;
};
template <>
struct QvfsMetaCallOf<QvoMkdirCall> {
  using type = QvfsMkdirCall;
};
template <>
struct QvfsMetaCallOf<QvoRemoveCall> {
  using type = QvfsRemoveCall;
};
template <>
struct QvfsMetaCallOf<QvoRenameCall> {
  using type = QvfsRenameCall;
};

// A new front-end call on the options, or 4001 with a null call.
template <typename CoreCall, typename Options>
std::shared_ptr<CoreCall> makeMetaCall(const std::shared_ptr<QvoStoreHandleCtx>& ctx, std::shared_ptr<Options> options,
                                       const char* operation) {
  using Call = typename QvfsMetaCallOf<CoreCall>::type;
  if constexpr (std::is_void_v<Call>) {
    if (ctx != nullptr) {
      ctx->setError(QvoStatusCode::NOT_SUPPORTED, "current store not support " + std::string(operation) + " yet.");
    }
    return nullptr;
  } else {
    return std::make_shared<Call>(std::move(options));
  }
}

}  // namespace

#define QVFS_META_MAKE_PURE(lower, Upper)                                                                          \
  std::shared_ptr<Qvo##Upper##Call> QvfsMetaOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,         \
                                                                   std::shared_ptr<Qvo##Upper##Options> options) { \
    return makeMetaCall<Qvo##Upper##Call>(ctx, std::move(options), #lower);                                       \
  }
#define QVFS_META_MAKE_REFUSE(lower, Upper)
#define QVFS_META_MAKE(lower, Upper, Result, getter, factory, refusal) QVFS_META_MAKE_##factory(lower, Upper)
QVO_META_OPERATIONS(QVFS_META_MAKE)
#undef QVFS_META_MAKE
#undef QVFS_META_MAKE_REFUSE
#undef QVFS_META_MAKE_PURE
