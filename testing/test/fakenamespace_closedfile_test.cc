// The closed-file check on a file laid out by hand through both fakes: a normal and a composed
// block pass; each way a write can leave a file unfinished is named.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "fakenamespace_client.h"
#include "helpers/raw_http_client.h"
#include "testing/block_crc_objects.h"
#include "testing/closed_file_check.h"
#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"

namespace qvo::testing {
namespace {

// Since 131 and 251 share no factor, the bytes run 7, 138, 18 and so on, repeating after 251.
// Neither 512 nor 1000 is a multiple of 251, so chunks and blocks start at different points of the
// run and swapped or shifted data compares unequal.
std::string closedFileBytes(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + 7) % 251);
  return out;
}

// /f of 2537 bytes: a normal block of 1000 bytes and a composed one of slices 512, 1000 and 25.
struct ClosedFileScene {
  // The order matters: the bucket must exist before objects go in, and layout() indexes blocks,
  // which stays empty until putFileBlocks has returned.
  ClosedFileScene() {
    objects.createBucket("data");
    std::filesystem::create_directories(staging);
    blocks = ns.putFileBlocks("bucket", "/f", {1000, 1537});
    putBlockObjects(objects, "data", layout(0), std::string_view(data).substr(0, 1000));
    // The remaining 1537 bytes are exactly the slices 512 + 1000 + 25.
    putBlockObjects(objects, "data", layout(1), std::string_view(data).substr(1000));
  }
  ~ClosedFileScene() { std::filesystem::remove_all(staging); }

  // Valid for 0 and 1, and after blocks is filled. Index 0 leaves slices empty, which makes it the
  // normal block.
  BlockObjectLayout layout(std::size_t i) const {
    BlockObjectLayout l{.dataDir = "blocks", .backendLocation = ".wykedata", .block = blocks[i]};
    if (i == 1) l.slices = {512, 1000, 25};  // composed
    return l;
  }
  // For block 0 this is the key of the data object itself. For block 1 the slices lie below it,
  // under "/0", "/1" and "/2".
  std::string key(std::size_t i) const { return blockObjectKey(layout(i)); }
  // The suffix that turns a data object's key into that of its crc object. It holds the generation
  // stamp, so it follows whatever blocks holds at the time of the call.
  std::string meta(std::size_t i) const { return "_" + std::to_string(blocks[i].generationStamp) + ".meta"; }

  // Checks /f against the original data, so a change made by a test shows up as a difference. An
  // empty result means the file passes.
  std::vector<std::string> problems() {
    return closedFileProblems(ns, objects, {.bucket = "bucket", .path = "/f", .objectBucket = "data",
                                            .dataDir = "blocks", .stagingDir = staging.string(), .data = data});
  }

