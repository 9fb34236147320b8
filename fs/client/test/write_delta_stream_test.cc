// The delta output stream and its block writer end to end against the fake namespace service and
// the fake object store: delta files are written with appends, positional writes, seeks and
// flushes; the ranges the service recorded, the delta block objects and the bytes read back
// through the read path are compared with a model of the file.
#include <gtest/gtest.h>

#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/io/qvfs_delta_block_writer.h"
#include "core/storage/qvfs_delta_block.h"
#include "write_stream_fixture.h"

namespace writestream {

using Range = std::pair<int64_t, int64_t>;  // file offset, bytes

// Adds three helpers to the write fixture: the ranges recorded for one generation, the key of a
// delta block's object, and a plain string that plays the file the stream should have produced.
class DeltaStreamTest : public OutputStreamTest {
 protected:
  // Keeps the order in which the service lists the ranges. The sequence test relies on it: entry i
  // of the result is checked against the object that deltaKey names with index i.
  std::vector<Range> rangesOf(const std::string& path, int64_t generation) const {
    std::vector<Range> out;
    for (const auto& r : ns.deltaRanges("ns1", path))
      if (r.generation == generation) out.emplace_back(r.fileOffset, r.numBytes);
    return out;
  }
  // The file must already exist in the namespace, because its id is dereferenced unchecked; create
  // a stream on the path first. File id 16385, generation 1 and index 0 give
  // blocks/.wykedata/16385.delta/1/0.
  std::string deltaKey(const std::string& path, int64_t generation, int index) const {
    return "blocks/.wykedata/" + std::to_string(*ns.fileId("ns1", path)) + ".delta/" + std::to_string(generation) +
           "/" + std::to_string(index);
  }
  // Writes `data` at `at` into the model of the file (holes read as zeros).
  static void place(std::string& model, int64_t at, const std::string& data) {
    // Growing first is required, since replace throws when it starts past the end. Ten bytes
    // placed at 100 in a model of 10 make it 110 long with zeros in 10 to 99, while three bytes
    // placed at 2 in a model of 9 leave its length alone.
    if (model.size() < static_cast<size_t>(at) + data.size()) model.resize(static_cast<size_t>(at) + data.size(), '\0');
    model.replace(static_cast<size_t>(at), data.size(), data);
  }
};

// ---------------------------------------------------------------------------------------------
// Block writer

TEST_F(DeltaStreamTest, BlockWriterNamesItsObjectByFileGenerationAndIndex) {
  struct Case {
    const char* location;  // nullptr: none
    int32_t index;
    const char* key;
  };
  auto backend = store->getQvfsStoreContext()->getBackendService();
  // A null and an empty location both put the object directly under the data prefix, a trailing
  // slash on the location is not doubled, and the index is written as a plain decimal without
  // padding.
  for (const Case& c : {Case{nullptr, 0, "blocks/16385.delta/3/0"}, Case{"", 1, "blocks/16385.delta/3/1"},
                        Case{"loc", 0, "blocks/loc/16385.delta/3/0"}, Case{"loc/", 0, "blocks/loc/16385.delta/3/0"},
                        Case{"loc", 10, "blocks/loc/16385.delta/3/10"}}) {
    SCOPED_TRACE(c.key);
    auto status = std::make_shared<QvfsFileStatus>();
    status->setFileId(16385);
    status->setDeltaGeneration(3);
    status->setBackendLocation(c.location ? sstr(c.location) : nullptr);
    auto info = std::make_shared<QvfsDeltaBlockInfo>();
    auto ctx = newCtx();
    QvfsDeltaBlockWriter writer(store->getQvfsStoreContext()->getConfig(), backend, status, c.index, info,
                                store->getQvfsStoreContext()->getQvfsHttpOptions(nullptr, false), sstr(""));
    // The bucket keeps the objects of the earlier cases, so the idle writer is checked against a
    // snapshot and not against an empty bucket.
    const auto before = objects->listKeys("data-bucket");
    writer.init(ctx);
    writer.flush(ctx);  // nothing written: nothing stored
    writer.close(ctx);
    ASSERT_TRUE(ctx->isOk()) << text(ctx);
    EXPECT_EQ(objects->listKeys("data-bucket"), before);
    const std::string five = bytes(5, 1), seven = bytes(7, 2);
    // The close above had no object to finish, so the same writer still accepts bytes. Both writes
    // go into one object, and the shared info already counts 5 + 7 = 12 before the close that
    // stores it.
    writer.write(ctx, five.data(), 5);
    writer.write(ctx, seven.data(), 7);
    ASSERT_TRUE(ctx->isOk()) << text(ctx);
    EXPECT_EQ(info->getNumBytes(), 12);
    EXPECT_EQ(writer.getTotal(), 12);
    writer.close(ctx);
    ASSERT_TRUE(ctx->isOk()) << text(ctx);
    EXPECT_EQ(objects->objectData("data-bucket", c.key).value_or("(none)"), five + seven);
  }
  // The static helper gives only the directory part for a file id and a generation, ending in a
  // slash so that the block index can follow directly.
  EXPECT_EQ(*QvfsDeltaBlockWriter::makeDeltaVosKey(sstr("7"), 12), "7.delta/12/");
}

TEST_F(DeltaStreamTest, BlockWriterRefusesALocationLeavingTheDataDirectory) {
  auto status = std::make_shared<QvfsFileStatus>();
  status->setFileId(5);
  status->setDeltaGeneration(1);
  status->setBackendLocation(sstr("../other"));
  auto info = std::make_shared<QvfsDeltaBlockInfo>();
  auto ctx = newCtx();
  QvfsDeltaBlockWriter writer(store->getQvfsStoreContext()->getConfig(),
                              store->getQvfsStoreContext()->getBackendService(), status, 0, info,
                              store->getQvfsStoreContext()->getQvfsHttpOptions(nullptr, false), sstr(""));
  // The status is looked at only after the write, so the test does not fix which of the two calls
  // refuses the location. What matters is that the refused bytes are neither counted in the info
  // nor stored.
  writer.init(ctx);
  writer.write(ctx, "abc", 3);
  EXPECT_EQ(ctx->getQvfsStatus()->code(), QVFS_INVALID_ARGUMENT) << text(ctx);
  EXPECT_EQ(info->getNumBytes(), 0);
  EXPECT_TRUE(objects->listKeys("data-bucket").empty());
}

// ---------------------------------------------------------------------------------------------
// Output stream: write sequences, what the service recorded, and the file read back

struct DeltaStep {
  enum Kind { kAppend, kWrite, kSeek, kFlush, kSync } kind;
  // Used by kWrite as the file offset and by kSeek as the target. An append ignores it and goes to
  // the current position.
  int64_t at = 0;
  int64_t bytes = 0;
};
struct DeltaSequence {
  const char* name;
  std::vector<DeltaStep> steps;
  std::vector<Range> ranges;  // of generation 1, in index order
  int64_t told;               // tell before close
  // In these sequences it equals the number of flush and sync steps: each makes one call, even
  // with nothing new to report. Blocks still open at close add none; their ranges reach the
  // service with the completion.
  size_t addBlocks;           // deltaAddBlock calls
};
// GoogleTest finds this by argument-dependent lookup and prints the sequence's name in failures in
// place of a raw dump of the struct.
void PrintTo(const DeltaSequence& s, std::ostream* os) { *os << s.name; }

class DeltaSequences : public DeltaStreamTest, public ::testing::WithParamInterface<DeltaSequence> {};

// Replays the steps on the stream and on the model. In OverwriteBehindAndPastTheEnd the flush
// reports {0, 9} and lowers the limit to 4, the write at 2 makes {2, 3}, and the seek to 20 ends
// that block. The next five bytes are cut into {20, 4} and {24, 1}, leaving the position at 25.
// Ranges may overlap, and the later one wins when the file is read.
TEST_P(DeltaSequences, RecordedAndReadBackAsWritten) {
  const auto& seq = GetParam();
  auto stream = create<QvfsDeltaFileOutputStreamImpl>("/d", 4, 32769);
  ASSERT_EQ(registered(), 1u);
  auto ctx = newCtx();
  std::string model;
  int64_t position = 0;
  int seed = 0;
  for (const auto& step : seq.steps) {
    // The seed advances at every step, so an overwrite is given different data from what it
    // replaces and a read that picks the older range can show up in the comparison.
    const std::string chunk = bytes(static_cast<size_t>(step.bytes), ++seed);
    switch (step.kind) {
      case DeltaStep::kAppend:
        stream->append(ctx, chunk.data(), step.bytes);
        place(model, position, chunk);
        // The position belongs to the stream and is not the end of the file: after a seek to 20 in
        // a file of 9 bytes, the append lands at 20.
        position += step.bytes;
        break;
      case DeltaStep::kWrite:
        stream->write(ctx, step.at, chunk.data(), step.bytes);
        place(model, step.at, chunk);
        // A positional write also moves the position to its own end, so writing 10 bytes at 100
        // makes tell answer 110.
        position = step.at + step.bytes;
        break;
      case DeltaStep::kSeek:
        stream->seek(ctx, step.at);
        position = step.at;
        break;
      case DeltaStep::kFlush:
        stream->flush(ctx);
        break;
      case DeltaStep::kSync:
        stream->sync(ctx);
        break;
    }
    ASSERT_TRUE(ctx->isOk()) << text(ctx);
  }
  int64_t told = -1;
  // Has to come before the close, because tell on a closed stream fails as not opened.
  stream->tell(ctx, told);
  EXPECT_EQ(told, seq.told);
  stream->close(ctx);
  ASSERT_TRUE(ctx->isOk()) << text(ctx);
  EXPECT_EQ(registered(), 0u);
  EXPECT_EQ(requests("deltaAddBlock"), seq.addBlocks);
  EXPECT_EQ(requests("deltaCompleteFile"), 1u);
  // The delta stream never falls back on the calls of the normal stream; even a sync is reported
  // through deltaAddBlock and not through fsyncFile.
  EXPECT_EQ(requests("addBlock") + requests("completeFile") + requests("fsyncFile"), 0u);
  EXPECT_EQ(rangesOf("/d", 1), seq.ranges);
  // A missing object counts as size 0, which cannot pass because every expected range holds at
  // least one byte.
  for (size_t i = 0; i < seq.ranges.size(); ++i)
    EXPECT_EQ(objects->objectData("data-bucket", deltaKey("/d", 1, static_cast<int>(i))).value_or("").size(),
              static_cast<size_t>(seq.ranges[i].second))
        << i;
  // No block token goes with the delta objects: the service hands out none for them.
  for (const auto& op : objects->operations()) {
    if (op.key.find(".delta/") != std::string::npos) {
      EXPECT_EQ(op.blockToken, "") << op.describe();
    }
  }
  EXPECT_TRUE(problems("/d", model).empty()) << ::testing::PrintToString(problems("/d", model));
  EXPECT_EQ(readBack("/d"), model);
}

// Block size 4: a delta block ends at a flush, a seek elsewhere or close; before the first flush
// reached the service it may take 16 GiB, afterwards the block size.
INSTANTIATE_TEST_SUITE_P(
    Blocks, DeltaSequences,
    ::testing::Values(
        DeltaSequence{"FlushFirstThenTenBytesCutAtTheBlockSize",
                      {{DeltaStep::kFlush}, {DeltaStep::kAppend, 0, 10}},
                      {{0, 4}, {4, 4}, {8, 2}},
                      10,
                      1},
        DeltaSequence{"UnflushedBlockIsNotCut", {{DeltaStep::kAppend, 0, 10}}, {{0, 10}}, 10, 0},
        DeltaSequence{"TwoPositionalWritesLeaveAHole",
                      {{DeltaStep::kWrite, 0, 10}, {DeltaStep::kWrite, 100, 10}},
                      {{0, 10}, {100, 10}},
                      110,
                      0},
        DeltaSequence{"SeekToThePositionKeepsTheBlock",
                      {{DeltaStep::kAppend, 0, 3}, {DeltaStep::kSeek, 3}, {DeltaStep::kAppend, 0, 3}},
                      {{0, 6}},
                      6,
                      0},
        DeltaSequence{"OverwriteBehindAndPastTheEnd",
                      {{DeltaStep::kAppend, 0, 9}, {DeltaStep::kFlush}, {DeltaStep::kWrite, 2, 3},
                       {DeltaStep::kSeek, 20}, {DeltaStep::kAppend, 0, 5}, {DeltaStep::kFlush}},
                      {{0, 9}, {2, 3}, {20, 4}, {24, 1}},
                      25,
                      2},
        DeltaSequence{"FlushesAndSyncsBetweenSmallAppends",
                      {{DeltaStep::kAppend, 0, 1}, {DeltaStep::kSync}, {DeltaStep::kAppend, 0, 2},
                       {DeltaStep::kFlush}, {DeltaStep::kFlush}, {DeltaStep::kAppend, 0, 3}},
                      {{0, 1}, {1, 2}, {3, 3}},
                      6,
                      3}),
    [](const ::testing::TestParamInfo<DeltaSequence>& info) { return std::string(info.param.name); });

// A flush before any write still calls the service, with an empty block list. That call matters
// later: once it has gone through, blocks are cut at the block size and no longer at the large
// first limit.
TEST_F(DeltaStreamTest, AFlushRightAfterOpenReportsNoBlocks) {
  auto stream = create<QvfsDeltaFileOutputStreamImpl>("/d", 4, 32769);
  auto ctx = newCtx();
  stream->flush(ctx);
  ASSERT_TRUE(ctx->isOk()) << text(ctx);
  auto calls = ns.logOfType(0, "deltaAddBlock");
  ASSERT_EQ(calls.size(), 1u);
  for (const auto& [k, v] : calls[0].parameters) {
    if (k == "deltaBlocks") {
      // The closing bracket tells a single entry from the list around it: the list's own name has
      // an s before the bracket and does not match.
      EXPECT_EQ(v.find("deltaBlock>"), std::string::npos) << v;
    } else if (k == "deltaGeneration") {
      EXPECT_EQ(v, "1");
    }
  }
  stream->close(ctx);
  ASSERT_TRUE(ctx->isOk()) << text(ctx);
  EXPECT_TRUE(problems("/d", "").empty()) << ::testing::PrintToString(problems("/d", ""));
}

// The first block's limit (16 GiB) shrunk to 16 KiB: 20 KiB of appends without a flush become
// blocks of 16 KiB and 4 KiB, for the normal and for the delta stream.
TEST_F(DeltaStreamTest, AppendsPastTheFirstBlockLimitStartASecondBlock) {
  // The appends of 1000 bytes do not line up with the limit of 16384. The seventeenth starts at
  // 16000, so 384 of its bytes finish the first block and 616 begin the second.
  constexpr int64_t kLimit = 16 << 10;
  const std::string data = bytes(20 << 10, 3);
  auto fill = [&](QvfsOutputStreamInter& stream) {
    auto ctx = newCtx();
    for (int64_t at = 0; at < static_cast<int64_t>(data.size()); at += 1000) {
      const int64_t n = std::min<int64_t>(1000, static_cast<int64_t>(data.size()) - at);
      stream.append(ctx, data.data() + at, n);
    }
    stream.close(ctx);
    EXPECT_TRUE(ctx->isOk()) << text(ctx);
  };
  // The block size of 1 MiB is larger than all the data, so only the lowered first block limit can
  // cause the cut. The limit is set before the first append.
  auto normal = create("/n", 1 << 20);
  normal->setFirstBlockLimit(kLimit);
  fill(*normal);
  const auto blocks = ns.blocks("ns1", "/n");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].numBytes, static_cast<uint64_t>(kLimit));
  EXPECT_EQ(blocks[1].numBytes, data.size() - kLimit);
  EXPECT_TRUE(problems("/n", data).empty()) << ::testing::PrintToString(problems("/n", data));

  auto delta = create<QvfsDeltaFileOutputStreamImpl>("/d", 1 << 20, 32769);
  delta->setFirstBlockLimit(kLimit);
  fill(*delta);
  EXPECT_EQ(rangesOf("/d", 1), (std::vector<Range>{{0, kLimit}, {kLimit, static_cast<int64_t>(data.size()) - kLimit}}));
  EXPECT_TRUE(problems("/d", data).empty()) << ::testing::PrintToString(problems("/d", data));
  EXPECT_EQ(readBack("/d"), data);
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(DeltaStreamTest, AFailedReportIsStickyAndCloseCompletesNothing) {
  auto stream = create<QvfsDeltaFileOutputStreamImpl>("/d", 4, 32769);
  auto ctx = newCtx();
  const std::string data = bytes(10, 4);
  stream->append(ctx, data.data(), 10);
  // Added after the append, so the bytes are accepted first and it is the report made by the flush
  // that fails.
  ns.addReplyFaults("deltaAddBlock", {NamespaceReplyFault::errCode(30005, "no+room")});
  stream->flush(ctx);
  ASSERT_FALSE(ctx->isOk());
  const int code = ctx->getErrCode();
  // Each later call gets a fresh context. Finding the same code there shows that the stream itself
  // remembers the failure.
  auto next = newCtx();
  stream->append(next, data.data(), 1);
  EXPECT_EQ(next->getErrCode(), code);
  auto closing = newCtx();
  stream->close(closing);
  EXPECT_EQ(closing->getErrCode(), code);
  EXPECT_EQ(requests("deltaCompleteFile"), 0u);
  // Although the file was not completed, the failed close still takes it out of lease renewal and
  // leaves the stream closed, which is why the second close below succeeds and tell is refused.
  EXPECT_EQ(registered(), 0u);
  auto again = newCtx();
  stream->close(again);  // a second close does nothing
  EXPECT_TRUE(again->isOk());
  EXPECT_EQ(stream->toString(), "QvfsOutputStream (not opened)");
  int64_t position = 0;
  stream->tell(again, position);
  EXPECT_NE(text(again).find("CloudFileOutputStreamImpl: stream is not opened."), std::string::npos) << text(again);
}

