// The transport against fake authorization servers: the start swap, fail-over around the ring
// and the remembered start position, time-outs, errors that end a call, start failures, stop,
// compressed and damaged replies, and the credential options of the backend service.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "auth/client/qvauth_client_backend_service.h"
#include "auth/client/qvauth_client_handle_ctx.h"
#include "auth/client/qvauth_store_config.h"
#include "authclient_store.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "testing/fake_auth_service.h"
#include "testing/log_capture.h"
#include "testing/rpc_zstd_frames.h"

namespace {

using authtest::startStore;
using authtest::text;
using qvtest::AuthReply;
using qvtest::FakeAuthService;

// A copy of the outcome of one send, taken because the handle context it came from ends with
// sendInit.
struct RingSent {
  bool ok = false;
  int32_t code = 0;
  std::string message;
  std::shared_ptr<std::string> reply;
};

// Every send gets a fresh handle context, so an earlier error cannot leak into a later result; the
// connector and its start position are shared through the store context. Only s.context is used,
// which lets a test pass a store that was not started.
RingSent sendInit(const authtest::StartedStore& s) {
  QvauthClientHandleCtx h(s.context, nullptr, text("vos://bucket/k"), 1);
  RingSent out;
  // Seeded with a value so that a null reply afterwards proves the transport cleared it, rather
  // than left it alone.
  out.reply = text("untouched");
  h.sendAuthRequest(QvauthClientHandleCtx::kInitAuth, text("opaque init payload"), out.reply);
  out.ok = h.isOk();
  out.code = h.getErrCode();
  out.message = h.getErrMsg() ? *h.getErrMsg() : "";
  return out;
}

// Counts overlapping hits, as the search moves on by one character: "aa" occurs twice in "aaa".
// The log phrases counted here cannot overlap themselves.
size_t countOf(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

FakeAuthService::Options threeInstances() {
  FakeAuthService::Options o;
  o.instances = 3;
  return o;
}

// The reply is captured by value because the handler runs after this function has returned.
void answerInit(FakeAuthService& fake, const std::string& reply = "init-reply") {
  fake.setInitAuthHandler([reply](const qvtest::AuthCall&) { return AuthReply{0, {}, reply}; });
}

TEST(TransportRing, RefusingFirstServerFailsOverOnceAndTheNextCallStartsAtTheAnswer) {
  FakeAuthService fake(threeInstances());
  answerInit(fake);
  // Stopped before the store starts, yet the start succeeds: a server that refuses connections is
  // noticed at the first send.
  fake.stop(0);
  // A draw of 0 swaps the first server with itself, so ring index and fake instance number agree.
  authtest::FixedDraw draw(0);
  qvo::testing::LogCapture log;
  auto s = startStore({{"tarvoauth.rpc.address", fake.addresses()}});
  ASSERT_TRUE(s.ctx->isOk()) << *s.ctx->getErrMsg();
  auto rpc = s.context->getServerConnector()->getRpcClient();
  EXPECT_EQ(rpc->getClientAddresses(), (std::vector<std::string>{fake.address(0), fake.address(1), fake.address(2)}));

  RingSent first = sendInit(s);
  ASSERT_TRUE(first.ok) << first.code << " " << first.message;
  EXPECT_EQ(*first.reply, "init-reply");
  EXPECT_EQ(countOf(log.text(), "Failed to connect tarvoauth server with index "), 1u);
  EXPECT_TRUE(log.contains("Failed to connect tarvoauth server with index 0, retry 0"));
  // The position of the server that answered is kept, so the next call does not try the dead one
  // first.
  EXPECT_EQ(rpc->getIndex(), 1);

  RingSent second = sendInit(s);
  ASSERT_TRUE(second.ok);
  // Still one failure in the log after two calls: server 1 took both requests and server 2 was not
  // needed.
  EXPECT_EQ(countOf(log.text(), "Failed to connect tarvoauth server with index "), 1u);
  EXPECT_EQ(fake.log(1).size(), 2u);
  EXPECT_TRUE(fake.log(2).empty());
  EXPECT_EQ(rpc->getIndex(), 1);
}

TEST(TransportRing, StartSwapPutsTheDrawnServerFirst) {
  FakeAuthService fake(threeInstances());
  answerInit(fake);
  // A draw of 2 exchanges positions 0 and 2, so 0,1,2 becomes 2,1,0. A rotation would give 2,0,1
  // and fail the comparison below.
  authtest::FixedDraw draw(2);
  auto s = startStore({{"tarvoauth.rpc.address", fake.addresses()}});
  ASSERT_TRUE(s.ctx->isOk());
  EXPECT_EQ(s.context->getServerConnector()->getRpcClient()->getClientAddresses(),
            (std::vector<std::string>{fake.address(2), fake.address(1), fake.address(0)}));
  ASSERT_TRUE(sendInit(s).ok);
  // Ring index 0 is now fake instance 2, so the first call goes there although the start position
  // itself is unchanged.
  EXPECT_EQ(fake.log(2).size(), 1u);
  EXPECT_TRUE(fake.log(0).empty());
}

TEST(TransportRing, AddressListParsingAndNoDrawForOneServer) {
  FakeAuthService fake(threeInstances());
  answerInit(fake);
  std::atomic<int> draws{0};
  // Counts the draws and returns 0, which keeps the configured order. This default is shared by
  // all clients made later, hence the reset at the end.
  QvauthClientServerRpcClient::setDefaultRangeDraw([&draws](int32_t, int32_t) {
    ++draws;
    return 0;
  });
  // The space after the first comma is trimmed and the empty item between the double commas is
  // skipped, which leaves three addresses and not four.
  auto s = startStore({{"tarvoauth.rpc.address", fake.address(0) + ", " + fake.address(1) + ",," + fake.address(2)}});
  ASSERT_TRUE(s.ctx->isOk());
  EXPECT_EQ(s.context->getServerConnector()->getRpcClient()->getClientAddresses(),
            (std::vector<std::string>{fake.address(0), fake.address(1), fake.address(2)}));
  EXPECT_EQ(draws.load(), 1);

  auto single = startStore({{"tarvoauth.rpc.address", " " + fake.address(1) + " "}});
  ASSERT_TRUE(single.ctx->isOk());
  // The count stays at 1: with a single server there is nothing to choose, so no draw is made.
  EXPECT_EQ(draws.load(), 1);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sendInit(single).ok);
  // The three sends of `single` are the whole log, since the first store sent nothing.
  EXPECT_EQ(fake.log(1).size(), 3u);
  // The installed function refers to the local `draws`, so it must be removed before that variable
  // goes out of scope.
  QvauthClientServerRpcClient::setDefaultRangeDraw({});
}

TEST(TransportRing, EveryServerTimingOutMakesOneAttemptEach) {
  FakeAuthService fake(threeInstances());
  answerInit(fake);
  // The delay of 1500 ms is far above the 200 ms time-out set below, so every attempt gives up
  // before its reply arrives.
  for (int i = 0; i < 3; ++i) fake.addFault(i, qvtest::AuthFault::delayed(std::chrono::milliseconds(1500)));
  authtest::FixedDraw draw(0);
  qvo::testing::LogCapture log;
  auto s = startStore({{"tarvoauth.rpc.address", fake.addresses()}, {"tarvoauth.rpc.timeout", "200"}});
  ASSERT_TRUE(s.ctx->isOk());
  RingSent sent = sendInit(s);
  EXPECT_FALSE(sent.ok);
  // The code is the transport's own 2002, while the message keeps the 1008 of the underlying RPC
  // error.
  EXPECT_EQ(sent.code, 2002);
  EXPECT_EQ(sent.reply, nullptr);
  EXPECT_EQ(sent.message, "[E1008]RPC call is timed out [ErrorCode]: 1008");
  // Starting at 0, the attempt number and the server index run together: 0, 1, 2. One logged
  // request for each server shows that the ring is walked once and not again.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fake.log(i).size(), 1u) << i;
    EXPECT_TRUE(log.contains("Failed to connect tarvoauth server with index " + std::to_string(i) + ", retry " +
                             std::to_string(i)));
  }
  EXPECT_EQ(countOf(log.text(), "Failed to connect tarvoauth server with index "), 3u);
  // Each failure moves the position on by one, so three failures in a ring of three go 0, 1, 2 and
  // back to 0.
  EXPECT_EQ(s.context->getServerConnector()->getRpcClient()->getIndex(), 0);
}

