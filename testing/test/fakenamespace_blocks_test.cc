// The fake namespace service's block records on the wire (block tokens, delta generations), the
// quotas of content summaries, scripted snapshot reports, the attempt index of the request log,
// and the block data and crc objects written into the fake object store.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fakenamespace_client.h"
#include "helpers/raw_http_client.h"
#include "testing/block_crc_objects.h"
#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"

namespace qvo::testing {
namespace {

using nsclient::Call;
using nsclient::Result;
using nsclient::text;
using nsclient::texts;

// The tests drive an in-process fake namespace service over real HTTP and check its XML replies,
// then check block data and crc objects written to a fake object store. A namespace test seeds
// files, quotas or scripts by direct calls on the service, sends signed requests through the
// fixture, and picks elements out of the reply by name. The object tests take block records from
// the service, write objects for them, and compare what a GET returns with bytes computed again
// from the source data. The key pair set here has to match the defaults of Call, or signed
// requests would not verify.
FakeNamespaceService::Options twoNodes() {
  FakeNamespaceService::Options o;
  o.nodes = 2;
  o.keys = {{"AK", "SECRET", "", {}}};
  return o;
}

class FakeNamespaceBlocksTest : public ::testing::Test {
 protected:
  FakeNamespaceService ns{twoNodes()};
  // The reply comes back whatever its status, so tests that expect a refusal call this directly.
  // Everything but type and parameters keeps the defaults of Call, which is why the tests seed the
  // bucket named "bucket".
  Result run(const std::string& type, const std::string& params, std::size_t node = 0) {
    Call c;
    c.type = type;
    c.params = params;
    return nsclient::call(ns.port(node), c);
  }
  // A failed check does not stop the test, and the reply is still returned. errCode is also 0 when
  // the reply has no errCode at the start of <response>, so scripted replies pass here too.
  Result ok(const std::string& type, const std::string& params) {
    auto r = run(type, params);
    EXPECT_EQ(r.status, 200) << type << ": " << r.body;
    EXPECT_EQ(r.errCode, 0) << type << ": " << r.body;
    return r;
  }
};

TEST_F(FakeNamespaceBlocksTest, BlockTokensOnlyWhenAskedForInEveryLocatedBlock) {
  auto blocks = ns.putFileBlocks("bucket", "/f", {100, 50});
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].offset, 100u);
  EXPECT_NE(blocks[0].blockId, blocks[1].blockId);
  const std::string locate = "<path>%2Ff</path><offset>0</offset><length>150</length>";
  auto r = ok("getBlockLocations", locate);
  EXPECT_FALSE(nsclient::has(r.body, "blockToken")) << r.body;
  // The search is confined to <blocks> because <lastBlock> repeats the id of the final block.
  EXPECT_EQ(texts(text(r.body, "blocks"), "blockId"),
            (std::vector<std::string>{std::to_string(blocks[0].blockId), std::to_string(blocks[1].blockId)}));
  EXPECT_EQ(text(text(r.body, "lastBlock"), "offset"), "100");

  auto s = ns.settings();
  // Changing a copy of the current settings leaves the others as they were, so the second reply
  // can differ only because of this flag.
  s.blockTokens = true;
  ns.setSettings(s);
  r = ok("getBlockLocations", locate);
  // Two in <blocks>, one in <lastBlock>; each token has its four parts, all non-empty.
  auto tokens = texts(r.body, "blockToken");
  // A hard stop, since tokens[0] and tokens[1] are indexed below.
  ASSERT_EQ(tokens.size(), 3u) << r.body;
  for (const auto& t : tokens)
    for (const char* part : {"identifier", "password", "kind", "service"}) EXPECT_NE(text(t, part), "") << part;
  EXPECT_NE(text(tokens[0], "identifier"), text(tokens[1], "identifier"));

