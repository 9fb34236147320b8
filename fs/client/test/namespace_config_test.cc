// Store configuration: five-level lookup, defaults, checks, the stop at the next checked setting,
// per-operation time-outs, read-ahead maps and the cache key.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ccapi/common/qvfs_store_config.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_login_user.h"
#include "core/qvo_status.h"

namespace {

// Feeds text options through a store configuration load and checks the typed values, the error
// text and the cache key that come out. Options go into a QvoStoreConfig, loadFrom reads them for
// one scheme and one namespace or bucket name, and the getters show what was applied. A failed
// load is reported in the handle context, not thrown, so tests can still look at a half-loaded
// configuration. Tables cover the key lookup, the bounds and the time-outs; single tests cover the
// rest.
struct LoadedConfig {
  std::shared_ptr<QvfsStoreConfig> config = std::make_shared<QvfsStoreConfig>();
  std::shared_ptr<QvoHandleCtx> ctx = std::make_shared<QvoHandleCtx>();
};

// Does not check the outcome itself, since several tests want a load that fails; callers look at
// the returned context. The defaults give the namespace ns1 under the wyke scheme.
LoadedConfig loadConfig(const std::map<std::string, std::string>& options, const std::string& scheme = "wyke",
                        const std::string& name = "ns1") {
  auto source = std::make_shared<QvoStoreConfig>();
  // Every option goes in as text, numbers and switches included, so parsing is part of what the
  // tests exercise.
  for (const auto& [k, v] : options) source->setString(k, v);
  LoadedConfig out;
  out.config->loadFrom(out.ctx, source, std::make_shared<std::string>(scheme), std::make_shared<std::string>(name));
  return out;
}

// The message pointer may be null, and an empty string then stands for no message.
std::string ctxMessage(const LoadedConfig& c) { return c.ctx->getErrMsg() ? *c.ctx->getErrMsg() : ""; }

struct LookupCase {
  std::string scheme;
  std::map<std::string, std::string> options;
  int32_t prefetchSize;
};

class NamespaceConfigLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(NamespaceConfigLookup, FirstOfFiveKeysAnswers) {
  const auto& c = GetParam();
  // The name must match the one inside the scoped keys of the table: ns1 in fs.wyke.namespace.ns1
  // and b1 in fs.vos.bucket.b1.
  auto loaded = loadConfig(c.options, c.scheme, c.scheme == "wyke" ? "ns1" : "b1");
  ASSERT_TRUE(loaded.ctx->isOk()) << ctxMessage(loaded);
  EXPECT_EQ(loaded.config->getPrefetchSize(), c.prefetchSize);
}

// Each of the first rows sets two neighbouring levels to different numbers, so the result tells
// which one answered: 5 before 7, 7 before 9, 9 before 8, 8 before 6. Together they fix the order:
// scoped key, fs.wyke, wyke, fs.qvo, bare key. With no usable key the default 10 remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamespaceConfigLookup,
    ::testing::Values(
        LookupCase{"wyke", {{"fs.wyke.namespace.ns1.prefetchsize", "5"}, {"fs.wyke.prefetchsize", "7"}}, 5},
        LookupCase{"wyke", {{"fs.wyke.prefetchsize", "7"}, {"wyke.prefetchsize", "9"}}, 7},
        LookupCase{"wyke", {{"wyke.prefetchsize", "9"}, {"fs.qvo.prefetchsize", "8"}}, 9},
        LookupCase{"wyke", {{"fs.qvo.prefetchsize", "8"}, {"prefetchsize", "6"}}, 8},
        LookupCase{"wyke", {{"prefetchsize", "6"}}, 6},
        LookupCase{"wyke", {}, 10},
        // Another namespace's key does not answer.
        LookupCase{"wyke", {{"fs.wyke.namespace.ns2.prefetchsize", "5"}}, 10},
        // A bucket of the object-store scheme reads its own keys and ignores the wyke ones.
        LookupCase{"vos", {{"fs.vos.bucket.b1.prefetchsize", "3"}, {"fs.wyke.prefetchsize", "7"}}, 3},
        LookupCase{"vos", {{"fs.wyke.prefetchsize", "7"}, {"wyke.prefetchsize", "9"}}, 10},
        LookupCase{"vos", {{"vos.prefetchsize", "4"}}, 4},
        // Base detection: a leading 0 is octal, "0x" hexadecimal.
        LookupCase{"wyke", {{"prefetchsize", "010"}}, 8},
        LookupCase{"wyke", {{"prefetchsize", "0x10"}}, 16}));