TEST(TransportRing, AServiceErrorEndsTheCall) {
  FakeAuthService fake(threeInstances());
  answerInit(fake);
  fake.addFault(0, qvtest::AuthFault::rpcError(4001, "failed to find method"));
  authtest::FixedDraw draw(0);
  auto s = startStore({{"tarvoauth.rpc.address", fake.addresses()}});
  RingSent sent = sendInit(s);
  // Here the server did answer, so its code is passed on as it is, no other server is asked and
  // the start position does not move.
  EXPECT_EQ(sent.code, 4001);
  EXPECT_EQ(sent.message, "[E4001]failed to find method [ErrorCode]: 4001");
  EXPECT_TRUE(fake.log(1).empty());
  EXPECT_EQ(s.context->getServerConnector()->getRpcClient()->getIndex(), 0);
}

// One server whose client cannot be made fails the start with 11001, although the other started.
TEST(TransportRing, UnusableAddressAtStartFailsTheStore) {
  FakeAuthService fake;
  authtest::FixedDraw draw(0);
  qvo::testing::LogCapture log;
  // The first address is usable; the second has no port, so the client for it cannot be made.
  auto s = startStore({{"tarvoauth.rpc.address", fake.address(0) + ",no-port-here"}});
  EXPECT_EQ(s.ctx->getErrCode(), 11001);
  EXPECT_EQ(*s.ctx->getErrMsg(), "Failed to initialize rpc client with address no-port-here");
  EXPECT_TRUE(log.contains("Failed to initialize rpc client with address no-port-here"));
  // A store whose start failed must not offer the capability either.
  EXPECT_EQ(s.context->hasCapOf(s.ctx, 0x40001, nullptr), false);
}

