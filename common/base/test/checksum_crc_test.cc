/*
 * Compares the CRC-64, CRC-32 and CRC-32C code with published check values, with a bitwise
 * reference and with each other. CRC-64 continues a run when the last result is passed back in,
 * while the checksum objects hold their own running state until reset. The static extend functions
 * work on the raw register, so the tests start them with all ones and invert the result to match
 * getValue. Random data come from fixed seeds, so a failing length or offset comes back on the
 * next run.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/qvcom_checksum.h"
#include "core/qvcom_crc.h"

namespace {

const std::string kCheck = "123456789";

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Bit-at-a-time CRC-64/XZ, independent of the tables under test.
uint64_t referenceCrc64(uint64_t crc, const uint8_t* p, size_t n) {
  // Inverting on entry undoes the inversion on exit of an earlier call, which is what lets results
  // be chained. A start value of 0 becomes all ones, and with n = 0 the value comes back
  // unchanged.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // Works from the lowest bit up: a 1 shifted out folds in the reflected polynomial. A register
    // of 2 becomes 1 in one step, and a register of 1 becomes the polynomial itself.
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xC96C5795D7870F42ull : crc >> 1;
  }
  return ~crc;
}

// Takes one generator step per byte, so changing a size here also changes the random lengths drawn
// after it.
std::vector<uint8_t> randomBytes(std::mt19937_64& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(Crc64Test, PublishedCheckValueInOneAndTwoCalls) {
  EXPECT_EQ(QvcomCrc64::CalcCrc(0, kCheck.data(), kCheck.size()), 0x995DC9BBDF1939FAull);
  // The CRC of "12345" is the start value for "6789", and the pair must give the value of the
  // undivided text.
  uint64_t first = QvcomCrc64::CalcCrc(0, kCheck.data(), 5);
  EXPECT_EQ(QvcomCrc64::CalcCrc(first, kCheck.data() + 5, 4), 0x995DC9BBDF1939FAull);
  // The fourth argument selects the portable form when true; passing false must agree with leaving
  // it out.
  EXPECT_EQ(QvcomCrc64::CalcCrc(0, kCheck.data(), kCheck.size(), false), 0x995DC9BBDF1939FAull);
}

TEST(Crc64Test, EmptyInputKeepsTheRunningValue) {
  EXPECT_EQ(QvcomCrc64::CalcCrc(0, kCheck.data(), 0), 0u);
  // A non-zero start value shows that empty input returns the running value instead of starting
  // over.
  EXPECT_EQ(QvcomCrc64::CalcCrc(0x1234, kCheck.data(), 0), 0x1234u);
}

// Every length around the word boundaries, at every alignment, against the bitwise reference.
TEST(Crc64Test, MatchesBitwiseReferenceAtEveryAlignment) {
  std::mt19937_64 rng(7);
  auto data = randomBytes(rng, 300);
  for (size_t offset = 0; offset < 8; ++offset) {
    // Lengths rise by 1 up to 40 and then by 37 (40, 77, 114), which covers short heads and tails
    // densely and the longer runs by sample. The bound keeps offset + len inside the 300 bytes.
    for (size_t len = 0; len + offset <= data.size(); len += (len < 40 ? 1 : 37)) {
      const uint8_t* p = data.data() + offset;
      uint64_t want = referenceCrc64(0, p, len);
      ASSERT_EQ(QvcomCrc64::CalcCrc(0, p, len), want) << "offset " << offset << " len " << len;
      ASSERT_EQ(QvcomCrc64::CalcCrc(0, p, len, false), want) << "offset " << offset << " len " << len;
    }
  }
}

TEST(Crc64Test, UnalignedBufferEqualsAlignedCopy) {
  std::mt19937_64 rng(11);
  auto src = randomBytes(rng, 4096 + 3);
  alignas(64) static uint8_t aligned[8192];
  std::memcpy(aligned, src.data(), src.size());
  uint64_t want = QvcomCrc64::CalcCrc(0, aligned, src.size());
  // 16 spare bytes leave room for the largest shift of 7.
  std::vector<uint8_t> shifted(src.size() + 16);
  for (size_t off = 1; off < 8; ++off) {
    std::memcpy(shifted.data() + off, src.data(), src.size());
    EXPECT_EQ(QvcomCrc64::CalcCrc(0, shifted.data() + off, src.size()), want) << off;
  }
}

// CalcCrc chains and CombineCrc joins: both must equal the CRC of the concatenation.
TEST(Crc64Test, RandomSplitsChainAndCombine) {
  std::mt19937_64 rng(42);
  for (int round = 0; round < 200; ++round) {
    size_t total = rng() % (round < 150 ? 2000 : 200000);
    auto data = randomBytes(rng, total);
    // The cut may fall on 0 or on total, so either part can be empty.
    size_t cut = total == 0 ? 0 : rng() % (total + 1);
    uint64_t whole = referenceCrc64(0, data.data(), total);
    uint64_t a = QvcomCrc64::CalcCrc(0, data.data(), cut);
    uint64_t b = QvcomCrc64::CalcCrc(0, data.data() + cut, total - cut);
    ASSERT_EQ(QvcomCrc64::CalcCrc(a, data.data() + cut, total - cut), whole) << total << "/" << cut;
    // Combining needs just the two results and the length of the second part. Here b was started
    // from 0, not from a, unlike the chained call above.
    ASSERT_EQ(QvcomCrc64::CombineCrc(a, b, total - cut), whole) << total << "/" << cut;
  }
}

TEST(Crc64Test, CombineWithEmptySecondPartReturnsFirst) {
  EXPECT_EQ(QvcomCrc64::CombineCrc(0xDEADBEEFull, 0, 0), 0xDEADBEEFull);
  // With length 0 the second CRC must be ignored, even a value such as 0x1234 that empty input
  // started from 0 would not give.
  EXPECT_EQ(QvcomCrc64::CombineCrc(0xDEADBEEFull, 0x1234, 0), 0xDEADBEEFull);
}

TEST(Crc64Test, CombineOverLongSecondPart) {
  std::vector<uint8_t> a(1000, 0x5A);
  // The length 1048589 is odd and has bits 0, 2, 3 and 20 set, so combining cannot succeed by
  // handling whole words or powers of two alone.
  std::vector<uint8_t> b((1 << 20) + 13, 0xA5);
  std::vector<uint8_t> ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  uint64_t ca = QvcomCrc64::CalcCrc(0, a.data(), a.size());
  uint64_t cb = QvcomCrc64::CalcCrc(0, b.data(), b.size());
  EXPECT_EQ(QvcomCrc64::CombineCrc(ca, cb, b.size()), QvcomCrc64::CalcCrc(0, ab.data(), ab.size()));
}

// One checksum under test. The name becomes part of the test name, so it may hold only letters,
// digits and underscores; make is a plain function pointer, so the lambdas given for it cannot
// capture.
struct Crc32Case {
  const char* name;
  std::shared_ptr<QvcomChecksum> (*make)();
  uint32_t check;
};

class Crc32FamilyTest : public ::testing::TestWithParam<Crc32Case> {};

TEST_P(Crc32FamilyTest, CheckValueAndResetAndSplit) {
  auto sum = GetParam().make();
  ASSERT_NE(sum, nullptr);
  sum->update(bytes(kCheck), static_cast<int32_t>(kCheck.size()));
  EXPECT_EQ(sum->getValue(), GetParam().check);
  sum->reset();
  sum->update(bytes(kCheck), 4);
  sum->update(bytes(kCheck) + 4, 5);
  EXPECT_EQ(sum->getValue(), GetParam().check);
  // Neither a null pointer with length 0 nor an empty range may change the state. No reset
  // precedes the next read, so this also shows that getValue leaves the running state as it was.
  sum->update(nullptr, 0);
  sum->update(bytes(kCheck), 0);
  EXPECT_EQ(sum->getValue(), GetParam().check);
  sum->reset();
  sum->update(bytes(kCheck), static_cast<int32_t>(kCheck.size()));
  EXPECT_EQ(sum->getValue(), GetParam().check);
}

INSTANTIATE_TEST_SUITE_P(
    All, Crc32FamilyTest,
    ::testing::Values(
        Crc32Case{"crc32", [] { return QvcomChecksum::newCrc32(); }, 0xCBF43926u},
        Crc32Case{"crc32c", [] { return QvcomChecksum::newCrc32c(); }, 0xE3069283u},
        Crc32Case{"crc32c_sw",
                  [] { return std::shared_ptr<QvcomChecksum>(std::make_shared<QvcomSwCrc32c>()); },
                  0xE3069283u}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Crc32cTest, IscsiVectors) {
  // RFC 3720 appendix B.4.
  std::vector<uint8_t> zeros(32, 0), ones(32, 0xFF), inc(32);
  for (int i = 0; i < 32; ++i) inc[i] = static_cast<uint8_t>(i);
  struct Case {
    const std::vector<uint8_t>* data;
    uint32_t want;
  } cases[] = {{&zeros, 0x8A9136AAu}, {&ones, 0x62A8AB43u}, {&inc, 0x46DD794Eu}};
  for (const auto& c : cases) {
    QvcomSwCrc32c sw;
    sw.update(c.data->data(), 32);
    EXPECT_EQ(sw.getValue(), c.want);
    auto chosen = QvcomChecksum::newCrc32c();
    chosen->update(c.data->data(), 32);
    EXPECT_EQ(chosen->getValue(), c.want);
  }
}

TEST(Crc32cTest, FactoryPicksHardwareOnlyWhenAvailable) {
  auto sum = QvcomChecksum::newCrc32c();
  // dynamic_cast gives null for the other class, so the two lines together demand the hardware
  // class when it is available and the software class otherwise.
  EXPECT_EQ(dynamic_cast<QvcomHwCrc32c*>(sum.get()) != nullptr, QvcomHwCrc32c::available());
  EXPECT_EQ(dynamic_cast<QvcomSwCrc32c*>(sum.get()) != nullptr, !QvcomHwCrc32c::available());
}

TEST(Crc32cTest, HardwareEqualsSoftwareOnRandomPieces) {
  if (!QvcomHwCrc32c::available()) GTEST_SKIP() << "no CRC-32C instructions on this processor";
  std::mt19937_64 rng(3);
  auto data = randomBytes(rng, 1 << 16);
  QvcomSwCrc32c sw;
  QvcomHwCrc32c hw;
  size_t pos = 0;
  while (pos < data.size()) {
    // Pieces of 0 to 699 bytes make later ones start at arbitrary alignments. An empty piece
    // leaves pos in place and the loop simply draws again.
    size_t len = std::min<size_t>(data.size() - pos, rng() % 700);
    sw.update(data.data() + pos, static_cast<int32_t>(len));
    // A random bit picks the method for each piece. Both continue the same running state, so they
    // must be interchangeable in the middle of a run.
    if (rng() & 1) {
      hw.update(data.data() + pos, static_cast<int32_t>(len));
    } else {
      hw.updateInt64(data.data() + pos, static_cast<int32_t>(len));
    }
    ASSERT_EQ(hw.getValue(), sw.getValue()) << "at " << pos << " len " << len;
    pos += len;
  }
  for (size_t off = 0; off < 8; ++off) {
    for (size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 1000u}) {
      EXPECT_EQ(QvcomHwCrc32c::extend(0xFFFFFFFFu, data.data() + off, len),
                QvcomSwCrc32c::extend(0xFFFFFFFFu, data.data() + off, len))
          << off << "/" << len;
    }
  }
}

// The portable tables of each CRC against their published check values.
TEST(CrcTableTest, PortableFormsGiveTheCheckValues) {
  EXPECT_EQ(QvcomCrc64::CalcCrc(0, kCheck.data(), kCheck.size(), true), 0x995DC9BBDF1939FAull);
  // extend takes and returns the raw register: all ones is the initial state, and the final
  // inversion is left to the caller.
  EXPECT_EQ(~QvcomCrc32::extend(0xFFFFFFFFu, bytes(kCheck), kCheck.size()), 0xCBF43926u);
  EXPECT_EQ(~QvcomSwCrc32c::extend(0xFFFFFFFFu, bytes(kCheck), kCheck.size()), 0xE3069283u);
}

// The fast path of every CRC (isa-l) equals the portable table-driven form: every length from 0
// to 4 KiB at changing alignments and running values, then a few MiB at an odd address.
class CrcFastPathTest : public ::testing::Test {
 protected:
  // Compares the forms for one buffer. The seeds affect only the static calls; the objects below
  // start from their own initial state. A failed ASSERT returns from this helper alone, so a
  // caller that loops has to test HasFatalFailure itself.
  static void expectSame(const uint8_t* p, size_t len, uint64_t seed64, uint32_t seed32) {
    ASSERT_EQ(QvcomCrc64::CalcCrc(seed64, p, len), QvcomCrc64::CalcCrc(seed64, p, len, true))
        << "crc64 len " << len;
    ASSERT_EQ(QvcomHwCrc32c::extend(seed32, p, len), QvcomSwCrc32c::extend(seed32, p, len))
        << "crc32c len " << len;
    // update takes a signed 32-bit length, so larger buffers get only the static comparisons
    // above.
    if (len > static_cast<size_t>(INT32_MAX)) return;
    const auto n = static_cast<int32_t>(len);
    QvcomCrc32 crc32;
    QvcomSwCrc32c sw;
    QvcomHwCrc32c hw;
    crc32.update(p, n);
    sw.update(p, n);
    hw.update(p, n);
    ASSERT_EQ(crc32.getValue(), ~QvcomCrc32::extend(0xFFFFFFFFu, p, len)) << "crc32 len " << len;
    ASSERT_EQ(sw.getValue(), ~QvcomSwCrc32c::extend(0xFFFFFFFFu, p, len)) << "crc32c len " << len;
    ASSERT_EQ(hw.getValue(), sw.getValue()) << "crc32c len " << len;
  }
};

TEST_F(CrcFastPathTest, EveryLengthUpTo4KiB) {
  std::mt19937_64 rng(99);
  auto data = randomBytes(rng, 4096 + 64);
  for (size_t len = 0; len <= 4096; ++len) {
    // Each third length uses the standard start values, 0 for CRC-64 and all ones for CRC-32C; the
    // others start from a random running value.
    const bool zeroSeed = len % 3 == 0;
    const uint64_t seed64 = zeroSeed ? 0 : rng();
    const uint32_t seed32 = zeroSeed ? 0xFFFFFFFFu : static_cast<uint32_t>(rng());
    // The offset is at most 60, so even the 4096-byte case ends within the 64 spare bytes.
    expectSame(data.data() + len % 61, len, seed64, seed32);
    if (HasFatalFailure()) return;
  }
}

TEST_F(CrcFastPathTest, SeveralMebibytes) {
  std::mt19937_64 rng(5);
  auto data = randomBytes(rng, (size_t{3} << 20) + 64);
  // Starts at offset 3 and ends 20 bytes past 3 MiB, so both ends are ragged and still inside the
  // buffer.
  expectSame(data.data() + 3, (size_t{3} << 20) + 17, rng(), static_cast<uint32_t>(rng()));
  expectSame(data.data(), size_t{1} << 21, 0, 0xFFFFFFFFu);
}

// Running objects fed random pieces end where the portable form over the whole buffer ends.
TEST_F(CrcFastPathTest, ChainedPiecesEqualTheWhole) {
  std::mt19937_64 rng(17);
  auto data = randomBytes(rng, 1 << 18);
  QvcomCrc32 crc32;
  QvcomSwCrc32c sw;
  QvcomHwCrc32c hw;
  uint64_t crc64 = 0;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t len = std::min<size_t>(data.size() - pos, rng() % 5000);
    crc32.update(data.data() + pos, static_cast<int32_t>(len));
    sw.update(data.data() + pos, static_cast<int32_t>(len));
    hw.update(data.data() + pos, static_cast<int32_t>(len));
    crc64 = QvcomCrc64::CalcCrc(crc64, data.data() + pos, len);
    pos += len;
  }
  EXPECT_EQ(crc32.getValue(), ~QvcomCrc32::extend(0xFFFFFFFFu, data.data(), data.size()));
  EXPECT_EQ(sw.getValue(), ~QvcomSwCrc32c::extend(0xFFFFFFFFu, data.data(), data.size()));
  EXPECT_EQ(hw.getValue(), sw.getValue());
  // Checked against the bitwise reference, which shares no tables with the chained calls.
  EXPECT_EQ(crc64, referenceCrc64(0, data.data(), data.size()));
}

TEST(Crc32Test, NullDataIsIgnored) {
  QvcomCrc32 crc;
  // Null data must be skipped even with a non-zero length. The check value below then shows that
  // the state was not disturbed.
  crc.update(nullptr, 10);
  EXPECT_EQ(crc.getValue(), 0u);  // CRC-32 of nothing
  crc.update(bytes(kCheck), 9);
  EXPECT_EQ(crc.getValue(), 0xCBF43926u);
}

}  // namespace
