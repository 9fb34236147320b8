// Credential records, provider options and identities, the static provider, the repository and
// the default-provider context.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/auth/qvo_auth_config_keys.h"
#include "core/auth/qvo_auth_credentials_options.h"
#include "core/auth/qvo_auth_simple_credentials_provider.h"
#include "core/auth/qvo_auth_sts_credentials_provider.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_options.h"
#include "core/qvo_store_core.h"

namespace {

// Checks the pieces around the provider: how records copy and compare, how options turn an
// endpoint into a provider type and a cache key, and how look-ups reuse providers. The repository
// tests register a made-up COUNTING type, whose identity function supplies the cache identity and
// whose create function runs on a miss and counts itself. Those counters are shared by the process
// and reset in SetUp. The last tests cover the service's default provider and the form in which
// URLs are shown.
std::shared_ptr<std::string> recordsStr(const char* t) { return std::make_shared<std::string>(t); }

TEST(CredentialsRecordTest, ConstructionEmptinessAndEquality) {
  auto blank = std::make_shared<QvoAuthCredentials>(nullptr, nullptr);
  EXPECT_TRUE(blank->isEmpty());
  // Without a token argument the token is an empty string, not null.
  ASSERT_NE(blank->getSecurityToken(), nullptr);
  EXPECT_EQ(*blank->getSecurityToken(), "");
  // An id alone makes the record non-empty, even with a null secret.
  EXPECT_FALSE(QvoAuthCredentials(recordsStr("id"), nullptr).isEmpty());

  // Copying from a null pointer is allowed and gives an empty record whose id is null, not "".
  QvoAuthCredentials fromNull(std::shared_ptr<QvoAuthCredentials>{});
  EXPECT_TRUE(fromNull.isEmpty());
  EXPECT_EQ(fromNull.getAccessKeyId(), nullptr);

  auto source = std::make_shared<QvoAuthCredentials>(recordsStr("id"), recordsStr("sk"), recordsStr("tok"), 7);
  source->setExpiration(recordsStr("2030-01-01T00:00:00Z"));
  // The copy is deep: the source's id is changed in place afterwards, and the copy must still read
  // "id".
  auto copy = std::make_shared<QvoAuthCredentials>(source);
  *source->getAccessKeyId() = "changed";
  EXPECT_EQ(*copy->getAccessKeyId(), "id");
  EXPECT_EQ(*copy->getExpiration(), "2030-01-01T00:00:00Z");
  EXPECT_EQ(copy->getLastUpdatedTime(), 7);

  auto a = std::make_shared<QvoAuthCredentials>(recordsStr("id"), recordsStr("sk"), recordsStr("tok"), 1);
  // Differs from a only in the update time, 2 against 1, which equals leaves out of account.
  auto b = std::make_shared<QvoAuthCredentials>(recordsStr("id"), recordsStr("sk"), recordsStr("tok"), 2);
  EXPECT_TRUE(QvoAuthCredentials::equals(nullptr, nullptr));
  EXPECT_FALSE(QvoAuthCredentials::equals(a, nullptr));
  EXPECT_TRUE(QvoAuthCredentials::equals(a, b));
  // Both records count as empty, but one is copied from null and the other default-built, and
  // equals tells them apart.
  auto absentToken = std::make_shared<QvoAuthCredentials>(std::shared_ptr<QvoAuthCredentials>{});
  auto emptyToken = std::make_shared<QvoAuthCredentials>();
  EXPECT_FALSE(QvoAuthCredentials::equals(absentToken, emptyToken));

  QvoAuthCredentialsOptions options;
  EXPECT_FALSE(options.isForceUpdate());
  // In milliseconds: a forced request made within a minute of the last update gets the cached
  // record.
  EXPECT_EQ(options.getForceUpdateIntervalMillis(), 60000);
}

TEST(CredentialsRecordTest, ProviderPropertiesNeverNull) {
  auto props = std::make_shared<QvoOptions>();
  props->setString("assume.role.roleArn", "arn");
  // Null properties, an empty key and a key that is not set all give a pointer to "", so callers
  // can dereference the result without a check.
  EXPECT_EQ(*QvoAuthConfigKeys::getProviderProperty(nullptr, QvoAuthConfigKeys::AR_ROLE_ARN), "");
  EXPECT_EQ(*QvoAuthConfigKeys::getProviderProperty(props, recordsStr("")), "");
  EXPECT_EQ(*QvoAuthConfigKeys::getProviderProperty(props, QvoAuthConfigKeys::AR_POLICY), "");
  EXPECT_EQ(*QvoAuthConfigKeys::getProviderProperty(props, QvoAuthConfigKeys::AR_ROLE_ARN), "arn");
  // The key's text ends in "mills" although the constant's name ends in MILLIS. A property has to
  // be set under the text.
  EXPECT_EQ(*QvoAuthConfigKeys::AR_STS_RETRY_INTERVAL_MILLIS, "assume.role.retry.interval.mills");
}

TEST(CredentialsOptionsTest, ProviderTypesFromEndpoints) {
  struct Case {
    const char* endpoint;
    const char* type;
    bool assumeRole;
  } cases[] = {
      {"", "STS", false},
      {"PYX", "PYX", false},
      {"GZR_ROLE", "GZR_ROLE", false},
      {"secrets:///etc/keys/", "SECRETS", false},
      {"ASSUME_ROLE", "ASSUME_ROLE", true},
      {"provider://TARVO_RANGER_ROLE?user=u", "GENERAL_TARVO_RANGER_ROLE", false},
      {"provider://ASSUME_ROLE?a=b", "GENERAL_ASSUME_ROLE", true},
      {"provider://ASSUME_ROLEX", "GENERAL_ASSUME_ROLEX", true},
      {"x-provider://P?q", "GENERAL_x-P", false},
      {"assume_role", "OTHERS", false},
      {"pyx", "OTHERS", false},
      {"https://cred.example/x", "OTHERS", false},
  };
  for (const auto& c : cases) {
    QvoAuthStsCredentialsProviderOptions options(recordsStr(c.endpoint), recordsStr("JSON"));
    EXPECT_EQ(options.getProviderType(), c.type) << c.endpoint;
    EXPECT_EQ(options.isAssumeRole(), c.assumeRole) << c.endpoint;
  }
  // A null endpoint is treated like an empty one.
  EXPECT_EQ(QvoAuthStsCredentialsProviderOptions(nullptr, recordsStr("JSON")).getProviderType(), "STS");
  EXPECT_FALSE(QvoAuthStsCredentialsProviderOptions(nullptr, recordsStr("JSON")).isAssumeRole());
}

TEST(CredentialsOptionsTest, IdentitiesCarrySecretsOnlyAsHashes) {
  EXPECT_EQ(*QvoAuthStsCredentialsProviderOptions(recordsStr("GZR_ROLE"), recordsStr("JSON")).getCacheKey(),
            "PROVIDER:GZR_ROLE?FORMAT=JSON");
  EXPECT_EQ(QvoAuthStsCredentialsProvider::identify(nullptr, nullptr), "TYPE:STS");
  // Null parts are written as <null>, so even these options have a usable key.
  EXPECT_EQ(*QvoAuthStsCredentialsProviderOptions(nullptr, nullptr).getCacheKey(), "PROVIDER:<null>?FORMAT=<null>");

  QvoAuthStsCredentialsProviderOptions a(recordsStr("provider://ASSUME_ROLE?assume.role.sts.accessKeySecret=c2VjcmV0"),
                                         recordsStr("JSON"));
  QvoAuthStsCredentialsProviderOptions b(recordsStr("provider://ASSUME_ROLE?assume.role.sts.accessKeySecret=b3RoZXI="),
                                         recordsStr("JSON"));
  // The secret's text is not in the key, but it still influences it: two endpoints that differ
  // only in the secret get different keys and so separate providers.
  EXPECT_EQ(a.getCacheKey()->find("c2VjcmV0"), std::string::npos);
  EXPECT_NE(*a.getCacheKey(), *b.getCacheKey());
  // The token key drops the query altogether, so it is the same for both secrets.
  EXPECT_EQ(a.getTokenKey(), "PROVIDER:provider://ASSUME_ROLE?FORMAT=JSON");

  auto props = std::make_shared<QvoOptions>();
  props->setString("k", "v");
  QvoAuthStsCredentialsProviderOptions c(recordsStr("GZR_ROLE"), recordsStr("JSON"), props);
  std::string withHash = *c.getCacheKey();
  EXPECT_NE(withHash.find("&HASH="), std::string::npos);
  EXPECT_EQ(withHash.find("=v"), std::string::npos);
  // The options share the property object and compute the key on each call, so changing k from v
  // to w after construction changes the key.
  props->setString("k", "w");
  EXPECT_NE(*c.getCacheKey(), withHash);
  // An empty property set adds no HASH part, so the key equals that of options without properties.
  QvoAuthStsCredentialsProviderOptions d(recordsStr("GZR_ROLE"), recordsStr("JSON"), std::make_shared<QvoOptions>());
  EXPECT_EQ(*d.getCacheKey(), "PROVIDER:GZR_ROLE?FORMAT=JSON");

  QvoAuthSimpleCredentialsProviderOptions simple(recordsStr("AKID"), recordsStr("very-secret"), recordsStr("tok-123"));
  std::string key = *simple.getCacheKey();
  EXPECT_EQ(key.rfind("AK:AKID;SK-HASH:", 0), 0u);
  EXPECT_EQ(key.find("very-secret"), std::string::npos);
  EXPECT_EQ(key.find("tok-123"), std::string::npos);
  // Only the last character of the token differs, so the token takes part in the key as well as
  // the id and secret.
  EXPECT_NE(key, *QvoAuthSimpleCredentialsProviderOptions(recordsStr("AKID"), recordsStr("very-secret"), recordsStr("tok-124")).getCacheKey());
  QvoAuthSimpleCredentialsProviderOptions none(std::shared_ptr<QvoAuthSimpleCredentialsProviderOptions>{});
  EXPECT_EQ(*none.getCacheKey(), "AK:EMPTY");
  EXPECT_EQ(QvoAuthSimpleCredentialsProvider::identify(nullptr, nullptr), "TYPE:SIMPLE");
}

TEST(CredentialsSimpleProviderTest, ServesTheOptionsRecordThroughTheService) {
  auto service = QvoStoreCore::getInstance().getCloudAuthService();
  auto options = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(recordsStr("ak-simple"), recordsStr("sk-simple"));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = service->getCredentialProvider(ctx, options);
  ASSERT_TRUE(ctx->isOk());
  ASSERT_NE(provider, nullptr);
  EXPECT_FALSE(provider->isSts());
  // The same pointer as in the options: a simple provider hands out the given record and needs no
  // request options.
  EXPECT_EQ(provider->getCredentials(ctx, nullptr), options->getCredentials());
  // A new options object with equal values finds the cached provider, because the look-up goes by
  // identity and not by object.
  auto same = service->getCredentialProvider(
      ctx, std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(recordsStr("ak-simple"), recordsStr("sk-simple")));
  EXPECT_EQ(same, provider);

  // Options of another kind fail init (23003) and are never handed out.
  QvoAuthSimpleCredentialsProvider direct;
  direct.init(ctx, std::make_shared<QvoAuthStsCredentialsProviderOptions>(recordsStr("PYX"), recordsStr("JSON")));
  EXPECT_EQ(ctx->getErrCode(), 23003);
  EXPECT_NE(ctx->getErrMsg()->find("simpleOptions null"), std::string::npos);
  // After a failed init there is no record at all, so the result is null and not an empty record.
  EXPECT_EQ(direct.getCredentials(ctx, nullptr), nullptr);
}

// Options of a kind whose creation counts and can be slowed or failed.
class CountingOptions : public QvoAuthCredentialsProviderOptions {
 public:
  // id becomes the cache key, so two objects with the same id stand for one identity. kind is
  // reported as the provider type.
  CountingOptions(std::string id, std::string kind) : id_(std::move(id)), kind_(std::move(kind)) {}
  std::string type() const override { return "COUNTING"; }
  std::string getProviderType() const override { return kind_; }
  std::shared_ptr<std::string> getCacheKey() const override { return std::make_shared<std::string>(id_); }