TEST(TransportRing, StoppedOrMissingConnectorFailsAtOnce) {
  FakeAuthService fake;
  answerInit(fake);
  auto s = startStore({{"tarvoauth.rpc.address", fake.addresses()}});
  ASSERT_TRUE(sendInit(s).ok);
  s.context->getServerConnector()->stop();
  RingSent sent = sendInit(s);
  // Both cases below share the code 13008 and differ in the text: here the connector exists but
  // has no RPC client, further down there is no connector at all.
  EXPECT_EQ(sent.code, 13008);
  EXPECT_EQ(sent.message, "TarvoAuth Server RPC client is not initialized.");
  EXPECT_EQ(sent.reply, nullptr);
  s.context->getServerConnector()->start(s.ctx);  // a stopped connector does not start again
  EXPECT_EQ(sendInit(s).code, 13008);
  // Just the send before the stop reached the server; the later ones failed without any traffic.
  EXPECT_EQ(fake.log(0).size(), 1u);

  authtest::StartedStore bare;
  // Built directly and not started, so the context has no connector.
  bare.context = std::make_shared<QvauthStoreContext>(std::make_shared<QvoStoreConfig>(), text("vos://b/"));
  sent = sendInit(bare);
  EXPECT_EQ(sent.code, 13008);
  EXPECT_EQ(sent.message, "TarvoAuth Server Connector is not initialized.");
}

