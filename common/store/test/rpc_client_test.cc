// The RPC client, its calls and its repository against the baidu_std test server on loopback:
// status mapping, attachments, the client's own retry loop (the channels never retry), channel
// re-creation after a host-down failure, initialisation failures and the client cache.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/qvo_rpc_client_service.h"
#include "core/qvo_str_util.h"
#include "core/qvo_store_core.h"
#include "core/rpc/qvo_rpc_client.h"
#include "core/rpc/qvo_rpc_client_call.h"
#include "core/rpc/qvo_rpc_client_options.h"
#include "net_echo.pb.h"
#include "runtime/net/active_standby_channel.h"
#include "runtime/net/errno.h"
#include "runtime/net/flags.h"
#include "testing/baidu_std_server.h"
#include "testing/log_capture.h"
#include "testing/scripted_rpc_server.h"

namespace {

using qvtest::RpcReply;
using qvtest::RpcRequest;

// Zero initialisation retries keep a failing set-up short. The number of RPC retries is left at
// its default here, so a test that counts tries has to set it.
std::shared_ptr<QvoRpcClientOptions> optionsFor(const std::string& address,
                                                QvoRpcChannelType type = QVO_RPC_CHANNEL_SINGLE) {
  auto o = std::make_shared<QvoRpcClientOptions>();
  o->setRpcAddress(std::make_shared<std::string>(address));
  o->setChannelType(type);
  o->setRetryInterval(1);
  o->setMaxInitRetry(0);
  o->setTimeout(10000);
  o->setConnectionTimeout(5000);
  return o;
}

// Message and attachment travel by separate fields of the reply, so a test can check each path by
// itself.
RpcReply echo(const RpcRequest& req) {
  example::EchoRequest in;
  in.ParseFromString(req.payload);
  example::EchoResponse out;
  out.set_message(in.message());
  RpcReply r;
  r.payload = out.SerializeAsString();
  r.attachment = req.attachment;
  return r;
}

// One echo call: its stub, messages and call object.
struct EchoCall {
  // The stub gets a null channel, so a call works only when a client supplies one. The call object
  // is handed the addresses of this object's own stub and messages: an EchoCall must outlive its
  // sends, and a copy would hold a call that still points into the original.
  explicit EchoCall(const std::string& method = "Echo")
      : stub(nullptr), call(std::make_shared<QvoRpcClientCall>(&stub, method, &request, &response)) {
    request.set_message("ping");
  }
  example::EchoService_Stub stub;
  example::EchoRequest request;
  example::EchoResponse response;
  // Declared last because members are initialised in declaration order: the stub and both messages
  // are constructed before the call gets their addresses.
  std::shared_ptr<QvoRpcClientCall> call;
};

// Creation reports failure through the context, not through the pointer it returns, so the context
// is what is checked. The check is not fatal; the client is returned either way.
std::shared_ptr<QvoRpcClient> makeClient(const std::shared_ptr<QvoRpcClientOptions>& options) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto client = QvoRpcClient::create(ctx, options);
  EXPECT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  return client;
}

// The size test comes first because the subtraction is unsigned: with sizes 2 and 3 it would wrap
// to a huge offset and compare would throw.
bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(RpcCallStatus, TransportCodesMapAsTheClientRetriesThem) {
  // The codes sit on both sides of each boundary. 3999 becomes 2000 while 4000 passes unchanged;
  // 27000 and 27099 become 2000 while their neighbours 26999 and 27100 pass unchanged. Host down
  // and timeout get statuses of their own, 2001 and 2002.
  const struct {
    int code;
    int32_t status;
  } cases[] = {{EHOSTDOWN, 2001}, {qvrt::net::ERPCTIMEDOUT, 2002}, {qvrt::net::EFAILEDSOCKET, 2000},
               {ECONNREFUSED, 2000}, {3999, 2000}, {27000, 2000}, {27099, 2000}, {4000, 4000},
               {26999, 26999}, {27100, 27100}, {qvrt::net::ELOGOFF, 2000}, {qvrt::net::ENOMETHOD, 2000}};
  // Not initialised on purpose: the retry decision depends on the status alone and needs no
  // channel.
  QvoRpcClient client;
  for (const auto& c : cases) {
    EXPECT_EQ(qvoRpcErrorToStatusCode(c.code), c.status) << c.code;
    // The expected answer follows from the mapped status, not from the raw code: 27000 maps to
    // 2000 and is retried, 27100 stays 27100 and is not.
    EXPECT_EQ(client.shouldRetry(std::make_shared<QvoStatus>(qvoRpcErrorToStatusCode(c.code), "x")),
              c.status >= 2000 && c.status <= 2002)
        << c.code;
  }
  // A missing status counts as nothing to retry.
  EXPECT_FALSE(client.shouldRetry(nullptr));
  EXPECT_FALSE(client.shouldRetry(std::make_shared<QvoStatus>(4001, "failed to find method x")));
}

