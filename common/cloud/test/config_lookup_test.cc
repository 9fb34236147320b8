// Where the object-store configuration finds a key: per-bucket, shared and per-scheme prefixes
// for every scheme prefix, their precedence, the checks of loadFrom, the cache key and the
// read-ahead profile keys under the same prefixes.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ccapi/common/qvdc_store_config.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_login_user.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
using Options = std::map<std::string, std::string>;

StrPtr lookupStr(const std::string& s) { return std::make_shared<std::string>(s); }

std::shared_ptr<QvdcStoreConfig> load(const std::string& scheme, const std::string& bucket, const Options& options,
                                      const std::shared_ptr<QvoHandleCtx>& ctx) {
  auto source = std::make_shared<QvoStoreConfig>();
  for (const auto& [k, v] : options) source->setString(k, v);
  auto config = std::make_shared<QvdcStoreConfig>();
  config->loadFrom(ctx, source, lookupStr(scheme), lookupStr(bucket));
  return config;
}

TEST(QvdcStoreConfigLookupTest, SchemePrefixFollowsTheStartOfTheScheme) {
  const std::pair<const char*, const char*> cases[] = {
      {"vos", "fs.vos."},  {"s3", "fs.s3."},   {"s3a", "fs.s3."}, {"s3n", "fs.s3."}, {"cos", "fs.cos."},
      {"cosn", "fs.cos."}, {"obs", "fs.obs."}, {"hdfs", ""},      {"wyke", ""},      {"vo", ""},
  };
  for (const auto& [scheme, prefix] : cases) EXPECT_EQ(QvdcStoreConfig::schemePrefixOf(scheme), prefix) << scheme;
}

// One key set under some of the four places a scheme offers; which value each bucket reads.
TEST(QvdcStoreConfigLookupTest, PerBucketBeatsSharedBeatsSchemeForEverySchemePrefix) {
  struct Place {
    bool bucket;
    bool shared;
    bool scheme;
    bool bare;
  };
  const Place places[] = {
      {true, true, true, true},   {false, true, true, true},  {false, false, true, true},
      {false, false, false, true}, {true, false, false, false}, {false, true, false, false},
      {true, false, true, false}, {false, false, false, false},
  };
  for (const char* scheme : {"vos", "s3", "s3a", "cos", "cosn", "obs", "hdfs"}) {
    const std::string prefix = QvdcStoreConfig::schemePrefixOf(scheme);
    for (const Place& p : places) {
      Options o{{"fs.qvo.endpoint", "e"}};
      if (p.bucket) o[prefix + "bucket.alpha.timeout.millisecond"] = "3000";
      if (p.shared) o["fs.qvo.timeout.millisecond"] = "2000";
      if (p.scheme) o[prefix + "timeout.millisecond"] = "1000";
      // The bare key is the scheme key of a scheme without prefix, and ignored by the others.
      if (p.bare && !prefix.empty()) o["timeout.millisecond"] = "7";

      const bool schemeHit = p.scheme;
      const int32_t alpha = p.bucket ? 3000 : p.shared ? 2000 : schemeHit ? 1000 : 30000;
      const int32_t other = p.shared ? 2000 : schemeHit ? 1000 : 30000;
      SCOPED_TRACE(std::string(scheme) + " bucket=" + std::to_string(p.bucket) + " shared=" +
                   std::to_string(p.shared) + " scheme=" + std::to_string(p.scheme) + " bare=" +
                   std::to_string(p.bare));
      auto ctx = std::make_shared<QvoHandleCtx>();
      EXPECT_EQ(load(scheme, "alpha", o, ctx)->getTimeout(), alpha);
      EXPECT_TRUE(ctx->isOk());
      EXPECT_EQ(load(scheme, "beta", o, ctx)->getTimeout(), other);
      // A bucket whose name only starts like alpha's has no per-bucket keys of alpha.
      EXPECT_EQ(load(scheme, "alph", o, ctx)->getTimeout(), other);
    }
  }
}

