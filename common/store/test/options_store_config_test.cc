#include <gtest/gtest.h>

#include "core/qvo_login_user.h"
#include "core/qvo_store_config.h"
#include "core/qvo_str_util.h"

namespace {

TEST(QvoStoreConfigTest, BaseTypeAndCacheKey) {
  QvoStoreConfig c;
  EXPECT_STREQ(c.type(), "QvoStore");
  EXPECT_EQ(c.getCacheKey(), nullptr);
  EXPECT_EQ(c.getLoginUser(), nullptr);
  auto uri = QvoStrUtil::toPtr("vos://bucket.endpoint/");
  c.setUri(uri);
  EXPECT_EQ(c.getUri(), uri);
  EXPECT_EQ(c.getCacheKey(), uri);
}

// A back-end configuration that registers the connection settings, as network back ends do.
class NetConfig : public QvoStoreConfig {
 public:
  const char* type() const override { return "NetStore"; }
  void configure() override {
    setupInt32Option(&_maxConnsPerHost, "max.connections.per.host", 100,
                     &QvoOptionCheckers::checkRangeGE<int32_t, 1>);
    setupInt32Option(&_retryCount, "retry.count", 5, &QvoOptionCheckers::checkRangeGE<int32_t, 0>);
    setupInt32Option(&_retryInterval, "retry.interval.millisecond", 500);
    setupInt32Option(&_timeout, "timeout.millisecond", 30000);
    setupInt32Option(&_ioTimeout, "io.timeout.millisecond", 10000);
    setupInt32Option(&_connectionTimeout, "connection.timeout.millisecond", 5000);
    setupInt32Option(&_idleConnectionTimeout, "idle.timeout.millisecond", 30000);
  }
};

TEST(QvoStoreConfigTest, DerivedConfigurationLoadsConnectionSettings) {
  NetConfig c;
  c.setString("retry.count", "3");
  c.setString("timeout.millisecond", "0x10");
  c.configure();
  auto ctx = std::make_shared<QvoHandleCtx>();
  c.load(ctx);
  ASSERT_TRUE(ctx->isOk());
  EXPECT_EQ(c.getMaxConnsPerHost(), 100);
  EXPECT_EQ(c.getRetryCount(), 3);
  EXPECT_EQ(c.getRetryInterval(), 500);
  EXPECT_EQ(c.getTimeout(), 16);
  EXPECT_EQ(c.getIOTimeout(), 10000);
  EXPECT_EQ(c.getConnectionTimeout(), 5000);
  EXPECT_EQ(c.getIdleConnectionTimeout(), 30000);

  NetConfig bad;
  bad.setString("max.connections.per.host", "0");
  bad.configure();
  bad.load(ctx);
  EXPECT_EQ(ctx->getErrCode(), 1008);
  EXPECT_EQ(bad.getRetryCount(), 0);  // loading stopped at the failing checker
}

TEST(QvoLoginUserTest, MethodAndText) {
  struct Case {
    const char* name;  // nullptr: absent
    bool methodGiven;
    const char* method;
    const char* text;
  } cases[] = {
      {"alice", false, nullptr, "alice|method=SIMPLE"},
      {"alice", true, nullptr, "alice"},
      {"alice", true, "KERBEROS", "alice|method=KERBEROS"},
      {"", false, nullptr, "|method=SIMPLE"},
      {nullptr, false, nullptr, "|method=SIMPLE"},
      {nullptr, true, "", ""},
  };
  for (const auto& c : cases) {
    auto name = c.name == nullptr ? nullptr : QvoStrUtil::toPtr(c.name);
    auto method = c.method == nullptr ? nullptr : QvoStrUtil::toPtr(c.method);
    QvoLoginUser u = c.methodGiven ? QvoLoginUser(name, method) : QvoLoginUser(name);
    EXPECT_EQ(*u.toString(), c.text);
    EXPECT_EQ(u.getUserName(), name);
    if (c.methodGiven) {
      EXPECT_EQ(u.getAuthenticationMethod(), method);
    } else {
      EXPECT_TRUE(QvoStrUtil::equals(u.getAuthenticationMethod(), "SIMPLE"));
    }
    EXPECT_EQ(u.getToken(), nullptr);
  }
}

TEST(QvoLoginUserTest, TokensGiveDistinctIdentitiesWithoutShowingThem) {
  QvoLoginUser plain(QvoStrUtil::toPtr("bob"));
  QvoLoginUser a(QvoStrUtil::toPtr("bob"));
  QvoLoginUser b(QvoStrUtil::toPtr("bob"));
  QvoLoginUser a2(QvoStrUtil::toPtr("bob"));
  a.setToken(QvoStrUtil::toPtr("token-AAAA-secret"));
  b.setToken(QvoStrUtil::toPtr("token-BBBB-secret"));
  a2.setToken(QvoStrUtil::toPtr("token-AAAA-secret"));

  const std::string ta = *a.toString(), tb = *b.toString(), tp = *plain.toString();
  EXPECT_NE(ta, tb);
  EXPECT_NE(ta, tp);
  EXPECT_EQ(ta, *a2.toString());  // stable for the same token
  EXPECT_EQ(ta.rfind("bob|method=SIMPLE", 0), 0u);
  EXPECT_EQ(ta.find("AAAA"), std::string::npos);
  EXPECT_EQ(tb.find("secret"), std::string::npos);
}

TEST(QvoStoreConfigTest, StoreTypeAndPair) {
  QvoStoreType t(QvoStrUtil::toPtr("VosStore"), true);
  EXPECT_TRUE(QvoStrUtil::equals(t.getName(), "VosStore"));
  EXPECT_TRUE(t.isXengineEnabled());
  t.setXengineEnabled(false);
  EXPECT_FALSE(t.isXengineEnabled());

  QvoStoreWithConfig pair;
  EXPECT_EQ(pair.getStore(), nullptr);
  EXPECT_EQ(pair.getConfig(), nullptr);
}

}  // namespace
