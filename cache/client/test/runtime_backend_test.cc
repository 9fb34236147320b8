// The backend access service: backend URLs to a path and a backend context, as one table.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_store_config.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/object/qvdc_object_http_client.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_store_core.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_file_store_op_context.h"
#include "format/qvfsx_path.h"
#include "testing/fake_object_store.h"
#include "testing/log_capture.h"

namespace {

using Settings = std::map<std::string, std::string>;

const Settings kKeyed = {{"vozedevo.vos.bucket.bkt.endpoint", "vos.example:9000"},
                         {"vozedevo.vos.bucket.bkt.accessKeyId", "AK"},
                         {"vozedevo.vos.bucket.bkt.accessKeySecret", "SK"},
                         {"vozedevo.vos.bucket.bkt.region", "r1"}};

// Takes the base by value, so kKeyed itself stays unchanged. An entry in more replaces one of the
// same key: {"...bkt.region", ""} overwrites "r1", where map::insert would have kept it.
Settings with(Settings base, const Settings& more) {
  for (const auto& [k, v] : more) base[k] = v;
  return base;
}

// Which kind of credential options the context must hold. Rows that yield no context use kNone,
// and the credential checks are not reached for them.
enum class Creds { kNone, kStatic, kProvider };

TEST(BackendServiceTest, UrlsToPathsAndContexts) {
  struct Case {
    const char* name;
    Settings settings;
    const char* url;
    bool path;           // a path comes back
    // Independent of path: the local and hdfs rows get a path back but no context, since nothing
    // object-store specific is needed for them.
    bool context;        // a new context was made
    bool wyke;           // flagged as data-lake storage
    const char* region;  // nullptr: no region
    Creds creds;
    const char* log;     // a line the call must write, or nullptr
  };
  // The provider row keeps both static keys from kKeyed, so it shows precedence and not just that
  // a provider works. The row without an endpoint lacks the secret as well, yet the message it
  // expects is the one about the endpoint.
  const Case cases[] = {
      {"keys and region", kKeyed, "vos://bkt/a", true, true, false, "r1", Creds::kStatic, nullptr},
      {"no region", with(kKeyed, {{"vozedevo.vos.bucket.bkt.region", ""}}), "vos://bkt/a", true, true, false, nullptr,
       Creds::kStatic, nullptr},
      {"data-lake bucket", with(kKeyed, {{"zidarizivi.vos.bkt.data.lake.storage.enable", "true"}}), "vos://bkt/a", true,
       true, true, "r1", Creds::kStatic, nullptr},
      {"provider beats keys", with(kKeyed, {{"vozedevo.vos.bucket.bkt.provider.endpoint", "http://127.0.0.1:1/creds"}}),
       "vos://bkt/a", true, true, false, "r1", Creds::kProvider, nullptr},
      {"no credentials", {{"vozedevo.vos.bucket.bkt.endpoint", "vos.example:9000"}}, "vos://bkt/a", false, false, false,
       nullptr, Creds::kNone, "Can not get credentials info from client conf."},
      {"no endpoint", {{"vozedevo.vos.bucket.bkt.accessKeyId", "AK"}}, "vos://bkt/a", false, false, false, nullptr,
       Creds::kNone, "Endpoint can not be empty.vos://bkt/a"},
      {"local", kKeyed, "local:///tmp/x", true, false, false, nullptr, Creds::kNone, nullptr},
      {"hdfs", kKeyed, "hdfs://nn:8020/x", true, false, false, nullptr, Creds::kNone, nullptr},
      {"invalid", kKeyed, "::not a url", false, false, false, nullptr, Creds::kNone, nullptr},
  };
  for (const auto& c : cases) {
    // A new config and service for each row, so a setting of one row, such as the data-lake flag,
    // cannot leak into the next.
    auto config = std::make_shared<QvfsxStoreConfig>();
    for (const auto& [k, v] : c.settings) config->setString(k, v);
    QvfsxClientBackendService service(config);
    service.start();
    // Set up after start() and just before the call, so the expected line is sought in what the
    // call writes.
    qvo::testing::LogCapture log;
    std::shared_ptr<QvfsxFileStoreOpContext> context;  // a caller's null context stays null
    auto header = std::make_shared<QvfsxRequestHeaderProto>();
    auto path = service.formatCacheModeUrl(std::make_shared<std::string>(c.url), header, context);
    // Compares only whether a path came back; the flag and the pointer must agree in both
    // directions, so an unexpected path fails as well as a missing one.
    EXPECT_EQ(path != nullptr, c.path) << c.name;
    EXPECT_EQ(context != nullptr, c.context) << c.name;
    if (c.log) {
      EXPECT_TRUE(log.contains(c.log)) << c.name << "\n" << log.text();
    }
    if (path) {
      EXPECT_EQ(path->isWykePath(), c.wyke) << c.name;
      if (c.wyke) {
        EXPECT_FALSE(path->isObjectPath()) << c.name;
      }
    }
    // Without a context the row is finished; the checks below dereference it.
    if (!context) continue;
    // The rows that reach this point are all built on kKeyed, hence the one fixed endpoint.
    EXPECT_EQ(*context->getEndpoint(), "vos.example:9000") << c.name;
    if (c.region) {
      // An ASSERT because the next line dereferences the region. It returns from the whole test,
      // so later rows do not run after it fails.
      ASSERT_NE(context->getRegion(), nullptr) << c.name;
      EXPECT_EQ(*context->getRegion(), c.region) << c.name;
    } else {
      // A region set to the empty string must come out as a null pointer and not as a pointer to
      // an empty string.
      EXPECT_EQ(context->getRegion(), nullptr) << c.name;
    }
    // dynamic_cast gives null for the wrong type, so the two pointers together tell which options
    // were chosen. Both are checked in each row: the provider row also fails if the static keys
    // were used.
    const auto* provider = dynamic_cast<QvoAuthStsCredentialsProviderOptions*>(context->getCredential().get());
    const auto* simple = dynamic_cast<QvoAuthSimpleCredentialsProviderOptions*>(context->getCredential().get());
    EXPECT_EQ(provider != nullptr, c.creds == Creds::kProvider) << c.name;
    EXPECT_EQ(simple != nullptr, c.creds == Creds::kStatic) << c.name;
  }
}

// Follows the service's settings into the context made for a URL. The service is not started here,
// so making a context must not depend on start().
TEST(BackendServiceTest, ContextCarriesTheSessionSettings) {
  auto config = std::make_shared<QvfsxStoreConfig>();
  // The keyed settings are needed as a base: without an endpoint and credentials no context would
  // be made at all.
  for (const auto& [k, v] : with(kKeyed, {{"vozedevo.filestore.second.level.domain.enable", "true"},
                                          {"vozedevo.filestore.https.enable", "true"},
                                          {"vozedevo.filestore.retry.count", "2"},
                                          {"vozedevo.filestore.timeout.millisecond", "1234"},
                                          {"vozedevo.filestore.connection.timeout.millisecond", "567"},
                                          {"vozedevo.vos.signer.version", "4"}})) {
    config->setString(k, v);
  }
  QvfsxClientBackendService service(config);
  qvo::testing::LogCapture log;
  // A null user is accepted and logged as a placeholder; it must not be dereferenced for the
  // message.
  service.setUser(nullptr);
  EXPECT_TRUE(log.contains("client set user: <null>"));
  service.setUser(std::make_shared<std::string>("alice"));
  std::shared_ptr<QvfsxFileStoreOpContext> context;
  ASSERT_NE(service.formatCacheModeUrl(std::make_shared<std::string>("vos://bkt/a"),
                                       std::make_shared<QvfsxRequestHeaderProto>(), context),
            nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(context->getUseSLD());
  EXPECT_TRUE(context->getEnableHttps());
  EXPECT_EQ(context->getRetryCount(), 2);
  // The two time-outs have different values, 1234 and 567, so mixing them up on the way to the
  // context would show.
  EXPECT_EQ(context->getTimeout(), 1234);
  EXPECT_EQ(context->getConnectionTimeout(), 567);
  EXPECT_EQ(context->getVosSignerVersion(), 4);
  service.stop();
  // After stop() the service has let go of its file store settings, so callers of this getter must
  // expect null.
  EXPECT_EQ(service.getFileStoreConf(), nullptr);
}

// A context made by the service, used for one GET against the object store: the store sees the
// addressing, scheme and signature the settings ask for, and as many attempts as the retry count
// and the reply time-out allow.
TEST(BackendServiceTest, ContextSettingsAsTheObjectStoreReceivesThem) {
  using qvo::testing::FakeFault;
  using qvo::testing::FakeObjectStore;
  // One request per row. Settings are kept as text because that is how they enter the config.
  struct Case {
    const char* name;
    bool sld;
    bool https;
    const char* signer;
    // The total number of attempts, not the number of repeats after the first: "3" gets past two
    // 503s on the third arrival, while "2" gives up after the second.
    const char* retries;
    const char* timeoutMs;
    std::vector<FakeFault> faults;
    bool ok;
    // How many requests the store must have seen, counting attempts that failed or were cut off.
    size_t arrivals;
    bool virtualHost;  // Host "alpha.localhost:PORT"; otherwise the path names the bucket
    const char* auth;  // how the Authorization header starts
  };
  // In the time-out rows a 300 ms limit against a 1500 ms reply costs one attempt and gives two
  // arrivals, while 5000 ms against 500 ms needs just one. Signer "0" is expected to sign like
  // "4".
  const Case cases[] = {
      {"virtual host, plain, signer 4", false, false, "4", "1", "30000", {}, true, 1, true, "VOS4-HMAC-SHA256 "},
      {"second-level domain over TLS, signer 1", true, true, "1", "1", "30000", {}, true, 1, false, "VOS AK:"},
      {"three attempts outlast two 503s", false, false, "0", "3", "30000", FakeFault::statuses({503, 503}), true, 3,
       true, "VOS4-HMAC-SHA256 "},
      {"two attempts give up on two 503s", false, false, "0", "2", "30000", FakeFault::statuses({503, 503}), false, 2,
       true, "VOS4-HMAC-SHA256 "},
      {"a reply later than the time-out is asked again", false, false, "0", "2", "300",
       {FakeFault::delayed(std::chrono::milliseconds(1500))}, true, 2, true, "VOS4-HMAC-SHA256 "},
      {"a slow reply within the time-out", false, false, "0", "2", "5000",
       {FakeFault::delayed(std::chrono::milliseconds(500))}, true, 1, true, "VOS4-HMAC-SHA256 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    // The same key pair as in the client settings below.
    o.credentials = {{"AK", "SK", "", false}};
    o.tls = c.https;
    // The names cover the endpoint host and the virtual host, so the certificate fits whichever
    // address a TLS row uses.
    if (c.https) o.certificates = qvo::testing::TestCertificates::create({"localhost", "127.0.0.1", "alpha.localhost"});
    FakeObjectStore store(o);
    store.createBucket("alpha");
    store.putObject("alpha", "k", "payload");
    // Known only once the store is running, and needed in the connect rule, the endpoint and the
    // expected Host.
    const std::string port = std::to_string(store.server().port());
    // Process-wide transport settings, put back however the row ends.
    struct Restore {
      // Done in a destructor because a failing ASSERT returns from the middle of the loop.
      // Declared after the store, it also runs before the store goes away.
      ~Restore() {
        QvoHttpTransportSettings::setTrustedCaFile("");
        QvoHttpTransportSettings::setConnectTo({});
      }
    } restore;
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"alpha.localhost:" + port + ":127.0.0.1:"}));
    QvoHttpTransportSettings::setTrustedCaFile(c.https ? store.server().certificates().caCertFile() : "");

    auto config = std::make_shared<QvfsxStoreConfig>();
    // A virtual host puts the bucket in front of the endpoint, giving alpha.localhost, which needs
    // a name. The row that keeps the bucket in the path uses the bare IP address.
    for (const auto& [k, v] : Settings{{"vozedevo.vos.bucket.alpha.endpoint", (c.sld ? "127.0.0.1:" : "localhost:") + port},
                                       {"vozedevo.vos.bucket.alpha.accessKeyId", "AK"},
                                       {"vozedevo.vos.bucket.alpha.accessKeySecret", "SK"},
                                       {"vozedevo.vos.bucket.alpha.region", "r1"},
                                       {"vozedevo.filestore.second.level.domain.enable", c.sld ? "true" : "false"},
                                       {"vozedevo.filestore.https.enable", c.https ? "true" : "false"},
                                       {"vozedevo.filestore.retry.count", c.retries},
                                       {"vozedevo.filestore.timeout.millisecond", c.timeoutMs},
                                       {"vozedevo.vos.signer.version", c.signer}}) {
      config->setString(k, v);
    }
    QvfsxClientBackendService service(config);
    service.start();
    std::shared_ptr<QvfsxFileStoreOpContext> context;
    ASSERT_NE(service.formatCacheModeUrl(std::make_shared<std::string>("vos://alpha/k"),
                                         std::make_shared<QvfsxRequestHeaderProto>(), context),
              nullptr);
    ASSERT_NE(context, nullptr);
    // The options come from the context, so what the store receives traces back to the settings
    // and not to values repeated in the test.
    auto options = context->getRequestOptions();
    auto ctx = std::make_shared<QvoHandleCtx>();
    // The cast gives null both when no client was made and when it is of another kind; the
    // context's error code helps to tell these apart.
    auto client = std::dynamic_pointer_cast<QvdcObjectHttpClient>(
        QvoStoreCore::getInstance().getHttpClientService()->getHttpClient(ctx, options));
    ASSERT_NE(client, nullptr) << ctx->getErrCode();

    // Endpoint, scheme, signer and addressing are copied from the options one by one. Retry count
    // and time-out are not set on the request; the options passed to getHttpClient are their way
    // to the client.
    auto request = std::make_shared<QvdcObjectHttpRequest>();
    request->setObjectType(options->getObjectType());
    request->setMethod(QvoHttpMethod::GET);
    request->setOperation(QvdcObjectOperationType::GetObject);
    request->setBucket(std::make_shared<std::string>("alpha"));
    request->setObject(std::make_shared<std::string>("k"));
    request->setEndpoint(options->getEndpoint());
    request->setEnableHttps(options->getEnableHttps());
    request->setSignerVersion(options->getSignerVersion());
    request->setSecondLevelDomain(options->isSecondLevelDomain());
    // Faults are queued after the setup and right before the request, so they meet this GET.
    store.server().addFaults("GET", "/", c.faults);
    auto response = std::make_shared<QvdcObjectHttpResponse>();
    client->sendRequest(request, response);
    EXPECT_EQ(response->isOk(), c.ok) << response->getStatus()->toString();
    if (c.ok) {
      ASSERT_NE(response->getBody(), nullptr);
      EXPECT_EQ(*response->getBody(), "payload");
    }

    // A request cut off by the time-out is logged by the store once its delayed reply is due.
    std::vector<qvo::testing::FakeJournalEntry> journal;
    // Up to 100 waits of 50 ms, about 5 s, which leaves ample room for the reply delayed by 1500
    // ms. It stops early once enough entries are there.
    for (int i = 0; i < 100; ++i) {
      journal = store.server().journal();
      if (journal.size() >= c.arrivals) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Equality also catches more arrivals than expected, which the >= above lets through.
    ASSERT_EQ(journal.size(), c.arrivals);
    // Repeated attempts are checked like the first one: each must carry the same addressing and a
    // signature of its own.
    for (const auto& e : journal) {
      // With the bucket in the host name the port is part of the expected value; in the path-style
      // row it is the bare address.
      EXPECT_EQ(e.headers.value("Host"), c.virtualHost ? "alpha.localhost:" + port : std::string("127.0.0.1"));
      // rfind with position 0 is a prefix test: it yields 0 only if the target starts with the
      // text.
      EXPECT_EQ(e.target.rfind(c.virtualHost ? "/k" : "/alpha/k", 0), 0u) << e.target;
      EXPECT_EQ(e.headers.value("Authorization").rfind(c.auth, 0), 0u) << e.headers.value("Authorization");
    }
    EXPECT_EQ(request->getUrl()->rfind(c.https ? "https://" : "http://", 0), 0u) << *request->getUrl();
  }
}

}  // namespace
