/*
 * Holds the path resolution and the tree walk that the local metadata calls share. The walk keeps
 * a stack of open directory iterators instead of calling itself, so nesting costs heap entries and
 * open directories, not call stack. Both helpers report failure to the caller, through ctx or
 * through a returned error code.
 */
#include "ccapi/meta/local_meta_frame.h"

#include <vector>

#include "ccapi/common/local_store_context.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

namespace fs = std::filesystem;

namespace local_meta {

std::shared_ptr<QvoPath> resolvePath(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const QvoSharedString& given) {
  auto storeContext = std::dynamic_pointer_cast<LocalStoreContext>(ctx->getStoreContext());
  std::shared_ptr<QvoPath> path;
  if (storeContext == nullptr) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "local store context is null");
  } else {
    path = storeContext->resolveUri(ctx, given);
  }
  // Both conditions count as failure, so a non-null return also means that ctx was ok at this
  // point.
  if (path == nullptr || !ctx->isOk()) {
    LOG(WARNING) << QvoStrUtil::toPrint(ctx->getErrMsg());
    return nullptr;
  }
  return path;
}

std::string errorPieces(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  return " errorCode " + std::to_string(ctx->getErrCode()) + " errorMessage " + QvoStrUtil::toPrint(ctx->getErrMsg());
}

std::error_code walkTree(const fs::path& root, bool recursive,
                         const std::function<bool(const fs::directory_entry&)>& visit,
                         const std::function<void(const fs::path&, const std::error_code&)>& onWalkError) {
  std::error_code ec;
  std::vector<fs::directory_iterator> stack;
  stack.emplace_back(root, ec);
  if (ec) return ec;
  while (!stack.empty()) {
    fs::directory_iterator& it = stack.back();
    // A default-constructed iterator is the end marker, so this directory is finished and the walk
    // resumes in its parent.
    if (it == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    // The entry is copied before the iterator moves on, since advancing may overwrite what the
    // iterator refers to.
    const fs::directory_entry entry = *it;
    it.increment(ec);
    if (ec) {
      onWalkError(entry.path(), ec);
      it = fs::directory_iterator();  // the rest of this directory cannot be read
      ec.clear();
    }
    // A stop asked for by the visitor is not an error, hence the empty code.
    if (!visit(entry)) return {};
    if (!recursive) continue;
    std::error_code typeEc;
    // Does not follow links, so a link pointing back up the tree cannot make the walk endless.
    const fs::file_status linkStatus = entry.symlink_status(typeEc);
    if (typeEc || !fs::is_directory(linkStatus)) continue;
    fs::directory_iterator sub(entry.path(), ec);
    if (ec) {
      onWalkError(entry.path(), ec);
      ec.clear();
      continue;
    }
    // The push may reallocate the stack and leave `it` dangling, so `it` must not be used after
    // this; the next round fetches it again. With a/x and b under root, read in the order a, b,
    // the visits are a, x, b.
    stack.push_back(std::move(sub));
  }
  return {};
}

}  // namespace local_meta