TEST(NamespaceConfig, DefaultsAndTypes) {
  auto loaded = loadConfig({});
  ASSERT_TRUE(loaded.ctx->isOk()) << ctxMessage(loaded);
  const auto& c = *loaded.config;
  EXPECT_TRUE(c.isWykeEnableHttps());
  EXPECT_TRUE(c.isSecondaryEnableHttps());
  EXPECT_FALSE(c.isWykeUseSecondLevelDomain());
  EXPECT_TRUE(c.isUseNewClientVersion());
  EXPECT_TRUE(c.isWykeEnableCrc64());
  EXPECT_EQ(c.getWykeSignerVersion(), 0);
  EXPECT_EQ(c.getTimeout(), 31000);
  EXPECT_EQ(c.getIOTimeout(), 91000);
  EXPECT_EQ(c.getConnectionTimeout(), 3100);
  EXPECT_EQ(c.getRetryCount(), 5);
  EXPECT_EQ(c.getRetryInterval(), 500);
  EXPECT_EQ(c.getMaxConnsPerHost(), 100);
  EXPECT_EQ(c.getDefaultBlockSize(), 67108864);
  // The LL suffix is needed: 6144 * 1048576 is 6442450944, too large for a 32-bit int.
  EXPECT_EQ(c.getMemoryPoolSize(), 6144LL * 1048576);
  EXPECT_EQ(c.getWykeFlushInterval(), -1);
  // Compared with the function instead of a fixed number; the next line pins only its lower limit
  // of 16.
  EXPECT_EQ(c.getUploadThreads(), QvfsStoreConfig::getDefaultConcurrency());
  EXPECT_GE(QvfsStoreConfig::getDefaultConcurrency(), 16);
  EXPECT_DOUBLE_EQ(c.getBufferSizeMaxRatio(), 0.8);
  EXPECT_EQ(*c.getWykeUser(), "defaultUser");
  EXPECT_EQ(*c.getClientAddress(), "localhost");
  EXPECT_EQ(*c.getTokenProviderFormat(), "JSON");
  // The secondary format has no default of its own and stays empty, unlike the primary one, which
  // becomes JSON.
  EXPECT_EQ(*c.getSecondaryWykeTokenProviderFormat(), "");
  EXPECT_EQ(*c.getHttpImpl(), "coro");
  EXPECT_EQ(*c.getChecksumMode(), "COMPOSITE_CRC");
  EXPECT_EQ(*c.getNamespaceName(), "ns1");
  EXPECT_EQ(c.getDefaultFileBackendType(), QvfsBackendType_CLOUD);
  EXPECT_STREQ(c.type(), "QvfsStore");
}

TEST(NamespaceConfig, PlainHttpStillAvailable) {
  // Both switches default to on, so each has to be turned off explicitly; "false" and "0" are both
  // accepted spellings.
  auto loaded = loadConfig({{"https.enable", "false"}, {"secondary.https.enable", "0"}});
  ASSERT_TRUE(loaded.ctx->isOk());
  EXPECT_FALSE(loaded.config->isWykeEnableHttps());
  EXPECT_FALSE(loaded.config->isSecondaryEnableHttps());
}