// gtest builds a new fixture for each test, so the server's request count starts at zero every
// time.
class RpcClientCalls : public ::testing::Test {
 protected:
  void SetUp() override { server_.handle("example.EchoService", "Echo", echo); }
  qvtest::BaiduStdServer server_;
};

TEST_F(RpcClientCalls, AttachmentsTravelAndTheRequestCanBeSentAgain) {
  auto client = makeClient(optionsFor(server_.address()));
  EchoCall c;
  c.call->getRequestAttachment()->append("request bytes");
  // Taken before the send so that buffer identity, not just content, can be compared afterwards.
  const auto firstReplyBuffer = c.call->getResponseAttachment();
  auto status = client->sendRequest(c.call);
  ASSERT_TRUE(status->isOk()) << status->toString();
  EXPECT_FALSE(status->getErrMsg());
  EXPECT_EQ(c.response.message(), "ping");
  EXPECT_EQ(c.call->getResponseAttachment()->to_string(), "request bytes");
  EXPECT_NE(c.call->getResponseAttachment(), firstReplyBuffer) << "a new buffer takes the reply's attachment";
  EXPECT_EQ(c.call->getRequestAttachment()->to_string(), "request bytes") << "kept for a resend";

  // Without an attachment the reply has none, and the call keeps the buffer it had.
  const auto kept = c.call->getResponseAttachment();
  c.call->getRequestAttachment()->clear();
  ASSERT_TRUE(client->sendRequest(c.call)->isOk());
  EXPECT_EQ(c.call->getResponseAttachment(), kept);
  // The old bytes are still there after a reply without an attachment, so a non-empty buffer does
  // not prove that the latest reply carried one.
  EXPECT_EQ(kept->to_string(), "request bytes");

  // A null request attachment adds nothing.
  c.call->setRequestAttachment(nullptr);
  ASSERT_TRUE(client->sendRequest(c.call)->isOk());
  // Three sends, three requests: each succeeded on its first try.
  EXPECT_EQ(server_.requests(), 3U);
}

// The name is resolved on the client's side before anything is sent. Status 4001 lies outside the
// retried range 2000 to 2002 and says nothing about the channel, so no refresh is asked for.
TEST_F(RpcClientCalls, UnknownMethodFailsWithoutTraffic) {
  auto client = makeClient(optionsFor(server_.address()));
  EchoCall c("NoSuchMethod");
  auto status = client->sendRequest(c.call);
  EXPECT_EQ(status->code(), 4001);
  EXPECT_EQ(status->toString(), "failed to find method NoSuchMethod");
  EXPECT_EQ(server_.requests(), 0U);
  EXPECT_FALSE(client->needsRefresh());
}

// A method looked up once by the caller is sent without a look-up by name; naming a method again
// drops it.
TEST_F(RpcClientCalls, AGivenMethodIsSentWithoutLookingItUpByName) {
  auto client = makeClient(optionsFor(server_.address()));
  EchoCall c("NoSuchMethod");
  // The descriptor takes precedence over the unknown name given to the constructor, which by
  // itself would end in 4001.
  c.call->setMethodDescriptor(example::EchoService::descriptor()->FindMethodByName("Echo"));
  ASSERT_TRUE(client->sendRequest(c.call)->isOk());
  EXPECT_EQ(c.response.message(), "ping");
  EXPECT_EQ(server_.requests(), 1U);
  // Setting a name discards the descriptor, so the look-up runs again and fails. The request count
  // staying at 1 shows that it fails before the transport is reached.
  c.call->setMethod("NoSuchMethod");
  EXPECT_EQ(client->sendRequest(c.call)->code(), 4001);
  EXPECT_EQ(server_.requests(), 1U);
}

