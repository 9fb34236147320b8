// The file input stream end to end against the fake namespace service and the fake object
// store: files laid out by the tests (normal blocks, delta ranges of every kind, holes, files
// being written) are read sequentially and every byte is compared with a model of the file.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <iostream>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/common/qvfs_store_system.h"
#include "core/io/qvfs_file_input_stream.h"
#include "core/io/qvfs_reader.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_login_user.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_io_options.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_options.h"
#include "core/qvo_store_core.h"
#include "core/qvo_store_config.h"
#include "core/qvo_str_util.h"
#include "testing/block_crc_objects.h"
#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"
#include "testing/log_capture.h"
#include "read_stream_fixture.h"

namespace {

using namespace readstream;

// ---- sequential reads of every layout, byte for byte

TEST_F(InputStreamTest, SequentialReadsReturnEveryByteOfEveryLayout) {
  const std::string normal = putFile("/normal", {1000, 1000, 500});
  // Base blocks with delta data, zeros and an imported object over them, and a hole past them.
  std::string delta = putFile("/delta", {600, 600});
  putDeltaData("/delta", delta, 1, 0, 100, 250);
  delta.replace(400, 50, std::string(50, '\0'));
  const std::string imported = patternBytes(120, 9);
  objects->putObject("data-bucket", "blocks/imports/o1", imported);
  delta.replace(900, 120, imported);
  ns.putDeltaRanges("ns1", "/delta",
                    {{.generation = 1, .fileOffset = 100, .numBytes = 250},
                     {.generation = 1, .fileOffset = 400, .numBytes = 50, .dataType = 1},
                     {.generation = 2, .fileOffset = 900, .numBytes = 120, .backendLocation = "imports/o1",
                      .objImport = true}});
  putDeltaData("/delta", delta, 3, 0, 1500, 100);  // bytes 1200..1499 are a hole
  ns.putDeltaRanges("ns1", "/delta", {{.generation = 3, .fileOffset = 1500, .numBytes = 100}});
  ASSERT_EQ(delta.size(), 1600u);

  auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"}});
  struct Case {
    const char* path;
    const std::string& model;
    int64_t step;
  } cases[] = {{"/normal", normal, 333}, {"/normal", normal, 4096}, {"/delta", delta, 77}, {"/delta", delta, 1 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " step " + std::to_string(c.step));
    auto ctx = ctxOf(store);
    auto stream = openStream(store, c.path, ctx);
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    EXPECT_EQ(stream->getFileLength(ctx), static_cast<int64_t>(c.model.size()));
    const std::string got = readAll(*stream, ctx, c.step);
    ASSERT_EQ(got.size(), c.model.size());
    EXPECT_TRUE(got == c.model) << "first difference at " << std::mismatch(got.begin(), got.end(), c.model.begin()).first - got.begin();
  }

  // readFully across every slice, after seeks backwards and forwards.
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/delta", ctx);
  for (int64_t at : {1590, 0, 95, 1190, 380, 899}) {
    SCOPED_TRACE(at);
    stream->seek(ctx, at);
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    const int64_t length = std::min<int64_t>(333, static_cast<int64_t>(delta.size()) - at);
    std::string out(static_cast<size_t>(length), 'x');
    stream->readFully(ctx, out.data(), length);
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    EXPECT_TRUE(out == delta.substr(static_cast<size_t>(at), out.size()));
    int64_t pos = -1;
    stream->tell(ctx, pos);
    EXPECT_EQ(pos, at + length);
  }
}

// ---- opening

TEST_F(InputStreamTest, OpenAsksForOneWindowUnlessTheNamespaceBenchmarkSkipsIt) {
  putFile("/f", {100});
  {
    auto store = openStore();
    ns.clearLog();
    auto ctx = ctxOf(store);
    auto stream = openStream(store, "/f", ctx);
    ASSERT_TRUE(ctx->isOk());
    auto requests = ns.logOfType(0, "getBlockLocations");
    ASSERT_EQ(requests.size(), 1u);
    std::map<std::string, std::string> params(requests[0].parameters.begin(), requests[0].parameters.end());
    EXPECT_EQ(params["offset"], "0");
    EXPECT_EQ(params["length"], std::to_string(67108864LL * 10));
  }
  auto store = openStore({{"fs.wyke.test.nnbench.operation", "open"}, {"fs.wyke.test.nnbench.readFileAfterOpen", "false"}});
  ns.clearLog();
  qvo::testing::LogCapture log;
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/f", ctx);
  ASSERT_TRUE(ctx->isOk());
  EXPECT_EQ(locationRequests(), 0u);
  EXPECT_TRUE(log.contains("open file /f for read, verfyChecksum is false readOnly 0 updateInterval 0 hasDelta false "
                           "hasMigrate false hasGetBlockLocation false"))
      << log.text();
  std::string out(100, '\0');
  stream->readFully(ctx, out.data(), 100);
  ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_EQ(locationRequests(), 1u);
}

TEST_F(InputStreamTest, OpenFailuresLeaveTheStreamClosed) {
  auto store = openStore();
  struct Case {
    const char* name;
    std::shared_ptr<std::string> path;
    int32_t code;
    std::string message;
  } cases[] = {
      {"empty path", sstr(""), 30004, "path is invalid."},
      {"null path", nullptr, 30004, "path is invalid."},
      {"missing file", sstr("/none"), 30001, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = ctxOf(store);
    QvfsFileInputStream stream;
    stream.open(ctx, store, c.path, false, nullptr, sstr("u"));
    EXPECT_EQ(ctx->getQvfsStatus()->code(), c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(ctx->getQvfsStatus()->text(), c.message);
    }
    EXPECT_TRUE(stream.isClosed());
    auto again = ctxOf(store);
    int64_t n = 0;
    stream.read(again, nullptr, 1, n);
    EXPECT_EQ(again->getQvfsStatus()->text(), "QvfsInputStream: stream is not opened.");
  }
}

TEST(InputStreamPolicy, ColumnarPolicyWordsAreMatchedCaseSensitively) {
  struct Case {
    std::string policy;
    bool profile;
    bool columnar;
  } cases[] = {
      {"sequential,parquet", true, true}, {"Parquet", true, false},  {"orc", true, true},
      {"vectored", true, true},           {"whole-file", true, false}, {"random", true, true},
      {"", true, false},                  {"parquet", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policy + (c.profile ? "" : " profile off"));
    auto config = std::make_shared<QvfsStoreConfig>();
    auto source = std::make_shared<QvoStoreConfig>();
    source->setString("fs.wyke.read.profile.enable", c.profile ? "true" : "false");
    auto hctx = std::make_shared<QvoHandleCtx>();
    config->loadFrom(hctx, source, sstr("wyke"), sstr("ns1"));
    ASSERT_EQ(hctx->getErrCode(), 0);
    auto options = std::make_shared<QvoOperationOptions>();
    options->setString("fs.option.openfile.read.policy", c.policy);
    EXPECT_EQ(QvfsFileInputStream::checkIsColumar(config, options), c.columnar);
  }
}

// ---- end of file, seeks and the sticky failure

// A block-location reply whose file length is negative, or is carried past the signed range by
// the bytes of its last block being written, bounds no window: the open fails (30002) instead of
// the length arithmetic wrapping into a window of zeros past the file's blocks.
TEST_F(InputStreamTest, FileLengthsOfARepliesOutsideTheRangeFailTheOpen) {
  putFile("/f", {100});
  const std::string block =
      "<extendedBlock><poolId>BP-1</poolId><blockId>7</blockId><generationStamp>1001</generationStamp>"
      "<numBytes>%n</numBytes><backendType>1</backendType><backendLocation>.wykedata</backendLocation>"
      "</extendedBlock><offset>0</offset><corrupt>false</corrupt>";
  auto reply = [&block](const std::string& length, bool complete, const std::string& lastBytes) {
    std::string last = block;
    last.replace(last.find("%n"), 2, lastBytes);
    std::string listed = block;
    listed.replace(listed.find("%n"), 2, "100");
    return "<?xml version=\"1.0\"?><response><fileLength>" + length +
           "</fileLength><underConstruction>false</underConstruction><isLastBlockComplete>" +
           (complete ? "true" : "false") + "</isLastBlockComplete><lastBlock>" + last + "</lastBlock><blocks><block>" +
           listed + "</block></blocks></response>";
  };
  struct Case {
    const char* what;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"a negative length", reply("-9223372036854775807", true, "100")},
      {"a length the block being written carries past the range", reply("9223372036854775807", false, "100")},
      {"a block being written of negative length", reply("100", false, "-200")},
  };
  auto store = openStore();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ns.setHandler("getBlockLocations", [&c](const qvo::testing::NamespaceRequestView&) {
      return std::optional<qvo::testing::NamespaceScriptedReply>(qvo::testing::NamespaceScriptedReply{200, c.body, {}});
    });
    auto ctx = ctxOf(store);
    auto stream = openStream(store, "/f", ctx);
    EXPECT_EQ(ctx->getQvfsStatus()->code(), QVFS_CORRUPTION) << QvoStrUtil::toPrint(ctx->getErrMsg());
    // Past the listed block: where a wrapped length would answer zeros.
    auto again = ctxOf(store);
    std::string out(10, 'x');
    int64_t n = 0;
    stream->pread(again, 150, out.data(), 10, n);
    EXPECT_FALSE(again->isOk());
    EXPECT_EQ(out, std::string(10, 'x')) << "no bytes are answered";
  }
  ns.setHandler("getBlockLocations", nullptr);
}

