// A parsed object URI such as vos://bucket.endpoint/dir/file: bucket and endpoint split by the
// kind of host, the object path and the object key. Problems are reported as 4112 on the context
// passed to init; the fields are filled as far as possible all the same.
#pragma once

#include <memory>

#include "core/qvo_path.h"
#include "core/qvo_str_util.h"

class QvdcUrl : public QvoPath {
 public:
  explicit QvdcUrl(QvoSharedString uri) : QvoPath(std::move(uri)) {}
  ~QvdcUrl() override = default;

  void init(const std::shared_ptr<QvoHandleCtx>& ctx) override;

  const QvoSharedString& getObjectPath() const { return objectPath_; }
  const QvoSharedString& getObjectKey() const { return objectKey_; }
  const QvoSharedString& getUserInfo1() const { return userInfo1_; }
  const QvoSharedString& getUserInfo2() const { return userInfo2_; }
  const QvoSharedString& getUserInfo3() const { return userInfo3_; }

  static QvoSharedString pathToObjectPath(const QvoSharedString& path);
  static QvoStringsPtr getComponents(const QvoSharedString& path);
  static QvoSharedString maybeAddTrailingSlash(const QvoSharedString& path);

 private:
  QvoSharedString objectPath_;
  QvoSharedString objectKey_ = std::make_shared<std::string>();
  QvoSharedString userInfo1_;
  QvoSharedString userInfo2_;
  QvoSharedString userInfo3_;
};