// Calls in flight keep their RPC client while stop drops the connector's (run under TSan).
TEST(TransportRing, StopRacingCalls) {
  FakeAuthService fake;
  answerInit(fake);
  auto s = startStore({{"tarvoauth.rpc.address", fake.addresses()}});
  ASSERT_TRUE(s.ctx->isOk());
  // Holds the four threads back until all have been created, so that their calls overlap.
  std::atomic<bool> go{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 20; ++i) {
        RingSent r = sendInit(s);
        // A call either gets its reply or finds the client gone; any other result among the 80
        // calls is counted. Which calls fall on which side does not matter.
        if (!(r.ok || r.code == 13008)) ++bad;
      }
    });
  }
  go = true;
  // Gives some calls time to be under way when stop comes; the checks hold for any timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  s.context->getServerConnector()->stop();
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(sendInit(s).code, 13008);
}

// Bytes of `plain` compressed by the zstd program: from a file (content size in the frame header)
// or from a pipe (a streamed frame without it).
std::string zstdProgram(const std::string& plain, bool fromPipe) {
  char dir[] = "/tmp/qvauth_zstd_XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string in = std::string(dir) + "/in", out = std::string(dir) + "/out.zst";
  // The temporary stream is flushed and closed at the end of this statement, before the shell
  // command reads the file.
  std::ofstream(in, std::ios::binary) << plain;
  // Reading from a pipe, zstd cannot know the input size in advance and so leaves it out of the
  // frame header. The status of a pipeline is that of its last command, so `rc` is zstd's in both
  // forms.
  const std::string cmd = fromPipe ? "cat " + in + " | zstd -q -c > " + out : "zstd -q -c " + in + " > " + out;
  const int rc = std::system(cmd.c_str());
  std::stringstream bytes;
  bytes << std::ifstream(out, std::ios::binary).rdbuf();
  // Both files go first, because rmdir removes only an empty directory.
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
  // An empty string means failure; a valid frame is not empty, even for empty input.
  return rc == 0 ? bytes.str() : std::string();
}

// One reply to send and what should come of it. `attachment` gives the raw bytes, or nullopt for a
// reply without one; `sameAsPlain` matters only when `ok` is true.
struct MarkerRow {
  const char* name;
  std::function<std::optional<std::string>(const std::string& plain)> attachment;
  bool ok;
  bool sameAsPlain;  // the reply equals the plain payload (else: null, or as sent)
};

TEST(TransportMarker, RepliesWithAndWithoutTheMarker) {
  // A long run that compresses well, followed by control bytes, so that a reply treated as text
  // would show up as a difference.
  const std::string plain = std::string(2000, 'r') + "payload \x01\x02 end";
  // Built with an explicit length, so the marker is taken whole whatever bytes it contains.
  const std::string marker(qvtest::kRpcZstdMarker, qvtest::kRpcZstdMarkerSize);
  const std::vector<MarkerRow> rows = {
      {"plain", [](const std::string& p) { return p; }, true, true},
      {"zstd program frame and marker", [&](const std::string& p) { return zstdProgram(p, false) + marker; }, true,
       true},
      {"streamed frame without content size", [&](const std::string& p) { return zstdProgram(p, true) + marker; },
       false, false},
      {"corrupt frame and marker", [](const std::string& p) { return qvtest::corruptZstdMarked(p); }, false, false},
      {"marker alone", [&](const std::string&) { return marker; }, true, false},
      {"marker in front", [&](const std::string& p) { return marker + p; }, true, false},
      {"no attachment", [](const std::string&) { return std::nullopt; }, true, false},
  };
  // Without the program zstdProgram returns nothing and the zstd rows would send the marker alone,
  // which is a different case with a different outcome.
  ASSERT_FALSE(zstdProgram("x", false).empty()) << "the zstd program is needed";
  FakeAuthService fake;
  auto s = startStore({{"tarvoauth.rpc.address", fake.addresses()}});
  ASSERT_TRUE(s.ctx->isOk());
  for (const MarkerRow& row : rows) {
    // Made once for each row and copied into the handler, so that the same bytes can be compared
    // with the reply.
    const std::optional<std::string> sent = row.attachment(plain);
    fake.setInitAuthHandler([sent](const qvtest::AuthCall&) { return AuthReply{0, {}, sent}; });
    RingSent r = sendInit(s);
    EXPECT_EQ(r.ok, row.ok) << row.name;
    if (!row.ok) {
      // A marked reply that cannot be unpacked fails the call and yields a null reply, not the raw
      // bytes.
      EXPECT_EQ(r.code, -1) << row.name;
      EXPECT_EQ(r.message, "Failed to decompress rpc attachment data.") << row.name;
      EXPECT_EQ(r.reply, nullptr) << row.name;
    } else if (row.sameAsPlain) {
      ASSERT_NE(r.reply, nullptr) << row.name;
      EXPECT_EQ(*r.reply, plain) << row.name;
    } else if (sent) {
      ASSERT_NE(r.reply, nullptr) << row.name;
      // A marker with nothing before it, or one in front of the data, does not count as
      // compression: the bytes come back as sent, marker included.
      EXPECT_EQ(*r.reply, *sent) << row.name;
    } else {
      EXPECT_EQ(r.reply, nullptr) << row.name;
    }
  }
}

