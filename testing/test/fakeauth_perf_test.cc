// What the fake authorization service spends per check it answers on a connection's own thread:
// the allocations of the whole process over a run of checks sent from a bare socket, and what its
// bounded log keeps meanwhile.
#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include <string>
#include <vector>

#include "fbs/qvox_check_perm_generated.h"
#include "rpc_meta.pb.h"
#include "testing/auth_check_frames.h"
#include "testing/fake_auth_service.h"
#include "testing/thread_allocations.h"

namespace fakeauth_perf {

namespace fb = qvauth::fb;

struct Frame {
  std::string bytes;
  std::size_t attachmentSize = 0;
};

// A whole baidu_std frame of a check of `path` by "ann", as the client sends it.
Frame checkFrame(const std::string& path, std::uint64_t callId) {
  const std::string attachment = qvtest::authCheckAttachment({.user = "ann", .path = path});
  return {qvtest::authCheckFrame(callId, attachment), attachment.size()};
}

// A run of checks on one connection after a few that fill the log: each answer comes from kept
// memory (the frame, the request, the reply's head and the log entry the newest takes over) and
// costs the process a single allocation, the verdict's table; 11 before. The log keeps the newest
// entries in order and every request is counted.
TEST(FakeAuthPerf, AChecksAnswerOnItsConnectionsThreadAllocatesOnce) {
  qvtest::FakeAuthService fake(qvtest::FakeAuthService::Options{.answerOnConnectionThread = true, .logLimit = 4});
  fake.setDefaultVerdict(true, "");
  const auto colon = fake.address(0).rfind(':');
  qvtest::RawFrameConnection client(static_cast<std::uint16_t>(std::stoi(fake.address(0).substr(colon + 1))));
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
  ASSERT_LE(client.metaSize(), client.reply().size());
  ASSERT_TRUE(meta.ParseFromArray(client.reply().data(), static_cast<int>(client.metaSize())));
  EXPECT_EQ(meta.response().error_code(), 0);
  ASSERT_GT(meta.attachment_size(), 0);
  const std::string attachment = client.reply().substr(client.reply().size() - static_cast<std::size_t>(meta.attachment_size()));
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
