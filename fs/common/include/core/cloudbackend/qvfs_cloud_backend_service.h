// The file-system store's single door to block data: builds the object-store backend from the
// backend configuration and turns block keys into full object paths. Initialised once by the
// store context; afterwards read-only and used from any thread. The path operations assume an
// initialisation that succeeded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"

class QvdcStoreConfig;
class QvfsVosBackend;

struct QvfsBackendConf {
  std::shared_ptr<std::string> uri;  // "vos://" bucket [ "." endpoint ] "/" data directory
  int32_t blockWorkers = 50;         // not read by the backend
  std::shared_ptr<QvdcStoreConfig> storeConfig;
};

class QvfsCloudBackendService {
 public:
  explicit QvfsCloudBackendService(QvfsBackendConf conf);
  virtual ~QvfsCloudBackendService();

  // Creates the backend (kept also when its initialisation fails) and returns its init status.
  QvfsStatusPtr init();
  // Null before init.
  std::shared_ptr<QvfsVosBackend> getVosBackend() const;
  const QvfsBackendConf& getConf() const;

  // "vos://" bucket [ "." endpoint ] "/" data directory "/" key; "//" is not collapsed.
  std::shared_ptr<std::string> getVosFullPath(const char* key, bool withEndpoint) const;
  // "vos://" bucket "/" key.
  std::shared_ptr<std::string> getVosFullPathWithFullKey(const char* key) const;
  // The key relative to the data directory (a plain text prefix test); null when not under it.
  std::shared_ptr<std::string> convert2RelativeKey(const char* key) const;
  bool isUnderDataDir(const char* key) const;
  // Removes everything under the data directory (the whole bucket when it is empty).
  void cleanUp() const;
  std::shared_ptr<std::string> getBucket() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
