/*
 * Pins down the plain records that carry arguments into stream calls and results out of them.
 * Compile-time checks fix which accessors and base classes exist, and the tests then cover
 * defaults, setters and the link between a copy's old path and its path. The pread range gets the
 * closest look: its order, its text and the overlap arithmetic of copyFrom. The finalize reply
 * closes with its rules for null arguments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_io_calls.h"
#include "core/qvo_io_options.h"

namespace {

QvoSharedString S(const char* s) { return std::make_shared<std::string>(s); }

// True when `o.call` compiles for an object o of Type.
#define HAS_ACCESSOR(Type, call) ([]<class T = Type>() { return requires(T& o) { o.call; }; }())

// Fields that have only a getter (or only a setter) must not grow the missing accessor.
static_assert(!HAS_ACCESSOR(QvoOpenOptions, getBlockSize()));
static_assert(!HAS_ACCESSOR(QvoOpenOptions, setVerifyChecksum(true)));
static_assert(!HAS_ACCESSOR(QvoCopyOptions, setBatchSize(1)));
// This positive case shows that the macro can answer true, so the negated checks above do not pass
// merely because the macro is always false.
static_assert(HAS_ACCESSOR(QvoOpenOptions, setBlockSize(1)));
// Records without a path derive from the operation options only.
static_assert(!std::is_base_of_v<QvoPathedOptions, QvoFlushOptions>);
static_assert(!std::is_base_of_v<QvoPathedOptions, QvoSeekOptions>);
static_assert(!std::is_base_of_v<QvoPathedOptions, QvoTellOptions>);
static_assert(!std::is_base_of_v<QvoPathedOptions, QvoGetFileLengthOptions>);
static_assert(!std::is_base_of_v<QvoPathedOptions, QvoCloseOptions>);
static_assert(!std::is_base_of_v<QvoPathedOptions, QvoGetFinalizeReplyOptions>);
// The two positive checks are the counterpart to the list above: open and copy do carry a path.
static_assert(std::is_base_of_v<QvoPathedOptions, QvoOpenOptions>);
static_assert(std::is_base_of_v<QvoPathedOptions, QvoCopyOptions>);

TEST(FamilyIoOptions, NewRecordsHoldTheirDefaults) {
  // The block size is absent from these defaults because the record offers no getter for it.
  QvoOpenOptions open;
  EXPECT_EQ(open.getFlags(), 1);
  EXPECT_EQ(open.getPermission(), 493);
  EXPECT_FALSE(open.isCreateParent());
  EXPECT_EQ(open.getReplication(), 1);
  EXPECT_FALSE(open.isVerifyChecksum());
  EXPECT_EQ(open.getPath(), nullptr);

  QvoReadOptions read;
  EXPECT_EQ(read.getBuf(), nullptr);
  EXPECT_FALSE(read.isReadFully());
  EXPECT_EQ(read.getLength(), 0);

  QvoPreadOptions pread;
  EXPECT_EQ(pread.getBuf(), nullptr);
  EXPECT_EQ(pread.getPosition(), 0);
  EXPECT_EQ(pread.getLength(), 0);

  EXPECT_TRUE(QvoPreadvOptions().getRanges().empty());

  QvoWriteOptions write;
  EXPECT_EQ(write.getBuf(), nullptr);
  EXPECT_EQ(write.getLength(), 0);

  EXPECT_EQ(QvoSeekOptions().getPosition(), 0);
  EXPECT_TRUE(QvoCloseOptions().isCompleteFile());

  QvoCopyOptions copy;
  EXPECT_EQ(copy.getOldPath(), nullptr);
  EXPECT_EQ(copy.getNewPath(), nullptr);
  EXPECT_EQ(copy.getBatchSize(), 0);
  EXPECT_EQ(copy.getPath(), nullptr);
}

TEST(FamilyIoOptions, SettersStoreTheirValues) {
  char buf[8];
  const char* cbuf = "abc";

  QvoOpenOptions open;
  // The value needs more than 16 bits, so a narrower field would lose its top part.
  open.setFlags(0x10042);
  open.setPermission(0600);
  open.setCreateParent(true);
  open.setReplication(3);
  // With no getter to ask, this only shows that the setter can be called.
  open.setBlockSize(4096);
  EXPECT_EQ(open.getFlags(), 0x10042);
  EXPECT_EQ(open.getPermission(), 0600);
  EXPECT_TRUE(open.isCreateParent());
  EXPECT_EQ(open.getReplication(), 3);
  EXPECT_FALSE(open.isVerifyChecksum());  // no setter: stays false

  // The open and pread records copy memberwise.
  QvoOpenOptions openCopy(open);
  EXPECT_EQ(openCopy.getFlags(), 0x10042);
  EXPECT_EQ(openCopy.getReplication(), 3);

  QvoReadOptions read;
  read.setBuf(buf);
  read.setReadFully(true);
  read.setLength(8);
  EXPECT_EQ(read.getBuf(), buf);
  EXPECT_TRUE(read.isReadFully());
  EXPECT_EQ(read.getLength(), 8);

  QvoPreadOptions pread;
  pread.setBuf(buf);
  // The position lies beyond 32 bits; cut to a 32-bit integer it would come back as 0.
  pread.setPosition(1LL << 40);
  pread.setLength(7);
  QvoPreadOptions preadCopy(pread);
  // The copy holds the same buffer address, so both records refer to one caller-owned buffer and
  // no bytes are duplicated.
  EXPECT_EQ(preadCopy.getBuf(), buf);
  EXPECT_EQ(preadCopy.getPosition(), 1LL << 40);
  EXPECT_EQ(preadCopy.getLength(), 7);

  QvoWriteOptions write;
  write.setBuf(cbuf);
  write.setLength(3);
  EXPECT_EQ(write.getBuf(), cbuf);
  EXPECT_EQ(write.getLength(), 3);

  QvoSeekOptions seek;
  // The record does not check the range: a negative position is stored as given, and rejecting it
  // is left to whoever uses the record.
  seek.setPosition(-1);
  EXPECT_EQ(seek.getPosition(), -1);

  QvoCloseOptions close;
  close.setCompleteFile(false);
  EXPECT_FALSE(close.isCompleteFile());
}

TEST(FamilyIoOptions, OldPathOfACopyIsAlsoItsPath) {
  QvoCopyOptions copy;
  auto oldPath = S("local:///tmp/a");
  // One setter fills two fields: the path is readable afterwards although setPath has not been
  // called.
  copy.setOldPath(oldPath);
  copy.setNewPath(S("local:///tmp/b"));
  EXPECT_EQ(copy.getOldPath(), oldPath);
  ASSERT_NE(copy.getPath(), nullptr);
  EXPECT_EQ(*copy.getPath(), "local:///tmp/a");
  EXPECT_EQ(*copy.getNewPath(), "local:///tmp/b");
  // Setting the path alone leaves the old path.
  copy.setPath(S("local:///tmp/c"));
  EXPECT_EQ(*copy.getOldPath(), "local:///tmp/a");
}

TEST(FamilyIoOptions, RangesKeepTheirInsertionOrder) {
  char a[4], b[4], c[4];
  QvoPreadvOptions opts;
  // The offsets go in as 300, 100, 100 and come back in that order. Ranges can be compared with
  // each other, but adding one does not sort the list, so code that needs file order has to sort
  // for itself.
  opts.addRange(a, 4, 300);
  opts.addRange(b, 4, 100);
  opts.addRange(c, 4, 100);
  const auto& ranges = opts.getRanges();
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0]->getBuf(), a);
  EXPECT_EQ(ranges[0]->getOffset(), 300);
  EXPECT_EQ(ranges[1]->getBuf(), b);
  EXPECT_EQ(ranges[2]->getBuf(), c);  // equal ranges are not merged
  // The getter returns a reference to the record's own list, not a copy, so it must not be used
  // after the options are gone.
  EXPECT_EQ(&opts.getRanges(), &ranges);
}

TEST(FamilyIoPreadRange, OrderAndText) {
  // The constructor takes the length before the offset, while the text prints the offset first;
  // both are integers, so swapped arguments would still compile.
  QvoPreadRange r(nullptr, 4096, 0);
  EXPECT_EQ(r.toString(), "[ off = 0, len = 4096 ]");
  EXPECT_EQ(QvoPreadRange(nullptr, 5, -12).toString(), "[ off = -12, len = 5 ]");

  struct Case {
    int64_t offA, lenA, offB, lenB;
    bool less;
  } cases[] = {{0, 10, 1, 1, true}, {1, 1, 0, 10, false}, {5, 1, 5, 2, true}, {5, 2, 5, 1, false}, {5, 2, 5, 2, false}};
  // The offset decides first and the length breaks ties: 0/10 sorts before 1/1 despite being
  // longer, and 5/1 before 5/2. Equal ranges are not less than each other, which a strict ordering
  // such as std::sort needs.
  for (const auto& c : cases) {
    EXPECT_EQ(QvoPreadRange(nullptr, c.lenA, c.offA) < QvoPreadRange(nullptr, c.lenB, c.offB), c.less)
        << c.offA << "/" << c.lenA << " < " << c.offB << "/" << c.lenB;
  }
}

TEST(FamilyIoPreadRange, CopyFromPlacesTheOverlapInTheRange) {
  // Source block bytes are their own file offsets (mod 256), so every placed byte is checkable.
  struct Case {
    const char* name;
    // Extents are half-open, so a range at 100 with length 10 covers 100 to 109. A block of 4 at
    // 96 ends just before it, and one at 110 starts just after it; both copy nothing.
    int64_t rangeOff, rangeLen, srcOff, srcLen;
    int64_t copied;
    int64_t firstDst;  // index in the range buffer of the first copied byte
  } cases[] = {
      {"block starts before, ends inside", 100, 10, 96, 8, 4, 0},
      {"block ends before the range", 100, 10, 96, 3, 0, 0},
      {"block ends exactly at the range", 100, 10, 96, 4, 0, 0},
      {"block covers the range", 100, 10, 50, 200, 10, 0},
      {"same extent", 100, 10, 100, 10, 10, 0},
      {"block starts inside, ends after", 100, 10, 104, 20, 6, 4},
      {"block inside the range", 100, 10, 102, 3, 3, 2},
      {"block after the range", 100, 10, 110, 5, 0, 0},
      {"empty block", 100, 10, 100, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The additional element keeps the vector non-empty, so even the empty block has a real
    // address to pass.
    std::vector<char> src(static_cast<size_t>(c.srcLen) + 1);
    for (int64_t i = 0; i < c.srcLen; ++i) src[i] = static_cast<char>((c.srcOff + i) & 0xff);
    std::vector<char> dst(static_cast<size_t>(c.rangeLen) + 2, '#');  // one guard byte after the range
    QvoPreadRange range(dst.data(), c.rangeLen, c.rangeOff);
    // The copied part runs from the later start to the earlier end. For the range 100 to 110 and a
    // block of 20 at 104 that is 104 to 110: 6 bytes, placed from index 4 of the range buffer.
    EXPECT_EQ(range.copyFrom(src.data(), c.srcLen, c.srcOff), c.copied) << c.name;
    // The loop also visits indexes 10 and 11, past the range, where a copy that ignored the
    // range's end would show. The source offsets in the table lie between 50 and 249, so no source
    // byte equals the filler '#', which is 35.
    for (int64_t i = 0; i < c.rangeLen + 2; ++i) {
      const bool inCopy = i >= c.firstDst && i < c.firstDst + c.copied;
      // The expected byte is worked out from the range's side: index 4 of a range at 100 must hold
      // 104, which is the first byte of a block starting at 104.
      const char want = inCopy ? static_cast<char>((c.rangeOff + i) & 0xff) : '#';
      EXPECT_EQ(dst[i], want) << c.name << " at " << i;
    }
  }
}

TEST(FamilyIoFinalizeReply, NewRecordAndSetterRules) {
  QvoGetFinalizeReplyResult r;
  EXPECT_EQ(r.getClientCrc64(), nullptr);
  EXPECT_EQ(r.getBucket(), nullptr);
  EXPECT_EQ(r.getUri(), nullptr);
  EXPECT_EQ(r.getDestinationKey(), nullptr);
  EXPECT_EQ(r.getUploadId(), nullptr);
  EXPECT_EQ(r.getDate(), nullptr);
  // Unlike the texts, the part list starts as an empty list and not as null, so parts can be added
  // at once.
  ASSERT_NE(r.getPartList(), nullptr);
  EXPECT_TRUE(r.getPartList()->empty());
  EXPECT_EQ(r.getCreated(), 0);
  EXPECT_EQ(r.getSaved(), 0);

  r.setBucket(S("b"));
  r.setBucket(nullptr);  // a null text leaves the value
  EXPECT_EQ(*r.getBucket(), "b");
  r.setBucket(S(""));  // an empty text is a value
  EXPECT_EQ(*r.getBucket(), "");
  r.setClientCrc64(S("123"));
  r.setClientCrc64(nullptr);
  EXPECT_EQ(*r.getClientCrc64(), "123");

  auto parts = r.getPartList();
  // A null part is dropped without a trace, which is why two adds leave a size of 1.
  r.addPartInfo(nullptr);
  r.addPartInfo(std::make_shared<QvoObjectPartInfo>(1, 5, S("e1")));
  r.setPartList(nullptr);
  // Comparing pointers shows that the null neither cleared nor replaced the list; the parts
  // obtained earlier are still the live list.
  EXPECT_EQ(r.getPartList(), parts);
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_EQ(*(*parts)[0]->getPartEtag(), "e1");

  auto other = std::make_shared<QvoObjectPartInfoList>();
  r.setPartList(other);
  // The record adopts the caller's list object itself, so later changes made through either
  // pointer are seen by both.
  EXPECT_EQ(r.getPartList(), other);
  r.setCreated(7);
  r.setSaved(7);
  EXPECT_EQ(r.getCreated(), 7);
  EXPECT_EQ(r.getSaved(), 7);
}

}  // namespace
