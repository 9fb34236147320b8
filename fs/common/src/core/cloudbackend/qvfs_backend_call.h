// The frame of every backend operation: one handle context per operation, the SDK options record
// from the factory, the operation's own fields, the per-call options copied in, the call from the
// factory, and the run through the store (blocking `perform` or coroutine `lazyPerform`). A
// failure to build the options or the call gives 30004 with the context's message; a failed run
// 30005. Only option keys are ever logged, never their values.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_status.h"
#include "core/cloudbackend/qvfs_vos_url_parser.h"
#include "core/qvo_options.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "runtime/coro/lazy.h"

namespace qvfs_backend {

// The context's message, or `none` when it carries no message.
inline std::string messageOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const char* none) {
  auto message = ctx->getErrMsg();
  return message ? *message : std::string(none);
}

// Per-call options onto an SDK options record: every pair as a string option (`pairs`), except the
// block token, which goes into the record's typed field where it has one and nowhere else; the
// credential-provider options when there are any.
template <typename Options>
void passOn(Options& sdk, const std::shared_ptr<QvoOperationOptions>& perCall, bool pairs = true) {
  if (perCall == nullptr) return;
  for (const auto& [key, value] : perCall->getAll()) {
    if (key == QvfsConstant::BLOCK_TOKEN_HEADER) {
      if constexpr (requires { sdk.setBlockToken(QvoSharedString()); }) sdk.setBlockToken(QvoStrUtil::toPtr(value));
      continue;
    }
    if (pairs) sdk.setString(key, value);
  }
  if (perCall->getProviderOptions() != nullptr) sdk.setProviderOptions(perCall->getProviderOptions());
}

// Bucket and object key of a parsed path onto an object options record.
template <typename Options>
void address(Options& options, const QvfsVosUrlParser& parser) {
  options.setBucket(parser.bucket);
  options.setObjectKey(parser.objectKey);
}

template <typename Factory, typename Options, typename Call>
class Frame {
 public:
  using OptionsOf = std::shared_ptr<Options> (Factory::*)(std::shared_ptr<QvoStoreHandleCtx>);
  using CallOf = std::shared_ptr<Call> (Factory::*)(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<Options>);

  Frame(QvoStore& store, Factory& factory, OptionsOf optionsOf, CallOf callOf)
      : _store(store), _factory(factory), _optionsOf(optionsOf), _callOf(callOf) {}

  // Context, options record, `fill`, per-call options, call. Null when the call is ready.
  template <typename Fill>
  QvfsStatusPtr build(const std::shared_ptr<QvoOperationOptions>& perCall, Fill&& fill) {
    ctx = _store.createStoreHandleCtx(nullptr);
    options = (_factory.*_optionsOf)(ctx);
    if (!ctx->isOk() || options == nullptr) return invalid();
    fill(*options);
    passOn(*options, perCall);
    call = (_factory.*_callOf)(ctx, options);
    if (!ctx->isOk() || call == nullptr) return invalid();
    return nullptr;
  }

  // build, then perform: null when the call ran.
  template <typename Fill>
  QvfsStatusPtr run(const std::shared_ptr<QvoOperationOptions>& perCall, const char* none, Fill&& fill) {
    if (auto failed = build(perCall, std::forward<Fill>(fill))) return failed;
    return perform(none);
  }

  // Null when the store ran the call; else 30005 with the context's message (`none` without one).
  QvfsStatusPtr perform(const char* none) {
    _store.perform(ctx, call);
    return ran(none);
  }
  qvrt::coro::Lazy<QvfsStatusPtr> lazyPerform(const char* none) {
    co_await _store.lazyPerform(ctx, call);
    co_return ran(none);
  }

  std::shared_ptr<QvoStoreHandleCtx> ctx;
  std::shared_ptr<Options> options;
  std::shared_ptr<Call> call;

 private:
  QvfsStatusPtr invalid() const { return QvfsStatus::InvalidArgument(messageOf(ctx, "")); }
  QvfsStatusPtr ran(const char* none) const {
    if (ctx->isOk()) return nullptr;
    return QvfsStatus::IOError(messageOf(ctx, none));
  }

  QvoStore& _store;
  Factory& _factory;
  OptionsOf _optionsOf;
  CallOf _callOf;
};

template <typename Factory, typename Options, typename Call>
Frame<Factory, Options, Call> frame(QvoStore& store, Factory& factory,
                                    std::shared_ptr<Options> (Factory::*optionsOf)(std::shared_ptr<QvoStoreHandleCtx>),
                                    std::shared_ptr<Call> (Factory::*callOf)(std::shared_ptr<QvoStoreHandleCtx>,
                                                                              std::shared_ptr<Options>)) {
  return Frame<Factory, Options, Call>(store, factory, optionsOf, callOf);
}

}  // namespace qvfs_backend
