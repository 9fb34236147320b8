// File checksums computed on the client from the crc objects beside each block: a store
// initialised against the fake namespace service and the fake object store, files whose blocks
// and crc objects the test writes there. Oracles: the bitwise CRC-32C of the test helpers for
// COMPOSITE_CRC, and digests from data/md5md5crc_reference.py for MD5MD5CRC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/common/qvfs_store_system.h"
#include "core/meta/call/qvfs_file_checksum_call.h"
#include "core/qvo_file_checksum.h"
#include "core/qvo_login_user.h"
#include "core/qvo_store_config.h"
#include "core/qvo_str_util.h"
#include "testing/block_crc_objects.h"
#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"
#include "testing/log_capture.h"

namespace nschecksum {

using qvo::testing::BlockObjectLayout;
using qvo::testing::FakeNamespaceService;
using qvo::testing::FakeObjectStore;
using qvo::testing::NamespaceAccessInfo;
using qvo::testing::NamespaceReplyFault;

std::shared_ptr<std::string> str(const std::string& s) { return std::make_shared<std::string>(s); }

// The bytes the reference script uses: (i * 131 + 7) % 251.
std::string fileBytes(size_t length) {
  // Byte i depends on i alone: byte 0 is 7, byte 1 is 138 and byte 2 is 269 % 251 = 18. The
  // pattern repeats after 251 bytes, which doesn't divide 512, so neighbouring 512-byte chunks
  // differ and a swapped or repeated chunk changes the checksum. The digests in kMd5 hold for
  // exactly this formula, so changing it means running the reference script again.
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>((i * 131 + 7) % 251);
  return out;
}

// One block of a test file. A composed block's slices may hold more bytes than the block counts
// (`slices` adding up to more than `length`): the bytes past the block are filler.
struct Block {
  // The bytes this block adds to the file. putFile cuts the file's data by this value, whatever
  // the slices add up to.
  uint64_t length;
  // Empty means a normal block, stored as one data object. Otherwise each entry is the size of one
  // slice, in the order in which the slices make up the block.
  std::vector<uint64_t> slices = {};
  bool withCrc = true;
  // Replaces the crc object of a normal block, or of the composed block's slice `crcSlice`.
  std::optional<std::function<std::string(const std::string& crc)>> crc = std::nullopt;
  // Read only when both `slices` and `crc` are set; putFile uses it to find the slice's crc object
  // among the returned keys.
  size_t crcSlice = 0;
};

// What one checksum call leaves behind: the handle context's code and message, and the record. The
// refusal tests expect the record to be null whenever the code is an error.
struct Outcome {
  int32_t code = 0;
  std::string message;
  std::shared_ptr<QvoFileChecksum> checksum;
};

// Each test gets its own namespace service and object store. The usual order is putFile,
// openStore, checksum: putFile writes straight into the two fakes, openStore connects a client to
// them, and checksum runs the call under test through that client.
class NamespaceFileChecksum : public ::testing::Test {
 protected:
  NamespaceFileChecksum() : ns(nsOptions()) {
    FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    objects = std::make_unique<FakeObjectStore>(o);
    objects->createBucket("data-bucket");
    NamespaceAccessInfo info;
    // The endpoint exists only once the object store has been made, so the access info is filled
    // in here and handed to the service last. The bucket and the "blocks" directory have to match
    // what putFile passes to putBlockObjects, or the client would look for crc objects where none
    // were written. The refusal cases also expect this URI as the start of the path in their
    // messages.
    info.dataEndpoint = objects->endpoint();
    info.dataUri = "vos://data-bucket/blocks/";
    info.uid = "1000";
    ns.setAccessInfo(info);
  }

  // Static because the constructor calls it while initialising `ns`, before the fixture's members
  // exist. The bucket and the key pair are the ones openStore puts into its URI and settings.
  static FakeNamespaceService::Options nsOptions() {
    FakeNamespaceService::Options o;
    o.buckets = {"ns1"};
    o.keys = {{"AK", "SK", "", std::nullopt}};
    return o;
  }

