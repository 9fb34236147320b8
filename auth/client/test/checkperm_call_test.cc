// Permission checks through the authorization store against the fake authorization service:
// verdicts and their statuses, the request as the service received it, failures before any
// contact, and provider mode, where the path's credentials come from this client's own credential
// provider and no check-permission request is sent.
#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include <atomic>

#include "auth/client/qvauth_client_handle_ctx.h"
#include "auth/client/qvauth_ranger_provider.h"
#include "auth/common/qvox_check_perm_protos.h"
#include "authclient_system.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/qvo_auth_credentials.h"
#include "fbs/qvox_check_perm_generated.h"
#include "testing/fake_auth_service.h"

namespace {

using authsys::check;
using authsys::makeSystem;
using qvtest::AuthReply;
using qvtest::FakeAuthService;

// A fixed client address, so the request the service receives can be compared exactly whatever
// machine runs the test.
std::string checkpermIp() { return "10.1.2.3"; }

int countMethod(const std::vector<qvtest::AuthLogEntry>& log, int method) {
  int n = 0;
  for (const auto& e : log) n += e.method == method ? 1 : 0;
  return n;
}

// One fake for the process, shared by every suite: the credential callback stays bound to the
// first store that registered it, and that store reaches this fake.
class CheckPermission : public ::testing::Test {
 public:
  // Creates the shared fake and the registering store before the first test runs and removes them
  // after the last.
  class World : public ::testing::Environment {
   public:
    void SetUp() override {
      // The fake comes first because options() reads its addresses.
      fake = new FakeAuthService();
      registrant = new authsys::System(makeSystem(options(), "vos://bucket/", authsys::user("registrant")));
    }
    void TearDown() override {
      // Reverse order of creation: the store is released while the service it connects to still
      // exists.
      delete registrant;
      delete fake;
    }
  };

 protected:
  // Gives each test an empty log, a default refusal for permission checks and no reply overrides,
  // since the fake is shared. An allowed check therefore has to come from a rule the test adds
  // itself.
  void SetUp() override {
    QvauthClientHandleCtx::setIpv4Lookup(&checkpermIp);
    // The registering store was made outside any test, so a failure there is reported here, before
    // a test can fail for a less obvious reason.
    ASSERT_TRUE(registrant->ctx->isOk()) << *registrant->ctx->getErrMsg();
    fake->clearLog();
    fake->setDefaultVerdict(false, "no rule");
    fake->setReplyOverride(qvtest::kAuthCheckPermissionId, nullptr);
    fake->setReplyOverride(qvtest::kAuthGetSecurityTokenId, nullptr);
  }
  // Takes the address lookup out again, so code running after the fixture does not see the fixed
  // address.
  void TearDown() override { QvauthClientHandleCtx::setIpv4Lookup(nullptr); }

  // The endpoint entry is written under the prefix of "pbucket" alone. Paths in "pbucket" go to
  // the credential provider, while paths in "bucket" are checked by request and answered with the
  // static keys.
  static std::map<std::string, std::string> options() {
    return {{"tarvoauth.rpc.address", fake->addresses()},
            {"fs.vos.accessKeyId", "AKID-static"},
            {"fs.vos.accessKeySecret", "static-secret"},
            {"fs.vos.bucket.pbucket.provider.endpoint", "provider://TARVO_RANGER_ROLE"}};
  }