 private:
  std::string id_;
  std::string kind_;
};

// Atomic because creations run on the threads of the tests. running needs no reset, as each
// creation lowers it again.
struct CountingState {
  std::atomic<int> creations{0};
  std::atomic<int> running{0};
  std::atomic<int> maxRunning{0};
  std::atomic<bool> fail{false};
};

CountingState& countingState() {
  static CountingState state;
  return state;
}

class CountingRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new repository for each test, so no provider is cached at the start.
    repository_ = std::make_shared<QvoCloudAuthRepository>();
    repository_->registerIdentityFunc("COUNTING", [](auto, auto options) { return "TYPE:C;" + *options->getCacheKey(); });
    repository_->registerCreateFunc("COUNTING", [](std::shared_ptr<QvoHandleCtx> ctx, auto) {
      auto& st = countingState();
      int now = ++st.running;
      int seen = st.maxRunning.load();
      // Raises the maximum without a lock. When another thread gets in first, the exchange reloads
      // seen, and the loop ends once the stored maximum is at least now.
      while (now > seen && !st.maxRunning.compare_exchange_weak(seen, now)) {
      }
      // Keeps the creation open for 20 ms, so that two running side by side would be seen in
      // maxRunning.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++st.creations;
      --st.running;
      // Sets the error but still returns a provider, so the repository has to look at the context
      // and not just at the pointer.
      if (st.fail) ctx->setError(23005, "creation failed");
      return std::static_pointer_cast<QvoAuthCredentialsProvider>(std::make_shared<QvoAuthSimpleCredentialsProvider>());
    });
    countingState().creations = 0;
    countingState().maxRunning = 0;
    countingState().fail = false;
  }
  std::shared_ptr<QvoCloudAuthRepository> repository_;
};

