// The object-store context: initialisation (URI, configuration, credentials, capabilities) and the
// per-call settings it hands to every call.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_options.h"
#include "core/qvo_path.h"
#include "core/qvo_rename_info.h"
#include "core/qvo_store_cap_set.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
using Options = std::map<std::string, std::string>;

StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

struct Started {
  std::shared_ptr<QvdcStoreContext> context;
  std::shared_ptr<QvdcStoreHandleCtx> ctx;
};

// A context on the URI with the options; the cleaner and metrics stay off unless asked for.
Started start(const std::string& uri, Options options) {
  options.emplace("fs.qvo.tmp.data.cleaner.enable", "false");
  options.emplace("fs.qvo.metrics.level", "0");
  auto config = std::make_shared<QvoStoreConfig>();
  for (const auto& [k, v] : options) config->setString(k, v);
  Started s;
  s.context = std::make_shared<QvdcStoreContext>(config, str(uri));
  s.ctx = std::make_shared<QvdcStoreHandleCtx>(std::weak_ptr<QvoStore>(), s.context);
  s.context->init(s.ctx, nullptr);
  return s;
}

const Options kKeys{{"fs.qvo.endpoint", "127.0.0.1:9"}, {"fs.qvo.accessKeyId", "AK"}, {"fs.qvo.accessKeySecret", "SK"}};

Options with(Options base, const Options& more) {
  for (const auto& [k, v] : more) base[k] = v;
  return base;
}

TEST(QvdcStoreContextTest, InitKeepsSchemeBucketEndpointAndLoadsTheBucketsSettings) {
  auto s = start("vos://alpha/dir", with(kKeys, {{"fs.vos.bucket.alpha.endpoint", "alpha-endpoint"}}));
  ASSERT_TRUE(s.ctx->isOk()) << s.ctx->getErrCode();
  EXPECT_EQ(*s.context->getScheme(), "vos");
  EXPECT_EQ(*s.context->getBucket(), "alpha");
  EXPECT_EQ(*s.context->getEndpoint(), "alpha-endpoint");
  ASSERT_NE(s.context->getConfig(), nullptr);
  EXPECT_EQ(s.context->getConfig()->getBucket(), "alpha");
  EXPECT_NE(s.context->getRootPath(), nullptr);
  EXPECT_EQ(s.context->getListType(), 1);
  EXPECT_FALSE(s.context->isAsync());
}