TEST_F(RpcClientCalls, ServerErrorsSurfaceWithTheirCodeAndText) {
  // A service-level code is the status itself and is not retried; an RPC-layer code below 4000 is
  // a transport failure (2000) that the client tries max RPC retry + 1 times.
  const struct {
    int serverCode;
    const char* text;
    int32_t status;
    std::size_t tries;
  } cases[] = {
      {5005, "quota exceeded for bucket", 5005, 1},
      {qvrt::net::EINTERNAL, "backend exploded", 2000, 3},
      {qvrt::net::ELIMIT, "too busy", 2000, 3},
      {27050, "cache node lost", 2000, 3},
  };
  for (const auto& c : cases) {
    // A server per case, so that its request count is the number of tries of this case alone.
    qvtest::BaiduStdServer server;
    server.handle("example.EchoService", "Echo", [&](const RpcRequest&) {
      RpcReply r;
      r.error_code = c.serverCode;
      r.error_text = c.text;
      return r;
    });
    auto options = optionsFor(server.address());
    // Two retries allow three tries. Status 2000 uses them all, while 5005 stops after the first.
    options->setMaxRpcRetry(2);
    auto client = makeClient(options);
    EchoCall call;
    auto status = client->sendRequest(call.call);
    EXPECT_EQ(status->code(), c.status) << c.serverCode;
    const std::string msg = status->toString();
    EXPECT_NE(msg.find(c.text), std::string::npos) << msg;
    // The server's own code is appended to the text, so 27050 can still be read there although the
    // status has become 2000.
    EXPECT_TRUE(endsWith(msg, " [ErrorCode]: " + std::to_string(c.serverCode))) << msg;
    EXPECT_EQ(server.requests(), c.tries) << c.serverCode;
    // Status 2000 does not condemn the channel; the same one goes on being used.
    EXPECT_FALSE(client->needsRefresh());
  }
}

// The client knows the method from its descriptor, so the request does travel, unlike a name that
// fails the local look-up with 4001. The server's refusal, code 1002, maps to 2000 and is retried:
// one retry makes two requests.
TEST_F(RpcClientCalls, UnknownMethodOnTheServerIsATransportFailureAndRetried) {
  qvtest::BaiduStdServer bare;  // no service at all
  auto options = optionsFor(bare.address());
  options->setMaxRpcRetry(1);
  auto client = makeClient(options);
  EchoCall c;
  auto status = client->sendRequest(c.call);
  EXPECT_EQ(status->code(), 2000);
  EXPECT_TRUE(endsWith(status->toString(), " [ErrorCode]: 1002")) << status->toString();
  EXPECT_EQ(bare.requests(), 2U);
}

TEST_F(RpcClientCalls, TimeoutIsTriedMaxRetryPlusOneTimesThenReported) {
  qvtest::BaiduStdServer silent;
  // The request is received and counted but left unanswered, so the client's timeout has to end
  // the try.
  silent.handle("example.EchoService", "Echo", [](const RpcRequest&) {
    RpcReply r;
    r.no_reply = true;
    return r;
  });
  for (int maxRetry : {-1, 0, 2}) {  // a negative count is one try, never none
    // The server is shared by the three rounds and its count keeps growing, so each round measures
    // the difference.
    const std::size_t before = silent.requests();
    auto options = optionsFor(silent.address());
    options->setTimeout(50);
    options->setMaxRpcRetry(maxRetry);
    auto client = makeClient(options);
    EchoCall c;
    auto status = client->sendRequest(c.call);
    EXPECT_EQ(status->code(), 2002);
    EXPECT_TRUE(endsWith(status->toString(), " [ErrorCode]: 1008")) << status->toString();
    // The limits -1, 0 and 2 give 1, 1 and 3 requests. A retry made by the channel itself would
    // raise these numbers.
    EXPECT_EQ(silent.requests() - before, static_cast<std::size_t>(std::max(maxRetry, 0) + 1))
        << "no try beyond the client's own";
    EXPECT_FALSE(client->needsRefresh());
  }
}

