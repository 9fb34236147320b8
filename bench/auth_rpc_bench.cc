// The authorization client against the fake authorization service, in one run: framed
// check-permission round trips per second through the client handle context (fresh header,
// envelope, call object and ring per request) beside the runtime's bare baidu_std channel sending
// the same pre-built attachment to the same fake, on 1 and 8 threads (goal: the framed rate at
// least 0.8 times the bare one); and a 1 MiB reply compressed beside the same reply plain.
#include <benchmark/benchmark.h>
#include <flatbuffers/flatbuffers.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "auth/client/qvauth_client_handle_ctx.h"
#include "auth/client/qvauth_store_context.h"
#include "auth/common/qvauth_request_protos.h"
#include "core/qvo_login_user.h"
#include "core/qvo_store_config.h"
#include "fbs/qvox_check_perm_generated.h"
#include "proto/tarvoauth_rpc_service.pb.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "testing/fake_auth_service.h"

namespace {

// The user, path and the number 1 given to fake.allow must match those in the check-permission
// request, or the fake has no matching rule for it.
constexpr char kUser[] = "bench-user";
constexpr char kPath[] = "vos://bucket/data/file";
constexpr std::size_t kReplyBytes = std::size_t{1} << 20;

// Both sides of the comparison draw on this one fixture: the framed benchmark sends payload
// through a new handle context each time, the bare one sends attachment, which already holds
// header and envelope around the same payload.
struct AuthBenchSetup {
  qvtest::FakeAuthService fake;
  std::shared_ptr<QvauthStoreContext> context;
  std::shared_ptr<QvoLoginUser> user = std::make_shared<QvoLoginUser>(std::make_shared<std::string>(kUser));
  std::shared_ptr<std::string> payload;
  std::string attachment;  // the framed request the client sends, built once for the bare channel
  bool ok = false;