  // A store whose combine mode is `mode` (none: the default).
  std::shared_ptr<QvfsStoreSystem> openStore(const std::optional<std::string>& mode) {
    std::map<std::string, std::string> settings = {{"fs.wyke.endpoint", ns.address(0)},
                                                   {"fs.wyke.second.level.domain.enable", "true"},
                                                   {"fs.wyke.https.enable", "false"},
                                                   {"fs.wyke.accessKeyId", "AK"},
                                                   {"fs.wyke.accessKeySecret", "SK"},
                                                   {"fs.wyke.retry.count", "1"},
                                                   {"fs.wyke.retry.interval.millisecond", "1"},
                                                   {"fs.wyke.tmp.data.cleaner.enable", "false"},
                                                   {"fs.wyke.upload.async.enable", "false"},
                                                   {"fs.wyke.download.async.enable", "false"},
                                                   {"fs.wyke.data.endpoint", objects->endpoint()}};
    // With no mode the key is left out altogether, not set to an empty text, so the client's own
    // default is what gets tested.
    if (mode) settings["fs.wyke.checksum.combine.mode"] = *mode;
    auto config = std::make_shared<QvoStoreConfig>();
    config->setUri(str("wyke://ns1/"));
    for (const auto& [k, v] : settings) config->setString(k, v);
    auto store = std::make_shared<QvfsStoreSystem>(config, str("wyke://ns1/"));
    auto ctx = store->createStoreHandleCtx(nullptr);
    store->init(ctx, std::make_shared<QvoLoginUser>(str("alice")));
    // A non-fatal check, since gtest's ASSERT macros can't be used in a function that returns a
    // value. A store that failed to open is still returned, and the test goes on to fail at its
    // own checks.
    EXPECT_EQ(ctx->getErrCode(), 0) << QvoStrUtil::toPrint(ctx->getErrMsg());
    return store;
  }

  // Writes the file's blocks to the namespace and their objects to the block store; its bytes.
  std::string putFile(const std::string& path, const std::vector<Block>& blocks) {
    std::vector<uint64_t> lengths;
    for (const auto& b : blocks) lengths.push_back(b.length);
    // The start value is a uint64_t because std::accumulate sums in the type of that argument; a
    // plain 0 would add the lengths up as int.
    const std::string data = fileBytes(std::accumulate(lengths.begin(), lengths.end(), uint64_t{0}));
    // A file without blocks is recorded with length 0, and nothing is written to the object store.
    if (blocks.empty()) {
      ns.putFile("ns1", path, 0);
      return data;
    }
    // infos[i] describes blocks[i]; the loop below relies on the two lists having the same order.
    const auto infos = ns.putFileBlocks("ns1", path, lengths);
    uint64_t offset = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const auto& b = blocks[i];
      std::string bytes = data.substr(offset, b.length);
      // The bytes that the block's data objects hold together, which may differ from what the
      // block counts. For {1024, {512, 1536}} it is 2048, so 1024 filler bytes follow the block's
      // own. For {1024, {512}} it is 512, so the second half of the block's bytes is dropped.
      const uint64_t stored = b.slices.empty() ? b.length : std::accumulate(b.slices.begin(), b.slices.end(), uint64_t{0});
      if (stored > b.length) bytes += std::string(stored - b.length, 'x');
      if (stored < b.length) bytes.resize(stored);
      // The service's located blocks carry the default backend location.
      BlockObjectLayout layout{.dataDir = "blocks", .backendLocation = ".wykedata", .block = infos[i], .slices = b.slices, .withCrc = b.withCrc};
      const auto keys = qvo::testing::putBlockObjects(*objects, "data-bucket", layout, bytes);
      // Runs after putBlockObjects because the replacement is made from the real crc object: the
      // function gets its bytes, and what it returns is written back under the same key.
      if (b.crc) {
        // A normal block has its data key at 0 and its crc key at 1. A composed block has the keys
        // of its slices first and then their crc keys in the same order, so with two slices and
        // crcSlice 1 the index is 2 + 1 = 3.
        const std::string& crcKey = keys[b.slices.empty() ? 1 : b.slices.size() + b.crcSlice];
        objects->putObject("data-bucket", crcKey, (*b.crc)(objects->objectData("data-bucket", crcKey).value()));
      }
      // Moves on by the length the block counts, not by `stored`, so filler never shifts the bytes
      // of the next block.
      offset += b.length;
    }
    return data;
  }