TEST_F(DeltaStreamTest, AFailedBlockUploadIsStickyAndCloseCompletesNothing) {
  auto stream = create<QvfsDeltaFileOutputStreamImpl>("/d", 4, 32769);
  auto ctx = newCtx();
  // The key can be built before anything is written because create has already given the file its
  // id; the first block of the stream is index 0 of generation 1.
  objects->failOperation("PutObject", "data-bucket", deltaKey("/d", 1, 0), 500, "InternalError", 10);
  const std::string data = bytes(10, 5);
  stream->append(ctx, data.data(), 10);
  stream->flush(ctx);
  ASSERT_FALSE(ctx->isOk());
  // The object is stored before its range is reported, so the service does not hear of a block
  // whose upload failed.
  EXPECT_EQ(requests("deltaAddBlock"), 0u);
  auto closing = newCtx();
  stream->close(closing);
  EXPECT_FALSE(closing->isOk());
  EXPECT_EQ(requests("deltaCompleteFile"), 0u);
  EXPECT_EQ(registered(), 0u);
}

TEST_F(DeltaStreamTest, CompletionAnsweredFalseFailsTheClose) {
  auto stream = create<QvfsDeltaFileOutputStreamImpl>("/d", 4, 32769);
  auto ctx = newCtx();
  stream->append(ctx, "abc", 3);
  // The call itself is answered, but with a negative result. The close must treat that as an I/O
  // error and still drop the lease.
  ns.addReplyFaults("deltaCompleteFile", {NamespaceReplyFault::replaceElement("result", "false")});
  stream->close(ctx);
  EXPECT_EQ(ctx->getQvfsStatus()->code(), QVFS_IO_ERROR);
  // Equal positions mean that the first "Failed" in the text is the start of this message, so no
  // other failure text comes before it.
  EXPECT_EQ(text(ctx).find("Failed to complete file "), text(ctx).find("Failed")) << text(ctx);
  EXPECT_NE(text(ctx).find("Failed to complete file "), std::string::npos) << text(ctx);
  EXPECT_EQ(registered(), 0u);
}