  static FakeAuthService* fake;
  static authsys::System* registrant;
};

FakeAuthService* CheckPermission::fake = nullptr;
authsys::System* CheckPermission::registrant = nullptr;
::testing::Environment* const checkpermWorld = ::testing::AddGlobalTestEnvironment(new CheckPermission::World);

// An allowed check must leave the status ok, return the static credentials and send exactly one
// request that carries the user, path, address and action type.
TEST_F(CheckPermission, AllowedLeavesTheContextAndHandsOutTheStaticOptions) {
  fake->allow("alice", "vos://bucket/a", 3);
  auto s = makeSystem(options(), "vos://bucket/", authsys::user("alice"));
  ASSERT_TRUE(s.ctx->isOk());
  auto v = check(s.store, "vos://bucket/a", 3);
  EXPECT_TRUE(v.ctx->isOk());
  // Success means a null message, not just an empty one.
  EXPECT_EQ(v.ctx->getErrMsg(), nullptr);
  auto simple = std::dynamic_pointer_cast<QvoAuthSimpleCredentialsProviderOptions>(v.result);
  ASSERT_NE(simple, nullptr);
  EXPECT_EQ(*simple->getCredentials()->getAccessKeyId(), "AKID-static");

  auto log = fake->log(0);
  // Asserted rather than expected, because the lines below index the first entry.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, qvtest::kAuthCheckPermissionId);
  const auto* r = flatbuffers::GetRoot<qvauth::fb::QvoxCheckPermRequest>(log[0].message.data());
  EXPECT_EQ(r->username()->str(), "alice");
  EXPECT_EQ(r->actionPath()->str(), "vos://bucket/a");
  EXPECT_EQ(r->clientIp()->str(), "10.1.2.3");
  EXPECT_EQ(r->actionType(), 3);
}

// A refusal must carry the server's own text without a prefix and return no credentials.
TEST_F(CheckPermission, DeniedIs5002WithTheServersMessageAndNoCredentials) {
  fake->deny("alice", "vos://bucket/secret", 2, "alice may not write here");
  fake->setReplyOverride(qvtest::kAuthCheckPermissionId, nullptr);
  auto s = makeSystem(options(), "vos://bucket/", authsys::user("alice"));
  auto v = check(s.store, "vos://bucket/secret", 2);
  EXPECT_EQ(v.code(), 5002);
  EXPECT_EQ(v.message(), "alice may not write here");
  EXPECT_EQ(v.result, nullptr);

  // A reply without the verdict field denies too, with or without a message.
  for (bool withMessage : {true, false}) {
    fake->setReplyOverride(qvtest::kAuthCheckPermissionId, [withMessage](const qvtest::AuthCall&) {
      flatbuffers::FlatBufferBuilder b;
      flatbuffers::Offset<flatbuffers::String> m;
      // The string is created before the table builder starts, because FlatBuffers does not allow
      // a string to be built while a table is open.
      if (withMessage) m = b.CreateString("verdict missing");
      qvauth::fb::QvoxCheckPermReplyBuilder t(b);
      if (withMessage) t.add_authMessage(m);
      b.Finish(t.Finish());
      return AuthReply{0, {}, std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize())};
    });
    auto absent = check(s.store, "vos://bucket/secret", 2);
    EXPECT_EQ(absent.code(), 5002);
    // Verdict::message prints a null message as "<null>", so this shows that no text is made up
    // when the server sent none.
    EXPECT_EQ(absent.message(), withMessage ? "verdict missing" : "<null>");
    EXPECT_EQ(absent.result, nullptr);
  }
}

// Covers three ways of getting no verdict: a reply that cannot be read, a request that the
// transport reports as failed, and a server that is gone. All of them end in 5000, so none can
// pass for an allow or for a refusal by rule.
TEST_F(CheckPermission, UnreadableOrMissingAnswersAre5000) {
  auto s = makeSystem(options(), "vos://bucket/", authsys::user("alice"));
  fake->setReplyOverride(qvtest::kAuthCheckPermissionId,
                         [](const qvtest::AuthCall&) { return AuthReply{0, {}, std::string("not a table")}; });
  auto garbled = check(s.store, "vos://bucket/a", 1);
  EXPECT_EQ(garbled.code(), 5000);
  EXPECT_EQ(garbled.message(), "Failed to get check permission response.");

  // The request fails in the transport: its text follows the prefix directly.
  fake->setReplyOverride(qvtest::kAuthCheckPermissionId, nullptr);
  // A fake of its own, because the faults and the stop below would otherwise hit the shared
  // service and the store registered with it.
  FakeAuthService lone;
  auto s2 = makeSystem({{"tarvoauth.rpc.address", lone.addresses()}}, "vos://bucket/", authsys::user("alice"));
  ASSERT_TRUE(s2.ctx->isOk());
  // Two refusals are needed: one for the direct request and one for the check after it.
  lone.addFault(0, qvtest::AuthFault::rpcError(qvtest::kAuthRequestRefused, "refused by test"), 2);
  // Sends the same kind of request without the check around it, to learn the transport's error
  // text. The expected message is then built from that text instead of being spelled out.
  QvauthClientHandleCtx direct(std::dynamic_pointer_cast<QvauthStoreContext>(s2.store->getStoreContext()),
                               authsys::user("alice"), std::make_shared<std::string>("vos://bucket/a"), 1);
  std::shared_ptr<std::string> reply;
  QvoxCheckPermRequestProto payload;
  payload.setUsername(std::make_shared<std::string>("alice"));
  direct.sendAuthRequest(QvauthClientHandleCtx::kCheckPermission, payload.encode(), reply);
  ASSERT_FALSE(direct.isOk());
  auto v = check(s2.store, "vos://bucket/a", 1);
  EXPECT_EQ(v.code(), 5000);
  EXPECT_EQ(v.message(), "checkPerm sendAuthRequest failed" + *direct.getErrMsg());
  EXPECT_NE(v.message().find("refused by test"), std::string::npos);
  // Nothing answers at all.
  lone.stop(0);
  auto gone = check(s2.store, "vos://bucket/a", 1);
  EXPECT_EQ(gone.code(), 5000);
  // rfind with position 0 tests for a prefix; the rest of the text depends on how the connection
  // failed.
  EXPECT_EQ(gone.message().rfind("checkPerm sendAuthRequest failed[E", 0), 0u) << gone.message();
}

