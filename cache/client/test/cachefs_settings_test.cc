// The cache store's settings record: the prefix precedence of the caller's keys, malformed values,
// integer base detection, CPU-dependent defaults, the cache key, and the preread controller's
// option map of both read profiles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "client/qvfsx_store_config.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_login_user.h"
#include "core/qvo_store_config.h"

namespace {

using Options = std::map<std::string, std::string>;

std::shared_ptr<QvoStoreConfig> sdkOptions(const Options& options, const char* uri = "tarvo://ns/") {
  auto c = std::make_shared<QvoStoreConfig>();
  for (const auto& [k, v] : options) c->setString(k, v);
  c->setUri(std::make_shared<std::string>(uri));
  return c;
}

std::shared_ptr<QvfsxStoreConfig> loaded(const Options& options, std::shared_ptr<QvoHandleCtx> ctx = nullptr) {
  auto config = std::make_shared<QvfsxStoreConfig>();
  config->loadFrom(ctx ? ctx : std::make_shared<QvoHandleCtx>(), sdkOptions(options));
  return config;
}

// Sets TARVO_DEFAULT_PROCS while it lives.
class SettingsCpus {
 public:
  explicit SettingsCpus(const char* n) {
    if (const char* old = std::getenv("TARVO_DEFAULT_PROCS")) _old = old;
    setenv("TARVO_DEFAULT_PROCS", n, 1);
  }
  ~SettingsCpus() {
    if (_old.empty()) {
      unsetenv("TARVO_DEFAULT_PROCS");
    } else {
      setenv("TARVO_DEFAULT_PROCS", _old.c_str(), 1);
    }
  }

 private:
  std::string _old;
};

TEST(CacheSettingsTest, CallerPrefixesBindInTheirOrder) {
  struct Case {
    const char* name;
    Options options;
    int32_t rpcTimeout;
    int32_t blockSizeMb;
    int32_t uploadThreads;
  };
  const Case cases[] = {
      {"defaults", {}, 30000, 8, QvfsxStoreConfig::getDefaultConcurrency()},
      {"plain key", {{"vozedevo.rpc.timeout", "9000"}}, 9000, 8, QvfsxStoreConfig::getDefaultConcurrency()},
      {"fs.vozedevo. over the plain key",
       {{"vozedevo.rpc.timeout", "9000"}, {"fs.vozedevo.rpc.timeout", "5000"}},
       5000, 8, QvfsxStoreConfig::getDefaultConcurrency()},
      {"fs.vozedevo. over fs.zidarizivi.",
       {{"fs.zidarizivi.block.size.mb", "4"}, {"fs.vozedevo.block.size.mb", "16"}},
       30000, 16, QvfsxStoreConfig::getDefaultConcurrency()},
      {"fs.zidarizivi. over fs.", {{"fs.block.size.mb", "2"}, {"fs.zidarizivi.block.size.mb", "4"}}, 30000, 4,
       QvfsxStoreConfig::getDefaultConcurrency()},
      {"fs. over the plain key", {{"vozedevo.block.size.mb", "2"}, {"fs.block.size.mb", "32"}}, 30000, 32,
       QvfsxStoreConfig::getDefaultConcurrency()},
      {"the object-store family under fs.", {{"fs.vos.upload.thread.concurrency", "8"}}, 30000, 8, 8},
      {"fs.vos. under the long forms",
       {{"fs.vos.upload.thread.concurrency", "8"}, {"fs.vozedevo.vos.upload.thread.concurrency", "12"}},
       30000, 8, 12},
      {"zidarizivi. keys stay as they are", {{"zidarizivi.block.size.mb", "4"}}, 30000, 8,
       QvfsxStoreConfig::getDefaultConcurrency()},
  };
  for (const auto& c : cases) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto config = loaded(c.options, ctx);
    EXPECT_TRUE(ctx->isOk()) << c.name;
    EXPECT_EQ(config->getBrpcTimeOut(), c.rpcTimeout) << c.name;
    EXPECT_EQ(config->getBlockSizeMb(), c.blockSizeMb) << c.name;
    EXPECT_EQ(config->getVosUploadThreads(), c.uploadThreads) << c.name;
  }
}

