#include "client/qvfsx_mount_point.h"

#include "fbproto/qvfsx_connect_proto.h"

bool QvfsxMountPoint::decode(const std::shared_ptr<QvfsxMountPointletProto>& element) {
  if (!element) {
    return false;
  }
  _mountPoint = element->getMountPoint();
  _underPath = element->getUnderPath();
  _mountType = element->getMountType();
  _accessKey = element->getAccessKey();
  _accessSecret = element->getAccessSecret();
  _authMethod = element->getAuthMethod();
  return true;
}
