#include "core/meta/unified_concat_call.h"

#include "core/common/unified_path_util.h"
#include "core/io/unified_io_context.h"
#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedConcatCall::checkConcatAcrossStores(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                const std::shared_ptr<std::string>& target,
                                                const QvoConcatSourceListPtr& sources) {
  if (!sources) return;
  const std::string targetRoot = UnifiedMetaCallFrame::rootOf(target);
  for (const auto& source : *sources) {
    if (!source || !source->getPath()) continue;
    const std::string sourceRoot = UnifiedMetaCallFrame::rootOf(source->getPath());
    if (sourceRoot != targetRoot) {
      ctx->setError(QvoStatusCode::CONCAT_ACROSS_STORES,
                    "concat across stores is not supported. trg=" + unified_path::printable(targetRoot) +
                        ", src=" + unified_path::printable(sourceRoot));
      return;
    }
  }
}

void UnifiedConcatCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const UnifiedIOContext::DataChangeScope dataChange;
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  using Frame = UnifiedMetaCallFrame;
  auto target = frame.resolve(_options->getPath());
  if (!target) return;
  Frame::ProviderOptionsPtr providerOptions;
  if (!frame.preHook(target, unified_permission::kActionConcatTarget, &providerOptions)) return;
  auto prepared = Frame::copyOptions(_options, target, providerOptions);

  auto sources = _options->getSources();
  if (!sources) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "sources is null");
    return;
  }
  auto resolvedSources = std::make_shared<QvoConcatSourceList>();
  resolvedSources->reserve(sources->size());
  for (const auto& source : *sources) {
    auto resolved = frame.resolve(source ? source->getPath() : nullptr);
    if (!resolved) return;
    if (!frame.preHook(resolved, unified_permission::kActionConcatSource, nullptr)) return;
    auto entry = std::make_shared<QvoConcatSource>();
    entry->setPath(resolved);
    resolvedSources->push_back(entry);
  }
  checkConcatAcrossStores(ctx, target, resolvedSources);
  if (!ctx->isOk()) return;
  // The back end acts on the paths that were checked, not on the caller's texts.
  prepared->setSources(resolvedSources);

  auto store = frame.backend(target);
  if (!store) return;
  Frame::RunOutcome outcome = Frame::RunOutcome::kNotRun;
  auto call = frame.run(store, &QvoMetaOperation::concatCall, prepared, Frame::RunMode::kFinal, &outcome);
  if (outcome == Frame::RunOutcome::kOk && call) _result = call->getResult();
}