TEST(QvdcStoreConfigLookupTest, ASchemeWithoutPrefixReadsBareKeysAndBucketKeysWithoutSchemePrefix) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto c = load("hdfs", "alpha",
                {{"endpoint", "e"},
                 {"bucket.alpha.timeout.millisecond", "3000"},
                 {"fs.hdfs.bucket.alpha.retry.count", "9"},
                 {"fs.hdfs.retry.count", "8"}},
                ctx);
  ASSERT_TRUE(ctx->isOk());
  EXPECT_EQ(c->getBucketPrefix(), "bucket.alpha.");
  EXPECT_EQ(c->getTimeout(), 3000);
  EXPECT_EQ(c->getRetryCount(), 5);  // "fs.hdfs." is not a prefix of this configuration
}

TEST(QvdcStoreConfigLookupTest, OtherSchemesPrefixesAreIgnored) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto c = load("s3", "alpha",
                {{"fs.s3.endpoint", "s3-endpoint"},
                 {"fs.vos.retry.count", "9"},
                 {"fs.vos.bucket.alpha.retry.count", "9"},
                 {"fs.cos.retry.count", "9"}},
                ctx);
  ASSERT_TRUE(ctx->isOk());
  EXPECT_EQ(*c->getEndpoint(), "s3-endpoint");
  EXPECT_EQ(c->getRetryCount(), 5);
}

TEST(QvdcStoreConfigLookupTest, ContainsAndTypedGettersGoThroughTheThreePrefixes) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto c = load("vos", "alpha",
                {{"fs.vos.endpoint", "e"},
                 {"fs.vos.bucket.alpha.QVO_VOS_HDFS_OPTS_TENANT", "t1"},
                 {"fs.qvo.some.flag", "true"},
                 {"fs.vos.some.count", "12"}},
                ctx);
  ASSERT_TRUE(ctx->isOk());
  EXPECT_TRUE(c->contains("QVO_VOS_HDFS_OPTS_TENANT"));
  EXPECT_EQ(c->getString("QVO_VOS_HDFS_OPTS_TENANT", ""), "t1");
  EXPECT_TRUE(c->getBool("some.flag", false));
  EXPECT_EQ(c->getInt32("some.count", 0), 12);
  EXPECT_FALSE(c->contains("absent"));
  // The full key itself is not a suffix.
  EXPECT_FALSE(c->contains("fs.vos.some.count"));
}

TEST(QvdcStoreConfigLookupTest, EmptySchemeOrBucketLoadsNothing) {
  struct Case {
    const char* scheme;
    const char* bucket;
    const char* message;
  } cases[] = {{"", "alpha", "scheme is empty"}, {"vos", "", "bucket is empty"}, {"", "", "scheme is empty"}};
  for (const Case& c : cases) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto config = load(c.scheme, c.bucket, {{"fs.vos.endpoint", "e"}, {"fs.vos.retry.count", "9"}}, ctx);
    EXPECT_EQ(ctx->getErrCode(), 4120);
    EXPECT_EQ(*ctx->getErrMsg(), c.message);
    EXPECT_TRUE(config->getAll().empty());
    EXPECT_EQ(config->getRetryCount(), 0);
    EXPECT_EQ(*config->getEndpoint(), "");
  }
  auto config = std::make_shared<QvdcStoreConfig>();
  auto ctx = std::make_shared<QvoHandleCtx>();
  config->loadFrom(ctx, std::make_shared<QvoStoreConfig>(), nullptr, lookupStr("alpha"));
  EXPECT_EQ(*ctx->getErrMsg(), "scheme is empty");
}