  r = ok("createFile", "<path>%2Fw</path><clientName>c1</clientName><blockSize>100</blockSize>"
                       "<replication>1</replication><createParent>false</createParent>");
  // The argument is built before r is assigned, so fileId still comes from the createFile reply.
  r = ok("addBlock", "<path>%2Fw</path><clientName>c1</clientName><fileId>" + text(r.body, "fileId") +
                         "</fileId><backendType>1</backendType>");
  EXPECT_EQ(text(text(r.body, "blockToken"), "identifier"), "id-" + text(r.body, "blockId"));
}

TEST_F(FakeNamespaceBlocksTest, DeltaBlocksGroupedByGenerationInBlockLocations) {
  ns.putFileBlocks("bucket", "/t", {10});
  auto r = ok("getBlockLocations", "<path>%2Ft</path><offset>0</offset><length>10</length>");
  EXPECT_FALSE(nsclient::has(r.body, "deltaBlocks")) << "a file without deltas has none";

  // A flag of -1 has every bit set, the random-write bit included.
  r = ok("appendFile", "<path>%2Ft</path><clientName>d1</clientName><flag>-1</flag>");
  std::string head = "<path>%2Ft</path><clientName>d1</clientName>";
  std::string id = text(r.body, "fileId");
  // Both generations are sent with the fileId of the first append; id is a copy, so later replies
  // do not change it.
  auto delta = [&](int generation, const std::string& blocks) {
    return head + "<deltaGeneration>" + std::to_string(generation) + "</deltaGeneration><fileId>" + id +
           "</fileId><deltaBlocks>" + blocks + "</deltaBlocks>";
  };
  // An empty location leaves the element out altogether. The service then fills in a default,
  // which is the first location expected for generation 1 below.
  auto range = [](int offset, int bytes, int dataType, const std::string& location) {
    return "<deltaBlock><numBytes>" + std::to_string(bytes) + "</numBytes><fileOffset>" + std::to_string(offset) +
           "</fileOffset><dataType>" + std::to_string(dataType) + "</dataType><backendType>1</backendType>" +
           (location.empty() ? "" : "<backendLocation>" + location + "</backendLocation>") + "</deltaBlock>";
  };
  // The append with the random-write bit opened generation 1; the next append opens generation 2.
  ok("deltaAddBlock", delta(1, range(10, 5, 0, "") + range(15, 3, 1, "loc/x")));
  ok("deltaCompleteFile", delta(1, ""));
  ok("appendFile", "<path>%2Ft</path><clientName>d1</clientName><flag>4</flag>");
  // Generation 2 hands over its only range in the completing call, while generation 1 added its
  // ranges earlier and completed with none. Both ways have to show up in the locations.
  ok("deltaCompleteFile", delta(2, range(2, 4, 0, "loc/y")));

  r = ok("getBlockLocations", "<path>%2Ft</path><offset>0</offset><length>18</length>");
  // The length is the furthest end of any range: generation 1 writes 10 to 15 and 15 to 18, past
  // the 10 bytes of the block, while generation 2 writes 2 to 6 and extends nothing.
  EXPECT_EQ(text(r.body, "fileLength"), "18");
  EXPECT_EQ(texts(text(r.body, "blocks"), "numBytes"), std::vector<std::string>{"10"});
  EXPECT_EQ(text(text(r.body, "lastBlock"), "offset"), "0") << "delta ranges past the blocks move no block";
  // In the reply one deltaBlock is a whole generation with several ranges in it; in the requests
  // above it is a single range.
  auto generations = texts(text(r.body, "deltaBlocks"), "deltaBlock");
  ASSERT_EQ(generations.size(), 2u) << r.body;
  // The vectors run in parallel: entry 0 of each describes the first range of the generation,
  // entry 1 the second.
  struct Row {
    std::string generation;
    std::vector<std::string> offsets, lengths, dataTypes, locations;
  } expected[] = {
      {"1", {"10", "15"}, {"5", "3"}, {"0", "1"}, {".wykedata", "loc/x"}},
      {"2", {"2"}, {"4"}, {"0"}, {"loc/y"}},
  };
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto& g = generations[i];
    EXPECT_EQ(text(g, "generationStamp"), expected[i].generation);
    EXPECT_EQ(text(g, "deltaOpType"), "0");
    EXPECT_EQ(texts(g, "fileOffset"), expected[i].offsets);
    EXPECT_EQ(texts(g, "numBytes"), expected[i].lengths);
    EXPECT_EQ(texts(g, "dataType"), expected[i].dataTypes);
    EXPECT_EQ(texts(g, "backendLocation"), expected[i].locations);
  }
}

