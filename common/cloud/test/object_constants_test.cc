// The shared name table: exact texts where names and values differ or coincide.
#include <gtest/gtest.h>

#include "core/object/qvdc_object_constants.h"

namespace {

// Pins the literal text of shared string constants, which are pointers and so are dereferenced
// before comparing. Spelling and letter case are checked where a name could mislead, and pairs of
// constants are compared with each other where their values must agree.
TEST(ObjectConstantsTest, DefaultsAreEmptyStringsAndNamesKeepTheirCase) {
  for (const auto& c : {VOS_STORAGE_CLASS_DEFAULT, VOS_CHECKSUM_DEFAULT, S3_STORAGE_CLASS_DEFAULT, S3_CHECKSUM_DEFAULT}) {
    // A default is a pointer to an empty string, not null; the assertion stops the test before the
    // dereference below.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(*c, "");
  }
  EXPECT_EQ(*VOS_DATE_V4, "X-Vos-Date");
  EXPECT_EQ(*VOS_CONTENT_SHA256, "X-Vos-Content-Sha256");
  EXPECT_EQ(*S3_STS_SECURITY_TOKEN, "X-Amz-Security-Token");
  EXPECT_EQ(*VOS_STS_SECURITY_TOKEN, "x-vos-security-token");
  EXPECT_EQ(*VOS_META_TARVO_KEY, "x-vos-meta-tarvo");
  EXPECT_EQ(*S3_CHECKSUM_CRC32_KEY, "x-amz-meta-hash-crc32ecma");
  EXPECT_EQ(*S3_STORAGE_CLASS_IA, "STANDARD_IA");
  EXPECT_EQ(*S3_STORAGE_CLASS_GLACIER_FLEXIBLE_RETRIEVAL, "GLACIER");
  EXPECT_EQ(*STORAGE_CLASS_STANDARD, *RESTORE_TIER_STANDARD);
  EXPECT_EQ(*S3_STORAGE_CLASS_COLD_ARCHIVE_VOS, *STORAGE_CLASS_COLD_ARCHIVE);
  EXPECT_NE(*STORAGE_CLASS_STANDARD, "standard");
  EXPECT_EQ(*VOS_EMPTY_PAYLOAD, *S3_EMPTY_PAYLOAD);
  EXPECT_EQ(*DATA_BLOCK_DUMMYFILE_SUFFIX, ".dummyfile");
  // The count is fixed here too, so changing it in the header means changing this number.
  EXPECT_EQ(kQvdcObjectConstantCount, 89);
}

TEST(ObjectConstantsTest, TimeFormatsWithoutWeekdayAreTheFullFormatsTail) {
  EXPECT_EQ(*VOS_HEAD_MTIME_FORMAT, *S3_HEAD_MTIME_FORMAT);
  // Only the leading "%a, " may differ, so an edit to one format has to be repeated in its
  // partner.
  EXPECT_EQ("%a, " + *VOS_CCTZ_HEAD_MTIME_FORMAT, *VOS_HEAD_MTIME_FORMAT);
  EXPECT_EQ("%a, " + *S3_CCTZ_HEAD_MTIME_FORMAT, *S3_HEAD_MTIME_FORMAT);
}

}  // namespace
