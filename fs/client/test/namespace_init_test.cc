// Initialisation of a file-system store against the fake namespace service and the fake object
// store: the step that fails for each configuration, the namespace information, the capabilities,
// the block store's configuration and the gateway credentials its first request fetches.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_system.h"
#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/cloudbackend/qvfs_vos_backend.h"
#include "core/qvcom_tmpfile_cleaner.h"
#include "core/qvo_login_user.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_meta_options.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "runtime/fiber.h"
#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"
#include "testing/log_capture.h"

namespace nsinit {

using qvo::testing::FakeNamespaceService;
using qvo::testing::FakeObjectStore;
using qvo::testing::NamespaceAccessInfo;
using qvo::testing::NamespaceReplyFault;
using Settings = std::map<std::string, std::string>;

std::shared_ptr<std::string> str(const std::string& s) { return std::make_shared<std::string>(s); }

std::shared_ptr<QvoStoreConfig> configOf(const std::string& uri, const Settings& settings) {
  auto config = std::make_shared<QvoStoreConfig>();
  config->setUri(str(uri));
  for (const auto& [k, v] : settings) config->setString(k, v);
  return config;
}

struct Outcome {
  std::shared_ptr<QvfsStoreSystem> store;
  int32_t code = 0;
  std::string message;
};

Outcome initStore(const std::string& uri, const Settings& settings, std::shared_ptr<QvoLoginUser> user) {
  Outcome out;
  out.store = std::make_shared<QvfsStoreSystem>(configOf(uri, settings), str(uri));
  auto ctx = out.store->createStoreHandleCtx(nullptr);
  out.store->init(ctx, std::move(user));
  out.code = ctx->getErrCode();
  out.message = QvoStrUtil::toStrAllowingEmtpy(ctx->getErrMsg());
  return out;
}

std::shared_ptr<QvoLoginUser> user(const std::string& name = "alice") {
  return std::make_shared<QvoLoginUser>(str(name));
}

// Settings of a store that reaches the fake namespace service and starts nothing process-wide
// that outlives the test.
Settings wykeSettings(const FakeNamespaceService& ns) {
  return {{"fs.wyke.endpoint", ns.address(0)},         {"fs.wyke.second.level.domain.enable", "true"},
          {"fs.wyke.https.enable", "false"},           {"fs.wyke.accessKeyId", "AK"},
          {"fs.wyke.accessKeySecret", "SK"},           {"fs.wyke.retry.count", "1"},
          {"fs.wyke.retry.interval.millisecond", "1"}, {"fs.wyke.tmp.data.cleaner.enable", "false"},
          {"fs.wyke.upload.async.enable", "false"},    {"fs.wyke.download.async.enable", "false"}};
}

FakeNamespaceService::Options nsOptions() {
  FakeNamespaceService::Options o;
  o.buckets = {"ns1", "ns2"};
  o.keys = {{"AK", "SK", "", std::nullopt}};
  return o;
}

// ---- the step each configuration fails at

struct FailCase {
  const char* name;
  std::string uri;
  Settings settings;  // added to the working settings; "" removes a key
  bool nullUser;
  std::string userName;
  int32_t code;
  std::string message;  // a part of the SDK message
};

class NamespaceInitFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(NamespaceInitFailure, StopsAtItsStepWithTheSdkStatus) {
  const auto& c = GetParam();
  FakeNamespaceService ns(nsOptions());
  auto settings = wykeSettings(ns);
  for (const auto& [k, v] : c.settings) {
    if (v.empty()) {
      settings.erase(k);
    } else {
      settings[k] = v;
    }
  }
  auto out = initStore(c.uri, settings, c.nullUser ? nullptr : user(c.userName));
  EXPECT_EQ(out.code, c.code) << out.message;
  EXPECT_NE(out.message.find(c.message), std::string::npos) << out.message;
  EXPECT_FALSE(out.store->getQvfsStoreContext()->isInited());
  EXPECT_EQ(out.store->getStoreOperation(1), nullptr);
}

const FailCase kFailures[] = {
    {"InvalidUri", "wyke:///", {}, false, "alice", 4120, "Caused by error 30004: "},
    {"NoEndpoint",
     "wyke://ns1/",
     {{"fs.wyke.endpoint", ""}},
     false,
     "alice",
     4120,
     "No endpoint or http-address provided"},
    {"NullUser", "wyke://ns1/", {}, true, "", 4120, "TarvoFS user shouldn't be NULL."},
    {"NoCredentials",
     "wyke://ns1/",
     {{"fs.wyke.accessKeyId", ""}, {"fs.wyke.accessKeySecret", ""}},
     false,
     "alice",
     1001,
     "Init credential failed"},
    {"EmptyUserName", "wyke://ns1/", {}, false, "", 3005, "request.user or request.token must be set properly"},
    {"WrongKey", "wyke://ns1/", {{"fs.wyke.accessKeySecret", "WRONG"}}, false, "alice", 3005, "SignatureDoesNotMatch"},
};

INSTANTIATE_TEST_SUITE_P(Steps, NamespaceInitFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

TEST(NamespaceInit, ServiceErrorsAndAnEmptyDataUriStopTheInit) {
  FakeNamespaceService ns(nsOptions());
  ns.addReplyFaults("getNamespaceAccessInfo", {NamespaceReplyFault::errCode(30018, "Permission+denied%21")});
  auto denied = initStore("wyke://ns1/", wykeSettings(ns), user());
  EXPECT_EQ(denied.code, QvfsStatus::toCoreCode(30018)) << denied.message;
  EXPECT_NE(denied.message.find("Caused by error 30018: "), std::string::npos) << denied.message;
  EXPECT_NE(denied.message.find("Permission denied!"), std::string::npos) << denied.message;

  NamespaceAccessInfo info;
  info.dataUri = "";
  ns.setAccessInfo(info);
  auto empty = initStore("wyke://ns1/", wykeSettings(ns), user());
  EXPECT_EQ(empty.code, 4120) << empty.message;
  EXPECT_NE(empty.message.find("data uri is empty"), std::string::npos) << empty.message;
}

// ---- a successful init

class NamespaceInitStore : public ::testing::Test {
 protected:
  NamespaceInitStore() : ns(nsOptions()) {
    FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    o.credentials = {{"STS.data", "data-secret", "data-token", false}};
    objects = std::make_unique<FakeObjectStore>(o);
    objects->createBucket("data-bucket");
    NamespaceAccessInfo info;
    info.dataEndpoint = objects->endpoint();
    info.dataUri = "vos://data-bucket/";
    info.uid = "1000";
    ns.setAccessInfo(info);
  }

  FakeNamespaceService ns;
  std::unique_ptr<FakeObjectStore> objects;
};

TEST_F(NamespaceInitStore, FetchesAccessInfoAndRefusesASecondInit) {
  auto settings = wykeSettings(ns);
  settings["fs.wyke.data.endpoint"] = objects->endpoint();
  auto out = initStore("wyke://ns1/", settings, user("hdfs/node1@EXAMPLE"));
  ASSERT_EQ(out.code, 0) << out.message;
  auto context = out.store->getQvfsStoreContext();
  EXPECT_TRUE(context->isInited());
  ASSERT_EQ(ns.logOfType(0, "getNamespaceAccessInfo").size(), 1u);
  EXPECT_EQ(ns.logOfType(0, "getNamespaceAccessInfo")[0].keyId, "AK");
  EXPECT_EQ(ns.logOfType(0, "getNamespaceAccessInfo")[0].user, "hdfs/node1@EXAMPLE");
  const auto& info = context->getNamespaceInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(*info->dataUri, "vos://data-bucket/");
  EXPECT_EQ(*info->uid, "1000");
  EXPECT_EQ(*context->getBucket(), "ns1");
  EXPECT_EQ(*context->getServiceEndpoint(), ns.address(0));
  EXPECT_EQ(*context->getWorkingDir(), "/user/hdfs");
  EXPECT_EQ(context->getClientName()->rfind("H", 0), 0u);
  EXPECT_EQ(context->getSignerVersion(), 4);
  // A uid without data keys: the data credentials come from this context's own provider.
  EXPECT_EQ(context->getDataProviderEndpoint()->rfind("provider://TARVO_WYKE_DATA_ROLE_", 0), 0u)
      << *context->getDataProviderEndpoint();
  EXPECT_NE(context->getBackendService(), nullptr);
  EXPECT_EQ(ns.gatewayCalls(), 0u);  // nothing has asked the block store for credentials yet

  EXPECT_NE(out.store->getStoreOperation(1), nullptr);
  EXPECT_NE(out.store->getStoreOperation(2), nullptr);
  for (int family : {0, 3, 4, 5, 6, 7, -1}) EXPECT_EQ(out.store->getStoreOperation(family), nullptr) << family;

  auto again = out.store->createStoreHandleCtx(nullptr);
  out.store->init(again, user());
  EXPECT_EQ(again->getErrCode(), 3005);
  EXPECT_NE(QvoStrUtil::toStrAllowingEmtpy(again->getErrMsg()).find("QvfsFileSystem: already connected."),
            std::string::npos);
  EXPECT_TRUE(context->isInited());
  EXPECT_NE(out.store->getStoreOperation(1), nullptr);
  EXPECT_EQ(ns.logOfType(0, "getNamespaceAccessInfo").size(), 1u);
}

// Keys in a URI's user information reach no log line, and a store's cache key holds them only as
// the SHA-256 of the user information: the namespace store's and the object store's alike.
class MendNamespaceInitStore : public NamespaceInitStore {};

std::string mendSha256Hex(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr), 1);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) (out += kHex[md[i] >> 4]) += kHex[md[i] & 0xF];
  return out;
}