TEST_F(FakeNamespaceBlocksTest, ContentSummaryReportsTheQuotasOfTheDirectory) {
  ns.putFile("bucket", "/q/a", 10);
  ns.putFile("bucket", "/q/b", 5);
  ns.putDirectory("bucket", "/open");
  // The directory /q exists through the files put under it. Their sizes, 10 and 5, give the length
  // of 15 below, and the quotas do not alter these counts.
  ns.setQuota("bucket", "/q", 100, 4096);
  auto r = ok("getContentSummary", "<path>%2Fq</path>");
  EXPECT_EQ(text(r.body, "quota"), "100");
  EXPECT_EQ(text(r.body, "spaceQuota"), "4096");
  EXPECT_EQ(text(r.body, "fileCount"), "2");
  EXPECT_EQ(text(r.body, "length"), "15");
  // A directory without quotas reports -1 for both, not 0.
  r = ok("getContentSummary", "<path>%2Fopen</path>");
  EXPECT_EQ(text(r.body, "quota"), "-1");
  EXPECT_EQ(text(r.body, "spaceQuota"), "-1");
  // The path was never created, and setting a quota does not create it.
  EXPECT_THROW(ns.setQuota("bucket", "/none", 1, 1), std::invalid_argument);
}

TEST_F(FakeNamespaceBlocksTest, ScriptedSnapshotReportsGoOutAsWritten) {
  ns.putDirectory("bucket", "/s");
  struct Row {
    const char* what;
    std::string inner;  // children of <response>
  } rows[] = {
      {"no result", ""},
      {"no diffList", "<result><fromSnapshot>a</fromSnapshot><toSnapshot>b</toSnapshot>"
                      "<snapshotRoot>%2Fs</snapshotRoot></result>"},
      {"unknown type", "<result><fromSnapshot>a</fromSnapshot><toSnapshot>b</toSnapshot><snapshotRoot>%2Fs"
                       "</snapshotRoot><diffList><diffEntry><diffType>Append</diffType><sourcePath>%2Fs%2Fx"
                       "</sourcePath><targetPath></targetPath></diffEntry><diffEntry><diffType>cReAtE</diffType>"
                       "<sourcePath>%2Fs%2Fy</sourcePath><targetPath></targetPath></diffEntry></diffList></result>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::pair<std::string, std::string>> seen;
    // The handler refers to seen and row, which end with this pass of the loop. It must be
    // replaced or cleared before the next snapshotDiff request, as the next pass and the call
    // after the loop do.
    ns.setHandler("snapshotDiff", [&](const NamespaceRequestView& v) -> std::optional<NamespaceScriptedReply> {
      seen = v.parameters;
      return NamespaceScriptedReply{200, "<?xml version=\"1.0\"?><response>" + row.inner + "</response>", {}};
    });
    auto r = ok("snapshotDiff", "<path>%2Fs</path><fromSnapshot>a</fromSnapshot><toSnapshot>b</toSnapshot>");
    EXPECT_EQ(r.body, "<?xml version=\"1.0\"?><response>" + row.inner + "</response>");
    // The handler gets the parameters in the order sent and still percent-encoded.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"path", "%2Fs"}, {"fromSnapshot", "a"}, {"toSnapshot", "b"}}));
  }
  // Without the script the namespace answers (the snapshots must exist).
  ns.setHandler("snapshotDiff", {});
  EXPECT_EQ(run("snapshotDiff", "<path>%2Fs</path><fromSnapshot>a</fromSnapshot>").errCode, 30029);
}

TEST_F(FakeNamespaceBlocksTest, LogCountsAttemptsOfOneRequestAcrossNodes) {
  ns.putFile("bucket", "/a", 1);
  const std::string a = "<path>%2Fa</path>", b = "<path>%2Fb</path>";
  EXPECT_EQ(run("getFileInfo", a, 1).status, 502);  // the standby refuses; the client retries
  ok("getFileInfo", a);
  ok("getFileInfo", a);
  EXPECT_EQ(run("getFileInfo", b).errCode, 30001);
  ok("getListing", a + "<maxkeys>-1</maxkeys><needLocation>false</needLocation>");
  ok("getListing", "<maxkeys>-1</maxkeys>" + a + "<needLocation>false</needLocation>");  // other order

  auto attempts = [](const std::vector<NamespaceLogEntry>& log) {
    std::vector<int> out;
    for (const auto& e : log) out.push_back(e.attempt);
    return out;
  };
  // Attempts are counted over both nodes: the refused call on node 1 is attempt 1, so the same
  // request on node 0 starts at 2.
  EXPECT_EQ(attempts(ns.log(1)), std::vector<int>{1});
  // The two getFileInfo calls for /a are 2 and 3. The other path, the other type and the same
  // listing with its parameters reordered each count as a new request, so each is 1.
  EXPECT_EQ(attempts(ns.log(0)), (std::vector<int>{2, 3, 1, 1, 1}));
  ns.clearLog();
  ok("getFileInfo", a);
  // Clearing the log also restarts the count; otherwise this would be 4.
  EXPECT_EQ(attempts(ns.log(0)), std::vector<int>{1});
}

// ---- block data and crc objects ----

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Reading bytes as unsigned keeps the shift from giving a negative index for values of 0x80 and
  // up. The byte 0x8A becomes "8a".
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// 251 does not divide the 512-byte chunk, so neighbouring chunks differ: the second starts at 512
// % 251 = 10. Crcs stored in the wrong order would therefore show.
std::string pattern(std::size_t n, unsigned modulus = 251) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % modulus);
  return s;
}

