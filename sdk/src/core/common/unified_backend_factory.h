// Creation of back-end stores by type name, as the unified store's back-end resolution uses it.
//
// Each back-end kind registers a creator: one function that makes an empty configuration of the
// back end's own class, and one that constructs the store from a configuration and a URI (not
// yet initialised). A kind without a creator is not available: resolution then fails with 1002.
// Tests replace creators with fakes and put the earlier ones back afterwards.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QvoStore;
class QvoStoreConfig;

struct UnifiedBackendCreator {
  using ConfigMaker = std::function<std::shared_ptr<QvoStoreConfig>()>;
  using StoreMaker =
      std::function<std::shared_ptr<QvoStore>(std::shared_ptr<QvoStoreConfig>, std::shared_ptr<std::string>)>;

  ConfigMaker makeConfig;
  StoreMaker makeStore;

  explicit operator bool() const { return makeConfig && makeStore; }
};

class UnifiedBackendFactory {
 public:
  // Type names of the back-end kinds.
  static constexpr const char* kObjectStore = "QvdcStore";
  static constexpr const char* kFsServiceStore = "QvfsStore";
  static constexpr const char* kVolumeStore = "MarskVolumeStore";
  static constexpr const char* kLocalStore = "LocalStore";
  static constexpr const char* kHdfsStore = "HdfsStore";
  static constexpr const char* kCacheClientStore = "QvfsxStore";
  static constexpr const char* kAuthClientStore = "QvauthStore";

  // The process-wide factory, holding the creators of every back end built into the library.
  static UnifiedBackendFactory& getInstance();

  // Sets the creator of a kind and returns the one it replaces (empty when there was none); an
  // empty creator makes the kind unavailable.
  UnifiedBackendCreator registerBackend(const std::string& type, UnifiedBackendCreator creator);
  // The creator of a kind; empty when the kind is not available.
  UnifiedBackendCreator find(const std::string& type) const;

 private:
  UnifiedBackendFactory();

  mutable std::mutex _mutex;
  std::map<std::string, UnifiedBackendCreator> _creators;
};
