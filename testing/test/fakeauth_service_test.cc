// The fake authorization service through the runtime's bare baidu_std channel and requests built
// with the generated schema code: what it refuses, its verdicts and tokens, its reply encodings,
// faults, stop and restart, and its log.
#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>
#include <zstd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "fbs/qvauth_request_generated.h"
#include "fbs/qvox_auth_token_generated.h"
#include "fbs/qvox_check_perm_generated.h"
#include "proto/tarvoauth_rpc_service.pb.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "testing/baidu_std_server.h"
#include "testing/fake_auth_service.h"
#include "testing/rpc_zstd_frames.h"

namespace {

namespace fb = qvauth::fb;
using qvtest::AuthReply;
using qvtest::FakeAuthService;

// What one call came back with, copied out of the controller so that it outlives the call. A code
// of 0 is success and -1 means that the channel could not be set up, so nothing was sent.
struct AuthCallResult {
  int code = 0;
  std::string text;
  std::string attachment;
};

// Sends one request over a channel made for this call and waits for the answer. The method and
// call id go into the request message while the envelope travels as the raw attachment, so a test
// can get each of them wrong on its own. An absent callId leaves the field unset, and an empty
// string sends no attachment.
AuthCallResult authCall(const std::string& address, int method, std::optional<uint64_t> callId,
                        const std::string& attachment, int64_t timeoutMs = 5000) {
  qvrt::net::Channel channel;
  qvrt::net::ChannelOptions opts;
  opts.timeout_ms = timeoutMs;
  opts.connect_timeout_ms = 1000;
  AuthCallResult r;
  if (channel.Init(address, &opts) != 0) return {-1, "channel init failed", {}};
  tarvoauthrpc::TarvoAuthServiceRequest req;
  req.set_method(static_cast<tarvoauthrpc::TarvoAuthMethod>(method));
  if (callId) req.set_callid(*callId);
  tarvoauthrpc::TarvoAuthServiceReply reply;
  qvrt::net::Controller cntl;
  if (!attachment.empty()) cntl.request_attachment().append(attachment);
  // The null last argument is the completion callback: the call has to be over on return, because
  // the next lines read the controller, and the request and reply are locals of this function.
  channel.CallMethod(tarvoauthrpc::TarvoAuthService::descriptor()->method(0), &cntl, &req, &reply, nullptr);
  r.code = cntl.ErrorCode();
  r.text = cntl.ErrorText();
  r.attachment = cntl.response_attachment().to_string();
  return r;
}

// Copies a finished buffer out of its builder. The length comes from GetSize because the bytes may
// hold zeros anywhere.
std::string fbBytes(flatbuffers::FlatBufferBuilder& b) {
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

// Builds the request header that goes into an envelope. A null user leaves the username field out
// rather than writing an empty one, which is how the "names no user" case is made. The strings are
// created before the table builder starts, since FlatBuffers does not allow a string to be built
// inside an open table.
std::string headerOf(const char* user, const char* path = "vos://b/k", int actionType = 1) {
  flatbuffers::FlatBufferBuilder b;
  b.ForceDefaults(true);
  const auto p = b.CreateString(path);
  flatbuffers::Offset<flatbuffers::String> u;
  if (user) u = b.CreateString(user);
  fb::QvauthRequestHeaderBuilder h(b);
  h.add_actionType(actionType);
  h.add_actionPath(p);
  if (user) h.add_username(u);
  b.Finish(h.Finish());
  return fbBytes(b);
}

// Wraps a serialized header and a serialized message as two strings of one outer table. The
// strings carry their own length, so binary content survives, and nothing here checks what they
// hold: passing "junk" or "nope" yields a well-formed envelope with a bad inside.
template <typename Envelope>
std::string envelopeOf(const std::string& header, const std::string& message) {
  flatbuffers::FlatBufferBuilder b;
  const auto m = b.CreateString(message);
  const auto h = b.CreateString(header);
  typename Envelope::Builder e(b);
  e.add_message(m);
  e.add_requestHeader(h);
  b.Finish(e.Finish());
  return fbBytes(b);
}

std::string checkPermOf(const char* user, const char* path, int actionType) {
  flatbuffers::FlatBufferBuilder b;
  const auto u = b.CreateString(user);
  const auto p = b.CreateString(path);
  b.Finish(fb::CreateQvoxCheckPermRequest(b, u, p, actionType));
  return fbBytes(b);
}

// Builds the message of a security-token request. An old token is serialized in a buffer of its
// own and embedded as a string; without one the field is left out. A null path likewise leaves out
// the action path, while the action type and the force flag are written even at their defaults.
std::string tokenRequestOf(const char* user, bool force, const std::optional<qvtest::AuthToken>& old,
                           const char* path = nullptr, int actionType = 0) {
  flatbuffers::FlatBufferBuilder inner;
  if (old) {
    const auto t = inner.CreateString(old->securityToken);
    const auto s = inner.CreateString(old->accessKeySecret);
    const auto i = inner.CreateString(old->accessKeyId);
    inner.Finish(fb::CreateQvoxCloudCredentialToken(inner, i, s, t));
  }
  flatbuffers::FlatBufferBuilder b;
  b.ForceDefaults(true);
  const auto u = b.CreateString(user);
  flatbuffers::Offset<flatbuffers::String> o;
  // The inner buffer is read under the same condition that finished it, since FlatBuffers asserts
  // when an unfinished builder is asked for its bytes.
  if (old) o = b.CreateString(fbBytes(inner));
  flatbuffers::Offset<flatbuffers::String> p;
  if (path != nullptr) p = b.CreateString(path);
  fb::QvoxGetAuthTokenRequestBuilder r(b);
  r.add_forceUpdate(force);
  r.add_username(u);
  if (old) r.add_oldToken(o);
  if (path != nullptr) r.add_actionPath(p);
  r.add_actionType(actionType);
  b.Finish(r.Finish());
  return fbBytes(b);
}

std::string checkEnvelope(const char* user, const char* path, int actionType) {
  return envelopeOf<fb::QvauthCheckPermissionRequest>(headerOf(user, path, actionType),
                                                      checkPermOf(user, path, actionType));
}

// Each row carries one fault, and its text must come back exactly, behind the "[E1003]" prefix in
// the error and bare in the log entry. For example, method 1001 comes with a call id and a
// well-formed check envelope, so the method alone can be what is refused.
TEST(FakeAuthDispatch, RefusesWhatTheServiceRefuses) {
  struct Row {
    const char* name;
    int method;
    std::optional<uint64_t> callId;
    std::string attachment;
    const char* refusal;
  };
  const std::vector<Row> rows = {
      {"not a client method", 1001, 1, checkEnvelope("u", "p", 1), "method 1001 is not served to clients"},
      {"no call id", 4201, std::nullopt, checkEnvelope("u", "p", 1), "TarvoAuthServiceRequest lacks callId"},
      {"no attachment", 4201, 2, "", "the attachment is not a request envelope"},
      {"not an envelope", 4201, 3, "garbage bytes", "the attachment is not a request envelope"},
      {"header does not verify", 4200, 4, envelopeOf<fb::QvauthInitAuthRequest>("junk", "m"),
       "the request header does not verify"},
      {"header without user", 4200, 5, envelopeOf<fb::QvauthInitAuthRequest>(headerOf(nullptr), "m"),
       "the request header names no user"},
      {"message no check request", 4201, 6,
       envelopeOf<fb::QvauthCheckPermissionRequest>(headerOf("u"), "nope"),
       "the message is not a check-permission request"},
      {"message no token request", 4202, 7,
       envelopeOf<fb::QvauthGetSecurityTokenRequest>(headerOf("u"), "nope"),
       "the message is not a security-token request"},
  };
  FakeAuthService fake;
  // Set by the handler to show whether a refused request got that far. Two of the rows use method
  // 4200, the one this handler serves, so they would set it if the header checks let them through.
  bool handled = false;
  fake.setInitAuthHandler([&handled](const qvtest::AuthCall&) {
    handled = true;
    return AuthReply{};
  });
  for (const Row& r : rows) {
    fake.clearLog();
    const AuthCallResult res = authCall(fake.address(0), r.method, r.callId, r.attachment);
    EXPECT_EQ(res.code, qvtest::kAuthRequestRefused) << r.name;
    EXPECT_EQ(res.text, std::string("[E1003]") + r.refusal) << r.name;
    ASSERT_EQ(fake.log(0).size(), 1u) << r.name;
    EXPECT_EQ(fake.log(0)[0].refusal, r.refusal) << r.name;
  }
  EXPECT_FALSE(handled);
  const AuthCallResult ok = authCall(fake.address(0), 4200, 9, envelopeOf<fb::QvauthInitAuthRequest>(headerOf("u"), "m"));
  EXPECT_EQ(ok.code, 0) << ok.text;
  EXPECT_TRUE(handled);
  // The log still holds the last row's refusal, so the successful call is the newest entry and not
  // the sole one.
  const auto entry = fake.log(0).back();
  EXPECT_EQ(entry.callId, 9u);
  EXPECT_EQ(entry.header.username, "u");
  EXPECT_EQ(entry.header.actionPath, "vos://b/k");
  EXPECT_EQ(entry.header.actionType, 1);
  EXPECT_FALSE(entry.header.retryCount.has_value());  // not written by this builder
  EXPECT_FALSE(entry.header.ip.has_value());
  EXPECT_EQ(entry.message, "m");
}

// A denied check is still a successful call: the code is 0 for the three rows and the answer is in
// authResult. Action 3 has no rule and meets the default verdict, a denial with the text "no
// rule".
TEST(FakeAuthDispatch, VerdictsFromTheTable) {
  FakeAuthService fake;
  fake.allow("ann", "vos://b/a", 1, "ok");
  fake.deny("ann", "vos://b/a", 2, "read only");
  struct Row {
    int actionType;
    bool allowed;
    const char* message;
  };
  for (const Row& r : {Row{1, true, "ok"}, Row{2, false, "read only"}, Row{3, false, "no rule"}}) {
    const AuthCallResult res = authCall(fake.address(0), 4201, 1, checkEnvelope("ann", "vos://b/a", r.actionType));
    ASSERT_EQ(res.code, 0) << res.text;
    const auto* reply = flatbuffers::GetRoot<fb::QvoxCheckPermReply>(res.attachment.data());
    EXPECT_EQ(reply->authResult(), r.allowed);
    EXPECT_EQ(reply->authMessage()->str(), r.message);
    EXPECT_EQ(reply->actionType(), r.actionType);
    EXPECT_EQ(reply->actionPath()->str(), "vos://b/a");
  }
}

// Without force the user's token is handed out again, so two calls both give TOKEN-tom-1. A forced
// update that presents the current token moves on to TOKEN-tom-2. Presenting the first token once
// more is refused, since it is no longer the current one, and the issue count stays at 2.
TEST(FakeAuthDispatch, TokensPerUserWithOldTokenAndForce) {
  FakeAuthService fake;
  auto ask = [&](bool force, const std::optional<qvtest::AuthToken>& old) {
    return authCall(fake.address(0), 4202, 1,
                    envelopeOf<fb::QvauthGetSecurityTokenRequest>(headerOf("tom"), tokenRequestOf("tom", force, old)));
  };
  auto tokenOf = [](const AuthCallResult& r) {
    return flatbuffers::GetRoot<fb::QvoxGetAuthTokenReply>(r.attachment.data())->securityToken()->str();
  };
  EXPECT_EQ(tokenOf(ask(false, std::nullopt)), "TOKEN-tom-1");
  EXPECT_EQ(tokenOf(ask(false, std::nullopt)), "TOKEN-tom-1");
  const auto first = fake.lastToken("tom");
  ASSERT_TRUE(first);
  EXPECT_EQ(tokenOf(ask(true, first)), "TOKEN-tom-2");
  EXPECT_EQ(fake.tokensIssued(), 2u);
  const AuthCallResult stale = ask(true, first);
  EXPECT_EQ(stale.code, qvtest::kAuthRequestRefused);
  EXPECT_EQ(fake.tokensIssued(), 2u);
  const auto log = fake.log(0);
  EXPECT_TRUE(log[2].oldTokenSent && log[2].oldTokenMatched && log[2].forceUpdate);
  EXPECT_TRUE(log[3].oldTokenSent && !log[3].oldTokenMatched);
}

// The rule is matched by user, path and action together: action 1 on the same path and action 2 on
// another path both get a token. For a token request a denial fails the call itself, unlike a
// permission check, where it is a reply with code 0.
TEST(FakeAuthDispatch, ADenyRuleRefusesTheTokenOfItsPathAndAction) {
  FakeAuthService fake;
  fake.deny("tom", "vos://b/secret", 2, "tom may not write the secret");
  auto ask = [&](const char* path, int actionType) {
    const std::string request = tokenRequestOf("tom", false, std::nullopt, path, actionType);
    return authCall(fake.address(0), 4202, 1,
                    envelopeOf<fb::QvauthGetSecurityTokenRequest>(headerOf("tom", path, actionType), request));
  };
  const AuthCallResult refused = ask("vos://b/secret", 2);
  EXPECT_EQ(refused.code, qvtest::kAuthRequestRefused);
  EXPECT_NE(refused.text.find("tom may not write the secret"), std::string::npos) << refused.text;
  EXPECT_EQ(fake.tokensIssued(), 0u);
  // Another action or path, and paths without a rule (the default verdict aside), get tokens.
  EXPECT_EQ(ask("vos://b/secret", 1).code, 0);
  EXPECT_EQ(ask("vos://b/other", 2).code, 0);
  fake.allow("tom", "vos://b/secret", 2);
  EXPECT_EQ(ask("vos://b/secret", 2).code, 0);
  // Three calls succeeded but none forced an update, so they shared one token.
  EXPECT_EQ(fake.tokensIssued(), 1u);
}

// Every reply path, with the calls answered on pooled threads, on the server's I/O thread and on
// each connection's own thread.
enum class FakeAuthThreads { kPooled, kIoThread, kConnectionThread };

// Sets at most one of the two flags; kPooled sets neither. The log limit keeps its default.
FakeAuthService::Options fakeAuthOptionsOf(FakeAuthThreads threads) {
  return FakeAuthService::Options{.answerOnIoThread = threads == FakeAuthThreads::kIoThread,
                                  .answerOnConnectionThread = threads == FakeAuthThreads::kConnectionThread};
}

class FakeAuthReplies : public ::testing::TestWithParam<FakeAuthThreads> {};

// The steps share one service and depend on their order: an encoding stays in force until the next
// is set, and the comparison after the restart needs the plain one back.
TEST_P(FakeAuthReplies, EncodingsFaultsAndRestart) {
  FakeAuthService fake(fakeAuthOptionsOf(GetParam()));
  const std::string plain(3000, 'p');
  fake.setInitAuthHandler([&plain](const qvtest::AuthCall&) { return AuthReply{0, {}, plain}; });
  const std::string request = envelopeOf<fb::QvauthInitAuthRequest>(headerOf("u"), "m");
  const std::string marker(qvtest::kRpcZstdMarker, qvtest::kRpcZstdMarkerSize);

  auto frameOf = [&](const std::string& a) { return a.substr(0, a.size() - marker.size()); };
  fake.setReplyEncoding(qvtest::AuthReplyEncoding::kZstd);
  std::string a = authCall(fake.address(0), 4200, 1, request).attachment;
  ASSERT_GT(a.size(), marker.size());
  EXPECT_EQ(a.substr(a.size() - marker.size()), marker);
  EXPECT_EQ(ZSTD_getFrameContentSize(a.data(), a.size() - marker.size()), plain.size());
  std::string out(plain.size(), '\0');
  EXPECT_EQ(ZSTD_decompress(out.data(), out.size(), a.data(), a.size() - marker.size()), plain.size());
  EXPECT_EQ(out, plain);

  fake.setReplyEncoding(qvtest::AuthReplyEncoding::kZstdNoContentSize);
  a = authCall(fake.address(0), 4200, 1, request).attachment;
  EXPECT_EQ(ZSTD_getFrameContentSize(a.data(), frameOf(a).size()), ZSTD_CONTENTSIZE_UNKNOWN);
  fake.setReplyEncoding(qvtest::AuthReplyEncoding::kCorruptFrame);
  a = authCall(fake.address(0), 4200, 1, request).attachment;
  // The output buffer still has room for the full 3000 bytes, so an error comes from the damaged
  // frame and not from a short buffer.
  EXPECT_TRUE(ZSTD_isError(ZSTD_decompress(out.data(), out.size(), a.data(), frameOf(a).size())));
  fake.setReplyEncoding(qvtest::AuthReplyEncoding::kMarkerOnly);
  EXPECT_EQ(authCall(fake.address(0), 4200, 1, request).attachment, marker);
  fake.setReplyEncoding(qvtest::AuthReplyEncoding::kNoAttachment);
  EXPECT_EQ(authCall(fake.address(0), 4200, 1, request).attachment, "");
  fake.setReplyEncoding(qvtest::AuthReplyEncoding::kPlain);

  // Each fault is spent by the one call that follows it: if the busy error lasted, the delayed
  // call would end with 5005 instead of a timeout.
  fake.addFault(0, qvtest::AuthFault::rpcError(5005, "busy"));
  AuthCallResult r = authCall(fake.address(0), 4200, 1, request);
  EXPECT_EQ(r.code, 5005);
  EXPECT_EQ(r.text, "[E5005]busy");
  fake.addFault(0, qvtest::AuthFault::delayed(std::chrono::milliseconds(800)));
  EXPECT_EQ(authCall(fake.address(0), 4200, 1, request, 100).code, 1008);  // ERPCTIMEDOUT

  const std::string address = fake.address(0);
  fake.stop(0);
  EXPECT_EQ(authCall(address, 4200, 1, request).code, EHOSTDOWN);
  fake.restart(0);
  EXPECT_EQ(fake.address(0), address);
  // The channel marked the refusing server down; its health probe revives it.
  for (int i = 0; i < 100; ++i) {
    r = authCall(address, 4200, 1, request);
    if (r.code != EHOSTDOWN) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(r.attachment, plain);
}

// A reply larger than the socket takes at once is written in pieces, whole and in order, in
// every server mode; the connection then carries the next call.
TEST_P(FakeAuthReplies, ReplyLargerThanTheSocketBufferArrivesWhole) {
  FakeAuthService fake(fakeAuthOptionsOf(GetParam()));
  std::string big(8u << 20, '\0');
  // The bytes repeat every 256 positions within a 4096-byte block, and the shift adds one per
  // block: position 0 holds 0 and position 4096 holds 1. Two neighbouring blocks that change
  // places are therefore noticed; the pattern starts over after 1 MiB.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 12));
  fake.setInitAuthHandler([&big](const qvtest::AuthCall&) { return AuthReply{0, {}, big}; });
  const std::string request = envelopeOf<fb::QvauthInitAuthRequest>(headerOf("u"), "m");
  qvrt::net::Channel channel;
  qvrt::net::ChannelOptions opts;
  opts.timeout_ms = 20000;
  ASSERT_EQ(channel.Init(fake.address(0), &opts), 0);
  for (int call = 0; call < 2; ++call) {
    tarvoauthrpc::TarvoAuthServiceRequest req;
    req.set_method(static_cast<tarvoauthrpc::TarvoAuthMethod>(4200));
    req.set_callid(static_cast<uint64_t>(call + 1));
    tarvoauthrpc::TarvoAuthServiceReply reply;
    qvrt::net::Controller cntl;
    cntl.request_attachment().append(request);
    channel.CallMethod(tarvoauthrpc::TarvoAuthService::descriptor()->method(0), &cntl, &req, &reply, nullptr);
    ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print two 8 MiB strings on a mismatch.
    EXPECT_TRUE(cntl.response_attachment().to_string() == big) << "call " << call;
  }
  EXPECT_EQ(fake.log(0).size(), 2u);
}

// A bounded log keeps the newest entries; the per-method count still covers every request.
TEST(FakeAuthLog, LimitKeepsTheNewestAndCountsEveryRequest) {
  FakeAuthService fake(FakeAuthService::Options{.logLimit = 2});
  fake.setDefaultVerdict(true, "");
  const char* paths[] = {"vos://b/1", "vos://b/2", "vos://b/3", "vos://b/4"};
  for (const char* path : paths) ASSERT_EQ(authCall(fake.address(0), 4201, 1, checkEnvelope("ann", path, 1)).code, 0);
  EXPECT_EQ(authCall(fake.address(0), 4201, std::nullopt, checkEnvelope("ann", "vos://b/5", 1)).code,
            qvtest::kAuthRequestRefused);
  const auto log = fake.log(0);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header.actionPath, "vos://b/4");
  EXPECT_FALSE(log[1].refusal.empty());
  EXPECT_EQ(fake.logged(qvtest::kAuthCheckPermissionId), 5u);
  EXPECT_EQ(fake.logged(qvtest::kAuthInitAuthId), 0u);
  fake.clearLog();
  EXPECT_TRUE(fake.log(0).empty());
  EXPECT_EQ(fake.logged(qvtest::kAuthCheckPermissionId), 0u);

  FakeAuthService unbounded;
  for (int i = 0; i < 3; ++i) authCall(unbounded.address(0), 4201, 1, checkEnvelope("ann", "vos://b/1", 1));
  EXPECT_EQ(unbounded.log(0).size(), 3u);
}

// On the I/O thread a delayed reply is a timer, on a connection's own thread a wait of that
// connection alone: a call sent meanwhile on another connection is answered first, and the
// service goes away with the delayed reply still pending.
class FakeAuthDelays : public ::testing::TestWithParam<FakeAuthThreads> {};

TEST_P(FakeAuthDelays, DelayHoldsUpNoOtherCallNorTheShutdown) {
  auto fake = std::make_unique<FakeAuthService>(fakeAuthOptionsOf(GetParam()));
  fake->setDefaultVerdict(true, "");
  const std::string request = checkEnvelope("ann", "vos://b/a", 1);
  fake->addFault(0, qvtest::AuthFault::delayed(std::chrono::milliseconds(1500)));
  AuthCallResult slow;
  std::atomic<bool> slowDone{false};
  std::thread waiting([&] {
    slow = authCall(fake->address(0), 4201, 1, request);
    slowDone = true;
  });
  while (fake->log(0).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Sent once the slow request is in the log, which happens before its delayed reply. Sent
  // earlier, this call could be the one to take the fault.
  const AuthCallResult quick = authCall(fake->address(0), 4201, 2, request);
  EXPECT_EQ(quick.code, 0) << quick.text;
  EXPECT_FALSE(slowDone.load());
  // The result is a plain struct written by the other thread, so it may be read after the join and
  // not before.
  waiting.join();
  EXPECT_EQ(slow.code, 0) << slow.text;

  fake->addFault(0, qvtest::AuthFault::delayed(std::chrono::minutes(10)));
  std::thread abandoned([&] { slow = authCall(fake->address(0), 4201, 3, request, 60000); });
  while (fake->log(0).size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The third log entry also shows that the thread is past its use of the fake pointer, which is
  // cleared here. Destroying the service has to cut the ten-minute delay short, and the waiting
  // client then ends with some error.
  fake.reset();
  abandoned.join();
  EXPECT_NE(slow.code, 0);
}

INSTANTIATE_TEST_SUITE_P(ServerThreads, FakeAuthDelays,
                         ::testing::Values(FakeAuthThreads::kIoThread, FakeAuthThreads::kConnectionThread),
                         [](const ::testing::TestParamInfo<FakeAuthThreads>& info) {
                           return std::string(info.param == FakeAuthThreads::kIoThread ? "IoThread"
                                                                                       : "ConnectionThreads");
                         });

// With connection threads a call is answered by the thread that received it: one thread per
// connection, the same for every call the connection carries.
TEST(FakeAuthConnectionThreads, EachConnectionIsAnsweredByAThreadOfItsOwn) {
  FakeAuthService fake(fakeAuthOptionsOf(FakeAuthThreads::kConnectionThread));
  std::mutex mu;
  std::vector<std::thread::id> answeredOn;
  fake.setInitAuthHandler([&](const qvtest::AuthCall&) {
    // The handler runs on the thread of whichever connection called, so two threads append to the
    // vector.
    std::lock_guard<std::mutex> lock(mu);
    answeredOn.push_back(std::this_thread::get_id());
    return AuthReply{0, {}, std::string("ok")};
  });
  const std::string request = envelopeOf<fb::QvauthInitAuthRequest>(headerOf("u"), "m");
  qvrt::net::ChannelOptions opts;
  opts.timeout_ms = 5000;
  qvrt::net::Channel first, second;
  ASSERT_EQ(first.Init(fake.address(0), &opts), 0);
  ASSERT_EQ(second.Init(fake.address(0), &opts), 0);
  // Two calls in a row per channel: entries 0 and 1 must share a connection and a thread, and
  // entries 2 and 3 another pair. The calls run one after the other, so the indexes follow this
  // order.
  for (qvrt::net::Channel* channel : {&first, &first, &second, &second}) {
    tarvoauthrpc::TarvoAuthServiceRequest req;
    req.set_method(static_cast<tarvoauthrpc::TarvoAuthMethod>(4200));
    req.set_callid(1);
    tarvoauthrpc::TarvoAuthServiceReply reply;
    qvrt::net::Controller cntl;
    cntl.request_attachment().append(request);
    channel->CallMethod(tarvoauthrpc::TarvoAuthService::descriptor()->method(0), &cntl, &req, &reply, nullptr);
    ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
    EXPECT_EQ(cntl.response_attachment().to_string(), "ok");
  }
  const auto log = fake.log(0);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].connection, log[1].connection);
  EXPECT_NE(log[1].connection, log[2].connection);
  ASSERT_EQ(answeredOn.size(), 4u);
  EXPECT_EQ(answeredOn[0], answeredOn[1]);
  EXPECT_EQ(answeredOn[2], answeredOn[3]);
  EXPECT_NE(answeredOn[0], answeredOn[2]);
}

// A connection's thread takes the handler it used last again while no handler changes: a
// fallback or a handler set while the connection serves answers its next call.
TEST(FakeAuthConnectionThreads, AHandlerSetWhileAConnectionServesAnswersItsNextCall) {
  qvtest::BaiduStdServer server;
  server.answerOnConnectionThreads(true);
  auto answering = [](const char* text) {
    return [text](qvtest::RpcRequest&) {
      qvtest::RpcReply reply;
      reply.attachment = text;
      return reply;
    };
  };
  // Registers the service under another method name, so the first call meets a known service
  // without a handler for its method and fails with 1002.
  server.handle("tarvoauthrpc.TarvoAuthService", "anotherMethod", answering("another"));
  qvrt::net::Channel channel;
  qvrt::net::ChannelOptions opts;
  opts.timeout_ms = 5000;
  ASSERT_EQ(channel.Init(server.address(), &opts), 0);
  // Folds the outcome into one string, "failed" with the error code or else the attachment, so the
  // steps below can compare either kind. Sharing the channel matters: a new connection would have
  // no last-used handler to go stale.
  auto call = [&channel] {
    tarvoauthrpc::TarvoAuthServiceRequest req;
    req.set_method(static_cast<tarvoauthrpc::TarvoAuthMethod>(4201));
    req.set_callid(1);
    tarvoauthrpc::TarvoAuthServiceReply reply;
    qvrt::net::Controller cntl;
    channel.CallMethod(tarvoauthrpc::TarvoAuthService::descriptor()->method(0), &cntl, &req, &reply, nullptr);
    return cntl.Failed() ? "failed " + std::to_string(cntl.ErrorCode()) : cntl.response_attachment().to_string();
  };
  EXPECT_EQ(call(), "failed 1002");
  server.fallback(answering("fallback"));
  EXPECT_EQ(call(), "fallback");
  server.handle("tarvoauthrpc.TarvoAuthService", "tarvoAuthRpcCall", answering("first"));
  EXPECT_EQ(call(), "first");
  EXPECT_EQ(call(), "first");
  // Replaces a handler that the connection has just used twice, so a remembered one would answer
  // "first" here.
  server.handle("tarvoauthrpc.TarvoAuthService", "tarvoAuthRpcCall", answering("second"));
  EXPECT_EQ(call(), "second");
  // The five calls must have shared one connection, or the test would not have reached the reuse
  // it is about.
  EXPECT_EQ(server.connections(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ServerThreads, FakeAuthReplies,
                         ::testing::Values(FakeAuthThreads::kPooled, FakeAuthThreads::kIoThread,
                                           FakeAuthThreads::kConnectionThread),
                         [](const ::testing::TestParamInfo<FakeAuthThreads>& info) {
                           switch (info.param) {
                             case FakeAuthThreads::kIoThread: return std::string("IoThread");
                             case FakeAuthThreads::kConnectionThread: return std::string("ConnectionThreads");
                             default: return std::string("PooledThreads");
                           }
                         });

}  // namespace
