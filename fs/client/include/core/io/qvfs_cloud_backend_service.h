// The block store of a file-system store: an object-store back end on the namespace's data URI,
// configured by the store context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"

class QvdcStoreConfig;
class QvoStore;

struct QvfsBackendConf {
  std::shared_ptr<std::string> dataUri;
  int32_t blockWorkers = 50;
  std::shared_ptr<QvdcStoreConfig> storeConfig;
};

class QvfsCloudBackendService {
 public:
  explicit QvfsCloudBackendService(const QvfsBackendConf& conf) : _conf(conf) {}
  ~QvfsCloudBackendService();

  // Creates the object-store back end from the configuration and initialises it on the data URI.
  QvfsStatusPtr init();
  const QvfsBackendConf& getConf() const { return _conf; }
  // Null before a successful init.
  const std::shared_ptr<QvoStore>& getStore() const { return _store; }

 private:
  QvfsBackendConf _conf;
  std::shared_ptr<QvoStore> _store;
};
