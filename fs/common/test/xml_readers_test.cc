// Structured readers on canned replies shaped as the service sends them: file statuses (both
// forms), listings with partial fills and refused entry names, paths decoded by one rule,
// located and delta blocks, batch-item errors, policies, attributes, ACLs, snapshot differences,
// server defaults, quotas and statistics.
#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_namespace_records.h"
#include "ccapi/qvfs_storage_type.h"
#include "core/qvo_acl.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/qvo_snapshot.h"
#include "core/qvo_storage_policy.h"
#include "core/qvo_xattr.h"
#include "core/storage/qvfs_delta_block.h"
#include "core/storage/qvfs_delta_proto.h"
#include "core/storage/qvfs_located_blocks.h"
#include "core/xml/qvfs_response_xml.h"
#include "xml_replies.h"

namespace {

using Str = std::shared_ptr<std::string>;
using namespace qvfs_xml_replies;

Str rStr(const std::string& s) { return std::make_shared<std::string>(s); }

// The returned object owns the parsed document, so it must stay alive as long as any node obtained
// from it is in use. A failed parse is reported but still returns the object, whose response node
// is then null.
std::unique_ptr<QvfsResponseXml> rParse(const std::string& body) {
  auto xml = std::make_unique<QvfsResponseXml>();
  auto st = xml->parseResponse(rStr(body));
  EXPECT_TRUE(st->isOk()) << st->toString() << " for " << body;
  return xml;
}

// The expected values come from the standard reply built by statusXml. The other tests in this
// file change single elements of that reply and rely on the rest staying valid.
TEST(XmlReaders, ServiceFileStatus) {
  auto xml = rParse("<response>" + statusXml() + "</response>");
  auto s = std::make_shared<QvfsFileStatus>();
  auto st = xml->getFileStatus(xml->getResponseNode(), s);
  ASSERT_TRUE(st->isOk()) << st->toString();
  EXPECT_EQ(s->getFileId(), 16386u);
  EXPECT_EQ(s->getLen(), 42);
  EXPECT_EQ(*s->getPath(), "a b+c");
  EXPECT_EQ(s->getPermission()->toShort(), 0644);
  // The ACL flag is kept apart from the mode bits: toShort gives 0644, which is 420, while
  // toExtendedShort adds 4096 for the flag and gives 4516.
  EXPECT_TRUE(s->getPermission()->getAclBit());
  EXPECT_EQ(s->getPermission()->toExtendedShort(), 0644 + 4096);
  EXPECT_EQ(*s->getOwner(), "alice");
  EXPECT_EQ(*s->getGroup(), "staff");
  EXPECT_EQ(s->getModificationTime(), 1700000000000);
  EXPECT_EQ(s->getAccessTime(), 1700000000001);
  EXPECT_FALSE(s->isDir());
  // A status that is not a link has a null target, which differs from a link with an empty one.
  EXPECT_FALSE(s->getSymlinklink());
  EXPECT_EQ(s->getStoragePolicy(), 67);
  EXPECT_EQ(s->getFsState(), 1);
  EXPECT_EQ(s->getStorageState(), 2);
  // 4294967297 is 2^32 + 1, so narrowing to 32 bits leaves 1. The replication below follows the
  // same pattern with 65537 = 2^16 + 1.
  EXPECT_EQ(s->getChildrenNum(), 1);  // 4294967297, low 32 bits
  EXPECT_EQ(s->getBlockSize(), 134217728);
  EXPECT_EQ(s->getDeltaGeneration(), 3);
  EXPECT_EQ(*s->getBackendLocation(), ".wykedata");
  EXPECT_EQ(s->getReplication(), 1);  // 65537, low 16 bits
  ASSERT_TRUE(s->getExtendedInfo());
  EXPECT_EQ(s->getExtendedInfo()->storageConvertTime, 55);
  ASSERT_TRUE(s->getExtendedInfo()->storagePolicyInfo);
  EXPECT_EQ(s->getExtendedInfo()->storagePolicyInfo->restoreDays, 7);
}

TEST(XmlReaders, ExtendedInformationVariants) {
  struct Case {
    const char* extended;
    bool hasInfo;
    int64_t convertTime;
    int32_t restoreDays;  // 0: no policy record
  };
  // Three states have to stay distinct: no element gives no record, an empty element gives a
  // record with the convert time at -1, and an empty policy element gives a policy record with
  // restoreDays at -1.
  const Case cases[] = {{"", false, 0, 0},
                        {"<extended/>", true, -1, 0},
                        {"<extended><storageConvertTime>9</storageConvertTime><storagePolicyInfo/></extended>", true, 9,
                         -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extended);
    // The pair replaces the whole markup of the named element, so an empty string drops the
    // element from the reply.
    auto xml = rParse("<response>" + statusXml({{"extended", c.extended}}) + "</response>");
    auto s = std::make_shared<QvfsFileStatus>();
    ASSERT_TRUE(xml->getFileStatus(xml->getResponseNode(), s)->isOk());
    ASSERT_EQ(static_cast<bool>(s->getExtendedInfo()), c.hasInfo);
    // Without a record there is nothing to dereference, so the remaining checks are skipped.
    if (!c.hasInfo) continue;
    EXPECT_EQ(s->getExtendedInfo()->storageConvertTime, c.convertTime);
    EXPECT_EQ(static_cast<bool>(s->getExtendedInfo()->storagePolicyInfo), c.restoreDays != 0);
    if (c.restoreDays != 0) {
      EXPECT_EQ(s->getExtendedInfo()->storagePolicyInfo->restoreDays, c.restoreDays);
    }
  }
}

TEST(XmlReaders, CoreFileStatusTypesAndLinks) {
  struct Case {
    const char* label;
    // Pairs of an element name and the markup that replaces it, as statusXml takes them.
    std::vector<std::pair<std::string, std::string>> changes;
    int32_t type;
    const char* symlinkPath;  // null: no link target
  };
  const Case cases[] = {
      {"file", {}, QVO_FILE_TYPE_FILE, nullptr},
      {"directory", {{"isDir", "<isDir>true</isDir>"}}, QVO_FILE_TYPE_DIRECTORY, nullptr},
      {"link, target decoded", {{"symlink", "<symlink>dfs%3A%2F%2Fb.ep%2Ft%20x</symlink>"}}, QVO_FILE_TYPE_SYMLINK,
       "/t x"},
      {"empty link element still a link", {{"symlink", "<symlink/>"}}, QVO_FILE_TYPE_SYMLINK, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto xml = rParse("<response>" + statusXml(c.changes) + "</response>");
    auto s = std::make_shared<QvoFileStatus>();
    ASSERT_TRUE(xml->getFileStatus(xml->getResponseNode(), s)->isOk());
    EXPECT_EQ(s->type, c.type);
    // The core form holds the file id as text, where the service form holds a number.
    EXPECT_EQ(*s->fileId, "16386");
    EXPECT_EQ(s->length, 42);
    EXPECT_EQ(s->replication, 1);
    EXPECT_EQ(s->childNum, 1);
    EXPECT_TRUE(s->permission->getAclBit());
    EXPECT_EQ(static_cast<bool>(s->symlink), c.symlinkPath != nullptr);
    // For an empty target the presence of the path object is checked but not its content, so the
    // table's empty string is not compared.
    if (c.symlinkPath != nullptr && *c.symlinkPath != '\0') {
      EXPECT_EQ(*s->symlink->getPath(), c.symlinkPath);
    }
  }
  // The service form keeps the decoded link target.
  auto xml = rParse("<response>" + statusXml({{"symlink", "<symlink>%2Ft%20x</symlink>"}}) + "</response>");
  // Here the target is a plain string that holds the decoded text as a whole, whereas the core
  // form holds a path object.
  auto s = std::make_shared<QvfsFileStatus>();
  ASSERT_TRUE(xml->getFileStatus(xml->getResponseNode(), s)->isOk());
  EXPECT_EQ(*s->getSymlinklink(), "/t x");
}

TEST(XmlReaders, PathsDecodedByOneRule) {
  struct Case {
    const char* text;
    QvfsCode code;
    const char* decoded;
  };
  // A plus sign means a blank, so a literal plus must arrive as %2B. Hex digits may be in either
  // case, and the decoded bytes are not checked as UTF-8. A %00 ends the value, so "cut%00here"
  // reads as "cut". An escape with a digit that is not hexadecimal, or with fewer than two digits,
  // is refused.
  const Case cases[] = {
      {"%2Fdir%2Fa%20b", QVFS_OK, "/dir/a b"},  {"a+b", QVFS_OK, "a b"},
      {"a%2Bb", QVFS_OK, "a+b"},                {"%e9%C3", QVFS_OK, "\xe9\xc3"},
      {"", QVFS_OK, ""},                        {"cut%00here", QVFS_OK, "cut"},
      {"%zz", QVFS_INVALID_ARGUMENT, nullptr},  {"ab%2", QVFS_INVALID_ARGUMENT, nullptr},
      {"%", QVFS_INVALID_ARGUMENT, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto xml = rParse(std::string("<response><p>") + c.text + "</p></response>");
    Str out = rStr("before");
    auto st = xml->getPath(xml->getResponseNode(), "p", out, nullptr, true);
    EXPECT_EQ(st->code(), c.code);
    if (c.decoded != nullptr) {
      EXPECT_EQ(*out, c.decoded);
    } else {
      // The message quotes the text as it arrived, before any decoding, and the caller's value
      // stays as it was.
      EXPECT_EQ(st->text(), std::string("Failed to decode path: ") + c.text);
      EXPECT_EQ(*out, "before");
    }
  }
  auto xml = rParse("<response/>");
  Str out;
  EXPECT_EQ(xml->getPath(xml->getResponseNode(), "p", out, nullptr, true)->text(), "Not Found required value : p");
  const Str def = rStr("");
  ASSERT_TRUE(xml->getPath(xml->getResponseNode(), "p", out, def, false)->isOk());
  // This compares addresses: an absent optional path hands back the caller's own default object.
  EXPECT_EQ(out, def);
}

TEST(XmlReaders, FailureLeavesTheValuesReadBefore) {
  // Dropping the owner stops the reader midway. The id, path and permission are read before it and
  // keep their values, while the modification time comes later and stays at its initial 0.
  auto xml = rParse("<response>" + statusXml({{"owner", ""}}) + "</response>");
  auto s = std::make_shared<QvfsFileStatus>();
  auto st = xml->getFileStatus(xml->getResponseNode(), s);
  EXPECT_EQ(st->code(), QVFS_CORRUPTION);
  EXPECT_EQ(st->text(), "Not Found required value : owner");
  EXPECT_EQ(s->getFileId(), 16386u);
  EXPECT_EQ(*s->getPath(), "a b+c");
  EXPECT_EQ(s->getPermission()->toShort(), 0644);
  EXPECT_FALSE(s->getOwner());
  EXPECT_EQ(s->getModificationTime(), 0);

  auto noStatus = rParse("<response><other/></response>");
  // The same status object is passed again, which is fine because the call fails before it reads
  // any field.
  EXPECT_EQ(noStatus->getFileStatus(noStatus->getResponseNode(), s)->text(), "Missing status");
  QvfsResponseXml unparsed;
  // Without a parsed reply there is no response element to fall back on, and the text differs from
  // the "Bad Rest Response" of the plain getters.
  EXPECT_EQ(unparsed.getFileStatus(nullptr, s)->text(), "Missing response");
}

TEST(XmlReaders, ListingKeepsTheEntriesBeforeAFailure) {
  // The third of four entries lacks its modification time, so good entries lie on both sides of
  // the failure.
  const std::string third = statusXml({{"path", "<path>c</path>"}, {"mtime", ""}});
  auto xml = rParse("<response><nextMarker>%2Fd%2Fb</nextMarker><isTruncated>true</isTruncated><fileStatuses>" +
                    statusXml({{"path", "<path>a</path>"}}) + statusXml({{"path", "<path>b</path>"}}) + third +
                    statusXml({{"path", "<path>d</path>"}}) + "</fileStatuses></response>");
  auto list = std::make_shared<std::vector<std::shared_ptr<QvfsFileStatus>>>();
  list->push_back(std::make_shared<QvfsFileStatus>());  // appended to, never cleared
  // A null element makes this reader start from the response element, unlike the plain getters,
  // which refuse null.
  auto st = xml->getFileStatuses(nullptr, list);
  EXPECT_EQ(st->text(), "Not Found required value : mtime");
  // One entry was there before the call, and a and b were added. The broken c is not appended and
  // d is not reached, so the size is 3.
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(*(*list)[1]->getPath(), "a");
  EXPECT_EQ(*(*list)[2]->getPath(), "b");
  Str marker;
  // The marker is read separately and does not depend on the listing having succeeded.
  ASSERT_TRUE(xml->getPath(xml->getResponseNode(), "nextMarker", marker, rStr(""), true)->isOk());
  EXPECT_EQ(*marker, "/d/b");

  auto empty = rParse("<response><fileStatuses/></response>");
  auto core = std::make_shared<std::vector<std::shared_ptr<QvoFileStatus>>>();
  // An empty container is a valid listing with no entries, while a missing container is a failure.
  EXPECT_TRUE(empty->getFileStatuses(nullptr, core)->isOk());
  EXPECT_TRUE(core->empty());
  auto missing = rParse("<response/>");
  EXPECT_EQ(missing->getFileStatuses(nullptr, core)->text(), "Missing fileStatues");
}

TEST(XmlReaders, ListingEntryNamesThatLeaveTheDirectoryAreRefused) {
  struct Case {
    const char* encoded;
    bool accepted;
  };
  // The check applies to the decoded name, so %2E%2E is refused just like "..". A slash anywhere
  // is refused, and of the dotted names just "." and "..", so "..." and ".a" pass.
  const Case cases[] = {{"a%2Fb", false}, {"%2F", false},     {".", false},  {"..", false},
                        {"%2E%2E", false}, {"..%2F..", false}, {"...", true}, {".a", true},
                        {"a%20b", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    // A valid entry comes first so that a refusal can be told from an empty result: the list then
    // holds 1 entry, against 2 when the name is accepted.
    auto xml = rParse(std::string("<response><fileStatuses>") + statusXml({{"path", "<path>ok</path>"}}) +
                      statusXml({{"path", std::string("<path>") + c.encoded + "</path>"}}) +
                      "</fileStatuses></response>");
    auto service = std::make_shared<std::vector<std::shared_ptr<QvfsFileStatus>>>();
    auto core = std::make_shared<std::vector<std::shared_ptr<QvoFileStatus>>>();
    // The two readers are given different starting points, one the explicit response element and
    // the other null, and must apply the same rule to entry names.
    auto st = xml->getNodeFileStatuses(xml->getResponseNode(), service);
    auto coreSt = xml->getFileStatuses(nullptr, core);
    EXPECT_EQ(st->isOk(), c.accepted);
    EXPECT_EQ(coreSt->isOk(), c.accepted);
    EXPECT_EQ(service->size(), c.accepted ? 2u : 1u);
    if (!c.accepted) {
      EXPECT_EQ(st->code(), QVFS_CORRUPTION);
    }
  }
  // A single status (file information) may carry a full path.
  auto xml = rParse("<response>" + statusXml({{"path", "<path>%2Fd%2Ff</path>"}}) + "</response>");
  // The rule against slashes belongs to listings, where a name is relative to the listed
  // directory. A status read on its own names the file itself.
  auto s = std::make_shared<QvfsFileStatus>();
  ASSERT_TRUE(xml->getFileStatus(xml->getResponseNode(), s)->isOk());
  EXPECT_EQ(*s->getPath(), "/d/f");
}

TEST(XmlReaders, LocatedBlocksOfAFile) {
  auto xml = rParse(blockLocationsXml());
  std::shared_ptr<QvfsLocatedBlocksInfo> info;
  auto st = xml->getLocatedBlocks(xml->getResponseNode(), info);
  ASSERT_TRUE(st->isOk()) << st->toString();
  EXPECT_EQ(info->getFileLength(), 300);
  EXPECT_FALSE(info->isUnderConstruction());
  EXPECT_TRUE(info->isLastBlockComplete());
  EXPECT_EQ(info->getFileId(), -1);
  // The count is asserted before the blocks are fetched by index.
  ASSERT_EQ(info->locatedBlockCount(), 2);
  auto b0 = info->get(0);
  EXPECT_EQ(*b0->getPoolId(), "BP-1");
  EXPECT_EQ(b0->getBlockId(), 1);
  EXPECT_EQ(b0->getGenerationStamp(), 1001);
  EXPECT_EQ(b0->getNumBytes(), 200);
  EXPECT_EQ(b0->getBackendType(), QvfsBackendType_CLOUD);
  EXPECT_EQ(*b0->getBackendLocation(), "loc1");
  ASSERT_TRUE(b0->getToken());
  EXPECT_EQ(*b0->getToken()->getIdentifier(), "i");
  EXPECT_EQ(*b0->getToken()->getService(), "s");
  // The blocks lie end to end: the first starts at 0 and holds 200 bytes, so the second starts at
  // 200.
  EXPECT_EQ(b0->getStartOffset(), 0);
  EXPECT_FALSE(b0->isCorrupt());
  // A block without locations has an empty list and not a null pointer, so callers can iterate
  // over it directly.
  EXPECT_TRUE(b0->getLocationsWithStorages()->empty());
  auto b1 = info->get(1);
  EXPECT_EQ(b1->getBackendType(), QvfsBackendType_LOCAL);
  EXPECT_EQ(*b1->getBackendLocation(), ".wykedata");  // read but not stored for LOCAL
  // The token is optional per block and null when not given.
  EXPECT_FALSE(b1->getToken());
  EXPECT_TRUE(b1->isCorrupt());
  EXPECT_EQ(b1->getStartOffset(), 200);
  ASSERT_TRUE(info->getLastLocatedBlock());
  EXPECT_EQ(info->getLastLocatedBlock()->getBlockId(), 2);
  ASSERT_EQ(info->getDeltaBlocks()->size(), 1u);
  // There are two levels here: the file has a list of delta groups, each with a generation and an
  // operation, and each group holds the delta blocks themselves.
  auto delta = (*info->getDeltaBlocks())[0];
  EXPECT_EQ(delta->getDeltaGeneration(), 4);
  EXPECT_EQ(delta->getDeltaOp(), 1);
  ASSERT_EQ(delta->getDeltaBlocks()->size(), 1u);
  auto d = delta->get(0);
  EXPECT_EQ(d->getFileOffset(), 10);
  EXPECT_EQ(d->getNumBytes(), 5);
  EXPECT_EQ(d->getBackendType(), QvfsBackendType_CLOUD);
  EXPECT_EQ(*d->getBackendLocation(), "dl");
  // The import records are separate objects that may be absent, so the pointer is asserted before
  // its fields are read.
  ASSERT_TRUE(d->getMigrateImportBlock());
  EXPECT_EQ(*d->getMigrateImportBlock()->getInodeId(), "77");
  ASSERT_TRUE(d->getObjImportBlock());
  EXPECT_EQ(*d->getObjImportBlock()->getMd5(), "abc");
}

TEST(XmlReaders, LocatedBlockVariantsAndFailures) {
  // Without blocks: refused, the caller's pointer untouched.
  auto noBlocks = rParse("<response><fileLength>1</fileLength><underConstruction>true</underConstruction>"
                         "<isLastBlockComplete>false</isLastBlockComplete><fileId>9</fileId></response>");
  // A recognisable object is placed in the pointer first, so comparing addresses afterwards shows
  // whether the reader replaced it.
  auto sentinel = std::make_shared<QvfsLocatedBlocksInfo>(5, false, nullptr, nullptr, false, nullptr, 1, nullptr);
  auto info = sentinel;
  EXPECT_EQ(noBlocks->getLocatedBlocks(noBlocks->getResponseNode(), info)->text(), "Missing blocks");
  EXPECT_EQ(info, sentinel);
  // Without deltaBlocks: an empty delta list; fileId read.
  auto plain = rParse("<response><fileLength>1</fileLength><underConstruction>true</underConstruction>"
                      "<isLastBlockComplete>false</isLastBlockComplete><fileId>9</fileId><blocks/></response>");
  // An empty <blocks/> is enough to succeed, since the element has to be present but need not hold
  // anything. Success replaces the sentinel with a new object.
  ASSERT_TRUE(plain->getLocatedBlocks(plain->getResponseNode(), info)->isOk());
  EXPECT_EQ(info->getFileId(), 9);
  EXPECT_TRUE(info->getDeltaBlocks()->empty());
  EXPECT_FALSE(info->getLastLocatedBlock());
  // An unknown backend type is logged and ignored; a block without extendedBlock keeps defaults.
  auto odd = rParse("<response><lastBlock><extendedBlock><poolId>P</poolId><blockId>3</blockId>"
                    "<generationStamp>1</generationStamp><numBytes>2</numBytes><backendType>2</backendType>"
                    "<backendLocation>x</backendLocation></extendedBlock><offset>0</offset><corrupt>false</corrupt>"
                    "</lastBlock><block><offset>7</offset><corrupt>false</corrupt></block></response>");
  std::shared_ptr<QvfsLocatedBlock> block;
  auto* r = odd->getResponseNode();
  // The caller passes the block's element directly, so its name does not matter: "lastBlock",
  // "block" and later the response element itself are all read in the same way.
  ASSERT_TRUE(odd->getLocatedBlock(r->first_node("lastBlock"), block)->isOk());
  EXPECT_EQ(block->getBlockId(), 3);
  // An unknown type leaves the block at its default, LOCAL, and the location "x" from the reply is
  // then not stored either.
  EXPECT_EQ(block->getBackendType(), QvfsBackendType_LOCAL);
  EXPECT_EQ(*block->getBackendLocation(), ".wykedata");
  ASSERT_TRUE(odd->getLocatedBlock(r->first_node("block"), block)->isOk());
  // The pointer still held the previous block with id 3. An id of 0 shows that a new block was
  // created and the old one was not refilled.
  EXPECT_EQ(block->getBlockId(), 0);
  EXPECT_EQ(block->getStartOffset(), 7);
  // getLocatedBlock replaces its pointer first: a failure leaves a partly filled block.
  auto partial = rParse("<response><extendedBlock><poolId>P</poolId><blockId>8</blockId>"
                        "<generationStamp>1</generationStamp><numBytes>2</numBytes><backendType>1</backendType>"
                        "</extendedBlock><offset>4</offset></response>");
  // Holding the old block keeps its memory in use, so the new one cannot get the same address and
  // the comparison below is meaningful.
  auto before = block;
  EXPECT_EQ(partial->getLocatedBlock(partial->getResponseNode(), block)->text(), "Not Found required value : corrupt");
  ASSERT_NE(block, before);
  EXPECT_EQ(block->getBlockId(), 8);
  // The reply gives offset 4, but the block still shows 0: the offset is stored after the missing
  // corrupt flag would have been read, while the id from extendedBlock is already in place.
  EXPECT_EQ(block->getStartOffset(), 0);
}

struct ItemErrorCase {
  int32_t errCode;
  int32_t coreCode;
};

TEST(XmlReaders, BatchItemCodeTable) {
  // Several service codes share one core code, for example 30003 and 30014 both become 4001. A
  // code without a mapping of its own, such as 31000 or 1, becomes 3005.
  const ItemErrorCase cases[] = {
      {30001, 3001}, {30003, 4001}, {30014, 4001}, {30004, 4120}, {30007, 4112}, {30008, 4130}, {30009, 4121},
      {30013, 4122}, {30015, 4129}, {30018, 5002}, {30021, 5002}, {30022, 5002}, {30034, 5002}, {30019, 4133},
      {30020, 4110}, {30026, 4111}, {30027, 4123}, {30028, 4124}, {30029, 4125}, {30038, 4126}, {30044, 1005},
      {30045, 1005}, {30060, 4127}, {30061, 4128}, {30005, 3005}, {31000, 3005}, {1, 3005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errCode);
    auto xml = rParse("<response><resultDetail><errCode>" + std::to_string(c.errCode) +
                      "</errCode><errMsg>m</errMsg></resultDetail></response>");
    std::shared_ptr<QvoStatus> status;
    // Two results are in play: the returned status says whether the item could be read, and
    // `status` receives the error that the item describes. An item that reports an error is still
    // a successful read.
    ASSERT_TRUE(
        xml->getNodeBatchJobQvoError(xml->getResponseNode()->first_node("resultDetail"), rStr("J"), status)->isOk());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code(), c.coreCode);
  }
}

TEST(XmlReaders, BatchItemMessages) {
  struct Case {
    const char* errCode;
    const char* errMsg;
    const char* jobId;
    int32_t code;
    const char* message;  // null: no message
  };
  // Code 0 means the item succeeded, so its message is ignored, even one with a broken escape.
  // Otherwise the message is decoded first and its control bytes are escaped afterwards, so %0A
  // shows as \x0A. A null job id is shown as <EMPTY>. With an empty message the text ends after
  // the error kind and no job id is added.
  const Case cases[] = {
      {"0", "%zz not decoded", "J", 0, nullptr},
      {"30001", "no%20such+file", "J1", 3001, "Caused by error 30001: no such file [BatchJobId]: J1"},
      {"30001", "gone", "", 3001, "Caused by error 30001: gone [BatchJobId]: <EMPTY>"},
      {"30005", "", "J", 3005, "Caused by error 30005: IO error: "},
      {"30004", "bad%0Aline%07", "J", 4120, "Caused by error 30004: Invalid argument: bad\\x0Aline\\x07 [BatchJobId]: J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errMsg);
    auto xml = rParse(std::string("<response><resultDetail><errCode>") + c.errCode + "</errCode><errMsg>" + c.errMsg +
                      "</errMsg></resultDetail></response>");
    std::shared_ptr<QvoStatus> status;
    // An empty string in the table stands for a null job id.
    const Str jobId = *c.jobId == '\0' ? nullptr : rStr(c.jobId);
    ASSERT_TRUE(xml->getNodeBatchJobQvoError(xml->getResponseNode()->first_node("resultDetail"), jobId, status)->isOk());
    EXPECT_EQ(status->code(), c.code);
    EXPECT_EQ(static_cast<bool>(status->getErrMsg()), c.message != nullptr);
    if (c.message != nullptr) {
      EXPECT_EQ(*status->getErrMsg(), c.message);
    }
  }
  auto bad = rParse("<response><d><errCode>30001</errCode><errMsg>%G1</errMsg></d></response>");
  std::shared_ptr<QvoStatus> status;
  // A message that cannot be decoded makes the whole read fail, and the out pointer stays null so
  // that no half-made error reaches the caller.
  auto st = bad->getNodeBatchJobQvoError(bad->getResponseNode()->first_node("d"), rStr("J"), status);
  EXPECT_EQ(st->text(), "Failed to decode error message");
  EXPECT_FALSE(status);
  EXPECT_EQ(bad->getNodeBatchJobQvoError(nullptr, rStr("J"), status)->text(), "Missing Response");
}

TEST(XmlReaders, AccessPoliciesAttributesAndAcls) {
  // The policies and the attributes each end with an incomplete entry, so their readers fail late
  // and the entries before the failure can be checked. The ACL in the same reply is complete and
  // reads well, as the containers are independent.
  auto xml = rParse(
      "<response><accessPolicies><policy><policyType>300</policyType><policyStr>{&quot;a&quot;}</policyStr></policy>"
      "<policy><policyType>2</policyType></policy></accessPolicies>"
      "<xAttrs><xAttr><namespace>1</namespace><name>user.k</name><value>v</value></xAttr>"
      "<xAttr><namespace>2</namespace><name>trusted.n</name></xAttr><xAttr><name>no-namespace</name></xAttr></xAttrs>"
      "<result><owner>o</owner><group>g</group><permission>1023</permission><stickyBit>true</stickyBit>"
      "<entries><aclEntry><type>0</type><scope>1</scope><permission>7</permission><name>alice</name></aclEntry>"
      "<aclEntry><type>3</type><scope>0</scope><permission>5</permission></aclEntry></entries></result></response>");
  auto* r = xml->getResponseNode();
  auto policies = std::make_shared<QvoAccessPolicyList>();
  EXPECT_EQ(xml->getAccessPolicies(r, policies)->text(), "Not Found required value : policyStr");
  ASSERT_EQ(policies->size(), 1u);
  // The type is narrowed to 8 bits: 300 - 256 = 44.
  EXPECT_EQ((*policies)[0]->getPolicyType(), 44);  // 300, low 8 bits
  EXPECT_EQ(*(*policies)[0]->getPolicyText(), "{\"a\"}");

  QvfsResponseXml::ListPtr<QvoXAttr> xattrs;
  EXPECT_EQ(xml->getXAttrs(r, "xAttrs", xattrs)->text(), "Not Found required value : namespace");
  // The list exists although the call failed, and it holds the two attributes read before the one
  // without a namespace.
  ASSERT_TRUE(xattrs);
  ASSERT_EQ(xattrs->size(), 2u);
  EXPECT_EQ((*xattrs)[0]->getNameSpace(), 1);
  EXPECT_EQ(*(*xattrs)[0]->getValue(), "v");
  ASSERT_TRUE((*xattrs)[1]->getValue());
  EXPECT_EQ(*(*xattrs)[1]->getValue(), "");  // empty, not absent

  std::shared_ptr<QvoAclStatus> acl;
  ASSERT_TRUE(xml->getAclStatus(r, "result", acl)->isOk());
  EXPECT_EQ(*acl->getOwner(), "o");
  EXPECT_TRUE(acl->isStickyBit());
  // The flag follows the hasAcl element, which this reply lacks. The presence of ACL entries does
  // not set it.
  EXPECT_FALSE(acl->getPermission()->getAclBit());  // only from hasAcl
  // 1023 is 01777 in octal: 512 for the sticky bit plus 511 for 0777.
  EXPECT_EQ(acl->getPermission()->toShort(), 01777);
  ASSERT_EQ(acl->getEntries()->size(), 2u);
  EXPECT_EQ(*(*acl->getEntries())[0]->getName(), "alice");
  EXPECT_EQ((*acl->getEntries())[0]->getScope(), 1);
  // An entry without a name gets an empty string and not a null pointer.
  EXPECT_EQ(*(*acl->getEntries())[1]->getName(), "");

  // The sticky bit is missing here, although owner, group and permission are all present.
  auto other = rParse("<response><result><owner>o</owner><group>g</group><permission>8</permission>"
                      "<hasAcl>true</hasAcl></result></response>");
  auto before = acl;
  EXPECT_EQ(other->getAclStatus(nullptr, "result", acl)->text(), "Not Found required value : stickyBit");
  EXPECT_NE(acl, before);
  // The pointer now refers to a new object, but the owner in the reply did not reach it, so the
  // values that were read are not stored when a later required one is missing.
  EXPECT_FALSE(acl->getOwner());
  auto noEntries = rParse("<response><result><owner>o</owner><group>g</group><permission>8</permission>"
                          "<stickyBit>false</stickyBit><hasAcl>true</hasAcl></result></response>");
  ASSERT_TRUE(noEntries->getAclStatus(nullptr, "result", acl)->isOk());
  EXPECT_TRUE(acl->getPermission()->getAclBit());
  // Missing entries are no error. The list exists and is empty.
  ASSERT_TRUE(acl->getEntries());
  EXPECT_TRUE(acl->getEntries()->empty());

  auto none = rParse("<response/>");
  // The container name passed in is "whatever", but the failure text is fixed and says xAttrs.
  EXPECT_EQ(none->getXAttrs(nullptr, "whatever", xattrs)->text(), "Missing xAttrs");
  ASSERT_TRUE(xattrs);
  // The pointer held two attributes from the earlier read. The list is replaced before the
  // container is looked up, so old entries do not survive a failure.
  EXPECT_TRUE(xattrs->empty());
  EXPECT_EQ(none->getAclStatus(nullptr, "result", acl)->text(), "Missing result");
  EXPECT_EQ(none->getAccessPolicies(nullptr, policies)->text(), "Missing accessPolicies");
}

TEST(XmlReaders, SnapshotDifferences) {
  // The type names are matched without regard to case, as CREATE and rename show. The first
  // entry's target path is empty but present, which is enough because the element itself is what
  // is required.
  auto xml = rParse(
      "<response><result><fromSnapshot>s1</fromSnapshot><toSnapshot>s2</toSnapshot>"
      "<snapshotRoot>%2Froot</snapshotRoot><diffList>"
      "<diffEntry><diffType>CREATE</diffType><sourcePath>%2Fa%20b</sourcePath><targetPath></targetPath></diffEntry>"
      "<diffEntry><diffType>rename</diffType><sourcePath>x</sourcePath><targetPath>%2Fy%25</targetPath></diffEntry>"
      "</diffList></result></response>");
  std::shared_ptr<QvoSnapshotDiffReport> report;
  ASSERT_TRUE(xml->getDiffReport(xml->getResponseNode(), "result", report)->isOk());
  EXPECT_EQ(*report->getSnapshotRoot(), "/root");
  EXPECT_EQ(*report->getFromSnapshot(), "s1");
  EXPECT_EQ(*report->getToSnapshot(), "s2");
  ASSERT_EQ(report->getDiffList()->size(), 2u);
  EXPECT_EQ((*report->getDiffList())[0]->getType(), QvfsDiffType_Create);
  EXPECT_EQ(*(*report->getDiffList())[0]->getSourcePath(), "/a b");
  EXPECT_EQ((*report->getDiffList())[1]->getType(), QvfsDiffType_Rename);
  EXPECT_EQ(*(*report->getDiffList())[1]->getTargetPath(), "/y%");

  struct Case {
    const char* entry;
    QvfsCode code;
    const char* text;
  };
  // An empty type is corruption while an unknown one is a bad argument, so callers can tell the
  // two apart by code. A broken path escape is also a bad argument.
  const Case cases[] = {
      {"<diffType></diffType><sourcePath>a</sourcePath><targetPath>b</targetPath>", QVFS_CORRUPTION,
       "Invalid diff report entry"},
      {"<diffType>Move</diffType><sourcePath>a</sourcePath><targetPath>b</targetPath>", QVFS_INVALID_ARGUMENT,
       "Cannot find type for Move"},
      {"<diffType>Delete</diffType><sourcePath>%x</sourcePath><targetPath>b</targetPath>", QVFS_INVALID_ARGUMENT,
       "Failed to decode path: %x"},
      {"<diffType>Modify</diffType><sourcePath>a</sourcePath>", QVFS_CORRUPTION, "Not Found required value : targetPath"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto bad = rParse(std::string("<response><diffList><diffEntry>") + c.entry + "</diffEntry></diffList></response>");
    auto entries = std::make_shared<QvoDiffReportEntryList>();
    auto st = bad->getDiffList(nullptr, entries);
    EXPECT_EQ(st->code(), c.code);
    EXPECT_EQ(st->text(), c.text);
    // An entry that fails is not appended, so the list stays empty.
    EXPECT_TRUE(entries->empty());
  }
  int32_t type = 0;
  // On its own the conversion accepts an empty name as None. It is the entry reader that refuses
  // an empty type, as the first row above shows.
  EXPECT_TRUE(xml->getDiffReportTypeFromStr(rStr(""), type)->isOk());
  EXPECT_EQ(type, QvfsDiffType_None);
  // The whole name has to match, so "Renamed" is not taken for Rename, and the type is still None
  // after the failure.
  EXPECT_FALSE(xml->getDiffReportTypeFromStr(rStr("Renamed"), type)->isOk());
  EXPECT_EQ(type, QvfsDiffType_None);
  EXPECT_STREQ(EnumNameQvfsDiffType(3), "Rename");
  // A number without an enumerator gives an empty string and not a null pointer, so the result can
  // be printed as it is.
  EXPECT_STREQ(EnumNameQvfsDiffType(7), "");

  // No report container: a success, the report pointer as it was.
  auto none = rParse("<response/>");
  auto before = report;
  // A missing container is accepted, but a container without its diffList is an error, as the next
  // case shows.
  EXPECT_TRUE(none->getDiffReport(none->getResponseNode(), "result", report)->isOk());
  EXPECT_EQ(report, before);
  auto noList = rParse("<response><result><fromSnapshot>a</fromSnapshot></result></response>");
  EXPECT_EQ(noList->getDiffReport(noList->getResponseNode(), "result", report)->text(), "Missing diffList");
  auto entries = std::make_shared<QvoDiffReportEntryList>();
  EXPECT_EQ(none->getDiffList(nullptr, entries)->text(), "Missing diff list");
}

TEST(XmlReaders, ServerDefaults) {
  const std::vector<std::pair<std::string, std::string>> good = {
      {"blockSize", "134217728"}, {"bytesPerChecksum", "512"}, {"writePacketSize", "65536"},
      {"replication", "3"},       {"fileBufferSize", "4096"},  {"encryptDataTransfer", "false"},
      {"trashInterval", "0"},     {"checksumType", "2"},       {"keyProviderUri", ""},
      {"storagePolicyId", "7"}};
  // Builds the reply from the good values with one of them replaced. An empty name matches no
  // element, so doc("", "") gives the unchanged reply.
  auto doc = [&](const std::string& name, const std::string& value) {
    std::string s = "<response><serverDefaults>";
    for (const auto& [n, v] : good) s += "<" + n + ">" + (n == name ? value : v) + "</" + n + ">";
    return s + "</serverDefaults></response>";
  };
  auto xml = rParse(doc("", ""));
  std::shared_ptr<QvoServerDefaults> defaults;
  ASSERT_TRUE(xml->getServerDefaults(nullptr, defaults)->isOk());
  EXPECT_EQ(defaults->blockSize, 134217728);
  EXPECT_EQ(defaults->replication, 3);
  // Zero is a valid trash interval. The loop below shows that -1 is not.
  EXPECT_EQ(defaults->trashInterval, 0);
  EXPECT_EQ(*defaults->keyProviderUri, "");
  EXPECT_EQ(defaults->storagePolicyId, 7);
  for (const auto& [name, value] : good) {
    // These two are not numbers, so the check for negative values does not apply to them.
    if (name == "encryptDataTransfer" || name == "keyProviderUri") continue;
    SCOPED_TRACE(name);
    auto bad = rParse(doc(name, "-1"));
    auto kept = defaults;
    auto st = bad->getServerDefaults(nullptr, defaults);
    EXPECT_EQ(st->code(), QVFS_INVALID_ARGUMENT);
    EXPECT_EQ(st->text(), "Invalid " + name + " -1");
    // The record is handed over after all values have passed, so the pointer still refers to the
    // earlier good defaults.
    EXPECT_EQ(defaults, kept);
  }
  EXPECT_EQ(rParse("<response/>")->getServerDefaults(nullptr, defaults)->text(), "Missing serverDefaults");
}

TEST(XmlReaders, QuotaUsageStatisticsAndJobs) {
  auto xml = rParse(
      "<response><quotaUsage><quota>10</quota><fileAndDirectoryCount>3</fileAndDirectoryCount>"
      "<spaceQuota>100</spaceQuota><spaceConsumed>42</spaceConsumed><storageTypeQuotas>"
      "<storageTypeQuota><storageType>2</storageType><quota>50</quota><consumed>5</consumed></storageTypeQuota>"
      "<storageTypeQuota><storageType>2</storageType><quota>60</quota><consumed>6</consumed></storageTypeQuota>"
      "</storageTypeQuotas></quotaUsage>"
      "<stats><timestamp>1</timestamp><directoryCount>2</directoryCount><fileCount>3</fileCount><size>4</size>"
      "<stdSize>5</stdSize><iaSize>6</iaSize><arSize>7</arSize><coldArSize>8</coldArSize>"
      "<deepColdArSize>9</deepColdArSize></stats>"
      "<jobList><jobEntry><jobState>RUNNING</jobState></jobEntry><jobEntry><jobState>DONE</jobState></jobEntry>"
      "</jobList></response>");
  std::shared_ptr<QvfsQuotaUsage> usage;
  ASSERT_TRUE(xml->getQuotaUsage(nullptr, usage)->isOk());
  EXPECT_EQ(usage->getQuota(), 10);
  EXPECT_EQ(usage->getFileAndDirectoryCount(), 3);
  EXPECT_EQ(usage->getSpaceQuota(), 100);
  EXPECT_EQ(usage->getSpaceConsumed(), 42);
  // The reply has two entries for storage type 2, with quotas 50 and 60, and the map keeps one per
  // type.
  ASSERT_EQ(usage->getStorageTypeQuotaUsages().size(), 1u);
  EXPECT_EQ(usage->getStorageTypeQuotaUsages().at(2)->getTypeQuota(), 50);  // the first of a type stays

  std::shared_ptr<QvfsDirectoryStats> stats;
  ASSERT_TRUE(xml->getDirStats(nullptr, stats)->isOk());
  EXPECT_EQ(stats->ts, 1);
  EXPECT_EQ(stats->coldarSize, 8);
  EXPECT_EQ(stats->deepColdarSize, 9);

  auto jobs = std::make_shared<QvoStrings>();
  // The job list is flattened: each entry contributes the text of its state, in the order of the
  // reply.
  ASSERT_TRUE(xml->getJobList(nullptr, jobs)->isOk());
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_EQ(*(*jobs)[1], "DONE");

  auto noTypes = rParse("<response><quotaUsage><quota>1</quota><fileAndDirectoryCount>2</fileAndDirectoryCount>"
                        "<spaceQuota>3</spaceQuota><spaceConsumed>4</spaceConsumed></quotaUsage></response>");
  // Here the caller supplies the record, whereas the first read started from a null pointer and
  // had one created for it.
  auto given = std::make_shared<QvfsQuotaUsage>();
  auto kept = given;
  EXPECT_EQ(noTypes->getQuotaUsage(nullptr, given)->text(), "Missing storageTypeQuotas");
  EXPECT_EQ(given, kept);  // a given record is filled, never replaced
  // The plain counts are stored before the missing type quotas are noticed, so the caller's record
  // is partly filled after the failure.
  EXPECT_EQ(given->getSpaceConsumed(), 4);
  auto none = rParse("<response/>");
  EXPECT_EQ(none->getQuotaUsage(nullptr, usage)->text(), "Missing quotaUsage");
  EXPECT_EQ(none->getDirStats(nullptr, stats)->text(), "Missing stats");
  EXPECT_EQ(none->getJobList(nullptr, jobs)->text(), "Missing job list");
}

}  // namespace
