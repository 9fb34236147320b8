// Where an object-store path's endpoint is configured, through the C interface: the start and the
// store read the same setting (of the bucket's, the shared and the scheme's keys, the first one
// present), so a store either starts and serves, or fails at its start naming the empty setting.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "objectops_fixture.h"

namespace objectops_endpoint_test {

using Layout = std::map<std::string, std::string>;

struct Case {
  const char* name;
  Layout endpoints;     // "GOOD" stands for the fake's endpoint
  const char* emptyKey;  // null: the store starts and serves; else the start fails naming it
};

TEST(MendEndpointLayouts, StartAndStoreReadTheSameEndpointSetting) {
  qvo::testing::FakeObjectStore fake(qvo::testing::FakeObjectStore::Options{
      .dialect = qvo::testing::ObjectDialect::kVos, .credentials = {{"AK", "SK", "", false}}});
  fake.createBucket("alpha");
  const std::string good = "localhost:" + std::to_string(fake.server().port());
  ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"alpha." + good + ":127.0.0.1:"}));
  const std::string bucketKey = "fs.vos.bucket.alpha.endpoint";
  const Case cases[] = {
      {"empty shared key above the scheme's", {{"fs.qvo.endpoint", ""}, {"fs.vos.endpoint", "GOOD"}},
       "fs.qvo.endpoint"},
      {"empty bucket key above the scheme's", {{bucketKey, ""}, {"fs.vos.endpoint", "GOOD"}},
       "fs.vos.bucket.alpha.endpoint"},
      {"empty bucket key above the shared", {{bucketKey, ""}, {"fs.qvo.endpoint", "GOOD"}},
       "fs.vos.bucket.alpha.endpoint"},
      {"empty scheme key alone", {{"fs.vos.endpoint", ""}}, "fs.vos.endpoint"},
      {"bucket key above an empty shared one", {{bucketKey, "GOOD"}, {"fs.qvo.endpoint", ""}}, nullptr},
      {"shared key above an empty scheme one", {{"fs.qvo.endpoint", "GOOD"}, {"fs.vos.endpoint", ""}}, nullptr},
      {"scheme key alone", {{"fs.vos.endpoint", "GOOD"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = objectOpsSettings("vos", good);
    settings.erase("fs.vos.endpoint");
    for (const auto& [k, v] : c.endpoints) settings[k] = v == "GOOD" ? good : v;
    bool served = false;
    const ObjectOpsStatus init = objectOpsStart(settings, "vos://alpha/", [&](qvo_store_t store) {
      qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
      EXPECT_EQ(qvo_putObject(ctx, "vos://alpha/layout", "x", 1, nullptr), 1) << objectOpsStatusOf(ctx).message;
      qvo_file_status_t st = qvo_getFileStatus(ctx, "vos://alpha/layout", nullptr);
      EXPECT_NE(st, nullptr) << objectOpsStatusOf(ctx).message;
      if (st != nullptr) qvo_freeFileStatus(st);
      qvo_freeHandleCtx(ctx);
      served = true;
    });
    if (c.emptyKey != nullptr) {
      EXPECT_EQ(init.code, -1) << init.message;
      EXPECT_NE(init.message.find("the endpoint should be non-empty"), std::string::npos) << init.message;
      EXPECT_NE(init.message.find(std::string(c.emptyKey) + " is set empty"), std::string::npos) << init.message;
    } else {
      EXPECT_EQ(init.code, 0) << init.message;
      EXPECT_TRUE(served);
    }
  }
}

}  // namespace objectops_endpoint_test