TEST_F(MendNamespaceInitStore, UserInfoIsMaskedInTheLogAndHashedInTheCacheKey) {
  const std::string secret = "uri-secret-7f3a9c";
  const std::string uri = "wyke://keyid:" + secret + "@ns1/";
  auto settings = wykeSettings(ns);
  settings["fs.wyke.data.endpoint"] = objects->endpoint();
  {
    qvo::testing::LogCapture capture;
    auto out = initStore(uri, settings, user());
    ASSERT_EQ(out.code, 0) << out.message;
    EXPECT_TRUE(capture.contains("Successfully init wyke://keyid:***@ns1/")) << capture.text();
    EXPECT_EQ(capture.linesWithAny({secret}), std::vector<std::string>());
  }

  const auto keyOf = [](std::shared_ptr<QvoStoreConfig> config, const std::string& text) {
    config->setUri(str(text));
    return *config->getCacheKey();
  };
  using MakeConfig = std::function<std::shared_ptr<QvoStoreConfig>()>;
  const MakeConfig makers[] = {[] { return std::make_shared<QvfsStoreConfig>(); },
                               [] { return std::make_shared<QvdcStoreConfig>(); }};
  for (const MakeConfig& make : makers) {
    const std::string key = keyOf(make(), uri);
    SCOPED_TRACE(key);
    EXPECT_EQ(key.find(secret), std::string::npos);
    EXPECT_EQ(key.find("keyid:"), std::string::npos);
    EXPECT_EQ(key.rfind("URI:wyke://sha256:" + mendSha256Hex("keyid:" + secret) + "@ns1/;", 0), 0u);
    // Other keys give another store; the same keys the same one; no user information, the URI.
    EXPECT_NE(keyOf(make(), "wyke://keyid:other-secret@ns1/"), key);
    EXPECT_EQ(keyOf(make(), uri), key);
    EXPECT_EQ(keyOf(make(), "wyke://ns1/dir?a=b@c").rfind("URI:wyke://ns1/dir?a=b@c;", 0), 0u);
  }
}