TEST_F(InputStreamTest, EndOfFileAnswersByModeAndOperation) {
  const std::string data = putFile("/f", {100});
  struct Case {
    const char* name;
    bool readOnly;
  } cases[] = {{"asks the namespace", false}, {"read-only", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = openStore({{"fs.wyke.read.only.enable", c.readOnly ? "true" : "false"}});
    auto ctx = ctxOf(store);
    auto stream = openStream(store, "/f", ctx);
    auto reader = std::make_shared<QvfsReader>(stream);
    std::string out(200, '\0');
    reader->readFully(ctx, 100, out.data());
    ASSERT_TRUE(ctx->isOk());
    ns.clearLog();
    // read at the end: -1 bytes and a clear context; one block-map request unless read-only.
    int64_t n = 0;
    reader->read(ctx, 10, out.data(), n);
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(ctx->isOk());
    EXPECT_EQ(locationRequests(), c.readOnly ? 0u : 1u);
    // readFully past the end: 30038, 4126 for the caller; the stream stays usable.
    reader->seek(ctx, 50);
    ASSERT_TRUE(ctx->isOk());
    reader->readFully(ctx, 60, out.data());
    EXPECT_EQ(ctx->getQvfsStatus()->code(), 30038);
    EXPECT_EQ(ctx->getErrCode(), 4126);
    ctx->clear();
    // seek to the length: fine unless read-only; beyond it: 30038 and the cursor stays.
    reader->seek(ctx, 0);
    reader->seek(ctx, 100);
    EXPECT_EQ(ctx->isOk(), !c.readOnly);
    if (c.readOnly) {
      EXPECT_NE(ctx->getQvfsStatus()->text().find("and fs.vos.read.only.enable set to true"), std::string::npos);
    }
    ctx->clear();
    const int64_t before = reader->tell(ctx);
    reader->seek(ctx, 101);
    EXPECT_EQ(ctx->getQvfsStatus()->code(), 30038);
    ctx->clear();
    EXPECT_EQ(reader->tell(ctx), before);
    reader->seek(ctx, 10);
    reader->readFully(ctx, 5, out.data());
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    EXPECT_EQ(out.substr(0, 5), data.substr(10, 5));
    // A negative length or position is refused and poisons nothing.
    reader->read(ctx, -1, out.data(), n);
    EXPECT_EQ(ctx->getQvfsStatus()->text(), "Read size -1 should not less than zero");
    ctx->clear();
    reader->seek(ctx, -5);
    EXPECT_EQ(ctx->getQvfsStatus()->text(), "Seek pos -5 should not less than zero");
    ctx->clear();
    EXPECT_EQ(reader->tell(ctx), 15);
    EXPECT_TRUE(ctx->isOk());
  }
}

TEST_F(InputStreamTest, AFileBeingWrittenIsReadAsItGrows) {
  const std::string data = patternBytes(100 + 90, 4);
  auto infos = ns.putOpenFile("ns1", "/open", "writer-1", {100}, 30);
  // The object of the last block already holds what the writer will have flushed.
  putObjectsOf({infos[0], {infos[1].poolId, infos[1].blockId, infos[1].generationStamp, 90, 100, 1}}, data);
  auto store = openStore();
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/open", ctx);
  ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_EQ(stream->getFileLength(ctx), 130);
  std::string got = readAll(*stream, ctx, 64);
  EXPECT_EQ(got, data.substr(0, 130));
  ns.growLastBlock("ns1", "/open", 90);
  got += readAll(*stream, ctx, 64);
  EXPECT_EQ(got, data);
  EXPECT_EQ(stream->getFileLength(ctx), 190);
}

// A block object that cannot be opened is looked up again in a fresh block map after a pause; the
// namespace answering the same block (generation, length, location, token) ends the read with the
// block's status, since setting it up again would meet the same answer; then every later call
// fails the same way. A permanent answer of the store (403, 404, 400) is thus never retried.
class ErrorsInputStream : public InputStreamTest {};

TEST_F(ErrorsInputStream, BlockSetUpFailuresEndTheReadWhenTheBlockIsUnchanged) {
  auto store = openStore();
  struct Case {
    int failures;
    int status;
    const char* code;
  } cases[] = {{0, 403, "AccessDenied"}, {3, 403, "AccessDenied"}, {61, 403, "AccessDenied"},
               {3, 404, "NoSuchKey"},    {3, 400, "InvalidRequest"}};
  int file = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.failures) + " x " + std::to_string(c.status));
    const std::string path = "/f" + std::to_string(++file);
    const std::string data = putFile(path, {100});
    const std::string key = "blocks/.wykedata/" + std::to_string(ns.blocks("ns1", path)[0].blockId);
    auto ctx = ctxOf(store);
    auto stream = openStream(store, path, ctx);
    ASSERT_TRUE(ctx->isOk());
    pauses = 0;
    ns.clearLog();
    objects->clearOperations();
    if (c.failures > 0) objects->failOperation("GetObjectMeta", "data-bucket", key, c.status, c.code, c.failures);
    std::string out(100, '\0');
    int64_t n = 0;
    stream->read(ctx, out.data(), 100, n);
    if (c.failures == 0) {
      ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
      EXPECT_EQ(n, 100);
      EXPECT_EQ(out, data);
      EXPECT_EQ(pauses, 0);
      EXPECT_EQ(locationRequests(), 0u);
      continue;
    }
    // One set-up, one fresh block map, one pause: the store is not asked again.
    size_t probes = 0;
    for (const auto& op : objects->operations()) probes += op.name == "GetObjectMeta" && op.key == key;
    EXPECT_EQ(probes, 1u);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(locationRequests(), 1u);
    EXPECT_EQ(ctx->getQvfsStatus()->code(), 30005);
    const std::string failure = ctx->getQvfsStatus()->text();
    // Sticky: every later operation answers the same failure, until close.
    for (int op = 0; op < 4; ++op) {
      auto later = ctxOf(store);
      int64_t v = 0;
      if (op == 0) stream->read(later, out.data(), 10, v);
      if (op == 1) stream->seek(later, 5);
      if (op == 2) stream->tell(later, v);
      if (op == 3) stream->available(later, v);
      EXPECT_EQ(later->getQvfsStatus()->text(), failure) << op;
    }
    stream->close(ctx);
    auto after = ctxOf(store);
    stream->read(after, out.data(), 10, n);
    EXPECT_EQ(after->getQvfsStatus()->text(), "QvfsInputStream: stream is not opened.");
  }
}

