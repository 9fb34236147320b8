/*
 * Reads where a symbolic link points and returns the target in a form that fits the caller's path.
 * A target that starts with a slash is first completed with the store part of the link's own path;
 * after that the post hook may move it from a policy's target root back under the policy root. The
 * order matters, because the post hook compares the target with a root as plain text.
 */
#include "core/meta/unified_get_link_target_call.h"

#include "core/common/unified_path_util.h"
#include "core/common/unified_permission.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/meta/unified_meta_call_frame.h"
#include "core/qvo_path.h"

void UnifiedGetLinkTargetCall::pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                   const std::shared_ptr<std::string>& resolved) {
  auto unifiedCtx = std::dynamic_pointer_cast<UnifiedStoreHandleCtx>(ctx);
  auto context = unifiedCtx ? unifiedCtx->getUnifiedStoreContext() : nullptr;
  const auto& callerPath = _options->getPath();
  if (!context || !callerPath || !context->isPathrewriteEnable(callerPath->c_str())) return;
  if (!ctx->isOk() || !_result || !context->isRootPolicyEnable()) return;

  // The policy that serves the caller's path maps its root onto a target root; a link target on
  // that target root goes back under the policy root. Other targets stay as the store gave them.
  std::string normalized;
  // A caller path that cannot be normalized matches no policy, so the target is left alone.
  if (!unified_path::normalizeDotSegments(*callerPath, &normalized)) return;
  auto policyRoot = context->findMatchingRootPolicy(normalized);
  if (!policyRoot) return;
  const std::string targetRoot = context->getRootPolicyTarget(*policyRoot);
  const std::string& target = *_result;
  // The added slash makes the prefix end at a path segment: with target root "/data", "/data" and
  // "/data/f" match, while "/database" does not.
  if (targetRoot.empty() || !(target == targetRoot || target.rfind(targetRoot + "/", 0) == 0)) return;
  // The cut keeps the slash: policy root "/p" and target root "/data" (5 characters) turn
  // "/data/f" into "/p" + "/f" = "/p/f", and "/data" itself into "/p".
  auto mapped = std::make_shared<std::string>(*policyRoot + target.substr(targetRoot.size()));
  VLOG(99) << "pathrewritePostHook origin link " << unified_path::printable(target) << ", result link "
           << unified_path::printable(*mapped);
  // target refers to the string held by _result, so it must not be used after this assignment.
  _result = mapped;
}

void UnifiedGetLinkTargetCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  using Frame = UnifiedMetaCallFrame;
  auto resolved = frame.resolve(_options->getPath(), Frame::Resolve::kKeepFsx);
  if (!resolved) return;
  Frame::ProviderOptionsPtr providerOptions;
  if (!frame.preHook(resolved, unified_permission::kActionStatus, &providerOptions)) return;
  auto prepared = Frame::copyOptions(_options, resolved, providerOptions);
  // Refused only after the permission hook, so a path the hook rejects gets the hook's error
  // instead.
  if (UnifiedStoreContext::isQvfsxPath(resolved->c_str())) {
    ctx->setError(QvoStatusCode::NOT_SUPPORTED, "not support mount point");
    return;
  }

  std::shared_ptr<QvoGetLinkTargetCall> call;
  Frame::RunOutcome outcome = Frame::RunOutcome::kNotRun;
  if (!frame.cacheFirst(&QvoMetaOperation::getLinkTargetCall, prepared, &call, &outcome)) {
    auto store = frame.backend(resolved);
    if (!store) return;
    call = frame.run(store, &QvoMetaOperation::getLinkTargetCall, prepared, Frame::RunMode::kFinal, &outcome);
  }
  if (outcome != Frame::RunOutcome::kOk || !call) return;

  QvoSharedString target = call->getResult();
  // Relative targets and those that begin with a scheme skip this step and stay as the store gave
  // them.
  if (!QvoStrUtil::isEmpty(target) && (*target)[0] == '/') {
    QvoPath link(resolved);
    link.init(ctx);
    // If the link's path cannot be parsed, the target stays without a store part and the call
    // still succeeds.
    if (link.isValid()) {
      link.setPath(target);
      target = link.toString();
    }
  }
  _result = target;
  pathRewritePostHook(ctx, resolved);
}
