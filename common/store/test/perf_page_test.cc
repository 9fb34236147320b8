// Memory a download fills whole is first touched by the download: a new block of such a page is
// neither zero-filled nor otherwise written when it is made.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/qvcom_unfilled_string.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"

namespace {

// Share of the whole system pages of [data, data + size) that are resident.
double residentShare(const char* data, size_t size) {
  const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + pageSize - 1) & ~(pageSize - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(pageSize - 1);
  std::vector<unsigned char> pages((end - begin) / pageSize);
  if (pages.empty() || mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()) != 0) return -1;
  size_t resident = 0;
  for (unsigned char p : pages) resident += p & 1;
  return static_cast<double>(resident) / static_cast<double>(pages.size());
}

// The VmFlags line of the mapping that holds `address` (empty when none does).
std::string vmFlagsAt(uintptr_t address) {
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
      inside = lo <= address && address < hi;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

// Runs `body` in a child process of its own, where no earlier test left spare blocks whose sizes
// could serve its pages; the child's failures are printed and fail the test.
template <class Body>
void inFreshPagePool(Body body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Sizes no other page of this program uses, so no spare block of an earlier page is taken.
constexpr int64_t kUntouchedSize = (int64_t{48} << 20) + 3 * 4096;

TEST(PagePerfTest, NewBlockOfAPageOverwrittenWholeIsLeftUntouched) {
  auto options = std::make_shared<QvoOptions>();
  options->setBool(QVO_IO_BUFFER_OVERWRITTEN_WHOLE, true);
  QvoPage filled(1, kUntouchedSize, options);
  auto block = filled.getData();
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->size(), static_cast<size_t>(kUntouchedSize));
  EXPECT_LT(residentShare(block->data(), block->size()), 0.25);

  // The probe sees a zero-filled page of the same size as touched whole.
  QvoPage plain(2, kUntouchedSize + 4096, nullptr);
  EXPECT_GT(residentShare(plain.getData()->data(), plain.getData()->size()), 0.9);
  EXPECT_EQ(plain.getData()->find_first_not_of('\0'), std::string::npos);
}

// A fresh block of a page a download fills whole asks for huge pages under each whole 2 MiB span
// it covers, so the download's first touch faults per 2 MiB rather than per 4 KiB.
TEST(PagePerfDeathTest, NewLargeBlockOfAPageOverwrittenWholeAsksForHugePages) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  void* probe = mmap(nullptr, 2 * kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  const bool supported = madvise(probe, 2 * kHuge, MADV_HUGEPAGE) == 0;
  munmap(probe, 2 * kHuge);
  if (!supported) GTEST_SKIP() << "no transparent huge pages on this kernel";
  inFreshPagePool([&] {
    auto options = std::make_shared<QvoOptions>();
    options->setBool(QVO_IO_BUFFER_OVERWRITTEN_WHOLE, true);
    for (int64_t size : {(int64_t{4} << 20) + 5 * 4096, (int64_t{9} << 20) + 7 * 4096}) {
      SCOPED_TRACE(size);
      QvoPage page(3, size, options);
      auto block = page.getData();
      ASSERT_NE(block, nullptr);
      const auto data = reinterpret_cast<uintptr_t>(block->data());
      const uintptr_t first = (data + kHuge - 1) & ~(kHuge - 1);
      const uintptr_t last = (data + block->size()) & ~(kHuge - 1);
      ASSERT_LT(first, last);
      for (uintptr_t span = first; span < last; span += kHuge) {
        EXPECT_NE(vmFlagsAt(span).find(" hg"), std::string::npos) << vmFlagsAt(span);
      }
      EXPECT_LT(residentShare(block->data(), block->size()), 0.25);
      // The block holds what is written to it, end to end.
      block->front() = 'a';
      block->back() = 'z';
      EXPECT_EQ(block->front(), 'a');
      EXPECT_EQ(block->back(), 'z');
    }
  });
}

// Read-ahead pieces differ in size: a page takes the block of a larger page that ended (up to twice
// its size) instead of mapping fresh memory, at its own length, and a page that must start zeroed
// gets a zeroed one.
TEST(PagePerfDeathTest, PagesOfOtherSizesReuseTheBlockOfAPageThatEnded) {
  inFreshPagePool([] {
    auto whole = std::make_shared<QvoOptions>();
    whole->setBool(QVO_IO_BUFFER_OVERWRITTEN_WHOLE, true);
    constexpr int64_t kFirst = (int64_t{1} << 20) + 11 * 4096;
    const char* kept = nullptr;
    {
      QvoPage first(10, kFirst, whole);
      auto block = first.getData();
      ASSERT_NE(block, nullptr);
      std::fill(block->begin(), block->end(), 'x');
      kept = block->data();
    }
    constexpr int64_t kSecond = (int64_t{640} << 10) + 13 * 4096;
    {
      QvoPage second(11, kSecond, whole);
      auto block = second.getData();
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(block->data(), kept);
      EXPECT_EQ(block->size(), static_cast<size_t>(kSecond));
      EXPECT_EQ(second.heldBytes(), kSecond);
    }
    // Grown back within the block, and zeroed for a page that is not overwritten whole.
    {
      QvoPage zeroed(12, kFirst - 4096, nullptr);
      auto block = zeroed.getData();
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(block->data(), kept);
      EXPECT_EQ(block->size(), static_cast<size_t>(kFirst - 4096));
      EXPECT_EQ(block->find_first_not_of('\0'), std::string::npos);
    }
    // A block more than twice the page's size is left for a larger page.
    QvoPage small(13, (int64_t{300} << 10) + 17 * 4096, whole);
    EXPECT_NE(small.getData()->data(), kept);
    QvoPage large(14, kFirst, whole);
    EXPECT_EQ(large.getData()->data(), kept);
  });
}

// A stream that read in 4 MiB pieces goes on in 1 MiB ones: the blocks of its old pieces can serve
// none of the new ones and go as these are mapped, instead of being kept beside them.
TEST(PagePerfDeathTest, BlocksNoNewPageCanTakeGoAsFreshOnesAreMapped) {
  inFreshPagePool([] {
    auto whole = std::make_shared<QvoOptions>();
    whole->setBool(QVO_IO_BUFFER_OVERWRITTEN_WHOLE, true);
    constexpr int64_t kOld = int64_t{4} << 20;
    constexpr int64_t kNew = int64_t{1} << 20;
    {
      std::vector<std::unique_ptr<QvoPage>> pages;
      for (uint64_t id = 20; id < 24; ++id) {
        pages.push_back(std::make_unique<QvoPage>(id, kOld, whole));
        ASSERT_NE(pages.back()->getData(), nullptr);
      }
    }
    ASSERT_GE(QvoPage::keptBlockBytes(), 4 * kOld);
    // Eight pieces in flight as the read moves on: each new page before the oldest one ends.
    {
      std::deque<std::unique_ptr<QvoPage>> ring;
      for (uint64_t id = 30; id < 62; ++id) {
        ring.push_back(std::make_unique<QvoPage>(id, kNew, whole));
        auto block = ring.back()->getData();
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(block->size(), static_cast<size_t>(kNew));
        if (ring.size() > 8) ring.pop_front();
      }
    }
    EXPECT_LE(QvoPage::keptBlockBytes(), 10 * kNew) << "blocks of the old pieces are still kept";
  });
}

TEST(PagePerfTest, UnfilledStringsHaveTheirSizeAndKeepWhatTheyHold) {
  std::string text = qvcomUnfilledString(size_t{32} << 20);
  ASSERT_EQ(text.size(), size_t{32} << 20);
  EXPECT_LT(residentShare(text.data(), text.size()), 0.25);
  EXPECT_EQ(text.c_str()[text.size()], '\0');

  std::string kept = "abc";
  qvcomResizeUnfilled(kept, 1000);
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept.substr(0, 3), "abc");
  qvcomResizeUnfilled(kept, 2);
  EXPECT_EQ(kept, "ab");

  // Sizes around the short-string buffer, where growing allocates more than asked.
  for (std::size_t n : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{20}, std::size_t{31}, std::size_t{100}}) {
    EXPECT_EQ(qvcomUnfilledString(n).size(), n);
    std::string grown = "x";
    qvcomResizeUnfilled(grown, n);
    EXPECT_EQ(grown.size(), n);
  }
}

}  // namespace
