// Credentials refreshed by the rename-lock client, the client over TLS and past a request
// time-out, and the fake wide-table service's own checks (token, instance, versions, column
// conditions) as the client meets them.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "core/auth/qvo_auth_credentials_options.h"
#include "core/auth/qvo_auth_credentials_provider.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/kyt/coreimpl/kyt_exception.h"
#include "core/kyt/coreimpl/kyt_client_impl.h"
#include "core/kyt/qvdc_kyt_client.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_kyt_options.h"
#include "core/qvo_store_core.h"
#include "testing/log_capture.h"
#include "widetable_client_support.h"

using namespace corvane::columba;
using qvo::testing::FakeWideTableFault;
using qvo::testing::FakeWideTableService;

namespace {

std::shared_ptr<std::string> svcStr(const std::string& text) { return std::make_shared<std::string>(text); }

// Credentials handed out in order: the first to a plain fetch, the next ones to forced fetches
// (null entries: the fetch gives nothing).
class ScriptedStsProvider : public QvoAuthCredentialsProvider {
 public:
  void init(std::shared_ptr<QvoHandleCtx>, std::shared_ptr<QvoAuthCredentialsProviderOptions>) override {}
  std::shared_ptr<QvoAuthCredentials> getCredentials(std::shared_ptr<QvoHandleCtx>,
                                                     std::shared_ptr<QvoAuthCredentialsOptions> options) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (options && options->isForceUpdate()) ++forced;
    if (script.empty()) return current;
    current = script.front();
    script.pop_front();
    return current;
  }
  qvrt::coro::Lazy<std::shared_ptr<QvoAuthCredentials>> asyncGetCredentials(
      std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsOptions> options) override {
    co_return getCredentials(std::move(ctx), std::move(options));
  }
  bool isSts() override { return true; }

  std::mutex mutex;
  std::deque<std::shared_ptr<QvoAuthCredentials>> script;
  std::shared_ptr<QvoAuthCredentials> current;
  int forced = 0;
};

class ScriptedStsOptions : public QvoAuthCredentialsProviderOptions {
 public:
  explicit ScriptedStsOptions(std::string key) : mKey(std::move(key)) {}
  std::string type() const override { return "STS"; }
  std::string getProviderType() const override { return "STS"; }
  std::shared_ptr<std::string> getCacheKey() const override { return svcStr(mKey); }

 private:
  std::string mKey;
};

std::shared_ptr<QvoAuthCredentials> svcCredentials(const std::string& ak, const std::string& sk,
                                                   const std::string& token) {
  return std::make_shared<QvoAuthCredentials>(svcStr(ak), svcStr(sk), svcStr(token));
}

// A cache key of its own for every provider made, so that the credential service's provider
// cache never hands out one of an earlier test.
std::string freshKey(const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + "-" + std::to_string(++counter);
}

// Registers the scripted provider under the refreshing provider's type for this test process.
std::shared_ptr<ScriptedStsProvider> registerScripted(const std::string& cacheKey) {
  auto provider = std::make_shared<ScriptedStsProvider>();
  auto repository = QvoStoreCore::getInstance().getCloudAuthService()->getCloudAuthRepository();
  repository->registerIdentityFunc(
      "STS", [](std::shared_ptr<QvoHandleCtx>, std::shared_ptr<QvoAuthCredentialsProviderOptions> options) {
        return *options->getCacheKey();
      });
  repository->registerCreateFunc(
      "STS", [provider, cacheKey](std::shared_ptr<QvoHandleCtx>, std::shared_ptr<QvoAuthCredentialsProviderOptions> o)
                 -> std::shared_ptr<QvoAuthCredentialsProvider> {
        return *o->getCacheKey() == cacheKey ? provider : nullptr;
      });
  return provider;
}

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() { QvdcKytClient::forgetCreatedTables(); }
  widetable_support::RecordedSleeps sleeps;
};

TEST_F(ServiceTest, RefreshFetchesNewTokenCredentialsAndRebuildsTheClient) {
  FakeWideTableService service({.keys = {{"AK-NEW", "SK-NEW", "TOKEN-NEW"}}, .instanceName = "inst"});
  const std::string key = freshKey("refresh-new");
  auto provider = registerScripted(key);
  provider->script = {svcCredentials("AK-OLD", "SK-OLD", "TOKEN-OLD"), svcCredentials("AK-NEW", "SK-NEW", "TOKEN-NEW")};
  auto options = std::make_shared<QvoKytOptions>(svcStr(service.endpoint()), svcStr("locks"),
                                                 std::make_shared<ScriptedStsOptions>(key));
  options->setInstance(svcStr("inst"));
  QvdcKytClient client(options, svcStr("locks"));
  client.getImpl().setWaitFunctions([](uint32_t) {}, [] { return 0u; });
  qvo::testing::LogCapture log;
  ASSERT_TRUE(client.init());
  EXPECT_EQ(provider->forced, 1);
  const auto entries = service.log();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].errorCode, "KYTAuthFailed");
  EXPECT_EQ(entries[1].headers.at("x-kyt-accesskeyid"), "AK-NEW");
  EXPECT_EQ(entries[1].headers.at("x-kyt-ststoken"), "TOKEN-NEW");
  EXPECT_TRUE(log.contains("Refresh Kyt Client AK and Token successfully after retry 1"));
  EXPECT_EQ(log.linesWithAny({"SK-OLD", "SK-NEW", "TOKEN-OLD", "TOKEN-NEW"}), std::vector<std::string>{});
}