TEST_F(RpcClientCalls, HostDownRecreatesTheChannelAndRecoversWhenTheServerIsBack) {
  auto options = optionsFor(server_.address());
  // Without retries each send is a single try, so the status seen is the one of that try and not
  // of a later one.
  options->setMaxRpcRetry(0);
  auto client = makeClient(options);
  EchoCall c;
  ASSERT_TRUE(client->sendRequest(c.call)->isOk());
  // Holding the pointer keeps the old channel alive, so a new channel cannot get the same address
  // and make the final comparison fail by chance.
  const auto first = client->getChannel(false);

  server_.stop();
  auto status = client->sendRequest(c.call);
  // The first call after the stop may end either way, because the connection opened earlier can
  // break before a new one is refused.
  EXPECT_TRUE(status->code() == 2001 || status->code() == 2000) << status->code() << " " << status->toString();
  // A refused connection is host-down: the next try starts on a new channel.
  while (status->code() != 2001) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    status = client->sendRequest(c.call);
  }
  // Only the flag is set at this point; the replacement of the channel is left to a following
  // send.
  EXPECT_TRUE(client->needsRefresh());
  EXPECT_TRUE(endsWith(status->toString(), " [ErrorCode]: " + std::to_string(EHOSTDOWN))) << status->toString();

  // The client keeps dialling the address it was created with, so the restarted server has to be
  // reachable there again.
  server_.start();
  // Wait for the server to be reachable again (a down-marked endpoint is probed periodically).
  for (status = client->sendRequest(c.call); !status->isOk(); status = client->sendRequest(c.call)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A successful send leaves the flag cleared, so a healthy channel is not rebuilt on each call.
  EXPECT_FALSE(client->needsRefresh());
  EXPECT_NE(client->getChannel(false), first);
  EXPECT_EQ(c.response.message(), "ping");
}

TEST(RpcClientInit, FailuresAreReportedAndLeaveNoChannel) {
  struct Case {
    const char* what;
    std::shared_ptr<QvoRpcClientOptions> options;
    int32_t code;
    const char* text;
  };
  // The address stays null here. That is rejected as an argument error, 4120, while the other
  // cases get as far as setting up a channel and end in 2000.
  auto noAddress = std::make_shared<QvoRpcClientOptions>();
  auto badType = optionsFor("127.0.0.1:1");
  // The cast makes a value that is neither of the two channel types the other tests use, which
  // drives the client into its failure path for the type.
  badType->setChannelType(static_cast<QvoRpcChannelType>(2));
  auto listOnSingle = optionsFor("127.0.0.1:1,127.0.0.1:2");
  auto badProtocol = optionsFor("127.0.0.1:1");
  badProtocol->setProtocol("nshead");
  const Case cases[] = {
      {"no address", noAddress, 4120, "rpcAddress shouldn't be null"},
      {"channel type 2", badType, 2000, "init brpc client failed"},
      {"address list on one channel", listOnSingle, 2000, "init brpc client failed"},
      {"unknown protocol", badProtocol, 2000, "init brpc client failed"},
  };
  for (const auto& c : cases) {
    // A new context per case keeps an earlier error from being taken for this one.
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto client = QvoRpcClient::create(ctx, c.options);
    // Creation hands back a client object even when initialisation failed, so a caller must look
    // at the context and not only at the pointer.
    ASSERT_TRUE(client) << c.what;
    EXPECT_EQ(ctx->getErrCode(), c.code) << c.what;
    EXPECT_EQ(QvoStrUtil::toPrint(ctx->getErrMsg()), std::string(c.text)) << c.what;
    EXPECT_FALSE(client->getChannel(false)) << c.what;
  }
}

