#include <gtest/gtest.h>

#include "core/qvo_options.h"
#include "core/qvo_str_util.h"

namespace {

std::string msg(const QvoHandleCtxPtr& ctx) {
  auto m = ctx->getErrMsg();
  return m == nullptr ? "" : *m;
}

// A record with one field of every type; sentinels show which fields load wrote.
class SampleRecord : public QvoOptions {
 public:
  std::string name = "unset";
  int32_t count = 111;
  int64_t size = 222;
  bool flag = false;
  double ratio = 3.25;
  std::string tail = "unset";

  bool withChecker = false;
  int checkerCalls = 0;

  void configure() override {
    setupStringOption(&name, "name", "anon");
    setupInt32Option(&count, "count", 4);
    if (withChecker) {
      setupInt64Option(&size, "size", 512, [this](const QvoHandleCtxPtr& ctx, const std::string& key, const int64_t& v) {
        ++checkerCalls;
        QvoOptionCheckers::checkMultipleOf<int64_t, 512>(ctx, key, v);
      });
    } else {
      setupInt64Option(&size, "size", 512);
    }
    setupBoolOption(&flag, "flag");
    setupDoubleOption(&ratio, "ratio", 0.75);
    setupStringOption(&tail, "tail", "end");
  }
};

TEST(QvoOptionsLoadTest, ReadsEveryTypeWithDefaults) {
  SampleRecord r;
  r.setString("count", "0x20");
  r.setString("flag", "TRUE");
  r.configure();
  auto ctx = std::make_shared<QvoHandleCtx>();
  r.load(ctx);
  EXPECT_TRUE(ctx->isOk()) << msg(ctx);
  EXPECT_EQ(r.name, "anon");
  EXPECT_EQ(r.count, 32);
  EXPECT_EQ(r.size, 512);
  EXPECT_TRUE(r.flag);
  EXPECT_EQ(r.ratio, 0.75);
  EXPECT_EQ(r.tail, "end");
}

TEST(QvoOptionsLoadTest, BadValueWithoutCheckerContinuesAndLastFailureWins) {
  SampleRecord r;
  r.setString("count", "12 ");
  r.setString("ratio", "huge");
  r.setString("tail", "t");
  r.configure();
  auto ctx = std::make_shared<QvoHandleCtx>();
  r.load(ctx);
  EXPECT_EQ(r.count, -1);  // stored although the parse failed
  EXPECT_EQ(r.ratio, -1);
  EXPECT_EQ(r.tail, "t");  // later descriptors still read
  EXPECT_EQ(ctx->getErrCode(), 1008);
  EXPECT_EQ(msg(ctx), "Invalid double type: huge for ratio");
}

TEST(QvoOptionsLoadTest, CheckerStopsLoopAfterEarlierFailureEvenWhenItsValueIsValid) {
  SampleRecord r;
  r.withChecker = true;
  r.setString("count", "x");
  r.setString("size", "1024");
  r.setString("flag", "1");
  r.configure();
  auto ctx = std::make_shared<QvoHandleCtx>();
  r.load(ctx);
  EXPECT_EQ(r.count, -1);
  EXPECT_EQ(r.size, 1024);
  EXPECT_EQ(r.checkerCalls, 1);
  EXPECT_FALSE(r.flag);  // not reached
  EXPECT_EQ(r.ratio, 3.25);
  EXPECT_EQ(msg(ctx), "Invalid int64_t type: x for count");
}

TEST(QvoOptionsLoadTest, FailingCheckerStopsLoop) {
  SampleRecord r;
  r.withChecker = true;
  r.setString("size", "1000");
  r.setString("flag", "1");
  r.configure();
  auto ctx = std::make_shared<QvoHandleCtx>();
  r.load(ctx);
  EXPECT_EQ(r.size, 1000);
  EXPECT_FALSE(r.flag);
  EXPECT_EQ(msg(ctx),
            "Invalid configure item: \"size\", value: 1000, expected value should be larger than 0 and be the "
            "multiple of 512.");
}

TEST(QvoOptionsLoadTest, CheckerTexts) {
  struct Case {
    std::function<void(const QvoHandleCtxPtr&)> run;
    std::string message;  // empty: accepted
  } cases[] = {
      {[](auto& c) { QvoOptionCheckers::checkRangeGE<int32_t, 1>(c, "k", 1); }, ""},
      {[](auto& c) { QvoOptionCheckers::checkRangeGE<int32_t, 1>(c, "k", 0); },
       "Invalid configure item: \"k\", value: 0, expected value should be larger than 1."},
      {[](auto& c) { QvoOptionCheckers::checkRangeGE<int32_t, 0>(c, "k", -1); },
       "Invalid configure item: \"k\", value: -1, expected value should be larger than 0."},
      {[](auto& c) { QvoOptionCheckers::checkRangeGE<int64_t, 512>(c, "k", 511); },
       "Invalid configure item: \"k\", value: 511, expected value should be larger than 512."},
      {[](auto& c) { QvoOptionCheckers::checkRangeGE<int64_t, 512>(c, "k", 1000000); }, ""},
      {[](auto& c) { QvoOptionCheckers::checkMultipleOf<int64_t, 512>(c, "k", 512); }, ""},
      {[](auto& c) { QvoOptionCheckers::checkMultipleOf<int32_t, 512>(c, "k", 1024); }, ""},
      {[](auto& c) { QvoOptionCheckers::checkMultipleOf<int32_t, 512>(c, "k", 0); },
       "Invalid configure item: \"k\", value: 0, expected value should be larger than 0 and be the multiple of 512."},
      {[](auto& c) { QvoOptionCheckers::checkMultipleOf<int64_t, 512>(c, "k", 511); },
       "Invalid configure item: \"k\", value: 511, expected value should be larger than 0 and be the multiple of "
       "512."},
      {[](auto& c) { QvoOptionCheckers::checkMultipleOf<int64_t, 512>(c, "k", -512); },
       "Invalid configure item: \"k\", value: -512, expected value should be larger than 0 and be the multiple of "
       "512."},
      {[](auto& c) { QvoOptionCheckers::checkStringEmpty(c, "k", ""); },
       "Invalid configure item: \"k\", value: , expected value should be non-empty."},
      {[](auto& c) { QvoOptionCheckers::checkStringEmpty(c, "k", " "); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto ctx = std::make_shared<QvoHandleCtx>();
    c.run(ctx);
    if (c.message.empty()) {
      EXPECT_TRUE(ctx->isOk()) << msg(ctx);
    } else {
      EXPECT_EQ(ctx->getErrCode(), 1008);
      EXPECT_EQ(msg(ctx), c.message);
    }
  }
}

TEST(QvoOperationOptionsTest, RecordsShareTextsOnCopy) {
  struct Provider : QvoAuthCredentialsProviderOptions {
    std::string type() const override { return "SIMPLE"; }
    std::string getProviderType() const override { return "SIMPLE"; }
    std::shared_ptr<std::string> getCacheKey() const override { return QvoStrUtil::toPtr("k"); }
  };
  QvoObjectOptions o;
  EXPECT_EQ(o.getProviderOptions(), nullptr);
  EXPECT_EQ(o.getPath(), nullptr);
  EXPECT_EQ(o.getBucket(), nullptr);
  EXPECT_EQ(o.getObjectKey(), nullptr);
  auto provider = std::make_shared<Provider>();
  o.setProviderOptions(provider);
  o.setPath(QvoStrUtil::toPtr("vos://b/k"));
  o.setBucket(QvoStrUtil::toPtr("b"));
  o.setObjectKey(QvoStrUtil::toPtr("k"));
  o.setString("X-OPT", "1");

  QvoObjectOptions copy(o);
  EXPECT_EQ(copy.getPath(), o.getPath());
  EXPECT_EQ(copy.getBucket(), o.getBucket());
  EXPECT_EQ(copy.getProviderOptions(), provider);
  EXPECT_TRUE(copy.getBool("X-OPT", false));

  QvoCheckPermissionOptions p;
  EXPECT_EQ(p.getActionType(), 0);
  p.setActionType(-17);
  EXPECT_EQ(p.getActionType(), -17);
}

}  // namespace