TEST(TransportMarker, FakeEncodingsAndTheSizeBound) {
  FakeAuthService fake;
  answerInit(fake, std::string(4096, 'z'));
  auto s = startStore({{"tarvoauth.rpc.address", fake.addresses()}});
  fake.setReplyEncoding(qvtest::AuthReplyEncoding::kZstd);
  RingSent r = sendInit(s);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(*r.reply, std::string(4096, 'z'));
  // The content size is required: the same payload that was just accepted is refused once its
  // frame does not state it.
  fake.setReplyEncoding(qvtest::AuthReplyEncoding::kZstdNoContentSize);
  EXPECT_EQ(sendInit(s).code, -1);

  // A frame that claims more than a reply may hold is refused before anything is allocated.
  auto small = startStore({{"tarvoauth.rpc.address", fake.addresses()}, {"tarvoauth.rpc.body.size", "1000"}});
  fake.setReplyEncoding(qvtest::AuthReplyEncoding::kZstd);
  // The frame states 4096 bytes against a limit of 1000, so it is refused, while the first store
  // took the same reply under its own limit.
  r = sendInit(small);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.message, "Failed to decompress rpc attachment data.");
}

TEST(TransportBackend, CredentialOptionsOfAPath) {
  auto config = std::make_shared<QvauthStoreConfig>();
  config->setString("fs.vos.bucket.keys.accessKeyId", "AK");
  config->setString("fs.vos.bucket.keys.accessKeySecret", "SK");
  // Set for the whole scheme, with no bucket in the key, so any s3 bucket gets the provider's
  // options.
  config->setString("fs.s3.provider.endpoint", "provider://P");
  QvauthClientBackendService backend(config);
  EXPECT_NE(std::dynamic_pointer_cast<QvoAuthSimpleCredentialsProviderOptions>(
                backend.getProviderOptions(text("vos://keys/a"))),
            nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<QvoAuthStsCredentialsProviderOptions>(
                backend.getProviderOptions(text("s3://any/a"))),
            nullptr);
  qvo::testing::LogCapture log;
  // The scheme has keys, but for another bucket, so the result is null with a log line.
  EXPECT_EQ(backend.getProviderOptions(text("vos://other/a")), nullptr);
  EXPECT_TRUE(log.contains("Can not get credentials info from client conf."));
  // Text that does not parse as a uri gives null as well, rather than an exception.
  EXPECT_EQ(backend.getProviderOptions(text("not a uri")), nullptr);
}

}  // namespace
