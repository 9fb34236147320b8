// Every key of the object-store configuration: its type, its default, the order in which it is
// registered, and what a malformed value does.
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ccapi/common/qvdc_store_config.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_metrics_settings.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

// Checks the configuration at two levels: the descriptors that configure() registers, and the
// values that the getters return after a load. keyTable() is the expectation shared by both: one
// test walks it by index against the descriptors, another takes each typed key from it and loads a
// bad value. The load tests go through loadVos(), which copies fs.vos.* options into a source and
// returns the config even when the load failed, with the error left in the context. CpuOverride
// pins the processor count wherever defaults depend on it.
StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

// Each value stands for one template instance that describe() tries, so a new option type needs a
// value here and a branch there.
enum class T { Bool, I32, I64, Dbl, Str };

// Defaults are held as text so that five value types fit one table and compare as strings. The key
// is a bare pointer that owns nothing, so its text has to live as long as the table.
struct Key {
  const char* key;
  T type;
  std::string def;  // textual default; "CPUS" and "CONC" stand for the CPU-dependent ones
};

// Registration order: booleans, 32-bit, 64-bit and doubles, strings, then the two read-ahead
// profiles.
const std::vector<Key>& keyTable() {
  // Built once, on the first call, and kept for the rest of the process, so the returned reference
  // stays valid. Being built once is also why CPU-dependent defaults cannot be stored as numbers
  // here.
  static const std::vector<Key> keys = [] {
    // The texts must have the exact form that describe() produces: "1" or "0" for booleans and six
    // decimals for doubles. "0.3" would not match "0.300000". The position in the list counts too,
    // because it is compared by index.
    std::vector<Key> k = {
        {"https.enable", T::Bool, "1"},  // HTTPS unless switched off
        {"second.level.domain.enable", T::Bool, "0"},
        {"flush.enable", T::Bool, "0"},
        {"fuse.flush.enable", T::Bool, "0"},
        {"fuse.setfacl.enable", T::Bool, "0"},
        {"append.enable", T::Bool, "0"},
        {"async.enable", T::Bool, "0"},
        {"tmp.data.cleaner.enable", T::Bool, "1"},
        {"checksum.crc64.enable", T::Bool, "1"},
        {"checksum.md5.enable", T::Bool, "0"},
        {"magic.commit.enable", T::Bool, "1"},
        {"magic.inmem.tracker.enable", T::Bool, "0"},
        {"array.block.enable", T::Bool, "0"},
        {"download.async.enable", T::Bool, "1"},
        {"upload.async.enable", T::Bool, "1"},
        {"upload.sendfile.enable", T::Bool, "1"},
        {"metrics.file.enable", T::Bool, "0"},
        {"metrics.file.clean.enable", T::Bool, "0"},
        {"metrics.file.pid.enable", T::Bool, "0"},
        {"metrics.file.pid.append.enable", T::Bool, "0"},
        {"metrics.vlog.enable", T::Bool, "0"},
        {"metrics.summary.enable", T::Bool, "1"},
        {"io.buffer.background.thread.enable", T::Bool, "0"},
        {"read.profile.enable", T::Bool, "1"},
        {"max.connections.per.host", T::I32, "100"},
        {"retry.count", T::I32, "5"},
        {"retry.interval.millisecond", T::I32, "500"},
        {"timeout.millisecond", T::I32, "30000"},
        {"io.timeout.millisecond", T::I32, "90000"},
        {"connection.timeout.millisecond", T::I32, "3000"},
        {"idle.timeout.millisecond", T::I32, "30000"},
        {"read.readahead.buffer.count", T::I32, "16"},
        {"read.readahead.buffer.size", T::I32, "1048576"},
        {"async.executor.number", T::I32, "CPUS"},
        {"download.async.concurrency", T::I32, "CONC"},
        {"upload.async.concurrency", T::I32, "CONC"},
        {"download.thread.concurrency", T::I32, "CONC"},
        {"download.queue.size", T::I32, "CONC"},
        {"upload.max.pending.tasks.per.stream", T::I32, "10"},
        {"upload.thread.concurrency", T::I32, "CONC"},
        {"upload.queue.size", T::I32, "CONC"},
        {"vectored.read.min.seek.size", T::I32, "16384"},
        {"vectored.read.max.merged.size", T::I32, "2097152"},
        {"write.buffer.size", T::I32, "1048576"},
        {"flush.interval.millisecond", T::I32, "-1"},
        {"rpc.thread.concurrency", T::I32, "CONC"},
        {"list.type", T::I32, "1"},
        {"signer.version", T::I32, "0"},
        {"metrics.level", T::I32, "1"},
        {"metrics.file.interval.sec", T::I32, "15"},
        {"metrics.file.number", T::I32, "16"},
        {"io.buffer.background.interval.milliseconds", T::I32, "5000"},
        {"io.buffer.shrink.interval.milliseconds", T::I32, "10000"},
        {"io.buffer.acquire.wait.interval.milliseconds", T::I32, "1000"},
        {"io.buffer.acquire.wait.total.milliseconds", T::I32, "90000"},
        {"memory.buffer.size.max.mb", T::I64, "6144"},
        {"memory.pool.size.max.mb", T::I64, "6144"},
        {"tmp.data.cleaner.min.hour", T::I64, "24"},
        {"blocklet.size.mb", T::I64, "8"},
        {"atomic.rename.timeout", T::I64, "100000"},
        {"metrics.file.json.size", T::I64, "2097152"},
        {"metrics.dynamic.label.size", T::I64, "100000"},
        {"metrics.summary.window.seconds", T::I64, "60"},
        {"memory.buffer.size.watermark", T::Dbl, "0.300000"},
        {"memory.io.buffer.size.max.ratio", T::Dbl, "0.800000"},
        {"memory.io.buffer.size.min.ratio", T::Dbl, "0.300000"},
        {"io.buffer.evict.policy", T::Str, "default"},
        {"tmp.data.dirs", T::Str, "/tmp"},
        {"endpoint", T::Str, ""},
        {"second.level.domain.signed.endpoint", T::Str, ""},
        {"region", T::Str, ""},
        {"userinfo.secretId", T::Str, ""},
        {"access.key", T::Str, ""},
        {"accessKeyId", T::Str, ""},
        {"userinfo.secretKey", T::Str, ""},
        {"secret.key", T::Str, ""},
        {"accessKeySecret", T::Str, ""},
        {"session.token", T::Str, ""},
        {"securityToken", T::Str, ""},
        {"user.agent.module", T::Str, ""},
        {"user.agent.features", T::Str, ""},
        {"user.agent.extended", T::Str, ""},
        {"provider.endpoint", T::Str, ""},
        {"provider.format", T::Str, ""},
        {"flush.staging.path", T::Str, ""},
        {"http.impl", T::Str, "coro"},
        {"atomic.rename.type", T::Str, "VOS"},
        {"atomic.rename.kyt.endpoint", T::Str, ""},
        {"atomic.rename.kyt.tableName", T::Str, ""},
        {"proxy.source", T::Str, ""},
        {"proxy.services", T::Str, ""},
        // The metrics directories are private to the user.
        {"metrics.file.dir", T::Str, QvoMetricsSettings::defaultFileDir()},
        {"metrics.file.conf.dir", T::Str, QvoMetricsSettings::defaultFileMappingDir()},
        {"metrics.process.name", T::Str, ""},
    };
    // Holds the key prefix and the three defaults in which the two profiles differ; the other
    // defaults in the list below are common to both.
    struct Profile {
      const char* prefix;
      const char* pread;
      const char* maxPrefetch;
      const char* maxBlock;
    };
    // The plain profile comes first, as in the registration. Each pass appends 21 keys: "read."
    // with "readahead.prefetch.size.max" gives "read.readahead.prefetch.size.max" with 268435456,
    // while the columnar key of the same ending has 67108864.
    for (const Profile& p : {Profile{"read.", "0", "268435456", "4194304"},
                             Profile{"read.profile.columnar.", "1", "67108864", "1048576"}}) {
      const std::string x = p.prefix;
      const std::vector<Key> profile = {
          {"readahead.pread.enable", T::Bool, p.pread},
          {"readahead.prefetcher.version", T::Str, "default"},
          {"sequence.ambiguity.range", T::I64, "2097152"},
          {"buffer.size", T::I32, "1048576"},
          {"readahead.max.buffer.count", T::I32, "48"},
          {"readahead.cold.start", T::Bool, "1"},
          {"readahead.prefetch.size.min", T::I32, "1048576"},
          {"readahead.prefetch.size.max", T::I32, p.maxPrefetch},
          {"readahead.prefetch.increase.rate", T::Dbl, "2.000000"},
          {"readahead.prefetch.decrease.rate", T::Dbl, "4.000000"},
          {"readahead.distance.min", T::I32, "0"},
          {"readahead.distance.ratio", T::Dbl, "0.100000"},
          {"readahead.download.splits", T::I32, "1"},
          {"readahead.download.block.size.min", T::I32, "1048576"},
          {"readahead.download.block.size.max", T::I32, p.maxBlock},
          {"readahead.giveup.on.memory.full", T::Bool, "1"},
          {"readahead.prefetcher.avoid.stampede", T::Str, "unrecoverable"},
          {"readahead.clean.fully.accessed.block.enable", T::Bool, "1"},
          {"readahead.second.chance.capacity", T::I32, "16777216"},
          {"readahead.clean.idle.block.enable", T::Bool, "1"},
          {"readahead.clean.idle.block.seconds", T::I32, "120"},
      };
      for (const Key& key : profile) {
        // The key texts must outlive the table: keep them in a static store.
        static std::vector<std::unique_ptr<std::string>> names;
        // The strings sit on the heap behind unique_ptr, so growing the vector moves only the
        // pointers and the c_str() values taken earlier stay valid. In a vector of plain strings,
        // short texts stored inside the string object would move and leave those pointers
        // dangling.
        names.push_back(std::make_unique<std::string>(x + key.key));
        k.push_back({names.back()->c_str(), key.type, key.def});
      }
    }
    return k;
  }();
  return keys;
}