// A file with delta slices has its block map fetched again before every read pass when the
// interval (0 by default) has run out; never with a negative interval, and never once an
// imported slice was opened.
TEST_F(InputStreamTest, TimedRefreshOfDeltaFiles) {
  std::string plain = putFile("/d", {300});
  putDeltaData("/d", plain, 1, 0, 10, 20);
  ns.putDeltaRanges("ns1", "/d", {{.generation = 1, .fileOffset = 10, .numBytes = 20}});
  std::string imported = putFile("/i", {300});
  const std::string object = patternBytes(30, 7);
  objects->putObject("data-bucket", "blocks/imports/i1", object);
  imported.replace(0, 30, object);
  ns.putDeltaRanges("ns1", "/i",
                    {{.generation = 1, .fileOffset = 0, .numBytes = 30, .backendLocation = "imports/i1", .objImport = true}});
  struct Case {
    const char* path;
    const std::string& model;
    const char* interval;
    size_t requests;  // block-map requests of the ten reads after the open
  } cases[] = {
      // Eleven passes: the first read ends in the delta slice and needs two.
      {"/d", plain, "0", 11},
      {"/d", plain, "-1", 0},
      {"/i", imported, "0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " interval " + c.interval);
    auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", c.interval}});
    auto ctx = ctxOf(store);
    auto stream = openStream(store, c.path, ctx);
    ASSERT_TRUE(ctx->isOk());
    ns.clearLog();
    std::string got;
    for (int i = 0; i < 10; ++i) {
      std::string out(30, '\0');
      stream->readFully(ctx, out.data(), 30);
      ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
      got += out;
    }
    EXPECT_EQ(got, c.model);
    EXPECT_EQ(locationRequests(), c.requests);
  }
}

// ---- positional reads

class PositionalReadTest : public InputStreamTest {
 protected:
  // Three normal blocks; a delta range cuts the first in two pieces of one block id.
  void SetUp() override {
    model = putFile("/p", {1000, 1000, 600});
    firstBlockKey = "blocks/.wykedata/" + std::to_string(ns.blocks("ns1", "/p")[0].blockId);
    secondBlockKey = "blocks/.wykedata/" + std::to_string(ns.blocks("ns1", "/p")[1].blockId);
    putDeltaData("/p", model, 1, 0, 400, 100);
    ns.putDeltaRanges("ns1", "/p", {{.generation = 1, .fileOffset = 400, .numBytes = 100}});
  }

  std::string pread(QvfsFileInputStream& stream, const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t at,
                    int64_t length, int64_t& n) {
    std::string out(static_cast<size_t>(std::max<int64_t>(length, 0)), '\0');
    n = -7;
    stream.read(ctx, at, out.data(), length, n);
    out.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
    return out;
  }

  // Three rounds of positional reads of `length` bytes at `offsets` and of one vectored read of
  // 50 bytes at each of `vectored`, every byte checked.
  void readRounds(QvfsFileInputStream& stream, const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                  const std::vector<int64_t>& offsets, int64_t length, const std::vector<int64_t>& vectored) {
    for (int round = 0; round < 3; ++round) {
      for (int64_t at : offsets) {
        int64_t n = 0;
        EXPECT_TRUE(pread(stream, ctx, at, length, n) == model.substr(static_cast<size_t>(at), length)) << at;
      }
      std::vector<std::string> buffers(vectored.size(), std::string(50, '\0'));
      std::vector<std::shared_ptr<QvoPreadRange>> ranges;
      for (size_t i = 0; i < vectored.size(); ++i) {
        ranges.push_back(std::make_shared<QvoPreadRange>(buffers[i].data(), 50, vectored[i]));
      }
      int64_t total = 0;
      stream.read(ctx, ranges, total);
      ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
      for (size_t i = 0; i < vectored.size(); ++i) {
        EXPECT_TRUE(buffers[i] == model.substr(static_cast<size_t>(vectored[i]), 50)) << vectored[i];
      }
    }
  }

  // A store reading the namespace's length afresh at the end of the file, or trusting the known
  // length (read-only); no timed refresh.
  std::shared_ptr<QvfsStoreSystem> storeOfMode(bool readOnly) {
    return openStore({{"fs.wyke.read.only.enable", readOnly ? "true" : "false"},
                      {"fs.wyke.randomwrite.sync.interval.millisecond", "-1"}});
  }

  std::string model;
  std::string firstBlockKey;
  std::string secondBlockKey;
};

TEST_F(PositionalReadTest, RangesAreReadWithoutMovingTheCursor) {
  for (const char* policy : {"", "parquet"}) {
    SCOPED_TRACE(std::string("policy ") + policy);
    auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"}});
    auto ctx = ctxOf(store);
    auto options = std::make_shared<QvoOperationOptions>();
    options->setString("fs.option.openfile.read.policy", policy);
    auto stream = openStream(store, "/p", ctx, options);
    ASSERT_TRUE(ctx->isOk());
    std::string seq(100, '\0');
    stream->readFully(ctx, seq.data(), 100);
    struct Range {
      int64_t at, length, expected;
    } ranges[] = {{0, 10, 10},       {390, 20, 20},     {450, 100, 100},   {950, 100, 100}, {0, 2600, 2600},
                  {1999, 2, 2},      {2500, 500, 100},  {2599, 1, 1},      {450, 60, 60},   {600, 10, 10}};
    for (const auto& r : ranges) {
      SCOPED_TRACE(r.at);
      int64_t n = 0;
      const std::string got = pread(*stream, ctx, r.at, r.length, n);
      ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
      EXPECT_EQ(n, r.expected);
      EXPECT_TRUE(got == model.substr(static_cast<size_t>(r.at), static_cast<size_t>(r.expected)));
    }
    int64_t pos = 0;
    stream->tell(ctx, pos);
    EXPECT_EQ(pos, 100);
    stream->readFully(ctx, seq.data(), 100);
    EXPECT_TRUE(seq == model.substr(100, 100));
  }
}

TEST_F(PositionalReadTest, EndsAndRefusals) {
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "asks the namespace");
    auto store = storeOfMode(readOnly);
    auto ctx = ctxOf(store);
    auto stream = openStream(store, "/p", ctx);
    ns.clearLog();
    int64_t n = 0;
    pread(*stream, ctx, 5000, 0, n);
    EXPECT_EQ(n, 0);
    n = 9;
    stream->read(ctx, 0, nullptr, -1, n);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(ctx->getQvfsStatus()->text(), "Read size -1 should not less than zero");
    ctx->clear();
    pread(*stream, ctx, 2600, 10, n);
    if (readOnly) {
      EXPECT_EQ(ctx->getQvfsStatus()->code(), 30038);
      EXPECT_NE(ctx->getQvfsStatus()->text().find(",  read size: 10, from file: /p, size 2600 and fs.vos.read.only"),
                std::string::npos);
      EXPECT_EQ(locationRequests(), 0u);
      ctx->clear();
    } else {
      EXPECT_EQ(n, -1);
      EXPECT_TRUE(ctx->isOk());
      EXPECT_EQ(locationRequests(), 1u);
    }
  }
}