TEST_F(DeltaStreamTest, BadArgumentsAreRefusedWithoutSpoilingTheStream) {
  auto stream = create<QvfsDeltaFileOutputStreamImpl>("/d", 4, 32769);
  EXPECT_EQ(stream->toString(), "QvfsOutputStream for path /d");
  auto ctx = newCtx();
  // A null buffer is refused even for zero bytes, while a valid pointer with zero bytes is
  // accepted below. Unlike a failed upload or report, the refusal is not remembered by the stream,
  // so a new context is enough to go on and close normally.
  stream->append(ctx, nullptr, 0);
  EXPECT_EQ(ctx->getQvfsStatus()->code(), QVFS_INVALID_ARGUMENT);
  EXPECT_NE(text(ctx).find("Invalid parameter."), std::string::npos);
  ctx = newCtx();
  stream->append(ctx, "x", 0);  // no bytes: no block
  stream->close(ctx);
  ASSERT_TRUE(ctx->isOk()) << text(ctx);
  EXPECT_TRUE(ns.deltaRanges("ns1", "/d").empty());
  EXPECT_TRUE(problems("/d", "").empty()) << ::testing::PrintToString(problems("/d", ""));
}

// Leaving the inner scope destroys the open stream. The destructor ends the lease renewal but does
// not complete the file.
TEST_F(DeltaStreamTest, AStreamDestroyedUnclosedReleasesItsLease) {
  {
    auto stream = create<QvfsDeltaFileOutputStreamImpl>("/d", 4, 32769);
    EXPECT_EQ(registered(), 1u);
  }
  EXPECT_EQ(registered(), 0u);
  EXPECT_EQ(requests("deltaCompleteFile"), 0u);
}