TEST(NamespaceConfig, EmptyNameLoadsNothing) {
  // The casts give both list elements the type const char*, without which the loop's list type
  // could not be deduced from a literal and nullptr.
  for (const char* name : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
    auto config = std::make_shared<QvfsStoreConfig>();
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto source = std::make_shared<QvoStoreConfig>();
    // A valid option is present on purpose. The size of 0 expected below is neither this 5 nor the
    // default 10, which shows that the load stops before options or defaults are applied.
    source->setString("prefetchsize", "5");
    config->loadFrom(ctx, source, std::make_shared<std::string>("wyke"),
                     name ? std::make_shared<std::string>(name) : nullptr);
    // A missing name has its own code, INVALID_VALUE, distinct from the INVALID_OPTION given for a
    // bad setting.
    EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_VALUE);
    EXPECT_EQ(*ctx->getErrMsg(), "namespace or bucket is empty");
    EXPECT_EQ(config->getPrefetchSize(), 0);
  }
}

struct CheckCase {
  std::string key;
  std::string value;
  std::string message;  // empty: accepted
};

class NamespaceConfigChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(NamespaceConfigChecks, ExactMessageOnEachSideOfTheBound) {
  const auto& c = GetParam();
  // Only the setting under test is given; the others take their defaults, which pass, so an error
  // can only come from this key.
  auto loaded = loadConfig({{c.key, c.value}});
  if (c.message.empty()) {
    EXPECT_TRUE(loaded.ctx->isOk()) << ctxMessage(loaded);
  } else {
    EXPECT_EQ(loaded.ctx->getErrCode(), QvoStatusCode::INVALID_OPTION);
    EXPECT_EQ(ctxMessage(loaded), c.message);
  }
}

// Builds the refusal text for a lower bound. The bound itself is accepted: with bound 512 a block
// size of 511 is refused and 512 passes.
std::string geMessage(const std::string& key, const std::string& value, const std::string& bound) {
  return "Invalid configure item: \"" + key + "\", value: " + value + ", expected value should be larger than " +
         bound + ".";
}

// Rows sit on both sides of a limit where it matters. For the chunk size, 1000 is positive but no
// multiple of 512, 0 is a multiple but not positive, and 1024 meets both conditions. "08" is
// malformed because the leading 0 makes it octal, where 8 is not a digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamespaceConfigChecks,
    ::testing::Values(
        CheckCase{"prefetchsize", "0", geMessage("prefetchsize", "0", "1")}, CheckCase{"prefetchsize", "1", ""},
        CheckCase{"rpc.client.max.idle", "0", geMessage("rpc.client.max.idle", "0", "1")},
        CheckCase{"rpc.client.connect.retry", "-3", geMessage("rpc.client.connect.retry", "-3", "1")},
        CheckCase{"input.read.getblockinfo.retry", "0", geMessage("input.read.getblockinfo.retry", "0", "1")},
        CheckCase{"input.read.max.retry", "1", ""},
        CheckCase{"output.default.write.retry", "0", geMessage("output.default.write.retry", "0", "1")},
        CheckCase{"client.failover.max.attempts", "0", ""},
        CheckCase{"client.failover.max.attempts", "-1", geMessage("client.failover.max.attempts", "-1", "0")},
        CheckCase{"default.blocksize", "511", geMessage("default.blocksize", "511", "512")},
        CheckCase{"default.blocksize", "512", ""},
        CheckCase{"append.threshold.size", "-1", geMessage("append.threshold.size", "-1", "0")},
        CheckCase{"flush.merge.threshold.size", "0", ""},
        CheckCase{"output.default.chunksize", "1000",
                  "Invalid configure item: \"output.default.chunksize\", value: 1000, expected value should be "
                  "larger than 0 and be the multiple of 512."},
        CheckCase{"output.default.chunksize", "0",
                  "Invalid configure item: \"output.default.chunksize\", value: 0, expected value should be "
                  "larger than 0 and be the multiple of 512."},
        CheckCase{"output.default.chunksize", "1024", ""},
        // A signer version no signer serves would send requests unsigned.
        CheckCase{"signer.version", "2",
                  "Invalid configure item: \"signer.version\", value: 2, expected value should be 0, 1 or 4."},
        CheckCase{"signer.version", "-1",
                  "Invalid configure item: \"signer.version\", value: -1, expected value should be 0, 1 or 4."},
        CheckCase{"signer.version", "1", ""}, CheckCase{"signer.version", "4", ""},
        // Malformed values.
        CheckCase{"output.default.packetsize", "08", "Invalid int64_t type: 08 for output.default.packetsize"},
        // On a checked setting the malformed value reads as -1, which the check then refuses.
        CheckCase{"prefetchsize", "08", geMessage("prefetchsize", "-1", "1")},
        CheckCase{"async.enable", "yes", "Invalid bool type: yes for async.enable"},
        CheckCase{"memory.io.buffer.size.max.ratio", "high",
                  "Invalid double type: high for memory.io.buffer.size.max.ratio"}));

