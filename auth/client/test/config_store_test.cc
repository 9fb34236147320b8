// Store configuration (layered keys, defaults, checks, identities), the store context (URI
// resolution, capability, initialisation failures) and the status rule of its handle context.
#include <gtest/gtest.h>

#include "auth/client/qvauth_store_config.h"
#include "authclient_store.h"
#include "core/qvcom_util.h"
#include "core/qvo_store_handle_ctx.h"

namespace {

using authtest::text;

std::shared_ptr<QvauthStoreConfig> loadConfig(const std::map<std::string, std::string>& options, const char* scheme,
                                              const char* bucket, std::shared_ptr<QvoStoreHandleCtx>* ctxOut = nullptr) {
  QvoStoreConfig source;
  for (const auto& [k, v] : options) source.setString(k, v);
  auto config = std::make_shared<QvauthStoreConfig>();
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  config->loadFrom(ctx, source, scheme ? text(scheme) : nullptr, bucket ? text(bucket) : nullptr);
  if (ctxOut) *ctxOut = ctx;
  return config;
}

TEST(ConfigStore, DefaultsWithoutOptions) {
  std::shared_ptr<QvoStoreHandleCtx> ctx;
  auto c = loadConfig({}, "vos", "b", &ctx);
  ASSERT_TRUE(ctx->isOk());
  EXPECT_FALSE(c->isAsyncEnable());
  EXPECT_FALSE(c->syncLogOn());
  EXPECT_FALSE(c->isAsyncLogger());
  EXPECT_FALSE(c->enableCleaner());
  const int32_t concurrency = static_cast<int32_t>(std::max<int64_t>(QvcomUtil::getAvailableCpus(), 16));
  EXPECT_EQ(c->getBackupThreads(), concurrency);
  EXPECT_EQ(c->getThreadConcurrency(), concurrency);
  EXPECT_EQ(c->getBrpcBodySize(), 268435456);
  EXPECT_EQ(c->getBrpcTimeOut(), 60000);
  EXPECT_EQ(c->getBrpcRetry(), 1);
  EXPECT_EQ(c->getHeartbeatInterval(), 1000);
  EXPECT_EQ(c->getLogLevel(), 2);
  EXPECT_EQ(c->getLogVerbose(), 2);
  EXPECT_EQ(c->getMaxUnwrittenSize(), 268435456);
  EXPECT_EQ(*c->getServerAddresses(), "");
  EXPECT_EQ(*c->getPluginDir(), "");
  EXPECT_EQ(*c->getAuthPluginLogDir(), "/tmp/tarvoauth-log/");
  EXPECT_EQ(*c->getDefaultCredentialProvider(), "");
  EXPECT_EQ(*c->getDefaultCredentialProviderGzrRole(), "");
  EXPECT_STREQ(c->type(), "QvauthStore");
}

// Bucket key, then scheme key, then plain key, per scheme family.
struct LayerRow {
  const char* scheme;
  const char* bucket;
  int32_t timeout;
  const char* pluginDir;
};

class ConfigStoreLayers : public ::testing::TestWithParam<LayerRow> {};

TEST_P(ConfigStoreLayers, ReadsTheMostSpecificKey) {
  const LayerRow& r = GetParam();
  const std::map<std::string, std::string> options = {
      {"fs.vos.bucket.logs.tarvoauth.rpc.timeout", "5"},
      {"fs.vos.tarvoauth.rpc.timeout", "7"},
      {"tarvoauth.rpc.timeout", "9"},
      {"fs.s3.bucket.logs.tarvoauth.rpc.timeout", "11"},
      {"fs.wyke.tarvoauth.rpc.timeout", "13"},
      {"fs.vos.bucket.b.fs.qvo.plugin.dir", "/plugins/b"},
      {"fs.qvo.plugin.dir", "/plugins/plain"},
  };
  std::shared_ptr<QvoStoreHandleCtx> ctx;
  auto c = loadConfig(options, r.scheme, r.bucket, &ctx);
  ASSERT_TRUE(ctx->isOk());
  EXPECT_EQ(c->getBrpcTimeOut(), r.timeout);
  EXPECT_EQ(*c->getPluginDir(), r.pluginDir);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConfigStoreLayers,
    ::testing::Values(LayerRow{"vos", "logs", 5, "/plugins/plain"}, LayerRow{"vos", "data", 7, "/plugins/plain"},
                      LayerRow{"vos", "b", 7, "/plugins/b"}, LayerRow{"vosx", "logs", 5, "/plugins/plain"},
                      LayerRow{"s3a", "logs", 11, "/plugins/plain"}, LayerRow{"s3", "data", 9, "/plugins/plain"},
                      LayerRow{"wyke", "logs", 13, "/plugins/plain"},
                      // "hdfs" has no prefixes: only plain keys are read.
                      LayerRow{"hdfs", "logs", 9, "/plugins/plain"}, LayerRow{"hdfs", "b", 9, "/plugins/plain"}));

TEST(ConfigStore, MultipleOf512Check) {
  for (const char* ok : {"512", "1024", "268435456"}) {
    std::shared_ptr<QvoStoreHandleCtx> ctx;
    auto c = loadConfig({{"tarvoauth.rpc.max.unwritten.size", ok}}, "vos", "b", &ctx);
    EXPECT_TRUE(ctx->isOk()) << ok;
    EXPECT_EQ(c->getMaxUnwrittenSize(), std::stoll(ok));
  }
  for (const char* bad : {"0", "-512", "1000"}) {
    std::shared_ptr<QvoStoreHandleCtx> ctx;
    auto c = loadConfig({{"tarvoauth.rpc.max.unwritten.size", bad}, {"tarvoauth.rpc.address", "h:1"}}, "vos", "b",
                        &ctx);
    EXPECT_EQ(ctx->getErrCode(), 1008) << bad;
    EXPECT_EQ(*ctx->getErrMsg(), std::string("Invalid configure item: \"tarvoauth.rpc.max.unwritten.size\", value: ") +
                                     bad + ", expected value should be larger than 0 and be the multiple of 512.");
    // Loading stopped there: the keys after it were not read.
    EXPECT_EQ(*c->getServerAddresses(), "");
  }
}

TEST(ConfigStore, LoggerSyncSetsBothFlagsAndMalformedValuesFail) {
  std::shared_ptr<QvoStoreHandleCtx> ctx;
  auto c = loadConfig({{"tarvoauth.logger.sync", "true"}}, "vos", "b", &ctx);
  ASSERT_TRUE(ctx->isOk());
  EXPECT_TRUE(c->syncLogOn());
  EXPECT_TRUE(c->isAsyncLogger());
  loadConfig({{"tarvoauth.rpc.timeout", "soon"}}, "vos", "b", &ctx);
  EXPECT_EQ(ctx->getErrCode(), 1008);
}

TEST(ConfigStore, MissingSchemeOrBucket) {
  struct Row {
    const char* scheme;
    const char* bucket;
    const char* message;
  };
  for (const Row& r : {Row{nullptr, "b", "scheme is empty"}, Row{"", "b", "scheme is empty"},
                       Row{"vos", nullptr, "bucket is empty"}, Row{"vos", "", "bucket is empty"}}) {
    std::shared_ptr<QvoStoreHandleCtx> ctx;
    auto c = loadConfig({{"tarvoauth.rpc.timeout", "5"}}, r.scheme, r.bucket, &ctx);
    EXPECT_EQ(ctx->getErrCode(), 4120);
    EXPECT_EQ(*ctx->getErrMsg(), r.message);
    EXPECT_EQ(c->getBrpcTimeOut(), 60000);  // nothing loaded
  }
}

TEST(ConfigStore, IdentityHoldsNoTokenInTheClear) {
  auto make = [](const std::map<std::string, std::string>& options, std::shared_ptr<QvoLoginUser> user) {
    QvauthStoreConfig c;
    c.setUri(text("vos://b/"));
    c.setLoginUser(std::move(user));
    for (const auto& [k, v] : options) c.setString(k, v);
    return *c.getCacheKey();
  };
  auto user = std::make_shared<QvoLoginUser>(text("alice"), text("KERBEROS"));
  user->setToken(text("SECRET-TOKEN-VALUE"));
  const std::string a = make({{"k", "v"}}, user);
  EXPECT_EQ(a, make({{"k", "v"}}, user));
  EXPECT_EQ(a.rfind("URI:vos://b/;USER:alice|method=KERBEROS", 0), 0u) << a;
  EXPECT_EQ(a.find("SECRET-TOKEN-VALUE"), std::string::npos);
  EXPECT_NE(a, make({{"k", "w"}}, user));
  auto other = std::make_shared<QvoLoginUser>(text("alice"), text("KERBEROS"));
  other->setToken(text("ANOTHER-TOKEN"));
  EXPECT_NE(a, make({{"k", "v"}}, other));
  QvauthStoreConfig bare;
  EXPECT_EQ(bare.getCacheKey()->rfind("URI:;HASH:", 0), 0u);
}

// Codes not above 10000 get the prefix; larger ones keep their message.
TEST(ConfigStore, HandleContextStatusRule) {
  struct Row {
    int32_t code;
    const char* message;
    bool ok;
    const char* expected;
  };
  for (const Row& r : {Row{0, "x", true, nullptr}, Row{1004, "x", false, "ErrorCode=1004, ErrorMsg: x"},
                       Row{-1, "bad", false, "ErrorCode=-1, ErrorMsg: bad"},
                       Row{10000, nullptr, false, "ErrorCode=10000, ErrorMsg: "},
                       Row{10001, "y", false, "y"}, Row{13008, "x", false, "x"}}) {
    QvauthStoreHandleCtx ctx;
    ctx.setError(7, "earlier");
    ctx.setStatus(r.code, r.message ? text(r.message) : nullptr);
    EXPECT_EQ(ctx.isOk(), r.ok) << r.code;
    if (r.expected) {
      EXPECT_EQ(ctx.getErrCode(), r.code);
      EXPECT_EQ(*ctx.getErrMsg(), r.expected);
    }
  }
}

class OtherStoreContext : public QvoStoreContext {
 public:
  OtherStoreContext() : QvoStoreContext(nullptr, nullptr) {}
  void init(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoLoginUser>) override {}
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx>, int, std::shared_ptr<std::string>) override { return false; }
  void destroy(std::shared_ptr<QvoStoreHandleCtx>) override {}
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<std::string>) override {
    return nullptr;
  }
};

