// The object-store backend on the fake object store (vendor dialect): a data bucket "data", a
// store configuration with the fake's endpoint and keys, and helpers to read the request log.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ccapi/common/qvdc_store_config.h"
#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/cloudbackend/qvfs_vos_backend.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_store_config.h"
#include "testing/fake_object_store.h"

namespace nsbackend {

using qvo::testing::FakeObjectStore;

// Wires a cloud backend service to a fake store owned by the test, so a test calls the backend and
// then reads what the store received. A settings map becomes a store configuration, and the
// service is created from it and initialised; `SetUp` does this for one bucket and one path. The
// operation log is cleared last, so the log helpers start with the test's own calls.
inline std::shared_ptr<std::string> sp(const std::string& text) { return std::make_shared<std::string>(text); }

// The scheme is part of three keys, so "s3" gives "fs.s3.endpoint"; callers pass the scheme used
// in the service's URI. "AK" and "SK" have to equal the credentials the fake is created with.
inline std::map<std::string, std::string> storeSettings(const FakeObjectStore& store, const std::string& scheme = "vos") {
  return {{"fs." + scheme + ".endpoint", store.endpoint()},
          {"fs." + scheme + ".accessKeyId", "AK"},
          {"fs." + scheme + ".accessKeySecret", "SK"},
          {"fs.qvo.https.enable", "false"},
          {"fs.qvo.second.level.domain.enable", "true"},
          {"fs.qvo.retry.count", "0"},
          {"fs.qvo.tmp.data.cleaner.enable", "false"},
          {"fs.qvo.metrics.level", "0"}};
}

// As the store context builds it: the settings as plain entries. `loaded` also loads the typed
// view (its configured endpoint then counts).
inline std::shared_ptr<QvdcStoreConfig> storeConfigOf(const std::map<std::string, std::string>& settings,
                                                      bool loaded = false, const std::string& scheme = "vos",
                                                      const std::string& bucket = "data") {
  auto config = std::make_shared<QvdcStoreConfig>();
  if (loaded) {
    auto source = std::make_shared<QvoStoreConfig>();
    for (const auto& [k, v] : settings) source->setString(k, v);
    auto ctx = std::make_shared<QvoHandleCtx>();
    config->loadFrom(ctx, source, sp(scheme), sp(bucket));
    // The outcome of `loadFrom` is read from the context. A failed load is recorded as a test
    // failure, but the configuration is still returned.
    EXPECT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  } else {
    for (const auto& [k, v] : settings) config->setString(k, v);
  }
  return config;
}

inline std::shared_ptr<QvfsCloudBackendService> serviceOf(const std::string& uri,
                                                          std::shared_ptr<QvdcStoreConfig> config,
                                                          QvfsStatusPtr* status = nullptr) {
  QvfsBackendConf conf;
  conf.uri = sp(uri);
  conf.storeConfig = std::move(config);
  auto service = std::make_shared<QvfsCloudBackendService>(conf);
  auto s = service->init();
  // The service is returned even when `init` failed, so a caller that depends on it passes
  // `status` and checks it; with a null `status` the result is dropped.
  if (status != nullptr) *status = s;
  return service;
}

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    o.credentials = {{"AK", "SK", "", false}};
    fake = std::make_unique<FakeObjectStore>(o);
    fake->createBucket("data");
    QvfsStatusPtr status;
    service = serviceOf("vos://data/blk", storeConfigOf(storeSettings(*fake)), &status);
    // A fatal failure in `SetUp` makes GoogleTest skip the test body, so no test runs on a service
    // that did not start.
    ASSERT_TRUE(status->isOk()) << status->toString();
    fake->clearOperations();
  }

  QvfsVosBackend& backend() { return *service->getVosBackend(); }
  static std::shared_ptr<std::string> full(const std::string& key) { return sp("vos://data/" + key); }
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const auto& op : fake->operations()) out.push_back(op.describe());
    return out;
  }
  std::vector<std::string> opNames() const {
    std::vector<std::string> out;
    for (const auto& op : fake->operations()) out.push_back(op.name);
    return out;
  }

  // Members are destroyed in reverse order: the service goes first, while the fake store it was
  // pointed at still exists.
  std::unique_ptr<FakeObjectStore> fake;
  std::shared_ptr<QvfsCloudBackendService> service;
};

}  // namespace nsbackend