// Runs zero, a negative value and both ends of the int8_t range, so a clamp, a sign change or a
// dropped zero on the way would show.
TEST_F(CheckPermission, ActionTypesZeroAndNegativeGoOnTheWireAsTheyAre) {
  auto s = makeSystem(options(), "vos://bucket/", authsys::user("bob"));
  for (int8_t type : {int8_t{0}, int8_t{-5}, int8_t{-128}, int8_t{127}}) {
    // Cleared in each round, so the log holds just this round's request.
    fake->clearLog();
    fake->allow("bob", "vos://bucket/t", type);
    auto v = check(s.store, "vos://bucket/t", type);
    EXPECT_TRUE(v.ctx->isOk()) << int(type) << " " << v.message();
    auto log = fake->log(0);
    ASSERT_EQ(log.size(), 1u);
    const auto* r = flatbuffers::GetRoot<qvauth::fb::QvoxCheckPermRequest>(log[0].message.data());
    // FlatBuffers normally leaves out a scalar equal to its default, and reading it back would
    // give the same value. Only the presence check shows that the field was really written.
    EXPECT_TRUE(flatbuffers::GetRoot<flatbuffers::Table>(log[0].message.data())
                    ->CheckField(qvauth::fb::QvoxCheckPermRequest::VT_ACTIONTYPE))
        << int(type);
    EXPECT_EQ(r->actionType(), type);
    EXPECT_EQ(log[0].header.actionType, type);
  }
}

// Malformed paths and a missing path must be refused locally. The log is checked once at the end
// and covers all the checks above it.
TEST_F(CheckPermission, FailuresBeforeAnyContact) {
  auto s = makeSystem(options(), "vos://bucket/", authsys::user("alice"));
  struct Row {
    const char* path;
    int code;
    std::string message;
  } rows[] = {
      {"not a url", 14112, "Url error for the path: not a url"},
      {"vos:///no-bucket", 14112, "Url error for the path: vos:///no-bucket"},
  };
  for (const auto& row : rows) {
    auto v = check(s.store, row.path, 1);
    EXPECT_EQ(v.code(), row.code) << row.path;
    EXPECT_EQ(v.message(), row.message);
  }
  // No path at all.
  auto ctx = s.store->createStoreHandleCtx(nullptr);
  // 4 is the authorization family's slot, written as a number here where the check helper uses the
  // constant.
  auto group = std::dynamic_pointer_cast<QvoAuthOperation>(s.store->getStoreOperation(4));
  auto call = group->checkPermissionCall(ctx, std::make_shared<QvoCheckPermissionOptions>());
  s.store->perform(ctx, call);
  EXPECT_EQ(ctx->getErrCode(), 1001);
  // The text has the "ErrorCode=" prefix that setStatus adds for network codes; the two URL errors
  // above come without it.
  EXPECT_EQ(*ctx->getErrMsg(), "ErrorCode=1001, ErrorMsg: qvauth path is NULL");
  EXPECT_TRUE(fake->log(0).empty());
}