// Gives doubles the form used in the table, so 2 becomes "2.000000". Rounding to six decimals
// hides binary noise, and two defaults that differ only beyond the sixth decimal would look equal.
std::string fixed6(double v) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.6f", v);
  return buf;
}

// The registered type and default of one descriptor, as text.
bool describe(const std::shared_ptr<QvoOptionConfig>& d, T* type, std::string* def) {
  // The descriptor's dynamic type decides the branch. 32-bit and 64-bit integers are told apart,
  // so a key registered with the wrong width is noticed even when the number is the same.
  if (auto* b = dynamic_cast<QvoOptionConfigTemplate<bool>*>(d.get())) {
    *type = T::Bool;
    *def = b->getDefault() ? "1" : "0";
  } else if (auto* i = dynamic_cast<QvoOptionConfigTemplate<int32_t>*>(d.get())) {
    *type = T::I32;
    *def = std::to_string(i->getDefault());
  } else if (auto* l = dynamic_cast<QvoOptionConfigTemplate<int64_t>*>(d.get())) {
    *type = T::I64;
    *def = std::to_string(l->getDefault());
  } else if (auto* f = dynamic_cast<QvoOptionConfigTemplate<double>*>(d.get())) {
    *type = T::Dbl;
    *def = fixed6(f->getDefault());
  } else if (auto* s = dynamic_cast<QvoOptionConfigTemplate<std::string>*>(d.get())) {
    *type = T::Str;
    *def = s->getDefault();
  } else {
    // Reached for a value type outside the five, and for a null descriptor, since dynamic_cast of
    // null yields null. Neither output has been written then, so callers must check the result
    // first.
    return false;
  }
  return true;
}