  // Runs the inner call directly on the store's HTTP options. The handle context is new for each
  // call, so an error from an earlier one can't show up in the outcome. `blockSize` is the logical
  // block size that the MD5MD5CRC cases group crc values by.
  Outcome checksum(const std::shared_ptr<QvfsStoreSystem>& store, const std::string& path,
                   int64_t blockSize = 134217728) {
    auto ctx = std::dynamic_pointer_cast<QvfsStoreHandleCtx>(store->createStoreHandleCtx(nullptr));
    QvfsGetFileChecksumInnerCall call(store->getQvfsStoreContext()->getQvfsHttpOptions(nullptr));
    call.setPath(str(path));
    call.setBlockSize(blockSize);
    call.execute(ctx);
    return {ctx->getErrCode(), QvoStrUtil::toStrAllowingEmtpy(ctx->getErrMsg()), call.getFileChecksum()};
  }

  FakeNamespaceService ns;
  std::unique_ptr<FakeObjectStore> objects;
};

// ---- COMPOSITE_CRC: the CRC-32C of the file's bytes

struct CompositeCase {
  const char* name;
  std::vector<Block> blocks;
};

// In the braces, {1024} is a normal block and {1024, {512, 1536}} a composed one. There the block
// takes 512 bytes from slice 0 and the first 512 of slice 1, which end on a chunk boundary, so a
// stored crc value ends exactly there. {1324, {1024, 300}} ends with a 300-byte chunk instead. The
// refusal case SliceCrossesTheEndInsideAChunk is the counterpart, where the cut falls inside a
// chunk.
const CompositeCase kComposite[] = {
    {"NormalBlocksWithAShortLastChunk", {{1024}, {1024}, {700}}},
    {"OneShortBlock", {{100}}},
    {"ComposedBlockWithASlicePastItsEnd", {{1024}, {1024, {512, 1536}}, {300}}},
    {"ComposedBlockWithAShortLastChunk", {{1024}, {1324, {1024, 300}}}},
    // Slice 1 lies past the block's 1024 bytes: its crc object (emptied here) is never read.
    {"SlicesAfterTheBlockEndAreNotRead", {{1024, {1024, 512}, true, [](const std::string&) { return std::string(); }, 1}}},
};

class NamespaceFileChecksumComposite : public NamespaceFileChecksum,
                                       public ::testing::WithParamInterface<CompositeCase> {};

// The expected value is computed over the whole file at once, so the layout of blocks and slices
// must have no effect on the result. The store is opened without a mode, which also pins
// COMPOSITE_CRC as the default: under another mode the cast to the composite record would give
// null.
TEST_P(NamespaceFileChecksumComposite, EqualsTheCrc32cOfTheFilesBytes) {
  const std::string data = putFile("/f", GetParam().blocks);
  auto store = openStore(std::nullopt);
  auto out = checksum(store, "/f");
  ASSERT_EQ(out.code, 0) << out.message;
  auto record = std::dynamic_pointer_cast<QvoCompositeCrcFileChecksum>(out.checksum);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->getLength(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(static_cast<uint32_t>(record->getCrc()), qvo::testing::testCrc32c(data));
  EXPECT_EQ(record->getCrcType(), 1);
  EXPECT_EQ(record->getBytesPerCrc(), 512);
}

INSTANTIATE_TEST_SUITE_P(Layouts, NamespaceFileChecksumComposite, ::testing::ValuesIn(kComposite),
                         [](const auto& info) { return std::string(info.param.name); });

// With no blocks there is no crc object to combine, and the CRC-32C of zero bytes is 0, so this is
// a successful record and not an error.
TEST_F(NamespaceFileChecksum, CompositeOfAnEmptyFileIsZero) {
  putFile("/empty", {});
  auto out = checksum(openStore("COMPOSITE_CRC"), "/empty");
  ASSERT_EQ(out.code, 0) << out.message;
  auto record = std::dynamic_pointer_cast<QvoCompositeCrcFileChecksum>(out.checksum);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->getLength(), 0);
  EXPECT_EQ(record->getCrc(), 0);
}