TEST(CacheSettingsTest, MalformedValuesReportAndTheOthersAreStillRead) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto config = loaded({{"vozedevo.read.only.enable", "yes"},
                        {"vozedevo.storage.port", "0x17d5"},
                        {"vozedevo.async.enable", "TRUE"},
                        {"vozedevo.rpc.timeout", "700"},
                        {"vozedevo.tmp.data.dirs", "/a/,/b/"}},
                       ctx);
  EXPECT_EQ(ctx->getErrCode(), 1008);
  EXPECT_EQ(*ctx->getErrMsg(), "Invalid bool type: yes for vozedevo.read.only.enable");
  EXPECT_FALSE(config->isReadOnly());
  EXPECT_EQ(config->getStoragePort(), 6101) << "hexadecimal 0x17d5";
  EXPECT_TRUE(config->asyncEnable());
  EXPECT_EQ(config->getBrpcTimeOut(), 700) << "read after the malformed bool";
  ASSERT_EQ(config->getDataDirs().size(), 2u);
  EXPECT_EQ(*config->getDataDirs()[1], "/b/");

  // Several malformed values: the last in registration order stays.
  ctx = std::make_shared<QvoHandleCtx>();
  loaded({{"vozedevo.storage.port", "port"}, {"vozedevo.rpc.rdma.device", "x"}, {"vozedevo.async.enable", "maybe"}},
         ctx);
  EXPECT_EQ(*ctx->getErrMsg(), "Invalid int64_t type: port for vozedevo.storage.port") << "storage port comes after async.enable";
}

TEST(CacheSettingsTest, DefaultsOfAnEmptyConfiguration) {
  auto config = loaded({});
  EXPECT_TRUE(config->shortCircuitEnable());
  EXPECT_TRUE(config->enableHttps()) << "backend stores default to HTTPS";
  EXPECT_FALSE(config->asyncEnable());
  EXPECT_EQ(config->getMemoryPoolSize(), 6442450944LL);
  EXPECT_EQ(config->getMaxPendingFlushBlocklets(), 10);
  EXPECT_EQ(config->getP2PCacheCapacityLimit(), 5368709120LL);
  EXPECT_DOUBLE_EQ(config->getBufferSizeMaxRatio(), 0.8);
  EXPECT_EQ(config->getStorageHost(), "127.0.0.1");
  EXPECT_EQ(*config->getNamespaceAddresses(), "");
  ASSERT_EQ(config->getDataDirs().size(), 1u);
  EXPECT_EQ(*config->getDataDirs()[0], "/tmp/zidarizivi/");
  EXPECT_EQ(config->getRetryCount(), 5);
  EXPECT_EQ(config->getTimeout(), 30000);
  EXPECT_EQ(config->getIOTimeout(), 90000);
  EXPECT_EQ(config->getConnectionTimeout(), 5000);
  EXPECT_EQ(*config->getP2PDownloaderType(), "concurrent");
}

TEST(CacheSettingsTest, ConcurrencyDefaultsFollowTheUsableCpus) {
  struct Case {
    const char* cpus;
    int32_t concurrency;
    int32_t executors;
  };
  for (const Case& c : {Case{"4", 16, 4}, Case{"64", 64, 64}}) {
    SettingsCpus cpus(c.cpus);
    auto config = loaded({});
    EXPECT_EQ(config->getVosUploadThreads(), c.concurrency) << c.cpus;
    EXPECT_EQ(config->getVosDownloadThreads(), c.concurrency) << c.cpus;
    EXPECT_EQ(config->rpcBackupThreads(), c.concurrency) << c.cpus;
    EXPECT_EQ(config->getUploadAsyncConcurrency(), c.concurrency) << c.cpus;
    EXPECT_EQ(config->getAsyncExecutorNumber(), c.executors) << c.cpus;
  }
}