  FakeNamespaceService ns;
  FakeObjectStore objects;
  const std::string data = closedFileBytes(2537);
  // The process id and the test name keep test processes running at once apart. Scenes within one
  // test share the path, so they must follow one another, each destructor clearing the directory
  // for the next. The test name also means that a scene can be built only while a test runs.
  const std::filesystem::path staging =
      std::filesystem::temp_directory_path() / ("closedfile-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::vector<NamespaceBlockInfo> blocks;
};

// The fixture holds nothing: tests make their own ClosedFileScene, so a table row can start from
// an unspoiled file.
class ClosedFileCheckTest : public ::testing::Test {};

TEST_F(ClosedFileCheckTest, AFileLaidOutAsTheWritePathLeavesItPasses) {
  ClosedFileScene t;
  EXPECT_TRUE(t.problems().empty()) << ::testing::PrintToString(t.problems());
  // The crc objects have the sizes a closed file's must have.
  EXPECT_EQ(t.objects.objectData("data", t.key(0) + t.meta(0))->size(), 7u + 4 * 2);
  // Slice 1 also has 1000 bytes, that is chunks of 512 and 488, so its crc object has two values
  // of 4 bytes after the first 7 bytes: 15 in all.
  EXPECT_EQ(t.objects.objectData("data", t.key(1) + "/1" + t.meta(1))->size(), 7u + 4 * 2);
  // An empty file has nothing to look at.
  t.ns.putFile("bucket", "/empty", 0);
  // No data directory, staging directory or expected data is given, as there are no blocks to
  // compare.
  EXPECT_TRUE(
      closedFileProblems(t.ns, t.objects, {.bucket = "bucket", .path = "/empty", .objectBucket = "data"}).empty());
}

TEST_F(ClosedFileCheckTest, EveryUnfinishedStateIsNamed) {
  // spoil damages a complete scene in one way, and problem is a part of the text the check must
  // then report.
  struct Row {
    const char* what;
    std::function<void(ClosedFileScene&)> spoil;
    std::string problem;
  } rows[] = {
      {"a short block object",
       [](ClosedFileScene& t) { t.objects.putObject("data", t.key(0), t.data.substr(0, 999)); },
       "holds 999 bytes, not 1000"},
      {"other bytes", [](ClosedFileScene& t) {
         // One bit is flipped and the length stays 1000, so a check of sizes alone would not
         // notice it.
         std::string d = t.data.substr(0, 1000);
         d[5] ^= 1;
         t.objects.putObject("data", t.key(0), d);
       },
       "does not hold the bytes written"},
      {"a crc object one chunk short",
       [](ClosedFileScene& t) {
         // A crc object over 512 bytes has one value, 7 + 4 = 11 bytes, where the block's 1000
         // bytes need two.
         t.objects.putObject("data", t.key(0) + t.meta(0), blockCrcObject(t.data.substr(0, 512)));
       },
       "holds 11 bytes, not 15"},
      {"a stale crc value",
       [](ClosedFileScene& t) {
         // Slice 0 is bytes 1000 to 1511 of the file. Index 8 lies within its single crc value, at
         // 7 to 10, so the size and the leading bytes stay right and just the value is wrong.
         auto crc = blockCrcObject(t.data.substr(1000, 512));
         crc[8] ^= 1;
         t.objects.putObject("data", t.key(1) + "/0" + t.meta(1), crc);
       },
       "does not match the data of"},
      {"a missing block", [](ClosedFileScene& t) { t.blocks = t.ns.putFileBlocks("bucket", "/f", {1000, 1537}); },
       "missing object"},
      {"a slice too many",
       [](ClosedFileScene& t) { t.objects.putObject("data", t.key(1) + "/3", "x"); },
       "the slices of"},
      {"a stray object in a composed block",
       [](ClosedFileScene& t) { t.objects.putObject("data", t.key(1) + "/0_1.meta", "x"); },
       "stray object"},
      {"an open upload",
       [](ClosedFileScene& t) {
         // Starts a multipart upload and neither completes nor aborts it. No object appears, so
         // the open upload itself has to be found.
         RawHttpConnection conn(t.objects.server().port());
         ASSERT_TRUE(conn.send("POST /data/blocks/x?uploads HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"));
         ASSERT_EQ(conn.readResponse().status, 200);
       },
       "1 multipart upload(s) open in data"},
      {"a staging file left", [](ClosedFileScene& t) { std::ofstream(t.staging / "qvfs-tmp-1-2-0") << "x"; },
       "left in staging: qvfs-tmp-1-2-0"},
      {"a file still open",
       [](ClosedFileScene& t) {
         // Appending opens the finished file again and leaves w1 as its writer. The scene sets up
         // no keys, so the call goes unsigned and the service is told to accept that.
         nsclient::Call c;
         c.type = "appendFile";
         c.params = "<path>%2Ff</path><clientName>w1</clientName><flag>-1</flag>";
         c.keyId.clear();
         c.signer = 0;
         t.ns.setAcceptUnsigned(true);
         ASSERT_EQ(nsclient::call(t.ns.port(0), c).errCode, 0);
       },
       "/f is still open by w1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ClosedFileScene t;
    row.spoil(t);
    const auto found = t.problems();
    // Stops the whole test at a row that reports nothing, while a wrong text further down lets the
    // remaining rows run.
    ASSERT_FALSE(found.empty());
    bool named = false;
    // One kind of damage may bring several problems, so it is enough that one of them has the
    // expected text.
    for (const auto& p : found) named = named || p.find(row.problem) != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(found);
  }
}

// /f overlaid by delta ranges: 50 bytes at 100 and 10 bytes past the end in generation 1, then 3
// zero bytes at 5 in generation 2. The check reads the overlaid file, not the base blocks alone.
TEST_F(ClosedFileCheckTest, ADeltaFileIsTheBaseOverlaidByItsRanges) {
  // Here spoil also takes the key prefix of the delta objects, which holds the file id and is
  // known only once the scene exists.
  struct Row {
    const char* what;
    std::function<void(ClosedFileScene&, const std::string& prefix)> spoil;
    std::string problem;  // empty: passes
  } rows[] = {
      {"as written", [](ClosedFileScene&, const std::string&) {}, ""},
      {"a stray delta object",
       [](ClosedFileScene& t, const std::string& prefix) { t.objects.putObject("data", prefix + "1/9", "x"); },
       "stray delta object"},
      {"a missing delta object",
       [](ClosedFileScene& t, const std::string& prefix) {
         // This range is not marked as zero bytes and no object is put for it under generation 2,
         // so the check must miss one.
         t.ns.putDeltaRanges("bucket", "/f", {{.generation = 2, .fileOffset = 0, .numBytes = 4}});
       },
       "missing delta object"},
      {"a short delta object",
       [](ClosedFileScene& t, const std::string& prefix) { t.objects.putObject("data", prefix + "1/1", "12345"); },
       "holds 5 bytes, not 10"},
      {"other bytes in a range",
       [](ClosedFileScene& t, const std::string& prefix) {
         // The length stays 50, and the first byte, 'y' instead of 'a', already differs, hence the
         // offset 100.
         t.objects.putObject("data", prefix + "1/0", std::string(50, 'y'));
       },
       "first difference at 100"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ClosedFileScene t;
    t.ns.putDeltaRanges("bucket", "/f",
                        {{.generation = 1, .fileOffset = 100, .numBytes = 50},
                         {.generation = 1, .fileOffset = 2537, .numBytes = 10},
                         {.generation = 2, .fileOffset = 5, .numBytes = 3, .dataType = 1}});
    // Delta objects are named by generation and then by position among that generation's ranges,
    // so "1/0" and "1/1" are the first two ranges above. The zero range of generation 2 gets no
    // object.
    const std::string prefix = "blocks/.wykedata/" + std::to_string(*t.ns.fileId("bucket", "/f")) + ".delta/";
    std::string model = t.data;
    // Two different letters, so that a range read from the wrong place within its object would
    // show.
    const std::string first = std::string(20, 'a') + std::string(30, 'b');
    t.objects.putObject("data", prefix + "1/0", first);
    t.objects.putObject("data", prefix + "1/1", "0123456789");
    // The model is built apart from the code under test, in the order of the generations. It ends
    // with 2547 bytes, and bytes 5 to 7, which were 160, 40 and 171, become zero.
    model.replace(100, 50, first);
    model += "0123456789";
    model.replace(5, 3, std::string(3, '\0'));
    row.spoil(t, prefix);
    const auto found = closedFileProblems(t.ns, t.objects, {.bucket = "bucket", .path = "/f", .objectBucket = "data",
                                                            .dataDir = "blocks", .data = model});
    if (row.problem.empty()) {
      EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
      continue;
    }
    bool named = false;
    for (const auto& p : found) named = named || p.find(row.problem) != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(found);
  }
}

}  // namespace
}  // namespace qvo::testing