TEST_F(NamespaceInitStore, TheBlockStoresFirstRequestFetchesGatewayKeysOnce) {
  ns.addReplyFaults("GatewayGetAssumeRoleToken",
                    {NamespaceReplyFault::body(
                        "{\"RequestId\":\"gw-1\",\"Credentials\":{\"AccessKeyId\":\"STS.data\",\"AccessKeySecret\":"
                        "\"data-secret\",\"SecurityToken\":\"data-token\",\"Expiration\":\"2099-01-01T00:00:00Z\"}}")});
  auto settings = wykeSettings(ns);
  settings["fs.wyke.data.endpoint"] = objects->endpoint();
  auto out = initStore("wyke://ns1/", settings, user());
  ASSERT_EQ(out.code, 0) << out.message;
  auto backend = out.store->getQvfsStoreContext()->getBackendService();
  ASSERT_NE(backend, nullptr);
  auto store = backend->getVosBackend()->getStore();
  ASSERT_NE(store, nullptr);
  auto meta = std::dynamic_pointer_cast<QvoMetaOperation>(store->getStoreOperation(QvoMetaOperation::kFamily));
  ASSERT_NE(meta, nullptr);
  for (const char* dir : {"blocks/a", "blocks/b"}) {
    auto ctx = store->createStoreHandleCtx(nullptr);
    auto options = meta->mkdirOptions(ctx);
    options->setPath(str(std::string("vos://data-bucket/") + dir));
    options->setCreateParent(true);
    auto call = meta->mkdirCall(ctx, options);
    ASSERT_NE(call, nullptr);
    store->perform(ctx, call);
    EXPECT_EQ(ctx->getErrCode(), 0) << QvoStrUtil::toPrint(ctx->getErrMsg());
  }
  EXPECT_EQ(ns.gatewayCalls(), 1u);
  auto gateway = ns.logOfType(0, "GatewayGetAssumeRoleToken");
  ASSERT_EQ(gateway.size(), 1u);
  EXPECT_NE(gateway[0].query.find("AccountId=1000"), std::string::npos) << gateway[0].query;
  EXPECT_NE(gateway[0].query.find("InternalDstId=data-bucket"), std::string::npos) << gateway[0].query;
  EXPECT_EQ(objects->listKeys("data-bucket"), (std::vector<std::string>{"blocks/", "blocks/a/", "blocks/b/"}));
  EXPECT_GT(out.store->getQvfsStoreContext()->getLastDataCredentialExpiration(), 0);
}