// Sets TARVO_DEFAULT_PROCS for the lifetime of the object.
class CpuOverride {
 public:
  // Changes the environment of the whole process, so two objects must be nested and not overlap,
  // or the later destructor would restore the wrong value.
  explicit CpuOverride(const char* cpus) {
    const char* old = std::getenv("TARVO_DEFAULT_PROCS");
    // Copied before setenv below, because the pointer from getenv may become invalid once the
    // variable is changed.
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    setenv("TARVO_DEFAULT_PROCS", cpus, 1);
  }
  // Puts back the earlier value, or removes the variable if there was none, so later tests see the
  // environment as it was.
  ~CpuOverride() {
    if (had_) {
      setenv("TARVO_DEFAULT_PROCS", old_.c_str(), 1);
    } else {
      unsetenv("TARVO_DEFAULT_PROCS");
    }
  }

 private:
  std::string old_;
  // Keeps a variable that was not set apart from one set to an empty text; old_ is empty in both
  // cases.
  bool had_ = false;
};

// Takes full key names, prefix included, and never returns null. Whether the load succeeded is
// known only from ctx, which the caller provides and has to check.
std::shared_ptr<QvdcStoreConfig> loadVos(const std::map<std::string, std::string>& options,
                                         const std::shared_ptr<QvoHandleCtx>& ctx) {
  auto source = std::make_shared<QvoStoreConfig>();
  for (const auto& [k, v] : options) source->setString(k, v);
  auto config = std::make_shared<QvdcStoreConfig>();
  config->loadFrom(ctx, source, str("vos"), str("alpha"));
  return config;
}

