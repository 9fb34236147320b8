// The receive of the baidu_std test server the fake cache cluster runs on: requests of every
// attachment size, sent back to back on one connection in reads of any size, reach the handler
// whole and in order.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "fakecache_client.h"
#include "testing/baidu_std_server.h"
#include "testing/fake_body_pool.h"

namespace fakecache {
namespace {

// Byte i of request n's attachment: a mix of both, so a misplaced or stale byte shows.
char frameByte(std::size_t n, std::size_t i) { return static_cast<char>((i * 131 + (i >> 12) * 7 + n * 29) & 0xff); }

std::string frameOf(std::size_t n, const std::string& attachment) {
  qvrt::net::proto::RpcMeta meta;
  meta.mutable_request()->set_service_name("frames.Service");
  meta.mutable_request()->set_method_name("take");
  meta.set_correlation_id(static_cast<std::int64_t>(n) + 1);
  if (!attachment.empty()) meta.set_attachment_size(static_cast<std::int32_t>(attachment.size()));
  const std::string m = meta.SerializeAsString();
  const std::string payload = "payload " + std::to_string(n);
  std::string frame = "PRPC";
  rawBe32(static_cast<std::uint32_t>(m.size() + payload.size() + attachment.size()), &frame);
  rawBe32(static_cast<std::uint32_t>(m.size()), &frame);
  return frame + m + payload + attachment;
}

int connectTo(std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(FakeServerFrames, AttachmentsOfEverySizeArriveWholeWhateverTheWriteSizes) {
  // Around the in-place threshold (64 KiB), a blocklet's size, and past the room reserved ahead
  // of a large attachment's bytes (16 MiB).
  const std::vector<std::size_t> sizes = {0,       1,          65535,           65536,           65537,
                                          200000,  65536 + 12, std::size_t{1} << 20, (std::size_t{8} << 20) + 5,
                                          1000,    (std::size_t{17} << 20) + 3, 0, 70000};
  std::vector<std::string> attachments;
  std::string wire;
  for (std::size_t n = 0; n < sizes.size(); ++n) {
    std::string a(sizes[n], '\0');
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = frameByte(n, i);
    wire += frameOf(n, a);
    attachments.push_back(std::move(a));
  }
  struct Case {
    std::size_t chunk;  // bytes per write to the socket
    bool onIoThread;
  };
  for (const Case c : {Case{wire.size(), false}, Case{4093, true}, Case{65536 + 13, false}, Case{1 << 20, true}}) {
    SCOPED_TRACE("writes of " + std::to_string(c.chunk) + (c.onIoThread ? " on the I/O thread" : ""));
    qvtest::BaiduStdServer server;
    server.answerOnIoThread(c.onIoThread);
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> got;  // payload, attachment
    server.handle("frames.Service", "take", [&](qvtest::RpcRequest& req) {
      std::lock_guard<std::mutex> lock(mu);
      got.emplace_back(req.payload, std::move(req.attachment));
      return qvtest::RpcReply{};
    });
    const int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    for (std::size_t off = 0; off < wire.size();) {
      const ssize_t n = ::send(fd, wire.data() + off, std::min(c.chunk, wire.size() - off), MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      off += static_cast<std::size_t>(n);
    }
    // Every request answered: the replies (one frame each) came back.
    std::size_t frames = 0;
    std::string in;
    char buf[65536];
    while (frames < sizes.size()) {
      pollfd p{fd, POLLIN, 0};
      ASSERT_GT(::poll(&p, 1, 10000), 0) << frames << " replies";
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      ASSERT_GT(n, 0) << "closed after " << frames << " replies";
      in.append(buf, static_cast<std::size_t>(n));
      while (in.size() >= 12) {
        const auto* u = reinterpret_cast<const unsigned char*>(in.data());
        const std::size_t body = (std::size_t{u[4]} << 24) | (std::size_t{u[5]} << 16) | (std::size_t{u[6]} << 8) | u[7];
        if (in.size() < 12 + body) break;
        in.erase(0, 12 + body);
        ++frames;
      }
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_EQ(got.size(), sizes.size());
    // Calls off the I/O thread may run in any order: match them by payload.
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) {
      return std::stoul(a.first.substr(8)) < std::stoul(b.first.substr(8));
    });
    for (std::size_t n = 0; n < sizes.size(); ++n) {
      EXPECT_EQ(got[n].first, "payload " + std::to_string(n));
      EXPECT_EQ(got[n].second.size(), sizes[n]) << "request " << n;
      EXPECT_TRUE(got[n].second == attachments[n]) << "request " << n;
    }
  }
}

// Waits for one reply frame on `fd`; false when none came whole.
bool awaitReply(int fd) {
  std::string in;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in.append(buf, static_cast<std::size_t>(n));
    if (in.size() < 12) continue;
    const auto* u = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t body = (std::size_t{u[4]} << 24) | (std::size_t{u[5]} << 16) | (std::size_t{u[6]} << 8) | u[7];
    if (in.size() >= 12 + body) return true;
  }
}

// A large attachment is read into a buffer of the fakes' body pool, and one the handler leaves
// goes back there before the reply: the next request of that size is read into the same memory,
// so a server that does not keep what it is sent touches no fresh memory call after call.
TEST(PerfFakeServerReceive, AttachmentsTheHandlerLeavesAreReadIntoTheSameMemoryNextTime) {
  constexpr std::size_t kSize = (std::size_t{8} << 20) + 5;
  enum class Mode { kPooledThreads, kIoThread, kConnectionThreads };
  for (const Mode mode : {Mode::kPooledThreads, Mode::kIoThread, Mode::kConnectionThreads}) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
    qvo::testing::setBodyPoolLimit(0);  // empties the pool
    qvo::testing::setBodyPoolLimit(std::size_t{1} << 30);
    qvtest::BaiduStdServer server;
    server.answerOnIoThread(mode == Mode::kIoThread);
    server.answerOnConnectionThreads(mode == Mode::kConnectionThreads);
    std::mutex mu;
    std::vector<const char*> memory;
    std::vector<bool> intact;
    std::vector<std::string> attachments;
    for (std::size_t n = 0; n < 2; ++n) {
      std::string a(kSize, '\0');
      for (std::size_t i = 0; i < a.size(); ++i) a[i] = frameByte(n, i);
      attachments.push_back(std::move(a));
    }
    server.handle("frames.Service", "take", [&](qvtest::RpcRequest& req) {
      std::lock_guard<std::mutex> lock(mu);
      memory.push_back(req.attachment.data());
      intact.push_back(req.attachment == attachments[memory.size() - 1]);
      return qvtest::RpcReply{};
    });
    const int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    for (std::size_t n = 0; n < 2; ++n) {
      const std::string wire = frameOf(n, attachments[n]);
      for (std::size_t off = 0; off < wire.size();) {
        const ssize_t sent = ::send(fd, wire.data() + off, wire.size() - off, MSG_NOSIGNAL);
        ASSERT_GT(sent, 0);
        off += static_cast<std::size_t>(sent);
      }
      ASSERT_TRUE(awaitReply(fd)) << "request " << n;
      EXPECT_GE(qvo::testing::bodyPoolBytes(), kSize) << "after request " << n;
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_EQ(memory.size(), 2u);
    EXPECT_TRUE(intact[0] && intact[1]);
    EXPECT_EQ(memory[1], memory[0]);
  }
}

}  // namespace
}  // namespace fakecache
