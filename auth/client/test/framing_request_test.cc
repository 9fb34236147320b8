// Request framing as the fake service received it: the envelope's method and call id bytes, every
// request-header field, user and method sources, empty paths, a missing host address, failures
// and their statuses, and no secret in any log line or status at verbosity 99.
#include <gtest/gtest.h>

#include <atomic>

#include <flatbuffers/flatbuffers.h>

#include "auth/client/qvauth_client_call_base.h"
#include "auth/client/qvauth_client_handle_ctx.h"
#include "auth/common/qvauth_common_util.h"
#include "auth/common/qvox_auth_token_protos.h"
#include "authclient_store.h"
#include "fbs/qvox_auth_token_generated.h"
#include "fbs/qvox_check_perm_generated.h"
#include "testing/fake_auth_service.h"
#include "testing/flatc_json.h"
#include "testing/log_capture.h"

namespace {

using authtest::startStore;
using authtest::text;
using qvtest::AuthReply;
using qvtest::FakeAuthService;

std::string checkPermPayload(const char* user, const char* path, int actionType) {
  flatbuffers::FlatBufferBuilder b;
  const auto u = b.CreateString(user);
  const auto p = b.CreateString(path);
  b.Finish(qvauth::fb::CreateQvoxCheckPermRequest(b, u, p, actionType));
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

std::string tokenPayload(const char* user, std::shared_ptr<std::string> oldToken, bool force) {
  QvoxGetAuthTokenRequestProto r;
  r.setUsername(text(user));
  r.setActionPath(text("vos://bucket/k"));
  r.setForceUpdate(force);
  if (oldToken) r.setOldTokenData(std::move(oldToken));
  return *r.encode();
}

std::string varint(uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

std::string headerJson(const std::string& bytes) {
  return qvtest::flatcJson(QVAUTH_FLATC, std::string(QVAUTH_FBS_DIR) + "/qvauth_request.fbs", bytes,
                           "qvauth.fb.QvauthRequestHeader");
}

std::string fixedIp() { return "10.9.8.7"; }
std::string noIp() { return ""; }

std::atomic<int> framingIpLookups{0};
std::string countedIp() {
  ++framingIpLookups;
  return "10.1.2.3";
}
std::string countedNoIp() {
  ++framingIpLookups;
  return "";
}

class FramingRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    QvauthClientHandleCtx::setIpv4Lookup(&fixedIp);
    fake.setInitAuthHandler([](const qvtest::AuthCall&) { return AuthReply{0, {}, std::string("init-ok")}; });
    store = startStore({{"tarvoauth.rpc.address", fake.addresses()}});
    ASSERT_TRUE(store.ctx->isOk());
  }
  void TearDown() override {
    QvauthClientHandleCtx::setIpv4Lookup(nullptr);
    QvauthCommonUtil::setPasswdLookup(nullptr);
  }

  FakeAuthService fake;
  authtest::StartedStore store;
};

TEST_F(FramingRequest, EachKindGoesOutWithItsMethodCallIdAndFullHeader) {
  struct Row {
    int32_t kind;
    int method;
    std::string payload;
    const char* envelopeBytes;
  };
  const std::vector<Row> rows = {
      {1, 4200, "opaque", "\x08\xE8\x20"},
      {2, 4201, checkPermPayload("alice", "vos://bucket/k", 3), "\x08\xE9\x20"},
      {3, 4202, tokenPayload("alice", nullptr, false), "\x08\xEA\x20"},
  };
  auto user = std::make_shared<QvoLoginUser>(text("alice"), text("KERBEROS"));
  for (const Row& r : rows) {
    fake.clearLog();
    QvauthClientHandleCtx h(store.context, user, text("vos://bucket/k"), 3);
    std::shared_ptr<std::string> reply;
    h.sendAuthRequest(r.kind, std::make_shared<std::string>(r.payload), reply);
    ASSERT_TRUE(h.isOk()) << r.kind << " " << *h.getErrMsg();
    ASSERT_NE(reply, nullptr);
    const auto log = fake.log(0);
    ASSERT_EQ(log.size(), 1u);
    const qvtest::AuthLogEntry& e = log[0];
    EXPECT_EQ(e.refusal, "");
    EXPECT_EQ(e.method, r.method);
    ASSERT_TRUE(e.callId.has_value());
    EXPECT_EQ(e.payload, std::string(r.envelopeBytes, 3) + "\x10" + varint(*e.callId));
    EXPECT_EQ(e.message, r.payload);
    EXPECT_EQ(headerJson(e.headerBytes),
              "{\"username\":\"alice\",\"ip\":\"10.9.8.7\",\"nsConnectorPtr\":0,\"enableHttps\":false,"
              "\"retryCount\":-1,\"timeout\":-1,\"connectionTimeout\":-1,\"authMethod\":\"KERBEROS\","
              "\"actionPath\":\"vos://bucket/k\",\"actionType\":3}");
    EXPECT_FALSE(e.header.credentials || e.header.endpoint || e.header.authToken || e.header.userRequestHeaders);
  }
}

TEST_F(FramingRequest, UnknownKindsSendNothing) {
  for (int32_t kind : {0, 4, -1}) {
    QvauthClientHandleCtx h(store.context, nullptr, text("vos://bucket/k"), 1);
    h.setError(77, "before");
    auto reply = text("kept");
    h.sendAuthRequest(kind, text("x"), reply);
    EXPECT_EQ(h.getErrCode(), 77);
    EXPECT_EQ(*reply, "kept");
  }
  EXPECT_TRUE(fake.log(0).empty());
}

TEST_F(FramingRequest, UserAndMethodSources) {
  const std::string local = *QvauthCommonUtil::getLocalUser();
  struct Row {
    std::shared_ptr<QvoLoginUser> user;
    std::string username;
    std::string method;
  };
  const std::vector<Row> rows = {
      {nullptr, local, "SIMPLE"},
      {std::make_shared<QvoLoginUser>(text(""), text("KERBEROS")), local, "KERBEROS"},
      {std::make_shared<QvoLoginUser>(text("bob"), nullptr), "bob", "SIMPLE"},
      {std::make_shared<QvoLoginUser>(text("bob"), text("")), "bob", "SIMPLE"},
      {std::make_shared<QvoLoginUser>(nullptr, text("TOKEN")), local, "TOKEN"},
  };
  for (const Row& r : rows) {
    fake.clearLog();
    QvauthClientHandleCtx h(store.context, r.user, text("vos://bucket/k"), 1);
    std::shared_ptr<std::string> reply;
    h.sendAuthRequest(1, text("x"), reply);
    ASSERT_TRUE(h.isOk());
    ASSERT_EQ(fake.log(0).size(), 1u);
    EXPECT_EQ(fake.log(0)[0].header.username, r.username);
    EXPECT_EQ(fake.log(0)[0].header.authMethod, r.method);
  }
}

TEST_F(FramingRequest, ContextOfTheStoreAloneAndMissingHostAddress) {
  QvauthClientHandleCtx::setIpv4Lookup(&noIp);
  qvo::testing::LogCapture log;
  QvauthClientHandleCtx h(store.context);
  std::shared_ptr<std::string> reply;
  h.sendAuthRequest(1, text("x"), reply);
  ASSERT_TRUE(h.isOk());
  EXPECT_EQ(*reply, "init-ok");
  ASSERT_EQ(fake.log(0).size(), 1u);
  const qvtest::AuthHeaderFields header = fake.log(0)[0].header;
  EXPECT_EQ(header.actionPath, std::string());
  EXPECT_EQ(header.actionType, 0);
  EXPECT_EQ(header.ip, std::string());
  EXPECT_TRUE(log.contains("Cannot get the path."));
  EXPECT_TRUE(log.contains("Cannot get my IP address."));

  fake.clearLog();
  QvauthClientHandleCtx nullPath(store.context, nullptr, nullptr, 2);
  nullPath.sendAuthRequest(1, text("x"), reply);
  ASSERT_EQ(fake.log(0).size(), 1u);
  EXPECT_FALSE(fake.log(0)[0].header.actionPath.has_value());
  EXPECT_EQ(fake.log(0)[0].header.actionType, 2);
}

// The host address is looked up once for many requests; an empty answer is asked again, and a
// new look-up function is used at once.
TEST_F(FramingRequest, HostAddressIsKeptButAMissingOneIsAskedAgain) {
  struct Row {
    QvauthClientHandleCtx::Ipv4Lookup lookup;
    const char* ip;
    int lookups;  // for three requests
  };
  const Row rows[] = {{&countedIp, "10.1.2.3", 1}, {&countedNoIp, "", 3}, {&countedIp, "10.1.2.3", 1}};
  for (const auto& r : rows) {
    QvauthClientHandleCtx::setIpv4Lookup(r.lookup);
    framingIpLookups = 0;
    fake.clearLog();
    for (int i = 0; i < 3; ++i) {
      QvauthClientHandleCtx h(store.context, nullptr, text("vos://bucket/k"), 1);
      std::shared_ptr<std::string> reply;
      h.sendAuthRequest(1, text("x"), reply);
      ASSERT_TRUE(h.isOk());
    }
    ASSERT_EQ(fake.log(0).size(), 3u);
    for (const auto& call : fake.log(0)) EXPECT_EQ(call.header.ip, std::string(r.ip));
    EXPECT_EQ(framingIpLookups.load(), r.lookups) << r.ip;
  }
  QvauthClientHandleCtx::setIpv4Lookup(&fixedIp);
  fake.clearLog();
  QvauthClientHandleCtx h(store.context, nullptr, text("vos://bucket/k"), 1);
  std::shared_ptr<std::string> reply;
  h.sendAuthRequest(1, text("x"), reply);
  ASSERT_EQ(fake.log(0).size(), 1u);
  EXPECT_EQ(fake.log(0)[0].header.ip, std::string("10.9.8.7"));
}

int framingNoPasswd(uid_t, struct passwd*, char*, size_t, struct passwd** result) {
  *result = nullptr;
  return 0;
}

// Without a login user and without a passwd entry nothing is sent and the status says why.
TEST_F(FramingRequest, NoUserToNameIsAStatus) {
  QvauthCommonUtil::setPasswdLookup(&framingNoPasswd);
  QvauthClientHandleCtx h(store.context, nullptr, text("vos://bucket/k"), 1);
  std::shared_ptr<std::string> reply;
  EXPECT_NO_THROW(h.sendAuthRequest(2, std::make_shared<std::string>(checkPermPayload("u", "p", 1)), reply));
  EXPECT_EQ(h.getErrCode(), 4120);
  EXPECT_EQ(*h.getErrMsg(), "Invalid input: effective user name cannot be found with UID.");
  EXPECT_EQ(reply, nullptr);
  EXPECT_TRUE(fake.log(0).empty());
}

TEST_F(FramingRequest, FailuresBecomeTheStatusAndALaterSuccessKeepsIt) {
  qvo::testing::LogCapture log;
  fake.addFault(0, qvtest::AuthFault::rpcError(5123, "server says no"));
  auto user = std::make_shared<QvoLoginUser>(text("carol"), nullptr);
  QvauthClientHandleCtx h(store.context, user, text("vos://bucket/k"), 1);
  std::shared_ptr<std::string> reply = text("old");
  h.sendAuthRequest(2, std::make_shared<std::string>(checkPermPayload("carol", "vos://bucket/k", 1)), reply);
  EXPECT_EQ(h.getErrCode(), 5123);
  EXPECT_EQ(*h.getErrMsg(), "[E5123]server says no [ErrorCode]: 5123");
  EXPECT_EQ(reply, nullptr);
  EXPECT_TRUE(log.contains("Permission denied, error code: 5123, error message: [E5123]server says no"));

  // A denial is a reply: success at this level, the verdict is in the reply.
  fake.deny("carol", "vos://bucket/k", 1, "not yours");
  h.sendAuthRequest(2, std::make_shared<std::string>(checkPermPayload("carol", "vos://bucket/k", 1)), reply);
  ASSERT_NE(reply, nullptr);
  const auto* verdict = flatbuffers::GetRoot<qvauth::fb::QvoxCheckPermReply>(reply->data());
  EXPECT_FALSE(verdict->authResult());
  EXPECT_EQ(verdict->authMessage()->str(), "not yours");
  EXPECT_EQ(h.getErrCode(), 5123);  // the earlier failure stays
  EXPECT_TRUE(log.contains("Permission got."));
}

TEST_F(FramingRequest, SecurityTokensNeverReachLogsOrStatuses) {
  qvo::testing::LogCapture log;
  auto user = std::make_shared<QvoLoginUser>(text("dana"), nullptr);
  QvauthClientHandleCtx h(store.context, user, text("vos://bucket/k"), 0);
  std::shared_ptr<std::string> reply;
  h.sendAuthRequest(3, std::make_shared<std::string>(tokenPayload("dana", nullptr, false)), reply);
  ASSERT_TRUE(h.isOk());
  auto first = QvoxGetAuthTokenReplyProto::fromData(reply);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first->getSecurityToken(), "TOKEN-dana-1");