TEST(CacheSettingsTest, CacheKeyNamesUriUserAndEveryOption) {
  auto empty = std::make_shared<QvfsxStoreConfig>();
  empty->loadFrom(std::make_shared<QvoHandleCtx>(), sdkOptions({}));
  EXPECT_EQ(*empty->getCacheKey(), "URI:tarvo://ns/;HASH:0");

  auto withUser = sdkOptions({});
  withUser->setLoginUser(std::make_shared<QvoLoginUser>(std::make_shared<std::string>("alice")));
  auto user = std::make_shared<QvfsxStoreConfig>();
  user->loadFrom(std::make_shared<QvoHandleCtx>(), withUser);
  EXPECT_EQ(*user->getCacheKey(), "URI:tarvo://ns/;USER:alice;HASH:0");

  // Same options given in another order: the same key; any other option, read or not, differs.
  auto a = std::make_shared<QvfsxStoreConfig>();
  auto b = std::make_shared<QvfsxStoreConfig>();
  auto c = std::make_shared<QvfsxStoreConfig>();
  for (const char* k : {"x.unused", "vozedevo.rpc.timeout", "vozedevo.vos.bucket.b.accessKeySecret"}) a->setString(k, "1");
  for (const char* k : {"vozedevo.vos.bucket.b.accessKeySecret", "x.unused", "vozedevo.rpc.timeout"}) b->setString(k, "1");
  for (const char* k : {"vozedevo.rpc.timeout", "vozedevo.vos.bucket.b.accessKeySecret"}) c->setString(k, "1");
  EXPECT_EQ(*a->getCacheKey(), *b->getCacheKey());
  EXPECT_NE(*a->getCacheKey(), *c->getCacheKey());
  EXPECT_EQ(a->getCacheKey()->find("accessKeySecret"), std::string::npos) << "options only enter as a hash";
}

TEST(CacheSettingsTest, UnloadedRecordsReadTheirOptionsAsTheyStand) {
  QvfsxStoreConfig c;
  c.setString("vozedevo.rpc.timeout", "1234");
  c.setString("vozedevo.storage.port", "not a number");
  EXPECT_FALSE(c.isLoaded());
  EXPECT_EQ(c.getBrpcTimeOut(), 1234);
  EXPECT_EQ(c.getStoragePort(), 6101) << "malformed: the default";
}

// ---- read-ahead profiles ----

using PrereadMap = std::unordered_map<std::string, std::string>;

PrereadMap goldenDefault() {
  return {{"version", "default"},
          {"fileName", "vos://bkt/f"},
          {"seekIgnoreRange", "2097152"},
          {"bufferSize", "1048576"},
          {"maxPrereadCnt", "48"},
          {"triggerThreshold", "4"},
          {"coldStart", "1"},
          {"minPrefetchSize", "1048576"},
          {"maxPrefetchSize", "268435456"},
          {"increaseRate", "2.000000"},
          {"decreaseRate", "4.000000"},
          {"minPrefetchDistance", "0"},
          {"triggerDistanceWrtPrefetchSize", "0.100000"},
          {"downloadSplits", "1"},
          {"minDownloadBlock", "1048576"},
          {"maxDownloadBlock", "4194304"},
          {"forceSplitDownloadByAlign", "8388608"},
          {"giveupPrefetchOnMemoryFull", "1"},
          {"avoidStampede", "unrecoverable"},
          {"cleanFullyAccessed", "1"},
          {"secondChanceCapacity", "16777216"},
          {"enableCleaner", "1"},
          {"idleTimeInSeconds", "120"}};
}

PrereadMap with(PrereadMap m, const PrereadMap& changes) {
  for (const auto& [k, v] : changes) m[k] = v;
  return m;
}