// ---------------------------------------------------------------------------------------------
// Through the facade

// The random-write bit makes the service hand out a delta generation; appends to a delta file open
// the next one. Generation 3 is written over 1 and 2 and everything reads back as the model.
TEST_F(DeltaStreamTest, TheFacadeWritesEachGenerationThroughTheDeltaStream) {
  std::string model;
  struct Round {
    int32_t flag;
    int64_t at;  // -1: append at the end
    size_t bytes;
  };
  int seed = 10;
  // The later rounds open with flag 4, without the random-write bit, and still write deltas
  // because the file already has one. The ranges follow on from each other: 3000 bytes at 0, then
  // 700 at 3000, then 100 at 3700.
  for (const Round& r : {Round{32769, 0, 3000}, Round{4, -1, 700}, Round{4, -1, 100}}) {
    QvfsFileOutputStream stream;
    auto ctx = newCtx();
    stream.open(ctx, store, sstr("/g"), r.flag, 0644, false, 0, 4096, std::make_shared<QvoOperationOptions>(),
                sstr("u"));
    ASSERT_TRUE(ctx->isOk()) << text(ctx);
    const std::string data = bytes(r.bytes, ++seed);
    if (r.at >= 0) {
      stream.write(ctx, r.at, data.data(), static_cast<int64_t>(data.size()));
      place(model, r.at, data);
    } else {
      stream.append(ctx, data.data(), static_cast<int64_t>(data.size()));
      place(model, static_cast<int64_t>(model.size()), data);
    }
    stream.close(ctx);
    ASSERT_TRUE(ctx->isOk()) << text(ctx);
  }
  EXPECT_EQ(rangesOf("/g", 1), (std::vector<Range>{{0, 3000}}));
  EXPECT_EQ(rangesOf("/g", 2), (std::vector<Range>{{3000, 700}}));
  EXPECT_EQ(rangesOf("/g", 3), (std::vector<Range>{{3700, 100}}));
  // Block indexes start again at 0 in each generation, so the third generation's only object has
  // index 0.
  EXPECT_TRUE(objects->objectData("data-bucket", deltaKey("/g", 3, 0)));
  EXPECT_TRUE(problems("/g", model).empty()) << ::testing::PrintToString(problems("/g", model));
  EXPECT_EQ(readBack("/g"), model);
}

