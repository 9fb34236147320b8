/*
 * Checks a client's identity record: which fields its encoded table carries, what a decode
 * replaces, when the client counts as dead, and whether fields can be read while another thread
 * replaces them. The dead check runs on a clock passed to the constructor, so no test has to wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/qvfsx_client.h"
#include "fbproto/qvfsx_records_proto.h"

namespace {

std::shared_ptr<std::string> idStr(const char* s) { return s ? std::make_shared<std::string>(s) : nullptr; }

struct IdentityCase {
  int32_t clientId;
  const char* storageId;
  const char* options;
};

TEST(ClientIdentity, EncodeDecodeTable) {
  // Null and empty texts are separate cases: null must stay absent in the table, while "" must be
  // present and empty.
  const IdentityCase cases[] = {{-1, nullptr, nullptr}, {0, nullptr, nullptr}, {7, "st-1", nullptr},
                                {2147483647, "st-2", "opt=a"}, {42, "", ""}};
  for (const auto& c : cases) {
    QvfsxClient client;
    client.setClientId(c.clientId);
    client.setStorageId(idStr(c.storageId));
    client.setOptions(idStr(c.options));
    auto bytes = client.toFbString();
    auto table = QvfsxClientletInfoProto::fromData(bytes);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getClientId(), c.clientId);
    EXPECT_EQ(table->getStorageId() == nullptr, c.storageId == nullptr);
    EXPECT_EQ(table->getOptions() == nullptr, c.options == nullptr);

    // Starts from a used record, so an absent text must clear "old" instead of leaving it. The
    // start time is not in the table and keeps its 99.
    QvfsxClient other;
    other.setStorageId(idStr("old"));
    other.setOptions(idStr("old"));
    other.setStsStartTime(99);
    ASSERT_TRUE(other.decode(bytes));
    EXPECT_EQ(other.getClientId(), c.clientId);
    EXPECT_EQ(other.getStorageId() ? *other.getStorageId() : "<missing>", c.storageId ? c.storageId : "<missing>");
    EXPECT_EQ(other.getOptions() ? *other.getOptions() : "<missing>", c.options ? c.options : "<missing>");
    EXPECT_EQ(other.getStsStartTime(), 99);
  }
  QvfsxClient zero;
  zero.setClientId(0);
  EXPECT_EQ(zero.toFbString()->size(), QvfsxClientletInfoProto().encode()->size());  // 0 is not written
}

TEST(ClientIdentity, BadBytesLeaveTheRecord) {
  QvfsxClient client;
  client.setClientId(5);
  client.setStorageId(idStr("st"));
  // Null, empty and malformed bytes must each fail before any field is changed.
  for (const auto& bytes : {std::shared_ptr<std::string>(), idStr(""), idStr("not an identity table")}) {
    EXPECT_FALSE(client.decode(bytes));
    EXPECT_EQ(client.getClientId(), 5);
    EXPECT_EQ(*client.getStorageId(), "st");
  }
}

TEST(ClientIdentity, DeadAfterMoreThanSixtySecondsOnAnInjectedClock) {
  std::atomic<int64_t> now{1000};
  QvfsxClient client([&] { return now.load(); });
  EXPECT_FALSE(client.isDead());  // the last contact starts at creation
  // The limit itself still counts as alive: 1060 - 1000 = 60 is not dead, 61 is. Contact at 1061
  // moves the limit to 1121.
  now = 1060;
  EXPECT_FALSE(client.isDead());
  now = 1061;
  EXPECT_TRUE(client.isDead());
  client.updateLastContactTime();
  EXPECT_FALSE(client.isDead());
  now = 1121;
  EXPECT_FALSE(client.isDead());
  now = 1122;
  EXPECT_TRUE(client.isDead());
  EXPECT_EQ(client.getClientId(), -1);
  EXPECT_FALSE(client.isNssConnected());
  EXPECT_FALSE(client.isStsConnected());
}

// The timer thread replaces the fields while request threads read them (run under ThreadSanitizer).
TEST(ClientIdentity, ReadsWhileTheTimerThreadWritesSeeWholeValues) {
  QvfsxClient client;
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto address = client.getStorageTransferAddress();
        // Null is allowed because a reader may run before the first write. Any other value must be
        // a complete "node-" address.
        if (address && address->rfind("node-", 0) != 0) {
          ++bad;
        }
        (void)client.getStsStartTime();
        (void)client.toFbString();
        (void)client.isDead();
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    client.setStorageTransferAddress(std::make_shared<std::string>("node-" + std::to_string(i) + ":6101"));
    client.setStsStartTime(i);
    client.updateLastContactTime();
  }
  // Readers loop until this is set, so it must come before the joins, and the count is final only
  // after them.
  stop = true;
  for (auto& t : readers) {
    t.join();
  }
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
