#include "core/meta/unified_mkdir_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"
#include "core/qvcom_fast_url.h"

std::string UnifiedMkdirCall::parentOf(const std::string& uri) {
  QvcomFastUrl url(uri);
  if (!url.isValid()) return std::string();
  size_t authority = uri.find("://");
  if (authority == std::string::npos) return std::string();
  size_t start = uri.find('/', authority + 3);
  if (start == std::string::npos) return uri + "/";
  std::string path = uri.substr(start);
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return uri.substr(0, start) + "/";
  path.resize(end + 1);
  size_t cut = path.rfind('/');
  path = cut == 0 ? std::string("/") : path.substr(0, cut);
  return uri.substr(0, start) + path;
}

void UnifiedMkdirCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  auto resolved = frame.resolve(_options ? _options->getPath() : nullptr);
  if (!resolved) return;
  const bool createParent = _options->isCreateParent();
  std::shared_ptr<QvoAuthCredentialsProviderOptions> providerOptions;
  if (!frame.preHook(resolved, unified_permission::kActionMkdir, &providerOptions)) return;

  const bool tableWalk = frame.context()->isMarskStore() && createParent &&
                         resolved->find(kTableMarker) != std::string::npos;
  if (!tableWalk) {
    executeOnce(frame, resolved, createParent, providerOptions);
    return;
  }
  // Deepest level first; a level whose text no longer holds the marker ends the walk, and so
  // does a root that is its own parent.
  auto level = resolved;
  while (level->find(kTableMarker) != std::string::npos) {
    executeOnce(frame, level, false, providerOptions);
    if (!ctx->isOk()) return;
    std::string parent = parentOf(*level);
    if (parent == *level) return;
    level = std::make_shared<std::string>(std::move(parent));
  }
}

void UnifiedMkdirCall::executeOnce(UnifiedMetaCallFrame& frame, const std::shared_ptr<std::string>& path,
                                   bool createParent,
                                   const std::shared_ptr<QvoAuthCredentialsProviderOptions>& providerOptions) {
  auto copy = UnifiedMetaCallFrame::copyOptions(_options, path, providerOptions);
  copy->setCreateParent(createParent);
  std::shared_ptr<QvoMkdirCall> call;
  UnifiedMetaCallFrame::RunOutcome outcome;
  if (frame.cacheFirst(&QvoMetaOperation::mkdirCall, copy, &call, &outcome)) {
    // The cache's answer stands, its result with it.
    if (call) _result = call->getResult();
    return;
  }
  auto store = frame.backend(path);
  if (!store) return;
  call = frame.run(store, &QvoMetaOperation::mkdirCall, copy, UnifiedMetaCallFrame::RunMode::kFinal, &outcome);
  if (call && frame.ok()) _result = call->getResult();
}