// A failure in the second block leaves the first block's bytes in the buffer, and the stream
// goes on: positional reads never set the sticky failure.
TEST_F(PositionalReadTest, ASecondSliceFailingKeepsTheFirstAndPoisonsNothing) {
  auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"}});
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/p", ctx);
  objects->failOperation("GetObjectMeta", "data-bucket", secondBlockKey, 403, "AccessDenied", 1);
  std::string out(200, 'x');
  int64_t n = 0;
  stream->read(ctx, 900, out.data(), 200, n);
  EXPECT_EQ(ctx->getQvfsStatus()->code(), 30005);
  EXPECT_EQ(n, 200);
  EXPECT_TRUE(out.substr(0, 100) == model.substr(900, 100));
  EXPECT_EQ(out.substr(100), std::string(100, 'x'));
  auto again = ctxOf(store);
  stream->read(again, 900, out.data(), 200, n);
  ASSERT_TRUE(again->isOk()) << QvoStrUtil::toPrint(again->getErrMsg());
  EXPECT_TRUE(out == model.substr(900, 200));
}

// With the columnar profile a positional read keeps its reader for the next read of the same
// slice; the two pieces of a cut block share a block id but each gets a reader of its own range.
TEST_F(PositionalReadTest, TheColumnarProfileReusesTheReaderOfTheSameSliceOnly) {
  struct Case {
    const char* policy;
    size_t opens;  // ranged gets of the first block by the five reads
  } cases[] = {{"parquet", 3}, {"", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("policy ") + c.policy);
    auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"}});
    auto ctx = ctxOf(store);
    auto options = std::make_shared<QvoOperationOptions>();
    options->setString("fs.option.openfile.read.policy", c.policy);
    auto stream = openStream(store, "/p", ctx, options);
    objects->clearOperations();
    // piece one twice, piece two (same block id), piece two again, piece one.
    for (int64_t at : {10, 200, 600, 700, 20}) {
      SCOPED_TRACE(at);
      int64_t n = 0;
      const std::string got = pread(*stream, ctx, at, 50, n);
      ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
      EXPECT_TRUE(got == model.substr(static_cast<size_t>(at), 50));
    }
    size_t opens = 0;
    size_t probes = 0;
    for (const auto& op : objects->operations()) {
      opens += op.name == "GetObject" && op.key == firstBlockKey;
      probes += op.name == "GetObjectMeta" && op.key == firstBlockKey;
    }
    EXPECT_EQ(opens, c.opens);
    EXPECT_EQ(probes, 1u);  // the block is set up once for every reader of it
  }
}

// Positional and vectored reads set each block up once (its probe is a request of its own), and
// set it up again when the block map gives it another length.
TEST_F(PositionalReadTest, EachBlockIsSetUpOnceWhileItsLengthStays) {
  auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"}});
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/p", ctx);
  objects->clearOperations();
  readRounds(*stream, ctx, {0, 600, 990, 1500, 2400}, 200, {1100, 2500});
  EXPECT_EQ(objects->countOperations("GetObjectMeta"), 3u);

  const std::string data = patternBytes(100 + 90, 4);
  auto infos = ns.putOpenFile("ns1", "/open", "writer-1", {100}, 30);
  putObjectsOf({infos[0], {infos[1].poolId, infos[1].blockId, infos[1].generationStamp, 90, 100, 1}}, data);
  auto open = openStream(store, "/open", ctx);
  int64_t n = 0;
  EXPECT_TRUE(pread(*open, ctx, 100, 30, n) == data.substr(100, 30));
  ns.growLastBlock("ns1", "/open", 90);
  // At the known end the map is fetched again; the last block is longer now.
  EXPECT_TRUE(pread(*open, ctx, 130, 60, n) == data.substr(130, 60));
  EXPECT_TRUE(pread(*open, ctx, 100, 90, n) == data.substr(100, 90));
  EXPECT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
}

// Reads straight from a block share one reader per slice, built once: a read-ahead profile whose
// controller cannot be built says so once for every reader built. The two pieces of the cut first
// block each keep a reader of their own range.
TEST_F(PositionalReadTest, DirectReadsShareOneReaderPerSlice) {
  auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"},
                          {"fs.wyke.read.readahead.prefetcher.version", "fixed_block"},
                          {"fs.wyke.read.buffer.size", "0"}});
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/p", ctx);
  ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  qvo::testing::LogCapture log;
  readRounds(*stream, ctx, {10, 600, 20, 1500, 2400, 650}, 300, {700, 1100});
  size_t built = 0;
  for (size_t at = 0; (at = log.text().find("No read-ahead controller for blockId", at)) != std::string::npos; ++at) {
    ++built;
  }
  // Piece one and piece two of the first block, the second and the third block.
  EXPECT_EQ(built, 4u) << log.text();
}

// Positional reads on eight threads beside sequential reads on one stream of a file whose delta
// slice makes every positional read upgrade: every byte right, no deadlock.
TEST_F(PositionalReadTest, ManyThreadsReadBesideSequentialReads) {
  auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"}});
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/p", ctx);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      auto own = ctxOf(store);
      for (int i = 0; i < 20; ++i) {
        const int64_t at = (t * 331 + i * 97) % 2500;
        std::string out(100, '\0');
        int64_t n = 0;
        stream->read(own, at, out.data(), 100, n);
        if (!own->isOk() || n != 100 || out != model.substr(static_cast<size_t>(at), 100)) wrong.fetch_add(1);
      }
    });
  }
  std::string seq;
  for (int round = 0; round < 3; ++round) {
    stream->seek(ctx, 0);
    seq = readAll(*stream, ctx, 250);

    EXPECT_TRUE(seq == model) << "round " << round;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// After the end of the file the stream holds the map of the window at the end; a read back at
// the start must not take that map's base blocks for the delta data over them.
TEST_F(PositionalReadTest, ReadingAgainAfterTheEndSeesTheDeltaData) {
  auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"}});
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/p", ctx);
  EXPECT_TRUE(readAll(*stream, ctx, 700) == model);
  int64_t n = 0;
  EXPECT_TRUE(pread(*stream, ctx, 390, 20, n) == model.substr(390, 20));
  stream->seek(ctx, 0);
  EXPECT_TRUE(readAll(*stream, ctx, 700) == model);
}

// Each slice a positional read reads counts once in the stream's read series at metrics level 3.
// The metrics service keeps its first level for the process: the reads run in a child process.
class PositionalReadMetricsTest : public PositionalReadTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PositionalReadTest::SetUp();
  }

  static double streamSample(const std::string& name) {
    const std::string text = QvoStoreCore::getInstance().getMetricsService()->dumpPrometheus(QvoMetricsDumperType::ALL);
    const std::string prefix = name + "{uuid=\"\"} ";
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
    }
    return -1;
  }

  void readAndCount() {
    QvoStoreCore::getInstance().getMetricsService()->init(3, false, 15, "/nonexistent", "/nonexistent", 2097152, 100000,
                                                          false, 16, false, false, false, 600, true);
    auto store = openStore({{"fs.qvo.metrics.level", "3"}, {"fs.wyke.randomwrite.sync.interval.millisecond", "-1"}});
    auto ctx = ctxOf(store);
    auto stream = openStream(store, "/p", ctx);
    int64_t n = 0;
    pread(*stream, ctx, 390, 20, n);   // a base piece and the delta slice
    pread(*stream, ctx, 1990, 30, n);  // two base blocks
    pread(*stream, ctx, 10, 5, n);
    const double count = streamSample("tarvosdk_stream_getObject_count");
    const double reads = streamSample("tarvosdk_stream_read_total_count");
    const double bytes = streamSample("tarvosdk_stream_read_total_bytes");
    std::cerr << "counted " << count << " " << reads << " " << bytes << "\n";
    std::_Exit(count == 5 && reads == 5 && bytes == 55 ? 0 : 1);
  }
};

