// Extended and located blocks, and the located-block list: search, merge, delta lists, texts.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/storage/qvfs_located_blocks.h"
#include "testing/log_capture.h"

namespace {

QvfsStringPtr locStr(const char* s) { return std::make_shared<std::string>(s); }

std::shared_ptr<QvfsLocatedBlock> locBlock(int64_t offset, int64_t length, int64_t id = 0) {
  auto block = std::make_shared<QvfsLocatedBlock>(std::make_shared<QvfsExtendedBlock>(locStr("bp"), id, length, 1),
                                                  nullptr);
  block->setStartOffset(offset);
  return block;
}

std::shared_ptr<QvfsDatanodeInfo> locNode(const char* ip) {
  return std::make_shared<QvfsDatanodeInfo>(QvfsDatanodeID(locStr(ip), locStr("h"), locStr("u"), 9866, 1, 2, 3));
}

TEST(RecordExtendedBlock, NamesTextsSharingAndEquality) {
  EXPECT_EQ(*QvfsExtendedBlock(locStr("p"), 0).getBlockName(), "blk_0");
  EXPECT_EQ(*QvfsExtendedBlock(locStr("p"), -5).getBlockName(), "blk_-5");
  EXPECT_EQ(QvfsExtendedBlock().toString(), "<null>:" + *QvfsBlockInfo().toString());

  auto a = std::make_shared<QvfsExtendedBlock>(locStr("pool"), 7, 10, 1);
  auto b = std::make_shared<QvfsExtendedBlock>(locStr("pool"), 7, 20, 2);
  EXPECT_TRUE(a->equals(b));
  EXPECT_FALSE(a->equals(std::make_shared<QvfsExtendedBlock>(locStr("other"), 7)));
  EXPECT_TRUE(a->equals(a));

  auto record = std::make_shared<QvfsBlockInfo>();
  QvfsExtendedBlock one(locStr("p"), record);
  QvfsExtendedBlock two(locStr("p"), record);
  one.setNumBytes(99);
  EXPECT_EQ(two.getNumBytes(), 99);  // one record, two holders
  QvfsExtendedBlock copy(one);
  copy.setNumBytes(5);
  EXPECT_EQ(one.getNumBytes(), 99);
  EXPECT_EQ(copy.getPoolId().get(), one.getPoolId().get());

  auto cloud = std::make_shared<QvfsExtendedBlock>(locStr("p"), 3, 30, 4);
  cloud->setBackendType(QvfsBackendType_CLOUD);
  cloud->setBackendLocation(locStr("somewhere"));
  cloud->setBlockCrc64(77);
  auto local = QvfsExtendedBlock::getLocalBlock(cloud);
  EXPECT_EQ(local->getBackendType(), QvfsBackendType_LOCAL);
  EXPECT_EQ(*local->getBackendLocation(), ".wykedata");
  EXPECT_EQ(local->getBlockId(), 3);
  EXPECT_EQ(local->getNumBytes(), 30u);
  EXPECT_EQ(local->getGenerationStamp(), 4);
  EXPECT_EQ(local->getBlockCrc64(), 77u);
  EXPECT_FALSE(QvfsExtendedBlock::getLocalBlock(nullptr));
}

TEST(RecordLocatedBlock, LocationsStorageAndCopies) {
  auto twoArg = locBlock(-1, 10);
  twoArg->setStartOffset(-1);
  EXPECT_NE(twoArg->toString().find("; corrupt=0; offset=-1; locs=[]}"), std::string::npos) << twoArg->toString();

  auto nodes = std::make_shared<QvfsLocatedBlock::DatanodeInfos>();
  nodes->push_back(locNode("10.0.0.1"));
  nodes->push_back(locNode("10.0.0.2"));
  QvfsLocatedBlock full(std::make_shared<QvfsExtendedBlock>(locStr("bp"), 1, 512, 2), nodes, nullptr, nullptr, 0,
                        false, nullptr);
  ASSERT_EQ(full.getLocationsWithStorages()->size(), 2u);
  EXPECT_FALSE(full.getLocationsWithStorages()->at(0)->getStorageID());
  EXPECT_EQ(full.getLocationsWithStorages()->at(1)->getStorageType(), 2);
  ASSERT_TRUE(full.getStorageIDs());
  EXPECT_TRUE(full.getStorageIDs()->empty());
  EXPECT_NE(full.toString().find("locs=[10.0.0.1:9866,10.0.0.2:9866]}"), std::string::npos);

  QvfsLocatedBlock copy(full);
  copy.getCachedLocations();
  EXPECT_EQ(copy.getLocationsWithStorages().get(), full.getLocationsWithStorages().get());
  copy.setNumBytes(1);
  EXPECT_EQ(full.getNumBytes(), 512);
  full.getCachedLocations()->push_back(locNode("10.0.0.9"));
  QvfsLocatedBlock copy2(full);
  EXPECT_TRUE(copy2.getCachedLocations()->empty());

  auto mixed = std::make_shared<QvfsLocatedBlock::DatanodeInfos>();
  auto withStorage = std::make_shared<QvfsDatanodeInfoWithStorage>(locNode("10.0.0.3"), locStr("DS-3"), 1);
  mixed->push_back(locNode("10.0.0.4"));
  mixed->push_back(withStorage);
  full.setLocations(mixed);
  EXPECT_EQ(full.getLocationsWithStorages()->at(1).get(), withStorage.get());
  EXPECT_EQ(full.getLocationsWithStorages()->at(0)->getStorageType(), 2);
  full.setLocations(std::shared_ptr<QvfsLocatedBlock::DatanodeInfos>());
  ASSERT_TRUE(full.getLocationsWithStorages());
  EXPECT_TRUE(full.getLocationsWithStorages()->empty());

  full.setLocations(mixed);
  full.getStorageIDs()->assign(5, locStr("x"));
  full.getStorageTypes()->assign(5, 9);
  full.updateCachedStorageInfo();
  ASSERT_EQ(full.getStorageIDs()->size(), 2u);
  EXPECT_EQ(*full.getStorageIDs()->at(1), "DS-3");
  EXPECT_EQ(full.getStorageTypes()->at(1), 1);
  EXPECT_EQ(full.getLocations()->size(), 2u);
}

QvfsLocatedBlocksInfo locList(std::initializer_list<std::pair<int64_t, int64_t>> blocks, int64_t fileLength) {
  auto list = std::make_shared<QvfsLocatedBlocksInfo::Blocks>();
  for (const auto& [offset, length] : blocks) list->push_back(locBlock(offset, length));
  return QvfsLocatedBlocksInfo(fileLength, false, list, nullptr, false, nullptr, 1, nullptr);
}

TEST(RecordLocatedBlocks, FindBlockCases) {
  auto last = locBlock(900, 100);
  QvfsLocatedBlocksInfo empty(1000, false, nullptr, last, true, nullptr, 1, nullptr);
  EXPECT_EQ(empty.findBlock(1000).get(), last.get());
  EXPECT_EQ(empty.findBlock(5000).get(), last.get());
  EXPECT_FALSE(empty.findBlock(10));
  empty.setLastLocatedBlock(nullptr);
  EXPECT_FALSE(empty.findBlock(1000));

  auto two = locList({{0, 100}, {100, 100}}, 300);
  EXPECT_EQ(two.findBlock(0)->getStartOffset(), 0);
  EXPECT_EQ(two.findBlock(99)->getStartOffset(), 0);
  EXPECT_EQ(two.findBlock(100)->getStartOffset(), 100);
  EXPECT_EQ(two.findBlock(199)->getStartOffset(), 100);
  EXPECT_FALSE(two.findBlock(250));
  auto gap = locList({{0, 100}, {200, 100}}, 1000);
  EXPECT_FALSE(gap.findBlock(150));
  EXPECT_EQ(gap.findBlock(200)->getStartOffset(), 200);
  EXPECT_FALSE(locList({{100, 100}}, 1000).findBlock(50));
  EXPECT_FALSE(two.get(2));
  EXPECT_FALSE(two.get(-1));
  EXPECT_EQ(two.get(1)->getStartOffset(), 100);
}

std::vector<int64_t> locOffsets(const QvfsLocatedBlocksInfo& list) {
  std::vector<int64_t> out;
  for (const auto& b : *list.getLocatedBlocks()) out.push_back(b->getStartOffset());
  return out;
}

TEST(RecordLocatedBlocks, InsertRangeCases) {
  struct Row {
    std::vector<int64_t> old;
    std::vector<int64_t> added;
    bool ok;
    std::vector<int64_t> result;
    std::vector<bool> fromNew;  // per result block: the new list's object
  };
  const Row rows[] = {
      {{0, 100, 200}, {100, 200}, true, {0, 100, 200}, {false, true, true}},
      {{0, 200}, {100, 200}, true, {0, 100, 200}, {false, true, true}},
      {{0}, {100, 200}, true, {0, 100, 200}, {false, true, true}},
      {{0, 100}, {50, 150}, false, {0, 100}, {false, false}},
      {{0, 100}, {}, true, {0, 100}, {false, false}},
      {{}, {0, 100}, true, {0, 100}, {true, true}},
      {{100, 300}, {0, 100, 200, 300, 400}, true, {0, 100, 200, 300, 400}, {true, true, true, true, true}},
      {{0, 100, 200}, {100}, true, {0, 100, 200}, {false, true, false}},
  };
  for (const Row& r : rows) {
    auto old = std::make_shared<QvfsLocatedBlocksInfo::Blocks>();
    for (int64_t o : r.old) old->push_back(locBlock(o, 100, 1));
    QvfsLocatedBlocksInfo list(1000, false, old, nullptr, false, nullptr, 1, nullptr);
    auto added = std::make_shared<QvfsLocatedBlocksInfo::Blocks>();
    for (int64_t o : r.added) added->push_back(locBlock(o, 100, 2));
    EXPECT_EQ(list.insertRange(added), r.ok);
    EXPECT_EQ(locOffsets(list), r.result);
    for (size_t i = 0; i < r.fromNew.size() && i < list.getLocatedBlocks()->size(); ++i) {
      EXPECT_EQ(list.getLocatedBlocks()->at(i)->getBlockId() == 2, r.fromNew[i]) << i;
    }
  }
  auto list = locList({{0, 100}}, 100);
  EXPECT_TRUE(list.insertRange(nullptr));
  EXPECT_EQ(locOffsets(list), std::vector<int64_t>{0});
  EXPECT_EQ(QvfsLocatedBlocksInfo::getInsertIndex(-1), 0);
  EXPECT_EQ(QvfsLocatedBlocksInfo::getInsertIndex(-3), 2);
  EXPECT_EQ(QvfsLocatedBlocksInfo::getInsertIndex(4), 4);
}

// Merges of lists that cover every old block in their range, and searches, against a map.
TEST(RecordLocatedBlocks, RandomisedAgainstASortedMap) {
  std::mt19937 rng(4711);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::map<int64_t, int64_t> model;  // offset -> block id
    auto old = std::make_shared<QvfsLocatedBlocksInfo::Blocks>();
    const int oldCount = static_cast<int>(rng() % 8);
    for (int i = 0; i < oldCount; ++i) model[static_cast<int64_t>(rng() % 40) * 100] = 1;
    for (const auto& [offset, id] : model) old->push_back(locBlock(offset, 100, id));
    QvfsLocatedBlocksInfo list(4000, false, old, nullptr, false, nullptr, 1, nullptr);

    // New list: a range [a, b]; every old block in it, plus random new offsets in it.
    int64_t a = static_cast<int64_t>(rng() % 40) * 100;
    int64_t b = static_cast<int64_t>(rng() % 40) * 100;
    if (a > b) std::swap(a, b);
    std::map<int64_t, int64_t> added;
    for (const auto& [offset, id] : model) {
      if (offset >= a && offset <= b) added[offset] = 2;
    }
    added[a] = 2;
    added[b] = 2;
    for (int i = 0; i < 3; ++i) added[a + static_cast<int64_t>(rng() % ((b - a) / 100 + 1)) * 100] = 2;
    // Sometimes drop one old block inside the range: the merge must refuse.
    bool skips = false;
    if (rng() % 4 == 0) {
      for (const auto& [offset, id] : model) {
        if (offset > a && offset < b && added.count(offset)) {
          added.erase(offset);
          skips = true;
          break;
        }
      }
    }
    auto newList = std::make_shared<QvfsLocatedBlocksInfo::Blocks>();
    for (const auto& [offset, id] : added) newList->push_back(locBlock(offset, 100, id));
    const bool ok = list.insertRange(newList);
    if (skips) {
      EXPECT_FALSE(ok) << round;
      ++refused;
      continue;
    }
    ASSERT_TRUE(ok) << round;
    for (const auto& [offset, id] : added) model[offset] = id;
    std::vector<std::pair<int64_t, int64_t>> got;
    for (const auto& blk : *list.getLocatedBlocks()) got.emplace_back(blk->getStartOffset(), blk->getBlockId());
    const std::vector<std::pair<int64_t, int64_t>> expected(model.begin(), model.end());
    EXPECT_EQ(got, expected) << round;

    // Every offset: the block whose 100 bytes hold it, or none.
    for (int64_t offset = 0; offset < 4000; offset += 37) {
      auto it = model.upper_bound(offset);
      const bool covered = it != model.begin() && std::prev(it)->first + 100 > offset;
      auto found = list.findBlock(offset);
      ASSERT_EQ(static_cast<bool>(found), covered) << round << " " << offset;
      if (found) {
        EXPECT_EQ(found->getStartOffset(), std::prev(it)->first);
      }
    }
  }
  EXPECT_GT(refused, 10);
}