// For a provider bucket the result must be provider options naming the user, path and action type,
// with one token request and no permission check.
TEST_F(CheckPermission, ProviderModeAsksTheProviderAndSendsNoCheck) {
  auto s = makeSystem(options(), "vos://bucket/", authsys::user("carol"));
  auto v = check(s.store, "vos://pbucket/data/x", 4);
  ASSERT_TRUE(v.ctx->isOk()) << v.message();
  auto sts = std::dynamic_pointer_cast<QvoAuthStsCredentialsProviderOptions>(v.result);
  ASSERT_NE(sts, nullptr);
  EXPECT_EQ(sts->getProperties()->getString("user", ""), "carol");
  // The user was made without a method, and the property then holds the literal text "<null>". The
  // empty fallback tells this apart from a property that is absent.
  EXPECT_EQ(sts->getProperties()->getString("auth.method", ""), "<null>");
  EXPECT_EQ(sts->getProperties()->getString("path", ""), "vos://pbucket/data/x");
  EXPECT_EQ(sts->getProperties()->getString("action.type", ""), "4");
  auto log = fake->log(0);
  EXPECT_EQ(countMethod(log, qvtest::kAuthCheckPermissionId), 0);
  // Asserted, so the log cannot be empty when its first entry is read below.
  ASSERT_EQ(countMethod(log, qvtest::kAuthGetSecurityTokenId), 1);
  EXPECT_EQ(log[0].header.username, "carol");
  EXPECT_EQ(log[0].tokenActionType, 4);
}

// A cached provider may answer only the exact question it was made for. If user, path, action type
// or method were left out of the comparison, one caller could receive credentials granted to
// another.
TEST_F(CheckPermission, ProviderModeNeverServesOneCheckWithAnothersProvider) {
  auto carol = makeSystem(options(), "vos://bucket/", authsys::user("carol", "SIMPLE"));
  auto dave = makeSystem(options(), "vos://bucket/", authsys::user("dave", "SIMPLE"));
  auto carolToken = makeSystem(options(), "vos://bucket/", authsys::user("carol", "TOKEN"));
  ASSERT_TRUE(check(carol.store, "vos://pbucket/p", 1).ctx->isOk());
  // The same question again may be served by the cached provider.
  ASSERT_TRUE(check(carol.store, "vos://pbucket/p", 1).ctx->isOk());
  // Two identical checks have run by now and only the first asked the service, so the count is 1.
  const int first = countMethod(fake->log(0), qvtest::kAuthGetSecurityTokenId);
  EXPECT_EQ(first, 1);
  // Each change of user, path, action type or method reaches the provider.
  ASSERT_TRUE(check(dave.store, "vos://pbucket/p", 1).ctx->isOk());
  ASSERT_TRUE(check(carol.store, "vos://pbucket/q", 1).ctx->isOk());
  ASSERT_TRUE(check(carol.store, "vos://pbucket/p", 2).ctx->isOk());
  ASSERT_TRUE(check(carolToken.store, "vos://pbucket/p", 1).ctx->isOk());
  // Each of the four checks above differs from the first in one respect: user, path, action type,
  // then method. None may be served from the cache, so the count goes from 1 to 5.
  EXPECT_EQ(countMethod(fake->log(0), qvtest::kAuthGetSecurityTokenId), first + 4);
}

// A user without a name does not stop init; the refusal comes at the check and before any request
// is sent.
TEST_F(CheckPermission, ProviderModeRefusesANullUserName) {
  auto s = makeSystem(options(), "vos://bucket/", authsys::user(nullptr, "SIMPLE"));
  ASSERT_TRUE(s.ctx->isOk());
  auto v = check(s.store, "vos://pbucket/p", 1);
  EXPECT_EQ(v.code(), 1001);
  EXPECT_EQ(v.message(), "ErrorCode=1001, ErrorMsg: qvauth user name is NULL");
  EXPECT_TRUE(fake->log(0).empty());
}

// A refusal from the token service must reach the caller as 5002 with no result, after a single
// request.
TEST_F(CheckPermission, ProviderModeDenialIsTheProvidersFinalStatus) {
  fake->setReplyOverride(qvtest::kAuthGetSecurityTokenId, [](const qvtest::AuthCall&) {
    return AuthReply{qvtest::kAuthRequestRefused, "user not allowed", std::nullopt};
  });
  auto s = makeSystem(options(), "vos://bucket/", authsys::user("erin"));
  auto v = check(s.store, "vos://pbucket/p", 1);
  EXPECT_EQ(v.code(), 5002);
  EXPECT_EQ(v.message().rfind("getAuthToken failed, ", 0), 0u) << v.message();
  EXPECT_EQ(v.result, nullptr);
  // 5002 ends the credential service's attempts at once.
  EXPECT_EQ(countMethod(fake->log(0), qvtest::kAuthGetSecurityTokenId), 1);
}