TEST(QvdcStoreConfigKeysTest, EveryKeyIsRegisteredInOrderWithItsTypeAndDefault) {
  // One count on each side of the floor of 16. With 8, "CPUS" gives 8 and "CONC" gives 16; with
  // 32, both give 32.
  for (const char* cpus : {"8", "32"}) {
    // Must be in place before the config registers its descriptors, because the CPU-dependent
    // defaults come from this variable.
    CpuOverride override(cpus);
    const int n = std::atoi(cpus);
    const std::string cpuText = std::to_string(n);
    const std::string concText = std::to_string(n < 16 ? 16 : n);
    EXPECT_EQ(QvdcStoreConfig::getDefaultConcurrency(), n < 16 ? 16 : n);

    QvdcStoreConfig config;
    // Registers the descriptors without a source, so what is read below are pure defaults.
    config.configure();
    const auto& descriptors = config.getDescriptors();
    const auto& table = keyTable();
    // Ends the test on a length mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(descriptors.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
      SCOPED_TRACE(table[i].key);
      // Compared by position: a key inserted in the middle shifts the ones after it, and the first
      // trace that fails shows where.
      EXPECT_EQ(descriptors[i]->getKey(), table[i].key);
      T type{};
      std::string def;
      ASSERT_TRUE(describe(descriptors[i], &type, &def));
      EXPECT_EQ(type, table[i].type);
      // Replaces the two placeholders with the numbers of this pass; other defaults are taken as
      // they stand.
      const std::string expected = table[i].def == "CPUS" ? cpuText : table[i].def == "CONC" ? concText : table[i].def;
      EXPECT_EQ(def, expected);
    }
  }
}

