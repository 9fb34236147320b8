// What the data-path benchmarks of the file-system service client share: the fake namespace service
// and the fake object store in this process, the namespace "ns1" with its blocks in
// "vos://data-bucket/blocks/", and a store system on them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/common/qvfs_store_system.h"
#include "core/qvo_login_user.h"
#include "core/qvo_store_config.h"
#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"

struct FsBenchFakes {
  qvo::testing::FakeNamespaceService ns{[] {
    qvo::testing::FakeNamespaceService::Options o;
    o.buckets = {"ns1"};
    o.keys = {{"AK", "SK", "", std::nullopt}};
    return o;
  }()};
  qvo::testing::FakeObjectStore objects{[] {
    qvo::testing::FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    return o;
  }()};
  std::shared_ptr<QvfsStoreSystem> store;       // null when its initialisation failed
  std::map<std::string, std::string> settings;  // what the store was made with

  // `extra` settings go beside (or over) the ones that reach the fakes.
  explicit FsBenchFakes(const std::map<std::string, std::string>& extra = {}) {
    objects.createBucket("data-bucket");
    qvo::testing::NamespaceAccessInfo info;
    info.dataEndpoint = objects.endpoint();
    info.dataUri = "vos://data-bucket/blocks/";
    ns.setAccessInfo(info);
    settings = {{"fs.wyke.endpoint", ns.address(0)},
                {"fs.wyke.second.level.domain.enable", "true"},
                {"fs.wyke.https.enable", "false"},
                {"fs.wyke.accessKeyId", "AK"},
                {"fs.wyke.accessKeySecret", "SK"},
                {"fs.wyke.tmp.data.cleaner.enable", "false"},
                {"fs.qvo.metrics.level", "0"},
                {"fs.wyke.data.endpoint", objects.endpoint()}};
    for (const auto& [k, v] : extra) settings[k] = v;
    auto config = std::make_shared<QvoStoreConfig>();
    config->setUri(std::make_shared<std::string>("wyke://ns1/"));
    for (const auto& [k, v] : settings) config->setString(k, v);
    store = std::make_shared<QvfsStoreSystem>(config, std::make_shared<std::string>("wyke://ns1/"));
    auto ctx = store->createStoreHandleCtx(nullptr);
    store->init(ctx, std::make_shared<QvoLoginUser>(std::make_shared<std::string>("alice")));
    if (ctx->getErrCode() != 0) store = nullptr;
  }

  std::shared_ptr<QvfsStoreHandleCtx> ctx() const {
    return std::dynamic_pointer_cast<QvfsStoreHandleCtx>(store->createStoreHandleCtx(nullptr));
  }
};