TEST_F(PositionalReadMetricsTest, EverySliceReadIsCountedAtLevelThree) {
  EXPECT_EXIT(readAndCount(), ::testing::ExitedWithCode(0), "");
}

// ---- windows made from known blocks

// Eight blocks of 1000 bytes read through windows of 2000 bytes, so that reads leave the window
// often. A complete file without delta ranges makes a window from the blocks of earlier answers
// without asking; a file being written or one with delta ranges asks on every window it leaves.
class KnownBlocksTest : public InputStreamTest {
 protected:
  static constexpr int kBlocks = 8;
  const std::vector<uint64_t> lengths = std::vector<uint64_t>(kBlocks, 1000);

  std::shared_ptr<QvfsStoreSystem> openSmallWindows(const Settings& extra = {}) {
    Settings settings = {{"fs.wyke.default.blocksize", "1000"},
                         {"fs.wyke.prefetchsize", "2"},
                         {"fs.wyke.randomwrite.sync.interval.millisecond", "-1"}};
    for (const auto& [k, v] : extra) settings[k] = v;
    return openStore(settings);
  }

  std::string blockKey(const std::string& path, int index) {
    return "blocks/.wykedata/" + std::to_string(ns.blocks("ns1", path)[static_cast<size_t>(index)].blockId);
  }

  // Object-store answers to block requests: {refused (reads and the status probes of the set-up),
  // reads served}.
  std::pair<size_t, size_t> blockReads() {
    std::pair<size_t, size_t> out{0, 0};
    for (const auto& op : objects->operations()) {
      if (op.key.rfind("blocks/.wykedata/", 0) != 0) continue;
      const bool read = op.name == "GetObject";
      if (op.status >= 300 && (read || op.name == "GetObjectMeta" || op.name == "HeadObject")) ++out.first;
      if (op.status < 300 && read) ++out.second;
    }
    return out;
  }

  std::string pread(QvfsFileInputStream& stream, const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t at,
                    int64_t length) {
    std::string out(static_cast<size_t>(length), '\0');
    int64_t n = -7;
    stream.read(ctx, at, out.data(), length, n);
    out.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
    return out;
  }
};

TEST_F(KnownBlocksTest, OnlyACompleteFileWithoutDeltaRangesReadsThroughKnownBlocks) {
  const std::string complete = putFile("/w", lengths);
  std::string delta = putFile("/d", lengths);
  putDeltaData("/d", delta, 1, 0, 7100, 50);
  ns.putDeltaRanges("ns1", "/d", {{.generation = 1, .fileOffset = 7100, .numBytes = 50}});
  const std::string open = patternBytes(8000, 4);
  auto infos = ns.putOpenFile("ns1", "/o", "writer-1", std::vector<uint64_t>(kBlocks - 1, 1000), 1000);
  putObjectsOf(infos, open);

  // Requests for the complete file, then for the others. Windows start at the read; the complete
  // file's windows from known blocks end where the answered ranges end.
  struct Step {
    int64_t at, length;
    size_t complete, others;
  } steps[] = {
      {5000, 100, 1, 1},  // answered: [0,2000) at the open, now [5000,7000)
      {500, 100, 0, 1},   // known: [500,2000)
      {1900, 200, 1, 0},  // 2000 was never answered
      {6500, 100, 0, 1},  // known: [6500,7000)
      {3000, 100, 0, 1},  // known: [3000,4000)
      {7500, 100, 1, 1},
      {4500, 100, 1, 1},
      {200, 7700, 2, 4},  // asks at 4000 and 7000 only
      {200, 7700, 0, 4},
  };
  struct File {
    const char* path;
    const std::string& model;
    bool complete;
  } files[] = {{"/w", complete, true}, {"/d", delta, false}, {"/o", open, false}};
  auto store = openSmallWindows();
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    auto ctx = ctxOf(store);
    auto stream = openStream(store, f.path, ctx);
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    ASSERT_EQ(stream->getFileLength(ctx), 8000);
    for (const auto& step : steps) {
      SCOPED_TRACE(std::to_string(step.at) + "+" + std::to_string(step.length));
      ns.clearLog();
      EXPECT_TRUE(pread(*stream, ctx, step.at, step.length) ==
                  f.model.substr(static_cast<size_t>(step.at), static_cast<size_t>(step.length)));
      ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
      EXPECT_EQ(locationRequests(), f.complete ? step.complete : step.others);
    }
    // Every byte is known now: a sequential pass from the start asks only at the end of the file
    // for the complete file.
    ns.clearLog();
    stream->seek(ctx, 0);
    EXPECT_TRUE(readAll(*stream, ctx, 700) == f.model);
    if (f.complete) {
      EXPECT_EQ(locationRequests(), 1u);
    } else {
      EXPECT_GE(locationRequests(), 5u);
    }
  }
}

