// Directory-operation request records.
#include <gtest/gtest.h>

#include "core/meta/qvdc_archive_dir_inner_request.h"
#include "core/meta/qvdc_archive_file_inner_request.h"
#include "core/meta/qvdc_copy_dir_inner_request.h"

namespace {

// Pins what request records hold before any setter runs, where string fields differ by type (empty
// strings in the copy request, null in the archive ones), and that setters keep the caller's
// pointer, null included.
TEST(MetaRecordsTest, DefaultsAndSharedValues) {
  QvdcCopyDirInnerRequest copy;
  ASSERT_NE(copy.getSrcDir(), nullptr);
  EXPECT_EQ(*copy.getSrcDir(), "");
  EXPECT_EQ(*copy.getDstDir(), "");
  EXPECT_EQ(*copy.getBucket(), "");
  EXPECT_EQ(copy.getBatchSize(), 0);
  EXPECT_EQ(copy.getListType(), 1);

  QvdcArchiveDirInnerRequest dir;
  EXPECT_EQ(dir.getPath(), nullptr);
  EXPECT_EQ(dir.getStorageClass(), nullptr);
  EXPECT_EQ(dir.getListType(), 1);
  QvdcArchiveFileInnerRequest file;
  EXPECT_EQ(file.getBucket(), nullptr);

  auto path = std::make_shared<std::string>("dir/");
  copy.setSrcPath(path);
  // The record shares the caller's string, so "dir/" reads back as "dir/x" without a second set.
  path->append("x");
  EXPECT_EQ(copy.getSrcDir(), path);
  EXPECT_EQ(*copy.getSrcDir(), "dir/x");
  copy.setBucket(nullptr);
  EXPECT_EQ(copy.getBucket(), nullptr);
}

}  // namespace