TEST(QvdcStoreContextTest, InitFailures) {
  struct Case {
    const char* uri;
    Options options;
    int32_t code;
    const char* message;  // null: only the code is checked
    bool configLoaded;
  } cases[] = {
      {"not a uri", kKeys, 1001, "Init url is not valid", false},
      {"vos://", kKeys, 1001, "Init url is not valid", false},
      {"vos://alpha/", {{"fs.vos.accessKeyId", "AK"}}, 1008, nullptr, true},
      {"vos://alpha/", with(kKeys, {{"fs.vos.retry.count", "x"}}), 1008, "Invalid int64_t type: x for fs.vos.retry.count", true},
      {"vos://alpha/", {{"fs.vos.endpoint", "e"}}, 1001,
       "Init credential failed: none of fs.vos.bucket.alpha.accessKeyId, fs.qvo.accessKeyId, fs.vos.accessKeyId, "
       "fs.vos.bucket.alpha.accessKeySecret, fs.qvo.accessKeySecret, fs.vos.accessKeySecret, "
       "fs.vos.bucket.alpha.access.key, fs.qvo.access.key, fs.vos.access.key, fs.vos.bucket.alpha.secret.key, "
       "fs.qvo.secret.key, fs.vos.secret.key, fs.vos.bucket.alpha.userinfo.secretId, fs.qvo.userinfo.secretId, "
       "fs.vos.userinfo.secretId, fs.vos.bucket.alpha.userinfo.secretKey, fs.qvo.userinfo.secretKey, "
       "fs.vos.userinfo.secretKey, fs.vos.bucket.alpha.provider.endpoint, fs.qvo.provider.endpoint, "
       "fs.vos.provider.endpoint is set",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto s = start(c.uri, c.options);
    EXPECT_EQ(s.ctx->getErrCode(), c.code);
    if (c.message != nullptr) {
      EXPECT_EQ(*s.ctx->getErrMsg(), c.message);
    }
    EXPECT_EQ(s.context->getConfig() != nullptr, c.configLoaded);
    // Nothing was declared.
    EXPECT_FALSE(s.context->getCapSet()->hasCapOf(QVO_OPERATION_CAP_MKDIR));
  }
}

TEST(QvdcStoreContextTest, CredentialSourceFollowsProviderEndpointThenKeys) {
  // Provider endpoint without keys: the token provider.
  auto s = start("vos://alpha/", {{"fs.vos.endpoint", "e"},
                                  {"fs.vos.provider.endpoint", "http://127.0.0.1:1/role"},
                                  {"fs.vos.provider.format", "JSON"}});
  ASSERT_TRUE(s.ctx->isOk());
  auto sts = std::dynamic_pointer_cast<QvoAuthStsCredentialsProviderOptions>(s.context->getCredentialProviderOptions());
  ASSERT_NE(sts, nullptr);
  EXPECT_EQ(*sts->getProviderEndpoint(), "http://127.0.0.1:1/role");
  EXPECT_EQ(*sts->getTokenFormat(), "JSON");

  // Only a secret: fixed keys with an empty key id.
  s = start("s3://alpha/", {{"fs.s3.endpoint", "e"}, {"fs.s3.accessKeySecret", "SK"}, {"fs.s3.securityToken", "T"}});
  ASSERT_TRUE(s.ctx->isOk());
  auto simple =
      std::dynamic_pointer_cast<QvoAuthSimpleCredentialsProviderOptions>(s.context->getCredentialProviderOptions());
  ASSERT_NE(simple, nullptr);
  EXPECT_EQ(*simple->getCredentials()->getAccessKeyId(), "");
  EXPECT_EQ(*simple->getCredentials()->getAccessKeySecret(), "SK");
  EXPECT_EQ(*simple->getCredentials()->getSecurityToken(), "T");

  // Older key names count too.
  s = start("vos://alpha/", {{"fs.vos.endpoint", "e"}, {"fs.vos.access.key", "AK2"}, {"fs.vos.secret.key", "SK2"}});
  ASSERT_TRUE(s.ctx->isOk());
  simple = std::dynamic_pointer_cast<QvoAuthSimpleCredentialsProviderOptions>(s.context->getCredentialProviderOptions());
  ASSERT_NE(simple, nullptr);
  EXPECT_EQ(*simple->getCredentials()->getAccessKeyId(), "AK2");
}

// Capabilities by scheme and switches.
TEST(QvdcStoreContextTest, CapabilitySetsPerSchemeAndSwitches) {
  const int vendorOnly[] = {QVO_OPERATION_CAP_RENAME_GLOB,         QVO_OPERATION_CAP_RENAME_ATOMIC,
                            QVO_OPERATION_CAP_SET_META,            QVO_OPERATION_CAP_GET_XATTRS,
                            QVO_OPERATION_CAP_LIST_XATTRS,         QVO_OPERATION_CAP_CREATE_SYMLINK,
                            QVO_OPERATION_CAP_PUT_TAGGING,         QVO_OPERATION_CAP_LIST_OBJECT_VERSIONS,
                            QVO_OPERATION_CAP_PUT_ARCHIVE_DIRECT_READ, QVO_OPERATION_CAP_APPEND_OBJECT,
                            QVO_OPERATION_CAP_GET_OBJECT_META,     QVO_OPERATION_CAP_PUT_OBJECT_TAGGING,
                            QVO_OPERATION_CAP_PUT_SYMLINK,         QVO_OPERATION_CAP_GET_SYMLINK,
                            QVO_OPERATION_CAP_GET_FILE_CHECKSUM_CRC64};
  const int always[] = {QVO_OPERATION_CAP_MKDIR,      QVO_OPERATION_CAP_LIST_DIR,   QVO_OPERATION_CAP_OPEN,
                        QVO_OPERATION_CAP_WRITE,      QVO_OPERATION_CAP_COPY,       QVO_OPERATION_CAP_PUT_OBJECT,
                        QVO_OPERATION_CAP_HEAD_OBJECT, 0x30259,                     QVO_OPERATION_CAP_LIST_OBJECTS_V2,
                        QVO_OPERATION_CAP_RESTORE_OBJECT, QVO_OPERATION_CAP_GET_FINALIZE_REPLY};
  const int never[] = {QVO_OPERATION_CAP_CONCAT, QVO_OPERATION_CAP_SET_TIMES, QVO_OPERATION_CAP_CHECK_PERMISSION,
                       QVO_OPERATION_CAP_XENGINE_READ_CACHE};

  for (const char* uri : {"vos://alpha/", "s3://alpha/", "s3a://alpha/", "cos://alpha/", "obs://alpha/"}) {
    SCOPED_TRACE(uri);
    auto s = start(uri, kKeys);
    ASSERT_TRUE(s.ctx->isOk());
    const bool vendor = std::string(uri).rfind("vos:", 0) == 0;
    for (int id : vendorOnly) EXPECT_EQ(s.context->hasCapOf(s.ctx, id, nullptr), vendor) << std::hex << id;
    for (int id : always) EXPECT_TRUE(s.context->hasCapOf(s.ctx, id, nullptr)) << std::hex << id;
    for (int id : never) EXPECT_FALSE(s.context->hasCapOf(s.ctx, id, nullptr)) << std::hex << id;
    EXPECT_FALSE(s.context->hasCapOf(s.ctx, QVO_OPERATION_CAP_FLUSH, nullptr));
    EXPECT_FALSE(s.context->hasCapOf(s.ctx, QVO_OPERATION_CAP_OPEN_WITH_APPEND, nullptr));
    EXPECT_FALSE(s.context->hasCapOf(s.ctx, QVO_OPERATION_CAP_SET_PERMISSION, nullptr));
  }

  struct Switch {
    Options options;
    bool flush;
    bool acl;
  } switches[] = {
      {{{"fs.vos.append.enable", "true"}}, true, false},
      {{{"fs.vos.fuse.flush.enable", "true"}}, true, false},
      {{{"fs.vos.fuse.setfacl.enable", "true"}}, false, true},
  };
  for (const Switch& sw : switches) {
    for (const char* uri : {"vos://alpha/", "s3://alpha/"}) {
      Options o = with(kKeys, {});
      for (const auto& [k, v] : sw.options) o["fs.qvo." + k.substr(7)] = v;
      auto s = start(uri, o);
      ASSERT_TRUE(s.ctx->isOk());
      const bool vendor = std::string(uri).rfind("vos:", 0) == 0;
      EXPECT_EQ(s.context->hasCapOf(s.ctx, QVO_OPERATION_CAP_FLUSH, nullptr), sw.flush) << uri;
      EXPECT_EQ(s.context->hasCapOf(s.ctx, QVO_OPERATION_CAP_OPEN_WITH_APPEND, nullptr), sw.flush) << uri;
      EXPECT_EQ(s.context->hasCapOf(s.ctx, QVO_OPERATION_CAP_SET_PERMISSION, nullptr), sw.acl && vendor) << uri;
      EXPECT_EQ(s.context->hasCapOf(s.ctx, QVO_OPERATION_CAP_SET_OWNER, nullptr), sw.acl && vendor) << uri;
    }
  }
}

TEST(QvdcStoreContextTest, HttpOptionsFollowTheConfiguration) {
  auto s = start("vos://alpha/", with(kKeys, {{"fs.vos.second.level.domain.enable", "true"},
                                              {"fs.vos.https.enable", "false"},
                                              {"fs.vos.checksum.crc64.enable", "false"},
                                              {"fs.vos.checksum.md5.enable", "true"},
                                              {"fs.vos.max.connections.per.host", "7"},
                                              {"fs.vos.retry.count", "2"},
                                              {"fs.vos.retry.interval.millisecond", "11"},
                                              {"fs.vos.connection.timeout.millisecond", "13"},
                                              {"fs.vos.region", "r-1"},
                                              {"fs.vos.second.level.domain.signed.endpoint", "signed.example"},
                                              {"fs.vos.signer.version", "4"},
                                              {"fs.vos.proxy.source", "ps"},
                                              {"fs.vos.proxy.services", "pv"}}));
  ASSERT_TRUE(s.ctx->isOk());
  auto h = s.context->getObjectHttpOptions(nullptr, false);
  EXPECT_EQ(*h->getEndpoint(), "127.0.0.1:9");
  EXPECT_TRUE(h->isSecondLevelDomain());
  EXPECT_FALSE(h->getEnableHttps());
  EXPECT_FALSE(h->getEnableCrc64());
  EXPECT_TRUE(h->getEnableMd5());
  EXPECT_EQ(h->getMaxConnsPerHost(), 7);
  EXPECT_EQ(h->getRetryCount(), 2);
  EXPECT_EQ(h->getRetryInterval(), 11);
  EXPECT_EQ(h->getConnectionTimeout(), 13);
  EXPECT_EQ(*h->getRegion(), "r-1");
  EXPECT_EQ(*h->getS3SldSignedEndpoint(), "signed.example");
  EXPECT_EQ(h->getSignerVersion(), 4);
  EXPECT_EQ(*h->getProxySource(), "ps");
  EXPECT_EQ(*h->getProxyServices(), "pv");
  EXPECT_EQ(h->getCredentialProviderOptions(), s.context->getCredentialProviderOptions());

  // Defaults: HTTPS on, no tenant, no region, signer 0.
  auto d = start("vos://alpha/", kKeys).context->getObjectHttpOptions(nullptr, false);
  EXPECT_TRUE(d->getEnableHttps());
  EXPECT_TRUE(d->getEnableCrc64());
  EXPECT_EQ(d->getTenant(), nullptr);
  EXPECT_TRUE(QvoStrUtil::isEmpty(d->getRegion()));
  EXPECT_EQ(d->getSignerVersion(), 0);
}

TEST(QvdcStoreContextTest, DataCallsUseTheIoTimeoutAndTheSchemeGivesTheDialect) {
  struct Case {
    const char* uri;
    QvdcObjectType type;
  } cases[] = {{"vos://alpha/", QvdcObjectType::Vos},
               {"s3://alpha/", QvdcObjectType::S3},
               {"s3a://alpha/", QvdcObjectType::S3},
               {"cos://alpha/", QvdcObjectType::S3},
               {"obs://alpha/", QvdcObjectType::S3}};
  for (const Case& c : cases) {
    auto s = start(c.uri, kKeys);
    ASSERT_TRUE(s.ctx->isOk());
    EXPECT_EQ(s.context->getObjectHttpOptions(nullptr, true)->getTimeout(), 90000) << c.uri;
    EXPECT_EQ(s.context->getObjectHttpOptions(nullptr, false)->getTimeout(), 30000) << c.uri;
    EXPECT_EQ(s.context->getObjectHttpOptions(nullptr, false)->getObjectType(), c.type) << c.uri;
  }
  // Data and metadata calls are different clients.
  auto s = start("vos://alpha/", kKeys);
  EXPECT_NE(*s.context->getObjectHttpOptions(nullptr, true)->getCacheKey(),
            *s.context->getObjectHttpOptions(nullptr, false)->getCacheKey());
}

TEST(QvdcStoreContextTest, HttpLibraryAndItsAsynchronousSwitches) {
  struct Case {
    const char* impl;
    QvoHttpLibType lib;
    bool asyncCopied;
  } cases[] = {{"curl", QVO_HTTP_LIB_CURL, false},
               {"brpc", QVO_HTTP_LIB_BRPC, false},
               {"coro", QVO_HTTP_LIB_CORO, true},
               {"anything", QVO_HTTP_LIB_CORO, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.impl);
    auto s = start("vos://alpha/", with(kKeys, {{"fs.vos.http.impl", c.impl}}));
    auto h = s.context->getObjectHttpOptions(nullptr, true);
    EXPECT_EQ(h->getHttpLib(), c.lib);
    EXPECT_EQ(h->getDownloadAsyncEnable(), c.asyncCopied);
    EXPECT_EQ(h->getUploadAsyncEnable(), c.asyncCopied);
    EXPECT_EQ(h->getUploadSendFileEnable(), c.asyncCopied);
  }
  // Send-file follows only when asynchronous upload is on.
  auto s = start("vos://alpha/", with(kKeys, {{"fs.vos.upload.async.enable", "false"}}));
  auto h = s.context->getObjectHttpOptions(nullptr, true);
  EXPECT_FALSE(h->getUploadAsyncEnable());
  EXPECT_TRUE(h->getDownloadAsyncEnable());
  EXPECT_FALSE(h->getUploadSendFileEnable());
}

TEST(QvdcStoreContextTest, OperationCredentialsReplaceTheStores) {
  auto s = start("vos://alpha/", kKeys);
  auto op = std::make_shared<QvoOperationOptions>();
  EXPECT_EQ(s.context->getObjectHttpOptions(op, false)->getCredentialProviderOptions(),
            s.context->getCredentialProviderOptions());
  auto own = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str("OP-AK"), str("OP-SK"));
  op->setProviderOptions(own);
  auto h = s.context->getObjectHttpOptions(op, false);
  EXPECT_EQ(h->getCredentialProviderOptions(), own);
  EXPECT_NE(*h->getCacheKey(), *s.context->getObjectHttpOptions(nullptr, false)->getCacheKey());
}