TEST(RecordLocatedBlocks, DeltaListsAndText) {
  QvfsLocatedBlocksInfo list(0, false, nullptr, nullptr, false, nullptr, 1, nullptr);
  EXPECT_EQ(*list.toString(), "File size 0 UC 0 isLastBlockComplete 0");
  for (int64_t g : {5, 7, 9}) list.addDeltaBlock(std::make_shared<QvfsDeltaBlocksInfo>(1, g));
  qvo::testing::LogCapture log;
  auto newer = std::make_shared<QvfsDeltaBlocksInfo>(2, 7);
  list.addDeltaBlocks(std::make_shared<QvfsLocatedBlocksInfo::Deltas>(1, newer));
  ASSERT_EQ(list.getDeltaBlocks()->size(), 3u);
  EXPECT_EQ(list.getDeltaBlocks()->at(0)->getDeltaGeneration(), 5);
  EXPECT_EQ(list.getDeltaBlocks()->at(1)->getDeltaGeneration(), 9);
  EXPECT_EQ(list.getDeltaBlocks()->at(2).get(), newer.get());
  EXPECT_TRUE(log.contains("Replace duplicate deltaBlock QvfsDeltaBlocks [ id 1 dg 7, in snapshot 0 dt NormalBlock "
                           "empty blocks ] with QvfsDeltaBlocks [ id 2 dg 7"))
      << log.text();

  list.addLocatedBlock(locBlock(0, 10));
  list.setLastLocatedBlock(locBlock(0, 10));
  list.setFileLength(10);
  list.setUnderConstruction(true);
  const std::string text = *list.toString();
  EXPECT_EQ(text.rfind("File size 10 UC 1 isLastBlockComplete 0 blocks: QvfsLocatedBlock {bp:", 0), 0u) << text;
  EXPECT_NE(text.find(" deltas: QvfsDeltaBlocks [ id 1 dg 5"), std::string::npos);
  EXPECT_NE(text.find(" lastBlock: QvfsLocatedBlock {"), std::string::npos);
}

}  // namespace
