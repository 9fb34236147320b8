#include <pthread.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zstd.h>

#include "core/qvcom_util.h"
#include "core/qvcom_zstd.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

StrPtr S(const char* s) { return std::make_shared<std::string>(s); }

TEST(PathHelperTest, GetParentBothForms) {
  struct Case {
    const char* path;
    const char* byRef;    // parent from the by-reference form
    const char* byPtr;    // parent from the pointer form
    const char* legal;    // the caller's string after the by-reference call
  };
  const std::vector<Case> cases = {
      {"/a/b/", "/a", "/a", "/a/b"},
      {"/a/b", "/a", "/a", "/a/b"},
      {"/a", "/", "/", "/a"},
      {"a", "/", "/", "a"},
      {"/", "/", "/", "/"},
      {"/a//b", "/a", "/a/", "/a//b"},
      {"/a/b///", "/a", "/a", "/a/b"},
      {"a/b", "a", "a", "a/b"},
      {"//a", "/", "/", "//a"},
  };
  for (const auto& c : cases) {
    std::string ref = c.path;
    EXPECT_EQ(QvcomUtil::getParent(ref), c.byRef) << c.path;
    EXPECT_EQ(ref, c.legal) << c.path;
    auto original = S(c.path);
    EXPECT_EQ(*QvcomUtil::getParent(original), c.byPtr) << c.path;
    EXPECT_EQ(*original, c.path) << "pointer form must not change its argument";
  }
}

TEST(PathHelperTest, LegalPathAndTrailingSlashes) {
  const std::vector<std::pair<const char*, const char*>> legal = {
      {"/a/b/", "/a/b"}, {"/a/b///", "/a/b"}, {"/", "/"}, {"//", "/"}, {"///", "/"}, {"", ""}, {"a", "a"}};
  for (const auto& [in, out] : legal) {
    std::string s = in;
    QvcomUtil::pathToLegalPath(s);
    EXPECT_EQ(s, out) << in;
    EXPECT_EQ(*QvcomUtil::pathToLegalPath(S(in)), out) << in;
  }
  EXPECT_EQ(*QvcomUtil::pathToLegalPath(StrPtr()), "");

  EXPECT_EQ(*QvcomUtil::maybeAddTrailingSlash(S("/a")), "/a/");
  EXPECT_EQ(*QvcomUtil::maybeAddTrailingSlash(S("/a/")), "/a/");
  EXPECT_EQ(*QvcomUtil::maybeAddTrailingSlash(S("")), "");
  EXPECT_EQ(*QvcomUtil::maybeAddTrailingSlash(StrPtr()), "");

  EXPECT_TRUE(QvcomUtil::hasTrailingSlash(StrPtr()));
  EXPECT_TRUE(QvcomUtil::hasTrailingSlash(S("")));
  EXPECT_TRUE(QvcomUtil::hasTrailingSlash(S("/a/")));
  EXPECT_FALSE(QvcomUtil::hasTrailingSlash(S("/a")));
}

TEST(ClockTest, TimerTextForms) {
  CommonTimer timer;
  EXPECT_TRUE(std::regex_match(timer.elapsed2(), std::regex("[0-9]+\\.[0-9]{6}MS")));
  EXPECT_TRUE(std::regex_match(*timer.elapsed(), std::regex("[0-9]+\\.[0-9]{6}MS")));
  EXPECT_GE(timer.elapsedMicro(), 0);
  EXPECT_GE(timer.elapsedMilli(), 0);
  EXPECT_LE(timer.elapsedMilli(), timer.elapsedMicro() / 1000 + 1);

  auto ct = CommonTimer::currentTime();
  ASSERT_EQ(ct->size(), 25u);
  EXPECT_EQ(ct->back(), '\n');
  EXPECT_TRUE(std::regex_match(*ct, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
                                               "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n")));
}

TEST(ClockTest, FormatTimeAndDiff) {
  using namespace std::chrono;
  CommonTimer::TimePoint epoch{};
  CommonTimer::TimePoint later = epoch + seconds(90) + microseconds(500000);
  EXPECT_DOUBLE_EQ(CommonTimer::diff(epoch, later), 90.5);
  EXPECT_DOUBLE_EQ(CommonTimer::diff(later, epoch), -90.5);

  time_t t = 86400 * 365;
  struct tm tmv;
  localtime_r(&t, &tmv);
  char expected[64];
  strftime(expected, sizeof(expected), "%Y-%m-%d %H:%M:%S", &tmv);
  EXPECT_EQ(*CommonTimer::formatTime("%Y-%m-%d %H:%M:%S", time_point_cast<microseconds>(system_clock::from_time_t(t))), expected);
  // 49 characters fit the buffer, 50 do not.
  EXPECT_EQ(CommonTimer::formatTime(std::string(49, 'x'), CommonTimer::now())->size(), 49u);
  EXPECT_EQ(*CommonTimer::formatTime(std::string(50, 'x'), CommonTimer::now()), "");
  EXPECT_EQ(CommonTimer::currentTime("%Y")->size(), 4u);
}

TEST(ClockTest, EpochClocksAgree) {
  int64_t micros = currentTimeMicros();
  int64_t millis = currentTimeMillis();
  int64_t timerMillis = CommonTimer::currentTimeMillis();
  int64_t timerMicros = CommonTimer::currentTimeMicros();
  // Same epoch and units: readings taken a moment apart are within an hour of each other.
  constexpr int64_t kHourMs = 3600 * 1000;
  EXPECT_LT(std::llabs(millis - micros / 1000), kHourMs);
  EXPECT_LT(std::llabs(timerMillis - millis), kHourMs);
  EXPECT_LT(std::llabs(timerMicros / 1000 - millis), kHourMs);
  EXPECT_GT(millis, 1600000000000LL);  // after 2020
}