// Mode names are compared with their case. The log capture starts after the store is open, so the
// warning has to come from the checksum call itself; a warning given while the store opens would
// not be seen here.
TEST_F(NamespaceFileChecksum, AModeThatDiffersOnlyInCaseWarnsAndComputesComposite) {
  const std::string data = putFile("/f", {{1024}, {10}});
  auto store = openStore("md5md5crc");
  qvo::testing::LogCapture log;
  auto out = checksum(store, "/f", 1024);
  ASSERT_EQ(out.code, 0) << out.message;
  auto record = std::dynamic_pointer_cast<QvoCompositeCrcFileChecksum>(out.checksum);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(record->getCrc()), qvo::testing::testCrc32c(data));
  EXPECT_TRUE(log.contains("Unknown checksum mode md5md5crc, will use default COMPOSITE_CRC")) << log.text();
}

// ---- MD5MD5CRC against the reference script

struct Md5Case {
  const char* name;
  std::vector<Block> blocks;
  int64_t blockSize;
  const char* md5;  // md5md5crc_reference.py <file length> <blockSize>
  // blockSize / 512 when the file has more than one logical block, so 2 for 1024 and 4 for 2048.
  // It is 0 when the whole file fits in one logical block, as the 700-byte case shows.
  int64_t crcPerBlock;
};

// The first two cases share one file of 1536 + 1024 + 1024 + 700 = 4284 bytes. At block size 1024
// that makes four full logical blocks and one of 188 bytes, at 2048 two full ones and one of 188,
// so the digests differ although the data is the same. ALastLogicalBlockOfOneValue has 2049 bytes:
// the third logical block is a single byte and contributes one crc value. A digest has to be
// computed again when a length or the block size of its case changes.
const Md5Case kMd5[] = {
    // Logical block 1 takes the last 512 bytes of block 0 and the first 512 of block 1.
    {"LogicalBlocksSpanPhysicalOnes", {{1536}, {1024}, {1024}, {700}}, 1024, "66e30948ac7ee821ecda03b9ea6d35af", 2},
    {"LogicalBlocksLargerThanPhysicalOnes", {{1536}, {1024}, {1024}, {700}}, 2048, "dddf2c89f90e2456257bbba4bf0ce888", 4},
    {"AComposedBlockOfOneSlice", {{1024}, {1024, {1024}}, {500}}, 1024, "6bc309f462f526317e046377ec08615a", 2},
    {"ALastLogicalBlockOfOneValue", {{1024}, {1024}, {1}}, 1024, "aa6dc6d45abf443350ef5a0c2b586869", 2},
    {"OneLogicalBlock", {{700}}, 1024, "19b65d0c03259ddb8b97c600be4b2ac4", 0},
};

class NamespaceFileChecksumMd5 : public NamespaceFileChecksum, public ::testing::WithParamInterface<Md5Case> {};