TEST(QvdcStoreConfigLookupTest, AnEmptyEndpointStopsTheLoad) {
  const char* expected = "Invalid configure item: \"endpoint\", value: , expected value should be non-empty.";
  for (const Options& endpoint : {Options{}, Options{{"fs.vos.endpoint", ""}},
                                  // An empty per-bucket endpoint hides the scheme's one.
                                  Options{{"fs.vos.endpoint", "e"}, {"fs.vos.bucket.alpha.endpoint", ""}}}) {
    Options o = endpoint;
    o["fs.vos.retry.count"] = "9";          // registered before the endpoint: read
    o["fs.vos.tmp.data.dirs"] = "/x";       // just before it: read
    o["fs.vos.region"] = "r1";              // after it: not read
    o["fs.vos.http.impl"] = "curl";         // after it: not read
    o["fs.vos.read.buffer.size"] = "4096";  // read-ahead keys come last: not read
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto c = load("vos", "alpha", o, ctx);
    EXPECT_EQ(ctx->getErrCode(), 1008);
    EXPECT_EQ(*ctx->getErrMsg(), expected);
    EXPECT_EQ(c->getRetryCount(), 9);
    EXPECT_EQ(c->getTmpDataDirs()->size(), 1u);
    EXPECT_EQ(*c->getRegion(), "");
    EXPECT_EQ(*c->getHttpImpl(), "");
    EXPECT_EQ(c->getPrefetcherOptions(false).bufferSize, 1048576);
  }
}

TEST(QvdcStoreConfigLookupTest, AMalformedValueFailsTheLoadWhichStillReadsEveryOtherKey) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto c = load("vos", "alpha",
                {{"fs.vos.endpoint", "e"},
                 {"fs.vos.retry.count", "five"},
                 {"fs.vos.region", "r1"},
                 {"fs.vos.read.buffer.size", "4096"}},
                ctx);
  EXPECT_EQ(ctx->getErrCode(), 1008);
  EXPECT_EQ(*ctx->getErrMsg(), "Invalid int64_t type: five for fs.vos.retry.count");
  EXPECT_EQ(c->getRetryCount(), -1);
  EXPECT_EQ(*c->getRegion(), "r1");
  EXPECT_EQ(c->getPrefetcherOptions(false).bufferSize, 4096);

  // A malformed value and an empty endpoint: the endpoint's failure is the last word.
  ctx = std::make_shared<QvoHandleCtx>();
  c = load("vos", "alpha", {{"fs.vos.retry.count", "five"}, {"fs.vos.region", "r1"}}, ctx);
  EXPECT_EQ(ctx->getErrCode(), 1008);
  EXPECT_NE(ctx->getErrMsg()->find("\"endpoint\""), std::string::npos);
  EXPECT_EQ(*c->getRegion(), "");
}

TEST(QvdcStoreConfigLookupTest, CacheKeyHoldsUriUserAndAHashOfEveryOption) {
  QvdcStoreConfig empty;
  EXPECT_EQ(*empty.getCacheKey(), "URI:;HASH:0");

  auto make = [](const Options& o, const char* uri, const char* user) {
    auto source = std::make_shared<QvoStoreConfig>();
    for (const auto& [k, v] : o) source->setString(k, v);
    auto config = std::make_shared<QvdcStoreConfig>();
    if (uri != nullptr) config->setUri(lookupStr(uri));
    if (user != nullptr) config->setLoginUser(std::make_shared<QvoLoginUser>(lookupStr(user)));
    config->loadFrom(std::make_shared<QvoHandleCtx>(), source, lookupStr("vos"), lookupStr("alpha"));
    return *config->getCacheKey();
  };
  const Options base{{"fs.vos.endpoint", "e"}};
  const std::string k1 = make(base, "vos://alpha/", nullptr);
  EXPECT_EQ(k1.rfind("URI:vos://alpha/;HASH:", 0), 0u) << k1;
  EXPECT_EQ(make(base, "vos://alpha/", nullptr), k1);  // stable
  const std::string withUser = make(base, "vos://alpha/", "ann");
  EXPECT_EQ(withUser.rfind("URI:vos://alpha/;USER:ann", 0), 0u) << withUser;
  EXPECT_NE(make({{"fs.vos.endpoint", "f"}}, "vos://alpha/", nullptr), k1);
  // Key and value are both hashed, so moving text from one to the other changes the key.
  EXPECT_NE(make({{"fs.vos.endpoint", "e"}, {"ab", "c"}}, "vos://alpha/", nullptr),
            make({{"fs.vos.endpoint", "e"}, {"a", "bc"}}, "vos://alpha/", nullptr));
}