TEST(NamespaceConfig, MalformedValueLoadsOnUntilTheNextCheckedSetting) {
  // Row 40 (unchecked) is malformed; rows 41 and 42 still load; row 42 is checked, so loading
  // stops there and row 43 keeps its unloaded value.
  auto loaded = loadConfig({{"input.read.timeout", "abc"},
                            {"prefetchsize", "5"},
                            {"input.read.getblockinfo.retry", "7"},
                            {"input.read.max.retry", "9"}});
  EXPECT_EQ(loaded.ctx->getErrCode(), QvoStatusCode::INVALID_OPTION);
  // The prefetch size of 5 passes its own check, so the message is still the one from the
  // malformed time-out; it is that earlier error which ends the load at this point.
  EXPECT_EQ(ctxMessage(loaded), "Invalid int64_t type: abc for input.read.timeout");
  EXPECT_EQ(loaded.config->getPrefetchSize(), 5);
  // The options asked for 7 and 9, both valid, so the zeros show that neither the options nor the
  // defaults were reached.
  EXPECT_EQ(loaded.config->getMaxGetBlockInfoRetry(), 0);
  EXPECT_EQ(loaded.config->getMaxReadBlockRetry(), 0);
  // A failed check stops at once too: nothing after prefetchsize is applied.
  auto checked = loadConfig({{"prefetchsize", "0"}, {"input.read.getblockinfo.retry", "7"}});
  EXPECT_EQ(checked.config->getMaxGetBlockInfoRetry(), 0);
}

TEST(NamespaceConfig, MemoryPoolComesFromTheLaterOfTwoKeys) {
  // The buffer key has no effect even when given alone: the pool keeps its default of 6144 MiB.
  EXPECT_EQ(loadConfig({{"memory.buffer.size.max.mb", "100"}}).config->getMemoryPoolSize(), 6144LL * 1048576);
  // The value is in MiB and the getter returns bytes: 100 * 1048576 = 104857600.
  EXPECT_EQ(loadConfig({{"memory.pool.size.max.mb", "100"}}).config->getMemoryPoolSize(), 104857600);
  EXPECT_EQ(loadConfig({{"memory.buffer.size.max.mb", "5"}, {"memory.pool.size.max.mb", "100"}})
                .config->getMemoryPoolSize(),
            104857600);
}

// The timeout field is the expected number of milliseconds for the named operation once the
// options are loaded.
struct TimeoutCase {
  std::map<std::string, std::string> options;
  std::string operation;
  int32_t timeout;
};

class NamespaceConfigTimeouts : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(NamespaceConfigTimeouts, PerOperation) {
  const auto& c = GetParam();
  // The context is not checked here, because the row with the unreadable value "soon" is about the
  // time-out that remains, not about the error.
  auto loaded = loadConfig(c.options);
  EXPECT_EQ(loaded.config->getOperationTimeout(c.operation), c.timeout);
}