TEST(RpcClientInit, AddressListIsSplitTrimmedAndCounted) {
  auto client = std::make_shared<QvoRpcClient>();
  // Before initialisation the count comes from the client's defaults, not from options.
  EXPECT_EQ(client->getAddressCount(), 3) << "a new client";
  ASSERT_TRUE(client->getRpcAddress());
  auto ctx = std::make_shared<QvoHandleCtx>();
  // Channel type 0 refuses the list, but the split is made before.
  client->init(ctx, optionsFor("127.0.0.1:1, 127.0.0.1:2,,"));
  // Splitting gives four pieces, the last two empty. Empty pieces are dropped and the blank before
  // the second address is trimmed, which leaves two.
  EXPECT_EQ(client->getAddressCount(), 2);
  EXPECT_TRUE(client->isMultiAddress());
  EXPECT_EQ(client->getAddresses(), (std::vector<std::string>{"127.0.0.1:1", "127.0.0.1:2"}));

  auto one = makeClient(optionsFor("127.0.0.1:1"));
  EXPECT_EQ(one->getAddressCount(), 1);
  EXPECT_FALSE(one->isMultiAddress());
}

// Two named servers behind one active/standby client.
class RpcClientActiveStandby : public ::testing::Test {
 protected:
  // Each server answers with its own name, so the response text tells which of them served the
  // call.
  struct Named : qvtest::ScriptedRpcServer {
    explicit Named(const std::string& n) : ScriptedRpcServer(n, "example.EchoService", "Echo", reply(n)) {}
    // Static because it is called while the base class is being constructed, before this object
    // exists.
    static std::string reply(const std::string& n) {
      example::EchoResponse out;
      out.set_message(n);
      return out.SerializeAsString();
    }
  };
  Named a_{"A"};
  Named b_{"B"};
};

TEST_F(RpcClientActiveStandby, AddressListWithSpacesGivesOneSubChannelPerAddress) {
  // Leading blank, tab and empty pieces are all in the list: an address with a blank left on it
  // would not parse, and an empty piece must not become a sub-channel.
  auto client = makeClient(optionsFor(" " + a_.server.address() + ",\t" + b_.server.address() + " ,,",
                                      QVO_RPC_CHANNEL_ACTIVE_STANDBY));
  EXPECT_EQ(client->getAddressCount(), 2);
  EXPECT_TRUE(client->isMultiAddress());
  // The cast gives null for another kind of channel, so this also checks that the channel type in
  // the options was followed.
  auto channel = std::dynamic_pointer_cast<qvrt::net::ActiveStandbyChannel>(client->getChannel(false));
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->getTotalChannel(), 2);
  std::set<std::string> answered;
  for (int i = 0; i < 4; ++i) {
    EchoCall c;
    ASSERT_TRUE(client->sendRequest(c.call)->isOk());
    answered.insert(c.response.message());
  }
  // With both servers healthy, four calls reach both of them: selection is not pinned to the first
  // address of the list.
  EXPECT_EQ(answered, (std::set<std::string>{"A", "B"}));
}

