#include "ccapi/marsk/marsk_volume_path.h"

#include "core/qvo_handle_ctx.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

namespace {

void refuse(const std::shared_ptr<QvoHandleCtx>& ctx, const char* reason, const QvoSharedString& pathText) {
  if (ctx != nullptr) ctx->setError(QvoStatusCode::INVALID_PATH, QvoStrUtil::concat(reason, pathText));
}

}  // namespace

void MarskVolumePath::init(const std::shared_ptr<QvoHandleCtx>& ctx) {
  QvoPath::init(ctx);
  const StrPtr& pathText = getRawPath() ? getRawPath() : QvoStrUtil::toPtr("/");
  auto invalidate = [this]() { _volumeValid = false; };
  if (!isValid()) {
    invalidate();
    LOG(WARNING) << "Invalid Volume path: " << QvoStrUtil::toPrint(pathText);
    refuse(ctx, "Invalid url for the path ", pathText);
    return;
  }
  if (!QvoStrUtil::equals(getScheme(), "wyke")) {
    invalidate();
    refuse(ctx, "Invalid scheme for the path ", pathText);
    return;
  }
  QvoStringsPtr components = getComponents(getPath());
  if (components->size() < 2) {
    invalidate();
    refuse(ctx, "Invalid components for the path ", pathText);
    return;
  }
  if (!QvoStrUtil::equals((*components)[0], "volume")) {
    invalidate();
    refuse(ctx, "Missing volume component for the path ", pathText);
    return;
  }
  _catalogId = getHost();
  _volumeId = (*components)[1];
  std::string volumePath;
  for (size_t i = 0; i < components->size(); ++i) {
    const std::string& component = *(*components)[i];
    const bool last = i + 1 == components->size();
    const char* reason = nullptr;
    if (component == "." || component == "..") {
      reason = "Invalid component for the path ";
    } else if (!last && component.find('*') != std::string::npos) {
      reason = "Glob component is not supported for the path ";
    }
    if (reason != nullptr) {
      invalidate();
      refuse(ctx, reason, pathText);
      LOG(WARNING) << reason << QvoStrUtil::toPrint(pathText);
      return;
    }
    if (i >= 2) volumePath.append("/").append(component);
  }
  _volumePath = QvoStrUtil::moveToPtr(std::move(volumePath));
}

QvoStringsPtr MarskVolumePath::getComponents(const StrPtr& path) {
  return QvoStrUtil::splitString(pathToVolumePath(path), "/");
}

QvoSharedString MarskVolumePath::pathToVolumePath(const StrPtr& path) {
  if (path == nullptr || *path == "/") return QvoStrUtil::toPtr();
  if (!path->empty() && (*path)[0] == '/') return QvoStrUtil::toPtr(path->substr(1));
  return QvoStrUtil::toPtr(*path);
}

QvoSharedString MarskVolumePath::maybeAddTrailingSlash(const StrPtr& text) {
  if (QvoStrUtil::isEmpty(text)) return QvoStrUtil::toPtr();
  if (text->back() == '/') return QvoStrUtil::toPtr(*text);
  return QvoStrUtil::toPtr(*text + "/");
}
