// The registry of backend file stores: picks the kind of store from a path (vendor object store,
// S3-compatible store, data-lake storage, local file system), creates and initialises one store per
// key on first use and shares it afterwards. Keys: the path's root for object stores, root + "-" +
// user for data-lake stores (one store never acts for another user); one local store.
//
// Look-ups take the registry lock only to find a store or a start-up in progress: a new store is
// initialised outside it, once per key at a time, so that a request for a cached store never
// waits for another key's start-up. Requests for a key that is being started wait for that
// start-up and take its outcome.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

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
  // The start-up of a store for one key, shared by the requests that wait for it.
  struct Startup;

  // The cached store of the key; else the outcome of the key's start-up in progress, or of a new
  // one run here (its store cached when its init left ctx OK).
  StorePtr getKeyed(QvfsxCtxRef ctx, StoreMap& map, const std::string& key, const char* kind, ConfPtr& conf,
                    const std::function<StorePtr()>& make);
  // Creates and initialises the store of a start-up, outside the registry lock.
  StorePtr startStore(QvfsxCtxRef ctx, StoreMap& map, const std::string& key, const char* kind, ConfPtr& conf,
                      const std::function<StorePtr()>& make, Startup& startup);

  std::string _name;
  // Guards the look-ups of the maps below together with the start-ups in progress.
  std::mutex _lock;
  std::map<std::pair<const StoreMap*, std::string>, std::shared_ptr<Startup>> _startups;
  std::mutex _localLock;
  std::shared_ptr<QvfsxFileStore> _localStore;  // read and written with atomic loads and stores
  StoreMap _vosStores;
  StoreMap _s3Stores;
  StoreMap _wykeStores;
};