// A window made from known blocks may carry tokens the service has turned over since: the read
// that meets a refused token asks the namespace again and reads within its budget, once, without
// the pause of a failed set-up. After a failed block read, windows are asked for again.
TEST_F(KnownBlocksTest, AStaleTokenFromKnownBlocksLeadsToOneFreshAnswer) {
  auto settings = ns.settings();
  settings.blockTokens = true;
  ns.setSettings(settings);
  ns.guardBlockObjects(*objects);
  const std::string model = putFile("/w", lengths);
  auto store = openSmallWindows();
  for (bool positional : {true, false}) {
    SCOPED_TRACE(positional ? "positional" : "sequential");
    auto ctx = ctxOf(store);
    auto stream = openStream(store, "/w", ctx);
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    EXPECT_TRUE(pread(*stream, ctx, 5000, 100) == model.substr(5000, 100));
    ns.clearLog();
    EXPECT_TRUE(pread(*stream, ctx, 500, 100) == model.substr(500, 100));
    ASSERT_EQ(locationRequests(), 0u) << "known blocks";
    ns.rotateBlockTokens();
    objects->clearOperations();
    pauses = 0;
    std::string out;
    if (positional) {
      out = pread(*stream, ctx, 1200, 300);
    } else {
      stream->seek(ctx, 1200);
      out.assign(300, '\0');
      stream->readFully(ctx, out.data(), 300);
    }
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    EXPECT_TRUE(out == model.substr(1200, 300));
    EXPECT_EQ(locationRequests(), 1u);
    const auto [refused, served] = blockReads();
    EXPECT_GE(refused, 1u);
    EXPECT_EQ(served, 1u);
    EXPECT_EQ(pauses, 0);
  }

  // A block refusing every read: one fresh answer, then the failure; no loop over stale tokens.
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/w", ctx);
  EXPECT_TRUE(pread(*stream, ctx, 5000, 100) == model.substr(5000, 100));
  EXPECT_TRUE(pread(*stream, ctx, 500, 100) == model.substr(500, 100));
  ns.clearLog();
  objects->clearOperations();
  objects->failOperation("GetObject", "data-bucket", blockKey("/w", 0), 403, "AccessDenied", 100);
  int64_t n = 0;
  std::string out(100, '\0');
  stream->read(ctx, 700, out.data(), 100, n);
  EXPECT_EQ(ctx->getQvfsStatus()->code(), 30005);
  EXPECT_EQ(locationRequests(), 1u);
  EXPECT_EQ(blockReads(), std::make_pair(size_t{2}, size_t{0}));
  ctx->clear();
  // The window of the answer is at 700 now; after the failure a read at 6000, within answered
  // ranges, asks again instead of using the known blocks.
  ns.clearLog();
  EXPECT_TRUE(pread(*stream, ctx, 6000, 100) == model.substr(6000, 100));
  EXPECT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_EQ(locationRequests(), 1u);
  // Then the known blocks serve again.
  ns.clearLog();
  EXPECT_TRUE(pread(*stream, ctx, 1500, 100) == model.substr(1500, 100));
  EXPECT_EQ(locationRequests(), 0u);
}

// Positional reads on eight threads move the window over known blocks beside a sequential reader
// and vectored reads of the same stream: every byte right, no deadlock.
TEST_F(KnownBlocksTest, WindowsMadeOnManyThreadsBesideOtherReads) {
  const std::string model = putFile("/w", lengths);
  auto store = openSmallWindows();
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/w", ctx);
  ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      auto own = ctxOf(store);
      for (int i = 0; i < 30; ++i) {
        const int64_t at = (t * 977 + i * 1313) % 7700;
        if (pread(*stream, own, at, 300) != model.substr(static_cast<size_t>(at), 300) || !own->isOk()) {
          wrong.fetch_add(1);
        }
        own->clear();
        if (i % 5 == 0) {
          std::string v(40, '\0');
          std::vector<std::shared_ptr<QvoPreadRange>> ranges = {std::make_shared<QvoPreadRange>(v.data(), 40, at)};
          int64_t total = 0;
          stream->read(own, ranges, total);
          if (!own->isOk() || v != model.substr(static_cast<size_t>(at), 40)) wrong.fetch_add(1);
          own->clear();
        }
      }
    });
  }
  for (int round = 0; round < 3; ++round) {
    stream->seek(ctx, 0);
    EXPECT_TRUE(readAll(*stream, ctx, 900) == model) << "round " << round;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Vectored reads have no retry of their own: they read only through windows of answers.
TEST_F(KnownBlocksTest, VectoredReadsAskForWindowsMadeFromKnownBlocks) {
  const std::string model = putFile("/w", lengths);
  auto store = openSmallWindows();
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/w", ctx);
  EXPECT_TRUE(pread(*stream, ctx, 5000, 100) == model.substr(5000, 100));
  EXPECT_TRUE(pread(*stream, ctx, 500, 100) == model.substr(500, 100));
  ns.clearLog();
  std::string a(20, '\0'), b(20, '\0');
  std::vector<std::shared_ptr<QvoPreadRange>> ranges = {std::make_shared<QvoPreadRange>(a.data(), 20, 600),
                                                        std::make_shared<QvoPreadRange>(b.data(), 20, 900)};
  int64_t total = 0;
  stream->read(ctx, ranges, total);
  ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_TRUE(a == model.substr(600, 20));
  EXPECT_TRUE(b == model.substr(900, 20));
  EXPECT_EQ(locationRequests(), 1u);
}

// ---- vectored reads

using RangePtr = std::shared_ptr<QvoPreadRange>;

TEST_F(PositionalReadTest, VectoredRangesMergeByGapAndSize) {
  auto store = openStore();
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/p", ctx);
  struct Case {
    const char* name;
    int64_t secondOffset, secondLength;
    bool joins;
    int64_t mergedLength;
  } cases[] = {
      {"gap 16384", 100 + 16384, 10, true, 16384 + 110},
      {"gap 16385", 100 + 16385, 10, false, 100},
      {"nested", 10, 20, true, 100},
      {"overlapping", 50, 100, true, 150},
      {"merged 2 MiB", 100, 2097152 - 100, true, 2097152},
      {"merged 2 MiB + 1", 100, 2097152 - 99, false, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RangePtr> group;
    int64_t offset = -1, length = -1;
    ASSERT_TRUE(stream->tryMergePreadRange(group, offset, length, std::make_shared<QvoPreadRange>(nullptr, 100, 0)));
    EXPECT_EQ(stream->tryMergePreadRange(group, offset, length,
                                         std::make_shared<QvoPreadRange>(nullptr, c.secondLength, c.secondOffset)),
              c.joins);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, c.mergedLength);
    EXPECT_EQ(group.size(), c.joins ? 2u : 1u);
  }
  // A first range longer than the maximum still forms a group of its own.
  std::vector<RangePtr> big;
  int64_t offset = 0, length = 0;
  EXPECT_TRUE(stream->tryMergePreadRange(big, offset, length, std::make_shared<QvoPreadRange>(nullptr, 3000000, 7)));
}

TEST_F(PositionalReadTest, VectoredReadsFillEveryRangeAndReportTheFirstFailure) {
  // Gaps above 100 bytes part groups here, so a group can fail alone.
  auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"},
                          {"fs.wyke.vectored.read.min.seek.size", "100"}});
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/p", ctx);
  auto reader = std::make_shared<QvfsReader>(stream);
  // Unsorted; nested and overlapping ranges; one across the delta slice, one across two blocks.
  const std::vector<std::pair<int64_t, int64_t>> wanted = {{2500, 100}, {380, 50}, {0, 10}, {390, 5},
                                                          {1990, 30}, {395, 40}, {1200, 0}, {2599, 1}};
  std::vector<std::string> buffers(wanted.size());
  std::vector<RangePtr> ranges;
  int64_t sum = 0;
  for (size_t i = 0; i < wanted.size(); ++i) {
    buffers[i].assign(static_cast<size_t>(wanted[i].second), 'x');
    ranges.push_back(std::make_shared<QvoPreadRange>(buffers[i].data(), wanted[i].second, wanted[i].first));
    sum += wanted[i].second;
  }
  int64_t total = 0;
  reader->preadv(ctx, ranges, total);
  ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_EQ(total, sum);
  for (size_t i = 0; i < wanted.size(); ++i) {
    EXPECT_TRUE(buffers[i] == model.substr(static_cast<size_t>(wanted[i].first), static_cast<size_t>(wanted[i].second)))
        << wanted[i].first;
  }
  for (size_t i = 1; i < ranges.size(); ++i) EXPECT_FALSE(*ranges[i] < *ranges[i - 1]) << "sorted in place";

  // Past the end: 1001, nothing read; a negative range: 30004, nothing sent.
  for (auto [offset, length, code] : std::vector<std::tuple<int64_t, int64_t, int32_t>>{{2590, 11, 1001}, {-1, 5, 30004}, {5, -1, 30004}}) {
    SCOPED_TRACE(offset);
    auto c = ctxOf(store);
    std::string out(16, 'x');
    std::vector<RangePtr> one = {std::make_shared<QvoPreadRange>(out.data(), length, offset)};
    objects->clearOperations();
    total = -5;
    stream->read(c, one, total);
    EXPECT_EQ(code == 1001 ? c->getErrCode() : c->getQvfsStatus()->code(), code);
    EXPECT_EQ(total, -5);
    EXPECT_EQ(objects->countOperations("GetObject"), 0u);
  }

  // A group failing: the others are filled; the context holds the failure. The second block was
  // set up by the reads above, so its ranged get is what fails.
  objects->failOperation("GetObject", "data-bucket", secondBlockKey, 403, "AccessDenied", 1);
  std::string a(10, 'x'), b(10, 'x'), c3(10, 'x');
  std::vector<RangePtr> three = {std::make_shared<QvoPreadRange>(a.data(), 10, 10),
                                 std::make_shared<QvoPreadRange>(b.data(), 10, 1500),
                                 std::make_shared<QvoPreadRange>(c3.data(), 10, 2300)};
  auto fc = ctxOf(store);
  stream->read(fc, three, total);
  EXPECT_EQ(fc->getQvfsStatus()->code(), 30005);
  EXPECT_EQ(total, 30);
  EXPECT_TRUE(a == model.substr(10, 10));
  EXPECT_EQ(b, std::string(10, 'x'));
  EXPECT_TRUE(c3 == model.substr(2300, 10));
}