TEST(CacheSettingsTest, PrereadOptionsOfBothProfiles) {
  const PrereadMap columnar = with(goldenDefault(), {{"maxPrefetchSize", "67108864"}, {"maxDownloadBlock", "1048576"}});
  struct Case {
    const char* name;
    Options options;
    const char* backendPath;
    bool columnar;
    PrereadMap expected;
  };
  const Case cases[] = {
      {"default profile, object store", {}, "vos://bkt/f", false, goldenDefault()},
      {"default profile, HDFS", {}, "hdfs://nn/f", false, with(goldenDefault(), {{"maxPrereadCnt", "0"}})},
      {"default profile, local", {}, "local:///f", false, goldenDefault()},
      {"columnar profile", {}, "vos://bkt/f", true, columnar},
      {"columnar profile, HDFS", {}, "hdfs://nn/f", true, with(columnar, {{"maxPrereadCnt", "0"}})},
      {"object-store overrides, default streams only",
       {{"vozedevo.vos.read.readahead.max.buffer.count", "16"}, {"vozedevo.vos.read.sequence.ambiguity.range", "1000"}},
       "vos://bkt/f", false, with(goldenDefault(), {{"maxPrereadCnt", "16"}, {"seekIgnoreRange", "1000"}})},
      {"object-store overrides leave columnar streams", {{"vozedevo.vos.read.readahead.max.buffer.count", "16"}},
       "vos://bkt/f", true, columnar},
      {"columnar's own object-store override",
       {{"vozedevo.vos.read.profile.columnar.readahead.max.buffer.count", "7"}}, "vos://bkt/f", true,
       with(columnar, {{"maxPrereadCnt", "7"}})},
      {"object-store overrides do not reach HDFS", {{"vozedevo.vos.read.readahead.max.buffer.count", "16"}},
       "hdfs://nn/f", false, with(goldenDefault(), {{"maxPrereadCnt", "0"}})},
      {"HDFS override -1 restores the count", {{"vozedevo.hdfs.read.readahead.max.buffer.count", "-1"}},
       "hdfs://nn/f", false, goldenDefault()},
      {"profiles are independent", {{"vozedevo.read.readahead.prefetch.size.max", "1024"}}, "vos://bkt/f", true,
       columnar},
      {"the default profile's own key", {{"vozedevo.read.readahead.prefetch.size.max", "1024"}}, "vos://bkt/f", false,
       with(goldenDefault(), {{"maxPrefetchSize", "1024"}})},
      {"an empty backend path takes the plain fields", {}, "", false, goldenDefault()},
  };
  for (const auto& c : cases) {
    auto config = loaded(c.options);
    const auto actual = config->getPrereadControllerOptions(std::make_shared<std::string>("vos://bkt/f"),
                                                            std::make_shared<std::string>(c.backendPath), 1048576,
                                                            8388608, c.columnar);
    EXPECT_EQ(actual.size(), 23u) << c.name;
    EXPECT_EQ(actual, c.expected) << c.name;
  }
}

TEST(CacheSettingsTest, PositionalPrefetchPerProfile) {
  auto config = loaded({});
  EXPECT_FALSE(config->getEnablePrefetchForPread(false));
  EXPECT_TRUE(config->getEnablePrefetchForPread(true));
  config = loaded({{"vozedevo.read.profile.columnar.readahead.pread.enable", "false"}});
  EXPECT_FALSE(config->getEnablePrefetchForPread(true));
  EXPECT_FALSE(config->getEnablePrefetchForPread(false));
  auto ctx = std::make_shared<QvoHandleCtx>();
  loaded({{"vozedevo.read.readahead.prefetch.increase.rate", "fast"}}, ctx);
  EXPECT_EQ(*ctx->getErrMsg(), "Invalid double type: fast for vozedevo.read.readahead.prefetch.increase.rate");
}

}  // namespace