TEST(LocalTimeTest, MatchesLocaltimeAndCachesPerThread) {
  for (time_t t : {time_t(0), time_t(86399), time_t(1700000000), time_t(1700000001), time_t(1700000000)}) {
    struct tm expected;
    localtime_r(&t, &expected);
    struct tm* got = fast_localtime_r(t);
    EXPECT_EQ(got->tm_year, expected.tm_year) << t;
    EXPECT_EQ(got->tm_yday, expected.tm_yday) << t;
    EXPECT_EQ(got->tm_hour, expected.tm_hour) << t;
    EXPECT_EQ(got->tm_min, expected.tm_min) << t;
    EXPECT_EQ(got->tm_sec, expected.tm_sec) << t;
  }
  time_t a = 1000;
  struct tm* mine = fast_localtime_r(a);
  EXPECT_EQ(fast_localtime_r(a), mine);
  struct tm* other = nullptr;
  int otherSec = -1;
  std::thread([&] {
    time_t b = 1001;
    other = fast_localtime_r(b);
    otherSec = other->tm_sec;
  }).join();
  EXPECT_NE(other, mine);
  // Another thread's conversion leaves this thread's cached value alone.
  EXPECT_EQ(mine->tm_sec, (otherSec + 59) % 60);
}

TEST(ThreadIdTest, LowBitsOfThreadHandlePerThread) {
  uint32_t mine = QvcomUtil::getTid();
  EXPECT_EQ(mine, static_cast<uint32_t>(pthread_self()));
  EXPECT_EQ(QvcomUtil::getTid(), mine);
  std::vector<uint32_t> ids(4);
  std::vector<uint32_t> handles(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      ids[i] = QvcomUtil::getTid();
      handles[i] = static_cast<uint32_t>(pthread_self());
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ids[i], handles[i]);
}

TEST(RandomTest, FullRangeAndIndependentStreams) {
  constexpr int kThreads = 8;
  constexpr int kDraws = 2000;
  std::vector<std::vector<uint64_t>> draws64(kThreads);
  std::vector<std::vector<uint32_t>> draws32(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < kDraws; ++k) {
        draws64[i].push_back(thread_safe_rand_uint64());
        draws32[i].push_back(thread_safe_rand_uint32());
      }
    });
  }
  for (auto& t : threads) t.join();

  std::set<uint64_t> distinct64;
  std::set<uint32_t> distinct32;
  int high64 = 0;  // top bit set
  int high32 = 0;
  for (int i = 0; i < kThreads; ++i) {
    for (uint64_t v : draws64[i]) {
      distinct64.insert(v);
      high64 += (v >> 63) != 0;
    }
    for (uint32_t v : draws32[i]) {
      distinct32.insert(v);
      high32 += (v >> 31) != 0;
    }
  }
  const int total = kThreads * kDraws;
  // 64-bit values never collide in practice; 32-bit ones very rarely.
  EXPECT_EQ(static_cast<int>(distinct64.size()), total);
  EXPECT_GT(static_cast<int>(distinct32.size()), total - 10);
  // Both halves of the range are drawn (about half each).
  EXPECT_GT(high64, total / 3);
  EXPECT_LT(high64, total * 2 / 3);
  EXPECT_GT(high32, total / 3);
  EXPECT_LT(high32, total * 2 / 3);
  // Each thread's stream differs from the others'.
  for (int i = 1; i < kThreads; ++i) EXPECT_NE(draws64[0][0], draws64[i][0]);
}

TEST(ZstdTest, RoundTripAndFailures) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += "block-" + std::to_string(i % 97) + ";";
  std::vector<char> packed(QvcomZstdCompressor::getCompressedSize(input.size()));
  size_t written = 0;
  ASSERT_EQ(QvcomZstdCompressor::compress(packed.data(), packed.size(), written, input.data(), input.size()), 0);
  ASSERT_GT(written, 0u);
  EXPECT_LT(written, input.size());
  EXPECT_EQ(QvcomZstdCompressor::getDecompressedSize(packed.data(), written), input.size());

  std::string output(input.size(), '\0');
  ASSERT_EQ(QvcomZstdCompressor::decompress(output.data(), output.size(), packed.data(), written), 0);
  EXPECT_EQ(output, input);

  // A destination smaller than the content fails.
  std::string small(input.size() - 1, '\0');
  EXPECT_EQ(QvcomZstdCompressor::decompress(small.data(), small.size(), packed.data(), written), -1);
  // So does corrupt input, and a destination too small for the frame leaves written alone.
  EXPECT_EQ(QvcomZstdCompressor::decompress(output.data(), output.size(), input.data(), input.size()), -1);
  size_t untouched = 12345;
  char tiny[4];
  EXPECT_EQ(QvcomZstdCompressor::compress(tiny, sizeof(tiny), untouched, input.data(), input.size()), -1);
  EXPECT_EQ(untouched, 12345u);
  EXPECT_EQ(QvcomZstdCompressor::getDecompressedSize(input.data(), input.size()), ZSTD_CONTENTSIZE_ERROR);
}

}  // namespace