TEST_F(RpcClientActiveStandby, StoppingServerFailsOverAtOnceAndComesBackAfterItsHealthCheck) {
  auto options = optionsFor(a_.server.address() + "," + b_.server.address(), QVO_RPC_CHANNEL_ACTIVE_STANDBY);
  // One retry is just enough: the first try may meet A, the second then goes to B.
  options->setMaxRpcRetry(1);
  auto client = makeClient(options);
  // This code maps to 2000, so the client retries it; a service code such as 5005 would be
  // returned to the caller instead.
  a_.fail_with = qvrt::net::ELOGOFF;
  // Every call succeeds: a try that meets the stopping server is repeated on the standby.
  for (int i = 0; i < 4; ++i) {
    EchoCall c;
    auto status = client->sendRequest(c.call);
    ASSERT_TRUE(status->isOk()) << status->toString();
    EXPECT_EQ(c.response.message(), "B");
  }
  // At most one and not exactly one, because a run in which A is not picked at all is also
  // accepted.
  EXPECT_LE(a_.server.requests(), 1U) << "the stopping server is out of selection after its first refusal";

  // A is back; once its health check revives it, B stopping sends the calls to A.
  a_.fail_with = 0;
  b_.fail_with = qvrt::net::ELOGOFF;
  std::set<std::string> answered;
  // B refuses from here on, so only A can produce an answer and end the loop. The wait lasts as
  // long as A's health check needs.
  while (answered.count("A") == 0) {
    EchoCall c;
    auto status = client->sendRequest(c.call);
    if (status->isOk()) {
      answered.insert(c.response.message());
    } else {
      // Both out of selection until A's health check: a transport failure (host down when no
      // sub-channel is selectable, which also re-creates the channel).
      EXPECT_TRUE(status->code() == 2000 || status->code() == 2001) << status->toString();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // B is still refusing; the calls succeed because a try that meets it is repeated on A.
  for (int i = 0; i < 3; ++i) {
    EchoCall c;
    ASSERT_TRUE(client->sendRequest(c.call)->isOk());
    EXPECT_EQ(c.response.message(), "A");
  }
}

TEST_F(RpcClientActiveStandby, TimeoutOrDeadServerIsRetriedOnTheStandbyAtOnce) {
  // A never answers: a try that times out there is repeated on B, and later calls stay on B.
  qvtest::BaiduStdServer silent;
  silent.handle("example.EchoService", "Echo", [](const RpcRequest&) {
    RpcReply r;
    r.no_reply = true;
    return r;
  });
  auto options = optionsFor(silent.address() + "," + b_.server.address(), QVO_RPC_CHANNEL_ACTIVE_STANDBY);
  options->setMaxRpcRetry(1);
  // Kept short because a call that meets the silent server first has to wait this long before B is
  // tried.
  options->setTimeout(100);
  auto client = makeClient(options);
  for (int i = 0; i < 4; ++i) {
    EchoCall c;
    auto status = client->sendRequest(c.call);
    ASSERT_TRUE(status->isOk()) << status->toString();
    EXPECT_EQ(c.response.message(), "B");
  }
  // One timeout is enough to take the silent server out of selection; otherwise later calls would
  // pay the wait again.
  EXPECT_LE(silent.requests(), 1U);

  // A server that is gone: refused connections mark it down, the calls go to B.
  auto gone = optionsFor(a_.server.address() + "," + b_.server.address(), QVO_RPC_CHANNEL_ACTIVE_STANDBY);
  gone->setMaxRpcRetry(1);
  auto client2 = makeClient(gone);
  // Stopped only after the client was created, so that the failure is met by the calls and not by
  // the initialisation.
  a_.server.stop();
  for (int i = 0; i < 4; ++i) {
    EchoCall c;
    auto status = client2->sendRequest(c.call);
    ASSERT_TRUE(status->isOk()) << status->toString();
    EXPECT_EQ(c.response.message(), "B");
  }
}

TEST_F(RpcClientActiveStandby, ServiceErrorIsNotRetriedOnTheStandby) {
  auto options = optionsFor(a_.server.address() + "," + b_.server.address(), QVO_RPC_CHANNEL_ACTIVE_STANDBY);
  options->setMaxRpcRetry(3);
  auto client = makeClient(options);
  // Both servers fail alike, so the result does not depend on which one is selected.
  a_.fail_with = 5005;
  b_.fail_with = 5005;
  EchoCall c;
  auto status = client->sendRequest(c.call);
  EXPECT_EQ(status->code(), 5005);
  // Three retries were allowed and none was used: 5005 lies outside 2000 to 2002. The sum is
  // checked because either server may have had the request.
  EXPECT_EQ(a_.server.requests() + b_.server.requests(), 1U);
}

TEST_F(RpcClientActiveStandby, EmptyAddressListInitialisesButEveryCallFails) {
  // A lone comma splits into two empty pieces, and both are dropped. Initialisation accepts the
  // empty result, as makeClient checks, so the fault shows only when a call finds no sub-channel.
  // ENODATA lies below 4000 and therefore becomes 2000.
  auto options = optionsFor(",", QVO_RPC_CHANNEL_ACTIVE_STANDBY);
  options->setMaxRpcRetry(1);
  auto client = makeClient(options);
  EXPECT_EQ(client->getAddressCount(), 0);
  EchoCall c;
  auto status = client->sendRequest(c.call);
  EXPECT_EQ(status->code(), 2000);
  EXPECT_TRUE(endsWith(status->toString(), " [ErrorCode]: " + std::to_string(ENODATA))) << status->toString();
}

TEST(RpcClientProcessSettings, LastInitialisedClientSetsTheTransportLimits) {
  auto first = optionsFor("127.0.0.1:1");
  first->setMaxBodySize(1 << 20);
  first->setSocketMaxUnwrittenBytes(int64_t{3} << 20);
  auto second = optionsFor("127.0.0.1:2");
  second->setMaxBodySize(2 << 20);
  second->setSocketMaxUnwrittenBytes(int64_t{5} << 20);
  // The returned clients are dropped at once, yet the limits remain: they live in process-wide
  // flags, not in the client. A client initialised later with other limits therefore changes them
  // for the clients already in use.
  makeClient(first);
  makeClient(second);
  EXPECT_EQ(qvrt::net::flags::max_body_size.load(), 2 << 20);
  EXPECT_EQ(qvrt::net::flags::socket_max_unwritten_bytes.load(), int64_t{5} << 20);
}

TEST(RpcClientLog, InitialisationAndRetriesAreLoggedWithTheirAddresses) {
  qvtest::BaiduStdServer a, b;
  const std::string list = a.address() + "," + b.address();
  {
    // Each block has a capture of its own, so a message from one part cannot satisfy a check in
    // another.
    qvo::testing::LogCapture log;
    makeClient(optionsFor(a.address()));
    makeClient(optionsFor(list, QVO_RPC_CHANNEL_ACTIVE_STANDBY));
    EXPECT_TRUE(log.contains("Channel " + a.address() + " Channel[" + a.address() + "] init successful."))
        << log.text();
    EXPECT_TRUE(log.contains("Sub channel " + b.address() + " Channel[" + b.address() + "] init successful."))
        << log.text();
  }
  {
    qvo::testing::LogCapture log;
    auto options = optionsFor("127.0.0.1:1,127.0.0.1:2");
    // An address list cannot be initialised on a single channel, so each attempt fails and the
    // retries are used up. With a limit of 2 the logged counter reaches 3.
    options->setMaxInitRetry(2);
    auto ctx = std::make_shared<QvoHandleCtx>();
    QvoRpcClient::create(ctx, options);
    EXPECT_TRUE(log.contains("channl init retry 3")) << log.text();
    EXPECT_TRUE(log.contains("Fail to init channel: 127.0.0.1:1,127.0.0.1:2, is the configuration correct?"))
        << log.text();
  }
  {
    qvo::testing::LogCapture log;
    // A server without services answers with a code that maps to 2000, a simple way to reach the
    // retry decision and its log line.
    qvtest::BaiduStdServer bare;
    auto client = makeClient(optionsFor(bare.address()));
    EchoCall c;
    client->sendRequest(c.call);
    EXPECT_TRUE(log.contains("QvoRpcClient shouldRetry, error code: 2000")) << log.text();
  }
}

// A repository of its own, with the base client's functions, for each test.
class RpcClientRepository : public ::testing::Test {
 protected:
  // Both functions are registered under one type name. The repository picks them by the type() of
  // the options, so a type without an entry yields no client.
  void SetUp() override {
    repo_.registerIdentityFunc("QvoRpcClient", &QvoRpcClient::identify);
    repo_.registerCreateFunc("QvoRpcClient", &QvoRpcClient::create);
  }
  // Separate from the process-wide repository, so cache sizes are not disturbed by clients that
  // other tests create.
  QvoRpcClientRepository repo_;
};

TEST_F(RpcClientRepository, IdentityIsTheAddressText) {
  // The list is used as one text, comma included. The channel type is not part of it, so options
  // that differ only there share an identity.
  EXPECT_EQ(QvoRpcClient::identify(nullptr, optionsFor("10.0.0.1:80,10.0.0.2:80")), "QvoRpc.10.0.0.1:80,10.0.0.2:80");
  EXPECT_EQ(QvoRpcClient::identify(nullptr, std::make_shared<QvoRpcClientOptions>()), "QvoRpc.");
}

TEST_F(RpcClientRepository, SameAddressSameClientAlsoAcrossThreads) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  constexpr int kThreads = 8;
  // Sized beforehand so that each thread writes only its own slot: no lock is needed and nothing
  // is reallocated under a running thread.
  std::vector<std::shared_ptr<QvoRpcClient>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop variable moves on while the thread runs.
    // Each thread also has its own context, since a context is changed by the call.
    threads.emplace_back([&, i] { got[i] = repo_.getRpcClient(std::make_shared<QvoHandleCtx>(), optionsFor("127.0.0.1:7")); });
  }
  // The results may be read only after the joins, which make the threads' writes visible here.
  for (auto& t : threads) t.join();
  for (const auto& c : got) {
    ASSERT_TRUE(c);
    EXPECT_EQ(c, got[0]);
  }
  // However the threads interleave, one client is kept and handed to all eight.
  EXPECT_EQ(repo_.getCacheSize(), 1);
  EXPECT_NE(repo_.getRpcClient(ctx, optionsFor("127.0.0.1:8")), got[0]);
}

