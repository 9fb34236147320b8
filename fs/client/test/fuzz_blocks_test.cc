// Block replies the namespace_blocks fuzz target found read into a wrong block map or a block the
// writer must not write (each input kept in testing/fuzz/corpus/namespace_blocks).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../common/test/xml_replies.h"
#include "ccapi/qvfs_status.h"
#include "core/io/qvfs_delta_located_blocks.h"
#include "core/meta/qvfs_file_write_messages.h"
#include "core/storage/qvfs_located_block.h"
#include "delta_fixture.h"
#include "namespace_messages.h"

namespace {

using nsdelta::fileOf;
using nsdelta::located;

// Base blocks of one reply that overlap, in their bytes or in their id, contradict each other:
// which block holds a position (or which length and stamp a block's reader takes) is not known.
// The map refuses them instead of reading one block's bytes, or zeros from the fill after the
// shorter one, where the other block has data, or a block by another block's record.
TEST(FuzzFoundBlockMaps, OverlappingBaseBlocksAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::shared_ptr<QvfsLocatedBlock>> blocks;
    std::shared_ptr<QvfsLocatedBlock> last;
  };
  const std::vector<Case> cases = {
      {"a block inside another", {located(1, 0, 200), located(2, 50, 10)}, nullptr},
      {"blocks that overlap", {located(1, 0, 200), located(2, 100, 200)}, nullptr},
      {"the last block over a listed one", {located(1, 0, 200)}, located(2, 150, 100)},
      {"one id at two offsets", {located(1, 0, 200), located(2, 200, 100)}, located(1, 200, 0)},
      {"one id listed twice", {located(1, 0, 100), located(1, 100, 100)}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QvfsDeltaLocatedBlocks map(0, 300, fileOf(c.blocks, {}, c.last));
    auto status = map.init();
    EXPECT_EQ(status->code(), QVFS_CORRUPTION) << status->toString();
    EXPECT_NE(status->text().find("overlap"), std::string::npos) << status->toString();
  }
  // Blocks end to end, a listed block and the last block at one offset, and two blocks at one
  // offset (the first stays) are no overlap.
  for (const auto& blocks : std::vector<std::vector<std::shared_ptr<QvfsLocatedBlock>>>{
           {located(1, 0, 100), located(2, 100, 100)}, {located(1, 0, 100), located(3, 0, 200)}}) {
    QvfsDeltaLocatedBlocks map(0, 300, fileOf(blocks, {}, located(2, 100, 150)));
    ASSERT_TRUE(map.init()->isOk());
    std::shared_ptr<QvfsReadSlice> slice;
    ASSERT_TRUE(map.findSlice(50, slice)->isOk());
    EXPECT_EQ(slice->getBlockId(), 1);
  }
}

// The block of an addBlock reply, and the last block of an append reply, is the one the writer
// writes next: its object key is the location joined with the block id. A location that would
// take that key out of the data directory (or the read side would refuse) fails the reply,
// instead of a write to another object.
TEST(FuzzFoundWriteReplies, ABlockKeyOutsideTheDataDirectoryFailsTheReply) {
  const auto extended = [](const std::string& location) {
    return "<extendedBlock><poolId>BP-1</poolId><blockId>8</blockId><generationStamp>1001</generationStamp>"
           "<numBytes>512</numBytes><backendType>1</backendType><backendLocation>" +
           location + "</backendLocation></extendedBlock>";
  };
  for (const std::string location : {"data//ir", "/abs", "../up", "data/../..", ".."}) {
    SCOPED_TRACE(location);
    QvfsAddBlockResponse added;
    auto st = nsmsg::parse(added, nsmsg::reply(extended(location) + "<offset>268435456</offset>"));
    EXPECT_EQ(st->code(), QVFS_INVALID_ARGUMENT) << st->toString();
    QvfsAppendFileResponse appended;
    st = nsmsg::parse(appended, nsmsg::reply(qvfs_xml_replies::statusXml() + "<lastBlock>" + extended(location) +
                                             "<offset>0</offset><corrupt>false</corrupt></lastBlock>"));
    EXPECT_EQ(st->code(), QVFS_INVALID_ARGUMENT) << st->toString();
  }
  // Locations below the data directory, and the default one, are taken.
  for (const std::string location : {"data/dir", "a..b/c"}) {
    SCOPED_TRACE(location);
    QvfsAddBlockResponse added;
    ASSERT_TRUE(nsmsg::parse(added, nsmsg::reply(extended(location) + "<offset>1</offset>"))->isOk());
    QvfsAppendFileResponse appended;
    ASSERT_TRUE(nsmsg::parse(appended, nsmsg::reply(qvfs_xml_replies::statusXml() + "<lastBlock>" + extended(location) +
                                                    "<offset>0</offset><corrupt>false</corrupt></lastBlock>"))
                    ->isOk());
    EXPECT_EQ(*appended.getLastBlock()->getBackendLocation(), location);
  }
}

}  // namespace
