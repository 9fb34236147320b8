#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/common/unified_permission.h"
#include "core/common/unified_store_context.h"
#include "core/qvo_store_config.h"
#include "helpers/o_fake_stores.h"
#include "testing/log_capture.h"
#include "helpers/o_unified_context.h"

namespace {

std::shared_ptr<QvoStoreConfig> configOf(const OOptions& options) {
  auto config = std::make_shared<QvoStoreConfig>();
  for (const auto& [key, value] : options) config->setString(key, value);
  return config;
}

std::string prehookTextOf(const std::shared_ptr<std::string>& s) { return s ? *s : std::string("<null>"); }

std::shared_ptr<UnifiedStoreContext> startedContext(const OOptions& options) {
  auto context = oMakeContext("local:///", options);
  auto ctx = oInit(context);
  EXPECT_TRUE(ctx->isOk()) << oMessage(ctx);
  return context;
}

class UnifiedPermissionTest : public ::testing::Test {
 protected:
  OScopedBackend local{"LocalStore"};
  std::shared_ptr<OAuthScript> auth = std::make_shared<OAuthScript>();
  OScopedBackend authClient{"QvauthStore", oAuthClientSetup(auth)};
};

TEST_F(UnifiedPermissionTest, AuthMethodLookup) {
  struct Case {
    OOptions options;
    const char* uri;
    const char* method;
  } cases[] = {
      {{}, "vos://b/x", ""},
      {{{"fs.vos.authorization.method", "ranger"}}, "vos://b/x", "ranger"},
      // A per-bucket key that is present but empty turns the method off for that bucket only.
      {{{"fs.vos.authorization.method", "ranger"}, {"fs.vos.bucket.b.authorization.method", ""}}, "vos://b/x", ""},
      {{{"fs.vos.authorization.method", "ranger"}, {"fs.vos.bucket.b.authorization.method", ""}}, "vos://c/x",
       "ranger"},
      {{{"fs.vos.bucket.b.authorization.method", "cachefile"}}, "vos://b.endpoint.example.com/x", "cachefile"},
      {{{"fs.wyke.namespace.ns.authorization.method", "java-p"}, {"fs.wyke.authorization.method", "ranger"}},
       "wyke://ns/x", "java-p"},
      {{{"fs.wyke.authorization.method", "ranger"}}, "wyke://other/x", "ranger"},
      // A bucket-style key does not apply to a namespace.
      {{{"fs.wyke.bucket.ns.authorization.method", "ranger"}}, "wyke://ns/x", ""},
      {{{"fs.s3a.authorization.method", "ranger"}}, "s3a://b/x", "ranger"},
  };
  auto context = oMakeContext("local:///", {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(prehookTextOf(context->getAuthMethod(oHandle(context), configOf(c.options), oStr(c.uri))), c.method);
  }
}

TEST_F(UnifiedPermissionTest, ProviderEndpointLookup) {
  struct Case {
    OOptions options;
    const char* uri;
    const char* endpoint;
  } cases[] = {
      {{}, "vos://b/x", ""},
      {{{"fs.vos.provider.endpoint", "http://scheme"}}, "vos://b/x", "http://scheme"},
      // An empty per-bucket key does not hide the scheme's endpoint.
      {{{"fs.vos.provider.endpoint", "http://scheme"}, {"fs.vos.bucket.b.provider.endpoint", ""}}, "vos://b/x",
       "http://scheme"},
      {{{"fs.vos.provider.endpoint", "http://scheme"}, {"fs.vos.bucket.b.provider.endpoint", "http://bucket"}},
       "vos://b/x", "http://bucket"},
      {{{"fs.wyke.namespace.ns.provider.endpoint", "http://ns"}, {"fs.wyke.provider.endpoint", "http://w"}},
       "wyke://ns/x", "http://ns"},
      {{{"fs.wyke.provider.endpoint", "http://w"}}, "wyke://ns/x", "http://w"},
      // Only the exact assume-role endpoint is rewritten.
      {{{"fs.vos.provider.endpoint", "provider://ASSUME_ROLE?x=1"}}, "vos://b/x", "provider://ASSUME_ROLE?x=1"},
  };
  auto context = oMakeContext("local:///", {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto ctx = oHandle(context);
    EXPECT_EQ(prehookTextOf(context->getProviderEndpoint(ctx, configOf(c.options), oStr(c.uri))), c.endpoint);
    EXPECT_TRUE(ctx->isOk());
  }
}

TEST_F(UnifiedPermissionTest, AssumeRoleEndpointIsRewrittenIntoAProviderUri) {
  OOptions complete = {
      {"assume.role.sts.accessKeyId", "AKID"},
      {"assume.role.sts.accessKeySecret", "s3cr3t-value"},
      {"assume.role.sts.endpoint", "sts.example.com"},
      {"assume.role.roleArn", "acs:ram::1:role/r"},
      {"assume.role.roleSessionName", "sess"},
  };
  auto context = oMakeContext("local:///", {});
  ::qvo::testing::LogCapture log;
  auto ctx = oHandle(context);
  auto config = configOf(complete);
  config->setString("fs.vos.provider.endpoint", "provider://ASSUME_ROLE");
  auto endpoint = context->getProviderEndpoint(ctx, config, oStr("vos://b/x"));
  ASSERT_TRUE(ctx->isOk()) << oMessage(ctx);
  EXPECT_EQ(prehookTextOf(endpoint),
            "provider://ASSUME_ROLE?assume.role.sts.accessKeyId=QUtJRA==&assume.role.sts.accessKeySecret="
            "czNjcjN0LXZhbHVl&assume.role.sts.endpoint=sts.example.com&assume.role.roleArn=acs:ram::1:role/r"
            "&assume.role.roleSessionName=sess");
  // Neither the secret nor its encoded form reaches a log line.
  EXPECT_FALSE(log.contains("s3cr3t-value"));
  EXPECT_FALSE(log.contains("czNjcjN0LXZhbHVl"));
  EXPECT_TRUE(log.contains("with provider endpoint provider://ASSUME_ROLE")) << log.text();

  config->setString("assume.role.policy", "{\"Statement\":[]}");
  config->setString("assume.role.durationSeconds", "900");
  config->setString("assume.role.assumeRoleFor", "u1");
  endpoint = context->updateAssumeRoleProviderEndpoint(ctx, config, oStr("provider://ASSUME_ROLE"));
  EXPECT_NE(prehookTextOf(endpoint).find("&assume.role.roleSessionName=sess&assume.role.policy={\"Statement\":[]}"
                                  "&assume.role.durationSeconds=900&assume.role.assumeRoleFor=u1"),
            std::string::npos)
      << prehookTextOf(endpoint);
}

TEST_F(UnifiedPermissionTest, IncompleteAssumeRoleSettingsFailInOrder) {
  const OOptions complete = {
      {"assume.role.sts.accessKeyId", "AKID"},     {"assume.role.sts.accessKeySecret", "secret"},
      {"assume.role.sts.endpoint", "sts.example"}, {"assume.role.roleArn", "arn"},
      {"assume.role.roleSessionName", "sess"},
  };
  struct Case {
    std::vector<std::string> cleared;
    const char* message;
  } cases[] = {
      {{"assume.role.sts.accessKeyId", "assume.role.roleArn"}, "assume role access key id or secret is empty"},
      {{"assume.role.sts.accessKeySecret"}, "assume role access key id or secret is empty"},
      {{"assume.role.sts.endpoint", "assume.role.roleSessionName"}, "assume role endpoint is empty"},
      {{"assume.role.roleArn", "assume.role.roleSessionName"}, "assume role arn is empty"},
      {{"assume.role.roleSessionName"}, "assume role session name is empty"},
  };
  auto context = oMakeContext("local:///", {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    OOptions options = complete;
    for (const auto& key : c.cleared) options[key] = "";
    options["fs.vos.provider.endpoint"] = "provider://ASSUME_ROLE";
    auto ctx = oHandle(context);
    EXPECT_EQ(context->getProviderEndpoint(ctx, configOf(options), oStr("vos://b/x")), nullptr);
    EXPECT_EQ(ctx->getErrCode(), 4120);
    EXPECT_EQ(oMessage(ctx), c.message);
  }
}

TEST(UnifiedPermissionEncodingTest, UrlSafeBase64WithoutPadding) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"", ""},           {"f", "Zg"},           {"fo", "Zm8"},         {"foo", "Zm9v"},   {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},      {"ab", "YWI"},     {"a", "YQ"},
      {std::string("\xfb\xff", 2), "-_8"},          {std::string("\xff\xfe\xfd", 3), "__79"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*UnifiedStoreContext::encodeWithBase64UrlNoPadding(oStr(c.in)), c.out) << c.in;
  }
  EXPECT_EQ(*UnifiedStoreContext::encodeWithBase64UrlNoPadding(nullptr), "");
}

TEST(UnifiedPermissionDecisionTest, AuthorizationCheckAppliesToEveryScheme) {
  struct Case {
    const char* path;
    const char* method;
    const char* endpoint;
    bool check;
  } cases[] = {
      {"vos://b/x", "ranger", "", true},
      {"wyke://ns/x", "ranger", "", true},
      {"s3://b/x", "ranger", "", true},
      {"s3a://b/x", "ranger", "", true},
      {"cos://b/x", "ranger", "", true},
      {"obs://b/x", "ranger", "", true},
      {"local:///tmp/x", "ranger", "", true},
      {"vos://b/x", "", "provider://TARVO_RANGER_ROLE?role=r", true},
      {"s3a://b/x", "cachefile", "provider://TARVO_RANGER_ROLE", true},
      {"vos://b/x", "RANGER", "", false},
      {"vos://b/x", "cachefile", "http://provider", false},
      {"vos://b/x", "", "", false},
      {"", "ranger", "", false},
      {"not a uri", "ranger", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnifiedStoreContext::isCheckPermission(oStr(c.path), oStr(c.method), oStr(c.endpoint)), c.check)
        << c.path << " " << c.method << " " << c.endpoint;
  }
  EXPECT_FALSE(UnifiedStoreContext::isCheckPermission(nullptr, oStr("ranger"), nullptr));
}

TEST(UnifiedPermissionDecisionTest, OpenActionTypeFollowsTheCreateFlag) {
  EXPECT_EQ(unified_permission::openActionType(0), 5);
  EXPECT_EQ(unified_permission::openActionType(0x10000), 15);
  EXPECT_EQ(unified_permission::openActionType(0x10000 | 0x2), 15);
  EXPECT_EQ(unified_permission::openActionType(0x2), 5);
}

TEST_F(UnifiedPermissionTest, NothingConfiguredAddsNoCredentials) {
  auto context = startedContext({});
  auto ctx = oHandle(context);
  EXPECT_EQ(context->checkPermissionPreHook(ctx, oStr("vos://b/x"), 9), nullptr);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_TRUE(authClient.made().empty());
}

// The authorization client is asked with the caller's action type for every scheme whose method
// is "ranger", and its answer becomes the call's credentials.
TEST_F(UnifiedPermissionTest, RangerChecksEveryScheme) {
  auto granted = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(oStr("ak"), oStr("sk"), oStr("tok"));
  auth->result = granted;
  OOptions options;
  for (const char* scheme : {"vos", "wyke", "s3", "s3a", "cos", "obs", "local"}) {
    options[std::string("fs.") + scheme + ".authorization.method"] = "ranger";
  }
  auto context = startedContext(options);
  struct Case {
    const char* path;
    int8_t action;
  } cases[] = {
      {"vos://b/x", unified_permission::kActionStatus},         {"wyke://ns/x", unified_permission::kActionMkdir},
      {"s3://b/x", unified_permission::kActionRemove},          {"s3a://b/x", unified_permission::kActionPutObject},
      {"cos://b/x", unified_permission::kActionRenameSource},   {"obs://b/x", unified_permission::kActionList},
      {"local:///tmp/x", unified_permission::kActionTruncate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto ctx = oHandle(context);
    EXPECT_EQ(context->checkPermissionPreHook(ctx, oStr(c.path), c.action), granted);
    EXPECT_TRUE(ctx->isOk()) << oMessage(ctx);
    auto asked = auth->takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, c.path);
    EXPECT_EQ(asked[0].second, c.action);
  }
  // One authorization client serves the whole store.
  EXPECT_EQ(authClient.made().size(), 1u);
}

// Concurrent first checks share one authorization client and each gets its own answer.
TEST_F(UnifiedPermissionTest, ConcurrentChecksShareOneAuthorizationClient) {
  auth->result = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(oStr("ak"), oStr("sk"));
  auto context = startedContext({{"fs.vos.authorization.method", "ranger"}});
  std::vector<std::thread> threads;
  std::atomic<int> granted{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto ctx = oHandle(context);
        auto path = oStr("vos://b/t" + std::to_string(t) + "/" + std::to_string(i));
        if (context->checkPermissionPreHook(ctx, path, 9) == auth->result && ctx->isOk()) ++granted;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(granted.load(), 160);
  EXPECT_EQ(auth->takeAsked().size(), 160u);
  EXPECT_EQ(authClient.made().size(), 1u);
}

TEST_F(UnifiedPermissionTest, RangerRoleEndpointAsksForTheCheckWithoutAMethod) {
  auth->result = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(oStr("ak"), oStr("sk"));
  auto context = startedContext({{"fs.vos.bucket.b.provider.endpoint", "provider://TARVO_RANGER_ROLE?r=1"}});
  auto ctx = oHandle(context);
  EXPECT_NE(context->checkPermissionPreHook(ctx, oStr("vos://b/x"), 6), nullptr);
  EXPECT_EQ(auth->takeAsked().size(), 1u);
  // Another bucket has no such endpoint: no check.
  EXPECT_EQ(context->checkPermissionPreHook(ctx, oStr("vos://c/x"), 6), nullptr);
  EXPECT_TRUE(auth->takeAsked().empty());
}

TEST_F(UnifiedPermissionTest, FailedChecksFailTheCall) {
  auto context = startedContext({{"fs.vos.authorization.method", "ranger"}});
  struct Case {
    int32_t code;
    const char* message;
    bool withResult;
    int32_t expectedCode;
    const char* expectedMessage;
  } cases[] = {
      {5002, "denied by policy 7", true, 5002, "denied by policy 7"},
      {5000, "Failed to get check permission response.", true, 5000, "Failed to get check permission response."},
      {0, "", false, 1000, "qvauth_checkPermission success, but credential is null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedMessage);
    auth->code = c.code;
    auth->message = c.message;
    auth->result = c.withResult ? std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(oStr("a"), oStr("b"))
                                : nullptr;
    auto ctx = oHandle(context);
    EXPECT_EQ(context->checkPermissionPreHook(ctx, oStr("vos://b/x"), 9), nullptr);
    EXPECT_EQ(ctx->getErrCode(), c.expectedCode);
    EXPECT_EQ(oMessage(ctx), c.expectedMessage);
  }
}

TEST(UnifiedPermissionUnavailableTest, MissingAuthorizationClientFailsClosed) {
  OScopedBackend local{"LocalStore"};
  UnifiedBackendCreator previous =
      UnifiedBackendFactory::getInstance().registerBackend(UnifiedBackendFactory::kAuthClientStore, {});
  auto context = startedContext({{"fs.vos.authorization.method", "ranger"}});
  auto ctx = oHandle(context);
  EXPECT_EQ(context->checkPermissionPreHook(ctx, oStr("vos://b/x"), 9), nullptr);
  EXPECT_FALSE(ctx->isOk());
  UnifiedBackendFactory::getInstance().registerBackend(UnifiedBackendFactory::kAuthClientStore, previous);
}

TEST_F(UnifiedPermissionTest, AuthorizationClientWithoutItsGroupFailsClosed) {
  OScopedBackend bare{"QvauthStore"};
  auto context = startedContext({{"fs.vos.authorization.method", "ranger"}});
  auto ctx = oHandle(context);
  EXPECT_EQ(context->checkPermissionPreHook(ctx, oStr("vos://b/x"), 9), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 4001);
}

TEST_F(UnifiedPermissionTest, CacheFileCredentialsAreNamedByUserCatalogAndPath) {
  struct Case {
    OOptions options;
    const char* path;
    const char* endpoint;  // expected endpoint before the encoded subject
    const char* subject;
  } cases[] = {
      {{{"fs.wyke.provider.endpoint", "http://cache/creds"}}, "wyke://clg-paimon-abc-1/db/x/tbl/y",
       "http://cache/creds/", "alice:abc:x:y"},
      {{{"fs.wyke.provider.endpoint", "http://cache/creds/"}}, "wyke://clg-paimon-abc-1/db", "http://cache/creds/",
       "alice:abc"},
      {{{"fs.wyke.provider.endpoint", "http://cache/creds"}}, "wyke://clg-paimon-abc/db/x/tbl", "http://cache/creds/",
       "alice:abc:x"},
      {{{"fs.wyke.provider.endpoint", "http://c"}, {"fs.wyke.catalog.id", "cat9"}}, "wyke://clg-paimon-abc-1/db/x",
       "http://c/", "alice:cat9:x"},
      {{{"fs.wyke.provider.endpoint", "http://c"}}, "wyke://plain-ns/db/x", "http://c/", "alice::x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    OOptions options = c.options;
    options["fs.wyke.authorization.method"] = "cachefile";
    auto context = startedContext(options);
    auto ctx = oHandle(context);
    auto result = context->checkPermissionPreHook(ctx, oStr(c.path), 9);
    ASSERT_TRUE(ctx->isOk()) << oMessage(ctx);
    auto sts = std::dynamic_pointer_cast<QvoAuthStsCredentialsProviderOptions>(result);
    ASSERT_NE(sts, nullptr);
    EXPECT_EQ(sts->type(), "STS");
    EXPECT_EQ(prehookTextOf(sts->getProviderEndpoint()),
              std::string(c.endpoint) + *UnifiedStoreContext::encodeWithBase64UrlNoPadding(oStr(c.subject)));
    EXPECT_EQ(prehookTextOf(sts->getTokenFormat()), "JSON");
  }
  EXPECT_TRUE(auth->takeAsked().empty());
}

TEST_F(UnifiedPermissionTest, JavaMethodWithoutARegisteredRuntimeGivesNothing) {
  auto context = startedContext({{"fs.vos.authorization.method", "java-myProvider"}});
  ::qvo::testing::LogCapture log;
  auto ctx = oHandle(context);
  EXPECT_EQ(context->checkPermissionPreHook(ctx, oStr("vos://b/x"), 9), nullptr);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_TRUE(log.contains("jni not ready")) << log.text();
  EXPECT_TRUE(auth->takeAsked().empty());
}

TEST(UnifiedProviderOptionsTest, WrittenUnderThePrefixByKind) {
  auto config = std::make_shared<QvoStoreConfig>();
  UnifiedStoreContext::updateProviderOptions(config, "fs.vos.bucket.b", nullptr);
  EXPECT_TRUE(config->getAll().empty());

  UnifiedStoreContext::updateProviderOptions(
      config, "fs.vos.bucket.b",
      std::make_shared<QvoAuthStsCredentialsProviderOptions>(oStr("http://p/x"), oStr("JSON")));
  EXPECT_EQ(config->getString("fs.vos.bucket.b.provider.endpoint", "?"), "http://p/x");
  EXPECT_EQ(config->getString("fs.vos.bucket.b.provider.format", "?"), "JSON");

  UnifiedStoreContext::updateProviderOptions(
      config, "fs.wyke", std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(oStr("ak"), oStr("sk")));
  EXPECT_EQ(config->getString("fs.wyke.accessKeyId", "?"), "ak");
  EXPECT_EQ(config->getString("fs.wyke.accessKeySecret", "?"), "sk");
  EXPECT_TRUE(config->contains("fs.wyke.securityToken"));
  EXPECT_EQ(config->getString("fs.wyke.securityToken", "?"), "");
}

TEST(UnifiedProviderOptionsTest, CacheKeysNeverShowTheSecrets) {
  QvoAuthSimpleCredentialsProviderOptions a(oStr("ak"), oStr("very-secret"), oStr("tok-123"));
  QvoAuthSimpleCredentialsProviderOptions b(oStr("ak"), oStr("other-secret"));
  EXPECT_EQ(a.getCacheKey()->find("very-secret"), std::string::npos);
  EXPECT_EQ(a.getCacheKey()->find("tok-123"), std::string::npos);
  EXPECT_NE(*a.getCacheKey(), *b.getCacheKey());
  EXPECT_EQ(*a.getCacheKey(), *QvoAuthSimpleCredentialsProviderOptions(oStr("ak"), oStr("very-secret"),
                                                                       oStr("tok-123"))
                                   .getCacheKey());
  QvoAuthStsCredentialsProviderOptions sts(oStr("provider://ASSUME_ROLE?assume.role.sts.accessKeySecret=c2Vj"),
                                           oStr("JSON"));
  EXPECT_EQ(sts.getCacheKey()->find("c2Vj"), std::string::npos);
}

// Back ends of the data-lake service are created with the credentials the configured method
// gives for them, written under their namespace's prefix.
TEST_F(UnifiedPermissionTest, BackendCreationCarriesThePreHookCredentials) {
  OScopedBackend fsService{"QvfsStore"};
  auto context = oMakeContext("wyke://ns1/", {
                                                 {"fs.wyke.endpoint", "wyke.cn.example.com"},
                                                 {"fs.wyke.authorization.method", "cachefile"},
                                                 {"fs.wyke.provider.endpoint", "http://cache/creds"},
                                                 {"fs.wyke.catalog.id", "c1"},
                                             });
  auto ctx = oInit(context);
  ASSERT_TRUE(ctx->isOk()) << oMessage(ctx);
  ASSERT_EQ(fsService.made().size(), 1u);
  auto config = fsService.made()[0]->config;
  EXPECT_EQ(config->getString("fs.wyke.namespace.ns1.provider.endpoint", "?"),
            "http://cache/creds/" + *UnifiedStoreContext::encodeWithBase64UrlNoPadding(oStr("alice:c1")));
  EXPECT_EQ(config->getString("fs.wyke.namespace.ns1.provider.format", "?"), "JSON");
}

// The service is asked about what the back end will act on: user information, port and the
// host's endpoint dropped, the path in the form the serving back end gives it.
class MendCheckedPathTest : public UnifiedPermissionTest {};

TEST_F(MendCheckedPathTest, AskedPathIsWhatTheBackEndActsOn) {
  auth->result = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(oStr("ak"), oStr("sk"));
  struct Case {
    OOptions options;
    const char* path;
    const char* asked;
  } cases[] = {
      // Object keys are taken as written.
      {{{"fs.vos.endpoint", "endpoint.example.com"}}, "vos://u:p@b.endpoint.example.com:8080//x/", "vos://b//x/"},
      {{}, "s3://u:p@my.bucket:443/k//x", "s3://my.bucket/k//x"},
      {{}, "s3a://u@b:9/k", "s3a://b/k"},
      // The namespace service collapses "/" and drops "." and a trailing "/".
      {{{"fs.vos.bucket.b.data.lake.storage.enable", "true"}}, "vos://u@b:81//x/./y/", "vos://b/x/y"},
      {{{"fs.wyke.endpoint", "cn.wyke.example"}}, "wyke://u@ns:9000/a//b/", "wyke://ns/a/b"},
      {{{"fs.wyke.endpoint", "cn.wyke.example"}}, "wyke://ns", "wyke://ns/"},
      // A catalog volume drops empty components and the blanks around one.
      {{}, "wyke://u@clg-1:80/volume/ v //f/", "wyke://clg-1/volume/v/f"},
      {{}, "wyke://clg-1//volume//v", "wyke://clg-1/volume/v"},
      // Other schemes lose user information and port only.
      {{}, "local:///tmp//x", "local:///tmp//x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    OOptions options = c.options;
    for (const char* scheme : {"vos", "wyke", "s3", "s3a", "local"}) {
      options[std::string("fs.") + scheme + ".authorization.method"] = "ranger";
    }
    auto context = startedContext(options);
    auto ctx = oHandle(context);
    context->checkPermissionPreHook(ctx, oStr(c.path), unified_permission::kActionStatus);
    EXPECT_TRUE(ctx->isOk()) << oMessage(ctx);
    auto asked = auth->takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, c.asked);
  }
}

}  // namespace