TEST_F(RpcClientRepository, LeastRecentlyUsedIsEvictedAtTheEleventhIdentity) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  // Holding the clients keeps evicted ones alive, so a re-created client cannot land on an old
  // address and look like the same one.
  std::vector<std::shared_ptr<QvoRpcClient>> clients;
  for (int port = 1; port <= 10; ++port) {
    clients.push_back(repo_.getRpcClient(ctx, optionsFor("127.0.0.1:" + std::to_string(port))));
  }
  // Use the first again: the second is now the least recently used.
  EXPECT_EQ(repo_.getRpcClient(ctx, optionsFor("127.0.0.1:1")), clients[0]);
  // The eleventh identity exceeds the capacity of 10, so port 2 goes while port 1, just used,
  // stays.
  repo_.getRpcClient(ctx, optionsFor("127.0.0.1:11"));
  EXPECT_EQ(repo_.getCacheSize(), 10);
  EXPECT_EQ(repo_.getRpcClient(ctx, optionsFor("127.0.0.1:1")), clients[0]);
  EXPECT_NE(repo_.getRpcClient(ctx, optionsFor("127.0.0.1:2")), clients[1]) << "evicted: a new client";

  // Changing the capacity also empties the cache: nothing is carried over, not even the entries
  // that would fit into three places.
  repo_.resetCacheCapacity(3);
  EXPECT_EQ(repo_.getCacheSize(), 0);
  EXPECT_EQ(repo_.getCacheCapacity(), 3);
  EXPECT_NE(repo_.getRpcClient(ctx, optionsFor("127.0.0.1:1")), clients[0]);
}