TEST(BlockCrcObjectTest, KnownCrcsAndObjectLayout) {
  struct Row {
    std::string data;
    std::uint32_t crc;
  } crcs[] = {
      {"123456789", 0xE3069283u},
      {std::string(32, '\0'), 0x8A9136AAu},
      {std::string(32, '\xFF'), 0x62A8AB43u},
      {pattern(32, 256), 0x46DD794Eu},
      {std::string(512, '\0'), 0x30FCEDC0u},
      {"", 0u},
  };
  for (const auto& row : crcs) EXPECT_EQ(testCrc32c(row.data), row.crc) << hex(row.data);

  // 1500 bytes make chunks of 512, 512 and 476, so the object is a 7-byte header and three 4-byte
  // crcs, 19 bytes in all.
  EXPECT_EQ(hex(blockCrcObject(pattern(1500))), "00010200000200309c86813388a59845263f00");
  // The lengths sit on both sides of a chunk boundary: 0 gives the header alone, 1 and 512 give
  // one crc, 513 gives two and 1025 gives three.
  for (std::size_t len : {0u, 1u, 512u, 513u, 1025u})
    EXPECT_EQ(blockCrcObject(pattern(len)).size(), 7 + 4 * ((len + 511) / 512)) << len;
  // The last entry covers the short final chunk alone.
  std::string obj = blockCrcObject(pattern(1025));
  std::string last = obj.substr(obj.size() - 4);
  std::uint32_t v = 0;
  // Crcs are stored with the high byte first, so each step shifts the earlier bytes up.
  for (unsigned char c : last) v = (v << 8) | c;
  EXPECT_EQ(v, testCrc32c(pattern(1025).substr(1024)));
}

