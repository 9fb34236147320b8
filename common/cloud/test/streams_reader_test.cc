// The object reader facade against the fake object store in both dialects: the end-of-file
// contract, and every byte of sequential, positional and seek-then-read reads equal to the object,
// with read-ahead in each of its forms and off, also when the store resets, cuts short or delays
// replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/io/qvdc_common_reader.h"
#include "core/io/qvdc_prefetcher.h"
#include "core/io/qvdc_reader.h"
#include "helpers/streams_test_support.h"

using namespace rest_test;
using namespace streams_test;
using qvo::testing::FakeFault;

namespace {

// ---- end of file

enum class EofOp { kRead, kPread, kReadFully, kSeek };

// One row of the table. Every row first seeks to start and then makes a single call, so offset
// matters just to pread and seek, and length to the calls that take a buffer.
struct EofCase {
  const char* name;
  int64_t start;  // position seeked to first
  EofOp op;
  int64_t offset;  // pread offset or seek target
  int64_t length;
  // The value -1 stands for the end of the file, 0 for a read that asked for nothing, and 77 for a
  // call refused before it wrote its count.
  int64_t count;  // expected count (read, pread); ignored otherwise
  int32_t code;
  const char* message;
  int64_t tellAfter;
  // An empty string has a second effect: the test then also demands that the call sent no GET.
  std::string bytes;  // expected bytes at the start of the buffer
};

class StreamsEofTest : public ::testing::TestWithParam<QvdcObjectType> {};

TEST_P(StreamsEofTest, EndOfFileContract) {
  enableMetrics();
  RestStore store(GetParam());
  // With 1000 bytes the last valid index is 999, so the rows can sit right before, on and just
  // after the end: 999, 1000 and 1001.
  const std::string data = objectBytes(1000);
  store.fake().putObject("bkt", "eof", data);
  const std::vector<EofCase> cases = {
      {"read at the end", 1000, EofOp::kRead, 0, 10, -1, 0, "", 1000, ""},
      {"read of 0 at the end", 1000, EofOp::kRead, 0, 0, 0, 0, "", 1000, ""},
      {"read crossing the end", 990, EofOp::kRead, 0, 20, 10, 0, "", 1000, data.substr(990)},
      {"read of the last byte", 999, EofOp::kRead, 0, 1, 1, 0, "", 1000, data.substr(999)},
      {"negative length", 10, EofOp::kRead, 0, -1, 77, 4120, "invalid length", 10, ""},
      {"pread at the end", 5, EofOp::kPread, 1000, 10, -1, 0, "", 5, ""},
      {"pread past the end", 5, EofOp::kPread, 1500, 10, -1, 0, "", 5, ""},
      {"pread crossing the end", 5, EofOp::kPread, 995, 10, 5, 0, "", 5, data.substr(995)},
      {"pread ending at the end", 5, EofOp::kPread, 900, 100, 100, 0, "", 5, data.substr(900)},
      {"pread ending one past the end", 5, EofOp::kPread, 900, 101, 100, 0, "", 5, data.substr(900)},
      {"pread at a negative offset", 5, EofOp::kPread, -1, 10, 77, 4120, "invalid offset", 5, ""},
      {"seek to the length", 5, EofOp::kSeek, 1000, 0, 0, 0, "", 1000, ""},
      {"seek one past the length", 5, EofOp::kSeek, 1001, 0, 0, 4126, "seek EOF", 5, ""},
      {"seek to -1", 5, EofOp::kSeek, -1, 0, 0, 4120, "invalid offset", 5, ""},
      {"read fully, short", 990, EofOp::kReadFully, 0, 20, 0, 4126, "read EOF", 1000, data.substr(990)},
      {"read fully at the end", 1000, EofOp::kReadFully, 0, 1, 0, 4126, "read EOF", 1000, ""},
      {"read fully of 0 at the end", 1000, EofOp::kReadFully, 0, 0, 0, 0, "", 1000, ""},
      {"read fully, exact", 900, EofOp::kReadFully, 0, 100, 0, 0, "", 1000, data.substr(900)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A reader per row keeps the position and any data read ahead by one row from reaching the
    // next.
    auto reader = openReader(store, "eof", storeConfig(GetParam()));
    auto ctx = streamCtx();
    reader->seek(ctx, c.start);
    ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
    // Opening and the first seek come before this point, so the GET count below covers nothing but
    // the call under test.
    store.fake().server().clearJournal();
    // The row with length -1 gets an empty buffer. Without the clamp, -1 cast to size_t would be a
    // huge size and the string constructor would throw before the reader was reached.
    std::string buffer(static_cast<size_t>(std::max<int64_t>(c.length, 0)), '\0');
    // The start value 77 is one no successful row expects, so finding it afterwards shows that a
    // refused call left the caller's count alone.
    int64_t count = 77;
    switch (c.op) {
      case EofOp::kRead:
        reader->read(ctx, c.length, buffer.data(), count);
        break;
      case EofOp::kPread:
        reader->pread(ctx, c.offset, c.length, buffer.data(), count);
        break;
      case EofOp::kReadFully:
        // There is no count here, so a short object shows up as an error. The bytes that did exist
        // are still delivered: 20 asked at 990 gives 10 bytes, code 4126 and position 1000.
        reader->readFully(ctx, c.length, buffer.data());
        break;
      case EofOp::kSeek:
        reader->seek(ctx, c.offset);
        break;
    }
    EXPECT_EQ(ctx->getErrCode(), c.code) << ctxText(ctx);
    if (c.code != 0) {
      EXPECT_EQ(*ctx->getErrMsg(), c.message);
    }
    // Seek and readFully never receive count, so it would still hold 77 for them.
    if (c.op == EofOp::kRead || c.op == EofOp::kPread) {
      EXPECT_EQ(count, c.count);
    }
    // A pread leaves the position at its start value of 5, whatever range it covers, and so does a
    // refused seek. A short readFully does move it, up to the end.
    EXPECT_EQ(reader->tell(ctx), c.tellAfter);
    EXPECT_EQ(buffer.substr(0, c.bytes.size()), c.bytes);
    // Nothing past the end, and nothing at all for what needs no bytes.
    if (c.bytes.empty()) {
      EXPECT_EQ(store.fake().server().countRequests("GET"), 0u);
    }
    reader->close(ctx);
  }
}

// The next read after a read that crossed the end reports the end.
TEST_P(StreamsEofTest, AReadAfterTheEndReportsTheEndAgain) {
  enableMetrics();
  RestStore store(GetParam());
  const std::string data = objectBytes(300);
  store.fake().putObject("bkt", "again", data);
  auto reader = openReader(store, "again", storeConfig(GetParam()));
  auto ctx = streamCtx();
  // The same buffer serves all three reads, so its valid part must be copied to all before the
  // next call overwrites it.
  std::string buffer(200, '\0'), all;
  int64_t count = 0;
  reader->read(ctx, 200, buffer.data(), count);
  ASSERT_EQ(count, 200) << ctxText(ctx);
  all += buffer.substr(0, 200);
  // The object has 300 bytes and 200 are consumed, so this read of 200 comes back with 100 and no
  // error. The end is reported by the following call.
  reader->read(ctx, 200, buffer.data(), count);
  ASSERT_EQ(count, 100) << ctxText(ctx);
  all += buffer.substr(0, 100);
  reader->read(ctx, 200, buffer.data(), count);
  // The end is signalled through the count alone; the context stays ok, so a caller that checks
  // just the context would miss it.
  EXPECT_EQ(count, -1);
  EXPECT_TRUE(ctx->isOk()) << ctxText(ctx);
  EXPECT_EQ(all, data);
  EXPECT_EQ(reader->getFileLength(ctx), 300);
  reader->close(ctx);
}

// A failed sequential read reports 1000 with the failure's text; a failed direct positional read
// keeps the request's own code. Neither moves the position.
TEST_P(StreamsEofTest, FailuresKeepTheirTextAndTheSequentialPathReports1000) {
  enableMetrics();
  RestStore store(GetParam());
  store.fake().putObject("bkt", "denied", objectBytes(5000));
  auto reader = openReader(store, "denied", storeConfig(GetParam()));
  // Thirty identical refusals are queued so that repeated or read-ahead requests do not use them
  // up and reach real data; the positional read further down needs some of them too.
  store.fake().server().addFaults(
      "GET", "/", std::vector<FakeFault>(30, store.fake().errorFault(403, "AccessDenied", "no reading today")));
  auto ctx = streamCtx();
  std::string buffer(1000, '\0');
  int64_t count = 0;
  reader->read(ctx, 1000, buffer.data(), count);
  EXPECT_EQ(ctx->getErrCode(), 1000) << ctxText(ctx);
  EXPECT_NE(ctxText(ctx).find("no reading today"), std::string::npos) << ctxText(ctx);
  // A failure gives the same -1 as the end of the file, so callers have to look at the context
  // first to tell the two apart.
  EXPECT_EQ(count, -1);
  EXPECT_EQ(reader->tell(ctx), 0);
  // The first context already carries code 1000, so a new one is needed to see which code the
  // positional read sets by itself.
  auto direct = streamCtx();
  reader->pread(direct, 100, 1000, buffer.data(), count);
  EXPECT_FALSE(direct->isOk());
  EXPECT_NE(direct->getErrCode(), 1000) << ctxText(direct);
  EXPECT_NE(ctxText(direct).find("no reading today"), std::string::npos) << ctxText(direct);
  EXPECT_EQ(reader->tell(direct), 0);
  reader->close(ctx);
}

// The reader itself refuses a positional read past its length (the facade clips before it).
TEST_P(StreamsEofTest, TheReaderRefusesAPositionalReadPastItsLength) {
  enableMetrics();
  RestStore store(GetParam());
  const std::string data = objectBytes(4000);
  store.fake().putObject("bkt", "direct", data);
  // Built directly instead of through openReader, so no facade shortens the range and the length
  // check of the inner reader is what answers.
  auto reader = std::make_shared<QvdcCommonReader>(store.options(), storeConfig(GetParam()),
                                                   std::make_shared<std::string>("direct-stream"));
  auto ctx = streamCtx("direct-stream");
  reader->init(ctx, objectPath(GetParam(), "direct"), 4000, false);
  // The range 3990 to 4990 runs past the known 4000 bytes, yet the length returned stays 4000.
  EXPECT_EQ(reader->updateFileSizeIfNeed(ctx, 3990, 1000), 4000);
  std::string buffer(1001, '\0');
  // 3000 + 1001 = 4001 is one byte too many for a length of 4000. The buffer has room for it, so
  // the refusal depends on the object's length alone.
  reader->pread(ctx, 3000, 1001, buffer.data());
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(*ctx->getErrMsg(), "Request length exceeds file length");
  EXPECT_EQ(store.fake().server().countRequests("GET"), 0u);
  // A fresh context drops the 1001 error, which would otherwise make the isOk check below fail.
  // The next range, 3000 + 1000 = 4000, ends exactly at the length and must pass.
  ctx = streamCtx("direct-stream");
  reader->pread(ctx, 3000, 1000, buffer.data());
  ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
  EXPECT_EQ(buffer.substr(0, 1000), data.substr(3000));
  reader->close(nullptr);  // needs no context
}

// The columnar profile sends positional reads through read-ahead by default (whole aligned
// blocks); the default profile sends exactly the range asked for.
TEST_P(StreamsEofTest, TheReadProfileDecidesWherePositionalReadsGo) {
  enableMetrics();
  RestStore store(GetParam());
  const std::string data = objectBytes(3 * 1048576);
  store.fake().putObject("bkt", "prof", data);
  for (bool columnar : {false, true}) {
    SCOPED_TRACE(columnar ? "columnar" : "default");
    QvdcReader::Options o;
    o.httpOptions = store.options();
    o.storeConfig = storeConfig(GetParam());
    o.path = objectPath(GetParam(), "prof");
    o.fileLength = static_cast<int64_t>(data.size());
    // The id given to the reader here is the same text as the one given to its context below; the
    // two profiles use different ids.
    o.uuid = std::make_shared<std::string>(columnar ? "prof-c" : "prof-d");
    o.isColumnar = columnar;
    auto reader = std::make_shared<QvdcReader>(std::move(o));
    auto ctx = streamCtx(columnar ? "prof-c" : "prof-d");
    reader->init(ctx);
    // Whatever init requested is dropped, so the count of one GET for the default profile is the
    // pread's own.
    store.fake().server().clearJournal();
    std::string buffer(1000, '\0');
    int64_t count = 0;
    reader->pread(ctx, 1048576 + 1000, 1000, buffer.data(), count);
    ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
    EXPECT_EQ(buffer, data.substr(1048576 + 1000, 1000));
    // HTTP ranges include their last byte, so 1000 bytes from 1049576 end at 1050575, which is why
    // 1999 and not 2000 is added.
    const std::string exact = "bytes=" + std::to_string(1048576 + 1000) + "-" + std::to_string(1048576 + 1999);
    if (columnar) {
      // Read-ahead may send several GETs of sizes set elsewhere, so the test checks no more than
      // that the last one was not the exact range. The bytes were already compared above.
      EXPECT_NE(store.lastHeader("GET", "Range"), exact);
    } else {
      EXPECT_EQ(store.lastHeader("GET", "Range"), exact);
      EXPECT_EQ(store.fake().server().countRequests("GET"), 1u);
    }
    reader->close(ctx);
  }
}

// Runs each test of the suite once per dialect, with the dialect's name as the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Dialects, StreamsEofTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(dialectName(info.param)); });

// ---- bytes read equal the object

enum class ReadAhead { kDynamic, kFixed, kOff, kCoroutine };

// The result becomes part of a gtest name, so a new mode needs its own case here with a name made
// of letters, digits or underscores.
const char* readAheadName(ReadAhead r) {
  switch (r) {
    case ReadAhead::kDynamic:
      return "dynamic";
    case ReadAhead::kFixed:
      return "fixed";
    case ReadAhead::kOff:
      return "off";
    case ReadAhead::kCoroutine:
      return "coroutine";
  }
  return "?";
}

// Small blocks so that a few MiB make many prefetches.
std::map<std::string, std::string> readAheadSettings(ReadAhead r) {
  // Equal minimum and maximum pin the download block to 256 KiB. The test object of 3158073 bytes
  // then spans 13 blocks, the last holding just 12345 bytes.
  std::map<std::string, std::string> s = {{"read.readahead.download.block.size.min", "262144"},
                                          {"read.readahead.download.block.size.max", "262144"},
                                          {"read.readahead.prefetch.size.min", "262144"},
                                          {"read.readahead.prefetch.size.max", "1048576"},
                                          {"read.buffer.size", "262144"}};
  // Dynamic and coroutine modes keep the default prefetcher and get identical settings here; what
  // sets coroutine apart is the store option set in SetUp.
  if (r == ReadAhead::kFixed || r == ReadAhead::kOff) s["read.readahead.prefetcher.version"] = "fixed_block";
  // Off is the fixed-block prefetcher with no buffers to fill, not the absence of a prefetcher;
  // the delayed-prefetch test relies on one being there in this mode too.
  if (r == ReadAhead::kOff) s["read.readahead.max.buffer.count"] = "0";
  return s;
}

class StreamsBytesTest : public ::testing::TestWithParam<std::tuple<QvdcObjectType, ReadAhead>> {
 protected:
  void SetUp() override {
    enableMetrics();
    store_ = std::make_unique<RestStore>(dialect());
    // This switch lives in the store's options and not in the reader settings, so it has to be set
    // before a test opens its reader.
    if (readAhead() == ReadAhead::kCoroutine) store_->options()->setDownloadAsyncEnable(true);
    data_ = objectBytes(kSize, 7);
    store_->fake().putObject("bkt", "obj", data_);
  }
  QvdcObjectType dialect() const { return std::get<0>(GetParam()); }
  ReadAhead readAhead() const { return std::get<1>(GetParam()); }
  std::shared_ptr<QvdcReader> open(std::map<std::string, std::string> extra = {}) {
    auto settings = readAheadSettings(readAhead());
    // Map insert keeps existing keys, so extra can add settings but cannot override those from
    // readAheadSettings.
    settings.insert(extra.begin(), extra.end());
    return openReader(*store_, "obj", storeConfig(dialect(), settings));
  }
  // Reads from the current position to the end in chunks of `chunk` bytes.
  std::string readToEnd(QvdcReader& reader, int64_t chunk, const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
    std::string out, buffer(static_cast<size_t>(chunk), '\0');
    for (;;) {
      int64_t count = 0;
      reader.read(ctx, chunk, buffer.data(), count);
      if (!ctx->isOk() || count < 0) break;
      out.append(buffer.data(), static_cast<size_t>(count));
    }
    return out;
  }

  // The 12345 bytes beyond 3 MiB keep the object from ending on a block boundary, so the last
  // block is partial.
  static constexpr int64_t kSize = 3 * 1048576 + 12345;
  std::unique_ptr<RestStore> store_;
  std::string data_;
};

TEST_P(StreamsBytesTest, SequentialReadsInAnyChunkSize) {
  // The sizes relate differently to the 262144-byte block: 4096 divides it 64 times, 100003
  // straddles its borders, 1048576 covers four, and kSize + 10 asks for more than the object in
  // one call.
  for (int64_t chunk : {int64_t{4096}, int64_t{100003}, int64_t{1048576}, kSize + 10}) {
    SCOPED_TRACE(chunk);
    auto reader = open();
    auto ctx = streamCtx();
    std::string got = readToEnd(*reader, chunk, ctx);
    ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
    // Comparing inside EXPECT_TRUE keeps gtest from printing two strings of 3 MiB when they
    // differ; the sizes are printed instead.
    EXPECT_TRUE(got == data_) << "sizes " << got.size() << " and " << data_.size();
    EXPECT_EQ(reader->tell(ctx), kSize);
    reader->close(ctx);
  }
}

TEST_P(StreamsBytesTest, PositionalAndSeekThenReadAtRandomPlaces) {
  for (const char* preadAhead : {"false", "true"}) {
    SCOPED_TRACE(std::string("pread through read-ahead: ") + preadAhead);
    auto reader = open({{"read.readahead.pread.enable", preadAhead}});
    auto ctx = streamCtx();
    // The fixed seed is set anew for each setting, so both passes visit the same 40 places and a
    // failure can be repeated.
    std::mt19937_64 rng(42);
    for (int i = 0; i < 40; ++i) {
      // The offset stays below kSize, so at least one byte is always available and -1 is never a
      // right answer here.
      const int64_t offset = static_cast<int64_t>(rng() % kSize);
      const int64_t length = 1 + static_cast<int64_t>(rng() % 300000);
      // Near the end the count shrinks: at kSize - 100 a request for 300000 bytes must return 100.
      const int64_t expected = std::min(length, kSize - offset);
      std::string buffer(static_cast<size_t>(length), '\0');
      int64_t count = 0;
      // Even rounds use pread and odd ones seek and read on the same reader, so the two paths
      // alternate and any state they share is exercised between jumps.
      if (i % 2 == 0) {
        reader->pread(ctx, offset, length, buffer.data(), count);
      } else {
        reader->seek(ctx, offset);
        reader->read(ctx, length, buffer.data(), count);
        EXPECT_EQ(reader->tell(ctx), offset + expected);
      }
      ASSERT_TRUE(ctx->isOk()) << ctxText(ctx) << " at " << offset << "+" << length;
      ASSERT_EQ(count, expected);
      ASSERT_TRUE(buffer.compare(0, static_cast<size_t>(expected), data_, static_cast<size_t>(offset),
                                 static_cast<size_t>(expected)) == 0)
          << "wrong bytes at " << offset << "+" << length;
    }
    reader->close(ctx);
  }
}

// A fault in the middle of the transfers ends in the right bytes (read again) or a clear failure,
// never in wrong bytes reported as read.
TEST_P(StreamsBytesTest, FaultsEndInTheRightBytesOrAClearFailure) {
  struct Case {
    const char* name;
    std::vector<FakeFault> faults;
  };
  const std::vector<Case> cases = {
      {"reset mid-range", {FakeFault::resetMidBody(1000), FakeFault::pass(), FakeFault::resetMidBody(70000)}},
      {"short answers", {FakeFault::truncateBody(5000), FakeFault::pass(), FakeFault::truncateBody(1)}},
      {"reset before the reply", {FakeFault::resetBeforeReply(), FakeFault::resetBeforeReply()}},
      {"server errors", FakeFault::statuses({500, 503})},
      {"delays", {FakeFault::delayed(std::chrono::milliseconds(200)), FakeFault::pass(),
                  FakeFault::delayed(std::chrono::milliseconds(300))}},
      {"wrong length announced", {FakeFault::wrongContentLength(10)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool positional : {false, true}) {
      SCOPED_TRACE(positional ? "positional" : "sequential");
      // The reader is opened before the faults are queued, so opening cannot consume them and they
      // are left for the transfers.
      auto reader = open();
      auto ctx = streamCtx();
      store_->fake().server().clearFaults();
      store_->fake().server().addFaults("GET", "/", c.faults);
      std::string got;
      if (positional) {
        got.assign(static_cast<size_t>(kSize), '\0');
        // An odd piece size keeps the pieces off the block borders. The object takes five of them,
        // the last with 358069 bytes.
        const int64_t piece = 700001;
        for (int64_t off = 0; off < kSize && ctx->isOk(); off += piece) {
          int64_t count = 0;
          // The last call asks for 700001 bytes though 358069 remain in got. This stays within the
          // buffer because pread clips at the object's length.
          reader->pread(ctx, off, piece, got.data() + off, count);
          if (ctx->isOk()) {
            ASSERT_EQ(count, std::min(piece, kSize - off));
          }
        }
      } else {
        got = readToEnd(*reader, 500000, ctx);
      }
      // Both outcomes are accepted, as whether a fault is overcome depends on the mode. After a
      // failure got may be incomplete, so it is compared on success alone.
      if (ctx->isOk()) {
        EXPECT_TRUE(got == data_) << "success with wrong bytes";
      } else {
        EXPECT_NE(ctx->getErrCode(), 0);
        ASSERT_TRUE(ctx->getErrMsg() && !ctx->getErrMsg()->empty());
      }
      // Fewer pending faults than were queued proves that at least one was served; otherwise the
      // case would pass without testing anything.
      EXPECT_LT(store_->fake().server().pendingFaults(), c.faults.size()) << "no fault was met";
      reader->close(ctx);
      // The store is shared by all cases of this test, so leftover faults must not hit the next
      // reader.
      store_->fake().server().clearFaults();
    }
  }
}

// Prefetches held back past the reader's wait for them: the read fetches again and gets the right
// bytes, or fails clearly (code 1000 with the failure's text), never wrong bytes.
TEST_P(StreamsBytesTest, APrefetchDelayedPastItsWaitIsReadAgain) {
  auto reader = open();
  // The wait can be set just on the prefetcher, which is reached through the facade's inner
  // reader. The cast gives null for another reader type, and the assertion below then stops the
  // test.
  auto common = std::dynamic_pointer_cast<QvdcCommonReader>(reader->getImpl()->getReader());
  ASSERT_TRUE(common && common->getPrefetcher());
  // A wait of 50 ms against replies held for 600 ms makes a prefetch that meets a delay outlast
  // its wait by far.
  common->getPrefetcher()->setTaskWait(std::chrono::milliseconds(50));
  auto ctx = streamCtx();
  // The first 300000 bytes, more than one 262144-byte block, are read before the delays are
  // queued, so the reader is already under way when replies slow down.
  std::string first(300000, '\0');
  int64_t count = 0;
  reader->read(ctx, 300000, first.data(), count);
  ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
  store_->fake().server().addFaults("GET", "/",
                                    std::vector<FakeFault>(6, FakeFault::delayed(std::chrono::milliseconds(600))));
  std::string got = first + readToEnd(*reader, 300000, ctx);
  if (ctx->isOk()) {
    EXPECT_TRUE(got == data_) << "success with wrong bytes";
  } else {
    // Every read here is sequential, so 1000 is the one failure code allowed, unlike in the fault
    // test above, which also reads by position.
    EXPECT_EQ(ctx->getErrCode(), 1000) << ctxText(ctx);
  }
  reader->close(ctx);
  store_->fake().server().clearFaults();
}

// Two dialects times four modes give eight runs of each test, named by the dialect, an underscore
// and the mode.
INSTANTIATE_TEST_SUITE_P(
    Modes, StreamsBytesTest,
    ::testing::Combine(::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                       ::testing::Values(ReadAhead::kDynamic, ReadAhead::kFixed, ReadAhead::kOff,
                                         ReadAhead::kCoroutine)),
    [](const auto& info) {
      return std::string(dialectName(std::get<0>(info.param))) + "_" + readAheadName(std::get<1>(info.param));
    });

}  // namespace