TEST_F(RpcClientRepository, FailedInitialisationIsNotCachedAndUnknownTypesGiveNothing) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto bad = optionsFor("127.0.0.1:5");
  bad->setChannelType(static_cast<QvoRpcChannelType>(2));
  // Here a failed initialisation gives a null pointer, unlike the create function, which returns
  // the object anyway.
  EXPECT_FALSE(repo_.getRpcClient(ctx, bad));
  EXPECT_EQ(ctx->getErrCode(), 2000);
  EXPECT_EQ(repo_.getCacheSize(), 0);
  // Same identity, now good: tried again.
  EXPECT_TRUE(repo_.getRpcClient(ctx, optionsFor("127.0.0.1:5")));
  // The context still held 2000 from the failed attempt, so a successful request must have reset
  // it.
  EXPECT_TRUE(ctx->isOk());

  struct OtherOptions : QvoRpcClientOptions {
    const char* type() const override { return "NoSuchClient"; }
  };
  auto other = std::make_shared<OtherOptions>();
  other->setRpcAddress(std::make_shared<std::string>("127.0.0.1:5"));
  // An unknown type leaves the context without an error, so a caller has to check the pointer as
  // well as the context.
  EXPECT_FALSE(repo_.getRpcClient(ctx, other));
  EXPECT_TRUE(ctx->isOk());
}

TEST(RpcClientService, BaseClientIsRegisteredInTheProcessRepository) {
  qvtest::BaiduStdServer server;
  server.handle("example.EchoService", "Echo", echo);
  auto ctx = std::make_shared<QvoHandleCtx>();
  // Nothing is registered in this test; the process-wide service has to know the base client type
  // by itself.
  auto service = QvoStoreCore::getInstance().getRpcClientService();
  auto client = service->getRpcClient(ctx, optionsFor(server.address()));
  ASSERT_TRUE(client) << QvoStrUtil::toPrint(ctx->getErrMsg());
  // New options with the same address give the cached client, so the identity is compared by text
  // and not by the options object.
  EXPECT_EQ(service->getRpcClient(ctx, optionsFor(server.address())), client);
  EchoCall c;
  EXPECT_TRUE(client->sendRequest(c.call)->isOk());
}

}  // namespace