TEST(QvdcStoreContextTest, TenantIsLookedUpUnderThePrefixesEvenWhenEmpty) {
  struct Case {
    Options options;
    const char* tenant;  // null: none
  } cases[] = {
      {{}, nullptr},
      {{{"fs.vos.QVO_VOS_HDFS_OPTS_TENANT", "t1"}}, "t1"},
      {{{"fs.vos.bucket.alpha.QVO_VOS_HDFS_OPTS_TENANT", "t2"}, {"fs.qvo.QVO_VOS_HDFS_OPTS_TENANT", "t3"}}, "t2"},
      {{{"fs.qvo.QVO_VOS_HDFS_OPTS_TENANT", ""}}, ""},
      {{{"QVO_VOS_HDFS_OPTS_TENANT", "bare"}}, nullptr},
  };
  for (const Case& c : cases) {
    auto h = start("vos://alpha/", with(kKeys, c.options)).context->getObjectHttpOptions(nullptr, false);
    if (c.tenant == nullptr) {
      EXPECT_EQ(h->getTenant(), nullptr);
    } else {
      ASSERT_NE(h->getTenant(), nullptr);
      EXPECT_EQ(*h->getTenant(), c.tenant);
    }
  }
}

TEST(QvdcStoreContextTest, RequestHeadersFromUserAgentSettingsAndVendorOptions) {
  auto s = start("vos://alpha/", with(kKeys, {{"fs.vos.user.agent.module", "m"}, {"fs.vos.user.agent.features", "f"}}));
  auto headers = s.context->getHttpRequestHeaders(nullptr);
  EXPECT_EQ(headers->size(), 2u);
  EXPECT_EQ(*headers->at("user-agent-module"), "m");
  EXPECT_EQ(*headers->at("user-agent-features"), "f");

  auto op = std::make_shared<QvoOptions>();
  op->setString("user-agent-module", "op-m");
  op->setString("user-agent-extended", "op-x");
  op->setString("user-agent-features", "");
  op->setString("x-vos-meta-a", "1");
  op->setString("x-vos-empty", "");
  op->setString("x-amz-meta-b", "2");
  op->setString("X-Vos-Upper", "3");
  headers = s.context->getHttpRequestHeaders(op);
  EXPECT_EQ(*headers->at("user-agent-module"), "op-m");
  EXPECT_EQ(*headers->at("user-agent-features"), "f");
  EXPECT_EQ(*headers->at("user-agent-extended"), "op-x");
  EXPECT_EQ(*headers->at("x-vos-meta-a"), "1");
  EXPECT_EQ(headers->count("x-vos-empty"), 0u);
  EXPECT_EQ(headers->count("x-amz-meta-b"), 0u);
  EXPECT_EQ(headers->count("X-Vos-Upper"), 0u);
  EXPECT_EQ(headers->size(), 4u);

  // The per-call options carry the same map.
  auto opts = std::make_shared<QvoOperationOptions>();
  opts->setString("x-vos-meta-c", "c");
  auto h = s.context->getObjectHttpOptions(opts, false);
  EXPECT_EQ(*h->getRequestHeaders()->at("x-vos-meta-c"), "c");
}