TEST_P(NamespaceFileChecksumMd5, EqualsTheReference) {
  const auto& c = GetParam();
  const std::string data = putFile("/f", c.blocks);
  auto out = checksum(openStore("MD5MD5CRC"), "/f", c.blockSize);
  ASSERT_EQ(out.code, 0) << out.message;
  auto record = std::dynamic_pointer_cast<QvoMD5MD5CRC32FileChecksum>(out.checksum);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->getLength(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(QvoMD5MD5CRC32FileChecksum::md52Str(record->getMd5()), c.md5);
  EXPECT_EQ(record->getCrcType(), 1);
  EXPECT_EQ(record->getBytesPerCrc(), 512);
  EXPECT_EQ(record->getCrcPerBlock(), c.crcPerBlock);
}

INSTANTIATE_TEST_SUITE_P(Layouts, NamespaceFileChecksumMd5, ::testing::ValuesIn(kMd5),
                         [](const auto& info) { return std::string(info.param.name); });

// The empty file has a record of its own form: crc type 2 and 0 bytes per crc, where the records
// of files with data have 1 and 512.
TEST_F(NamespaceFileChecksum, Md5OfAnEmptyFileIsTheDigestOf32ZeroBytes) {
  putFile("/empty", {});
  auto out = checksum(openStore("MD5MD5CRC"), "/empty");
  ASSERT_EQ(out.code, 0) << out.message;
  auto record = std::dynamic_pointer_cast<QvoMD5MD5CRC32FileChecksum>(out.checksum);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->getLength(), 0);
  EXPECT_EQ(QvoMD5MD5CRC32FileChecksum::md52Str(record->getMd5()), "70bc8f4b72a86921468bf8e8441dce51");
  EXPECT_EQ(record->getCrcType(), 2);
  EXPECT_EQ(record->getBytesPerCrc(), 0);
  EXPECT_EQ(record->getCrcPerBlock(), 0);
}

// ---- refusals

std::string shortened(const std::string& crc) { return crc.substr(0, crc.size() - 4); }
// A CRC-32 value takes 4 bytes, so this adds exactly one value, and `shortened` removes exactly
// one. The object still ends on a whole value, so the call can refuse it only by comparing the
// number of values with the data they should cover.
std::string lengthened(const std::string& crc) { return crc + std::string(4, '\x11'); }
std::string emptied(const std::string&) { return std::string(); }

// One failing call: the layout, the mode and the block size set it up, `fault` may bend a service
// reply, and the remaining fields say how it has to fail.
struct Refusal {
  const char* name;
  const char* mode;
  std::vector<Block> blocks;
  int64_t blockSize;
  // Empty when the layout or the block size alone causes the refusal.
  std::function<void(FakeNamespaceService&)> fault;
  int32_t code;
  std::string message;        // a part of the SDK message
  // False when the call has to stop at the file status, before it asks for the blocks. The test
  // then expects no getBlockLocations request at all, otherwise exactly one.
  bool asksBlockLocations;
};