// Several members of a merged range share one buffer of the process-wide IO buffer pool; a range
// alone is read into its own buffer. With the pool's budget below one merged range, that group
// fails with the pool's refusal and the others are read.
TEST_F(PositionalReadTest, MergedRangesReadIntoABufferOfTheIOBufferPool) {
  auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"},
                          {"fs.wyke.vectored.read.min.seek.size", "100"}});
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/p", ctx);
  ASSERT_TRUE(ctx->isOk());
  struct BudgetGuard {
    std::shared_ptr<QvoMemoryPoolService> pool = QvoStoreCore::getInstance().getMemoryPoolService();
    int64_t size = pool->getPoolSizeMaxBytes();
    double ratio = pool->getMemoryBufferSizeMaxRatio();
    ~BudgetGuard() {
      pool->setPoolSizeMaxBytes(size);
      pool->setMemoryBufferSizeMaxRatio(ratio);
    }
  } guard;
  guard.pool->setMemoryBufferSizeMaxRatio(1.0);
  guard.pool->setPoolSizeMaxBytes(QvoStoreCore::getInstance().getIOBufferService()->getTotalConsumedBytes() + 500);

  struct Want {
    int64_t offset, length;
    bool read;
  } wanted[] = {
      {0, 10, true},       {50, 10, true},      // merged 60 bytes: within the budget
      {1000, 900, true},                        // alone: no pooled buffer
      {2050, 300, false},  {2400, 200, false},  // merged 550 bytes: above the budget
  };
  std::vector<std::string> buffers;
  std::vector<RangePtr> ranges;
  for (const auto& w : wanted) buffers.emplace_back(static_cast<size_t>(w.length), 'x');
  for (size_t i = 0; i < buffers.size(); ++i) {
    ranges.push_back(std::make_shared<QvoPreadRange>(buffers[i].data(), wanted[i].length, wanted[i].offset));
  }
  int64_t total = 0;
  stream->read(ctx, ranges, total);
  EXPECT_EQ(ctx->getQvfsStatus()->code(), 1009) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_EQ(total, 1420);
  for (size_t i = 0; i < buffers.size(); ++i) {
    SCOPED_TRACE(wanted[i].offset);
    if (wanted[i].read) {
      EXPECT_TRUE(buffers[i] == model.substr(static_cast<size_t>(wanted[i].offset), buffers[i].size()));
    } else {
      EXPECT_EQ(buffers[i], std::string(buffers[i].size(), 'x'));
    }
  }
}

// Blocks read at once from several threads by positional, vectored and sequential reads: every
// request names its own block's token, which the object store checks.
TEST_F(PositionalReadTest, EveryBlockRequestCarriesItsOwnBlocksToken) {
  auto settings = ns.settings();
  settings.blockTokens = true;
  ns.setSettings(settings);
  ns.guardBlockObjects(*objects);
  auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"},
                          {"fs.wyke.vectored.read.min.seek.size", "100"}});
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/p", ctx);
  ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  objects->clearOperations();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      auto own = ctxOf(store);
      for (int round = 0; round < 6; ++round) {
        // Across the first and the second block boundary.
        const int64_t at = (t + round) % 2 == 0 ? 950 : 1950;
        std::string out(100, '\0');
        int64_t n = 0;
        stream->read(own, at, out.data(), 100, n);
        if (!own->isOk() || out != model.substr(static_cast<size_t>(at), 100)) wrong.fetch_add(1);
        own->clear();
        std::vector<std::string> buffers(3, std::string(20, '\0'));
        std::vector<RangePtr> ranges;
        for (int b = 0; b < 3; ++b) {
          ranges.push_back(std::make_shared<QvoPreadRange>(buffers[b].data(), 20, b * 1000 + 300 + t * 30));
        }
        std::vector<RangePtr> kept = ranges;
        int64_t total = 0;
        stream->read(own, ranges, total);
        if (!own->isOk()) wrong.fetch_add(1);
        for (const auto& r : kept) {
          if (std::string(r->getBuf(), 20) != model.substr(static_cast<size_t>(r->getOffset()), 20)) wrong.fetch_add(1);
        }
        own->clear();
      }
    });
  }
  stream->seek(ctx, 0);
  EXPECT_TRUE(readAll(*stream, ctx, 300) == model);
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);

  size_t blockRequests = 0;
  for (const auto& op : objects->operations()) {
    const std::string prefix = "blocks/.wykedata/";
    // Block reads carry the token; the probe that sets a block up does not.
    if (op.name != "GetObject" || op.key.compare(0, prefix.size(), prefix) != 0 ||
        op.key.find(".delta") != std::string::npos) {
      continue;
    }
    ++blockRequests;
    const std::string id = op.key.substr(prefix.size(), op.key.find('_', prefix.size()) - prefix.size());
    EXPECT_EQ(op.blockToken.rfind("pw-" + id + "-e", 0), 0u) << op.describe();
    EXPECT_LT(op.status, 300) << op.describe();
  }
  EXPECT_GT(blockRequests, 36u);
}

