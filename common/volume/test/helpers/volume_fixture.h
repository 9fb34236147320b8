// The volume store's test world: the fake catalog service with catalog "clg-1" and volume "vol"
// (its storage location vos://vbucket/home/), the fake object store holding the volume's data,
// and the store settings that reach both over plain HTTP on 127.0.0.1. Files are seeded out of
// band: a record in the catalog and an object under the storage location.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "qvo_api.h"
#include "testing/fake_catalog_service.h"
#include "testing/fake_object_store.h"

namespace volume_test {

inline constexpr const char* kCatalog = "clg-1";
inline constexpr const char* kVolume = "vol";
inline constexpr const char* kBucket = "vbucket";
inline constexpr const char* kHome = "vos://vbucket/home/";
inline constexpr const char* kRoot = "wyke://clg-1/volume/vol";
// Test keys of both fakes (not a secret of anything real).
inline constexpr const char* kAccessKey = "AKVOLUME";
inline constexpr const char* kSecret = "volume/Secret+Key=";
inline constexpr const char* kRegion = "cn-test";

class VolumeWorld {
 public:
  // `catalogOptions` may set paging, not-found answers and the like; keys and region are set here.
  explicit VolumeWorld(qvo::testing::FakeCatalogService::Options catalogOptions = {});

  qvo::testing::FakeCatalogService& catalog() { return *catalog_; }
  qvo::testing::FakeObjectStore& objects() { return *objects_; }

  // A file of the volume: its record and its object; `rel` is relative to the volume's root.
  void seedFile(const std::string& rel, const std::string& data, qvo::testing::CatalogFileEntry entry = {});
  void seedDir(const std::string& rel);
  // "wyke://clg-1/volume/vol/<rel>" ("" gives the root).
  static std::string uri(const std::string& rel);

  // Every setting a store on the volume needs.
  std::map<std::string, std::string> settings() const;

 private:
  std::unique_ptr<qvo::testing::FakeCatalogService> catalog_;
  std::unique_ptr<qvo::testing::FakeObjectStore> objects_;
};

// A store made through the C interface on the volume's root, and its handle context.
class CStore {
 public:
  CStore(const std::map<std::string, std::string>& settings, const std::string& uri = kRoot);
  ~CStore();
  CStore(const CStore&) = delete;
  CStore& operator=(const CStore&) = delete;

  qvo_store_t store() const { return store_; }
  qvo_handle_ctx_t ctx() const { return ctx_; }
  int32_t code() const { return qvo_getHandleCtxErrorCode(ctx_); }
  std::string message() const;
  // A stream on the path (null with the status in ctx()).
  qvo_handle_ctx_t open(const std::string& uri, int flags = QVO_OPEN_READ_ONLY, qvo_options_t options = nullptr);

 private:
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
  qvo_handle_ctx_t ctx_ = nullptr;
};

std::string statusText(qvo_handle_ctx_t ctx);

}  // namespace volume_test
