// What the fake authorization service spends per check it answers on a connection's own thread:
// the allocations of the whole process over a run of checks sent from a bare socket, and what its
// bounded log keeps meanwhile.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <flatbuffers/flatbuffers.h>

#include <string>
#include <vector>

#include "fbs/qvauth_request_generated.h"
#include "fbs/qvox_check_perm_generated.h"
#include "proto/tarvoauth_rpc_service.pb.h"
#include "rpc_meta.pb.h"
#include "testing/fake_auth_service.h"
#include "testing/thread_allocations.h"

namespace fakeauth_perf {

namespace fb = qvauth::fb;

void appendBe32(std::size_t v, std::string* out) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xff));
}

std::string bytesOf(const flatbuffers::FlatBufferBuilder& b) {
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

struct Frame {
  std::string bytes;
  std::size_t attachmentSize = 0;
};

// A whole baidu_std frame of a check of `path` by "ann", as the client sends it.
Frame checkFrame(const std::string& path, std::uint64_t callId) {
  flatbuffers::FlatBufferBuilder header;
  const auto hPath = header.CreateString(path);
  const auto hUser = header.CreateString("ann");
  fb::QvauthRequestHeaderBuilder h(header);
  h.add_username(hUser);
  h.add_actionPath(hPath);
  h.add_actionType(1);
  header.Finish(h.Finish());
  flatbuffers::FlatBufferBuilder message;
  const auto mUser = message.CreateString("ann");
  const auto mPath = message.CreateString(path);
  message.Finish(fb::CreateQvoxCheckPermRequest(message, mUser, mPath, 1));
  flatbuffers::FlatBufferBuilder envelope;
  const auto eHeader = envelope.CreateString(bytesOf(header));
  const auto eMessage = envelope.CreateString(bytesOf(message));
  envelope.Finish(fb::CreateQvauthCheckPermissionRequest(envelope, eHeader, eMessage));
  const std::string attachment = bytesOf(envelope);

  tarvoauthrpc::TarvoAuthServiceRequest request;
  request.set_method(tarvoauthrpc::checkPermissionRequestId);
  request.set_callid(callId);
  qvrt::net::proto::RpcMeta meta;
  meta.mutable_request()->set_service_name("tarvoauthrpc.TarvoAuthService");
  meta.mutable_request()->set_method_name("tarvoAuthRpcCall");
  meta.set_correlation_id(static_cast<std::int64_t>(callId));
  meta.set_attachment_size(static_cast<std::int32_t>(attachment.size()));
  const std::string m = meta.SerializeAsString();
  const std::string payload = request.SerializeAsString();
  std::string frame = "PRPC";
  appendBe32(m.size() + payload.size() + attachment.size(), &frame);
  appendBe32(m.size(), &frame);
  return {frame + m + payload + attachment, attachment.size()};
}

bool readFully(int fd, char* at, std::size_t size) {
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = ::recv(fd, at + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A blocking loopback connection; call() sends a frame and reads its reply into `reply`, whose
// memory is reserved up front: a call allocates nothing on this side.
class BareClient {
 public:
  explicit BareClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    int one = 1;
    if (connected_) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    reply.reserve(4096);
  }
  ~BareClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  bool call(const std::string& frame) {
    if (::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) return false;
    unsigned char head[12];
    if (!readFully(fd_, reinterpret_cast<char*>(head), sizeof head)) return false;
    const std::size_t body = std::size_t{head[4]} << 24 | std::size_t{head[5]} << 16 | std::size_t{head[6]} << 8 | head[7];
    if (body > reply.capacity()) return false;
    metaSize = std::size_t{head[8]} << 24 | std::size_t{head[9]} << 16 | std::size_t{head[10]} << 8 | head[11];
    reply.resize(body);
    return readFully(fd_, reply.data(), body);
  }

  std::string reply;  // the last reply's body (meta, payload, attachment)
  std::size_t metaSize = 0;

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// A run of checks on one connection after a few that fill the log: each answer comes from kept
// memory (the frame, the request, the reply's head and the log entry the newest takes over) and
// costs the process a single allocation, the verdict's table; 11 before. The log keeps the newest
// entries in order and every request is counted.
TEST(FakeAuthPerf, AChecksAnswerOnItsConnectionsThreadAllocatesOnce) {
  qvtest::FakeAuthService fake(qvtest::FakeAuthService::Options{.answerOnConnectionThread = true, .logLimit = 4});
  fake.setDefaultVerdict(true, "");
  const auto colon = fake.address(0).rfind(':');
  BareClient client(static_cast<std::uint16_t>(std::stoi(fake.address(0).substr(colon + 1))));
  ASSERT_TRUE(client.connected());
  std::vector<Frame> frames;
  for (int i = 0; i < 6; ++i) frames.push_back(checkFrame("vos://b/key-of-some-length/" + std::to_string(i), 1 + i));
  for (int round = 0; round < 2; ++round) {
    for (const auto& f : frames) ASSERT_TRUE(client.call(f.bytes));
  }
  constexpr int kCalls = 30;
  qvo::testing::ProcessAllocations allocations;
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(client.call(frames[static_cast<std::size_t>(i) % frames.size()].bytes));
  allocations.stop();
  EXPECT_LE(allocations.count(), kCalls);

  // The last reply is a whole frame whose attachment allows the check.
  qvrt::net::proto::RpcMeta meta;
  ASSERT_LE(client.metaSize, client.reply.size());
  ASSERT_TRUE(meta.ParseFromArray(client.reply.data(), static_cast<int>(client.metaSize)));
  EXPECT_EQ(meta.response().error_code(), 0);
  ASSERT_GT(meta.attachment_size(), 0);
  const std::string attachment = client.reply.substr(client.reply.size() - static_cast<std::size_t>(meta.attachment_size()));
  const auto* verdict = flatbuffers::GetRoot<fb::QvoxCheckPermReply>(attachment.data());
  EXPECT_TRUE(verdict->authResult());
  EXPECT_EQ(verdict->actionPath()->str(), "vos://b/key-of-some-length/5");

  const auto log = fake.log(0);
  ASSERT_EQ(log.size(), 4u);
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].header.actionPath, "vos://b/key-of-some-length/" + std::to_string(2 + i));
    EXPECT_EQ(log[i].callId, 3 + i);
    EXPECT_EQ(log[i].attachmentSize, frames[2 + i].attachmentSize);
    EXPECT_TRUE(log[i].refusal.empty()) << log[i].refusal;
  }
  EXPECT_EQ(fake.logged(qvtest::kAuthCheckPermissionId), 2 * frames.size() + kCalls);
}

}  // namespace fakeauth_perf
