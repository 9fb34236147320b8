// Delta blocks and their lists: texts, list growth, keys and encoded forms.
#include <gtest/gtest.h>

#include "core/storage/qvfs_delta_block.h"
#include "core/storage/qvfs_delta_proto.h"
#include "proto_test_flatc.h"
#include "testing/log_capture.h"

namespace {

std::shared_ptr<std::string> deltaStr(const char* s) { return std::make_shared<std::string>(s); }

std::shared_ptr<QvfsDeltaBlockInfo> deltaCloudBlock(int64_t generation) {
  auto block = std::make_shared<QvfsDeltaBlockInfo>();
  block->setFileOffset(0);
  block->setNumBytes(4096);
  block->setBackendType(QvfsBackendType_CLOUD);
  block->setDeltaGeneration(generation);
  return block;
}

TEST(ProtoDeltaText, BlocksAndLists) {
  EXPECT_EQ(*QvfsDeltaBlocksInfo().toString(), "QvfsDeltaBlocks [ id -1 dg 0, in snapshot 0 dt NormalBlock empty blocks ]");
  EXPECT_EQ(*QvfsDeltaBlockInfo().toString(), "[ DT: NORMAL range 0 ~ 0 BT: LOCAL loc: .wykedata ]");
  EXPECT_EQ(*deltaCloudBlock(2)->toString(), "[ DT: NORMAL range 0 ~ 4096 BT: CLOUD DG: 2 loc: .wykedata ]");
  EXPECT_EQ(*deltaCloudBlock(-1)->toString(), "[ DT: NORMAL range 0 ~ 4096 BT: CLOUD loc: .wykedata ]");
  EXPECT_EQ(*deltaCloudBlock(0)->toString(), "[ DT: NORMAL range 0 ~ 4096 BT: CLOUD DG: 0 loc: .wykedata ]");
  QvfsDeltaBlocksInfo list(7, 2);
  list.addDeltaBlockInfo(deltaCloudBlock(2));
  EXPECT_EQ(*list.toString(),
            "QvfsDeltaBlocks [ id 7 dg 2, in snapshot 0 dt NormalBlock[ DT: NORMAL range 0 ~ 4096 BT: CLOUD DG: 2 "
            "loc: .wykedata ], ]");

  auto imported = std::make_shared<QvfsDeltaBlockInfo>();
  imported->setDataType(QvfsDataType_ZERO);
  imported->setBackendLocation(nullptr);
  auto migrate = std::make_shared<QvfsMigrateImportBlockInfoProto>();
  migrate->setInodeId(deltaStr("inode-9"));
  imported->setMigrateImportBlock(migrate);
  imported->setObjImportBlock(std::make_shared<QvfsObjImportBlockInfoProto>());
  EXPECT_EQ(*imported->toString(),
            "[ DT: ZERO range 0 ~ 0 BT: LOCAL loc: <null> migrateId: inode-9 objImportBlock: md5 <null> ]");
  EXPECT_EQ(*imported->getDataTypeStr(), "ZERO");
  EXPECT_EQ(*imported->getBackendTypeStr(), "LOCAL");
}

TEST(ProtoDeltaList, GrowthSharingAndIndexing) {
  QvfsDeltaBlocksInfo record;
  EXPECT_FALSE(record.get(0));
  record.addDeltaBlockInfos(nullptr);
  record.addDeltaBlockInfos(std::make_shared<QvfsDeltaBlocksInfo::Blocks>());
  EXPECT_FALSE(record.getDeltaBlocks());
  auto given = std::make_shared<QvfsDeltaBlocksInfo::Blocks>(1, deltaCloudBlock(1));
  record.addDeltaBlockInfos(given);
  EXPECT_EQ(record.getDeltaBlocks().get(), given.get());
  record.addDeltaBlockInfo(deltaCloudBlock(2));
  EXPECT_EQ(given->size(), 2u);
  record.addDeltaBlockInfo(nullptr);
  record.addDeltaBlockInfos(std::make_shared<QvfsDeltaBlocksInfo::Blocks>(2, deltaCloudBlock(3)));
  ASSERT_EQ(record.getDeltaBlocks()->size(), 4u);
  EXPECT_EQ(record.get(3)->getDeltaGeneration(), 3);
  EXPECT_FALSE(record.get(4));
  EXPECT_FALSE(record.get(-1));
  // Appending the list to itself doubles it.
  record.addDeltaBlockInfos(record.getDeltaBlocks());
  EXPECT_EQ(record.getDeltaBlocks()->size(), 8u);

  QvfsDeltaBlockInfo original = *deltaCloudBlock(5);
  auto md5 = std::make_shared<QvfsObjImportBlockInfoProto>();
  original.setObjImportBlock(md5);
  const QvfsDeltaBlockInfo copy(original);
  EXPECT_EQ(copy.getBackendLocation().get(), original.getBackendLocation().get());
  EXPECT_EQ(copy.getObjImportBlock().get(), md5.get());
  EXPECT_EQ(copy.getDeltaGeneration(), 5);
}

TEST(ProtoDeltaKeys, FileIdAndGeneration) {
  struct Row {
    const char* key;
    int64_t fileId;
    int64_t generation;
  };
  const Row rows[] = {{"12-3", 12, 3}, {"12--3", 12, 3}, {" 12 - 3 ", 12, 3}, {"12", -1, -1},
                      {"1-2-3", -1, -1}, {"", -1, -1},   {"-9", -1, -1}};
  for (const Row& r : rows) {
    EXPECT_EQ(getFileIdFromKey(deltaStr(r.key)), r.fileId) << r.key;
    EXPECT_EQ(getDeltaGenerationFromKey(deltaStr(r.key)), r.generation) << r.key;
  }
  EXPECT_EQ(getFileIdFromKey(nullptr), -1);
}

TEST(ProtoDeltaEncoded, ListRoundTripWithImports) {
  QvfsDeltaBlocksInfo list(7, 2);
  list.setDeltaOp(5);  // not consulted: the encoded op is NormalBlock
  auto first = deltaCloudBlock(2);
  first->setBackendLocation(deltaStr("loc-a"));
  auto migrate = std::make_shared<QvfsMigrateImportBlockInfoProto>();
  migrate->setInodeId(deltaStr("4711"));
  first->setMigrateImportBlock(migrate);
  auto second = std::make_shared<QvfsDeltaBlockInfo>();
  second->setFileOffset(4096);
  second->setNumBytes(100);
  second->setDataType(QvfsDataType_ZERO);
  second->setBackendLocation(nullptr);
  auto obj = std::make_shared<QvfsObjImportBlockInfoProto>();
  obj->setMd5(deltaStr("d41d8cd98f00b204e9800998ecf8427e"));
  second->setObjImportBlock(obj);
  list.addDeltaBlockInfo(first);
  list.addDeltaBlockInfo(second);

  const auto bytes = list.encode();
  const std::string json = flatcJson(*bytes, "QvfsDeltaBlocks");
  EXPECT_EQ(json.rfind("{\"blocks\":[{\"numBytes\":4096,\"backendType\":1,\"backendLoc\":\"loc-a\",\"migrateImportBlock\":", 0),
            0u)
      << json;
  EXPECT_EQ(json.find("\"op\""), std::string::npos);

  qvo::testing::LogCapture log;
  EXPECT_FALSE(QvfsDeltaBlocksInfo::decodeFromBackend(deltaStr("12"), bytes));
  EXPECT_TRUE(log.contains("Failed to get delta generation from 12"));
  EXPECT_FALSE(QvfsDeltaBlocksInfo::decodeFromBackend(deltaStr("1-2-3"), bytes));
  EXPECT_FALSE(QvfsDeltaBlocksInfo::decodeFromBackend(deltaStr("7-2"), deltaStr("corrupt")));

  auto decoded = QvfsDeltaBlocksInfo::decodeFromBackend(deltaStr("12-3"), bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->getFileId(), 12);
  EXPECT_EQ(decoded->getDeltaGeneration(), 3);
  EXPECT_EQ(decoded->getDeltaOp(), QvfsDeltaOp_NormalBlock);
  ASSERT_EQ(decoded->getDeltaBlocks()->size(), 2u);
  EXPECT_EQ(*decoded->get(0)->toString(), "[ DT: NORMAL range 0 ~ 4096 BT: CLOUD loc: loc-a migrateId: 4711 ]");
  // Inside a list an absent location stays absent.
  EXPECT_EQ(*decoded->get(1)->toString(),
            "[ DT: ZERO range 4096 ~ 100 BT: LOCAL loc: <null> objImportBlock: md5 d41d8cd98f00b204e9800998ecf8427e ]");

  // A single stored block: generation -1, an absent location becomes the default.
  auto single = QvfsDeltaBlockInfo::decodeFromBackend(second->toProto()->encode());
  ASSERT_TRUE(single);
  EXPECT_EQ(single->getDeltaGeneration(), -1);
  EXPECT_EQ(*single->getBackendLocation(), ".wykedata");
  EXPECT_EQ(*single->getObjImportBlock()->getMd5(), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_FALSE(QvfsDeltaBlockInfo::decodeFromBackend(deltaStr("")));

  // An empty list encodes an empty vector and decodes to an empty list.
  auto empty = QvfsDeltaBlocksInfo::decodeFromBackend(deltaStr("1-1"), QvfsDeltaBlocksInfo().encode());
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->getDeltaBlocks());
  EXPECT_TRUE(empty->getDeltaBlocks()->empty());
  EXPECT_EQ(flatcJson(*QvfsDeltaBlocksInfo().encode(), "QvfsDeltaBlocks"), "{\"blocks\":[]}");
}

TEST(ProtoDeltaEncoded, InPlaceChangeOfADecodedBlock) {
  auto bytes = std::make_shared<std::string>(*deltaCloudBlock(1)->toProto()->encode());
  auto proto = QvfsDeltaBlockProto::fromData(bytes);
  ASSERT_TRUE(proto);
  proto->setNumBytes(8192);
  proto->setBackendType(QvfsBackendType_LOCAL);  // present field set to its default: in place
  EXPECT_FALSE(proto->isModified());
  EXPECT_EQ(proto->encode().get(), bytes.get());
  EXPECT_EQ(flatcJson(*bytes, "QvfsDeltaBlock"), "{\"numBytes\":8192,\"backendType\":0,\"backendLoc\":\".wykedata\"}");
  proto->setDataType(QvfsDataType_ZERO);  // absent field: rebuild
  EXPECT_TRUE(proto->isModified());
  EXPECT_EQ(flatcJson(*proto->encode(), "QvfsDeltaBlock"),
            "{\"numBytes\":8192,\"dataType\":1,\"backendLoc\":\".wykedata\"}");
  // A value that does not fit the stored byte is never written in place.
  auto again = QvfsDeltaBlockProto::fromData(std::make_shared<std::string>(*proto->encode()));
  again->setDataType(257);
  EXPECT_TRUE(again->isModified());
}

}  // namespace