class BlockObjectsTest : public ::testing::Test {
 protected:
  FakeObjectStore store;
  void SetUp() override { store.createBucket("data"); }
  // GET on the wire: status and body.
  std::pair<int, std::string> get(const std::string& key) {
    // Reading over HTTP checks what a client would see, not the store's own view. Each call opens
    // its own connection.
    RawHttpConnection conn(store.server().port());
    conn.send("GET /data/" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    auto r = conn.readResponse();
    return {r.status, r.body};
  }
};

TEST_F(BlockObjectsTest, NormalAndComposedBlocksOfANamespaceFile) {
  FakeNamespaceService ns;
  auto blocks = ns.putFileBlocks("bucket", "/f", {1024, 700});
  std::string data = pattern(1724);
  // The slash ending "dir/" and the one starting "/loc" must join into a single one in the key.
  BlockObjectLayout normal{"dir/", "/loc", blocks[0], {}, true};
  auto keys = putBlockObjects(store, "data", normal, std::string_view(data).substr(0, 1024));
  std::string k0 = "dir/loc/" + std::to_string(blocks[0].blockId);
  std::string gs0 = std::to_string(blocks[0].generationStamp);
  EXPECT_EQ(keys, (std::vector<std::string>{k0, k0 + "_" + gs0 + ".meta"}));
  EXPECT_EQ(get(k0), std::make_pair(200, data.substr(0, 1024)));
  EXPECT_EQ(get(k0 + "_" + gs0 + ".meta"), std::make_pair(200, blockCrcObject(data.substr(0, 1024))));

  // The slices add up to the 700 bytes of the block. The empty one in the middle still gets its
  // own data and meta objects, so the numbering has no gap.
  BlockObjectLayout composed{"", "loc", blocks[1], {300, 0, 400}, true};
  keys = putBlockObjects(store, "data", composed, std::string_view(data).substr(1024));
  std::string k1 = "loc/" + std::to_string(blocks[1].blockId);
  std::string meta = "_" + std::to_string(blocks[1].generationStamp) + ".meta";
  EXPECT_EQ(keys, (std::vector<std::string>{k1 + "/0", k1 + "/1", k1 + "/2", k1 + "/0" + meta, k1 + "/1" + meta,
                                            k1 + "/2" + meta}));
  // Offsets count from the start of the file: the block begins at 1024, and 1024 + 300 = 1324 is
  // the start of both the empty slice and the last one.
  struct Row {
    int slice;
    std::size_t from, length;
  } slices[] = {{0, 1024, 300}, {1, 1324, 0}, {2, 1324, 400}};
  for (const auto& s : slices) {
    SCOPED_TRACE(s.slice);
    std::string bytes = data.substr(s.from, s.length);
    EXPECT_EQ(get(k1 + "/" + std::to_string(s.slice)), std::make_pair(200, bytes));
    // Crc chunks start afresh at each slice, so each meta object is computed from the bytes of its
    // slice alone.
    EXPECT_EQ(get(k1 + "/" + std::to_string(s.slice) + meta), std::make_pair(200, blockCrcObject(bytes)));
  }

  // Data only; slice sizes that do not cover the data are refused before anything is written.
  BlockObjectLayout bare{"", "", blocks[0], {}, false};
  // Only the id changes; the generation stamp stays that of blocks[0], so gs0 still names the meta
  // object that must be absent.
  bare.block.blockId = 7;
  EXPECT_EQ(putBlockObjects(store, "data", bare, "xyz"), std::vector<std::string>{"7"});
  EXPECT_EQ(get("7_" + gs0 + ".meta").first, 404);
  std::size_t before = store.listKeys("data").size();
  // The slices cover 20 bytes and the data has 21.
  BlockObjectLayout wrong{"", "", blocks[1], {10, 10}, true};
  EXPECT_THROW(putBlockObjects(store, "data", wrong, pattern(21)), std::invalid_argument);
  EXPECT_EQ(store.listKeys("data").size(), before);
}

}  // namespace
}  // namespace qvo::testing