// Provider mode serves an allow from the cached provider only for a bounded time (the provider
// clock is a test's): the service is asked again once it has passed, and a withdrawn permission
// is then refused.
class MendProviderRecheck : public CheckPermission {
 protected:
  void SetUp() override {
    // The base fixture comes first and checks the shared store; the test clock is installed after
    // that.
    CheckPermission::SetUp();
    // The lambda refers to this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    QvoAuthStsCredentialsProvider::setClock([this] { return now.load(); });
  }
  void TearDown() override {
    QvoAuthStsCredentialsProvider::setClock(nullptr);
    CheckPermission::TearDown();
  }
  // Counts since the last clearLog, which SetUp calls, so the tests compare differences from a
  // saved count.
  static int tokenRequests() { return countMethod(fake->log(0), qvtest::kAuthGetSecurityTokenId); }

  // The provider's time in milliseconds. It moves only when a test sets it, so the limits can be
  // hit exactly; being atomic, it can be read from another thread while the test changes it.
  std::atomic<int64_t> now{1700000000000};
};

// Walks each setting through one cycle: allowed, withdrawn but still cached, refused once due,
// then granted again. The default of 300 seconds gives 300000 ms, "10" gives 10000 and "0" gives
// 0. Each row has its own user, so no row finds an allow cached by another.
TEST_F(MendProviderRecheck, AWithdrawnPermissionIsRefusedOnceTheAllowIsDue) {
  struct Row {
    const char* user;
    const char* setting;  // null: the default
    int64_t boundMillis;
  } rows[] = {{"greta", nullptr, 300000}, {"hanne", "10", 10000}, {"ivo", "0", 0}};
  const std::string path = "vos://pbucket/withdrawn";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.user);
    auto settings = options();
    if (row.setting != nullptr) settings["tarvoauth.provider.recheck.seconds"] = row.setting;
    auto s = makeSystem(settings, "vos://bucket/", authsys::user(row.user));
    ASSERT_TRUE(s.ctx->isOk());
    const int64_t start = now.load();
    ASSERT_TRUE(check(s.store, path, 1).ctx->isOk());
    const int asked = tokenRequests();
    // The rule changes only after the allow has been cached; from here on, a pass can come only
    // from the cache.
    fake->deny(row.user, path, 1, "permission withdrawn");

    // Within the bound the cached allow serves, the service is not asked.
    now = start + row.boundMillis;
    EXPECT_TRUE(check(s.store, path, 1).ctx->isOk());
    EXPECT_EQ(tokenRequests(), asked);

    now = start + row.boundMillis + 1;
    auto refused = check(s.store, path, 1);
    EXPECT_EQ(refused.code(), 5002);
    EXPECT_NE(refused.message().find("permission withdrawn"), std::string::npos) << refused.message();
    EXPECT_EQ(refused.result, nullptr);
    EXPECT_EQ(tokenRequests(), asked + 1);
    // A refusal is not cached: the next check asks again and is refused again.
    EXPECT_EQ(check(s.store, path, 1).code(), 5002);
    // The clock has not moved since the first refusal, so the second request shows that the
    // refusal itself was not kept.
    EXPECT_EQ(tokenRequests(), asked + 2);

    // Granted again, the next check passes and its allow is cached afresh.
    fake->allow(row.user, path, 1);
    EXPECT_TRUE(check(s.store, path, 1).ctx->isOk());
    EXPECT_EQ(tokenRequests(), asked + 3);
    if (row.boundMillis > 0) {
      EXPECT_TRUE(check(s.store, path, 1).ctx->isOk());
      EXPECT_EQ(tokenRequests(), asked + 3);
    }
  }
}

// The option's range check accepts 0 and above, so -1 fails while the settings are loaded. The
// store reports 1008 and never gets as far as a check.
TEST_F(MendProviderRecheck, ANegativeIntervalIsRefusedAtInit) {
  auto settings = options();
  settings["tarvoauth.provider.recheck.seconds"] = "-1";
  auto s = makeSystem(settings, "vos://bucket/", authsys::user("jo"));
  EXPECT_EQ(s.ctx->getErrCode(), 1008);
}

}  // namespace
