/*
 * Checks how a unified store turns a path into a back end: which kind it picks, which creation URI
 * and configuration it hands over, and when a back end is shared, retried or refused. The tests
 * start a store on a root URI with a set of options, ask its context for the back end of a path,
 * and read the outcome from the returned pointer, the call's handle context and the fakes' record
 * of creations. The root's own start may already have made a back end, so counts and the latest
 * fake only mean something relative to that. Cached back ends are looked up by a key of scheme and
 * host, which several tests compare directly.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ccapi/common/qvdc_store_config.h"
#include "core/hdfs/hdfs_store_system.h"
#include "core/qvcom_fast_url.h"
#include "core/qvo_status.h"
#include "helpers/n_fake_backend.h"
#include "helpers/n_unified_fixture.h"

namespace {

using Options = std::map<std::string, std::string>;
using K = UnifiedBackendFactory;

// Holds the fakes as a member, so they are in place before a test body builds its store and
// outlive that store, which is a local of the body.
class UnifiedBackendResolutionTest : public ::testing::Test {
 protected:
  NFakeBackends fakes{{K::kObjectStore, K::kFsServiceStore, K::kVolumeStore, K::kLocalStore, K::kCacheClientStore,
                       K::kAuthClientStore}};

  // Asks with a fresh handle context, so the error of one call cannot show up in the next. The
  // context is handed out also when the result is null, because that is when a test needs its code
  // and message.
  std::shared_ptr<QvoStore> resolve(NUnifiedStore& s, const std::string& uri, std::shared_ptr<QvoStoreHandleCtx>* out = nullptr) {
    auto ctx = s.newCtx();
    auto store = s.context()->getOrCreateRealSystem(ctx, std::make_shared<std::string>(uri));
    if (out) *out = ctx;
    return store;
  }
};

TEST_F(UnifiedBackendResolutionTest, RoutesBySchemeEndpointAndDataLakeSettings) {
  struct Case {
    std::string path;
    Options options;
    std::string kind;
    std::map<std::string, std::string> keys;  // keys the new back end's configuration must hold
  };
  const Case cases[] = {
      {"vos://b/x", {{"fs.vos.endpoint", "vos.example"}}, K::kObjectStore, {{"fs.vos.endpoint", "vos.example"}}},
      {"vos://b.bucket-ep.example/x",
       {{"fs.vos.endpoint", "vos.example"}, {"fs.vos.bucket.b.endpoint", "bucket-ep.example"}}, K::kObjectStore,
       {{"fs.vos.endpoint", "bucket-ep.example"}}},
      {"vos://b.cn-east-9.corvanecs.com/x", {{"fs.vos.endpoint", "vos.example"}}, K::kObjectStore,
       {{"fs.vos.endpoint", "cn-east-9.corvanecs.com"}}},
      {"vos://b/x", {{"fs.vos.bucket.b.endpoint", "per-bucket.example"}, {"fs.vos.endpoint", "vos.example"}},
       K::kObjectStore, {{"fs.vos.endpoint", "per-bucket.example"}}},
      {"vos://b.cn.wyke.example/x", {{"fs.vos.endpoint", "cn.wyke.example"}}, K::kFsServiceStore,
       {{"fs.vos.endpoint", "cn.wyke.example"}}},
      {"vos://b/x", {{"fs.vos.endpoint", "vos.example"}, {"fs.vos.bucket.b.data.lake.storage.enable", "true"}},
       K::kFsServiceStore, {}},
      {"vos://b/x", {{"fs.vos.endpoint", "vos.example"}, {"fs.vos.data.lake.storage.enable", "1"}},
       K::kFsServiceStore, {}},
      {"vos://b/x", {{"fs.vos.endpoint", "vos.example"}, {"fs.vos.bucket.b.provider.endpoint", "http://p"}},
       K::kObjectStore, {{"fs.vos.bucket.b.provider.endpoint", "http://p"}}},
      {"wyke://ns/x", {{"fs.wyke.data.provider.endpoint", "http://data"}}, K::kVolumeStore,
       {{"fs.wyke.endpoint", ""}, {"fs.wyke.data.provider.endpoint", "http://data"}}},
      {"wyke://ns/x", {{"fs.wyke.namespace.ns.endpoint", "cn.wyke.example"}}, K::kFsServiceStore,
       {{"fs.wyke.endpoint", "cn.wyke.example"}}},
      {"wyke://ns/x", {{"fs.wyke.data.lake.storage.enable", "true"}}, K::kFsServiceStore, {}},
      {"s3://bkt/x", {{"fs.s3.endpoint", "s3.example"}}, K::kObjectStore, {{"fs.s3.endpoint", "s3.example"}}},
      {"s3a://bkt.s3a.example/x", {{"fs.s3a.endpoint", "s3a.example"}}, K::kObjectStore,
       {{"fs.s3a.endpoint", "s3a.example"}}},
      {"cos://bkt/x", {{"fs.cos.bucket.bkt.endpoint", "cos.example"}}, K::kObjectStore,
       {{"fs.cos.endpoint", "cos.example"}}},
      {"obs://bkt/x", {{"fs.obs.endpoint", "obs.example"}}, K::kObjectStore, {{"fs.obs.endpoint", "obs.example"}}},
      {"local:///tmp/x", {}, K::kLocalStore, {}},
  };
  for (const auto& c : cases) {
    // The store's own URI is a local one, so every path below is a second back end.
    NUnifiedStore s("local:///", c.options);
    ASSERT_TRUE(s.ctx->isOk()) << UnifiedStoreContext::ctxToString(s.ctx);
    // Taken after the store has started, so that the back end of its local root is not counted as
    // one made for the path.
    size_t before = fakes.createdCount();
    std::shared_ptr<QvoStoreHandleCtx> ctx;
    auto store = resolve(s, c.path, &ctx);
    ASSERT_NE(store, nullptr) << c.path << " " << UnifiedStoreContext::ctxToString(ctx);
    if (c.path.rfind("local:", 0) == 0) {
      EXPECT_EQ(fakes.createdCount(), before) << "the local back end of the store is reused";
      continue;
    }
    // Exactly one new back end also guarantees that the last created fake, read next, is the one
    // made for this path.
    ASSERT_EQ(fakes.createdCount(), before + 1) << c.path;
    auto fake = fakes.created().back();
    EXPECT_EQ(fake->kind(), c.kind) << c.path;
    // A root of another scheme cannot start it: the back end is made for the path's scheme and
    // bucket.
    EXPECT_EQ(fake->uri(), c.path.substr(0, c.path.find('/', c.path.find("//") + 2)) + "/") << c.path;
    EXPECT_EQ(*fake->loginUser()->getUserName(), "alice");
    for (const auto& [key, value] : c.keys) {
      // The fallback text makes an absent key fail the comparison visibly instead of passing for a
      // configured value.
      EXPECT_EQ(fake->config()->getString(key, "<missing>"), value) << c.path << " " << key;
    }
  }
}

// An hdfs path gets the real HdfsStoreSystem, as the fixture registers no fake for that scheme.
// The cast gives null both for a failed resolve and for a store of another class, so one assertion
// covers both.
TEST_F(UnifiedBackendResolutionTest, HdfsPathsGetThePlaceholderStore) {
  NUnifiedStore s("hdfs://nn/", {});
  ASSERT_TRUE(s.ctx->isOk()) << UnifiedStoreContext::ctxToString(s.ctx);
  auto store = std::dynamic_pointer_cast<HdfsStoreSystem>(resolve(s, "hdfs://nn/data/f"));
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->isInitialized());

  auto type = s.context()->getStoreType(s.newCtx(), std::make_shared<std::string>("hdfs://nn/x"));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(*type->getName(), "HdfsStore");
  EXPECT_FALSE(type->isXengineEnabled());
}

TEST_F(UnifiedBackendResolutionTest, CreationUriIsThePathWithCacheEngineOrRootPolicies) {
  NUnifiedStore s("vos://root/", {{"fs.vos.endpoint", "vos.example"}, {"fs.xengine", "zidarizivi"}});
  ASSERT_TRUE(s.ctx->isOk()) << UnifiedStoreContext::ctxToString(s.ctx);
  ASSERT_NE(resolve(s, "vos://other/k"), nullptr);
  EXPECT_EQ(fakes.created(K::kObjectStore).back()->uri(), "vos://other/k");
}

using MendBackendCreationUriTest = UnifiedBackendResolutionTest;

TEST_F(MendBackendCreationUriTest, APathOfTheRootsSchemeKeepsTheRootAnotherSchemeGetsItsOwn) {
  NUnifiedStore s("vos://root/", {{"fs.vos.endpoint", "vos.example"}, {"fs.s3.endpoint", "s3.example"}});
  ASSERT_TRUE(s.ctx->isOk()) << UnifiedStoreContext::ctxToString(s.ctx);
  ASSERT_NE(resolve(s, "vos://other/k"), nullptr);
  EXPECT_EQ(fakes.created(K::kObjectStore).back()->uri(), "vos://root/");
  ASSERT_NE(resolve(s, "s3://third/k"), nullptr);
  EXPECT_EQ(fakes.created(K::kObjectStore).back()->uri(), "s3://third/");
}

// The two failures come from different stages and carry different codes: an unknown scheme ends in
// CREATE_SYSTEM_FAILED with the path in the message, while a known scheme without an endpoint
// gives -1 and a message about the configuration.
TEST_F(UnifiedBackendResolutionTest, FailuresAreReportedAndNothingIsCached) {
  NUnifiedStore s("local:///", {});
  std::shared_ptr<QvoStoreHandleCtx> ctx;

  EXPECT_EQ(resolve(s, "ftp://h/x", &ctx), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::CREATE_SYSTEM_FAILED);
  EXPECT_EQ(*ctx->getErrMsg(), "create real system failed for path ftp://h/x");

  EXPECT_EQ(resolve(s, "vos://b/x", &ctx), nullptr);
  EXPECT_EQ(ctx->getErrCode(), -1);
  EXPECT_EQ(*ctx->getErrMsg(), "the endpoint should be non-empty, please check your configuration.");

  // Only the key of the local root is left, so neither failed path has put an entry in the cache.
  EXPECT_EQ(s.context()->getRealSystemKeys(), std::vector<std::string>{"local://"});
}

TEST_F(UnifiedBackendResolutionTest, UnavailableBackendKindFailsClearly) {
  // Must stay in scope for the whole test and come before the store: as a local declared earlier,
  // it is destroyed after the store.
  auto missing = NFakeBackends::withUnavailable({K::kObjectStore});
  NUnifiedStore s("local:///", {{"fs.s3.endpoint", "s3.example"}});
  std::shared_ptr<QvoStoreHandleCtx> ctx;
  EXPECT_EQ(resolve(s, "s3://bkt/x", &ctx), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::CREATE_SYSTEM_FAILED);
  EXPECT_NE(ctx->getErrMsg()->find("store type QvdcStore is not available"), std::string::npos) << *ctx->getErrMsg();
}

TEST_F(UnifiedBackendResolutionTest, OneBackendPerKeyAndTheKeyCoversTheEndpoint) {
  NUnifiedStore s("vos://b/", {{"fs.vos.endpoint", "vos.example"}, {"fs.vos.bucket.b.endpoint", "e1.example"}});
  auto first = resolve(s, "vos://b/x");
  EXPECT_EQ(resolve(s, "vos://b/y/z"), first);
  EXPECT_EQ(fakes.created(K::kObjectStore).size(), 1u);

  // A host naming another endpoint never reuses a back end made for a different endpoint.
  auto e1 = resolve(s, "vos://b.e1.example/x");
  auto e2 = resolve(s, "vos://b.vos.example/x");
  EXPECT_NE(e1, first);
  EXPECT_NE(e1, e2);
  EXPECT_EQ(resolve(s, "vos://b.e1.example/other"), e1);
  EXPECT_EQ(s.context()->getRealSystemKeys(),
            (std::vector<std::string>{"vos://b", "vos://b.e1.example", "vos://b.vos.example"}));
  EXPECT_EQ(UnifiedStoreContext::backendCacheKey("vos://b.e1.example:8080/x"), "vos://b.e1.example:8080");
  EXPECT_EQ(UnifiedStoreContext::backendCacheKey("vos://user:pw@b/x"), "vos://b");
  EXPECT_EQ(UnifiedStoreContext::backendCacheKey("local:///tmp"), "local://");
}

// A host endpoint the options do not configure never receives the bucket's settings: the path
// is refused with 4112, no back end is made and nothing is cached.
TEST_F(UnifiedBackendResolutionTest, UnconfiguredHostEndpointsAreRefused) {
  struct Case {
    std::string root;
    std::string path;
    bool accepted;
  };
  // The secret is a marker: the refusal message is searched for it below, so its text must not
  // occur in a path or endpoint of the table.
  const Options options = {{"fs.vos.endpoint", "vos.example"},
                           {"fs.vos.bucket.b.endpoint", "b-ep.example:9000"},
                           {"fs.vos.bucket.b.accessKeySecret", "S3CR3T"},
                           {"fs.wyke.endpoint", "cn.wyke.example"},
                           {"fs.s3a.endpoint", "s3a.example"},
                           {"fs.s3.endpoint", "s3.example"}};
  // The part of the host after the bucket must match a configured endpoint as a whole, ignoring
  // case: b.VOS.Example passes through vos.example. The cn-east-9 rows pass though no option names
  // them, by their domain alone. That rule needs a full label in front of the domain and nothing
  // after it, hence the refused rows with the bare domain, with letters joined to its front and
  // with further labels behind it.
  const Case cases[] = {
      {"local:///", "vos://b.other.example/x", false},
      {"local:///", "vos://b.OTHER.example:443/x", false},
      {"local:///", "vos://b.wyke.other.example/x", false},  // would be a file-system service back end
      {"local:///", "vos://b.evilcorvanecs.com/x", false},
      {"local:///", "vos://b.corvanecs.com/x", false},
      {"local:///", "vos://b.corvanecs.com.other.example/x", false},
      {"local:///", "wyke://ns.other.example/x", false},
      {"local:///", "s3a://bkt.other.example/x", false},
      {"local:///", "cos://bkt.other.example/x", false},
      {"vos://b/", "vos://b.other.example/x", false},  // the root bucket itself
      {"local:///", "vos://b.vos.example/x", true},
      {"local:///", "vos://b.VOS.Example/x", true},
      {"local:///", "vos://b.b-ep.example:9000/x", true},
      {"local:///", "vos://b.b-ep.example/x", false},  // the configured endpoint names a port
      {"local:///", "vos://b.cn-east-9.corvanecs.com/x", true},
      {"local:///", "vos://b.cn-east-9-internal.CORVANE-INC.com/x", true},
      {"local:///", "wyke://ns.cn.wyke.example/x", true},
      {"local:///", "s3://bkt.other.example/x", true},  // an s3 host is the bucket alone
      {"local:///", "s3a://bkt.s3a.example/x", true},
  };
  for (const auto& c : cases) {
    NUnifiedStore s(c.root, options);
    ASSERT_TRUE(s.ctx->isOk()) << UnifiedStoreContext::ctxToString(s.ctx);
    // Keys and creation count are recorded after the start, because a vos root brings a back end
    // and a key of its own that a refusal must leave untouched.
    const auto keysBefore = s.context()->getRealSystemKeys();
    const size_t before = fakes.createdCount();
    std::shared_ptr<QvoStoreHandleCtx> ctx;
    auto store = resolve(s, c.path, &ctx);
    // For accepted rows it is enough that a back end comes back; the checks that follow describe a
    // refusal and would not hold for them.
    if (c.accepted) {
      EXPECT_NE(store, nullptr) << c.path << " " << UnifiedStoreContext::ctxToString(ctx);
      continue;
    }
    EXPECT_EQ(store, nullptr) << c.path;
    EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_PATH) << c.path;
    // The message pointer may be null. Falling back to an empty text makes the next check fail
    // with a report instead of crashing the test.
    const std::string message = ctx->getErrMsg() ? *ctx->getErrMsg() : std::string();
    EXPECT_NE(message.find("is neither configured for bucket"), std::string::npos) << message;
    EXPECT_EQ(message.find("S3CR3T"), std::string::npos) << message;
    EXPECT_EQ(fakes.createdCount(), before) << c.path << ": nothing is made for a refused endpoint";
    EXPECT_EQ(s.context()->getRealSystemKeys(), keysBefore) << c.path;
    // The discovery store of a data-lake root goes the same way.
    ctx = s.newCtx();
    EXPECT_EQ(s.context()->createWykeDiscoverySystem(ctx, std::make_shared<std::string>(c.path)), nullptr);
    // The error code is compared just for vos and wyke paths. For the s3a and cos rows the test
    // only asks that no discovery store is returned.
    if (c.path.rfind("vos:", 0) == 0 || c.path.rfind("wyke:", 0) == 0) {
      EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_PATH) << c.path;
    }
    EXPECT_EQ(fakes.createdCount(), before) << c.path;
  }
}

using MendEndpointLookupTest = UnifiedBackendResolutionTest;

// The start finds a store's endpoint where the store itself reads it: the bucket's setting, then
// the shared "fs.qvo." one, then the scheme's, "s3a" reading "fs.s3."; the back end is given the
// endpoint its own settings then read. A host endpoint configured that way is accepted too.
TEST_F(MendEndpointLookupTest, TheStartReadsTheEndpointInTheStoresOwnOrder) {
  // The kind has a default, so only a row that leaves the object store has to name one.
  struct Case {
    std::string root;
    Options options;
    std::string endpoint;
    std::string kind = K::kObjectStore;
  };
  // Pairs of rows fix the order. With fs.qvo.endpoint and fs.vos.endpoint both set, shared.example
  // wins; with the bucket's endpoint and fs.qvo.endpoint both set, b.example wins. An s3a root
  // reads the bucket's setting under fs.s3.bucket.bkt too. The last row shows that the shared
  // endpoint also takes part in choosing the kind.
  const Case cases[] = {
      {"vos://b/", {{"fs.qvo.endpoint", "shared.example"}}, "shared.example"},
      {"s3://bkt/", {{"fs.qvo.endpoint", "shared.example"}}, "shared.example"},
      {"cos://bkt/", {{"fs.qvo.endpoint", "shared.example"}}, "shared.example"},
      {"obs://bkt/", {{"fs.qvo.endpoint", "shared.example"}}, "shared.example"},
      {"s3a://bkt/", {{"fs.qvo.endpoint", "shared.example"}}, "shared.example"},
      {"s3a://bkt/", {{"fs.s3.endpoint", "s3.example"}}, "s3.example"},
      {"s3a://bkt/", {{"fs.s3.bucket.bkt.endpoint", "bkt.example"}, {"fs.s3.endpoint", "s3.example"}}, "bkt.example"},
      {"s3a://bkt/", {{"fs.s3a.endpoint", "s3a.example"}}, "s3a.example"},
      {"vos://b/", {{"fs.qvo.endpoint", "shared.example"}, {"fs.vos.endpoint", "vos.example"}}, "shared.example"},
      {"vos://b/", {{"fs.vos.bucket.b.endpoint", "b.example"}, {"fs.qvo.endpoint", "shared.example"}}, "b.example"},
      {"vos://b.shared.example/", {{"fs.qvo.endpoint", "shared.example"}}, "shared.example"},
      {"s3a://bkt.s3.example/", {{"fs.s3.endpoint", "s3.example"}}, "s3.example"},
      {"vos://b/", {{"fs.qvo.endpoint", "cn.wyke.example"}}, "cn.wyke.example", K::kFsServiceStore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    // Counted before the store is built, unlike in the tests above, because here the back end
    // under test is the one the root's start makes.
    const size_t before = fakes.createdCount();
    NUnifiedStore s(c.root, c.options);
    // A failed row is reported and skipped so that the remaining rows still run, and the last fake
    // is not read when it may belong to an earlier row.
    if (!s.ctx->isOk() || fakes.createdCount() != before + 1) {
      ADD_FAILURE() << "the start failed: " << UnifiedStoreContext::ctxToString(s.ctx);
      continue;
    }
    auto fake = fakes.created().back();
    EXPECT_EQ(fake->kind(), c.kind);
    const QvcomFastUrl url(c.root);
    QvdcStoreConfig read;
    auto ctx = s.newCtx();
    read.loadFrom(ctx, fake->config(), std::make_shared<std::string>(url.getScheme()),
                  std::make_shared<std::string>(UnifiedStoreContext::servedBucketOf(url)));
    EXPECT_TRUE(ctx->isOk()) << UnifiedStoreContext::ctxToString(ctx);
    EXPECT_EQ(*read.getEndpoint(), c.endpoint);
  }
}

// A back end whose init fails is dropped, not cached. Two failing calls therefore make two
// instances, the call after the fault is lifted makes the third, and the next path of the bucket
// reuses that one, so the count ends at 3.
TEST_F(UnifiedBackendResolutionTest, FailedInitIsRetriedOnTheNextCall) {
  NUnifiedStore s("local:///", {{"fs.s3.endpoint", "s3.example"}});
  // The behavior is set per kind, so it applies to the instances that the following calls create.
  fakes.behavior(K::kObjectStore).initFailCode = 2000;
  fakes.behavior(K::kObjectStore).initFailMessage = "down";
  std::shared_ptr<QvoStoreHandleCtx> ctx;
  EXPECT_EQ(resolve(s, "s3://bkt/x", &ctx), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 2000);
  EXPECT_EQ(*ctx->getErrMsg(), "down");
  EXPECT_EQ(resolve(s, "s3://bkt/x", &ctx), nullptr);
  EXPECT_EQ(fakes.created(K::kObjectStore).size(), 2u);

  fakes.behavior(K::kObjectStore).initFailCode = 0;
  auto store = resolve(s, "s3://bkt/x", &ctx);
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(resolve(s, "s3://bkt/y", &ctx), store);
  EXPECT_EQ(fakes.created(K::kObjectStore).size(), 3u);
}

TEST_F(UnifiedBackendResolutionTest, ConcurrentFirstCallsCreateOneBackend) {
  NUnifiedStore s("local:///", {{"fs.s3.endpoint", "s3.example"}});
  // The slow init keeps the first creation running while the other threads arrive, so they meet a
  // back end that is not ready yet.
  fakes.behavior(K::kObjectStore).initDelayMillis = 20;
  // Sized before the threads start: each thread writes only its own slot, the vector never
  // reallocates under them, and the slots are read only after the joins.
  std::vector<std::shared_ptr<QvoStore>> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    // The index is captured by value because the loop variable changes while the threads run; the
    // rest is shared by reference and outlives them through the joins.
    threads.emplace_back([&, i] { got[i] = resolve(s, "s3://bkt/f" + std::to_string(i)); });
  }
  for (auto& t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  for (const auto& store : got) EXPECT_EQ(store, got[0]);
  EXPECT_EQ(fakes.created(K::kObjectStore).size(), 1u);
}

// Resolving another bucket copies the root bucket's settings onto it, and the root's value wins
// over one the bucket already has: b starts with AKB and ends with AKA, and also gains region r1.
TEST_F(UnifiedBackendResolutionTest, RootBucketSettingsAreRemixedOntoOtherBuckets) {
  NUnifiedStore s("vos://a/", {{"fs.vos.endpoint", "vos.example"},
                               {"fs.vos.bucket.a.accessKeyId", "AKA"},
                               {"fs.vos.bucket.a.region", "r1"},
                               {"fs.vos.bucket.b.accessKeyId", "AKB"}});
  ASSERT_TRUE(s.ctx->isOk());
  // Kept to compare the configuration object itself: it must still be the same one after a path of
  // the root bucket.
  auto before = s.context()->getUnifiedConfig();
  ASSERT_NE(resolve(s, "vos://a/k2"), nullptr);
  EXPECT_EQ(s.context()->getUnifiedConfig(), before) << "the root bucket itself is not re-mixed";

  ASSERT_NE(resolve(s, "vos://b/k"), nullptr);
  auto config = fakes.created(K::kObjectStore).back()->config();
  EXPECT_EQ(config->getString("fs.vos.bucket.b.accessKeyId", ""), "AKA");
  EXPECT_EQ(config->getString("fs.vos.bucket.b.region", ""), "r1");
  auto unified = s.context()->getUnifiedConfig();
  // The mixed settings reach the store's shared configuration as well as the copy seen by the new
  // back end.
  EXPECT_EQ(unified->getString("fs.vos.bucket.b.accessKeyId", ""), "AKA");
  EXPECT_EQ(s.context()->getConfig()->getString("fs.vos.bucket.b.region", ""), "r1");

  // A host endpoint that no option names is refused before it gets any of the root's settings.
  EXPECT_EQ(resolve(s, "vos://c.attacker.example/k"), nullptr);
  EXPECT_FALSE(s.context()->getUnifiedConfig()->contains("fs.vos.bucket.c.accessKeyId"));
  // The configured endpoint written in the host is accepted.
  ASSERT_NE(resolve(s, "vos://d.vos.example/k"), nullptr);
  // The settings are filed under bucket d, with the endpoint part of the host removed from the
  // name.
  EXPECT_EQ(fakes.created(K::kObjectStore).back()->config()->getString("fs.vos.bucket.d.accessKeyId", ""), "AKA");
}

// From a wyke root the keys are translated on the way: fs.wyke.namespace.n.accessKeyId becomes
// fs.vos.bucket.b.accessKeyId, and the scheme-wide fs.wyke.region becomes fs.vos.region.
TEST_F(UnifiedBackendResolutionTest, DataLakeRootRemixesNamespaceAndSchemeKeys) {
  NUnifiedStore s("wyke://n/", {{"fs.wyke.namespace.n.accessKeyId", "AKN"},
                                {"fs.wyke.region", "r2"},
                                {"fs.vos.endpoint", "vos.example"}});
  ASSERT_TRUE(s.ctx->isOk()) << UnifiedStoreContext::ctxToString(s.ctx);
  ASSERT_NE(resolve(s, "vos://b/k"), nullptr);
  auto config = fakes.created(K::kObjectStore).back()->config();
  EXPECT_EQ(config->getString("fs.vos.bucket.b.accessKeyId", ""), "AKN");
  EXPECT_EQ(config->getString("fs.vos.region", ""), "r2");
}

// The mode starts on and is one flag for the whole store. Bucket b's setting is noticed only when
// b is first resolved, and resolving c, which has no such setting, does not turn the mode back on.
TEST_F(UnifiedBackendResolutionTest, OneBucketCanTurnServerModeOffForTheStore) {
  NUnifiedStore s("vos://a/", {{"fs.vos.endpoint", "vos.example"},
                               {"fs.vos.bucket.b.content.summary.servermode.enable", "false"}});
  EXPECT_TRUE(s.context()->isContentSummaryServerMode());
  ASSERT_NE(resolve(s, "vos://b/x"), nullptr);
  EXPECT_FALSE(s.context()->isContentSummaryServerMode());
  ASSERT_NE(resolve(s, "vos://c/x"), nullptr);
  EXPECT_FALSE(s.context()->isContentSummaryServerMode());
}

TEST_F(UnifiedBackendResolutionTest, CacheAndAuthorizationClientsAreMadeOnceEvenAfterFailure) {
  NUnifiedStore s("tarvo://ns/", {});
  ASSERT_TRUE(s.ctx->isOk()) << UnifiedStoreContext::ctxToString(s.ctx);
  auto fsx = resolve(s, "tarvo://ns/a");
  ASSERT_NE(fsx, nullptr);
  EXPECT_EQ(fsx, s.context()->getFsxSystem());
  // The cache client is held apart from the keyed back ends, so resolving a tarvo path adds no
  // key.
  EXPECT_TRUE(s.context()->getRealSystemKeys().empty());
  auto type = s.context()->getStoreType(s.newCtx(), std::make_shared<std::string>("tarvo://ns/a"));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(*type->getName(), "QvoStore");
  EXPECT_TRUE(type->isXengineEnabled());

  fakes.behavior(K::kAuthClientStore).initFailCode = 5000;
  fakes.behavior(K::kAuthClientStore).initFailMessage = "no service";
  auto ctx = s.newCtx();
  auto auth = s.context()->getTarvoAuthSystem(ctx, std::make_shared<std::string>("vos://b/x"));
  // A failed init is reported through the context, yet the client is still returned, so a non-null
  // pointer alone does not mean success.
  ASSERT_NE(auth, nullptr);
  EXPECT_EQ(ctx->getErrCode(), 5000);
  ctx = s.newCtx();
  // The second call gets the same client with no error and no new init, although the first init
  // failed and the path differs. This is the opposite of the keyed back ends, which are created
  // again after a failure.
  EXPECT_EQ(s.context()->getTarvoAuthSystem(ctx, std::make_shared<std::string>("vos://c/x")), auth);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(fakes.created(K::kAuthClientStore).size(), 1u);
  EXPECT_EQ(fakes.created(K::kAuthClientStore)[0]->uri(), "vos://b/x");
}

// A client that cannot be created at all gives null and an error, unlike one that is created but
// fails its init.
TEST_F(UnifiedBackendResolutionTest, MissingAuthorizationClientIsAFailure) {
  auto missing = NFakeBackends::withUnavailable({K::kAuthClientStore});
  NUnifiedStore s("local:///", {});
  auto ctx = s.newCtx();
  EXPECT_EQ(s.context()->getTarvoAuthSystem(ctx, std::make_shared<std::string>("vos://b/x")), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::CREATE_SYSTEM_FAILED);
}

// Three outcomes are kept apart: a scheme other than vos or wyke is an error, a vos bucket on a
// plain object store endpoint gives null with the context still ok, and a wyke root gives a store.
// A caller has to look at both the pointer and the context.
TEST_F(UnifiedBackendResolutionTest, DiscoveryStoresAreMadeOnlyForDataLakeRoots) {
  NUnifiedStore s("local:///", {{"fs.vos.endpoint", "vos.example"}, {"fs.wyke.endpoint", "cn.wyke.example"}});
  auto ctx = s.newCtx();
  EXPECT_EQ(s.context()->createWykeDiscoverySystem(ctx, std::make_shared<std::string>("s3://b/")), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_PATH);
  EXPECT_EQ(*ctx->getErrMsg(), "The discovery endpoint should be configured to an VOS or WYKE bucket");

  ctx = s.newCtx();
  EXPECT_EQ(s.context()->createWykeDiscoverySystem(ctx, std::make_shared<std::string>("vos://b/")), nullptr);
  EXPECT_TRUE(ctx->isOk());

  ctx = s.newCtx();
  auto discovery = s.context()->createWykeDiscoverySystem(ctx, std::make_shared<std::string>("wyke://ns/"));
  ASSERT_NE(discovery, nullptr) << UnifiedStoreContext::ctxToString(ctx);
  EXPECT_EQ(fakes.created(K::kFsServiceStore).back()->uri(), "wyke://ns/");
  // The discovery store belongs to its caller's request and is not entered among the cached back
  // ends.
  EXPECT_EQ(s.context()->getRealSystemKeys(), std::vector<std::string>{"local://"});
}

// A tarvo path has a type only in a store that was started for it; on a local root the answer is
// null with INVALID_PATH.
TEST_F(UnifiedBackendResolutionTest, StoreTypeOfAnIllegalPathIsEmpty) {
  NUnifiedStore s("local:///", {});
  auto ctx = s.newCtx();
  EXPECT_EQ(s.context()->getStoreType(ctx, std::make_shared<std::string>("tarvo://ns/x")), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_PATH);
  ctx = s.newCtx();
  auto type = s.context()->getStoreType(ctx, std::make_shared<std::string>("local:///tmp"));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(*type->getName(), "LocalStore");
}

}  // namespace