  QvoxCloudCredentialTokenProto old;
  old.setAccessKeyId(first->getAccessKeyId());
  old.setAccessKeySecret(first->getAccessKeySecret());
  old.setAccessKeyToken(first->getSecurityToken());
  const std::string forced = tokenPayload("dana", old.encode(), true);
  h.sendAuthRequest(3, std::make_shared<std::string>(forced), reply);
  ASSERT_TRUE(h.isOk()) << *h.getErrMsg();
  EXPECT_EQ(*QvoxGetAuthTokenReplyProto::fromData(reply)->getSecurityToken(), "TOKEN-dana-2");
  const auto entries = fake.log(0);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[1].oldTokenSent);
  EXPECT_TRUE(entries[1].oldTokenMatched);
  EXPECT_TRUE(entries[1].forceUpdate);

  // The old token no longer matches the last issue: refused (an RPC error below 4000 counts as a
  // transport failure, 2000), and the status holds no secret.
  h.sendAuthRequest(3, std::make_shared<std::string>(forced), reply);
  EXPECT_EQ(h.getErrCode(), 2000);
  EXPECT_EQ(*h.getErrMsg(), "[E1003]old token does not match the last issue [ErrorCode]: 1003");
  EXPECT_TRUE(log.contains("Get security token failed, error code: 2000"));
  const std::vector<std::string> secrets = {"SK-dana-1", "SK-dana-2", "TOKEN-dana-1", "TOKEN-dana-2"};
  EXPECT_EQ(log.linesWithAny(secrets), std::vector<std::string>{});
  for (const auto& s : secrets) EXPECT_EQ(h.getErrMsg()->find(s), std::string::npos);
}