TEST(QvdcStoreConfigKeysTest, AnEndpointAloneGivesEveryDefaultThroughTheGetters) {
  // Fixes the results at 8 executors and a concurrency of 16, whatever machine runs the test.
  CpuOverride override("8");
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto c = loadVos({{"fs.vos.endpoint", "127.0.0.1:9000"}}, ctx);
  ASSERT_TRUE(ctx->isOk()) << ctx->getErrCode();
  EXPECT_EQ(*c->getEndpoint(), "127.0.0.1:9000");
  EXPECT_TRUE(c->getEnableHttps());
  EXPECT_FALSE(c->getUseSLD());
  EXPECT_TRUE(c->getEnableCrc64());
  EXPECT_FALSE(c->getEnableMd5());
  EXPECT_FALSE(c->getFlushEnable());
  EXPECT_FALSE(c->getAppendEnable());
  EXPECT_FALSE(c->getSetfaclEnable());
  EXPECT_FALSE(c->asyncEnable());
  EXPECT_TRUE(c->enableTmpfileCleaner());
  EXPECT_TRUE(c->getEnableMagicCommit());
  EXPECT_FALSE(c->getEnableInMemMagicTracker());
  EXPECT_FALSE(c->getEnableArrayBlock());
  EXPECT_TRUE(c->isDownloadAsyncEnable());
  EXPECT_TRUE(c->isUploadAsyncEnable());
  EXPECT_TRUE(c->isUploadSendFileEnable());
  EXPECT_TRUE(c->getReadProfileEnable());
  EXPECT_EQ(c->getMaxConnsPerHost(), 100);
  EXPECT_EQ(c->getRetryCount(), 5);
  EXPECT_EQ(c->getRetryInterval(), 500);
  EXPECT_EQ(c->getTimeout(), 30000);
  EXPECT_EQ(c->getIOTimeout(), 90000);
  EXPECT_EQ(c->getConnectionTimeout(), 3000);
  EXPECT_EQ(c->getIdleConnectionTimeout(), 30000);
  // Follows the processor count directly, while the thread and queue sizes below are raised to 16.
  EXPECT_EQ(c->getAsyncExecutorNumber(), 8);
  EXPECT_EQ(c->getBthreadConcurrency(), 16);
  EXPECT_EQ(c->getUploadThreads(), 16);
  EXPECT_EQ(c->getUploadQueueSize(), 16);
  EXPECT_EQ(c->getDownloadThreads(), 16);
  EXPECT_EQ(c->getDownloadQueueSize(), 16);
  EXPECT_EQ(c->getUploadAsyncConcurrency(), 16);
  EXPECT_EQ(c->getDownloadAsyncConcurrency(), 16);
  EXPECT_EQ(c->getMaxPendingUploadCount(), 10);
  EXPECT_EQ(c->getMinSeekForVectoredReads(), 16384);
  EXPECT_EQ(c->getMaxReadSizeForVectoredReads(), 2097152);
  EXPECT_EQ(c->getWriteBufferSize(), 1048576);
  EXPECT_EQ(c->getFlushInterval(), -1);
  EXPECT_EQ(c->getListType(), 1);
  EXPECT_EQ(c->getSignerVersion(), 0);
  // The key is given in megabytes and the getter returns bytes: 6144 x 1048576 = 6442450944, which
  // no longer fits 32 bits. The blocklet size is scaled the same way, 8 x 1048576 = 8388608.
  EXPECT_EQ(c->getMemoryPoolSize(), 6442450944LL);
  EXPECT_EQ(c->getBlockletSize(), 8388608);
  EXPECT_EQ(c->getMinTmpfileHoursDiff(), 24);
  EXPECT_EQ(c->getAtomicRenameTimeout(), 100000);
  EXPECT_DOUBLE_EQ(c->getBufferSizeMaxRatio(), 0.8);
  EXPECT_DOUBLE_EQ(c->getBufferSizeMinRatio(), 0.3);
  EXPECT_FALSE(c->getBufferBackgroundEnable());
  EXPECT_EQ(c->getBufferBackgroundInterval(), 5000);
  EXPECT_EQ(c->getBufferShrinkInterval(), 10000);
  EXPECT_EQ(c->getBufferAcquireWaitInterval(), 1000);
  EXPECT_EQ(c->getBufferAcquireWaitTotalTime(), 90000);
  EXPECT_EQ(*c->getHttpImpl(), "coro");
  EXPECT_EQ(*c->getAtomicRenameType(), "VOS");
  // String settings that were not given come back as empty strings and not as null, so these lines
  // can dereference them directly.
  EXPECT_EQ(*c->getRegion(), "");
  EXPECT_EQ(*c->getAccessKey(), "");
  EXPECT_EQ(c->getMetricsLevel(), 1);
  EXPECT_FALSE(c->getMetricsFile());
  EXPECT_EQ(c->getMetricsFileInterval(), 15);
  EXPECT_EQ(c->getMetricsFileNumber(), 16);
  EXPECT_EQ(c->getMetricsMaxJsonSize(), 2097152);
  EXPECT_EQ(c->getMetricsMaxLabelSize(), 100000);
  EXPECT_EQ(c->getMetricsWindowSize(), 60);
  EXPECT_TRUE(c->getMetricsSummaryEnable());
  auto dirs = c->getTmpDataDirs();
  // Stops here if the list is empty, since the next line reads its first element.
  ASSERT_EQ(dirs->size(), 1u);
  EXPECT_EQ(*(*dirs)[0], "/tmp");
}

