// Lock calls against the fake service: the lock description as sent, the conflicting lock read
// back, replies with missing or unreadable values, and a lock type that was never set.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/meta/call/qvfs_lock_calls.h"
#include "namespace_calls.h"
#include "testing/log_capture.h"

namespace nslock {

using nscalls::CallFixture;
using nscalls::msg;
using nscalls::Params;
using nscalls::str;
using nscalls::Verbosity;
using qvo::testing::LogCapture;
using qvo::testing::NamespaceReplyFault;

struct LockFixture : CallFixture {
  std::shared_ptr<QvfsStoreHandleCtx> c = ctx();
  void SetUp() override { ns.putFile("bucket", "/f"); }
  template <class Call>
  void describe(Call& call, int64_t offset, int64_t length, uint64_t owner, int16_t type) {
    call.setPath(str("/f"));
    call.setOffset(offset);
    call.setLength(length);
    call.setPid(42);
    call.setOwner(owner);
    call.setType(type);
  }
};

TEST_F(LockFixture, SetThenGetTheConflictingLock) {
  LogCapture capture;
  Verbosity v(3);
  const uint64_t bigOwner = (uint64_t{1} << 63) + 5;
  QvfsSetLockInnerCall set(options());
  describe(set, 10, 20, bigOwner, 1);
  set.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Ff"},
                                       {"offset", "10"},
                                       {"length", "20"},
                                       {"pid", "42"},
                                       {"owner", "9223372036854775813"},
                                       {"type", "1"},
                                       {"clientName", "client-1"}}));
  EXPECT_TRUE(capture.contains("SetLock path /f from bucket bucket")) << capture.text();

  // Another owner asks about an overlapping range: the stored lock comes back.
  QvfsGetLockInnerCall get(options());
  describe(get, 25, 0, 7, -1);
  get.setClientName(str(""));
  get.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Ff"},
                                       {"offset", "25"},
                                       {"length", "0"},
                                       {"pid", "42"},
                                       {"owner", "7"},
                                       {"type", "-1"}}));
  EXPECT_EQ(get.getOffset(), 10);
  EXPECT_EQ(get.getLength(), 20);
  EXPECT_EQ(get.getPid(), 42);
  EXPECT_EQ(get.getOwner(), bigOwner);
  EXPECT_EQ(get.getType(), 1);
  EXPECT_TRUE(capture.contains("getLock path /f from bucket bucket"));

  // A conflicting set is the service's refusal.
  QvfsSetLockInnerCall conflict(options());
  describe(conflict, 0, 15, 7, 1);
  conflict.execute(c);
  EXPECT_FALSE(c->isOk());
}

TEST_F(LockFixture, GetLockReplies) {
  // No conflict: an empty answer, every value 0.
  QvfsGetLockInnerCall none(options());
  describe(none, 0, 0, 1, 0);
  none.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(none.getOffset(), 0);
  EXPECT_EQ(none.getOwner(), 0u);

  // A length that is not a number fails the read; what follows it is not taken.
  QvfsSetLockInnerCall set(options());
  describe(set, 5, 5, 9, 1);
  set.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  ns.addReplyFaults("getLock", {NamespaceReplyFault::replaceElement("length", "ten")});
  QvfsGetLockInnerCall bad(options());
  describe(bad, 0, 0, 1, 0);
  bad.execute(c);
  EXPECT_FALSE(c->isOk());
  EXPECT_EQ(bad.getOffset(), 5);
  EXPECT_EQ(bad.getPid(), 0);
  EXPECT_EQ(bad.getOwner(), 0u);
}

TEST_F(LockFixture, ALockTypeNeverSetIsNotSent) {
  ns.clearLog();
  QvfsSetLockInnerCall set(options());
  set.setPath(str("/f"));
  set.setLength(1);
  set.execute(c);
  EXPECT_EQ(c->getErrCode(), 4120) << msg(c);
  EXPECT_EQ(sent(), 0u);
}

}  // namespace nslock