// The request object reads its header back from the bytes it carries, when asked; bytes that do
// not verify give no header.
TEST(FramingRequestObject, HeaderReadBackFromTheEncodedBytes) {
  auto header = std::make_shared<QvauthRequestHeaderProto>();
  header->setUsername(std::make_shared<std::string>("ann"));
  header->setActionPath(std::make_shared<std::string>("vos://b/k"));
  header->setActionType(3);
  auto envelope = std::make_shared<QvauthCheckPermissionRequestProto>();
  envelope->setRequestHeaderData(header->encode());
  envelope->setMessage(std::make_shared<std::string>("m"));
  QvauthSimpleRequest request(envelope);
  ASSERT_NE(request.prepareRequest(), nullptr);
  const auto& back = request.getRequestHeader();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back->getUsername(), "ann");
  EXPECT_EQ(*back->getActionPath(), "vos://b/k");
  EXPECT_EQ(back->getActionType(), 3);
  EXPECT_EQ(request.getRequestHeader(), back);

  auto garbled = std::make_shared<QvauthCheckPermissionRequestProto>();
  garbled->setRequestHeaderData(std::make_shared<std::string>("not a header"));
  EXPECT_EQ(QvauthSimpleRequest(garbled).getRequestHeader(), nullptr);
}

}  // namespace