// An operation's own key is looked up level by level, and -1 counts as not set: with fs.qvo at -1
// and the bare key at 700, 700 answers. Without a usable key getFileInfo takes the general
// time-out, 31000 or the configured 5000, but getContentSummary keeps its own default of 180000
// even when the general one is changed.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamespaceConfigTimeouts,
    ::testing::Values(TimeoutCase{{}, "getContentSummary", 180000}, TimeoutCase{{}, "getFileInfo", 31000},
                      TimeoutCase{{{"timeout.millisecond", "5000"}}, "getFileInfo", 5000},
                      TimeoutCase{{{"timeout.millisecond", "5000"}}, "getContentSummary", 180000},
                      TimeoutCase{{{"fs.qvo.getFileInfo.timeout", "-1"}}, "getFileInfo", 31000},
                      TimeoutCase{{{"fs.qvo.getFileInfo.timeout", "-1"}, {"getFileInfo.timeout", "700"}},
                                  "getFileInfo", 700},
                      TimeoutCase{{{"fs.wyke.namespace.ns1.mkdirs.timeout", "900"}, {"fs.wyke.mkdirs.timeout", "800"}},
                                  "mkdirs", 900},
                      TimeoutCase{{{"wyke.getContentSummary.timeout", "1000"}}, "getContentSummary", 1000},
                      TimeoutCase{{{"getFileInfo.timeout", "soon"}}, "getFileInfo", 31000}));

TEST(NamespaceConfig, ReadAheadControllerMap) {
  auto loaded = loadConfig({{"read.readahead.pread.enable", "true"}, {"read.profile.columnar.buffer.size", "4096"}});
  auto plain = loaded.config->getPrereadControllerOptions("f1", false);
  // The count must be taken before the lookups below, since operator[] on a map adds an empty
  // entry for a missing key. A new entry in the options map has to be counted here as well.
  EXPECT_EQ(plain.size(), 22u);
  EXPECT_EQ(plain["fileName"], "f1");
  // The map holds text only: fractions carry six decimals, as std::to_string prints them, and
  // switches are "1" or "0".
  EXPECT_EQ(plain["increaseRate"], "2.000000");
  EXPECT_EQ(plain["decreaseRate"], "4.000000");
  EXPECT_EQ(plain["triggerDistanceWrtPrefetchSize"], "0.100000");
  EXPECT_EQ(plain["coldStart"], "1");
  EXPECT_EQ(plain["triggerThreshold"], "4");
  EXPECT_EQ(plain["maxPrefetchSize"], "268435456");
  EXPECT_EQ(plain["bufferSize"], "1048576");
  EXPECT_TRUE(loaded.config->getEnablePrefetchForPread(false));
  // The second argument selects the columnar profile, with a prefetch limit of 64 MiB in place of
  // 256 MiB. The 4096 set above reaches this map only; the plain one kept its buffer of 1048576.
  auto columnar = loaded.config->getPrereadControllerOptions("f2", true);
  EXPECT_EQ(columnar["maxPrefetchSize"], "67108864");
  EXPECT_EQ(columnar["maxDownloadBlock"], "1048576");
  EXPECT_EQ(columnar["bufferSize"], "4096");
  // The single pread switch set above holds for the columnar profile as well as the plain one.
  EXPECT_TRUE(loaded.config->getEnablePrefetchForPread(true));
  auto off = loadConfig({{"read.readahead.cold.start", "false"}}).config->getPrereadControllerOptions("f", false);
  EXPECT_EQ(off["coldStart"], "0");
}

TEST(NamespaceConfig, StagingDirectoriesAndBackendType) {
  // The list is split at commas, each part is trimmed and blank parts are dropped, so " /a , ,/b "
  // leaves two directories, not three.
  auto dirs = loadConfig({{"tmp.data.dirs", " /a , ,/b "}}).config->getTmpDataDirs();
  ASSERT_EQ(dirs->size(), 2u);
  EXPECT_EQ(*(*dirs)[0], "/a");
  EXPECT_EQ(*(*dirs)[1], "/b");
  // An empty setting gives an empty list, not a list with one empty path.
  EXPECT_TRUE(loadConfig({{"tmp.data.dirs", ""}}).config->getTmpDataDirs()->empty());
  EXPECT_EQ(loadConfig({{"client.file.backend.type.default", "cloud"}}).config->getDefaultFileBackendType(),
            QvfsBackendType_LOCAL);
}