TEST(QvdcStoreConfigKeysTest, EveryTypedKeyRejectsAMalformedValueAndTheLoadGoesOn) {
  for (const Key& key : keyTable()) {
    // A string key takes "12x" as a normal value, so there is nothing to reject.
    if (key.type == T::Str) continue;
    SCOPED_TRACE(key.key);
    auto ctx = std::make_shared<QvoHandleCtx>();
    // The malformed key, and one key registered after every other (the last read-ahead key of
    // the columnar profile), which must still be read.
    auto c = loadVos({{"fs.vos.endpoint", "e"},
                      {std::string("fs.vos.") + key.key, "12x"},
                      {"fs.vos.read.profile.columnar.readahead.clean.idle.block.seconds", "77"}},
                     ctx);
    // The malformed value is "12x" for all three kinds: digits followed by a letter must not be
    // read as 12.
    EXPECT_EQ(ctx->getErrCode(), 1008);
    // 32-bit keys fall into the last branch as well, so their message names int64_t too.
    std::string expected = key.type == T::Bool  ? "Invalid bool type: 12x"
                           : key.type == T::Dbl ? "Invalid double type: 12x"
                                                : "Invalid int64_t type: 12x";
    expected += std::string(" for fs.vos.") + key.key;
    // For this key the bad value and the good value 77 compete for the same map entry, so the
    // check for 77 below cannot hold. Only the error code is tested for it.
    if (std::string(key.key) == "read.profile.columnar.readahead.clean.idle.block.seconds") continue;
    // The message must still be the one for the bad key, so the successful reads that follow do
    // not clear or replace it.
    EXPECT_EQ(*ctx->getErrMsg(), expected);
    // The argument true selects the columnar profile, where 77 was set. Finding it there shows
    // that the load went on to the last key.
    EXPECT_EQ(c->getPrefetcherOptions(true).idleBlockSeconds, 77);
  }
}

