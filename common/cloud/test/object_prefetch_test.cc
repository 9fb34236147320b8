// Read-ahead profiles: keys, defaults, per-profile separation and the controller map.
#include <gtest/gtest.h>

#include "core/qvdc_prefetcher_options.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_options.h"

namespace {

// Looks a key up under the per-bucket prefix first, then the scheme prefix.
class PrefixedOptions : public QvoOptions {
 public:
  Entries::const_iterator find(const std::string& key) const override {
    auto it = _entries.find("fs.vos.bucket.alpha." + key);
    if (it != _entries.end()) return it;
    return _entries.find("fs.vos." + key);
  }
};

struct Profiles {
  PrefixedOptions options;
  QvdcPrefetcherOptions plain;
  QvdcPrefetcherOptions columnar;
  std::shared_ptr<QvoHandleCtx> ctx = std::make_shared<QvoHandleCtx>();

  void load() {
    QvdcPrefetcherOptions::setup(options, &plain, "", QvdcPrefetcherOptions::defaultProfile());
    QvdcPrefetcherOptions::setup(options, &columnar, "columnar", QvdcPrefetcherOptions::columnarProfile());
    options.load(ctx);
  }
};

TEST(ObjectPrefetchTest, DefaultsAndMaps) {
  Profiles p;
  p.load();
  ASSERT_TRUE(p.ctx->isOk());
  EXPECT_FALSE(p.plain.enablePrefetchForPread);
  EXPECT_TRUE(p.columnar.enablePrefetchForPread);
  auto m = p.plain.toControllerOptions("f.parquet");
  EXPECT_EQ(m->size(), 22u);
  const std::pair<const char*, const char*> expected[] = {
      {"version", "default"},       {"fileName", "f.parquet"},        {"seekIgnoreRange", "2097152"},
      {"bufferSize", "1048576"},    {"maxPrereadCnt", "48"},          {"triggerThreshold", "4"},
      {"coldStart", "1"},           {"maxPrefetchSize", "268435456"}, {"increaseRate", "2.000000"},
      {"decreaseRate", "4.000000"}, {"triggerDistanceWrtPrefetchSize", "0.100000"},
      {"maxDownloadBlock", "4194304"}, {"avoidStampede", "unrecoverable"}, {"idleTimeInSeconds", "120"},
      {"secondChanceCapacity", "16777216"}, {"enableCleaner", "1"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(m->at(key), value) << key;
  auto c = p.columnar.toControllerOptions("f");
  EXPECT_EQ(c->at("maxPrefetchSize"), "67108864");
  EXPECT_EQ(c->at("maxDownloadBlock"), "1048576");
}

TEST(ObjectPrefetchTest, ProfileKeysAreSeparateAndBucketOverridesWin) {
  Profiles p;
  p.options.setString("fs.vos.read.readahead.prefetch.size.max", "1000");
  p.options.setString("fs.vos.read.profile.columnar.readahead.download.splits", "3");
  p.options.setString("fs.vos.read.readahead.cold.start", "true");
  p.options.setString("fs.vos.bucket.alpha.read.readahead.cold.start", "false");
  p.load();
  ASSERT_TRUE(p.ctx->isOk());
  EXPECT_EQ(p.plain.maxPrefetchSize, 1000);
  EXPECT_EQ(p.columnar.maxPrefetchSize, 67108864);
  EXPECT_EQ(p.columnar.downloadSplits, 3);
  EXPECT_EQ(p.plain.downloadSplits, 1);
  EXPECT_FALSE(p.plain.coldStart);
  EXPECT_TRUE(p.columnar.coldStart);
}

TEST(ObjectPrefetchTest, MalformedValueIs1008) {
  Profiles p;
  p.options.setString("fs.vos.read.readahead.download.splits", "many");
  p.load();
  EXPECT_EQ(p.ctx->getStatus()->getErrCode(), 1008);
}

}  // namespace
