// The client plugin loader and credential-provider mode with a real plugin library. Each variant
// of the test plugin runs in a test process of its own (the plugin object and the loaded library
// live for the process): ctest passes the variant's file in VELDEN_PLUGIN_SO and selects the
// suite of that variant. Every test copies the library into a private 0700 directory with mode
// 0755, whatever the build's umask, before the client loads it from there.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <flatbuffers/flatbuffers.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "auth/client/qvauth_client_handle_ctx.h"
#include "auth/client/qvauth_ranger_provider.h"
#include "auth/client/qvauth_store_context.h"
#include "auth/common/qvauth_client_plugin.h"
#include "authclient_system.h"
#include "core/auth/qvo_auth_sts_credentials_provider.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_options.h"
#include "core/qvo_store_core.h"
#include "fbs/qvox_auth_token_generated.h"
#include "testing/fake_auth_service.h"
#include "velden_record.h"

namespace {

using qvtest::AuthReply;
using qvtest::FakeAuthService;
using StrPtr = std::shared_ptr<std::string>;

constexpr const char* kLibFile = "libtarvo-auth-client-plugin-velden.so";

StrPtr vstr(const std::string& s) { return std::make_shared<std::string>(s); }

// Directories made by the tests, removed when the test program ends.
struct VeldenTempDirs {
  std::vector<std::string> dirs;
  ~VeldenTempDirs() {
    std::error_code ec;
    for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
  }
};

std::string privateDir() {
  static VeldenTempDirs made;
  char t[] = "/tmp/velden-XXXXXX";
  EXPECT_NE(::mkdtemp(t), nullptr);
  ::chmod(t, 0700);
  made.dirs.emplace_back(t);
  return t;
}

// The variant's library copied into `dir` with the given mode.
void copyPlugin(const std::string& dir, mode_t mode) {
  const char* src = std::getenv("VELDEN_PLUGIN_SO");
  ASSERT_NE(src, nullptr) << "VELDEN_PLUGIN_SO is not set";
  std::ifstream in(src, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string target = dir + "/" + kLibFile;
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string data = bytes.str();
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ASSERT_EQ(::fchmod(fd, mode), 0);
  ::close(fd);
}

// The record of the library loaded from `dir`.
VeldenRecord* recordOf(const std::string& dir) {
  void* h = ::dlopen((dir + "/" + kLibFile).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return nullptr;
  auto* fn = reinterpret_cast<VeldenRecordFn*>(::dlsym(h, "velden_record"));
  return fn ? fn() : nullptr;
}

std::shared_ptr<QvauthClientPluginHandleCtx> pluginCtx() {
  return std::make_shared<QvauthClientHandleCtx>(std::shared_ptr<QvauthStoreContext>());
}

std::shared_ptr<QvauthClientPluginOptions> pluginOptions(const std::string& dir) {
  auto o = std::make_shared<QvauthClientPluginOptions>();
  o->pluginDir = vstr(dir);
  return o;
}

std::string msgOf(const std::shared_ptr<QvoHandleCtx>& ctx) { return ctx->getErrMsg() ? *ctx->getErrMsg() : "<null>"; }

std::shared_ptr<QvoAuthStsCredentialsProviderOptions> tokenOptions(std::map<std::string, std::string> props) {
  auto o = std::make_shared<QvoAuthStsCredentialsProviderOptions>(vstr("provider://TARVO_RANGER_ROLE"), vstr("JSON"));
  auto p = std::make_shared<QvoOptions>();
  for (const auto& [k, v] : props) p->setString(k, v);
  o->setProperties(p);
  return o;
}

std::map<std::string, std::string> props(const char* user, const char* method, const char* type = "5") {
  return {{"user", user}, {"auth.method", method}, {"path", "vos://bucket/k"}, {"action.type", type}};
}

std::string fixedPluginIp() { return "10.7.7.7"; }

// ---- the file search (pure) ----

TEST(LoaderFind, DirectoryListRules) {
  const std::string a = privateDir();
  const std::string b = privateDir();
  copyPlugin(b, 0755);
  const std::string name = "tarvo-auth-client-plugin-velden";
  struct Row {
    std::string dirs;
    std::string expected;  // empty: not found
  } rows[] = {
      {a + ", " + b + "/", b + "/" + kLibFile},  // trimmed, no doubled slash
      {a + ",," + b, b + "/" + kLibFile},        // empty item skipped
      {b, b + "/" + kLibFile},
      {a, ""},                                   // never the bare name
      {"", ""},
      {"relative/dir," + b, b + "/" + kLibFile},  // relative items skipped
      {"relative/dir", ""},
  };
  for (const auto& row : rows) {
    auto lib = QvcomDynamicLib::find(row.dirs.c_str(), name.c_str());
    if (row.expected.empty()) {
      EXPECT_EQ(lib, nullptr) << row.dirs;
    } else {
      ASSERT_NE(lib, nullptr) << row.dirs;
      EXPECT_EQ(lib->getPath(), row.expected);
    }
  }
  EXPECT_EQ(QvcomDynamicLib::find(nullptr, name.c_str()), nullptr);
  EXPECT_EQ(QvcomDynamicLib::find(b.c_str(), nullptr), nullptr);
}

TEST(LoaderFind, UnsafeFilesAreNotLoaded) {
  const std::string dir = privateDir();
  for (mode_t mode : {mode_t{0775}, mode_t{0757}}) {
    copyPlugin(dir, mode);
    QvcomDynamicLib lib(dir + "/" + kLibFile);
    EXPECT_FALSE(lib.load()) << std::oct << mode;
  }
  // A link is not followed.
  const std::string other = privateDir();
  copyPlugin(other, 0755);
  ::unlink((dir + "/" + kLibFile).c_str());
  ASSERT_EQ(::symlink((other + "/" + kLibFile).c_str(), (dir + "/" + kLibFile).c_str()), 0);
  EXPECT_FALSE(QvcomDynamicLib(dir + "/" + kLibFile).load());
  EXPECT_EQ(QvcomDynamicLib(dir + "/" + kLibFile).bind<void(void*)>("qvo_cauth_stop"), nullptr);
}

// ---- working plugin ----

class VeldenWorking : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QvauthClientHandleCtx::setIpv4Lookup(&fixedPluginIp);
    fake = new FakeAuthService();
    fake->setInitAuthHandler([](const qvtest::AuthCall&) { return AuthReply{0, {}, std::string("init-ok")}; });
    dir = new std::string(privateDir());
  }
  static void TearDownTestSuite() {
    delete store;
    delete fake;
    delete dir;
    QvauthClientHandleCtx::setIpv4Lookup(nullptr);
  }
  // The store that loaded the plugin (made by the first test that needs it).
  static authsys::System& loaded() {
    if (store == nullptr) {
      copyPlugin(*dir, 0755);
      store = new authsys::System(authsys::makeSystem(
          {{"tarvoauth.rpc.address", fake->addresses()}, {"fs.qvo.plugin.dir", *dir}}, "vos://bucket/"));
    }
    return *store;
  }
  static std::shared_ptr<QvauthStoreContext> context() {
    return std::dynamic_pointer_cast<QvauthStoreContext>(loaded().store->getStoreContext());
  }
  static VeldenRecord& record() {
    auto* r = recordOf(*dir);
    EXPECT_NE(r, nullptr);
    return *r;
  }

  static FakeAuthService* fake;
  static std::string* dir;
  static authsys::System* store;
};

FakeAuthService* VeldenWorking::fake = nullptr;
std::string* VeldenWorking::dir = nullptr;
authsys::System* VeldenWorking::store = nullptr;

// Runs before any successful init: the refusals leave the plugin not initialised.
TEST_F(VeldenWorking, A_RefusalsBeforeLoading) {
  auto plugin = QvauthClientPlugin::getInstance();
  struct Row {
    std::string dir;
    std::string message;
  } rows[] = {
      {"", "plugin lib path is empty."},
      {"relative/plugins", "Failed to find dynamic lib: tarvo-auth-client-plugin-velden"},
      {privateDir(), "Failed to find dynamic lib: tarvo-auth-client-plugin-velden"},
  };
  for (const auto& row : rows) {
    auto ctx = pluginCtx();
    auto options = pluginOptions(row.dir);
    plugin->init(ctx, options);
    EXPECT_EQ(ctx->getErrCode(), 4120) << row.dir;
    EXPECT_EQ(msgOf(ctx), row.message);
  }
  const std::string writable = privateDir();
  copyPlugin(writable, 0775);
  auto ctx = pluginCtx();
  auto options = pluginOptions(writable);
  plugin->init(ctx, options);
  EXPECT_EQ(msgOf(ctx), "Failed to load dynamic lib: tarvo-auth-client-plugin-velden");
  EXPECT_FALSE(plugin->isInited());

  auto request = std::make_shared<QvoInitAuthRequest>();
  std::shared_ptr<QvoInitAuthResult> result;
  auto callCtx = pluginCtx();
  plugin->initAuth(callCtx, request, result);
  EXPECT_EQ(callCtx->getErrCode(), 4120);
  EXPECT_EQ(msgOf(callCtx), "TarvoAuth client plugin is not inited!");
}

TEST_F(VeldenWorking, B_StoreInitLoadsThePluginOnceWithItsOptions) {
  auto& s = loaded();
  ASSERT_TRUE(s.ctx->isOk()) << msgOf(s.ctx);
  EXPECT_TRUE(QvauthClientPlugin::getInstance()->isInited());
  auto& r = record();
  EXPECT_EQ(r.initCalls, 1);
  EXPECT_EQ(r.pluginDir, *dir);
  EXPECT_EQ(r.programName, "tarvoauth-client-plugin-velden");
  // The shared default log directory becomes a private one of the user.
  const std::string logDir = "/tmp/tarvoauth-log-" + std::to_string(::geteuid()) + "/";
  EXPECT_EQ(r.logDir, logDir);
  struct stat st {};
  ASSERT_EQ(::lstat(logDir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A second init does nothing and leaves the context alone.
  auto ctx = pluginCtx();
  ctx->setError(77, "kept");
  auto options = pluginOptions("");
  QvauthClientPlugin::getInstance()->init(ctx, options);
  EXPECT_EQ(ctx->getErrCode(), 77);
  EXPECT_EQ(record().initCalls, 1);
  auto again = authsys::makeSystem({{"tarvoauth.rpc.address", fake->addresses()}, {"fs.qvo.plugin.dir", *dir}});
  EXPECT_TRUE(again.ctx->isOk());
  EXPECT_EQ(record().initCalls, 1);
}

TEST_F(VeldenWorking, C_KerberosTakesThePluginRoad) {
  fake->clearLog();
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto previous = std::make_shared<QvoAuthCredentials>(vstr("AK-old"), vstr("SK-old"), vstr("T-old"));
  auto creds =
      QvauthRangerProviderUtils::getSecurityToken(context(), ctx, tokenOptions(props("alice", "KERBEROS")), previous, true);
  ASSERT_NE(creds, nullptr) << msgOf(ctx);
  EXPECT_EQ(*creds->getAccessKeyId(), "AK-velden-alice");
  EXPECT_EQ(*creds->getAccessKeySecret(), "SK-velden");
  EXPECT_EQ(*creds->getSecurityToken(), "TOKEN-velden");
  auto& r = record();
  EXPECT_EQ(r.loginUser, "alice");
  EXPECT_EQ(r.loginMethod, "KERBEROS");
  EXPECT_EQ(r.tokenUser, "alice");
  EXPECT_EQ(r.tokenMethod, "KERBEROS");
  EXPECT_EQ(r.tokenPath, "vos://bucket/k");
  EXPECT_EQ(r.tokenActionType, 5);
  EXPECT_TRUE(r.tokenForce);
  EXPECT_TRUE(r.tokenHadOld);
  EXPECT_EQ(r.oldAccessKeyId, "AK-old");
  EXPECT_EQ(r.tokenClientIp, "10.7.7.7");
  EXPECT_TRUE(fake->log(0).empty());

  // A failed login does not stop the token request.
  const int tokens = r.getAuthTokenCalls;
  auto refused = std::make_shared<QvoHandleCtx>();
  auto viaRefused =
      QvauthRangerProviderUtils::getSecurityToken(context(), refused, tokenOptions(props("refused", "KERBEROS")), nullptr, false);
  ASSERT_NE(viaRefused, nullptr) << msgOf(refused);
  EXPECT_TRUE(refused->isOk());
  EXPECT_EQ(record().getAuthTokenCalls, tokens + 1);
  EXPECT_FALSE(record().tokenHadOld);

  // "kerberos" in lower case goes to the servers.
  auto lower = std::make_shared<QvoHandleCtx>();
  auto viaServers =
      QvauthRangerProviderUtils::getSecurityToken(context(), lower, tokenOptions(props("bob", "kerberos")), nullptr, false);
  ASSERT_NE(viaServers, nullptr) << msgOf(lower);
  EXPECT_EQ(*viaServers->getAccessKeyId(), fake->lastToken("bob")->accessKeyId);
  EXPECT_EQ(record().getAuthTokenCalls, tokens + 1);
}

TEST_F(VeldenWorking, D_PluginSendsThroughItsHandleContext) {
  fake->clearLog();
  auto ctx = std::make_shared<QvoHandleCtx>();
  ASSERT_NE(QvauthRangerProviderUtils::getSecurityToken(context(), ctx, tokenOptions(props("sender", "KERBEROS")),
                                                        nullptr, false),
            nullptr);
  EXPECT_EQ(record().sendCode, 0) << record().sendMessage;
  EXPECT_EQ(record().sendReply, "init-ok");
  auto log = fake->log(0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, qvtest::kAuthInitAuthId);
  EXPECT_EQ(log[0].message, "velden-hello");
  EXPECT_EQ(log[0].header.username, "sender");
  EXPECT_EQ(log[0].header.authMethod, "KERBEROS");
  EXPECT_EQ(log[0].header.actionPath, "vos://bucket/k");
}

TEST_F(VeldenWorking, E_MissingPropertiesInOrderAndActionTypeParsing) {
  struct Missing {
    std::map<std::string, std::string> props;
    std::string message;
  } missing[] = {
      {{}, "QvauthRangerProviderConstants::USER_KEY not provided"},
      {{{"user", "u"}, {"path", ""}}, "QvauthRangerProviderConstants::AUTH_METHOD_KEY not provided"},
      {{{"user", "u"}, {"auth.method", "KERBEROS"}, {"path", ""}}, "QvauthRangerProviderConstants::PATH_KEY not provided"},
      {{{"user", "u"}, {"auth.method", "KERBEROS"}, {"path", "vos://b/k"}},
       "QvauthRangerProviderConstants::ACTION_TYPE not provided"},
      {{{"user", "u"}, {"auth.method", "KERBEROS"}, {"path", "vos://b/k"}, {"action.type", ""}},
       "QvauthRangerProviderConstants::ACTION_TYPE not provided"},
  };
  for (const auto& row : missing) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(QvauthRangerProviderUtils::getSecurityToken(context(), ctx, tokenOptions(row.props), nullptr, false),
              nullptr);
    EXPECT_EQ(ctx->getErrCode(), 5002);
    EXPECT_EQ(msgOf(ctx), row.message);
  }
  auto noProps = std::make_shared<QvoAuthStsCredentialsProviderOptions>(vstr("provider://TARVO_RANGER_ROLE"), vstr("JSON"));
  auto ctx = std::make_shared<QvoHandleCtx>();
  QvauthRangerProviderUtils::getSecurityToken(context(), ctx, noProps, nullptr, false);
  EXPECT_EQ(msgOf(ctx), "property is nullptr");
  QvauthRangerProviderUtils::getSecurityToken(context(), ctx, nullptr, nullptr, false);
  EXPECT_EQ(msgOf(ctx), "provider is nullptr");

  struct Parse {
    const char* text;
    int expected;  // -999: refused
  } parses[] = {{"7", 7}, {" 7", 7}, {"+7", 7}, {"-3", -3}, {"7abc", 7}, {"abc", -999}, {"99999999999", -999}};
  for (const auto& row : parses) {
    auto c = std::make_shared<QvoHandleCtx>();
    auto creds = QvauthRangerProviderUtils::getSecurityToken(context(), c, tokenOptions(props("p", "KERBEROS", row.text)),
                                                             nullptr, false);
    if (row.expected == -999) {
      EXPECT_EQ(creds, nullptr) << row.text;
      EXPECT_EQ(c->getErrCode(), 5002);
      EXPECT_EQ(msgOf(c), "Access data corrupted");
    } else {
      ASSERT_NE(creds, nullptr) << row.text << " " << msgOf(c);
      EXPECT_EQ(record().tokenActionType, row.expected) << row.text;
    }
  }
}

TEST_F(VeldenWorking, F_ServerRoadTokensAndEmptyKeys) {
  fake->clearLog();
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto first = QvauthRangerProviderUtils::getSecurityToken(context(), ctx, tokenOptions(props("tom", "SIMPLE")), nullptr, false);
  ASSERT_NE(first, nullptr) << msgOf(ctx);
  auto again = QvauthRangerProviderUtils::getSecurityToken(context(), ctx, tokenOptions(props("tom", "SIMPLE")), first, true);
  ASSERT_NE(again, nullptr) << msgOf(ctx);
  EXPECT_NE(*again->getAccessKeyId(), *first->getAccessKeyId());
  auto log = fake->log(0);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_FALSE(log[0].oldTokenSent);
  EXPECT_FALSE(log[0].forceUpdate);
  EXPECT_TRUE(log[1].oldTokenSent);
  EXPECT_TRUE(log[1].oldTokenMatched);
  EXPECT_TRUE(log[1].forceUpdate);
  EXPECT_EQ(log[1].tokenActionType, 5);
  EXPECT_EQ(log[1].header.username, "tom");

  for (const char* which : {"id", "secret"}) {
    fake->setReplyOverride(qvtest::kAuthGetSecurityTokenId, [which](const qvtest::AuthCall&) {
      flatbuffers::FlatBufferBuilder b;
      auto id = b.CreateString(std::string(which) == "id" ? "" : "AK-x");
      auto sk = b.CreateString(std::string(which) == "id" ? "SK-x" : "");
      auto tk = b.CreateString("T-x");
      qvauth::fb::QvoxGetAuthTokenReplyBuilder t(b);
      t.add_accessKeyId(id);
      t.add_accessKeySecret(sk);
      t.add_securityToken(tk);
      b.Finish(t.Finish());
      return AuthReply{0, {}, std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize())};
    });
    auto c = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(QvauthRangerProviderUtils::getSecurityToken(context(), c, tokenOptions(props("tom", "SIMPLE")), nullptr, false),
              nullptr);
    EXPECT_EQ(c->getErrCode(), 5002);
    EXPECT_EQ(msgOf(c).rfind("GetAuthToken failed with none ak :  sessionId <null> ak ", 0), 0u) << msgOf(c);
    EXPECT_EQ(msgOf(c).find("SK-x"), std::string::npos);
  }
  fake->setReplyOverride(qvtest::kAuthGetSecurityTokenId, nullptr);
}

TEST_F(VeldenWorking, G_Registration) {
  auto sts = [](const char* endpoint) {
    return std::make_shared<QvoAuthStsCredentialsProviderOptions>(endpoint ? vstr(endpoint) : nullptr, vstr("JSON"));
  };
  struct Row {
    std::shared_ptr<QvoAuthCredentialsProviderOptions> options;
    int code;
    std::string message;
  } rows[] = {
      {nullptr, 11002, "credential provider info is empty"},
      {sts(nullptr), 11002, "credential provider endpoint is empty."},
      {sts(""), 11002, "credential provider endpoint is empty."},
      {sts("provider://TARVO_RANGER_ROLE?user=a&path=b"), 0, ""},
      {sts("provider://provider://TARVO_RANGER_ROLE"), 0, ""},
      {sts("xx provider://TARVO_RANGER_ROLE"), 14001, "The plugin name is not equal to TARVO_RANGER_ROLE"},
      {sts("secrets:///etc/keys"), 0, ""},
      {sts("provider://TARVO_RANGER_ROLE_X"), 14001, "The plugin name is not equal to TARVO_RANGER_ROLE"},
      {sts("provider://OTHER"), 14001, "The plugin name is not equal to TARVO_RANGER_ROLE"},
  };
  for (const auto& row : rows) {
    auto outcome = QvauthRangerProviderUtils::init(context(), row.options);
    EXPECT_EQ(outcome->getErrCode(), row.code) << row.message;
    if (row.code != 0) {
      EXPECT_EQ(msgOf(outcome), row.message);
    }
  }
  EXPECT_TRUE(QvauthRangerProviderUtils::isGetSecurityToken(vstr("provider://TARVO_RANGER_ROLE")));
  EXPECT_TRUE(QvauthRangerProviderUtils::isGetSecurityToken(vstr("provider://TARVO_RANGER_ROLE_X?a=b")));
  EXPECT_FALSE(QvauthRangerProviderUtils::isGetSecurityToken(vstr("xx provider://TARVO_RANGER_ROLE")));
  EXPECT_FALSE(QvauthRangerProviderUtils::isGetSecurityToken(vstr("")));
  EXPECT_FALSE(QvauthRangerProviderUtils::isGetSecurityToken(nullptr));
}

// ---- a library without one entry point ----

TEST(VeldenMissing, BindingFailsAndCallsAreRefused) {
  const std::string dir = privateDir();
  copyPlugin(dir, 0755);
  FakeAuthService fake;
  auto s = authsys::makeSystem({{"tarvoauth.rpc.address", fake.addresses()}, {"fs.qvo.plugin.dir", dir}});
  EXPECT_EQ(s.ctx->getErrCode(), 4120);
  EXPECT_EQ(msgOf(s.ctx), "failed to bind all api for TarvoAuth client plugin");
  EXPECT_FALSE(QvauthClientPlugin::getInstance()->isInited());
  EXPECT_EQ(recordOf(dir)->initCalls, 0);
  auto ctx = pluginCtx();
  auto request = std::make_shared<QvoGetAuthTokenRequest>();
  std::shared_ptr<QvoGetAuthTokenResult> result;
  QvauthClientPlugin::getInstance()->getAuthToken(ctx, request, result);
  EXPECT_EQ(msgOf(ctx), "TarvoAuth client plugin is not inited!");
  QvauthClientPlugin::getInstance()->destroy(ctx);
  EXPECT_EQ(msgOf(ctx), "TarvoAuth client plugin is not inited!");
}

// ---- a library whose init refuses ----

TEST(VeldenInitFail, TheStoreFailsWithThePluginsStatus) {
  const std::string dir = privateDir();
  copyPlugin(dir, 0755);
  FakeAuthService fake;
  auto s = authsys::makeSystem({{"tarvoauth.rpc.address", fake.addresses()}, {"fs.qvo.plugin.dir", dir}});
  EXPECT_EQ(s.ctx->getErrCode(), 4120);
  EXPECT_EQ(msgOf(s.ctx), "velden init refused");
  EXPECT_FALSE(s.store->isInitialized());
  EXPECT_FALSE(QvauthClientPlugin::getInstance()->isInited());
  // A later init tries again.
  auto again = authsys::makeSystem({{"tarvoauth.rpc.address", fake.addresses()}, {"fs.qvo.plugin.dir", dir}});
  EXPECT_EQ(recordOf(dir)->initCalls, 2);
}

// ---- a library that leaves its result slots empty ----

TEST(VeldenNullSlot, ResultsStayAsTheyWere) {
  const std::string dir = privateDir();
  copyPlugin(dir, 0755);
  FakeAuthService fake;
  auto s = authsys::makeSystem({{"tarvoauth.rpc.address", fake.addresses()}, {"fs.qvo.plugin.dir", dir}});
  ASSERT_TRUE(s.ctx->isOk()) << msgOf(s.ctx);
  auto plugin = QvauthClientPlugin::getInstance();
  auto kept = std::make_shared<QvoInitAuthResult>();
  std::shared_ptr<QvoInitAuthResult> result = kept;
  auto request = std::make_shared<QvoInitAuthRequest>();
  auto ctx = pluginCtx();
  plugin->initAuth(ctx, request, result);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(result, kept);
  EXPECT_EQ(*ctx->getSessionId(), "velden-session");

  auto context = std::dynamic_pointer_cast<QvauthStoreContext>(s.store->getStoreContext());
  auto c = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(QvauthRangerProviderUtils::getSecurityToken(context, c, tokenOptions(props("n", "KERBEROS")), nullptr, false),
            nullptr);
  EXPECT_EQ(c->getErrCode(), 5002);
  EXPECT_EQ(msgOf(c), "Get security token failed, token is nullptr.");
}

// ---- a library handing out credentials without an access key id ----

TEST(VeldenEmptyAk, FailsFinallyWithoutRetries) {
  const std::string dir = privateDir();
  copyPlugin(dir, 0755);
  FakeAuthService fake;
  auto s = authsys::makeSystem({{"tarvoauth.rpc.address", fake.addresses()}, {"fs.qvo.plugin.dir", dir}});
  ASSERT_TRUE(s.ctx->isOk()) << msgOf(s.ctx);
  auto context = std::dynamic_pointer_cast<QvauthStoreContext>(s.store->getStoreContext());
  auto c = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(QvauthRangerProviderUtils::getSecurityToken(context, c, tokenOptions(props("e", "KERBEROS")), nullptr, false),
            nullptr);
  EXPECT_EQ(c->getErrCode(), 5002);
  EXPECT_EQ(msgOf(c), "Get invalid sts token, maybe data corruption.");

  // Through the credential service: 5002 ends its attempts after the first.
  const int before = recordOf(dir)->getAuthTokenCalls;
  auto service = QvoStoreCore::getInstance().getCloudAuthService();
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = service->getCredentialProvider(ctx, tokenOptions(props("e2", "KERBEROS")));
  EXPECT_EQ(provider, nullptr);
  EXPECT_EQ(ctx->getErrCode(), 5002);
  EXPECT_EQ(recordOf(dir)->getAuthTokenCalls, before + 1);
}

// ---- provider mode with an expiry from the plugin (a process of its own) ----

// A Kerberos user's allow comes through the plugin; when the plugin's credentials carry an expiry,
// that expiry (not the recheck setting) bounds how long the cached allow serves.
TEST(MendVeldenExpiry, APluginsExpiryBoundsTheCachedAllow) {
  QvauthClientHandleCtx::setIpv4Lookup(&fixedPluginIp);
  std::atomic<int64_t> now{1700000000000};  // 2023-11-14T22:13:20Z
  QvoAuthStsCredentialsProvider::setClock([&now] { return now.load(); });
  FakeAuthService fake;
  const std::string dir = privateDir();
  copyPlugin(dir, 0755);
  auto loader = authsys::makeSystem({{"tarvoauth.rpc.address", fake.addresses()}, {"fs.qvo.plugin.dir", dir}});
  ASSERT_TRUE(loader.ctx->isOk()) << msgOf(loader.ctx);
  VeldenRecord* record = recordOf(dir);
  ASSERT_NE(record, nullptr);
  record->tokenExpiration = "2023-11-14T22:23:20Z";  // 600 s on

  auto s = authsys::makeSystem({{"tarvoauth.rpc.address", fake.addresses()},
                                {"fs.vos.bucket.pbucket.provider.endpoint", "provider://TARVO_RANGER_ROLE"}},
                               "vos://bucket/", authsys::user("kira", "KERBEROS"));
  ASSERT_TRUE(s.ctx->isOk()) << msgOf(s.ctx);
  ASSERT_TRUE(authsys::check(s.store, "vos://pbucket/k", 1).ctx->isOk());
  EXPECT_EQ(record->tokenUser, "kira");
  record->tokenRefused = true;

  // Past the default recheck interval, before the expiry: the allow still serves.
  now = 1700000000000 + 599000;
  auto held = authsys::check(s.store, "vos://pbucket/k", 1);
  EXPECT_TRUE(held.ctx->isOk()) << held.message();
  // At the expiry the plugin is asked again, and its refusal ends the allow.
  now = 1700000000000 + 600000;
  const int calls = record->getAuthTokenCalls;
  auto refused = authsys::check(s.store, "vos://pbucket/k", 1);
  EXPECT_EQ(refused.code(), 5002);
  EXPECT_NE(refused.message().find("velden token refused"), std::string::npos) << refused.message();
  EXPECT_GT(record->getAuthTokenCalls, calls);
  // Allowed again: the next check passes.
  record->tokenRefused = false;
  record->tokenExpiration = "2023-11-14T22:33:20Z";
  EXPECT_TRUE(authsys::check(s.store, "vos://pbucket/k", 1).ctx->isOk());

  QvoAuthStsCredentialsProvider::setClock(nullptr);
  QvauthClientHandleCtx::setIpv4Lookup(nullptr);
}

}  // namespace