TEST_F(DeltaStreamTest, TheFacadeChoosesTheStreamByGeneration) {
  struct Case {
    const char* generation;  // as the service answers it
    int32_t flag;
    int code;
    const char* message;
  };
  // The generation in the service's reply is replaced to steer the choice: -1 makes the open fail,
  // 0 leads to the normal stream and 1 to the delta stream.
  for (const Case& c : {Case{"-1", 1, QVFS_INVALID_ARGUMENT, "Invalid generation -1"}, Case{"0", 1, 0, ""},
                        Case{"1", 32769, 0, ""}}) {
    SCOPED_TRACE(c.generation);
    const std::string path = std::string("/gen") + c.generation;
    // The request counts below are expected to be exactly 0 or 1, so calls logged by the previous
    // case must be cleared first.
    ns.clearLog();
    ns.addReplyFaults("createFile", {NamespaceReplyFault::replaceElement("deltaGeneration", c.generation)});
    QvfsFileOutputStream stream;
    auto ctx = newCtx();
    stream.open(ctx, store, sstr(path), c.flag, 0644, false, 0, 0, std::make_shared<QvoOperationOptions>(),
                sstr("u"));
    if (c.code != 0) {
      EXPECT_EQ(ctx->getQvfsStatus()->code(), c.code);
      EXPECT_NE(text(ctx).find(c.message), std::string::npos) << text(ctx);
      continue;
    }
    ASSERT_TRUE(ctx->isOk()) << text(ctx);
    stream.append(ctx, "hello", 5);
    stream.close(ctx);
    ASSERT_TRUE(ctx->isOk()) << text(ctx);
    const bool delta = c.flag & QvfsFileOutputStream::kRandomWrite;
    EXPECT_EQ(requests("deltaCompleteFile"), delta ? 1u : 0u);
    EXPECT_EQ(requests("completeFile"), delta ? 0u : 1u);
    EXPECT_TRUE(problems(path, "hello").empty()) << ::testing::PrintToString(problems(path, "hello"));
    EXPECT_EQ(readBack(path), "hello");
  }
}