// Vectored reads of 24 groups each, one group in the delta slice (an upgrade), on eight threads
// beside positional and sequential reads of the same stream: every byte right, no deadlock.
TEST_F(PositionalReadTest, VectoredReadsOnManyThreadsBesideOtherReads) {
  auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"},
                          {"fs.wyke.vectored.read.min.seek.size", "100"}});
  auto ctx = ctxOf(store);
  auto stream = openStream(store, "/p", ctx);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      auto own = ctxOf(store);
      for (int round = 0; round < 5; ++round) {
        std::vector<std::string> buffers(24, std::string(5, '\0'));
        std::vector<RangePtr> ranges;
        for (int g = 0; g < 24; ++g) {
          ranges.push_back(std::make_shared<QvoPreadRange>(buffers[g].data(), 5, (g * 107 + t + round) % 2595));
        }
        std::vector<RangePtr> kept = ranges;
        int64_t total = 0;
        stream->read(own, ranges, total);
        if (!own->isOk() || total != 120) wrong.fetch_add(1);
        for (const auto& r : kept) {
          if (std::string(r->getBuf(), 5) != model.substr(static_cast<size_t>(r->getOffset()), 5)) wrong.fetch_add(1);
        }
        std::string out(64, '\0');
        int64_t n = 0;
        stream->read(own, (t * 211 + round * 13) % 2500, out.data(), 64, n);
        if (!own->isOk() || out != model.substr(static_cast<size_t>((t * 211 + round * 13) % 2500), 64)) {
          wrong.fetch_add(1);
        }
      }
    });
  }
  for (int round = 0; round < 3; ++round) {
    stream->seek(ctx, 0);
    EXPECT_TRUE(readAll(*stream, ctx, 300) == model) << "round " << round;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

class MendWykeVectoredRead : public PositionalReadTest {};

// A range of no bytes reads nothing wherever it lies, the end of the file included and on a
// read-only store too; the other ranges of the list are read.
TEST_F(MendWykeVectoredRead, AZeroLengthRangeReadsNothingAndTheOthersAreRead) {
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "asks the namespace");
    auto store = storeOfMode(readOnly);
    auto ctx = ctxOf(store);
    auto stream = openStream(store, "/p", ctx);
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    const std::vector<std::pair<int64_t, int64_t>> wanted = {{2600, 0}, {0, 10}, {1200, 0}, {1500, 20}, {2590, 10}};
    std::vector<std::string> buffers;
    std::vector<RangePtr> ranges;
    for (const auto& [offset, length] : wanted) buffers.emplace_back(static_cast<size_t>(length), 'x');
    for (size_t i = 0; i < wanted.size(); ++i) {
      ranges.push_back(std::make_shared<QvoPreadRange>(buffers[i].data(), wanted[i].second, wanted[i].first));
    }
    int64_t total = -5;
    stream->read(ctx, ranges, total);
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    EXPECT_EQ(total, 40);
    for (size_t i = 0; i < wanted.size(); ++i) {
      EXPECT_TRUE(buffers[i] == model.substr(static_cast<size_t>(wanted[i].first), static_cast<size_t>(wanted[i].second)))
          << wanted[i].first;
    }
    // Only ranges of no bytes: nothing read, nothing sent to the object store.
    objects->clearOperations();
    std::vector<RangePtr> empty = {std::make_shared<QvoPreadRange>(nullptr, 0, 2600),
                                   std::make_shared<QvoPreadRange>(nullptr, 0, 7)};
    total = -5;
    stream->read(ctx, empty, total);
    EXPECT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    EXPECT_EQ(total, 0);
    EXPECT_EQ(objects->countOperations("GetObject"), 0u);
  }
}

// Block tokens turned over by the service after the stream opened, the window from its answer.
class MendWykeStaleToken : public KnownBlocksTest {
 protected:
  void SetUp() override {
    auto settings = ns.settings();
    settings.blockTokens = true;
    ns.setSettings(settings);
    ns.guardBlockObjects(*objects);
    model = putFile("/t", {kFirst, 1000, 600});
  }

  // Reads `length` bytes at `at`, sequentially after a seek (inside the current block: a skip).
  std::string readAt(QvfsFileInputStream& stream, const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t at,
                     int64_t length) {
    stream.seek(ctx, at);
    std::string out(static_cast<size_t>(length), '\0');
    if (ctx->isOk()) stream.readFully(ctx, out.data(), length);
    return ctx->isOk() ? out : std::string();
  }
  std::string readBy(bool positional, QvfsFileInputStream& stream, const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                     int64_t at, int64_t length) {
    return positional ? pread(stream, ctx, at, length) : readAt(stream, ctx, at, length);
  }

  // Larger than what the first read reads ahead, so that a later read in it asks the store again.
  static constexpr uint64_t kFirst = 4 << 20;

  std::string model;
};

// A read refused for its token asks the namespace for fresh locations once and reads on, without
// the pause of a failed set-up: a sequential read inside a block and into the next one, and
// positional reads. A block whose refusal is not about its token (the namespace hands out the same
// token again) fails after one fresh answer; the retries stay within the read's budget.
TEST_F(MendWykeStaleToken, AReadRefusedForItsTokenAsksForFreshLocationsAndReadsOn) {
  auto store = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"}});
  for (bool positional : {false, true}) {
    SCOPED_TRACE(positional ? "positional" : "sequential");
    auto ctx = ctxOf(store);
    auto stream = openStream(store, "/t", ctx);
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    EXPECT_TRUE(readBy(positional, *stream, ctx, 100, 100) == model.substr(100, 100));
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    constexpr int64_t kEnd = kFirst;
    struct Step {
      const char* name;
      int64_t at, length;
    } steps[] = {{"same block", 3 << 20, 300}, {"into the next block", kEnd - 100, 600}, {"last block", kEnd + 1500, 100}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      ns.rotateBlockTokens();
      ns.clearLog();
      objects->clearOperations();
      pauses = 0;
      const std::string got = readBy(positional, *stream, ctx, step.at, step.length);
      EXPECT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
      ctx->clear();
      EXPECT_TRUE(got == model.substr(static_cast<size_t>(step.at), static_cast<size_t>(step.length)));
      EXPECT_EQ(locationRequests(), 1u);
      EXPECT_GE(blockReads().first, 1u) << "no read was refused";
      EXPECT_EQ(pauses, 0);
      // The set-up probes of a block carry its token, as its reads do.
      for (const auto& op : objects->operations()) {
        if (op.name == "GetObjectMeta" && op.key.rfind("blocks/.wykedata/", 0) == 0) {
          EXPECT_FALSE(op.blockToken.empty()) << op.key;
        }
      }
    }
  }

  // Refused whatever the token: one fresh answer with the same token, then the failure.
  for (bool positional : {false, true}) {
    SCOPED_TRACE(positional ? "positional, always refused" : "sequential, always refused");
    const std::string path = positional ? "/r1" : "/r2";
    putFile(path, {1000});
    auto ctx = ctxOf(store);
    auto stream = openStream(store, path, ctx);
    ns.clearLog();
    objects->clearOperations();
    objects->failOperation("GetObject", "data-bucket", blockKey(path, 0), 403, "AccessDenied", 1000);
    readBy(positional, *stream, ctx, 100, 100);
    EXPECT_FALSE(ctx->isOk());
    EXPECT_EQ(locationRequests(), 1u);
    const auto [refused, served] = blockReads();
    EXPECT_GE(refused, 2u);
    EXPECT_EQ(served, 0u);
  }

  // Tokens turned over again before every block read: the retries end with the budget (one here).
  auto tight = openStore({{"fs.wyke.randomwrite.sync.interval.millisecond", "-1"}, {"fs.wyke.input.read.max.retry", "1"}});
  for (bool positional : {false, true}) {
    SCOPED_TRACE(positional ? "positional, budget of one" : "sequential, budget of one");
    auto ctx = ctxOf(tight);
    auto stream = openStream(tight, "/t", ctx);
    ns.clearLog();
    objects->setBlockTokenCheck([this](const std::string&, const std::string&, const std::string&,
                                       const std::string&) -> std::optional<std::string> {
      ns.rotateBlockTokens();
      return std::string("Block token is stale");
    });
    readBy(positional, *stream, ctx, 100, 100);
    EXPECT_FALSE(ctx->isOk());
    EXPECT_EQ(locationRequests(), 1u);
    ns.guardBlockObjects(*objects);
  }
}

}  // namespace
