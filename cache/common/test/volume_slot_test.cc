/*
 * Tests the rule that maps a container id to a path and back, and the slot that describes a range
 * of a container file under a time-limited lease. The path tests run through tables of ids and
 * paths. The slot tests move a replaceable clock by hand, then check equality, the encoded record
 * and the printed line.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "common/qvfsx_path_rule.h"
#include "common/qvfsx_reading_slot.h"
#include "fbproto/qvfsx_records_proto.h"
#include "volume_test_util.h"

namespace {

using volume_test::sp;

// The two directory levels are id % 32 and id / 32 % 32: 1000 gives 8 and 31, 1024 gives 0 and 0.
// Division truncates toward zero, so -33 gives -1 twice.
TEST(ContainerPathRule, IdToPathAndBack) {
  struct Row {
    int64_t id;
    const char* path;
  };
  const Row rows[] = {
      {0, "/data/cache/subdir0/subdir0/cntr_0"},
      {33, "/data/cache/subdir1/subdir1/cntr_33"},
      {1000, "/data/cache/subdir8/subdir31/cntr_1000"},
      {1024, "/data/cache/subdir0/subdir0/cntr_1024"},
      {31, "/data/cache/subdir31/subdir0/cntr_31"},
      {-33, "/data/cache/subdir-1/subdir-1/cntr_-33"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    auto path = QvfsxPathRule::getContainerPath(sp("/data/cache"), r.id);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, r.path);
    auto dir = QvfsxPathRule::getDataDirByContainerPath(path);
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, "/data/cache");
    int64_t id = 0;
    EXPECT_TRUE(QvfsxPathRule::isContainerPathOf("/data/cache", *path, &id));
    EXPECT_EQ(id, r.id);
  }
  EXPECT_FALSE(QvfsxPathRule::getContainerPath(nullptr, 1));
  EXPECT_EQ(*QvfsxPathRule::getContainerPath(sp("/d/"), 1), "/d//subdir1/subdir0/cntr_1");
}

// Three elements are cut from the end, with trailing and doubled slashes ignored. /s1/s2/cntr_5
// has just enough and gives the root; /s2/cntr_5 is one short and gives null.
TEST(ContainerPathRule, DataDirOfContainerPath) {
  struct Row {
    std::shared_ptr<std::string> path;
    const char* dir;  // null: no directory
  };
  const Row rows[] = {
      {sp("/data/cache/subdir1/subdir1/cntr_33"), "/data/cache"},
      {sp("/data/cache/subdir1/subdir1/cntr_33/"), "/data/cache"},
      {sp("/data/cache//subdir1/subdir1/cntr_33//"), "/data/cache"},
      {sp("/s1/s2/cntr_5"), "/"},
      {sp("/s2/cntr_5"), nullptr},
      {sp("cntr_5"), nullptr},
      {sp("/"), nullptr},
      {sp(""), nullptr},
      {nullptr, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path ? *r.path : "<null>");
    auto dir = QvfsxPathRule::getDataDirByContainerPath(r.path);
    if (r.dir == nullptr) {
      EXPECT_FALSE(dir);
    } else {
      ASSERT_TRUE(dir);
      EXPECT_EQ(*dir, r.dir);
    }
  }
}

int64_t gSlotNow = 0;
int64_t slotTestClock() { return gSlotNow; }

// Both limits are inclusive: the slot is still good 1200000 after receipt and expired one tick
// later. Eviction has its own, later limit of 1800000.
TEST(ReadingSlot, LeaseRunsOnTheLocalClockFromReceipt) {
  // Set ahead of the loop, whose list reads it once: granted runs through 1, 5000000 and 8600000.
  gSlotNow = 5000000;
  // The granted timestamp comes from the storage node's clock: far behind and far ahead.
  for (int64_t granted : {int64_t{1}, gSlotNow, gSlotNow + 3600000}) {
    SCOPED_TRACE(granted);
    // Wound back before the slot is built, because the lease counts from construction and the
    // previous round moved the clock.
    gSlotNow = 5000000;
    QvfsxReadingSlot slot(7, granted, 1, sp("/d/subdir1/subdir0/cntr_1"), 21, 4096, 100, &slotTestClock);
    EXPECT_FALSE(slot.expired()) << "just received";
    EXPECT_FALSE(slot.evictionTimeout());
    gSlotNow += 1200000;
    EXPECT_FALSE(slot.expired());
    gSlotNow += 1;
    EXPECT_TRUE(slot.expired());
    EXPECT_FALSE(slot.evictionTimeout());
    gSlotNow = 5000000 + 1800000;
    EXPECT_FALSE(slot.evictionTimeout());
    gSlotNow += 1;
    EXPECT_TRUE(slot.evictionTimeout());
    EXPECT_EQ(slot.getTimestamp(), granted) << "kept as received";
  }
  // Received at 100 and read at 95, the slot counts as expired. isValid does not look at the
  // lease, as it still accepts 99 here.
  gSlotNow = 100;
  QvfsxReadingSlot slot(1, 100, 1, sp("/p"), 1, 0, 1, &slotTestClock);
  gSlotNow = 95;
  EXPECT_TRUE(slot.expired()) << "a clock that went back";
  EXPECT_TRUE(slot.isValid(99));
  EXPECT_FALSE(slot.isValid(100));
  EXPECT_FALSE(slot.isValid(101));
}

// Path, offset and size decide. Two null paths are equal, but null never matches a real path.
TEST(ReadingSlot, EqualityNamesTheBlockletPlace) {
  auto make = [](uint64_t id, std::shared_ptr<std::string> path, int64_t off, int64_t size) {
    return QvfsxReadingSlot(id, 10, 3, std::move(path), 1, off, size, &slotTestClock);
  };
  const auto base = make(1, sp("/d/c"), 4096, 100);
  EXPECT_TRUE(base.equals(make(2, sp("/d/c"), 4096, 100))) << "id, container id and time are not compared";
  EXPECT_TRUE(QvfsxReadingSlot(9, 99, 8, sp("/d/c"), 7, 4096, 100).equals(base));
  EXPECT_FALSE(base.equals(make(1, sp("/d/c"), 4096, 101)));
  EXPECT_FALSE(base.equals(make(1, sp("/d/c"), 4097, 100)));
  EXPECT_FALSE(base.equals(make(1, sp("/d/d"), 4096, 100)));
  EXPECT_FALSE(base.equals(make(1, nullptr, 4096, 100)));
  EXPECT_TRUE(make(1, nullptr, 0, 0).equals(make(2, nullptr, 0, 0)));
}

// Goes from lock to bytes, lock, slot, bytes and lock again, so a field lost in either class
// shows. The id lies above the signed 64-bit range and the partition id is negative, which exposes
// a wrong sign.
TEST(ReadingSlot, ReadLockRecordRoundTripAndPrintLine) {
  auto lock = std::make_shared<QvfsxReadBlockletLockProto>();
  lock->setId(0xFFFFFFFFFFFFFFF0ull);
  lock->setTimestamp(1700000000123);
  lock->setContainerId(1);
  lock->setContainerPath(sp("/d/subdir1/subdir0/cntr_1"));
  lock->setPartitionId(-12);
  lock->setOffset(4096);
  lock->setSize(100);
  auto decoded = QvfsxReadBlockletLockProto::fromData(lock->encode());
  ASSERT_TRUE(decoded);
  QvfsxReadingSlot slot(decoded, &slotTestClock);
  auto back = QvfsxReadBlockletLockProto::fromData(slot.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getId(), 0xFFFFFFFFFFFFFFF0ull);
  EXPECT_EQ(back->getTimestamp(), 1700000000123);
  EXPECT_EQ(back->getContainerId(), 1);
  ASSERT_TRUE(back->getContainerPath());
  EXPECT_EQ(*back->getContainerPath(), "/d/subdir1/subdir0/cntr_1");
  EXPECT_EQ(back->getPartitionId(), -12);
  EXPECT_EQ(back->getOffset(), 4096);
  EXPECT_EQ(back->getSize(), 100);

  std::ostringstream line;
  line << QvfsxReadingSlot(7, 1, 1, sp("/d/subdir1/subdir0/cntr_1"), 2, 4096, 100, &slotTestClock);
  EXPECT_EQ(line.str(), "ContainerSlotInfo [ uid 7 path /d/subdir1/subdir0/cntr_1 containerId 1 offset 4096 size 100 ]");
  std::ostringstream nullPath;
  nullPath << QvfsxReadingSlot(8, 1, 2, nullptr, 2, 0, 1, &slotTestClock);
  EXPECT_EQ(nullPath.str(), "ContainerSlotInfo [ uid 8 path <null> containerId 2 offset 0 size 1 ]");
}

}  // namespace