// A missing crc object gives 3005 in the composite mode but 3001 in MD5MD5CRC, so the two need
// separate cases. UnalignedMiddleBlock fails because 1000 is not a multiple of 512 and another
// block follows. In SliceCrossesTheEndInsideAChunk slice 0 gives 700 bytes, which leaves 1024 -
// 700 = 324 for slice 1, whose first value ends at byte 512. In SlicesEndBeforeTheBlock 1024 - 512
// = 512 bytes have no slice.
const Refusal kRefusals[] = {
    {"DeltaFile", "COMPOSITE_CRC", {{1024}}, 1024,
     [](FakeNamespaceService& ns) {
       ns.addReplyFaults("getFileInfo", {NamespaceReplyFault::replaceElement("deltaGeneration", "1")});
     },
     4001, "Caused by error 30003: Not implemented: File checksum currently not supported for delta file", false},
    {"UnderConstruction", "COMPOSITE_CRC", {{1024}}, 1024,
     [](FakeNamespaceService& ns) {
       ns.addReplyFaults("getBlockLocations", {NamespaceReplyFault::replaceElement("underConstruction", "true")});
     },
     3005, "Caused by error 30005: IO error: Fail to get checksum, since file is under construction", true},
    {"FileStatusFails", "COMPOSITE_CRC", {{1024}}, 1024,
     [](FakeNamespaceService& ns) { ns.addReplyFaults("getFileInfo", {NamespaceReplyFault::errCode(30018, "denied")}); },
     5002, "Caused by error 30018: denied", false},
    {"BlockSizeNotAMultipleOf512", "MD5MD5CRC", {{1024}}, 1000, nullptr, 3005, "Block size is not multiple of 512 bytes",
     true},
    {"BlockSizeZero", "MD5MD5CRC", {{1024}}, 0, nullptr, 3005, "Block size is not a positive value", true},
    {"UnalignedMiddleBlock", "MD5MD5CRC", {{1000}, {24}}, 1024, nullptr, 3005,
     "File with non-alligned blocks does not support MD5 checksum", true},
    {"ComposedBlockOfTwoSlices", "MD5MD5CRC", {{1024, {512, 512}}}, 1024, nullptr, 3005,
     "File with non-alligned blocks does not support MD5 checksum", true},
    {"MissingCrcComposite", "COMPOSITE_CRC", {{1024}, {1024, {}, false}}, 1024, nullptr, 3005, "Fail to find crc file",
     true},
    {"MissingSliceCrcComposite", "COMPOSITE_CRC", {{1024, {512, 512}, false}}, 1024, nullptr, 3005,
     "Fail to find crc file", true},
    {"MissingCrcMd5", "MD5MD5CRC", {{1024}, {1024, {}, false}}, 1024, nullptr, 3001, "Cannot find crc file ", true},
    // The block's text in the message is the service's: its control characters are escaped. The
    // record names the file's own block, whose data object lies in the store without a crc object.
    {"MissingCrcMd5NamesTheBlockEscaped", "MD5MD5CRC", {{1024, {}, false}}, 1024,
     [](FakeNamespaceService& ns) {
       // The pool id holds a real line break. The expected message has a backslash and the
       // characters x0A in its place, so the block's text can't start a new line in a log.
       ns.addReplyFaults("getBlockLocations",
                         {NamespaceReplyFault::replaceElement(
                             "blocks", "<block><extendedBlock><poolId>BP\nforged</poolId><blockId>1073741825</blockId>"
                                       "<generationStamp>1001</generationStamp><numBytes>1024</numBytes><backendType>1"
                                       "</backendType></extendedBlock><offset>0</offset><corrupt>false</corrupt></block>")});
     },
     3001, "Cannot find crc file QvfsLocatedBlock {BP\\x0Aforged:", true},
    {"ShortCrcComposite", "COMPOSITE_CRC", {{1024, {}, true, shortened}}, 1024, nullptr, 3005,
     "Invalid crc file vos://data-bucket/blocks/", true},
    {"ShortCrcMd5", "MD5MD5CRC", {{1024, {}, true, shortened}}, 1024, nullptr, 3005, "Invalid crc file vos://data-bucket/blocks/", true},
    {"EmptyCrc", "COMPOSITE_CRC", {{1024, {}, true, emptied}}, 1024, nullptr, 3005, "Invalid crc file vos://data-bucket/blocks/", true},
    {"EmptySliceCrc", "COMPOSITE_CRC", {{1024, {1024}, true, emptied}}, 1024, nullptr, 3005,
     "Invalid crc file vos://data-bucket/blocks/", true},
    // Values past the block's own would shift the regrouping into logical blocks.
    {"LongerCrcMd5", "MD5MD5CRC", {{1024, {}, true, lengthened}, {1024}}, 1024, nullptr, 3005,
     "Invalid crc file vos://data-bucket/blocks/", true},
    {"LongerCrcComposite", "COMPOSITE_CRC", {{1024, {}, true, lengthened}}, 1024, nullptr, 3005,
     "Invalid crc file vos://data-bucket/blocks/", true},
    // The slice crossing the block end has no value for the 324 bytes the block takes from it.
    {"SliceCrossesTheEndInsideAChunk", "COMPOSITE_CRC", {{1024, {700, 1000}}}, 1024, nullptr, 3005,
     "has no value ending at data byte 324", true},
    {"SlicesEndBeforeTheBlock", "COMPOSITE_CRC", {{1024, {512}}}, 1024, nullptr, 3005,
     "end 512 bytes before the block", true},
};