TEST_F(NamespaceInitStore, StoresOfTwoNamespacesNameTheirOwnDataCredentials) {
  auto settings = wykeSettings(ns);
  settings["fs.wyke.data.endpoint"] = objects->endpoint();
  auto first = initStore("wyke://ns1/", settings, user());
  ASSERT_EQ(first.code, 0) << first.message;
  NamespaceAccessInfo other;
  other.dataEndpoint = objects->endpoint();
  other.dataUri = "vos://data-bucket/";
  other.uid = "2000";
  ns.setAccessInfo(other);
  auto second = initStore("wyke://ns2/", settings, user());
  ASSERT_EQ(second.code, 0) << second.message;
  EXPECT_NE(*first.store->getQvfsStoreContext()->getDataProviderEndpoint(),
            *second.store->getQvfsStoreContext()->getDataProviderEndpoint());
}

TEST_F(NamespaceInitStore, ALaterStoreOfTheSameNamespaceServesItsCredentialsAfterTheFirstIsReleased) {
  ns.addReplyFaults("GatewayGetAssumeRoleToken",
                    {NamespaceReplyFault::body(
                        "{\"RequestId\":\"gw-1\",\"Credentials\":{\"AccessKeyId\":\"STS.data\",\"AccessKeySecret\":"
                        "\"data-secret\",\"SecurityToken\":\"data-token\",\"Expiration\":\"2099-01-01T00:00:00Z\"}}")});
  auto settings = wykeSettings(ns);
  settings["fs.wyke.data.endpoint"] = objects->endpoint();
  auto first = initStore("wyke://ns1/", settings, user());
  ASSERT_EQ(first.code, 0) << first.message;
  auto second = initStore("wyke://ns1/", settings, user("bob"));
  ASSERT_EQ(second.code, 0) << second.message;
  EXPECT_EQ(*first.store->getQvfsStoreContext()->getDataProviderEndpoint(),
            *second.store->getQvfsStoreContext()->getDataProviderEndpoint());
  std::weak_ptr<QvfsStoreContext> released = first.store->getQvfsStoreContext();
  first.store.reset();
  EXPECT_TRUE(released.expired());  // the credential function does not keep a store alive

  auto store = second.store->getQvfsStoreContext()->getBackendService()->getVosBackend()->getStore();
  auto meta = std::dynamic_pointer_cast<QvoMetaOperation>(store->getStoreOperation(QvoMetaOperation::kFamily));
  ASSERT_NE(meta, nullptr);
  auto ctx = store->createStoreHandleCtx(nullptr);
  auto options = meta->mkdirOptions(ctx);
  options->setPath(str("vos://data-bucket/blocks"));
  auto call = meta->mkdirCall(ctx, options);
  ASSERT_NE(call, nullptr);
  store->perform(ctx, call);
  EXPECT_EQ(ctx->getErrCode(), 0) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_EQ(ns.gatewayCalls(), 1u);
  EXPECT_EQ(objects->listKeys("data-bucket"), (std::vector<std::string>{"blocks/"}));
}

