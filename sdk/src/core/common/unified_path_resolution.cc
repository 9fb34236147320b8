// Path resolution of the unified store: caller paths to the paths the back ends serve (cache
// mount points, then root policies), and result paths back into the caller's form.
#include <memory>
#include <string>

#include "core/common/unified_path_util.h"
#include "core/common/unified_store_context.h"
#include "core/qvcom_fast_url.h"
#include "core/qvo_file_status.h"
#include "core/qvo_path.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kCacheScheme = "tarvo";
constexpr int kCapXenginePathRewrite = 0x50004;

std::shared_ptr<QvoPath> parsePath(const std::string& text) {
  auto path = std::make_shared<QvoPath>(std::make_shared<std::string>(text));
  path->init(nullptr);
  return path;
}

std::string pathText(const std::shared_ptr<QvoPath>& path) {
  if (!path) return std::string();
  auto text = path->toString();
  return text ? *text : std::string();
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The text with its dot segments resolved; the text itself when it climbs above its root (the
// caller refuses such texts before they are matched).
std::string normalizedOrSelf(const std::string& text) {
  std::string out;
  return unified_path::normalizeDotSegments(text, &out) ? out : text;
}

}  // namespace

bool UnifiedStoreContext::isQvfsxPath(const char* uri) {
  if (uri == nullptr) return false;
  QvcomFastUrl url(uri);
  return url.isValid() && url.getScheme() == kCacheScheme;
}

bool UnifiedStoreContext::isQvfsxRootPath(const char* uri) {
  // "tarvo://ns//", "tarvo://ns/." and "tarvo://ns/a/.." all name the root.
  return isQvfsxPath(uri) && unified_path::isRootPathPart(uri);
}

std::string UnifiedStoreContext::getNormalizedPath(const std::string& text) {
  if (!text.empty() && text.back() == '/') return text.substr(0, text.size() - 1);
  return text;
}

std::string UnifiedStoreContext::basenameFromUri(const char* uri) {
  if (uri == nullptr) return std::string();
  QvcomFastUrl url(uri);
  if (!url.isValid()) return std::string();
  std::string path = url.getPath();
  if (path == "/") return path;
  if (!path.empty() && path.back() == '/') return ".";
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void UnifiedStoreContext::appendSlashIfNeeded(const std::shared_ptr<QvoFileStatus>& status) {
  if (!status || !status->path) return;
  if (status->type != QVO_FILE_TYPE_DIRECTORY && status->type != QVO_FILE_TYPE_MOUNT_POINT) return;
  auto path = status->path->getPath();
  if (!path || QvoStrUtil::endsWith(path, "/")) return;
  status->path->setPath(std::make_shared<std::string>(*path + "/"));
}

bool UnifiedStoreContext::isQvfsxPathrewriteEnable(const char* path) {
  if (!xengineEnabled) return false;
  auto subject = path != nullptr ? std::make_shared<std::string>(path) : getUri();
  auto fsx = getFsxSystem();
  if (!fsx) return false;
  auto fsxCtx = createRealHandleCtx(fsx, nullptr);
  return fsx->hasCapOf(fsxCtx, kCapXenginePathRewrite, subject);
}

bool UnifiedStoreContext::isPathrewriteEnable(const char* path) {
  if (!xengineEnabled && !rootPolicyEnabled) return false;
  std::string subject = path != nullptr ? std::string(path) : QvoStrUtil::toStrAllowingEmtpy(getUri());
  if (xengineEnabled && isQvfsxPathrewriteEnable(subject.c_str())) return true;
  return rootPolicyEnabled && findMatchingRootPolicy(normalizedOrSelf(subject)) != nullptr;
}

namespace {

// The pre-hook's rewriting: dot segments, cache mount points, then root policies. A failure is
// left in ctx; the working text is returned whatever ctx reports.
std::string rewriteWorkingText(UnifiedStoreContext& self, const UnifiedStoreContext::HandleCtxPtr& ctx,
                               const char* uri, bool allowKeep) {
  std::string working;
  if (!unified_path::normalizeDotSegments(uri, &working)) {
    // A ".." above the root would let a rewritten path leave the root it was mapped to.
    UnifiedStoreContext::HandleError(ctx, 4112, "url is not valid");
    return uri;
  }

  if (self.isQvfsxPathrewriteEnable(working.c_str())) {
    auto fsx = self.getFsxSystem();
    auto fsxCtx = UnifiedStoreContext::createRealHandleCtx(fsx, ctx ? ctx->getIOContext() : nullptr);
    std::shared_ptr<QvoPath> resolved;
    if (fsx && fsx->getStoreContext()) {
      resolved = fsx->getStoreContext()->resolveUri(fsxCtx, std::make_shared<std::string>(working));
    }
    std::string shown = unified_path::printable(uri);
    if (!resolved) {
      std::string cause = fsxCtx ? QvoStrUtil::toPrint(fsxCtx->getErrMsg()) : "<null>";
      std::string message = "unable to getRealPath for path " + shown + " caused by " + cause;
      LOG(ERROR) << message;
      UnifiedStoreContext::HandleError(ctx, 4112, message.c_str());
    } else if (!allowKeep && UnifiedStoreContext::isQvfsxPath(pathText(resolved).c_str())) {
      std::string message = "unable to getRealPath for path " + shown + " caused by no matching mount point found";
      LOG(ERROR) << message;
      UnifiedStoreContext::HandleError(ctx, 4112, message.c_str());
    } else {
      working = pathText(resolved);
      UnifiedStoreContext::copyHandleCtxError(fsxCtx, ctx);
    }
  }

  if (self.isRootPolicyEnable()) {
    auto root = self.findMatchingRootPolicy(working);
    if (root) {
      // The policy serves this path: an earlier mount-point failure no longer applies.
      if (ctx) ctx->setError(0, std::make_shared<std::string>());
      std::string target = self.getRootPolicyTarget(*root);
      working = working.size() == root->size() ? target : target + working.substr(root->size());
    }
  }
  return working;
}

std::shared_ptr<QvoPath> resolveWith(UnifiedStoreContext& self, const UnifiedStoreContext::HandleCtxPtr& ctx,
                                     const UnifiedStoreContext::StrPtr& uri, bool allowKeep) {
  if (QvoStrUtil::isEmpty(uri)) {
    UnifiedStoreContext::HandleError(ctx, 4112, "url is NULL");
    return nullptr;
  }
  if (!self.checkLegalUri(ctx, uri)) {
    UnifiedStoreContext::HandleError(ctx, 4112, "url is not valid");
    return nullptr;
  }
  std::string text = allowKeep ? self.pathrewritePreHookAllowFsxKeep(ctx, uri->c_str())
                               : self.pathrewritePreHook(ctx, uri->c_str());
  if (ctx && !ctx->isOk()) {
    ctx->setErrCode(4112);
    return nullptr;
  }
  auto path = parsePath(text);
  if (!path->isValid()) {
    UnifiedStoreContext::HandleError(ctx, 4112, "url is not valid");
    return nullptr;
  }
  return path;
}

}  // namespace

std::string UnifiedStoreContext::pathrewritePreHook(const HandleCtxPtr& ctx, const char* uri) {
  if (uri == nullptr) return std::string();
  std::string working = rewriteWorkingText(*this, ctx, uri, false);
  return (!ctx || ctx->isOk()) ? working : std::string();
}

std::string UnifiedStoreContext::pathrewritePreHookAllowFsxKeep(const HandleCtxPtr& ctx, const char* uri) {
  if (uri == nullptr) return std::string();
  return rewriteWorkingText(*this, ctx, uri, true);
}

std::shared_ptr<QvoPath> UnifiedStoreContext::resolveUri(HandleCtxPtr ctx, StrPtr uri) {
  return resolveWith(*this, ctx, uri, false);
}

std::shared_ptr<QvoPath> UnifiedStoreContext::resolveUriAllowFsxKeep(const HandleCtxPtr& ctx, const StrPtr& uri) {
  return resolveWith(*this, ctx, uri, true);
}

void UnifiedStoreContext::pathrewritePostHook(const char* input, const char* realPath,
                                              const std::shared_ptr<QvoFileStatus>& status) {
  if (!status || status->type == QVO_FILE_TYPE_MOUNT_POINT || input == nullptr) return;
  if (!isPathrewriteEnable(input)) return;
  std::string in(input);
  std::string real = realPath != nullptr ? std::string(realPath) : std::string();
  std::string shownIn = unified_path::printable(in);
  std::string shownReal = unified_path::printable(real);

  if (status->path) {
    std::string name = pathText(status->path);
    if (!startsWith(name, real)) {
      appendSlashIfNeeded(status);
      name = pathText(status->path);
    }
    if (!real.empty() && startsWith(name, real)) {
      std::string renamed = in + name.substr(real.size());
      VLOG(99) << "pathrewritePostHook origin name " << unified_path::printable(name) << ", result name "
               << unified_path::printable(renamed) << ", input path " << shownIn << ", input realPath "
               << shownReal;
      status->path = parsePath(renamed);
      if (!status->path->isValid()) {
        LOG(WARNING) << "pathrewritePostHook origin name " << unified_path::printable(renamed)
                     << ", result name FAILED!!" << ", input path " << shownIn << ", input realPath " << shownReal;
      }
    } else {
      LOG(WARNING) << "pathrewritePostHook origin name " << unified_path::printable(name) << ", result name FAILED!!"
                   << ", input path " << shownIn << ", input realPath " << shownReal;
    }
  }

  // A link target under the policy's target root goes back under the policy root the caller
  // named; any other target is a path the back end serves as it stands.
  std::string target = pathText(status->symlink);
  if (isRootPolicyEnable() && !target.empty()) {
    auto root = findMatchingRootPolicy(normalizedOrSelf(in));
    std::string targetRoot = root ? getRootPolicyTarget(*root) : std::string();
    if (!targetRoot.empty() && (target == targetRoot || (startsWith(target, targetRoot + "/")))) {
      std::string mapped = *root + target.substr(targetRoot.size());
      VLOG(99) << "pathrewritePostHook origin link " << unified_path::printable(target) << ", result link "
               << unified_path::printable(mapped);
      status->symlink = parsePath(mapped);
      if (!status->symlink->isValid()) {
        LOG(WARNING) << "pathrewritePostHook origin symlink name " << unified_path::printable(mapped)
                     << ", result name FAILED!!" << ", input path " << shownIn << ", input realPath " << shownReal;
      }
    }
  }

  appendSlashIfNeeded(status);
}