  AuthBenchSetup() {
    fake.allow(kUser, kPath, 1, "ok");
    std::string reply(kReplyBytes, '\0');
    // The 13-letter word repeats and shifts by one character code every 64 KiB, so the reply
    // compresses well without being one repeated block. At i = 65536, i % 13 is 3 and i >> 16 is
    // 1, which turns 'h' into 'i'.
    for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<char>("authorization"[i % 13] + (i >> 16));
    // The handler holds its own copy of the reply and copies it again for each call, a cost that
    // the plain and compressed runs share.
    fake.setInitAuthHandler([reply](const qvtest::AuthCall&) { return qvtest::AuthReply{0, {}, reply}; });
    auto config = std::make_shared<QvoStoreConfig>();
    config->setString("tarvoauth.rpc.address", fake.addresses());
    context = std::make_shared<QvauthStoreContext>(config, std::make_shared<std::string>("vos://bucket/"));
    auto ctx = std::make_shared<QvauthStoreHandleCtx>(std::weak_ptr<QvoStore>(), context);
    context->init(ctx, user);
    ok = ctx->isOk();

    flatbuffers::FlatBufferBuilder b;
    // FlatBuffers does not allow a string to be created while a table is being built, so both
    // strings come first.
    const auto u = b.CreateString(kUser);
    const auto p = b.CreateString(kPath);
    b.Finish(qvauth::fb::CreateQvoxCheckPermRequest(b, u, p, 1));
    // The bytes are copied out because the builder frees its buffer when the constructor ends.
    payload = std::make_shared<std::string>(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
    QvauthClientHandleCtx framer(context, user, std::make_shared<std::string>(kPath), 1);
    auto envelope = std::make_shared<QvauthCheckPermissionRequestProto>();
    envelope->setRequestHeaderData(framer.makeHeaderData());
    envelope->setMessage(payload);
    attachment = *envelope->encode();
  }
};

AuthBenchSetup& authSetup() {
  // Initialisation of a local static runs once even when eight benchmark threads arrive together;
  // the others wait for it.
  static AuthBenchSetup* setup = new AuthBenchSetup();  // kept for the whole run
  return *setup;
}

void BM_FramedCheckPermission(benchmark::State& state) {
  AuthBenchSetup& s = authSetup();
  if (!s.ok) {
    state.SkipWithError("authorization store did not start");
    return;
  }
  auto path = std::make_shared<std::string>(kPath);
  for (auto _ : state) {
    QvauthClientHandleCtx h(s.context, s.user, path, 1);
    std::shared_ptr<std::string> reply;
    h.sendAuthRequest(QvauthClientHandleCtx::kCheckPermission, s.payload, reply);
    if (!h.isOk() || !reply) {
      state.SkipWithError("check permission failed");
      // SkipWithError only marks the run as failed, so the loop has to be left explicitly.
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
// Threads spend much of a round trip waiting, so the rate is taken over wall time instead of CPU
// time.
BENCHMARK(BM_FramedCheckPermission)->Threads(1)->Threads(8)->UseRealTime();

void BM_BareChannelSameAttachment(benchmark::State& state) {
  AuthBenchSetup& s = authSetup();
  // The first thread creates the channel and all threads share it; a failed Init leaves null for
  // every later run too.
  static qvrt::net::Channel* channel = [&s] {
    auto* c = new qvrt::net::Channel();
    qvrt::net::ChannelOptions opts;
    opts.timeout_ms = 60000;
    return c->Init(s.fake.address(0), &opts) == 0 ? c : nullptr;
  }();
  if (channel == nullptr) {
    state.SkipWithError("channel init failed");
    return;
  }
  tarvoauthrpc::TarvoAuthService_Stub stub(channel);
  uint64_t callId = 0;
  for (auto _ : state) {
    tarvoauthrpc::TarvoAuthServiceRequest req;
    req.set_method(tarvoauthrpc::checkPermissionRequestId);
    req.set_callid(++callId);
    tarvoauthrpc::TarvoAuthServiceReply reply;
    qvrt::net::Controller cntl;
    // append adds to what is there, so a new controller per call keeps the request to exactly one
    // frame.
    cntl.request_attachment().append(s.attachment);
    // With a null closure the call blocks until it completes, which is why cntl can be read
    // straight after.
    stub.tarvoAuthRpcCall(&cntl, &req, &reply, nullptr);
    if (cntl.Failed() || cntl.response_attachment().empty()) {
      state.SkipWithError("bare call failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareChannelSameAttachment)->Threads(1)->Threads(8)->UseRealTime();

// The encoding is a setting of the shared fake, so it is set before the loop and put back to plain
// after it, also when the loop breaks on an error.
void runLargeReply(benchmark::State& state, qvtest::AuthReplyEncoding encoding) {
  AuthBenchSetup& s = authSetup();
  if (!s.ok) {
    state.SkipWithError("authorization store did not start");
    return;
  }
  s.fake.setReplyEncoding(encoding);
  auto message = std::make_shared<std::string>("init");
  for (auto _ : state) {
    QvauthClientHandleCtx h(s.context, s.user, std::make_shared<std::string>(kPath), 0);
    std::shared_ptr<std::string> reply;
    h.sendAuthRequest(QvauthClientHandleCtx::kInitAuth, message, reply);
    // The size is checked after decoding, so both encodings must yield the full 1048576 bytes.
    if (!h.isOk() || !reply || reply->size() != kReplyBytes) {
      state.SkipWithError("init auth reply failed");
      break;
    }
  }
  s.fake.setReplyEncoding(qvtest::AuthReplyEncoding::kPlain);
  // Throughput counts decoded bytes, not bytes on the wire: 100 iterations count as 104857600 in
  // either encoding.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReplyBytes));
}

void BM_Reply1MiBPlain(benchmark::State& state) { runLargeReply(state, qvtest::AuthReplyEncoding::kPlain); }
BENCHMARK(BM_Reply1MiBPlain)->UseRealTime();

void BM_Reply1MiBCompressed(benchmark::State& state) { runLargeReply(state, qvtest::AuthReplyEncoding::kZstd); }
BENCHMARK(BM_Reply1MiBCompressed)->UseRealTime();

}  // namespace
