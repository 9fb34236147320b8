// The messages of file writing and block operations: the body each request writes (compared as
// bytes) and the results each response reads from canned replies.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../common/test/xml_replies.h"
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_url.h"
#include "core/meta/qvfs_file_write_messages.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_status.h"
#include "core/storage/qvfs_delta_block.h"
#include "core/storage/qvfs_located_block.h"
#include "core/storage/qvfs_located_blocks.h"
#include "namespace_messages.h"

namespace nswrite {

using nsmsg::document;
using nsmsg::made;
using nsmsg::parse;
using nsmsg::reply;
using nswire::str;

// The third constructor argument is the length and the fourth the generation stamp, as kBlock5
// shows.
std::shared_ptr<QvfsExtendedBlock> block(int64_t id) {
  auto b = std::make_shared<QvfsExtendedBlock>(str("BP-1"), id, 200, 1001);
  b->setBackendType(1);
  b->setBackendLocation(str("loc"));
  return b;
}

// The path /dir/a b is expected percent-encoded, slashes included, exactly once: a second pass
// would turn %2F into %252F.
constexpr const char* kPath = "<path>%2Fdir%2Fa%20b</path>";
constexpr const char* kClient = "<clientName>DFSClient_1</clientName>";
// What block(5) must be written as, in this order. blockCrc64 is present with 0 although block()
// does not set it.
const std::string kBlock5 =
    "<poolId>BP-1</poolId><blockId>5</blockId><generationStamp>1001</generationStamp><numBytes>200</numBytes>"
    "<backendType>1</backendType><backendLocation>loc</backendLocation><blockCrc64>0</blockCrc64>";

// One request and the body it must write. make is a factory, so the request is built inside the
// running test and not while gtest collects the cases.
struct GoldenCase {
  std::string name;
  std::function<std::shared_ptr<QvfsHttpRequest>()> make;  // made and prepared
  std::string type;
  std::string parameters;
};

// Wraps a request type and its setters into a factory. The setters run before prepareRequest,
// because that call turns the fields into the body and a later setter would not show up. The
// factory keeps its own copy of set, which may be empty for a request with defaults.
template <class Request>
std::function<std::shared_ptr<QvfsHttpRequest>()> prepared(std::function<void(Request&)> set = {}) {
  return [set] {
    auto r = made<Request>();
    if (set) set(*r);
    r->prepareRequest();
    return r;
  };
}

// The bodies are compared as bytes, so element order and the treatment of unset fields are part of
// what is fixed. Some unset fields are written with a default (flag -1 in appendFile,
// lastBlockLength -1, replication 0), others are left out (previous, lastBlock, sources,
// deltaBlocks, permission). The client name follows the path in some messages and comes after
// offset and length, size or file id in others.
std::vector<GoldenCase> goldenCases() {
  const std::string p = kPath;
  const std::string c = kClient;
  return {
      {"AddBlockFirst", prepared<QvfsAddBlockRequest>([](auto& r) {
         r.setFileId(16386);
         r.setBackendType(1);
         // This value must not appear in the expected body: addBlock writes the previous block,
         // the file id and the backend type, not this field.
         r.setBlock(str("not written"));
       }),
       "addBlock", p + c + "<fileId>16386</fileId><backendType>1</backendType>"},
      {"AddBlockAfterPrevious", prepared<QvfsAddBlockRequest>([](auto& r) {
         r.setPrevious(block(5));
         r.setFileId(7);
         r.setBackendType(0);
       }),
       "addBlock", p + c + "<previous>" + kBlock5 + "</previous><fileId>7</fileId><backendType>0</backendType>"},
      {"AppendFileFlagNeverSet", prepared<QvfsAppendFileRequest>(), "appendFile", p + c + "<flag>-1</flag>"},
      {"AppendFileFlag", prepared<QvfsAppendFileRequest>([](auto& r) { r.setFlag(4); }), "appendFile",
       p + c + "<flag>4</flag>"},
      {"CompleteFileWithoutBlock", prepared<QvfsCompleteFileRequest>([](auto& r) { r.setFileId(9); }),
       "completeFile", p + c + "<fileId>9</fileId>"},
      {"CompleteFileLastBlockAfterFileId", prepared<QvfsCompleteFileRequest>([](auto& r) {
         r.setFileId(9);
         r.setBlock(block(5));
       }),
       "completeFile", p + c + "<fileId>9</fileId><lastBlock>" + kBlock5 + "</lastBlock>"},
      {"ConcatFileNoSources", prepared<QvfsConcatFileRequest>(), "concatFile", p},
      {"ConcatFileSources", prepared<QvfsConcatFileRequest>([](auto& r) {
         // Source paths go out as they are, unlike the percent-encoded path element. Without a
         // source the sources element is missing altogether, as in ConcatFileNoSources.
         for (const char* s : {"/dir/x", "/dir/y"}) {
           auto source = std::make_shared<QvoConcatSource>();
           source->setPath(str(s));
           r.addSource(source);
         }
       }),
       "concatFile", p + "<sources><source>/dir/x</source><source>/dir/y</source></sources>"},
      {"CreateFileDefaults", prepared<QvfsCreateFileRequest>(), "createFile",
       p + c + "<blockSize>0</blockSize><replication>0</replication><createParent>true</createParent>"},
      {"CreateFileFlagAndPermission", prepared<QvfsCreateFileRequest>([](auto& r) {
         r.setBlockSize(134217728);
         r.setReplication(3);
         r.setCreateParent(false);
         r.setFlag(str("1"));
         // The permission is the decimal text of the octal mode: 0755 is 7*64 + 5*8 + 5 = 493.
         r.setPermission(str(std::to_string(0755)));
       }),
       "createFile",
       p + c +
           "<blockSize>134217728</blockSize><replication>3</replication><createParent>false</createParent>"
           "<flag>1</flag><permission>493</permission>"},
      {"DeltaAddBlockNoBlocks", prepared<QvfsDeltaAddBlockRequest>([](auto& r) {
         r.setDeltaGeneration(3);
         r.setFileId(11);
       }),
       "deltaAddBlock", p + c + "<deltaGeneration>3</deltaGeneration><fileId>11</fileId>"},
      {"DeltaCompleteFileBlocks", prepared<QvfsDeltaCompleteFileRequest>([](auto& r) {
         // numBytes is written before fileOffset whatever the order of the setters, and dataType
         // appears as 0 without being set.
         auto d = std::make_shared<QvfsDeltaBlockInfo>();
         d->setFileOffset(10);
         d->setNumBytes(5);
         d->setBackendType(1);
         d->setBackendLocation(str("dl"));
         // The container type is taken from the Blocks pointer alias, and it holds the single
         // block d. The blocks are set first here yet written last, so setter order does not
         // matter.
         r.setBlocks(std::make_shared<QvfsDeltaBlocksRequest::Blocks::element_type>(1, d));
         r.setDeltaGeneration(4);
         r.setFileId(11);
       }),
       "deltaCompleteFile",
       p + c +
           "<deltaGeneration>4</deltaGeneration><fileId>11</fileId><deltaBlocks><deltaBlock><numBytes>5</numBytes>"
           "<fileOffset>10</fileOffset><dataType>0</dataType><backendType>1</backendType>"
           "<backendLocation>dl</backendLocation></deltaBlock></deltaBlocks>"},
      {"FallocateClientAfterLength", prepared<QvfsFallocateInnerRequest>([](auto& r) {
         r.setOffset(4096);
         r.setLength(8192);
         r.setFlag(1);
       }),
       "fallocate", p + "<offset>4096</offset><length>8192</length>" + c + "<flag>1</flag>"},
      {"FsyncFileLengthNeverSet", prepared<QvfsFsyncFileRequest>([](auto& r) { r.setFileId(5); }), "fsyncFile",
       p + "<fileId>5</fileId>" + c + "<lastBlockLength>-1</lastBlockLength>"},
      {"GetBlockLocations", prepared<QvfsGetBlockLocationsRequest>([](auto& r) {
         r.setOffset(0);
         r.setLength(-1);
       }),
       "getBlockLocations", p + "<offset>0</offset><length>-1</length>"},
      {"IsFileClosedPathOnly", prepared<QvfsIsFileClosedInnerRequest>(), "isFileClosed", p},
      {"RecoveryLease", prepared<QvfsRecoveryLeaseRequest>(), "recoveryLease", p + c},
      {"RenewLeaseClientOnly", prepared<QvfsRenewLeaseRequest>(), "renewLease", c},
      {"TruncateFileClientAfterSize", prepared<QvfsTruncateFileRequest>([](auto& r) { r.setSize(0); }),
       "truncateFile", p + "<size>0</size>" + c},
  };
}

class WriteMessageGolden : public ::testing::TestWithParam<GoldenCase> {};

// make() has already run prepareRequest, so the body is complete before internalPrepareRequest
// builds the URL. The path travels in the body and the URL carries just the bucket and dfs, which
// is why one URL fits all rows.
TEST_P(WriteMessageGolden, BodyIsTheExpectedBytesAndTheRequestIsSent) {
  const auto& c = GetParam();
  auto r = c.make();
  EXPECT_EQ(*r->getRequestType(), c.type);
  ASSERT_TRUE(r->getQueryParam("dfs"));
  EXPECT_EQ(*r->getQueryParam("dfs"), "");
  ASSERT_TRUE(r->getBody());
  EXPECT_EQ(*r->getBody(), document(c.type, c.parameters));
  r->internalPrepareRequest();
  EXPECT_TRUE(r->isPrepared()) << r->getPrepareStatus()->text();
  EXPECT_EQ(*r->getUrl(), "http://b.ns.example/?dfs");
}

INSTANTIATE_TEST_SUITE_P(Messages, WriteMessageGolden, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return info.param.name; });