TEST(ConfigStoreContext, ResolveUriAndForeignContexts) {
  QvauthStoreContext context(std::make_shared<QvoStoreConfig>(), text("vos://b/"));
  for (const auto& uri : {std::shared_ptr<std::string>(), text("")}) {
    auto ctx = std::make_shared<QvauthStoreHandleCtx>();
    EXPECT_EQ(context.resolveUri(ctx, uri), nullptr);
    EXPECT_EQ(ctx->getErrCode(), 1001);
    EXPECT_EQ(*ctx->getErrMsg(), "url is NULL");
  }
  auto ctx = std::make_shared<QvauthStoreHandleCtx>();
  EXPECT_EQ(context.resolveUri(ctx, text("no scheme here")), nullptr);
  EXPECT_EQ(*ctx->getErrMsg(), "url is not valid");
  ctx = std::make_shared<QvauthStoreHandleCtx>();
  EXPECT_NE(context.resolveUri(ctx, text("vos://b/x")), nullptr);
  EXPECT_TRUE(ctx->isOk());

  QvauthStoreHandleCtx foreign(std::weak_ptr<QvoStore>(), std::make_shared<OtherStoreContext>());
  EXPECT_EQ(foreign.getQvauthStoreContext(), nullptr);
  EXPECT_EQ(foreign.getQvauthIOContext(), nullptr);
}