TEST_F(DeltaStreamTest, WithDeltaEnabledEveryStreamTakesRandomWrites) {
  store = openStore({{"fs.wyke.delta.enable", "true"}});
  // The setting adds the random-write bit to the caller's flag. Flag 4 becomes 4 + 32768 = 32772,
  // which is refused for this new path, while flag 0 opens a stream that accepts writes at any
  // offset.
  for (int32_t flag : {4, 0}) {
    QvfsFileOutputStream stream;
    auto ctx = newCtx();
    stream.open(ctx, store, sstr("/r"), flag, 0644, false, 0, 0, std::make_shared<QvoOperationOptions>(), sstr("u"));
    if (flag == 4) {
      EXPECT_EQ(ctx->getQvfsStatus()->code(), QVFS_INVALID_ARGUMENT);
      EXPECT_NE(text(ctx).find("Invalid flag.32772"), std::string::npos) << text(ctx);
      continue;
    }
    ASSERT_TRUE(ctx->isOk()) << text(ctx);
    // The write leaves the position at 15, the seek takes it back to 0 and the append ends at 5.
    // Bytes 5 to 9 are never written and must read as zeros.
    stream.write(ctx, 10, "world", 5);
    stream.seek(ctx, 0);
    stream.append(ctx, "hello", 5);
    int64_t position = -1;
    stream.tell(ctx, position);
    EXPECT_EQ(position, 5);
    stream.close(ctx);
    ASSERT_TRUE(ctx->isOk()) << text(ctx);
  }
  // The hole is built with a count because a string literal would end at its first zero byte.
  const std::string model = std::string("hello") + std::string(5, '\0') + "world";
  EXPECT_TRUE(problems("/r", model).empty()) << ::testing::PrintToString(problems("/r", model));
  EXPECT_EQ(readBack("/r"), model);
}

}  // namespace writestream