TEST(QvdcStoreContextTest, AtomicRenameSettings) {
  auto none = start("vos://alpha/", with(kKeys, {{"fs.vos.atomic.rename.type", "VOS"}}));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto info = none.context->getAtomicRenameInfoFromOptions(ctx, nullptr);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->getAtomicType(), QVO_ATOMIC_RENAME_NONE);
  EXPECT_EQ(info->getLockTimeout(), 100000);

  auto kyt = start("vos://alpha/", with(kKeys, {{"fs.vos.atomic.rename.type", "kyt"},
                                                {"fs.vos.atomic.rename.timeout", "5000"},
                                                {"fs.vos.atomic.rename.kyt.endpoint", "http://inst.kyt.example"},
                                                {"fs.vos.atomic.rename.kyt.tableName", "locks"}}));
  ASSERT_TRUE(kyt.ctx->isOk());
  info = kyt.context->getAtomicRenameInfoFromOptions(ctx, std::make_shared<QvoOptions>());
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(*ctx->getErrMsg(), "Init kyt credential failed.");

  auto op = std::make_shared<QvoOptions>();
  op->setString("QVO_RENAME_OPTS_ATOMIC_RENAME_KYT_ACCESS_KEY_ID", "KAK");
  op->setString("QVO_RENAME_OPTS_ATOMIC_RENAME_KYT_ACCESS_KEY_SECRET", "KSK");
  ctx = std::make_shared<QvoHandleCtx>();
  info = kyt.context->getAtomicRenameInfoFromOptions(ctx, op);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(info->getAtomicType(), QVO_ATOMIC_RENAME_KYT);
  EXPECT_EQ(info->getLockTimeout(), 5000);
  ASSERT_NE(info->getKytOptions(), nullptr);
  EXPECT_EQ(*info->getKytOptions()->getEndpoint(), "http://inst.kyt.example");
  EXPECT_EQ(*info->getKytOptions()->getTableName(), "locks");
  EXPECT_NE(std::dynamic_pointer_cast<QvoAuthSimpleCredentialsProviderOptions>(
                info->getKytOptions()->getCredentialsProviderOptions()),
            nullptr);

  op->setString("QVO_RENAME_OPTS_ATOMIC_RENAME_KYT_PROVIDER_ENDPOINT", "http://127.0.0.1:1/kyt-role");
  info = kyt.context->getAtomicRenameInfoFromOptions(ctx, op);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<QvoAuthStsCredentialsProviderOptions>(
                info->getKytOptions()->getCredentialsProviderOptions()),
            nullptr);
}

