// One mount point of the cache namespace: a mount path standing for a location in a backend
// store, with the kind of mount and the backend's credential fields. The credential fields are
// held in memory only and never written to a log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvfsxMountPointletProto;

class QvfsxMountPoint {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvfsxMountPoint() = default;

  // Copies the six fields from a received list element; false for a null element.
  bool decode(const std::shared_ptr<QvfsxMountPointletProto>& element);

  const StrPtr& getMountPoint() const { return _mountPoint; }
  const StrPtr& getUnderPath() const { return _underPath; }
  int32_t getMountType() const { return _mountType; }
  const StrPtr& getAccessKey() const { return _accessKey; }
  const StrPtr& getAccessSecret() const { return _accessSecret; }
  const StrPtr& getAuthMethod() const { return _authMethod; }

  void setMountPoint(StrPtr v) { _mountPoint = std::move(v); }
  void setUnderPath(StrPtr v) { _underPath = std::move(v); }

 private:
  StrPtr _mountPoint;
  StrPtr _underPath;
  int32_t _mountType = 0;
  StrPtr _accessKey;
  StrPtr _accessSecret;
  StrPtr _authMethod;
};
