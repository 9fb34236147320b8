// Initialisation of a volume store through the C interface: which configuration fails at which
// step, with what the caller sees and what reached the catalog; then the catalog options and the
// object store's configuration that an initialised store derives (keys, provider, data endpoint
// and region, user agent).
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/marsk/marsk_volume_store_context.h"
#include "ccapi/marsk/marsk_volume_store_system.h"
#include "core/auth/qvo_corvane_meta_client.h"
#include "core/marsk/marsk_http_options.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_options.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_handle_ctx.h"
#include "helpers/volume_fixture.h"
#include "testing/log_capture.h"

namespace {

using qvo::testing::CatalogReply;
using volume_test::CStore;
using volume_test::VolumeWorld;
using Settings = std::map<std::string, std::string>;

// One configuration with its outcome. The request count tells where a failure arose: 0 means
// before the catalog was asked, 1 means after it was asked.
struct InitRow {
  std::string what;
  std::function<void(Settings&, VolumeWorld&)> change;
  std::string uri;  // empty: the volume's root
  int32_t code;
  std::string message;  // empty: not checked (the catalog's)
  size_t initVolumeRequests;
};

TEST(VolumeInit, EachConfigurationFailsAtItsStep) {
  const std::vector<InitRow> rows = {
      {"initialises", [](Settings&, VolumeWorld&) {}, "", 0, "", 1},
      {"no volume component", [](Settings&, VolumeWorld&) {}, "wyke://clg-1/data/vol", 3005,
       "MarskVolume: invalid uri.", 0},
      {"a dot component", [](Settings&, VolumeWorld&) {}, "wyke://clg-1/volume/vol/..", 3005,
       "MarskVolume: invalid uri.", 0},
      {"no endpoint", [](Settings& s, VolumeWorld&) { s.erase("fs.wyke.endpoint"); }, "", 1008,
       "Invalid configure item: \"endpoint\", value: , expected value should be non-empty.", 0},
      {"endpoint of no known form and no region", [](Settings& s, VolumeWorld&) { s.erase("fs.wyke.region"); }, "",
       3005, "MarskVolume: No region provided.", 0},
      {"a malformed number", [](Settings& s, VolumeWorld&) { s["fs.wyke.retry.count"] = "abc"; }, "", 1008, "", 0},
      {"no catalog credentials",
       [](Settings& s, VolumeWorld&) {
         // Both static keys go, and settings() names no provider, so no source of credentials is
         // left.
         s.erase("fs.wyke.accessKeyId");
         s.erase("fs.wyke.accessKeySecret");
       },
       "", 1001,
       "Init credential failed: none of fs.qvo.accessKeyId, fs.wyke.accessKeyId, fs.qvo.accessKeySecret, "
       "fs.wyke.accessKeySecret, fs.qvo.provider.endpoint, fs.wyke.provider.endpoint is set",
       0},
      {"unknown key", [](Settings& s, VolumeWorld&) { s["fs.wyke.accessKeyId"] = "AKNOBODY"; }, "", 6403, "", 1},
      {"catalog refuses",
       [](Settings&, VolumeWorld& w) {
         w.catalog().script("InitVolume", {CatalogReply::error(403, "NoPermission", "not yours")});
       },
       "", 6403, "not yours", 1},
      {"reply without a volume record",
       [](Settings&, VolumeWorld& w) {
         // A reply marked as success is not enough: with no Volume record there is no place for
         // the data. The next row has the record but no location in it and ends in the same error.
         w.catalog().script("InitVolume", {CatalogReply::raw(200, R"({"Code":"200","Success":true,"RequestId":"r"})")});
       },
       "", 3005, "MarskVolume: empty storage location", 1},
      {"volume record without a storage location",
       [](Settings&, VolumeWorld& w) {
         w.catalog().script("InitVolume",
                            {CatalogReply::raw(200, R"({"Code":"200","Success":true,"Volume":{"VolumeId":"vol"}})")});
       },
       "", 3005, "MarskVolume: empty storage location", 1},
      {"missing volume", [](Settings&, VolumeWorld&) {}, "wyke://clg-1/volume/nope", 6404, "", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A new world per row starts the request count at 0 and keeps one row's scripted reply away
    // from another.
    VolumeWorld world;
    Settings settings = world.settings();
    // Must come before the CStore, whose constructor already initialises the store.
    row.change(settings, world);
    // Capturing begins before the store exists, so the lines of its initialisation are included.
    qvo::testing::LogCapture log;
    CStore store(settings, row.uri.empty() ? volume_test::kRoot : row.uri);
    EXPECT_EQ(store.code(), row.code) << store.message();
    if (!row.message.empty()) {
      EXPECT_EQ(store.message(), row.message);
    }
    EXPECT_EQ(world.catalog().count("InitVolume"), row.initVolumeRequests);
    if (row.code == 0) {
      EXPECT_TRUE(log.contains("HTTPS is off")) << "plain HTTP is announced";
    }
    EXPECT_TRUE(log.linesWithAny({volume_test::kSecret}).empty()) << "a secret reached the log";
  }
}

// The catalog's refreshing provider for the tests below: "provider://VOLUME_STS".
const bool volumeStsRegistered = QvoCorvaneMetaClient::registerPlugin(
    "VOLUME_STS", [](auto, auto, auto, bool) -> std::shared_ptr<QvoAuthCredentials> {
      // The pair both fakes accept, with an empty token, so a store whose static keys were dropped
      // can still initialise.
      return std::make_shared<QvoAuthCredentials>(std::make_shared<std::string>(volume_test::kAccessKey),
                                                  std::make_shared<std::string>(volume_test::kSecret),
                                                  std::make_shared<std::string>(""));
    });

// An initialised store's context, for what it derives.
class VolumeDerivedTest : public ::testing::Test {
 protected:
  // Builds the store below the C interface, because the derived values are read from its context.
  // Keys are dropped before the changes are applied, so a key named in both ends up set.
  std::shared_ptr<MarskVolumeStoreContext> initialised(const Settings& changes, const std::vector<std::string>& drop = {}) {
    Settings settings = world.settings();
    for (const auto& key : drop) settings.erase(key);
    for (const auto& [k, v] : changes) settings[k] = v;
    auto source = std::make_shared<QvoStoreConfig>();
    for (const auto& [k, v] : settings) source->setString(k, v);
    auto system = std::make_shared<MarskVolumeStoreSystem>(source, std::make_shared<std::string>(volume_test::kRoot));
    auto ctx = system->createStoreHandleCtx(nullptr);
    system->init(ctx, nullptr);
    // EXPECT and not ASSERT: the fatal form returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    // Held until the test ends, so that no system goes away while its context is in use.
    systems.push_back(system);
    return std::dynamic_pointer_cast<MarskVolumeStoreContext>(system->getStoreContext());
  }

  // Flattens the derived object store configuration into a map. Indexing this map adds an empty
  // value for a missing key, so a comparison with "" also passes when the key is absent; where
  // absence is the point, the tests use count.
  std::map<std::string, std::string> dataConfig(const std::shared_ptr<MarskVolumeStoreContext>& context,
                                                std::shared_ptr<MarskHttpOptions> http = nullptr) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto config = context->getQvdcStoreConfig(ctx, http);
    EXPECT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    return config ? config->getAll() : std::map<std::string, std::string>();
  }

  VolumeWorld world;
  std::vector<std::shared_ptr<QvoStore>> systems;
};

TEST_F(VolumeDerivedTest, DataKeysEndpointAndRegion) {
  ASSERT_TRUE(volumeStsRegistered);
  // Only the catalog's static keys: the data side uses them.
  auto c = initialised({});
  auto d = dataConfig(c);
  EXPECT_EQ(d["fs.vos.accessKeyId"], volume_test::kAccessKey);
  EXPECT_EQ(d["fs.vos.accessKeySecret"], volume_test::kSecret);
  EXPECT_EQ(d["fs.vos.securityToken"], "");
  EXPECT_EQ(d.count("fs.vos.provider.endpoint"), 0u);
  EXPECT_EQ(d["fs.vos.endpoint"], world.objects().endpoint());
  EXPECT_EQ(d["fs.vos.region"], "") << "127.0.0.1:port names no region";
  // settings() put this key in; the fs.vos. prefix carries it over as it is, while fs.wyke.
  // settings show up here through the values derived from them.
  EXPECT_EQ(d["fs.vos.https.enable"], "false") << "fs.vos keys are handed on";
  EXPECT_EQ(d.count("fs.wyke.endpoint"), 0u) << "other keys are not";

  // Data keys of their own win.
  c = initialised({{"fs.wyke.data.accessKeyId", "DAK"}, {"fs.wyke.data.accessKeySecret", "DSK"},
                   {"fs.wyke.data.securityToken", "DT"}});
  d = dataConfig(c);
  // settings() still holds the catalog's keys, so this shows precedence and not a fallback.
  EXPECT_EQ(d["fs.vos.accessKeyId"], "DAK");
  EXPECT_EQ(d["fs.vos.accessKeySecret"], "DSK");
  EXPECT_EQ(d["fs.vos.securityToken"], "DT");

  // No data endpoint and no data region: the internal endpoint of the catalog's region.
  c = initialised({}, {"fs.wyke.data.endpoint"});
  EXPECT_EQ(*c->getDataRegion(), volume_test::kRegion);
  d = dataConfig(c);
  EXPECT_EQ(d["fs.vos.endpoint"], "objstore-cn-test-internal.cloud.example");
  EXPECT_EQ(d["fs.vos.region"], "cn-test");

  // A data endpoint of a known form gives its region.
  c = initialised({{"fs.wyke.data.endpoint", "objstore-cn-d.cloud.example"}});
  // cn-d is taken from the host name objstore-cn-d.cloud.example; the next case shows that a
  // configured region, cn-x, wins over it.
  EXPECT_EQ(dataConfig(c)["fs.vos.region"], "cn-d");
  c = initialised({{"fs.wyke.data.endpoint", "objstore-cn-d.cloud.example"}, {"fs.wyke.data.region", "cn-x"}});
  EXPECT_EQ(dataConfig(c)["fs.vos.region"], "cn-x");
}

TEST_F(VolumeDerivedTest, ProvidersAreInheritedOrGiven) {
  // Registration runs in a static initialiser, before the tests; this stops the test if it was
  // refused, since the first stores below have no other source of credentials.
  ASSERT_TRUE(volumeStsRegistered);
  // The catalog's provider serves the data side when it has nothing of its own.
  auto c = initialised({{"fs.wyke.provider.endpoint", "provider://VOLUME_STS"}},
                       {"fs.wyke.accessKeyId", "fs.wyke.accessKeySecret"});
  auto d = dataConfig(c);
  EXPECT_EQ(d["fs.vos.provider.endpoint"], "provider://VOLUME_STS");
  // No format was configured, so JSON is the default handed on.
  EXPECT_EQ(d["fs.vos.provider.format"], "JSON");
  EXPECT_EQ(d.count("fs.vos.accessKeyId"), 0u);

  // Static data keys stop the inheritance.
  c = initialised({{"fs.wyke.provider.endpoint", "provider://VOLUME_STS"}, {"fs.wyke.data.accessKeyId", "DAK"},
                   {"fs.wyke.data.accessKeySecret", "DSK"}},
                  {"fs.wyke.accessKeyId", "fs.wyke.accessKeySecret"});
  d = dataConfig(c);
  // The provider still serves the catalog, whose static keys were dropped; the object store gets
  // DAK and no provider endpoint.
  EXPECT_EQ(d.count("fs.vos.provider.endpoint"), 0u);
  EXPECT_EQ(d["fs.vos.accessKeyId"], "DAK");

  // A data provider of its own, with its format.
  c = initialised({{"fs.wyke.data.provider.endpoint", "provider://DATA"}, {"fs.wyke.data.provider.format", "XML"}});
  d = dataConfig(c);
  // The catalog's static keys are still set, yet the data provider is taken. Its name is passed on
  // as text: this test does not register DATA, and initialising does not need it.
  EXPECT_EQ(d["fs.vos.provider.endpoint"], "provider://DATA");
  EXPECT_EQ(d["fs.vos.provider.format"], "XML");

  // A tenant of the catalog options reaches the object store.
  auto http = c->getMarskHttpOptions(nullptr, false);
  http->setTenant(std::make_shared<std::string>("t-1"));
  EXPECT_EQ(dataConfig(c, http)["QVO_VOS_HDFS_OPTS_TENANT"], "t-1");
  // The tenant was set on one options object, not on the context, so a call without that object
  // carries none.
  EXPECT_EQ(dataConfig(c).count("QVO_VOS_HDFS_OPTS_TENANT"), 0u);
}

TEST_F(VolumeDerivedTest, UserAgentFeaturesAlwaysNameTheVolume) {
  // MARSK is appended after a space unless the text holds it somewhere, even inside a word as in
  // xMARSKy. An empty setting still gets the space, giving " MARSK".
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"abc", "abc MARSK"}, {"xMARSKy", "xMARSKy"}, {"", " MARSK"}};
  for (const auto& [configured, handedOn] : rows) {
    SCOPED_TRACE(configured);
    auto c = initialised({{"fs.wyke.user.agent.features", configured}, {"fs.wyke.user.agent.module", "mod"}});
    auto d = dataConfig(c);
    EXPECT_EQ(d["fs.vos.user.agent.features"], handedOn);
    EXPECT_EQ(d["fs.vos.user.agent.module"], "mod");
  }
}