// A request that cannot be written correctly must not reach the wire. prepareRequest leaves an
// empty body, and internalPrepareRequest then reports an invalid argument and sets no URL and no
// Authorization header. Two kinds are covered: a required number still at -1, and text with a
// control character. appendFile and fsyncFile differ, as they do send their -1.
TEST(WriteMessageRequest, FieldsNeverSetAndRefusedTextsAreNeverSent) {
  struct Case {
    std::string name;
    std::function<std::shared_ptr<QvfsHttpRequest>()> make;
    std::string fix;  // what makes the request sendable again, or "" when none is tried
  };
  const std::vector<Case> cases = {
      {"AddBlockBackendTypeNeverSet", prepared<QvfsAddBlockRequest>(), "addBlock"},
      {"TruncateSizeNeverSet", prepared<QvfsTruncateFileRequest>(), "truncate"},
      {"ClientNameWithNul", prepared<QvfsRecoveryLeaseRequest>([](auto& r) {
         // The explicit length keeps the NUL and the x behind it; without it the string would end
         // at DFS and be valid.
         r.setClientName(str(std::string("DFS\0x", 5)));
       }),
       ""},
      {"UserWithControlByte", prepared<QvfsRenewLeaseRequest>([](auto& r) { r.setRequestUser(str("al\x01ice")); }),
       ""},
      {"PermissionWithFormFeed", prepared<QvfsCreateFileRequest>([](auto& r) { r.setPermission(str("4\f93")); }),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.make();
    EXPECT_EQ(*r->getBody(), "");
    r->internalPrepareRequest();
    EXPECT_FALSE(r->isPrepared());
    EXPECT_EQ(r->getPrepareStatus()->code(), QVFS_INVALID_ARGUMENT);
    EXPECT_EQ(QvfsStatus::toCoreCode(r->getPrepareStatus()->code()), QvoStatusCode::INVALID_VALUE);
    EXPECT_TRUE(QvoStrUtil::isEmpty(r->getUrl()));
    EXPECT_EQ(r->getHeaders().count("Authorization"), 0u);
    // The refusal holds for every later send attempt.
    r->internalPrepareRequest();
    EXPECT_FALSE(r->isPrepared());
    // The refusal is lifted by setting the missing field and running prepareRequest again, which
    // writes a new body.
    if (c.fix == "addBlock") {
      auto a = std::static_pointer_cast<QvfsAddBlockRequest>(r);
      // -1 stands for never set, so 0 is a real backend type and passes.
      EXPECT_EQ(a->getBackendType(), -1);
      a->setBackendType(0);
      a->prepareRequest();
    } else if (c.fix == "truncate") {
      auto t = std::static_pointer_cast<QvfsTruncateFileRequest>(r);
      EXPECT_EQ(t->getSize(), -1);
      t->setSize(10);
      t->prepareRequest();
    } else {
      continue;
    }
    ASSERT_TRUE(r->getBody());
    r->internalPrepareRequest();
    EXPECT_TRUE(r->isPrepared()) << r->getPrepareStatus()->text();
  }
}

// The first body holds flag -1. The second call has to replace it, as appending would give two
// documents and reusing it would keep the old flag.
TEST(WriteMessageRequest, PreparingAgainWritesOneFreshDocument) {
  auto r = made<QvfsAppendFileRequest>();
  r->prepareRequest();
  r->setFlag(2);
  r->prepareRequest();
  EXPECT_EQ(*r->getBody(), document("appendFile", std::string(kPath) + kClient + "<flag>2</flag>"));
}

// ---- responses ----

const std::string kToken =
    "<blockToken><identifier>i</identifier><password>p</password><kind>k</kind><service>s</service></blockToken>";
const std::string kExtended =
    "<extendedBlock><poolId>BP-1</poolId><blockId>12</blockId><generationStamp>1001</generationStamp>"
    "<numBytes>0</numBytes><backendType>1</backendType><backendLocation>loc</backendLocation></extendedBlock>";

TEST(WriteMessageResponse, AddBlockReadsBlockTokenAndOffset) {
  QvfsAddBlockResponse r;
  ASSERT_TRUE(parse(r, reply(kExtended + kToken + "<offset>4096</offset>"))->isOk());
  const auto& b = r.getExtendedBlock();
  EXPECT_EQ(*b->getPoolId(), "BP-1");
  EXPECT_EQ(b->getBlockId(), 12);
  EXPECT_EQ(b->getGenerationStamp(), 1001);
  EXPECT_EQ(b->getNumBytes(), 0);
  EXPECT_EQ(b->getBackendType(), 1);
  EXPECT_EQ(*b->getBackendLocation(), "loc");
  ASSERT_TRUE(r.getBlockToken());
  EXPECT_EQ(*r.getBlockToken()->getIdentifier(), "i");
  EXPECT_EQ(*r.getBlockToken()->getPassword(), "p");
  EXPECT_EQ(*r.getBlockToken()->getKind(), "k");
  EXPECT_EQ(*r.getBlockToken()->getService(), "s");
  EXPECT_EQ(r.getStartOffset(), 4096);
}

TEST(WriteMessageResponse, AddBlockDefaultsAndFailures) {
  const std::string noLocation =
      "<extendedBlock><poolId>BP-1</poolId><blockId>12</blockId><generationStamp>1</generationStamp>"
      "<numBytes>0</numBytes><backendType>7</backendType></extendedBlock>";
  {
    QvfsAddBlockResponse r;
    // A missing backendLocation falls back to .wykedata, a missing token is no error, and an empty
    // offset element reads as -1.
    ASSERT_TRUE(parse(r, reply(noLocation + "<offset/>"))->isOk());
    EXPECT_EQ(*r.getExtendedBlock()->getBackendLocation(), ".wykedata");
    EXPECT_EQ(r.getExtendedBlock()->getBackendType(), 7);
    EXPECT_FALSE(r.getBlockToken());
    EXPECT_EQ(r.getStartOffset(), -1);
  }
  {  // a token without service: the block stays filled, no token
    QvfsAddBlockResponse r;
    // The block is read before the token, so it is still filled when the missing service fails the
    // parse. A caller must therefore look at the status and not at the block.
    auto st = parse(r, reply(kExtended + "<blockToken><identifier>i</identifier><password>p</password><kind>k</kind>"
                                         "</blockToken><offset>1</offset>"));
    EXPECT_EQ(st->code(), QVFS_CORRUPTION);
    EXPECT_EQ(st->text(), "Not Found required value : service");
    EXPECT_EQ(r.getExtendedBlock()->getBlockId(), 12);
    EXPECT_FALSE(r.getBlockToken());
  }
  // The first reply has no block and the second no offset element. Absent differs from empty here:
  // an empty offset element passes above, a missing one is corruption.
  for (const std::string& body : {reply(kToken + "<offset>1</offset>"), reply(kExtended)}) {
    QvfsAddBlockResponse r;
    EXPECT_EQ(parse(r, body)->code(), QVFS_CORRUPTION) << body;
  }
  {  // no reply document at all: a default block and the message of this reader
    QvfsAddBlockResponse r;
    // Set beforehand to show that the failed parse replaces it: the block read back has id 0, not
    // 5.
    r.setExtendedBlock(block(5));
    auto st = r.parseXml();
    EXPECT_EQ(st->code(), QVFS_CORRUPTION);
    EXPECT_EQ(st->text(), "cannot parse status for add block");
    ASSERT_TRUE(r.getExtendedBlock());
    EXPECT_EQ(r.getExtendedBlock()->getBlockId(), 0);
  }
}

// These responses share QvfsResultResponse, and running one set of checks over them shows that
// none relaxes the rule that result is required.
TEST(WriteMessageResponse, ResultRepliesRequireTheirBooleans) {
  std::vector<std::pair<std::string, std::function<std::shared_ptr<QvfsResultResponse>()>>> classes = {
      {"completeFile", [] { return std::make_shared<QvfsCompleteFileResponse>(); }},
      {"concatFile", [] { return std::make_shared<QvfsConcatFileResponse>(); }},
      {"deltaCompleteFile", [] { return std::make_shared<QvfsDeltaCompleteFileResponse>(); }},
      {"isFileClosed", [] { return std::make_shared<QvfsIsFileClosedInnerResponse>(); }},
      {"recoveryLease", [] { return std::make_shared<QvfsRecoveryLeaseResponse>(); }},
      {"truncateFile", [] { return std::make_shared<QvfsTruncateFileResponse>(); }},
  };
  for (const auto& [name, make] : classes) {
    SCOPED_TRACE(name);
    auto yes = make();
    // Booleans are read without regard to case. truncateResult is there for truncateFile, which
    // requires it; the other types ignore it.
    EXPECT_TRUE(parse(*yes, reply("<result>TRUE</result><truncateResult>true</truncateResult>"))->isOk());
    EXPECT_TRUE(yes->getResult());
    auto missing = make();
    EXPECT_EQ(parse(*missing, reply("<results>true</results>"))->code(), QVFS_CORRUPTION);
    auto junk = make();
    // yes is no boolean, and the reply is refused instead of being read as false.
    EXPECT_EQ(parse(*junk, reply("<result>yes</result>"))->code(), QVFS_CORRUPTION);
  }
  QvfsTruncateFileResponse t;
  // result is read before truncateResult, so it keeps its value when the second one is missing and
  // the parse fails.
  auto st = parse(t, reply("<result>true</result>"));
  EXPECT_EQ(st->text(), "Not Found required value : truncateResult");
  EXPECT_TRUE(t.getResult());
  EXPECT_FALSE(t.getTruncateResult());
}

// These types succeed with no document at all, where addBlock reports corruption, and they skip
// unknown content.
TEST(WriteMessageResponse, RepliesWithNothingToReadAreOkWhateverTheyHold) {
  std::vector<std::shared_ptr<QvfsHttpResponse>> responses = {
      std::make_shared<QvfsDeltaAddBlockResponse>(), std::make_shared<QvfsFallocateInnerResponse>(),
      std::make_shared<QvfsFsyncFileResponse>(), std::make_shared<QvfsRenewLeaseResponse>()};
  for (const auto& r : responses) {
    EXPECT_TRUE(r->parseXml()->isOk());
    EXPECT_TRUE(parse(*r, reply("<junk/>"))->isOk());
  }
}

TEST(WriteMessageResponse, AServiceErrorIsAFailureEvenWithoutMessage) {
  QvfsFsyncFileResponse r;
  // The code alone decides: 30001 becomes QVFS_FILE_NOT_FOUND although the reply brings no message
  // text.
  auto st = r.parseErrorXml(str(reply("<errCode>30001</errCode>")));
  EXPECT_EQ(st->code(), QVFS_FILE_NOT_FOUND);
}

TEST(WriteMessageResponse, CreateAndAppendReadTheStatusAndLastBlock) {
  QvfsCreateFileResponse create;
  ASSERT_TRUE(parse(create, reply(qvfs_xml_replies::statusXml()))->isOk());
  EXPECT_EQ(*create.getFileStatus()->getPath(), "a b+c");
  EXPECT_EQ(*create.getFileStatus()->getOwner(), "alice");
  // The status is required: a well-formed reply that holds just a result is corruption.
  QvfsCreateFileResponse noStatus;
  EXPECT_EQ(parse(noStatus, reply("<result>true</result>"))->code(), QVFS_CORRUPTION);

  QvfsAppendFileResponse plain;
  ASSERT_TRUE(parse(plain, reply(qvfs_xml_replies::statusXml()))->isOk());
  EXPECT_EQ(*plain.getFileStatus()->getGroup(), "staff");
  EXPECT_FALSE(plain.getLastBlock());

  QvfsAppendFileResponse withBlock;
  ASSERT_TRUE(parse(withBlock, reply(qvfs_xml_replies::statusXml() + "<lastBlock>" +
                                     qvfs_xml_replies::blockXml(9, 512, 1, "") + "<corrupt>false</corrupt></lastBlock>"))
                  ->isOk());
  ASSERT_TRUE(withBlock.getLastBlock());
  EXPECT_EQ(withBlock.getLastBlock()->getBlockId(), 9);

  // The same reply minus the corrupt element. Once lastBlock is present it has to be whole, so the
  // parse fails and does not drop the block silently.
  QvfsAppendFileResponse badBlock;
  auto st = parse(badBlock, reply(qvfs_xml_replies::statusXml() + "<lastBlock>" +
                                  qvfs_xml_replies::blockXml(9, 512, 1, "") + "</lastBlock>"));
  EXPECT_EQ(st->code(), QVFS_CORRUPTION);
}

TEST(WriteMessageResponse, BlockLocationsAreReadOnlyWhenWhole) {
  QvfsGetBlockLocationsResponse r;
  ASSERT_TRUE(parse(r, qvfs_xml_replies::blockLocationsXml())->isOk());
  ASSERT_TRUE(r.getBlocks());
  EXPECT_EQ(r.getBlocks()->getFileLength(), 300);
  EXPECT_EQ(r.getBlocks()->getLocatedBlocks()->size(), 2u);

  // The same reply without its file length. The block list is then not handed out in part:
  // getBlocks() stays null.
  QvfsGetBlockLocationsResponse broken;
  std::string body = qvfs_xml_replies::blockLocationsXml();
  // If the canned reply ever lost this element, find would give npos and erase would throw, so the
  // test cannot pass on an unchanged reply.
  body.erase(body.find("<fileLength>"), std::string("<fileLength>300</fileLength>").size());
  EXPECT_EQ(parse(broken, body)->code(), QVFS_CORRUPTION);
  EXPECT_FALSE(broken.getBlocks());
}

}  // namespace nswrite
