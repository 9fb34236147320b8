/*
 * Checks that owner, mode and time changes made through the metadata calls show up in lstat, and
 * that refused calls report the right status and a false result. Links matter throughout: owner
 * and time changes act on the link itself, while a mode change reaches its target. The setup needs
 * root, since files are expected to start with uid 0 and one is given away with chown; denied
 * cases run through runAsNobody.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/qvo_status.h"
#include "localmeta_fixture.h"

namespace localmeta_test {
namespace {

using LocalAttrTest = LocalMetaTest;

TEST_F(LocalAttrTest, SetOwnerGivesTheUserAndItsPrimaryGroup) {
  writeFile("f", "x");
  auto out = setOwner(uri("f"), s("nobody"), s("root"));  // the named group is not applied
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_TRUE(out.call->getResult());
  EXPECT_EQ(lstatOf(local("f")).st_uid, kNobody);
  EXPECT_EQ(lstatOf(local("f")).st_gid, kNobody);

  // A link is changed itself, not its target.
  writeFile("t", "x");
  link(local("t"), "l");
  ASSERT_TRUE(setOwner(uri("l"), s("nobody"), nullptr).ok());
  EXPECT_EQ(lstatOf(local("l")).st_uid, kNobody);
  EXPECT_EQ(lstatOf(local("t")).st_uid, 0U);
}

TEST_F(LocalAttrTest, SetOwnerFailures) {
  writeFile("f", "x");
  // A null user and an empty one are both refused, even though a group is given.
  for (auto user : {std::shared_ptr<std::string>(), s("")}) {
    auto out = setOwner(uri("f"), user, s("g"));
    EXPECT_EQ(out.code(), QvoStatusCode::INVALID_VALUE);
    EXPECT_EQ(out.message(), "invalid argument");
    EXPECT_FALSE(out.call->getResult());
  }
  auto unknown = setOwner(uri("f"), s("no-such-user-qv"), nullptr);
  EXPECT_FALSE(unknown.ok());
  EXPECT_FALSE(unknown.call->getResult());
  EXPECT_EQ(lstatOf(local("f")).st_uid, 0U);

  auto missing = setOwner(uri("none"), s("nobody"), nullptr);
  EXPECT_EQ(missing.code(), QvoStatusCode::NOT_FOUND);

  // An unprivileged user may not give a file away.
  ASSERT_EQ(::chown(local("f").c_str(), kNobody, kNobody), 0);
  // The file now belongs to nobody, so this shows that even the owner cannot hand it to another
  // user.
  const int rc = runAsNobody([&]() -> int {
    auto out = setOwner(uri("f"), s("root"), nullptr);
    return out.code() == QvoStatusCode::NOT_PERMITTED && !out.call->getResult() ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(lstatOf(local("f")).st_uid, kNobody);
}

TEST_F(LocalAttrTest, SetPermission) {
  writeFile("f", "x");
  // Decimal 420 is octal 0644: 6*64 + 4*8 + 4.
  auto out = setPermission(uri("f"), 420);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_TRUE(out.call->getResult());
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(lstatOf(local("f")).st_mode & 07777, 0644U);

  // Through a link the target changes.
  link(local("f"), "l");
  ASSERT_TRUE(setPermission(uri("l"), 0600).ok());
  EXPECT_EQ(lstatOf(local("f")).st_mode & 07777, 0600U);

  EXPECT_EQ(setPermission(uri("none"), 0600).code(), QvoStatusCode::NOT_FOUND);

  // The file still belongs to root, and only the owner or a privileged user may change a mode.
  const int rc = runAsNobody([&]() -> int {
    auto denied = setPermission(uri("f"), 0777);
    return denied.code() == QvoStatusCode::NOT_PERMITTED && !denied.call->getResult() ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(lstatOf(local("f")).st_mode & 07777, 0600U);
}

TEST_F(LocalAttrTest, SetTimesInMilliseconds) {
  writeFile("f", "x");
  // Access time comes first, then modification time: 1500 ms becomes 1 s plus 500000000 ns, and
  // 2000 ms becomes 2 s exactly.
  auto out = setTimes(uri("f"), 1500, 2000);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_TRUE(out.call->getResult());
  auto st = lstatOf(local("f"));
  EXPECT_EQ(st.st_atim.tv_sec, 1);
  EXPECT_EQ(st.st_atim.tv_nsec, 500000000);
  EXPECT_EQ(st.st_mtim.tv_sec, 2);
  EXPECT_EQ(st.st_mtim.tv_nsec, 0);

  // Zero is a real time, the epoch, and does not mean "leave unchanged".
  ASSERT_TRUE(setTimes(uri("f"), 0, 0).ok());
  st = lstatOf(local("f"));
  EXPECT_EQ(st.st_atim.tv_sec, 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 0);

  auto status = getFileStatus(uri("f"));
  ASSERT_TRUE(setTimes(uri("f"), 1700000000123, 1700000000456).ok());
  // The status is asked for again after the change; both values must come back exact to the
  // millisecond.
  status = getFileStatus(uri("f"));
  EXPECT_EQ(status.call->getResult()->atime, 1700000000123);
  EXPECT_EQ(status.call->getResult()->mtime, 1700000000456);
}

TEST_F(LocalAttrTest, SetTimesFailuresAndLinks) {
  writeFile("f", "x");
  // Integer division by 1000 turns both values into 0 seconds, so the sign has to be checked on
  // the milliseconds.
  for (int64_t bad : {int64_t{-1}, int64_t{-999}}) {
    auto out = setTimes(uri("f"), bad, 1000);
    EXPECT_EQ(out.code(), QvoStatusCode::INVALID_VALUE) << bad;
    EXPECT_FALSE(out.call->getResult());
  }
  EXPECT_EQ(setTimes(uri("none"), 1000, 1000).code(), QvoStatusCode::NOT_FOUND);

  // A link gets its own times; the target keeps its own.
  ASSERT_TRUE(setTimes(uri("f"), 5000, 5000).ok());
  link(local("f"), "l");
  ASSERT_TRUE(setTimes(uri("l"), 9000, 9000).ok());
  EXPECT_EQ(lstatOf(local("l")).st_mtim.tv_sec, 9);
  EXPECT_EQ(lstatOf(local("f")).st_mtim.tv_sec, 5);
}

}  // namespace
}  // namespace localmeta_test