TEST_F(VolumeDerivedTest, CatalogOptionsFollowTheConfiguration) {
  auto c = initialised({{"fs.wyke.timeout.millisecond", "1234"}, {"fs.wyke.io.timeout.millisecond", "4321"},
                        {"fs.wyke.connection.timeout.millisecond", "77"}, {"fs.wyke.signer.version", "0"}});
  auto http = c->getMarskHttpOptions(nullptr, false);
  EXPECT_EQ(http->getTimeout(), 1234);
  // The flag selects the timeout: false gives the general one, 1234, and true the I/O one, 4321.
  EXPECT_EQ(c->getMarskHttpOptions(nullptr, true)->getTimeout(), 4321);
  EXPECT_EQ(http->getRetryCount(), 1);
  EXPECT_EQ(http->getSignerVersion(), 2);
  EXPECT_FALSE(http->getEnableHttps());
  EXPECT_EQ(*http->getRegion(), volume_test::kRegion);
  EXPECT_EQ(*http->getEndpoint(), world.catalog().endpoint());
}

// Per-call user-agent options go into the catalog request only; the object store keeps the
// configured ones.
TEST(VolumeUserAgent, PerCallModuleReachesTheCatalogOnly) {
  VolumeWorld world;
  world.seedFile("f", "data");
  Settings settings = world.settings();
  settings["fs.wyke.user.agent.module"] = "configured";
  CStore store(settings);
  ASSERT_EQ(store.code(), 0) << store.message();
  // Creating the store already sent InitVolume; clearing leaves the status call as the one entry
  // counted below.
  world.catalog().server().clearJournal();
  qvo_options_t options = qvo_createOptions();
  qvo_setOption(options, "user-agent-module", "per-call");
  qvo_file_status_t st = qvo_getFileStatus(store.ctx(), VolumeWorld::uri("f").c_str(), options);
  ASSERT_NE(st, nullptr) << store.message();
  qvo_freeFileStatus(st);
  auto journal = world.catalog().server().journal();
  ASSERT_EQ(journal.size(), 1u);
  // The transport folds the user-agent parts into the User-Agent header, the module first.
  EXPECT_EQ(journal[0].headers.get("user-agent").value_or("").rfind("per-call", 0), 0u)
      << journal[0].headers.get("user-agent").value_or("<none>");

  // Without the per-call option the configured module is sent.
  st = qvo_getFileStatus(store.ctx(), VolumeWorld::uri("f").c_str(), nullptr);
  qvo_freeFileStatus(st);
  // The journal is read again because the first copy does not grow; it was not cleared in between,
  // so it now holds 2 entries.
  journal = world.catalog().server().journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[1].headers.get("user-agent").value_or("").rfind("configured", 0), 0u)
      << journal[1].headers.get("user-agent").value_or("<none>");

  qvo_handle_ctx_t s = store.open(VolumeWorld::uri("f"), QVO_OPEN_READ_ONLY, options);
  ASSERT_NE(s, nullptr) << store.message();
  EXPECT_TRUE(qvo_close(s, nullptr));
  qvo_freeHandleCtx(s);
  const auto objectRequests = world.objects().server().journal();
  // Nothing was read from the stream, so opening and closing it must have reached the object
  // store; without this check the loop could pass on an empty list.
  ASSERT_FALSE(objectRequests.empty());
  for (const auto& entry : objectRequests) {
    const std::string ua = entry.headers.get("user-agent").value_or("");
    EXPECT_EQ(ua.find("per-call"), std::string::npos) << ua;
    EXPECT_EQ(ua.rfind("configured", 0), 0u) << ua;
    // No features were configured, so MARSK comes from the derived configuration.
    EXPECT_NE(ua.find("MARSK"), std::string::npos) << ua;
  }
  // Shared by the status call and the open, so it is freed after both.
  qvo_freeOptions(options);
}

}  // namespace