TEST_F(CountingRepositoryTest, ConcurrentLookupsOfOneIdentityCreateOnce) {
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<QvoAuthCredentialsProvider>> got(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      got[i] = repository_->getCredentialProvider(std::make_shared<QvoHandleCtx>(),
                                                  std::make_shared<CountingOptions>("same", "kind-a"));
    });
  }
  for (auto& t : threads) t.join();
  // Eight look-ups, one creation: those that arrive while it runs wait for it and then take the
  // cached provider.
  EXPECT_EQ(countingState().creations.load(), 1);
  for (const auto& p : got) EXPECT_EQ(p, got[0]);
  EXPECT_EQ(countingState().maxRunning.load(), 1);
}

TEST_F(CountingRepositoryTest, CreationsOfOneKindRunOneAtATime) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      repository_->getCredentialProvider(std::make_shared<QvoHandleCtx>(),
                                         std::make_shared<CountingOptions>("id-" + std::to_string(i), "kind-b"));
    });
  }
  for (auto& t : threads) t.join();
  // Six different ids need six creations, and the maximum of 1 shows they took turns although each
  // had its own thread.
  EXPECT_EQ(countingState().creations.load(), 6);
  EXPECT_EQ(countingState().maxRunning.load(), 1);
}

TEST_F(CountingRepositoryTest, FifoEvictionFailedCreationAndUnknownTypes) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto first = repository_->getCredentialProvider(ctx, std::make_shared<CountingOptions>("p0", "k"));
  for (int i = 1; i <= 10; ++i) {
    repository_->getCredentialProvider(ctx, std::make_shared<CountingOptions>("p" + std::to_string(i), "k"));
    // A look-up does not make an entry younger.
    if (i == 5) repository_->getCredentialProvider(ctx, std::make_shared<CountingOptions>("p0", "k"));
  }
  // p0 to p10 are 11 entries for a capacity of 10, so storing p10 pushes out p0, the oldest. The
  // look-up at i == 5 did not save it.
  EXPECT_EQ(repository_->getCacheSize(), 10);
  // Asking for p0 again builds a new provider. first still holds the old one, so the new object
  // cannot have the same address.
  EXPECT_NE(repository_->getCredentialProvider(ctx, std::make_shared<CountingOptions>("p0", "k")), first);

  countingState().fail = true;
  EXPECT_EQ(repository_->getCredentialProvider(ctx, std::make_shared<CountingOptions>("bad", "k")), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 23005);
  int before = countingState().creations.load();
  repository_->getCredentialProvider(ctx, std::make_shared<CountingOptions>("bad", "k"));
  // A failed creation is not cached, so the second request for "bad" runs the create function
  // again.
  EXPECT_EQ(countingState().creations.load(), before + 1);

  class Unknown : public CountingOptions {
   public:
    Unknown() : CountingOptions("u", "k") {}
    std::string type() const override { return "NOPE"; }
  };
  EXPECT_EQ(repository_->getCredentialProvider(ctx, std::make_shared<Unknown>()), nullptr);
  // An unregistered type gives null without an error. The context still held 23005 from "bad", so
  // the look-up cleared it. A caller must therefore check the pointer as well as the context.
  EXPECT_TRUE(ctx->isOk());

  repository_->resetCacheCapacity(3);
  // Changing the capacity also drops every cached entry.
  EXPECT_EQ(repository_->getCacheSize(), 0);
  EXPECT_EQ(repository_->getCacheCapacity(), 3);
}