class NamespaceFileChecksumRefusal : public NamespaceFileChecksum, public ::testing::WithParamInterface<Refusal> {};

// The order matters. The log is cleared once the store is open, so the counts below cover the
// checksum call alone, and the fault is added after that, so requests sent while opening the store
// can't use it up.
TEST_P(NamespaceFileChecksumRefusal, FailsWithItsStatusAndNoRecord) {
  const auto& c = GetParam();
  putFile("/f", c.blocks);
  auto store = openStore(c.mode);
  ns.clearLog();
  if (c.fault) c.fault(ns);
  auto out = checksum(store, "/f", c.blockSize);
  EXPECT_EQ(out.code, c.code) << out.message;
  EXPECT_NE(out.message.find(c.message), std::string::npos) << out.message;
  EXPECT_EQ(out.checksum, nullptr);
  // Also holds where the status request itself fails: the call asks for it once and gives up.
  EXPECT_EQ(ns.logOfType(0, "getFileInfo").size(), 1u);
  EXPECT_EQ(ns.logOfType(0, "getBlockLocations").size(), c.asksBlockLocations ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NamespaceFileChecksumRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// No store is opened and putFile sends no request, so the empty log at the end shows that the call
// fails before it reaches the service.
TEST_F(NamespaceFileChecksum, WithoutAStoreContextNothingIsSent) {
  putFile("/f", {{1024}});
  QvfsGetFileChecksumInnerCall call(nullptr);
  call.setPath(str("/f"));
  auto ctx = std::make_shared<QvfsStoreHandleCtx>();
  call.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 3005);
  EXPECT_EQ(QvoStrUtil::toStrAllowingEmtpy(ctx->getErrMsg()), "Caused by error 30002: Corruption: Not Valid Wyke Store Context");
  EXPECT_EQ(call.getFileChecksum(), nullptr);
  EXPECT_TRUE(ns.log(0).empty());
}

// A slice name is an index into the block's slices: one past the entries the listing holds (a
// stray "<block>/999999999" once sized a table of a billion slices) or one already taken is
// refused, and nothing leaves the call but its status.
class MendNamespaceFileChecksum : public NamespaceFileChecksum {};

TEST_F(MendNamespaceFileChecksum, SliceIndexesAreBoundedByTheListedEntries) {
  int file = 0;
  // 999999999 is far out of range, 3 leaves index 2 unfilled beside the two real slices, and 01
  // reads as the number 1, which the second slice already has.
  for (const char* stray : {"999999999", "3", "01"}) {
    SCOPED_TRACE(stray);
    const std::string path = "/f" + std::to_string(file++);
    // Taken before the file is written, so that the first key not in this list belongs to the new
    // file. Its path up to the last slash is the directory of the block's slices, where the stray
    // object then goes.
    const std::vector<std::string> before = objects->listKeys("data-bucket");
    putFile(path, {{1024, {512, 512}}});
    std::string sliceDir;
    for (const std::string& key : objects->listKeys("data-bucket")) {
      if (std::find(before.begin(), before.end(), key) == before.end()) {
        sliceDir = key.substr(0, key.rfind('/') + 1);
        break;
      }
    }
    ASSERT_FALSE(sliceDir.empty());
    objects->putObject("data-bucket", sliceDir + stray, "x");
    auto store = openStore("COMPOSITE_CRC");
    // Declared outside the macro so that it can be read afterwards. If the call throws, the code
    // stays 0 and the next check fails too.
    Outcome out;
    EXPECT_NO_THROW(out = checksum(store, path));
    EXPECT_EQ(out.code, 3005) << out.message;
    EXPECT_NE(out.message.find("Caused by error 30005: IO error: Invalid block slice path vos://data-bucket/" + sliceDir +
                               stray),
              std::string::npos)
        << out.message;
    EXPECT_EQ(out.checksum, nullptr);
  }
}

}  // namespace nschecksum