// Read-ahead profile keys are looked up like every other key.
TEST(QvdcStoreConfigLookupTest, ReadAheadProfileKeysFollowPerBucketSharedAndSchemePrefixes) {
  struct Case {
    Options options;
    int32_t defaultMax;
    int32_t columnarMax;
    bool defaultCold;
    bool columnarCold;
  } cases[] = {
      {{}, 268435456, 67108864, true, true},
      {{{"fs.vos.read.readahead.prefetch.size.max", "100"}}, 100, 67108864, true, true},
      {{{"fs.vos.read.profile.columnar.readahead.prefetch.size.max", "200"}}, 268435456, 200, true, true},
      {{{"fs.vos.read.readahead.prefetch.size.max", "100"},
        {"fs.qvo.read.readahead.prefetch.size.max", "150"},
        {"fs.vos.bucket.alpha.read.readahead.prefetch.size.max", "170"}},
       170,
       67108864,
       true,
       true},
      {{{"fs.vos.read.readahead.cold.start", "true"}, {"fs.vos.bucket.alpha.read.readahead.cold.start", "false"}},
       268435456,
       67108864,
       false,
       true},
      {{{"fs.vos.bucket.beta.read.readahead.cold.start", "false"}}, 268435456, 67108864, true, true},
      {{{"fs.qvo.read.profile.columnar.readahead.cold.start", "0"},
        {"fs.vos.read.profile.columnar.readahead.cold.start", "1"}},
       268435456,
       67108864,
       true,
       false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    Options o = cases[i].options;
    o["fs.vos.endpoint"] = "e";
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto c = load("vos", "alpha", o, ctx);
    ASSERT_TRUE(ctx->isOk());
    EXPECT_EQ(c->getPrefetcherOptions(false).maxPrefetchSize, cases[i].defaultMax);
    EXPECT_EQ(c->getPrefetcherOptions(true).maxPrefetchSize, cases[i].columnarMax);
    EXPECT_EQ(c->getPrefetcherOptions(false).coldStart, cases[i].defaultCold);
    EXPECT_EQ(c->getPrefetcherOptions(true).coldStart, cases[i].columnarCold);
  }
}

TEST(QvdcStoreConfigLookupTest, ReadAheadControllerMapsOfBothProfiles) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto c = load("s3a", "alpha", {{"fs.s3.endpoint", "e"}, {"fs.s3.read.readahead.distance.ratio", "0.25"}}, ctx);
  ASSERT_TRUE(ctx->isOk());
  EXPECT_FALSE(c->getEnablePrefetchForPread(false));
  EXPECT_TRUE(c->getEnablePrefetchForPread(true));
  auto d = c->getPrereadControllerOptions("f.parquet", false);
  EXPECT_EQ(d->size(), 22u);
  EXPECT_EQ(d->at("fileName"), "f.parquet");
  EXPECT_EQ(d->at("maxPrefetchSize"), "268435456");
  EXPECT_EQ(d->at("maxDownloadBlock"), "4194304");
  EXPECT_EQ(d->at("coldStart"), "1");
  EXPECT_EQ(d->at("increaseRate"), "2.000000");
  EXPECT_EQ(d->at("triggerDistanceWrtPrefetchSize"), "0.250000");
  EXPECT_EQ(d->at("triggerThreshold"), "4");
  auto col = c->getPrereadControllerOptions("f.parquet", true);
  EXPECT_EQ(col->at("maxPrefetchSize"), "67108864");
  EXPECT_EQ(col->at("maxDownloadBlock"), "1048576");
  EXPECT_EQ(col->at("triggerDistanceWrtPrefetchSize"), "0.100000");
}

TEST(QvdcStoreConfigLookupTest, AMalformedProfileValueFailsTheLoad) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  load("vos", "alpha", {{"fs.vos.endpoint", "e"}, {"fs.vos.read.readahead.download.splits", "many"}}, ctx);
  EXPECT_EQ(ctx->getErrCode(), 1008);
  EXPECT_EQ(*ctx->getErrMsg(), "Invalid int64_t type: many for fs.vos.read.readahead.download.splits");
}

}  // namespace
