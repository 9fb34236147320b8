// Dynamic-block read-ahead over a synthetic file: the parameter record, the download splitter, the
// prefetch-size adaptation, and that every byte the caller gets equals the file through each
// fall-back (evicted blobs, failed downloads, no memory, other streams pushing data out).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/qvcom_preread_controller.h"
#include "core/qvcom_preread_controller_dynamic_block_impl.h"
#include "core/qvcom_preread_controller_fixed_block_impl.h"
#include "core/qvo_cached_blob_manager.h"
#include "core/qvo_file_cache_manager.h"
#include "core/qvo_handle_ctx.h"
#include "helpers/readahead_test_util.h"
#include "testing/synthetic_read_source.h"

using qvo::testing::RecordingPrefetchMetrics;
using qvo::testing::SyntheticReadSource;
using readahead_test::expectedBytes;
using readahead_test::makeSource;
using Dynamic = QvcomPrereadControllerDynamicBlockImpl;
using Runtime = Dynamic::Runtime;
using Param = Runtime::Param;
using Range = QvcomRange<long long>;
using Kind = SyntheticReadSource::Kind;

namespace {

constexpr int64_t MiB = 1048576;

// Each call builds a separate manager, so tests share no blobs by accident. Streams compete for
// room only when a test hands the same pointer to several runtimes, and the capacity then decides
// how soon they push each other's data out.
std::shared_ptr<QvoCachedBlobManager> privateBlobManager(int64_t capacity) {
  return std::make_shared<QvoCachedBlobManager>(capacity, std::nullopt, true, 16777216);
}

// Every runtime built here reads the same file name, so two runtimes that differ only in id are
// two streams over one file. The default id is enough for tests with a single stream; tests that
// share a blob manager between streams pass distinct ids.
std::shared_ptr<Runtime> makeRuntime(const std::shared_ptr<SyntheticReadSource>& source, int64_t fileSize,
                                     const Param& param, std::shared_ptr<QvoCachedBlobManager> blobs,
                                     std::shared_ptr<QvcomPrefetchMetrics> metrics = nullptr,
                                     const std::string& id = "stream") {
  return std::make_shared<Runtime>(source, std::make_shared<std::string>("file"), fileSize, param, metrics,
                                   std::make_shared<std::string>(id), std::move(blobs));
}

// The result is true only when the context ends without an error and all bytes equal the file, so
// a false result alone does not tell a failed read from a wrong one. Callers that care pass code,
// which is filled in either way.
bool readMatches(Runtime& runtime, int64_t offset, int64_t length, int32_t* code = nullptr) {
  // A fresh context per read keeps the error of one read out of the next, since a read given a
  // context that already holds an error leaves that error in place.
  auto ctx = std::make_shared<QvoHandleCtx>();
  // The buffer starts out filled with a fixed byte instead of zeros, so a stretch the read reports
  // as served but never wrote shows up as a mismatch.
  std::string got(static_cast<size_t>(length), '\x5a');
  runtime.read(ctx, offset, length, got.data());
  if (code) *code = ctx->getErrCode();
  return ctx->isOk() && got == expectedBytes(offset, length);
}

// ---- parameters ----

TEST(DynamicParamTest, EmptyMapGivesTheDefaults) {
  auto defaults = Dynamic::getDefaultOptions();
  // The whole map is compared, so an option added to the record fails here until it is listed with
  // its default. The text form matters too: floating-point values carry six decimals, flags are 1
  // or 0, and the stampede mode is a word.
  EXPECT_EQ(defaults, (Dynamic::Options{{"cacheCapacityOverhead", "0.100000"},
                                         {"cleanFullyAccessed", "1"},
                                         {"secondChanceCapacity", "16777216"},
                                         {"downloadSplits", "1"},
                                         {"minDownloadBlock", "1048576"},
                                         {"maxDownloadBlock", "4194304"},
                                         {"forceSplitDownloadByAlign", "-1"},
                                         {"minPrefetchSize", "1048576"},
                                         {"maxPrefetchSize", "268435456"},
                                         {"increaseRate", "2.000000"},
                                         {"decreaseRate", "4.000000"},
                                         {"coldStart", "1"},
                                         {"seekIgnoreRange", "2097152"},
                                         {"avoidStampede", "unrecoverable"},
                                         {"giveupPrefetchOnMemoryFull", "1"},
                                         {"minPrefetchDistance", "0"},
                                         {"triggerDistanceWrtPrefetchSize", "0.100000"},
                                         {"enableCleaner", "1"},
                                         {"idleTimeInSeconds", "120"}}));
  // Parsing an empty map must end at the same values as the published defaults, which keeps the
  // two sources of defaults from drifting apart.
  EXPECT_EQ(Param(Dynamic::Options{}).toOption(), defaults);
}

// The values set here differ from the defaults, so a field lost on the way out or back would
// return as its default and be noticed. 0.25 and 1.5 are exact in binary and fit in six decimals,
// so printing and parsing them loses nothing.
TEST(DynamicParamTest, ToOptionRoundTrips) {
  Param p;
  p.cacheCapacityOverhead = 0.25f;
  p.cleanFullyAccessed = false;
  p.downloadSplits = 3;
  p.forceSplitDownloadByAlign = 65536;
  p.increaseRate = 1.5;
  p.coldStart = false;
  p.avoidStampede = Param::RECOVERABLE;
  p.minPrefetchDistance = 12345;
  p.idleTimeInSeconds = 7;
  Param back(p.toOption());
  EXPECT_EQ(back.toOption(), p.toOption());
  EXPECT_EQ(back.avoidStampede, Param::RECOVERABLE);
  EXPECT_EQ(back.forceSplitDownloadByAlign, 65536);
  // The text form is a brace followed by name:value pairs closed by commas. The comma is part of
  // the searched text, so a longer word that merely starts with recoverable would not match.
  auto line = p.toString();
  EXPECT_EQ(line.front(), '{');
  EXPECT_NE(line.find("avoidStampede:recoverable,"), std::string::npos);
}

// One row: the options as the caller would write them, and a predicate over the record parsed from
// them. A row can therefore check one field, two related ones or the whole record.
struct ParamCase {
  const char* name;
  Dynamic::Options options;
  std::function<bool(const Param&)> check;
};

class DynamicParamTableTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(DynamicParamTableTest, ValuesAreReadAsTheirType) { EXPECT_TRUE(GetParam().check(Param(GetParam().options))); }

// A minimum above its maximum is lowered to it: 8 MiB against 4 MiB gives 4 MiB for both. Flags
// are read as numbers and are true when nonzero, so the word true has no digits, reads as 0 and
// means false, while 2 means true. Numbers skip leading blanks and stop at the first character
// that does not fit, and 99999999999 is held at INT32_MAX. Stampede words must match in case, and
// Off falls back to the default.
INSTANTIATE_TEST_SUITE_P(
    Table, DynamicParamTableTest,
    ::testing::Values(
        ParamCase{"MinPrefetchAboveMaxIsRepaired",
                  {{"minPrefetchSize", "8388608"}, {"maxPrefetchSize", "4194304"}},
                  [](const Param& p) { return p.minPrefetchSize == 4194304 && p.maxPrefetchSize == 4194304; }},
        ParamCase{"MinDownloadAboveMaxIsRepaired",
                  {{"minDownloadBlock", "8388608"}},
                  [](const Param& p) { return p.minDownloadBlock == 4194304; }},
        ParamCase{"ColdStartZero", {{"coldStart", "0"}}, [](const Param& p) { return !p.coldStart; }},
        ParamCase{"ColdStartWordFalse", {{"coldStart", "false"}}, [](const Param& p) { return !p.coldStart; }},
        ParamCase{"ColdStartWordTrueIsFalse", {{"coldStart", "true"}}, [](const Param& p) { return !p.coldStart; }},
        ParamCase{"ColdStartTwoIsTrue", {{"coldStart", "2"}}, [](const Param& p) { return p.coldStart; }},
        ParamCase{"StampedeCaseSensitive", {{"avoidStampede", "Off"}},
                  [](const Param& p) { return p.avoidStampede == Param::UNRECOVERABLE; }},
        ParamCase{"StampedeDigitOne", {{"avoidStampede", "1"}},
                  [](const Param& p) { return p.avoidStampede == Param::RECOVERABLE; }},
        ParamCase{"StampedeOff", {{"avoidStampede", "off"}},
                  [](const Param& p) { return p.avoidStampede == Param::OFF; }},
        ParamCase{"ForceSplitZero", {{"forceSplitDownloadByAlign", "0"}},
                  [](const Param& p) { return p.forceSplitDownloadByAlign == 0; }},
        ParamCase{"NumberThenWords", {{"seekIgnoreRange", " 4096 bytes"}},
                  [](const Param& p) { return p.seekIgnoreRange == 4096; }},
        ParamCase{"NotANumberIsZero", {{"downloadSplits", "many"}}, [](const Param& p) { return p.downloadSplits == 0; }},
        ParamCase{"Beyond32BitsIsTheLimit", {{"secondChanceCapacity", "99999999999"}},
                  [](const Param& p) { return p.secondChanceCapacity == INT32_MAX; }},
        ParamCase{"UnknownKeysIgnored", {{"version", "dynamic_block"}, {"bufferSize", "5"}},
                  [](const Param& p) { return p.toOption() == Param().toOption(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// 524288 is below the default minimum of 1048576, so lowering the maximum has to pull the minimum
// down with it or the pair would be out of order. The stampede code 7 matches no mode and must
// still give a printable name.
TEST(DynamicParamTest, SetMaxPrefetchSizeLowersTheMinimumToo) {
  Param p;
  p.setMaxPrefetchSize(524288);
  EXPECT_EQ(p.maxPrefetchSize, 524288);
  EXPECT_EQ(p.minPrefetchSize, 524288);
  EXPECT_EQ(Param::AvoidStampedeType_toString(7), "unknown");
}

// ---- download splitter ----

struct SplitCase {
  const char* name;
  // With 1 the range is cut only where it exceeds the largest block; with more, it is first shared
  // out evenly if the shares are large enough; 0 behaves like 1 in the rows below.
  int32_t splits;
  int64_t length;               // bytes from offset 0, with pieces of 1 KiB to 4 KiB
  std::vector<int64_t> pieces;  // piece lengths
};

class DynamicSplitTest : public ::testing::TestWithParam<SplitCase> {};

// The limits are set to 1 KiB and 4 KiB so that the rows can use small lengths. Only the planning
// is exercised: the splitter is called directly and nothing is read through the runtime.
TEST_P(DynamicSplitTest, LargeRangesAreCutFromTheEndMidRangesIntoEqualPieces) {
  const auto& c = GetParam();
  Param p;
  p.downloadSplits = c.splits;
  p.minDownloadBlock = 1024;
  p.maxDownloadBlock = 4096;
  auto source = makeSource(64 * MiB);
  auto runtime = makeRuntime(source, 64 * MiB, p, privateBlobManager(1LL << 40));
  auto pieces = runtime->splitDownloadRange(Range(0, c.length));
  std::vector<int64_t> lengths;
  long long at = 0;
  for (const auto& r : pieces) {
    // Each piece must start where the one before it ended, beginning at 0. Together with the
    // comparison of the lengths this rules out gaps and overlaps, which the lengths alone would
    // not show.
    EXPECT_EQ(r.begin, at) << "pieces must follow each other";
    at = r.end;
    lengths.push_back(r.length());
  }
  EXPECT_EQ(lengths, c.pieces);
}

// With one split, 10240 gives a full 4096 from the end and leaves 6144, which is above the maximum
// but below twice that, so it is halved into 3072 and 3072. An odd rest of 5121 becomes 2561 and
// 2560. With two splits 3073 / 2 is 1536 and the last piece takes 1537. With four splits 3072 / 4
// is 768, below the minimum, so pieces of 1024 are cut from the start; 1536 would leave only 512
// after such a cut and stays whole.
INSTANTIATE_TEST_SUITE_P(
    Table, DynamicSplitTest,
    ::testing::Values(SplitCase{"ThreeBlocksWhole", 1, 3072, {3072}},
                      SplitCase{"TenIsThreeThreeFour", 1, 10240, {3072, 3072, 4096}},
                      SplitCase{"NineIsHalvesThenFull", 1, 9216, {2560, 2560, 4096}},
                      SplitCase{"OddRestUpperHalfSmaller", 1, 9217, {2561, 2560, 4096}},
                      SplitCase{"SixteenIsFourFull", 1, 16384, {4096, 4096, 4096, 4096}},
                      SplitCase{"MaxWhole", 1, 4096, {4096}},
                      SplitCase{"BelowMinWhole", 1, 512, {512}},
                      SplitCase{"TwoSplitsEqualHalves", 2, 5120, {2560, 2560}},
                      SplitCase{"TwoSplitsLastTakesRest", 2, 3073, {1536, 1537}},
                      SplitCase{"FourSplitsSmallCutFromStart", 4, 3072, {1024, 1024, 1024}},
                      SplitCase{"FourSplitsSmallRestWhole", 4, 1536, {1536}},
                      SplitCase{"ZeroSplitsAlwaysFromTheEnd", 0, 5120, {2560, 2560}},
                      SplitCase{"ZeroSplitsSmall", 0, 512, {512}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same rule at the default limits of 1 MiB and 4 MiB: 4 MiB comes off the end of 10 MiB and
// the remaining 6 MiB is halved. A range of 3 MiB is within one block and is not cut.
TEST(DynamicSplitTest, DefaultsCutTenMiBIntoThreeThreeFour) {
  auto source = makeSource(64 * MiB);
  auto runtime = makeRuntime(source, 64 * MiB, Param(), privateBlobManager(1LL << 40));
  EXPECT_EQ(runtime->splitDownloadRange(Range(0, 10 * MiB)),
            (std::list<Range>{Range(0, 3 * MiB), Range(3 * MiB, 6 * MiB), Range(6 * MiB, 10 * MiB)}));
  EXPECT_EQ(runtime->splitDownloadRange(Range(0, 3 * MiB)), (std::list<Range>{Range(0, 3 * MiB)}));
}

TEST(DynamicPlanTest, OnlyAlignedMissingPiecesAreFetched) {
  Param p;
  auto source = makeSource(64 * MiB);
  auto runtime = makeRuntime(source, 64 * MiB, p, privateBlobManager(1LL << 40));
  ASSERT_TRUE(readMatches(*runtime, 2 * MiB + 10, 100));  // fetches [2 MiB, 3 MiB)
  // The planner takes the exclusive lock as an argument, and one lock spans both calls, so the
  // cached ranges cannot change between the two plans.
  auto lock = runtime->getFileCacheManager()->acquireExclusive();
  auto pieces = runtime->calculateOptimizedFetchTasks(lock, Range(MiB + 5, 4 * MiB - 5));
  // [1, 2) and [3, 4) MiB are missing; the 1 MiB gap between them is within the merge gap.
  ASSERT_EQ(pieces.size(), 1u);
  // The request is first widened to whole MiB, from [1 MiB + 5, 4 MiB - 5) to [1, 4) MiB. The
  // merged piece therefore covers the cached middle MiB again, in exchange for one download
  // instead of two.
  EXPECT_EQ(pieces.front(), Range(MiB, 4 * MiB));
  // A range that lies wholly in what was already fetched yields an empty plan, so a caller has to
  // accept having nothing to download.
  EXPECT_TRUE(runtime->calculateOptimizedFetchTasks(lock, Range(2 * MiB, 3 * MiB)).empty());
}

// The range is widened from [100, 2 MiB - 100) to [0, 2 MiB) and cut at each multiple of 512 KiB.
// The ordinary splitter would leave 2 MiB in one piece, as it is below the 4 MiB maximum, so four
// pieces prove that the forced alignment took over.
TEST(DynamicPlanTest, ForcedAlignmentReplacesTheSplitter) {
  Param p;
  p.forceSplitDownloadByAlign = 512 * 1024;
  auto source = makeSource(64 * MiB);
  auto runtime = makeRuntime(source, 64 * MiB, p, privateBlobManager(1LL << 40));
  auto lock = runtime->getFileCacheManager()->acquireExclusive();
  auto pieces = runtime->calculateOptimizedFetchTasks(lock, Range(100, 2 * MiB - 100));
  EXPECT_EQ(pieces, (std::list<Range>{Range(0, MiB / 2), Range(MiB / 2, MiB), Range(MiB, 3 * MiB / 2),
                                      Range(3 * MiB / 2, 2 * MiB)}));
}

// ---- prefetch size ----

TEST(DynamicSizeTest, SequentialRunsGrowTheSizeAndSeeksQuarterIt) {
  Param p;
  auto source = makeSource(256 * MiB);
  auto runtime = makeRuntime(source, 256 * MiB, p, privateBlobManager(1LL << 40));
  std::vector<int64_t> sizes;
  for (int64_t i = 0; i < 8; ++i) {
    ASSERT_TRUE(readMatches(*runtime, i * MiB, MiB));
    sizes.push_back(runtime->getPrefetchSize() / MiB);
  }
  // A cold start keeps the size at 0 for the first read, which cannot yet show a pattern. After
  // that the size doubles when the run reaches 2, 4 and 8 MiB, so growth follows the amount read
  // in sequence, not the number of reads alone.
  EXPECT_EQ(sizes, (std::vector<int64_t>{0, 2, 2, 4, 4, 4, 4, 8}));
  // 1 MiB before the previous begin is still contiguous; 3 MiB before it is a seek.
  ASSERT_TRUE(readMatches(*runtime, 6 * MiB, MiB));
  EXPECT_EQ(runtime->getPrefetchSize(), 8 * MiB);
  ASSERT_TRUE(readMatches(*runtime, 3 * MiB, MiB));
  // The step from 6 MiB back to 3 MiB exceeds the 2 MiB that seekIgnoreRange forgives, so the size
  // is divided by decreaseRate: 8 MiB / 4 is 2 MiB.
  EXPECT_EQ(runtime->getPrefetchSize(), 2 * MiB);
  // Another quartering would give 512 KiB, which is below the 1 MiB minimum. With a cold start the
  // size then drops to 0, which turns read-ahead off until a new run forms.
  ASSERT_TRUE(readMatches(*runtime, 100 * MiB, MiB));
  EXPECT_EQ(runtime->getPrefetchSize(), 0);
}

// Without a cold start the minimum is both the starting size and the floor: the far jump to 40 MiB
// leaves the size at 1 MiB, where a cold stream would stand at 0.
TEST(DynamicSizeTest, WarmStartNeverDropsBelowTheMinimum) {
  Param p;
  p.coldStart = false;
  auto source = makeSource(64 * MiB);
  auto runtime = makeRuntime(source, 64 * MiB, p, privateBlobManager(1LL << 40));
  EXPECT_EQ(runtime->getPrefetchSize(), MiB);
  ASSERT_TRUE(readMatches(*runtime, 40 * MiB, 100));
  EXPECT_EQ(runtime->getPrefetchSize(), MiB);
}

// ---- access patterns ----

TEST(DynamicPatternTest, SequentialReadsArePrefetchedAhead) {
  Param p;
  const int64_t size = 48 * MiB;
  auto source = makeSource(size);
  auto metrics = std::make_shared<RecordingPrefetchMetrics>();
  auto runtime = makeRuntime(source, size, p, privateBlobManager(1LL << 40), metrics);
  bool ahead = false;
  for (int64_t off = 0; off < size; off += 256 * 1024) {
    ASSERT_TRUE(readMatches(*runtime, off, 256 * 1024)) << off;
    // A download made for the read itself starts at or before the block that holds it, so one
    // starting 2 MiB or more past the reader can only be read-ahead.
    for (const auto& r : source->requests(Kind::TASK)) ahead = ahead || r.offset >= off + 2 * MiB;
  }
  EXPECT_TRUE(ahead) << "nothing was downloaded ahead of the reader";
  // Neither fall-back was used, so the bytes of all the reads came out of blobs filled by download
  // tasks.
  EXPECT_TRUE(source->requests(Kind::FETCH).empty());
  EXPECT_TRUE(source->requests(Kind::BUFFER_FETCH).empty());
  // Each byte of the file was downloaded once.
  int64_t downloaded = 0;
  for (const auto& r : source->requests(Kind::TASK)) downloaded += r.length;
  // The reads above matched over the whole file, so no byte was skipped, and a total equal to the
  // file size then leaves no room for one fetched twice. The file is a whole number of MiB, so
  // alignment adds nothing at the end.
  EXPECT_EQ(downloaded, size);
  auto satisfied = metrics->updates("tarvosdk_prefetch_satisfied_request_count").size();
  EXPECT_GT(satisfied, 150u);  // of 192 reads: all but those that started a download
  source->drain();
}

TEST(DynamicPatternTest, RandomReadsFetchOnlyWhatTheyRead) {
  Param p;
  const int64_t size = 256 * MiB;
  auto source = makeSource(size);
  auto runtime = makeRuntime(source, size, p, privateBlobManager(1LL << 40));
  // The seed is fixed, so a failure comes back with the same offsets on the next run.
  std::mt19937_64 rng(3);
  int64_t last = 0;
  for (int i = 0; i < 60; ++i) {
    int64_t off;
    // Offsets within 4 MiB of the previous one are drawn again. That is well outside the 2 MiB
    // seekIgnoreRange, so no two reads in a row can be taken for a sequence and start read-ahead.
    do {
      off = static_cast<int64_t>(rng() % static_cast<uint64_t>(size - MiB));
    } while (off > last - 4 * MiB && off < last + 4 * MiB);
    last = off;
    const auto before = source->requests().size();
    ASSERT_TRUE(readMatches(*runtime, off, 64 * 1024));
    auto all = source->requests();
    // These are the 1 MiB blocks the read touches. A 64 KiB read at 5 MiB - 32 KiB crosses a
    // border and gives [4, 6) MiB, and requests made since the count above must stay inside that.
    const Range aligned(off / MiB * MiB, (off + 64 * 1024 + MiB - 1) / MiB * MiB);
    for (size_t k = before; k < all.size(); ++k) {
      EXPECT_EQ(all[k].kind, Kind::TASK);
      EXPECT_GE(all[k].offset, aligned.begin);
      EXPECT_LE(all[k].offset + all[k].length, aligned.end);
    }
    EXPECT_EQ(runtime->getPrefetchSize(), 0);
  }
  source->drain();
}

// ---- faults ----

struct FaultCase {
  const char* name;
  bool evictAfterFill;
  // Called with the kind, offset and length of a request; true makes that request fail. A null
  // function lets all of them succeed.
  std::function<bool(Kind, int64_t, int64_t)> fault;
  // Checked after the reads, so that a row cannot pass merely because its fault never struck and
  // the intended fall-back was never taken.
  Kind servedBy;  // a kind of request that must have happened
};

class DynamicFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DynamicFaultTest, EveryByteEqualsTheSource) {
  const auto& c = GetParam();
  Param p;
  // The size is a multiple of neither the block nor the read length. After 81 full reads of 300
  // KiB the last one asks for 276 KiB and 777 bytes, which takes each fall-back through a short
  // end of file.
  const int64_t size = 24 * MiB + 777;
  auto source = makeSource(size);
  source->setEvictAfterFill(c.evictAfterFill);
  source->setFault(c.fault);
  auto runtime = makeRuntime(source, size, p, privateBlobManager(1LL << 40));
  for (int64_t off = 0; off < size; off += 300 * 1024) {
    ASSERT_TRUE(readMatches(*runtime, off, std::min<int64_t>(300 * 1024, size - off))) << off;
  }
  EXPECT_FALSE(source->requests(c.servedBy).empty());
  source->drain();
}

// The fall-backs run in the order download task, synchronous fetch into a blob, uncached fetch,
// and each row blocks a different part of that chain. The second row fails only tasks that start
// in MiB 1, 4, 7 and so on, so good and failed blobs alternate within one stream. In the last row
// downloads succeed but their blobs are evicted and the synchronous fetch fails, which leaves the
// uncached one.
INSTANTIATE_TEST_SUITE_P(
    Table, DynamicFaultTest,
    ::testing::Values(
        FaultCase{"EvictedBlobsAreFetchedAgain", true, nullptr, Kind::BUFFER_FETCH},
        FaultCase{"FailedDownloadsRetrySynchronously", false,
                  [](Kind k, int64_t off, int64_t) { return k == Kind::TASK && (off / MiB) % 3 == 1; },
                  Kind::BUFFER_FETCH},
        FaultCase{"EveryCachedPathFailsUncachedReadServes", false,
                  [](Kind k, int64_t, int64_t) { return k != Kind::FETCH; }, Kind::FETCH},
        FaultCase{"EvictedAndSyncFailing", true, [](Kind k, int64_t, int64_t) { return k == Kind::BUFFER_FETCH; },
                  Kind::FETCH}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DynamicFaultTest, FailureOfEveryPathReachesTheCaller) {
  auto source = makeSource(8 * MiB);
  source->setFault([](Kind, int64_t, int64_t) { return true; });
  auto runtime = makeRuntime(source, 8 * MiB, Param(), privateBlobManager(1LL << 40));
  int32_t code = 0;
  EXPECT_FALSE(readMatches(*runtime, 0, 1000, &code));
  // The code is checked as well because wrong bytes would also make the comparison fail. 2000 is a
  // failure for which the fall-backs are still tried, so the caller sees it only once they have
  // failed too.
  EXPECT_EQ(code, 2000);
  source->drain();
}

TEST(DynamicFaultTest, NoRoomInTheBlobCacheReadsUncached) {
  auto source = makeSource(8 * MiB);
  auto metrics = std::make_shared<RecordingPrefetchMetrics>();
  // The whole cache is 64 KiB, smaller than the 1 MiB minimum download block, so no blob for this
  // read can fit. The read must then bypass the cache with one fetch and start no task.
  auto runtime = makeRuntime(source, 8 * MiB, Param(), privateBlobManager(64 * 1024), metrics);
  ASSERT_TRUE(readMatches(*runtime, 100, 128 * 1024));
  EXPECT_TRUE(source->requests(Kind::TASK).empty());
  EXPECT_EQ(source->requests(Kind::FETCH).size(), 1u);
  auto fallback = metrics->updates("tarvosdk_prefetch_fallback_mem_insufficient_count");
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].value, 2);
  EXPECT_EQ(metrics->updates("tarvosdk_prefetch_fallback_nocache_count").size(), 1u);
}

// Two streams share a small blob cache and push each other's data out.
struct StampedeCase {
  const char* name;
  const char* setting;
  // Whether at least one of the two streams ends with a smaller maxPrefetchSize than it was
  // configured with.
  bool maxLowered;
};

class DynamicStampedeTest : public ::testing::TestWithParam<StampedeCase> {};

TEST_P(DynamicStampedeTest, StreamsThatLoseDataBackOff) {
  // Without giving up on a full cache, every fetch makes room by discarding the other stream's data.
  Param p(Dynamic::Options{{"avoidStampede", GetParam().setting}, {"giveupPrefetchOnMemoryFull", "0"},
                          {"maxPrefetchSize", "16777216"}});
  const int64_t size = 64 * MiB;
  auto source = makeSource(size);
  // 12 MiB for both streams is less than the 16 MiB that one of them may prefetch, so they are
  // bound to collide once their sizes have grown.
  auto blobs = privateBlobManager(12 * MiB);
  auto a = makeRuntime(source, size, p, blobs, nullptr, "a");
  auto b = makeRuntime(source, size, p, blobs, nullptr, "b");
  // Stream a walks forward from the start while b walks backward from the end, and both cover the
  // whole file. The 512 KiB steps back are within seekIgnoreRange, so b also counts as sequential
  // and its prefetch size can grow.
  for (int64_t off = 0; off < size; off += 512 * 1024) {
    ASSERT_TRUE(readMatches(*a, off, 512 * 1024)) << off;
    ASSERT_TRUE(readMatches(*b, size - off - 512 * 1024, 512 * 1024)) << off;
  }
  // A stream lowers the maximum in its own parameters and p keeps the configured value to compare
  // with. Either stream will do, because which one loses its data depends on timing.
  const bool lowered = a->getParam().maxPrefetchSize < p.maxPrefetchSize ||
                       b->getParam().maxPrefetchSize < p.maxPrefetchSize;
  EXPECT_EQ(lowered, GetParam().maxLowered);
  source->drain();
}

// Only the unrecoverable mode must leave a lowered maximum at the end of the run. The other two
// must finish with the configured one, and the reads have to return the right bytes in all three.
INSTANTIATE_TEST_SUITE_P(Table, DynamicStampedeTest,
                         ::testing::Values(StampedeCase{"Unrecoverable", "unrecoverable", true},
                                           StampedeCase{"Recoverable", "recoverable", false},
                                           StampedeCase{"Off", "off", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DynamicConcurrencyTest, ManyStreamsOverOneSmallCacheReadTheRightBytes) {
  const int64_t size = 40 * MiB + 4321;
  auto source = makeSource(size, 6);
  source->setEvictAfterFill(false);
  auto blobs = privateBlobManager(24 * MiB);
  // Threads count their failures here and the total is checked after the join, since a fatal
  // assertion inside the lambda would only leave that lambda and not end the test.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop changes it while threads start. The source
    // and the blob manager are captured by reference and stay alive until the join below.
    threads.emplace_back([&, t] {
      auto runtime = makeRuntime(source, size, Param(), blobs, nullptr, "s" + std::to_string(t));
      // Each thread has its own repeatable sequence of offsets and lengths. The interleaving of
      // the threads still varies from run to run.
      std::mt19937_64 rng(static_cast<uint64_t>(t) + 11);
      int64_t off = static_cast<int64_t>(rng() % static_cast<uint64_t>(size));
      for (int i = 0; i < 60; ++i) {
        // About one read in six jumps to a random place and the others continue where the last one
        // ended, so streams keep building up read-ahead and abandoning it.
        if (rng() % 6 == 0) off = static_cast<int64_t>(rng() % static_cast<uint64_t>(size));
        // Lengths run from 1 byte to 700 KiB and are capped at the end of the file. The offset
        // stays below the file size, because the line after the read wraps it to 0 at the end, so
        // the capped length is at least 1.
        int64_t len = std::min<int64_t>(static_cast<int64_t>(rng() % (700 * 1024)) + 1, size - off);
        if (!readMatches(*runtime, off, len)) failures++;
        off = off + len >= size ? 0 : off + len;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  source->drain();
}

// ---- metric names and amounts ----

// Every counter and summary the dynamic read-ahead writes, through its fall-backs, is one the
// metrics service registers: a name it does not know is dropped there without a word.
TEST(MendReadaheadMetrics, EveryNameWrittenIsRegistered) {
  // One recorder collects from all the scenarios below, so the checks at the end see the union of
  // the names written on the different paths.
  auto metrics = std::make_shared<RecordingPrefetchMetrics>();
  {  // sequential reads served ahead
    const int64_t size = 16 * MiB;
    auto source = makeSource(size);
    auto runtime = makeRuntime(source, size, Param(), privateBlobManager(1LL << 40), metrics);
    for (int64_t off = 0; off < size; off += 256 * 1024) ASSERT_TRUE(readMatches(*runtime, off, 256 * 1024)) << off;
    source->drain();
  }
  {  // no room in the blob cache: uncached reads, and read-ahead given up on a full cache
    const int64_t size = 16 * MiB;
    auto source = makeSource(size);
    auto runtime = makeRuntime(source, size, Param(), privateBlobManager(3 * MiB), metrics);
    // The read covers parts of five 1 MiB blocks while the cache holds three, so it cannot be
    // served wholly from blobs.
    ASSERT_TRUE(readMatches(*runtime, 100, 4 * MiB));
    for (int64_t off = 4 * MiB; off < size; off += 256 * 1024) ASSERT_TRUE(readMatches(*runtime, off, 256 * 1024));
    source->drain();
  }
  {  // downloads refused: synchronous fetches
    const int64_t size = 8 * MiB;
    auto source = makeSource(size);
    // Download tasks are turned away when they are submitted, instead of failing later, which
    // sends the reads to the synchronous fetch.
    source->setRefuseTasks(true);
    auto runtime = makeRuntime(source, size, Param(), privateBlobManager(1LL << 40), metrics);
    for (int64_t off = 0; off < size; off += MiB) ASSERT_TRUE(readMatches(*runtime, off, 300 * 1024));
    source->drain();
  }
  {  // two streams pushing each other's data out of a small cache
    // With giving up on a full cache switched off, prefetching evicts the other stream's blobs
    // instead of stopping, which reaches the counters for lost data.
    Param p(Dynamic::Options{{"avoidStampede", "unrecoverable"}, {"giveupPrefetchOnMemoryFull", "0"},
                             {"maxPrefetchSize", "16777216"}});
    const int64_t size = 32 * MiB;
    auto source = makeSource(size);
    auto blobs = privateBlobManager(12 * MiB);
    auto a = makeRuntime(source, size, p, blobs, metrics, "a");
    auto b = makeRuntime(source, size, p, blobs, metrics, "b");
    for (int64_t off = 0; off < size; off += 512 * 1024) {
      ASSERT_TRUE(readMatches(*a, off, 512 * 1024)) << off;
      ASSERT_TRUE(readMatches(*b, size - off - 512 * 1024, 512 * 1024)) << off;
    }
    source->drain();
  }
  const auto updates = metrics->updates();
  const auto written = readahead_test::namesOf(updates);
  // The last check would pass on an empty recording. Requiring one name from each of these paths
  // first shows that the scenarios really reached them.
  for (const char* covered : {"tarvosdk_prefetch_read_total_bytes", "tarvosdk_prefetch_satisfied_request_count",
                              "tarvosdk_prefetch_fallback_nocache_count", "tarvosdk_prefetch_async_fetch_bytes",
                              "tarvosdk_prefetch_sync_fetch_count", "tarvosdk_stream_read_total_count"}) {
    EXPECT_EQ(written.count(covered), 1u) << covered << " was not written: the scenarios miss its path";
  }
  EXPECT_EQ(readahead_test::unregisteredNames(updates), std::set<std::string>{});
}

// A read of more than 2 GiB is counted with its whole length. The source fails every request, so
// the caller's buffer is only reserved address space that nothing may touch.
TEST(MendReadaheadMetrics, ReadsPast2GiBAreCountedWhole) {
  // 3 GiB is 3221225472, past INT32_MAX. A count narrowed to 32 bits would come out as
  // -1073741824, so an int anywhere on the way to the metric is noticed. The file is 1 MiB longer,
  // which keeps the range valid.
  const int64_t length = 3 * 1024 * MiB;
  auto source = makeSource(length + MiB);
  source->setFault([](Kind, int64_t, int64_t) { return true; });
  auto metrics = std::make_shared<RecordingPrefetchMetrics>();
  auto runtime = makeRuntime(source, length + MiB, Param(), privateBlobManager(64 * 1024), metrics);
  // PROT_NONE makes a stray access to the buffer crash at once, and MAP_NORESERVE avoids setting
  // aside 3 GiB of swap for pages that stay untouched.
  void* region = ::mmap(nullptr, static_cast<size_t>(length), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  auto ctx = std::make_shared<QvoHandleCtx>();
  runtime->read(ctx, 0, length, static_cast<char*>(region));
  ::munmap(region, static_cast<size_t>(length));
  EXPECT_EQ(ctx->getErrCode(), 2000);
  for (const char* name : {"tarvosdk_prefetch_read_total_bytes", "tarvosdk_stream_read_total_bytes"}) {
    // The requested length is counted even though the read fails, and in one update per counter. A
    // double holds whole numbers up to 2^53 exactly, so comparing for equality is sound here.
    auto counted = metrics->updates(name);
    ASSERT_EQ(counted.size(), 1u) << name;
    EXPECT_EQ(counted[0].value, static_cast<double>(length)) << name;
  }
  source->drain();
}

// ---- controller and facade ----

TEST(DynamicControllerTest, FactoryNeedsAFileNameAndClosedControllersRefuseReads) {
  auto source = makeSource(4 * MiB);
  // A missing file name is reported by a null controller, not by an exception or a later read
  // error, so callers have to check the result.
  EXPECT_EQ(Dynamic::factory(source, 4 * MiB, {}, nullptr), nullptr);
  auto metrics = std::make_shared<RecordingPrefetchMetrics>("uuid-1");
  auto controller = Dynamic::factory(source, 4 * MiB, {{"fileName", "f"}}, metrics);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(*controller->getPrefetcherId(), "uuid-1");
  EXPECT_GE(controller->getCacheManagedSize(), 0);
  std::string got(100, '\0');
  auto ctx = std::make_shared<QvoHandleCtx>();
  controller->read(ctx, 4 * MiB, 0, got.data());  // ends exactly at the end of the file
  EXPECT_TRUE(ctx->isOk());
  // Starting 50 bytes before the end and asking for 51 passes the end by a single byte. The read
  // is refused as a whole instead of being cut short.
  controller->read(ctx, 4 * MiB - 50, 51, got.data());
  EXPECT_EQ(ctx->getErrCode(), 1000);
  EXPECT_EQ(*ctx->getErrMsg(), "Request out of range");
  // A context that arrives with an error is left as it is: the read neither runs nor replaces the
  // earlier code with its own.
  auto dirty = std::make_shared<QvoHandleCtx>(9, "earlier");
  controller->read(dirty, 0, 10, got.data());
  EXPECT_EQ(dirty->getErrCode(), 9);
  controller->close();
  // The context still holds the range error from above. Without clearing it, the read would leave
  // that error in place and the message about the closed controller would never appear.
  ctx->clear();
  controller->read(ctx, 0, 10, got.data());
  EXPECT_EQ(*ctx->getErrMsg(), "Prereader already closed");
  // Once closed, both size queries answer -1, which cannot be mistaken for an empty cache, as that
  // would be 0.
  EXPECT_EQ(controller->getCacheManagedSize(), -1);
  EXPECT_EQ(controller->getCleanedSize(), -1);
  source->drain();
}

// An empty id from the metrics and no metrics at all are treated alike. Both controllers stay
// alive during the comparison, which matters because an address can be reused once its object is
// gone.
TEST(DynamicControllerTest, WithoutAStreamIdTheAddressNamesTheStream) {
  auto source = makeSource(MiB);
  auto one = Dynamic::factory(source, MiB, {{"fileName", "f"}}, std::make_shared<RecordingPrefetchMetrics>(""));
  auto two = Dynamic::factory(source, MiB, {{"fileName", "f"}}, nullptr);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_FALSE(one->getPrefetcherId()->empty());
  EXPECT_NE(*one->getPrefetcherId(), *two->getPrefetcherId());
}

struct VersionCase {
  const char* name;
  const char* version;  // null: no "version" key
  bool fixed;
};

class FacadeVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(FacadeVersionTest, VersionPicksTheImplementation) {
  auto source = makeSource(MiB);
  std::unordered_map<std::string, std::string> options{{"fileName", "f"}};
  // The key is set only for a non-null version, since assigning a null pointer to a std::string is
  // undefined, and leaving it out is the case the first row needs.
  if (GetParam().version) options["version"] = GetParam().version;
  auto controller = QvcomPrereadController::factory(source, MiB, options, nullptr);
  ASSERT_NE(controller, nullptr);
  // The cast gives null for the other implementation, so this tells which one sits behind the
  // facade without asking it for a name.
  bool fixed = std::dynamic_pointer_cast<QvcomPrereadControllerFixedBlockImpl>(controller->getImpl()) != nullptr;
  EXPECT_EQ(fixed, GetParam().fixed);
  auto ctx = std::make_shared<QvoHandleCtx>();
  std::string got(5000, '\0');
  controller->read(ctx, 1000, 5000, got.data());
  EXPECT_TRUE(ctx->isOk());
  // The same read must return the same bytes through either implementation, so a wrong choice of
  // version can affect speed but not content.
  EXPECT_EQ(got, expectedBytes(1000, 5000));
  controller->close();
  source->drain();
}

// Only the exact words legacy and fixed_block select fixed blocks. A missing key, an empty value
// or another letter case ends up with dynamic blocks and raises no error.
INSTANTIATE_TEST_SUITE_P(Table, FacadeVersionTest,
                         ::testing::Values(VersionCase{"Missing", nullptr, false},
                                           VersionCase{"Legacy", "legacy", true},
                                           VersionCase{"FixedBlock", "fixed_block", true},
                                           VersionCase{"DynamicBlock", "dynamic_block", false},
                                           VersionCase{"OtherCase", "Fixed_Block", false},
                                           VersionCase{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FacadeTest, NamesAndTheLegacyConstructor) {
  EXPECT_EQ(QvcomPrereadController::toString(0), "fixed_block");
  EXPECT_EQ(QvcomPrereadController::toString(1), "dynamic_block");
  EXPECT_EQ(QvcomPrereadController::toString(2), "unknown");
  auto source = makeSource(MiB);
  // The requirement for a file name holds through the facade too, which passes the null result on
  // instead of wrapping it.
  EXPECT_EQ(QvcomPrereadController::factory(source, MiB, {{"version", "dynamic_block"}}, nullptr), nullptr);
  // The constructor that takes block settings directly always uses fixed blocks. With blocks of
  // 4096 bytes the read at 5000 falls into block 5000 / 4096 = 1, so the source is asked for
  // [4096, 8192) and not for the 10 bytes alone.
  QvcomPrereadController legacy(source, MiB, 4096, 4, 48, 4096, nullptr);
  auto impl = std::dynamic_pointer_cast<QvcomPrereadControllerFixedBlockImpl>(legacy.getImpl());
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->getBufferSize(), 4096);
  auto ctx = std::make_shared<QvoHandleCtx>();
  std::string got(10, '\0');
  legacy.read(ctx, 5000, 10, got.data());
  ASSERT_TRUE(ctx->isOk());
  ASSERT_EQ(source->requests().size(), 1u);
  EXPECT_EQ(source->requests()[0].offset, 4096);
  EXPECT_EQ(source->requests()[0].length, 4096);
  // Blocks of no bytes cannot cut the file: reads go straight to the source.
  source->clearRequests();
  QvcomPrereadController noBlocks(source, MiB, 0, 4, 48, 4096, nullptr);
  noBlocks.read(ctx, 5000, 10, got.data());
  ASSERT_TRUE(ctx->isOk());
  EXPECT_EQ(got, expectedBytes(5000, 10));
  ASSERT_EQ(source->requests().size(), 1u);
  // The kind shows that the read went into the caller's buffer without a block in between, and the
  // single request shows that it was not tried some other way first.
  EXPECT_EQ(source->requests()[0].kind, Kind::FETCH);
}

}  // namespace