TEST_F(NamespaceInitStore, LinksResolveThroughTheServicesLinkLookups) {
  ns.putSymlink("ns1", "/a", "/x");
  ns.putDirectory("ns1", "/x/b");
  ns.putFile("ns1", "/x/b/c", 3);
  auto settings = wykeSettings(ns);
  settings["fs.wyke.data.endpoint"] = objects->endpoint();
  auto out = initStore("wyke://ns1/", settings, user());
  ASSERT_EQ(out.code, 0) << out.message;
  auto context = out.store->getQvfsStoreContext();
  ns.clearLog();
  auto ctx = out.store->createStoreHandleCtx(nullptr);
  auto resolved = context->resolveSymlink(ctx, str("wyke://ns1/a/b/c"), nullptr, RESOLVE_ALL);
  ASSERT_NE(resolved, nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_EQ(*resolved, "/x/b/c");
  std::vector<std::string> paths;
  for (const auto& entry : ns.logOfType(0, "getFileLinkInfo")) {
    ASSERT_FALSE(entry.parameters.empty());
    paths.push_back(entry.parameters[0].second);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"%2Fa", "%2Fx", "%2Fx%2Fb", "%2Fx%2Fb%2Fc"}));

  auto missing = out.store->createStoreHandleCtx(nullptr);
  EXPECT_EQ(context->resolveSymlink(missing, str("/a/none"), nullptr, RESOLVE_ALL), nullptr);
  EXPECT_EQ(missing->getErrCode(), 3001) << QvoStrUtil::toPrint(missing->getErrMsg());
  auto created = out.store->createStoreHandleCtx(nullptr);
  auto target = context->resolveSymlink(created, str("/a/none"), nullptr, RESOLVE_LAST_MAY_BE_MISSING);
  ASSERT_NE(target, nullptr) << QvoStrUtil::toPrint(created->getErrMsg());
  EXPECT_EQ(*target, "/x/none");
  EXPECT_TRUE(created->isOk());
}

