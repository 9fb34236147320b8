// A fake namespace service with bucket "ns1" whose blocks go to bucket "blocks" of a fake object
// store, and the settings of a wyke://ns1/ store on them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"

namespace threads_world {

struct NamespaceWorld {
  std::unique_ptr<qvo::testing::FakeNamespaceService> ns;
  std::unique_ptr<qvo::testing::FakeObjectStore> blocks;
  std::map<std::string, std::string> settings;

  NamespaceWorld() {
    qvo::testing::FakeNamespaceService::Options o;
    o.buckets = {"ns1"};
    o.keys = {{"AK", "SK", "", std::nullopt}};
    ns = std::make_unique<qvo::testing::FakeNamespaceService>(o);
    blocks = std::make_unique<qvo::testing::FakeObjectStore>(
        qvo::testing::FakeObjectStore::Options{.dialect = qvo::testing::ObjectDialect::kVos});
    blocks->createBucket("blocks");
    qvo::testing::NamespaceAccessInfo info;
    info.dataEndpoint = blocks->endpoint();
    info.dataUri = "vos://blocks/data/";
    info.uid = "";
    ns->setAccessInfo(info);
    settings = {{"fs.wyke.endpoint", ns->address(0)},       {"fs.wyke.data.endpoint", blocks->endpoint()},
                {"fs.wyke.data.lake.storage.enable", "true"}, {"fs.wyke.second.level.domain.enable", "true"},
                {"fs.wyke.https.enable", "false"},            {"fs.wyke.accessKeyId", "AK"},
                {"fs.wyke.accessKeySecret", "SK"},            {"fs.wyke.tmp.data.cleaner.enable", "false"},
                {"fs.qvo.metrics.level", "0"}};
  }
};

}  // namespace threads_world
