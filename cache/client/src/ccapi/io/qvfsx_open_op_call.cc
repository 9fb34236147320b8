/*
 * Opens a path on the cache store by copying the open options into a QvfsxOpenCall and running it
 * on the caller's handle context. That context must be a QvfsxStoreHandleCtx, since the
 * credentials, the store configuration and the outcome all go through it. The opened result is
 * taken over only when the context is free of errors, and publishResult ends each way out of
 * execute.
 */
#include <array>
#include <string>

#include "call/qvfsx_open_call.h"
#include "ccapi/io/qvfsx_stream_op_calls.h"
#include "client/qvfsx_store_config.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_io_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvcom_util.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr std::array<const char*, 5> kColumnarKeywords = {"parquet", "orc", "columnar", "vector", "random"};

}  // namespace

bool QvfsxOpenOpCall::checkIsColumnar(const std::shared_ptr<QvfsxStoreConfig>& config) const {
  if (config == nullptr || !config->getReadProfileEnable() || _options == nullptr) return false;
  // The first keyword found settles it: a policy of "orc" does not match "parquet", matches in the
  // second round and returns true.
  const std::string policy = _options->getString(kReadPolicyKey, "");
  for (const char* keyword : kColumnarKeywords) {
    if (QvoStrUtil::contains(policy, keyword)) return true;
  }
  return false;
}

void QvfsxOpenOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  auto own = std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(ctx);
  if (own == nullptr) {
    if (ctx != nullptr) ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "handle context is not of the cache store");
    publishResult();
    return;
  }
  // Credentials must be in the context before call.execute(own), which works on that same context.
  if (_options->getProviderOptions() != nullptr) own->setCredentialInfo(_options->getProviderOptions());
  bool createParent = _options->isCreateParent();
  // A keyed create-parent option, when present, replaces the typed flag: typed true with keyed
  // false ends as false.
  if (_options->contains(kCreateParentKey)) createParent = _options->getBool(kCreateParentKey, false);

  CommonTimer timer;
  QvfsxOpenCall call;
  // A null path is passed on as an empty string instead of being dereferenced.
  call.setPath(QvoStrUtil::toPtr(_options->getPath() != nullptr ? *_options->getPath() : std::string()));
  call.setFlags(_options->getFlags());
  call.setPerm(_options->getPermission());
  call.setCreateParent(createParent);
  call.setChecksumInfo(QvoStrUtil::toPtr(_options->getString(kChecksumKey, "")));
  call.setMagicWriterRealPath(QvoStrUtil::toPtr(_options->getString(kMagicRealPathKey, "")));
  call.setMagicWriterDestinationKey(QvoStrUtil::toPtr(_options->getString(kMagicDestinationKeyKey, "")));
  call.setMagicWriterUri(QvoStrUtil::toPtr(_options->getString(kMagicUriKey, "")));
  std::shared_ptr<QvfsxContext> store = own->getQvfsxStoreContext();
  // Without a store or a configuration the hint is false and the open still goes ahead.
  call.setIsColumnar(checkIsColumnar(store != nullptr ? store->getQvfsxConfig() : nullptr));
  call.execute(own);

  if (own->isOk()) {
    _result = call.getResult();
    VLOG(3) << "Successfully open path " << QvoStrUtil::toPrint(_options->getPath()) << " flag "
            << _options->getFlags() << " dur " << timer.elapsed2();
  } else {
    VLOG(2) << "Failed open path " << QvoStrUtil::toPrint(_options->getPath()) << ", errorCode: " << own->getErrCode()
            << ", errorMessage: " << QvoStrUtil::toPrint(own->getErrMsg());
  }
  publishResult();
}
