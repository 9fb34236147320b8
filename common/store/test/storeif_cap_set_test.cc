// Capability id table and the capability set.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "core/qvo_store_cap_set.h"

namespace {

TEST(CapTableTest, IdsAreUniqueAscendingValidAndCountedPerFamily) {
  const auto* table = QvoStoreCapSet::capTable();
  const size_t n = QvoStoreCapSet::capTableSize();
  std::map<int, int> perFamily;
  std::set<std::string> names;
  for (size_t i = 0; i < n; ++i) {
    // The first entry has no predecessor. Strictly ascending order also rules out duplicate ids.
    if (i > 0) {
      EXPECT_LT(table[i - 1].id, table[i].id) << table[i].name;
    }
    EXPECT_GE(table[i].id, QvoStoreCapSet::kMinCapId);
    EXPECT_LE(table[i].id, QvoStoreCapSet::kMaxCapId);
    // 18 is the length of the prefix, so only the prefix is compared and the rest of the name is
    // free.
    EXPECT_EQ(std::strncmp(table[i].name, "QVO_OPERATION_CAP_", 18), 0) << table[i].name;
    // The insertion reports false for a name already present, which catches two ids under one
    // name.
    EXPECT_TRUE(names.insert(table[i].name).second) << table[i].name;
    perFamily[QvoStoreCapSet::familyOf(table[i].id)]++;
  }
  // The counts add up to 109 entries. Adding or removing a capability means changing its family's
  // number here, and an unexpected family fails the comparison as well.
  const std::map<int, int> expected{{1, 56}, {2, 17}, {3, 26}, {4, 1}, {5, 9}};
  EXPECT_EQ(perFamily, expected);
}

TEST(CapTableTest, ConstantsMatchTheirNames) {
  struct Case {
    int constant;
    int id;
    const char* name;
  };
  // The ids are written out as numbers, so renumbering a constant fails here even if the table is
  // changed along with it.
  const Case cases[] = {
      {QVO_OPERATION_CAP_MKDIR, 0x10001, "QVO_OPERATION_CAP_MKDIR"},
      {QVO_OPERATION_CAP_METRICS, 0x10009, "QVO_OPERATION_CAP_METRICS"},
      {QVO_OPERATION_CAP_GET_FILE_CHECKSUM_CRC64, 0x1006F, "QVO_OPERATION_CAP_GET_FILE_CHECKSUM_CRC64"},
      {QVO_OPERATION_CAP_LIST_CORRUPT_FILE_BLOCKS, 0x1009A, "QVO_OPERATION_CAP_LIST_CORRUPT_FILE_BLOCKS"},
      {QVO_OPERATION_CAP_DISALLOW_SNAPSHOT, 0x100CE, "QVO_OPERATION_CAP_DISALLOW_SNAPSHOT"},
      {QVO_OPERATION_CAP_GET_LOCK, 0x1025C, "QVO_OPERATION_CAP_GET_LOCK"},
      {QVO_OPERATION_CAP_CHECK_STORAGE_POLICY, 0x102C9, "QVO_OPERATION_CAP_CHECK_STORAGE_POLICY"},
      {QVO_OPERATION_CAP_BATCH_JOB, 0x10321, "QVO_OPERATION_CAP_BATCH_JOB"},
      {QVO_OPERATION_CAP_OPEN_WITH_CREATE_ONLY_PARENT_EXIST, 0x2000B,
       "QVO_OPERATION_CAP_OPEN_WITH_CREATE_ONLY_PARENT_EXIST"},
      {QVO_OPERATION_CAP_CLOSE, 0x20033, "QVO_OPERATION_CAP_CLOSE"},
      {QVO_OPERATION_CAP_FLUSH, 0x200CA, "QVO_OPERATION_CAP_FLUSH"},
      {QVO_OPERATION_CAP_GET_FINALIZE_REPLY, 0x201F5, "QVO_OPERATION_CAP_GET_FINALIZE_REPLY"},
      {QVO_OPERATION_CAP_GET_BUCKET_INFO, 0x30001, "QVO_OPERATION_CAP_GET_BUCKET_INFO"},
      {QVO_OPERATION_CAP_HEAD_OBJECT, 0x301F6, "QVO_OPERATION_CAP_HEAD_OBJECT"},
      {QVO_OPERATION_CAP_RESTORE_OBJECT, 0x3044C, "QVO_OPERATION_CAP_RESTORE_OBJECT"},
      {QVO_OPERATION_CAP_CHECK_PERMISSION, 0x40001, "QVO_OPERATION_CAP_CHECK_PERMISSION"},
      {QVO_OPERATION_CAP_XENGINE_READ_CACHE, 0x50001, "QVO_OPERATION_CAP_XENGINE_READ_CACHE"},
      {QVO_OPERATION_CAP_XENGINE_PATH_REWRITE, 0x50004, "QVO_OPERATION_CAP_XENGINE_PATH_REWRITE"},
      {QVO_OPERATION_CAP_XENGINE_TIERED_CACHE, 0x5000A, "QVO_OPERATION_CAP_XENGINE_TIERED_CACHE"},
  };
  std::map<int, std::string> byId;
  for (size_t i = 0; i < QvoStoreCapSet::capTableSize(); ++i) {
    byId[QvoStoreCapSet::capTable()[i].id] = QvoStoreCapSet::capTable()[i].name;
  }
  for (const auto& c : cases) {
    EXPECT_EQ(c.constant, c.id) << c.name;
    // An id that is not in the table yields an empty string here, which differs from the expected
    // name and so fails the check.
    EXPECT_EQ(byId[c.id], c.name);
  }
  // A gap in the numbering: the id between two used ones must stay absent. count() is used because
  // indexing would insert the entry.
  EXPECT_EQ(byId.count(0x50002), 0u);
}

TEST(CapSetTest, OnlyIdsFromZeroToLastCacheIdAreKept) {
  struct Case {
    int id;
    bool kept;
  };
  // Both ends are inclusive: 0 and 0x5000A are kept, -1 and 0x5000B are not. The extreme int
  // values must be refused as well.
  const Case cases[] = {{INT_MIN, false}, {-1, false},     {0, true},         {0x10001, true},
                        {0x5000A, true},  {0x5000B, false}, {0x60001, false}, {INT_MAX, false}};
  for (const auto& c : cases) {
    QvoStoreCapSet set;
    set.setCap(c.id, "X");
    EXPECT_EQ(set.hasCapOf(c.id), c.kept) << std::hex << c.id;
    EXPECT_EQ(set.size(), c.kept ? 1u : 0u) << std::hex << c.id;
    // A refused id leaves no name behind either. Each listed name ends with a newline.
    EXPECT_EQ(set.toString(), c.kept ? "X\n" : "") << std::hex << c.id;
  }
}

TEST(CapSetTest, SecondNameReplacesFirstAndNamesAreListedByAscendingId) {
  QvoStoreCapSet set;
  EXPECT_EQ(set.toString(), "");
  // The macro records the constant's own name as the text, as the listing below shows for MKDIR.
  QVO_SET_CAP(set, QVO_OPERATION_CAP_OPEN);
  QVO_SET_CAP(set, QVO_OPERATION_CAP_MKDIR);
  set.setCap(QVO_OPERATION_CAP_OPEN, "OPEN_AGAIN");
  EXPECT_EQ(set.size(), 2u);
  // MKDIR was added after OPEN but is listed first, since the order comes from the ids. The second
  // name for OPEN replaced the first without raising the size.
  EXPECT_EQ(set.toString(), "QVO_OPERATION_CAP_MKDIR\nOPEN_AGAIN\n");
  EXPECT_FALSE(set.hasCapOf(QVO_OPERATION_CAP_CLOSE));
}

TEST(CapSetTest, ClearDropsIdsButKeepsNames) {
  QvoStoreCapSet set;
  QVO_SET_CAP(set, QVO_OPERATION_CAP_READ);
  QVO_SET_CAP(set, QVO_OPERATION_CAP_WRITE);
  set.clear();
  EXPECT_EQ(set.size(), 0u);
  EXPECT_FALSE(set.hasCapOf(QVO_OPERATION_CAP_READ));
  EXPECT_FALSE(set.hasCapOf(QVO_OPERATION_CAP_WRITE));
  // Ids and names are kept apart, so after a clear the listing still shows names whose
  // capabilities are gone. Ask hasCapOf, not the text, whether a capability is set.
  EXPECT_EQ(set.toString(), "QVO_OPERATION_CAP_READ\nQVO_OPERATION_CAP_WRITE\n");
}

TEST(CapSetTest, JoinAddsIdsAndTakesOtherNames) {
  QvoStoreCapSet a;
  QvoStoreCapSet b;
  a.setCap(QVO_OPERATION_CAP_SEEK, "A_SEEK");
  a.setCap(QVO_OPERATION_CAP_TELL, "A_TELL");
  b.setCap(QVO_OPERATION_CAP_SEEK, "B_SEEK");
  b.setCap(QVO_OPERATION_CAP_MKDIR, "B_MKDIR");
  b.setCap(QVO_OPERATION_CAP_COPY, "B_COPY");
  // This leaves COPY with a name but no id, while SEEK and MKDIR are set again below.
  b.clear();  // b's names without ids still travel
  b.setCap(QVO_OPERATION_CAP_SEEK, "B_SEEK");
  b.setCap(QVO_OPERATION_CAP_MKDIR, "B_MKDIR");

  a |= b;
  // The ids are united: SEEK and TELL from a, SEEK and MKDIR from b, which makes three different
  // ones.
  EXPECT_EQ(a.size(), 3u);
  EXPECT_TRUE(a.hasCapOf(QVO_OPERATION_CAP_MKDIR));
  EXPECT_TRUE(a.hasCapOf(QVO_OPERATION_CAP_SEEK));
  EXPECT_TRUE(a.hasCapOf(QVO_OPERATION_CAP_TELL));
  EXPECT_FALSE(a.hasCapOf(QVO_OPERATION_CAP_COPY));
  // Four names against three ids: COPY brings only its name. For SEEK, which both sets name, the
  // right-hand name wins.
  EXPECT_EQ(a.toString(), "B_MKDIR\nB_SEEK\nA_TELL\nB_COPY\n");
  // The right-hand set keeps its two ids; joining only reads it.
  EXPECT_EQ(b.size(), 2u);
}

}  // namespace