TEST(ConfigStoreContext, InitialisationFailures) {
  struct Row {
    std::map<std::string, std::string> options;
    const char* uri;
    int32_t code;
    std::string message;
  };
  const std::vector<Row> rows = {
      {{}, "vos://b/", 4120, "failed to find tarvoauth rpc server address."},
      {{{"tarvoauth.rpc.address", "127.0.0.1:1"}}, "", 1001, "url is NULL"},
      {{{"tarvoauth.rpc.address", "127.0.0.1:1"}}, "tarvo:///x", 4120, "bucket is empty"},
      {{{"tarvoauth.rpc.address", "127.0.0.1:1"}, {"fs.qvo.plugin.dir", "/no/such/dir\"&"}}, "vos://b/", 4120,
       "The client plugin lib dir isn't found as: \"/no/such/dir&\"&&\""},
  };
  for (const Row& r : rows) {
    auto s = authtest::startStore(r.options, r.uri);
    EXPECT_EQ(s.ctx->getErrCode(), r.code) << r.message;
    EXPECT_EQ(*s.ctx->getErrMsg(), r.message);
    EXPECT_EQ(s.context->getServerConnector(), nullptr);
  }
}

TEST(ConfigStoreContext, InitialisedStoreAnswersItsCapabilityOnly) {
  auto s = authtest::startStore({{"tarvoauth.rpc.address", "127.0.0.1:1"}});
  ASSERT_TRUE(s.ctx->isOk()) << *s.ctx->getErrMsg();
  EXPECT_TRUE(s.context->hasCapOf(s.ctx, 0x40001, nullptr));
  EXPECT_FALSE(s.context->hasCapOf(s.ctx, 0x40002, nullptr));
  EXPECT_FALSE(s.context->hasCapOf(s.ctx, 0x10001, nullptr));
  EXPECT_EQ(*s.context->getScheme(), "vos");
  EXPECT_EQ(*s.context->getBucket(), "bucket");
  ASSERT_NE(s.context->getServerConnector(), nullptr);
  EXPECT_EQ(*s.context->getServerConnector()->getServerRpcAddress(), "127.0.0.1:1");
  s.context->destroy(s.ctx);
  s.context->destroy(s.ctx);
  EXPECT_EQ(s.context->getServerConnector(), nullptr);
  EXPECT_EQ(s.context->getConfig(), nullptr);
}

}  // namespace