// Returns the cache key of a newly built configuration each time, so two equal keys mean that the
// key depends on the inputs and not on the object. Without a user no login user is set, and the
// key then has no USER part.
std::string cacheKeyOf(const std::map<std::string, std::string>& options, const char* user = nullptr) {
  auto source = std::make_shared<QvoStoreConfig>();
  for (const auto& [k, v] : options) source->setString(k, v);
  auto config = std::make_shared<QvfsStoreConfig>();
  config->setUri(std::make_shared<std::string>("wyke://ns1/"));
  if (user) config->setLoginUser(std::make_shared<QvoLoginUser>(std::make_shared<std::string>(user)));
  config->loadFrom(std::make_shared<QvoHandleCtx>(), source, std::make_shared<std::string>("wyke"),
                   std::make_shared<std::string>("ns1"));
  return *config->getCacheKey();
}

TEST(NamespaceConfig, CacheKey) {
  const std::string plain = cacheKeyOf({{"endpoint", "e1"}});
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test; the hash that follows is not pinned to a value.
  EXPECT_EQ(plain.rfind("URI:wyke://ns1/;HASH:", 0), 0u) << plain;
  EXPECT_EQ(plain, cacheKeyOf({{"endpoint", "e1"}}));
  EXPECT_NE(plain, cacheKeyOf({{"endpoint", "e2"}}));
  const std::string withUser = cacheKeyOf({{"endpoint", "e1"}}, "alice");
  EXPECT_EQ(withUser.rfind("URI:wyke://ns1/;USER:alice;HASH:", 0), 0u) << withUser;
  // The user has its own part of the key and does not enter the hash: from ";HASH:" onwards both
  // keys are the same.
  EXPECT_EQ(withUser.substr(withUser.find(";HASH:")), plain.substr(plain.find(";HASH:")));
}

TEST(NamespaceConfig, SecretsEnterTheCacheKeyOnlyAsDigests) {
  // The keys cover scoped and bare names as well as the data and secondary prefixes, since a
  // secret has to be recognised in each of these forms.
  for (const char* key : {"fs.wyke.accessKeySecret", "accessKeySecret", "fs.wyke.namespace.ns1.securityToken",
                          "data.securityToken", "secondary.accessKeySecret"}) {
    const std::string a = cacheKeyOf({{key, "S3cr3tValueA"}});
    const std::string b = cacheKeyOf({{key, "S3cr3tValueB"}});
    // A changed secret must still change the key, or a configuration with new credentials would
    // share the key of the old one.
    EXPECT_NE(a, b) << key;
    EXPECT_EQ(a, cacheKeyOf({{key, "S3cr3tValueA"}})) << key;
    // Both values begin with this text, so finding it in the key would mean that the value had
    // been copied in readable form.
    EXPECT_EQ(a.find("S3cr3t"), std::string::npos) << a;
  }
  // The digest replaces the value in the fold; other values fold as they are.
  auto clearFold = [](const std::string& k, const std::string& v) {
    // The plain fold for a single option: starting from 0, first the key is mixed in, then the
    // value. It serves as the yardstick for both checks below.
    return QvcomUtil::combineHash(QvcomUtil::combineHash(0, k), v);
  };
  // For the same value "x", the secret must differ from the plain fold while the key id must equal
  // it, so hashing every value or none of them would fail one of the two.
  EXPECT_NE(qvfsFoldOptions({{"accessKeySecret", "x"}}), clearFold("accessKeySecret", "x"));
  EXPECT_EQ(qvfsFoldOptions({{"accessKeyId", "x"}}), clearFold("accessKeyId", "x"));
}

}  // namespace
