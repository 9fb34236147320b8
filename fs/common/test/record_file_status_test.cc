// Service file status: constructors' defaults, full names, symbolic links and the text form.
#include <gtest/gtest.h>

#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_file_status.h"

namespace {

std::shared_ptr<std::string> recStr(const char* s) { return std::make_shared<std::string>(s); }

QvfsFileStatus makeRecordStatus(bool isdir, int16_t mode) {
  return QvfsFileStatus(10, isdir, 3, 128, 2000, 1000, mode, nullptr, nullptr, recStr("b"), 18446744073709551615ull,
                        0, 4, recStr(""));
}

TEST(RecordFileStatus, PermissionAndTextDefaults) {
  EXPECT_EQ(makeRecordStatus(true, -1).getPermission()->toShort(), 0777);
  EXPECT_EQ(makeRecordStatus(false, -1).getPermission()->toShort(), 0666);
  EXPECT_EQ(makeRecordStatus(false, 0).getPermission()->toShort(), 0);
  EXPECT_EQ(makeRecordStatus(true, 0750).getPermission()->toShort(), 0750);
  const QvfsFileStatus s = makeRecordStatus(false, 0644);
  ASSERT_TRUE(s.getOwner());
  EXPECT_EQ(*s.getOwner(), "");
  ASSERT_TRUE(s.getGroup());
  EXPECT_EQ(*s.getGroup(), "");
  EXPECT_EQ(*s.getBackendLocation(), ".wykedata");
  EXPECT_EQ(s.getBackendLocation().get(), QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION_PTR.get());
  EXPECT_EQ(s.getStoragePolicy(), 0);
  EXPECT_EQ(s.getReplication(), 3);

  const QvfsFileStatus d;
  EXPECT_EQ(*d.getBackendLocation(), ".wykedata");
  EXPECT_FALSE(d.getPath());
  EXPECT_FALSE(d.getOwner());
  EXPECT_FALSE(d.getPermission());
  EXPECT_TRUE(d.isEmptyLocalName());
  // The replication is kept in 16 bits.
  QvfsFileStatus wide(0, false, 65537, 0, 0, 0, int16_t{-1}, nullptr, nullptr, nullptr, 1, 0, 0, nullptr);
  EXPECT_EQ(wide.getReplication(), 1);
}

TEST(RecordFileStatus, FullNameBelowAParent) {
  QvfsFileStatus s = makeRecordStatus(false, 0644);
  EXPECT_EQ(*s.getFullName(recStr("/a")), "/a/b");
  EXPECT_EQ(*s.getFullName(recStr("/a/")), "/a/b");
  s.setPath(recStr(""));
  EXPECT_EQ(*s.getFullName(recStr("/a")), "/a");
  s.setPath(nullptr);
  EXPECT_EQ(*s.getFullName(recStr("/a")), "/a");
  s.setPath(recStr("b"));
  s.setFullName(recStr("/x/y"));
  EXPECT_EQ(*s.getFullName(recStr("/a")), "/x/y");
}

TEST(RecordFileStatus, SymbolicLinks) {
  QvfsFileStatus s = makeRecordStatus(false, 0644);
  EXPECT_FALSE(s.isSymlink());
  EXPECT_TRUE(s.hasBlockSize());
  s.setSymlink(recStr("/target"));
  s.setSymlink(recStr(""));
  s.setSymlink(nullptr);
  ASSERT_TRUE(s.isSymlink());
  EXPECT_EQ(*s.getSymlinklink(), "/target");
  EXPECT_FALSE(s.hasBlockSize());
  EXPECT_FALSE(makeRecordStatus(true, 0).hasBlockSize());
  EXPECT_NE(s.toString().find(" type File "), std::string::npos);
}

TEST(RecordFileStatus, TextForm) {
  QvfsFileStatus s(10, true, 3, 128, 2000, 1000, int16_t{0755}, recStr("alice"), recStr("staff"), recStr("dir"),
                   18446744073709551615ull, 7, 4, recStr("loc1"));
  s.setStoragePolicy(67);
  s.setFsState(1);
  s.setStorageState(2);
  EXPECT_EQ(s.toString(),
            "[ InodeInfo dir id 18446744073709551615 size 10 children 7 type Directory at/mt 1000/2000 o/g "
            "alice/staff delta 4 loc loc1 storagePolicy 67 fsState 1 storageState 2 ]");
  const QvfsFileStatus d;
  EXPECT_EQ(d.toString(),
            "[ InodeInfo <null> id 0 size 0 children 0 type File at/mt 0/0 o/g <null>/<null> delta 0 loc .wykedata "
            "storagePolicy 0 fsState 0 storageState 0 ]");
}

}  // namespace