TEST(QvdcStoreContextTest, StorageClassAndRestoreStatusTables) {
  const std::pair<int32_t, const char*> vendor[] = {
      {1, "Standard"}, {2, "IA"}, {3, "Archive"}, {4, "ColdArchive"}, {5, "DeepColdArchive"}};
  for (const auto& [code, name] : vendor) {
    EXPECT_EQ(QvdcStoreContext::getStorageClass(str(name)), code);
    EXPECT_EQ(*QvdcStoreContext::fromStorageClass(code), name);
  }
  EXPECT_EQ(QvdcStoreContext::getStorageClass(str("standard")), 0);
  EXPECT_EQ(QvdcStoreContext::getStorageClass(nullptr), 0);
  EXPECT_EQ(*QvdcStoreContext::fromStorageClass(0), "");
  EXPECT_EQ(*QvdcStoreContext::fromStorageClass(6), "");

  const std::pair<int32_t, const char*> s3[] = {{1, "STANDARD"},          {2, "STANDARD_IA"}, {3, "GLACIER"},
                                                {4, "DEEP_ARCHIVE"},      {6, "INTELLIGENT_TIERING"},
                                                {7, "ONEZONE_IA"},        {8, "GLACIER_IR"},
                                                {9, "REDUCED_REDUNDANCY"}};
  for (const auto& [code, name] : s3) {
    EXPECT_EQ(QvdcStoreContext::getS3StorageClass(str(name)), code) << name;
    EXPECT_EQ(*QvdcStoreContext::fromS3StorageClass(code), name);
  }
  const std::pair<int32_t, const char*> vendorNames[] = {{1, "Standard"}, {2, "IA"}, {3, "Archive"}, {4, "ColdArchive"}};
  for (const auto& [code, name] : vendorNames) EXPECT_EQ(QvdcStoreContext::getS3StorageClass(str(name)), code);
  EXPECT_EQ(QvdcStoreContext::getS3StorageClass(str("DeepColdArchive")), 0);
  EXPECT_EQ(QvdcStoreContext::getS3StorageClass(str("glacier")), 0);
  for (int32_t code : {0, 5, 10, -1}) EXPECT_EQ(*QvdcStoreContext::fromS3StorageClass(code), "") << code;

  for (int32_t state : {-1, 0, 3}) EXPECT_EQ(QvdcStoreContext::getRestoreStatus(state), 0);
  EXPECT_EQ(QvdcStoreContext::getRestoreStatus(1), 1);
  EXPECT_EQ(QvdcStoreContext::getRestoreStatus(2), 2);
}

TEST(QvdcStoreContextTest, ResolveUriGivesAnObjectUrlOrFails) {
  auto s = start("vos://alpha/", kKeys);
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto path = s.context->resolveUri(ctx, str("vos://beta/a/b"));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(*path->getBucket(), "beta");
  EXPECT_EQ(s.context->resolveUri(ctx, str("::")), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(*ctx->getErrMsg(), "url is not valid");
}

}  // namespace
