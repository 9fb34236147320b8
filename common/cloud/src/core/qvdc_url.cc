#include "core/qvdc_url.h"

#include "core/qvdc_utils.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

QvoSharedString QvdcUrl::pathToObjectPath(const QvoSharedString& path) { return QvdcUtils::pathToVosPath(path); }

QvoStringsPtr QvdcUrl::getComponents(const QvoSharedString& path) { return QvdcUtils::getComponents(path); }

QvoSharedString QvdcUrl::maybeAddTrailingSlash(const QvoSharedString& path) {
  return QvdcUtils::maybeAddTrailingSlash(path);
}

void QvdcUrl::init(const std::shared_ptr<QvoHandleCtx>& ctx) {
  QvoPath::init(ctx);
  const QvoSharedString& raw = getRawPath();
  std::string rawText = raw ? *raw : std::string();
  if (!isValid()) {
    LOG(WARNING) << "Invalid Object path: " << rawText;
    ctx->setError(QvoStatusCode::INVALID_PATH, "Invalid url for the path " + rawText);
    return;
  }
  objectPath_ = std::make_shared<std::string>(rawText);

  QvoSharedString bucket;
  QvoSharedString endpoint;
  QvdcUtils::parseAuthority(std::make_shared<std::string>(*getHost()), bucket, endpoint);
  if (QvoStrUtil::isEmpty(getBucket())) {
    LOG(WARNING) << "Failed parse VOS path due to bucket is empty: " << rawText;
    ctx->setError(QvoStatusCode::INVALID_PATH, "Empty bucket");
  }
  setBucketAndEndpoint(bucket, endpoint);

  const QvoSharedString& userInfo = QvoPath::getUserInfo();
  auto pieces = QvoStrUtil::isEmpty(userInfo) ? std::make_shared<QvoStrings>() : QvoStrUtil::splitString(userInfo, ":");
  if (pieces->empty()) {
    userInfo1_ = std::make_shared<std::string>();
    userInfo2_ = std::make_shared<std::string>();
    userInfo3_ = std::make_shared<std::string>();
  } else if (pieces->size() == 2 || pieces->size() == 3) {
    userInfo1_ = (*pieces)[0];
    userInfo2_ = (*pieces)[1];
    if (pieces->size() == 3) userInfo3_ = (*pieces)[2];
  } else {
    // Only the first piece is shown; a password or key after it never reaches a log or status.
    std::string shown = *(*pieces)[0];
    for (size_t i = 1; i < pieces->size(); ++i) shown += ":***";
    LOG(WARNING) << "Invalid user info " << shown;
    ctx->setError(QvoStatusCode::INVALID_PATH, "Invalid user info " + shown);
  }

  objectKey_ = pathToObjectPath(objectPath_);

  auto path = getPath();
  if (path != nullptr && path->find('*') != std::string::npos) {
    auto components = getComponents(path);
    for (size_t i = 0; i + 1 < components->size(); ++i) {
      if ((*components)[i]->find('*') != std::string::npos) {
        LOG(WARNING) << "Found * in component " << *(*components)[i] << " of " << *path
                     << ", will not resolve glob for this componenet";
        break;
      }
    }
  }
}
