#include "ccapi/meta/qvdc_meta_operation.h"

#include <type_traits>

#include "ccapi/common/qvdc_refusal.h"
#include "ccapi/meta/qvdc_meta_calls.h"

namespace {

// The object store's call class of a core call class; void where the store offers none yet.
template <typename CoreCall>
struct QvdcMetaCallOf {
  using type = void;
};
template <>
struct QvdcMetaCallOf<QvoGetFileStatusCall> {
  using type = QvdcGetFileStatusCall;
};
template <>
struct QvdcMetaCallOf<QvoArchiveCall> {
  using type = QvdcArchiveCall;
};
template <>
struct QvdcMetaCallOf<QvoCreateSymlinkCall> {
  using type = QvdcCreateSymlinkCall;
};

// A new call of the object store on the options, or the refusal (4001) with a null call.
template <typename CoreCall, typename Options>
std::shared_ptr<CoreCall> makeMetaCall(const std::shared_ptr<QvoStoreHandleCtx>& ctx, std::shared_ptr<Options> options,
                                       const char* operation) {
  using Call = typename QvdcMetaCallOf<CoreCall>::type;
  if constexpr (std::is_void_v<Call>) {
    qvdc::refuseOperation(ctx, operation);
    return nullptr;
  } else {
    return std::make_shared<Call>(std::move(options));
  }
}

}  // namespace

#define QVDC_META_MAKE_PURE(lower, Upper)                                                                         \
  std::shared_ptr<Qvo##Upper##Call> QvdcMetaOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,         \
                                                                   std::shared_ptr<Qvo##Upper##Options> options) { \
    return makeMetaCall<Qvo##Upper##Call>(ctx, std::move(options), #lower);                                       \
  }
#define QVDC_META_MAKE_REFUSE(lower, Upper)
#define QVDC_META_MAKE(lower, Upper, Result, getter, factory, refusal) QVDC_META_MAKE_##factory(lower, Upper)
QVO_META_OPERATIONS(QVDC_META_MAKE)
#undef QVDC_META_MAKE
#undef QVDC_META_MAKE_REFUSE
#undef QVDC_META_MAKE_PURE