TEST_F(ServiceTest, RefreshWithoutNewCredentialsKeepsTheOldOnes) {
  FakeWideTableService service({.keys = {{"AK-ONLY", "SK-ONLY", "TOKEN-ONLY"}}, .instanceName = "inst"});
  const std::string key = freshKey("refresh-none");
  auto provider = registerScripted(key);
  provider->script = {svcCredentials("AK-ONLY", "SK-ONLY", "TOKEN-ONLY"), nullptr};
  auto options = std::make_shared<QvoKytOptions>(svcStr(service.endpoint()), svcStr("locks"),
                                                 std::make_shared<ScriptedStsOptions>(key));
  options->setInstance(svcStr("inst"));
  QvdcKytClient client(options, svcStr("locks"));
  client.getImpl().setWaitFunctions([](uint32_t) {}, [] { return 0u; });
  ASSERT_TRUE(client.init());
  service.addFaults("PutRow", {FakeWideTableFault::error(400, "KYTParameterInvalid", "once")});
  qvo::testing::LogCapture log;
  EXPECT_EQ(client.put(svcStr("/k"), svcStr("v")), 0);
  EXPECT_EQ(provider->forced, 1);
  EXPECT_TRUE(log.contains("Refresh Kyt Client AK and Token successfully after retry 1"));
  EXPECT_EQ(service.cell("locks", "/k"), "v");
}

TEST_F(ServiceTest, ClientOverTls) {
  FakeWideTableService service({.tls = true, .keys = {{"AK", "SK", ""}}, .instanceName = "inst"});
  service.createTable("t", "pk");
  QvoHttpTransportSettings::setTrustedCaFile(service.server().certificates().caCertFile());
  KYTClient client(service.endpoint("localhost"), "AK", "SK", "inst");
  EXPECT_EQ(client.GetImpl().GetProtocol(), "https");
  auto listed = client.ListTable();
  QvoHttpTransportSettings::setTrustedCaFile("");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->GetTableNames().front(), "t");
  EXPECT_TRUE(service.log().at(0).signatureValid);
}

TEST_F(ServiceTest, UntrustedServerIsRefused) {
  FakeWideTableService service({.tls = true, .keys = {{"AK", "SK", ""}}, .instanceName = "inst"});
  KYTClient client(service.endpoint("localhost"), "AK", "SK", "inst");
  EXPECT_THROW(client.ListTable(), KYTClientException);
  EXPECT_EQ(service.log().size(), 0u);
}

TEST_F(ServiceTest, StallPastTheRequestTimeOutIsATransportFailure) {
  FakeWideTableService service(widetable_support::serviceOptions());
  ClientConfiguration config;
  config.RequestTimeoutInMS = 100;
  config.RetryMaxTimes = 0;
  auto client = widetable_support::clientFor(service, config);
  service.addFaults("ListTable", {FakeWideTableFault::delayed(std::chrono::milliseconds(1500))});
  EXPECT_THROW(client->ListTable(), KYTClientException);
}

TEST_F(ServiceTest, ServiceRefusesWhatItWouldRefuse) {
  FakeWideTableService service(widetable_support::serviceOptions(true));
  struct Case {
    std::string instance;
    std::string token;
    std::string code;
  };
  for (const Case& c : {Case{widetable_support::kInstance, "", "KYTAuthFailed"},
                        Case{widetable_support::kInstance, "wrong-token", "KYTAuthFailed"},
                        Case{"other-instance", widetable_support::kToken, "KYTAuthFailed"},
                        Case{widetable_support::kInstance, widetable_support::kToken, ""}}) {
    KYTClient client(service.endpoint(), c.instance,
                     Credential(widetable_support::kAk, widetable_support::kSecret, c.token), ClientConfiguration());
    std::string code;
    try {
      client.ListTable();
    } catch (const KYTException& e) {
      code = e.GetErrorCode();
    }
    EXPECT_EQ(code, c.code) << c.instance << " " << c.token;
  }
}

TEST_F(ServiceTest, RowsKeepTheirVersionsUpToTheTablesLimit) {
  FakeWideTableService service(widetable_support::serviceOptions());
  service.createTable("v", "PK_FILE_IDENTIFIER", 2);
  for (const char* value : {"1", "2", "3"}) service.putCell("v", "PK_FILE_IDENTIFIER", "k", "VALUE", value);
  EXPECT_EQ(service.versionCount("v", "k"), 3u);  // written directly: no limit applied
  auto client = widetable_support::clientFor(service);
  for (const char* value : {"a", "b", "c"}) {
    RowPutChange change("v");
    PrimaryKey key;
    key.AddPrimaryKeyColumn("PK_FILE_IDENTIFIER", PrimaryKeyValue(Blob("w")));
    change.SetPrimaryKey(key);
    change.SetColumns({Column("VALUE", ColumnValue(Blob(value)))});
    client->PutRow(std::make_shared<PutRowRequest>(change));
  }
  EXPECT_EQ(service.versionCount("v", "w"), 2u);
  EXPECT_EQ(service.cell("v", "w"), "c");
}

}  // namespace