TEST(QvdcStoreConfigKeysTest, OutOfRangeIntegersFailWithTheOverflowText) {
  // The values sit right at the limits: 2147483647 is the largest 32-bit number and passes, one
  // more fails, and -2147483649 is one below the smallest. The 64-bit key gets the same pair at
  // its upper limit.
  struct Case {
    const char* key;
    const char* value;
    bool ok;
  } cases[] = {
      {"fs.vos.retry.count", "2147483647", true},
      {"fs.vos.retry.count", "2147483648", false},
      {"fs.vos.retry.count", "-2147483649", false},
      {"fs.vos.blocklet.size.mb", "9223372036854775807", true},
      {"fs.vos.blocklet.size.mb", "9223372036854775808", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    auto ctx = std::make_shared<QvoHandleCtx>();
    // The returned config is dropped, since only the error state in ctx matters here.
    loadVos({{"fs.vos.endpoint", "e"}, {c.key, c.value}}, ctx);
    if (c.ok) {
      EXPECT_TRUE(ctx->isOk());
    } else {
      EXPECT_EQ(ctx->getErrCode(), 1008);
      // One text serves both directions and both widths. For example, 2147483648 gives
      // "Underflow/Overflow int64_t type: 2147483648 for fs.vos.retry.count".
      EXPECT_EQ(*ctx->getErrMsg(), std::string("Underflow/Overflow int64_t type: ") + c.value + " for " + c.key);
    }
  }
}

TEST(QvdcStoreConfigKeysTest, BooleansAcceptTrueFalseOneAndZeroInAnyCase) {
  // The value " 1" is among the rejected ones, so text is not trimmed before it is parsed as a
  // boolean.
  struct Case {
    const char* value;
    bool ok;
    bool result;
  } cases[] = {{"true", true, true}, {"TRUE", true, true},  {"tRuE", true, true},  {"1", true, true},
               {"false", true, false}, {"False", true, false}, {"0", true, false}, {"yes", false, false},
               {"", false, false},     {" 1", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto config = loadVos({{"fs.vos.endpoint", "e"}, {"fs.vos.https.enable", c.value}}, ctx);
    EXPECT_EQ(ctx->isOk(), c.ok);
    // After a rejected value the getter returns false although https.enable defaults to true. A
    // failed load therefore does not fall back to the default, and callers must look at ctx before
    // they use the setting.
    EXPECT_EQ(config->getEnableHttps(), c.result);
  }
}

TEST(QvdcStoreConfigKeysTest, OlderKeyNamesSupplyASettingWhoseOwnKeyIsEmpty) {
  // The cases fix the order of precedence. For the key id, accessKeyId beats access.key, which
  // beats userinfo.secretId: with "u1" and "a1" given the result is "a1", and with "a1" and "k1"
  // it is "k1". Secret and token follow the same pattern.
  struct Case {
    // Keys are written without the fs.vos. prefix, which the loop below adds.
    std::map<std::string, std::string> options;
    const char* key;
    const char* secret;
    const char* token;
    int64_t poolMb;
  } cases[] = {
      {{}, "", "", "", 6144},
      {{{"userinfo.secretId", "u1"}, {"userinfo.secretKey", "u2"}}, "u1", "u2", "", 6144},
      {{{"userinfo.secretId", "u1"}, {"access.key", "a1"}, {"secret.key", "a2"}}, "a1", "a2", "", 6144},
      {{{"access.key", "a1"}, {"accessKeyId", "k1"}, {"accessKeySecret", "k2"}, {"secret.key", "a2"}},
       "k1",
       "k2",
       "",
       6144},
      {{{"session.token", "s"}}, "", "", "s", 6144},
      {{{"session.token", "s"}, {"securityToken", "t"}}, "", "", "t", 6144},
      {{{"memory.buffer.size.max.mb", "100"}}, "", "", "", 100},
      {{{"memory.buffer.size.max.mb", "100"}, {"memory.pool.size.max.mb", "200"}}, "", "", "", 200},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> options{{"fs.vos.endpoint", "e"}};
    for (const auto& [k, v] : c.options) options["fs.vos." + k] = v;
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto config = loadVos(options, ctx);
    ASSERT_TRUE(ctx->isOk());
    EXPECT_EQ(*config->getAccessKey(), c.key);
    EXPECT_EQ(*config->getAccessKeySecret(), c.secret);
    EXPECT_EQ(*config->getAccessToken(), c.token);
    // poolMb is 64 bits wide, so 6144 x 1048576 does not overflow. With only
    // memory.buffer.size.max.mb at 100, the pool is 104857600 bytes: an older key that was given
    // wins over the default 6144 of the pool key that was not.
    EXPECT_EQ(config->getMemoryPoolSize(), c.poolMb * 1048576);
  }
}

TEST(QvdcStoreConfigKeysTest, SecretsNeverAppearInTheCacheKey) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto config = loadVos({{"fs.vos.endpoint", "e"}, {"fs.vos.accessKeySecret", "S3CR3T-VALUE"}}, ctx);
  // Without a successful load, the search below could pass merely because the secret had not been
  // read.
  ASSERT_TRUE(ctx->isOk());
  // Searches for the front part of the secret only, so a key that holds a shortened form of it
  // fails as well.
  EXPECT_EQ(config->getCacheKey()->find("S3CR3T"), std::string::npos);
}

TEST(QvdcStoreConfigKeysTest, TmpDataDirsAreSplitTrimmedAndEmptyPiecesDropped) {
  // Pieces are trimmed first and dropped afterwards. "/a, ,/b," splits into "/a", " ", "/b" and an
  // empty end; the blank becomes empty through trimming, and both empty pieces go. A value given
  // as empty yields no directory at all and does not bring back the default "/tmp".
  struct Case {
    const char* value;
    std::vector<std::string> dirs;
  } cases[] = {
      {"/a,/b", {"/a", "/b"}},
      {" /a , /b ", {"/a", "/b"}},
      {"/a,,/b", {"/a", "/b"}},
      {"/a, ,/b,", {"/a", "/b"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto config = loadVos({{"fs.vos.endpoint", "e"}, {"fs.vos.tmp.data.dirs", c.value}}, ctx);
    auto dirs = config->getTmpDataDirs();
    std::vector<std::string> got;
    // Copies the texts out of their pointers so that the comparison below is by content and order,
    // not by address.
    for (const auto& d : *dirs) got.push_back(*d);
    EXPECT_EQ(got, c.dirs);
  }
}

}  // namespace