TEST(CredentialsServiceTest, DefaultProviderRows) {
  // A service of its own, not the one held by the store core, so these defaults do not reach other
  // tests.
  QvoCloudAuthService service;
  EXPECT_EQ(service.getDefaultProvider(), "");
  EXPECT_EQ(service.getDefaultGzrRole(), nullptr);
  // GZR together with a role is stored as GZR_ROLE, and the role is kept beside it.
  service.setDefaultProvider(recordsStr("GZR"), recordsStr("role-a"));
  EXPECT_EQ(service.getDefaultProvider(), "GZR_ROLE");
  EXPECT_EQ(*service.getDefaultGzrRole(), "role-a");
  service.setDefaultProvider(recordsStr(""), recordsStr("ignored"));
  EXPECT_EQ(service.getDefaultProvider(), "");
  // An empty provider name clears the provider, but the role passed with it is ignored and role-a
  // stays.
  EXPECT_EQ(*service.getDefaultGzrRole(), "role-a");
  auto props = std::make_shared<QvoOptions>();
  service.setDefaultProvider(recordsStr("ASSUME_ROLE"), nullptr, props);
  EXPECT_EQ(service.getProviderProperties(), props);
  service.setDefaultProvider(recordsStr("gzr_role"), recordsStr("x"));
  // The name is case-sensitive: in lower case it is stored as given and its role is not taken
  // over.
  EXPECT_EQ(service.getDefaultProvider(), "gzr_role");
  EXPECT_EQ(*service.getDefaultGzrRole(), "role-a");
}

}  // namespace

#include "core/auth/qvo_auth_hash.h"

namespace {

TEST(CredentialsShownTextTest, UrlsLoseTheirQueryAndUserInformation) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://u:pw@h:1/p?k=secret", "http://***@h:1/p"},
      {"http://h/p@x?k=1", "http://h/p@x"},
      {"https://h", "https://h"},
      {"user@h/p", "***@h/p"},
      {"", ""},
  };
  // An at sign counts as user information only before the first slash of the path, so h/p@x stays
  // whole while user@h/p is masked even without a scheme. Everything from the question mark on is
  // cut.
  for (const auto& c : cases) EXPECT_EQ(qvo_auth::shownUrl(c.url), c.shown) << c.url;
}

}  // namespace
