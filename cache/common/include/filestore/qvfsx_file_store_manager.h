// The registry of backend file stores: picks the kind of store from a path (vendor object store,
// S3-compatible store, data-lake storage, local file system), creates and initialises one store per
// key on first use and shares it afterwards. Keys: the path's root for object stores, root + "-" +
// user for data-lake stores (one store never acts for another user); one local store.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/qvcom_safe_map.h"
#include "filestore/qvfsx_file_store.h"

class QvfsxVosFileStore;
class QvfsxS3FileStore;
class QvfsxWykeFileStore;

class QvfsxFileStoreManager {
 public:
  using StorePtr = std::shared_ptr<QvfsxFileStore>;
  using ConfPtr = std::shared_ptr<QvfsxFileStoreConf>;

  explicit QvfsxFileStoreManager(std::string name);
  virtual ~QvfsxFileStoreManager();

  // The schemes a backend store serves: vos, s3, s3a, cos, obs, hdfs, local and wyke.
  static bool supportScheme(const std::string& scheme);

  QvfsxFileStoreManager(const QvfsxFileStoreManager&) = delete;
  QvfsxFileStoreManager& operator=(const QvfsxFileStoreManager&) = delete;

  // The store for the path, or null: an invalid path leaves ctx as it was; any other failure is
  // in ctx (13006 no store for the scheme, 15000 no user, or the failed init's status).
  StorePtr getFileStore(QvfsxCtxRef ctx, const QvfsxPathPtr& path, ConfPtr conf);

  StorePtr getVosFileStore(QvfsxCtxRef ctx, const QvfsxPathPtr& path, ConfPtr conf);
  StorePtr getS3FileStore(QvfsxCtxRef ctx, const QvfsxPathPtr& path, ConfPtr conf);
  StorePtr getWykeFileStore(QvfsxCtxRef ctx, const QvfsxPathPtr& path, ConfPtr conf);
  StorePtr getLocalFileStore(QvfsxCtxRef ctx, const QvfsxPathPtr& path, ConfPtr conf);

  const std::string& getName() const { return _name; }

 protected:
  // Store constructors; tests replace them to observe creation and init.
  virtual std::shared_ptr<QvfsxFileStore> newVosStore(const std::shared_ptr<std::string>& root);
  virtual std::shared_ptr<QvfsxFileStore> newS3Store(const std::shared_ptr<std::string>& root);
  virtual std::shared_ptr<QvfsxFileStore> newWykeStore(const std::shared_ptr<std::string>& root,
                                                       const std::shared_ptr<std::string>& user);

 private:
  using StoreMap = QvcomSafeHashMap<std::string, StorePtr>;

  // Under the registry lock: the cached store of the key, else a new one cached when its init
  // left ctx OK.
  StorePtr getKeyed(QvfsxCtxRef ctx, StoreMap& map, const std::string& key, const char* kind, ConfPtr& conf,
                    const std::function<StorePtr()>& make);

  std::string _name;
  std::mutex _lock;
  std::shared_ptr<QvfsxFileStore> _localStore;  // read and written with atomic loads and stores
  StoreMap _vosStores;
  StoreMap _s3Stores;
  StoreMap _wykeStores;
};