TEST_F(NamespaceInitStore, ResolutionsOnManyThreadsShareNothing) {
  ns.putSymlink("ns1", "/a", "/x");
  ns.putSymlink("ns1", "/x/l", "/a/b");
  ns.putDirectory("ns1", "/x/b");
  ns.putFile("ns1", "/x/b/c", 3);
  auto settings = wykeSettings(ns);
  settings["fs.wyke.data.endpoint"] = objects->endpoint();
  auto out = initStore("wyke://ns1/", settings, user());
  ASSERT_EQ(out.code, 0) << out.message;
  auto context = out.store->getQvfsStoreContext();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        auto ctx = out.store->createStoreHandleCtx(nullptr);
        const char* in = (t + i) % 2 == 0 ? "/a/b/c" : "/a/l/c";
        auto resolved = context->resolveSymlink(ctx, str(in), nullptr, RESOLVE_ALL);
        auto url = context->resolveUri(out.store->createStoreHandleCtx(nullptr), str("rel"));
        if (resolved == nullptr || *resolved != "/x/b/c" || url == nullptr || *url->getPath() != "/user/alice/rel") {
          wrong.fetch_add(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(NamespaceInitHa, AccessInfoFollowsTheLeaderOfTheAddressList) {
  auto options = nsOptions();
  options.nodes = 3;
  FakeNamespaceService ns(options);
  ns.setLeader(2);
  auto settings = wykeSettings(ns);
  settings.erase("fs.wyke.endpoint");
  settings["fs.wyke.http-address"] = ns.addressList();
  // Without an endpoint there is no gateway: a namespace with a uid then needs data keys.
  auto noGateway = initStore("wyke://ns1/", settings, user());
  EXPECT_EQ(noGateway.code, 4001) << noGateway.message;
  EXPECT_NE(noGateway.message.find("gateway endpoint shouldn't be empty"), std::string::npos) << noGateway.message;
  ns.clearLog();
  settings["fs.wyke.data.accessKeyId"] = "DK";
  settings["fs.wyke.data.accessKeySecret"] = "DS";
  auto out = initStore("wyke://ns1/", settings, user());
  ASSERT_EQ(out.code, 0) << out.message;
  ASSERT_EQ(ns.logOfType(2, "getNamespaceAccessInfo").size(), 1u);
  EXPECT_FALSE(ns.logOfType(2, "getNamespaceAccessInfo")[0].standby);
}

TEST_F(NamespaceInitStore, StaticDataKeysNeedNoGateway) {
  auto settings = wykeSettings(ns);
  settings["fs.wyke.data.endpoint"] = objects->endpoint();
  settings["fs.wyke.data.accessKeyId"] = "STS.data";
  settings["fs.wyke.data.accessKeySecret"] = "data-secret";
  settings["fs.wyke.data.securityToken"] = "data-token";
  auto out = initStore("wyke://ns1/", settings, user());
  ASSERT_EQ(out.code, 0) << out.message;
  auto context = out.store->getQvfsStoreContext();
  EXPECT_EQ(*context->getDataProviderEndpoint(), "");
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto config = context->getQvdcStoreConfig(ctx, nullptr);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->getString("fs.vos.accessKeyId", ""), "STS.data");
  EXPECT_EQ(config->getString("fs.vos.provider.endpoint", ""), "");
  EXPECT_EQ(ns.gatewayCalls(), 0u);
}

// ---- the block store's configuration

TEST(NamespaceBackendConfig, InheritsObjectStoreKeysAndOverwritesItsOwn) {
  const Settings settings = {{"fs.vos.accessKeyId", "AK"},
                             {"fs.vos.accessKeySecret", "SK"},
                             {"fs.vos.tmp.data.cleaner.enable", "false"},
                             {"fs.vos.upload.async.enable", "false"},
                             {"fs.vos.download.async.enable", "false"},
                             {"fs.vos.bucket.other.endpoint", "elsewhere"},
                             {"fs.vos.endpoint", "user-endpoint"},
                             {"fs.vos.connection.timeout.millisecond", "1234"},
                             {"fs.vos.memory.pool.size.max.mb", "6144"},
                             {"fs.vos.user.agent.features", "A"},
                             {"fs.qvo.custom", "kept"},
                             {"fs.vosx.anything", "kept too"},
                             {"other.key", "dropped"}};
  auto out = initStore("vos://b1.127.0.0.1/", settings, user());
  ASSERT_EQ(out.code, 0) << out.message;
  auto context = out.store->getQvfsStoreContext();
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto config = context->getQvdcStoreConfig(ctx, nullptr);
  ASSERT_NE(config, nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
  const auto& all = config->getAll();
  EXPECT_EQ(all.count("fs.vos.bucket.other.endpoint"), 0u);
  EXPECT_EQ(all.count("other.key"), 0u);
  EXPECT_EQ(config->getString("fs.qvo.custom", ""), "kept");
  EXPECT_EQ(config->getString("fs.vosx.anything", ""), "kept too");
  // The data endpoint of a non-wyke store is its service endpoint.
  EXPECT_EQ(config->getString("fs.vos.endpoint", ""), "127.0.0.1");
  EXPECT_EQ(config->getString("fs.vos.connection.timeout.millisecond", ""),
            std::to_string(context->getConfig()->getConnectionTimeout()));
  EXPECT_EQ(config->getString("fs.qvo.memory.pool.size.max.mb", ""), "6144");
  EXPECT_EQ(config->getString("fs.vos.user.agent.features", ""), "A VOS-HDFS");
  EXPECT_EQ(config->getString("fs.vos.accessKeyId", ""), "AK");
  EXPECT_EQ(config->getString("fs.vos.signer.version", ""), "4");
  EXPECT_EQ(*context->getNamespaceInfo()->connectionSupportMode, "ENDPOINT");
  EXPECT_EQ(*context->getServiceCode(), "vos");

  // Not a wyke store: no data-credential function.
  auto refused = std::make_shared<QvoStoreHandleCtx>();
  EXPECT_EQ(context->getDataCredential(refused), nullptr);
  EXPECT_EQ(refused->getErrCode(), 4001);
  EXPECT_NE(QvoStrUtil::toStrAllowingEmtpy(refused->getErrMsg()).find("getDataCredential only support"),
            std::string::npos);
}

// ---- paths of an initialised store

TEST(NamespaceResolveUri, PathsBecomeUrlsOfTheStore) {
  const Settings settings = {{"fs.vos.accessKeyId", "AK"},
                             {"fs.vos.accessKeySecret", "SK"},
                             {"fs.vos.tmp.data.cleaner.enable", "false"},
                             {"fs.vos.upload.async.enable", "false"},
                             {"fs.vos.download.async.enable", "false"}};
  auto out = initStore("vos://b1.127.0.0.1/", settings, user("alice@EXAMPLE"));
  ASSERT_EQ(out.code, 0) << out.message;
  auto context = out.store->getQvfsStoreContext();
  EXPECT_EQ(*context->getHomeDirectory(), "/user/alice");
  struct Case {
    std::string in;
    std::string path;  // empty: refused
    int32_t code;
    std::string message;
  } cases[] = {
      {"/a//b/../c/", "/a/c", 0, ""},
      {"rel/x", "/user/alice/rel/x", 0, ""},
      {"../bob", "/user/bob", 0, ""},
      {"vos://b1.127.0.0.1/d/./e", "/d/e", 0, ""},
      {"", "", 4120, "Empty path"},
      {"/a/b:c", "", 4120, "Path is not a valid filename"},
      {"x:y", "", 4120, "Path is not a valid filename"},
      // Another namespace or scheme is never cut down to a path of this one.
      {"vos://b2.127.0.0.1/d", "", 4131, "Path vos://b2.127.0.0.1/d is not in the namespace of the store"},
      {"wyke://b1.127.0.0.1/d", "", 4131, "is not in the namespace of the store vos://b1.127.0.0.1/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto ctx = out.store->createStoreHandleCtx(nullptr);
    auto url = context->resolveUri(ctx, str(c.in));
    if (c.path.empty()) {
      EXPECT_EQ(url, nullptr);
      EXPECT_EQ(ctx->getErrCode(), c.code);
      EXPECT_NE(QvoStrUtil::toStrAllowingEmtpy(ctx->getErrMsg()).find(c.message), std::string::npos)
          << QvoStrUtil::toPrint(ctx->getErrMsg());
    } else {
      ASSERT_NE(url, nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
      EXPECT_EQ(*url->getPath(), c.path);
      EXPECT_EQ(*url->getBucket(), "b1");
    }
  }
}

// ---- the temporary-file cleaner

TEST(NamespaceCleaner, OneCleanerWithTheFirstStoresAgeAndEveryStoresDirectories) {
  ASSERT_EQ(QvfsStoreContext::getTmpCleaner(), nullptr) << "another test started the cleaner";
  char first[] = "/tmp/qvfs-cleaner-a-XXXXXX";
  char second[] = "/tmp/qvfs-cleaner-b-XXXXXX";
  ASSERT_NE(mkdtemp(first), nullptr);
  ASSERT_NE(mkdtemp(second), nullptr);
  Settings settings = {{"fs.vos.accessKeyId", "AK"},
                       {"fs.vos.accessKeySecret", "SK"},
                       {"fs.vos.upload.async.enable", "false"},
                       {"fs.vos.download.async.enable", "false"},
                       {"fs.vos.tmp.data.cleaner.enable", "false"},
                       {"fs.vos.tmp.data.dirs", first}};
  ASSERT_EQ(initStore("vos://b1.127.0.0.1/", settings, user()).code, 0);
  EXPECT_EQ(QvfsStoreContext::getTmpCleaner(), nullptr);  // disabled: not started

  settings["fs.vos.tmp.data.cleaner.enable"] = "true";
  settings["fs.vos.tmp.data.cleaner.min.hour"] = "5";
  ASSERT_EQ(initStore("vos://b1.127.0.0.1/", settings, user()).code, 0);
  settings["fs.vos.tmp.data.cleaner.min.hour"] = "7";
  settings["fs.vos.tmp.data.dirs"] = second;
  ASSERT_EQ(initStore("vos://b2.127.0.0.1/", settings, user()).code, 0);
  auto cleaner = QvfsStoreContext::getTmpCleaner();
  ASSERT_NE(cleaner, nullptr);
  EXPECT_EQ(cleaner->getHourThreshold(), 5);
  EXPECT_TRUE(cleaner->watches(first));
  EXPECT_TRUE(cleaner->watches(second));
  cleaner->stop();
  rmdir(first);
  rmdir(second);
}

// ---- capabilities

struct CapCase {
  const char* name;
  std::string mode;  // empty: not set
  bool md5;
};

class NamespaceCapabilities : public ::testing::TestWithParam<CapCase> {};

TEST_P(NamespaceCapabilities, ChecksumModeChoosesOneChecksumKind) {
  const auto& c = GetParam();
  Settings settings = {{"fs.vos.accessKeyId", "AK"},
                       {"fs.vos.accessKeySecret", "SK"},
                       {"fs.vos.tmp.data.cleaner.enable", "false"},
                       {"fs.vos.upload.async.enable", "false"},
                       {"fs.vos.download.async.enable", "false"}};
  if (!c.mode.empty()) settings["fs.vos.checksum.combine.mode"] = c.mode;
  auto out = initStore("vos://b1.127.0.0.1/", settings, user());
  ASSERT_EQ(out.code, 0) << out.message;
  auto ctx = out.store->createStoreHandleCtx(nullptr);
  const auto has = [&](int id) { return out.store->hasCapOf(ctx, id, nullptr); };
  EXPECT_EQ(has(0x1006C), c.md5);
  EXPECT_EQ(has(0x1006D), !c.md5);
  EXPECT_TRUE(has(0x10321));  // batch job
  EXPECT_TRUE(has(0x2012F));  // file length
  EXPECT_TRUE(has(0x10001));
  for (int id : {0x10006, 0x10008, 0x20007, 0x30001, 0x40001, 0x50001}) EXPECT_FALSE(has(id)) << std::hex << id;
}

INSTANTIATE_TEST_SUITE_P(Modes, NamespaceCapabilities,
                         ::testing::Values(CapCase{"Default", "", false}, CapCase{"Composite", "COMPOSITE_CRC", false},
                                           CapCase{"Md5", "MD5MD5CRC", true}, CapCase{"LowerCase", "md5md5crc", false},
                                           CapCase{"Unknown", "COMPOSITE", false}),
                         [](const ::testing::TestParamInfo<CapCase>& info) { return std::string(info.param.name); });

// A call that records how it was run and on which thread.
class RecordingCall : public QvoOperationCall, public std::enable_shared_from_this<RecordingCall> {
 public:
  void execute(std::shared_ptr<QvoStoreHandleCtx>) override {
    thread = std::this_thread::get_id();
    ++executed;
  }
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx>) override {
    ++asyncRuns;
    doTask(weak_from_this(), nullptr);
  }
  std::atomic<int> executed{0};
  std::atomic<int> asyncRuns{0};
  std::thread::id thread;
};

TEST(NamespaceStoreSystem, PerformRunsOnTheCallersThreadUnlessAsyncOrCalledBack) {
  Settings settings = {{"fs.vos.accessKeyId", "AK"},
                       {"fs.vos.accessKeySecret", "SK"},
                       {"fs.vos.tmp.data.cleaner.enable", "false"},
                       {"fs.vos.upload.async.enable", "false"},
                       {"fs.vos.download.async.enable", "false"}};
  auto plain = initStore("vos://b1.127.0.0.1/", settings, user());
  ASSERT_EQ(plain.code, 0) << plain.message;
  auto call = std::make_shared<RecordingCall>();
  plain.store->perform(plain.store->createStoreHandleCtx(nullptr), call);
  EXPECT_EQ(call->executed, 1);
  EXPECT_EQ(call->asyncRuns, 0);
  EXPECT_EQ(call->thread, std::this_thread::get_id());

  // A callback: started elsewhere; the callback reports the end.
  call = std::make_shared<RecordingCall>();
  auto done = std::make_shared<qvrt::fiber::CountdownEvent>(1);
  call->setCallback([done](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) { done->signal(); });
  plain.store->perform(plain.store->createStoreHandleCtx(nullptr), call);
  done->wait();
  EXPECT_EQ(call->asyncRuns, 1);
  EXPECT_EQ(call->executed, 1);
  EXPECT_NE(call->thread, std::this_thread::get_id());

  // async.enable without a callback: started elsewhere and done when perform returns.
  settings["fs.vos.async.enable"] = "true";
  auto async = initStore("vos://b1.127.0.0.1/", settings, user());
  ASSERT_EQ(async.code, 0) << async.message;
  call = std::make_shared<RecordingCall>();
  async.store->perform(async.store->createStoreHandleCtx(nullptr), call);
  EXPECT_EQ(call->asyncRuns, 1);
  EXPECT_EQ(call->executed, 1);
  EXPECT_NE(call->thread, std::this_thread::get_id());
}

TEST(NamespaceStoreSystem, NothingIsOfferedBeforeInit) {
  auto config = configOf("wyke://ns1/", {});
  QvfsStoreSystem store(config, str("wyke://ns1/"));
  EXPECT_EQ(store.getStoreOperation(1), nullptr);
  EXPECT_FALSE(store.hasCapOf(nullptr, 0x10001, nullptr));
  EXPECT_EQ(QvfsStoreSystem::identify(nullptr, nullptr), "TYPE:QvfsStore");
  auto ctx = std::make_shared<QvoHandleCtx>();
  QvfsStoreSystem::identify(ctx, nullptr);
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(QvfsStoreSystem::getStoreCap(0x30001), 3);
  EXPECT_EQ(QvfsStoreSystem::getOperationCap(0x1006D), 0x6D);
}

}  // namespace nsinit
