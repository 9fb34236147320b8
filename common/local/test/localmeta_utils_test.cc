/*
 * Checks how LocalUtils turns system errors, timestamps and file metadata into the store's own
 * codes and status objects. The first tests feed fixed values straight into the conversions. The
 * fixture tests create real files, directories and links, pass their URIs through parsed(), and
 * compare the returned status with what was set up or with lstat. Failures show up as a null or -1
 * result plus a code and message in the handle context, which the calls of one test share.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ccapi/common/local_utils.h"
#include "core/qvo_file_status.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "localmeta_fixture.h"

namespace localmeta_test {
namespace {

TEST(LocalUtilsTest, ErrorNumbersToStatusCodes) {
  struct Case {
    int err;
    int32_t code;
  };
  // Several error numbers may share a code. 1000 is the fallback: real errors such as EBADF and
  // EROFS get it, and so does the made-up 12345.
  const Case cases[] = {
      {0, 0},          {EPERM, 4121},  {ENOENT, 3001},       {EIO, 3005},     {ENOMEM, 1004},  {EACCES, 5002},
      {EEXIST, 4111},  {ENOTDIR, 4110}, {EISDIR, 4119},      {EINVAL, 4120},  {EFBIG, 3002},   {ENOSPC, 1003},
      {EAGAIN, 3000},  {EWOULDBLOCK, 3000}, {ENOTSUP, 4001}, {ENOTEMPTY, 4124}, {EBADF, 1000}, {ELOOP, 1000},
      {ENAMETOOLONG, 1000}, {EROFS, 1000}, {EXDEV, 1000},    {EMLINK, 1000},  {12345, 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalUtils::convertErrorCode(c.err), c.code) << c.err;
  // EOPNOTSUPP shares its number with ENOTSUP on this platform.
  EXPECT_EQ(LocalUtils::convertErrorCode(EOPNOTSUPP), EOPNOTSUPP == ENOTSUP ? 4001 : 1000);
}

TEST(LocalUtilsTest, HandleErrnoAndHandleErrorCarryTheSystemsText) {
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  // Set directly before the call, because handleErrno without a number reads errno and any library
  // call in between could change it.
  errno = EACCES;
  LocalUtils::handleErrno(ctx);
  EXPECT_EQ(ctx->getErrCode(), 5002);
  EXPECT_EQ(*ctx->getErrMsg(), std::string(std::strerror(EACCES)));

  LocalUtils::handleError(ctx, std::make_error_code(std::errc::directory_not_empty));
  EXPECT_EQ(ctx->getErrCode(), 4124);
  EXPECT_EQ(*ctx->getErrMsg(), std::string(std::strerror(ENOTEMPTY)));

  // Error number 0 maps to success while it carries a message.
  LocalUtils::handleErrno(ctx, 0);
  // The context still held 4124 from the previous step, so this also shows that a later result
  // replaces an earlier one.
  EXPECT_TRUE(ctx->isOk());
  EXPECT_NE(ctx->getErrMsg(), nullptr);
}

TEST(LocalUtilsTest, TimeStampsRoundHalfAwayFromZero) {
  struct Case {
    time_t sec;
    long nsec;
    int64_t millis;
  };
  // Only the nanosecond part is rounded, then added to the seconds: 999600000 ns is 999.6 ms,
  // becomes 1000 and carries into the next second. For {-2, 500000}, 0.5 ms becomes 1, giving
  // -2000 + 1 = -1999.
  const Case cases[] = {
      {1700000000, 999600000, 1700000001000}, {0, 999500000, 1000}, {0, 1499999, 1}, {0, 1500000, 2},
      {0, 499999, 0},                         {5, 0, 5000},         {-2, 500000, -1999},
  };
  for (const auto& c : cases) {
    struct timespec ts {};
    ts.tv_sec = c.sec;
    ts.tv_nsec = c.nsec;
    EXPECT_EQ(LocalUtils::calcTimeSpec(ts), c.millis) << c.sec << "." << c.nsec;
  }
}

class LocalUtilsFileTest : public LocalMetaTest {
 protected:
  // init gets no context and its outcome is not checked, so text that fails to parse still yields
  // a path object for the call under test to reject.
  std::shared_ptr<QvoPath> parsed(const std::string& uriText) const {
    auto path = std::make_shared<QvoPath>(s(uriText));
    path->init(nullptr);
    return path;
  }
  // GoogleTest builds a new fixture object for each test, so no error carries over from one test
  // to another.
  std::shared_ptr<QvoStoreHandleCtx> ctx_ = std::make_shared<QvoStoreHandleCtx>();
};

TEST_F(LocalUtilsFileTest, StatusOfFilesDirectoriesAndLinks) {
  writeFile("f", "12345");
  makeDir("d");
  link("f", "lf");
  link("missing", "dangling");

  auto file = LocalUtils::getFileStatus(ctx_, parsed(uri("f")));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->type, QVO_FILE_TYPE_FILE);
  EXPECT_EQ(file->length, 5);
  // New files belong to the user running the process, so this holds only when the tests run as
  // root; the chown to a foreign id further down needs that privilege too.
  EXPECT_EQ(*file->owner, "root");
  EXPECT_EQ(*file->group, "root");
  EXPECT_EQ(*file->fileId, std::to_string(lstatOf(local("f")).st_ino));
  EXPECT_EQ(*file->path->getPath(), local("f"));

  auto dir = LocalUtils::getFileStatus(ctx_, parsed(uri("d")));
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->type, QVO_FILE_TYPE_DIRECTORY);
  EXPECT_EQ(dir->length, 0);

  // lf points to a file of 5 bytes but reports length 0 and its own inode, so the status describes
  // the link and not its target. That is also why the dangling link succeeds.
  for (const char* name : {"lf", "dangling"}) {
    auto linkStatus = LocalUtils::getFileStatus(ctx_, parsed(uri(name)));
    ASSERT_NE(linkStatus, nullptr) << name;
    EXPECT_EQ(linkStatus->type, QVO_FILE_TYPE_SYMLINK) << name;
    EXPECT_EQ(linkStatus->length, 0) << name;
    EXPECT_EQ(*linkStatus->fileId, std::to_string(lstatOf(local(name)).st_ino));
  }
  EXPECT_TRUE(ctx_->isOk());
  // The length of a link is the length of its text.
  EXPECT_EQ(LocalUtils::getFileLength(ctx_, -1, parsed(uri("dangling"))), 7);
  // With -1 as the descriptor, the length has to come from the path.
  EXPECT_EQ(LocalUtils::getFileLength(ctx_, -1, parsed(uri("f"))), 5);
}

TEST_F(LocalUtilsFileTest, StatusFailures) {
  writeFile("f", "x");
  EXPECT_EQ(LocalUtils::getFileStatus(ctx_, parsed(uri("missing"))), nullptr);
  EXPECT_EQ(ctx_->getErrCode(), 3001);
  EXPECT_EQ(*ctx_->getErrMsg(), std::string(std::strerror(ENOENT)) + ": " + local("missing"));

  // f is a regular file, so using it as a directory gives ENOTDIR, not ENOENT.
  EXPECT_EQ(LocalUtils::getFileStatus(ctx_, parsed(uri("f") + "/x")), nullptr);
  EXPECT_EQ(ctx_->getErrCode(), 4110);

  EXPECT_EQ(LocalUtils::getFileLength(ctx_, -1, parsed(uri("missing"))), -1);
  EXPECT_EQ(ctx_->getErrCode(), 3001);
  EXPECT_EQ(*ctx_->getErrMsg(), std::string(std::strerror(ENOENT)) + ": " + local("missing"));

  // A text that does not parse has no path component.
  EXPECT_EQ(LocalUtils::getFileStatus(ctx_, parsed("local://a b/x")), nullptr);
  EXPECT_EQ(ctx_->getErrCode(), 4120);
  // This message is a fixed text without the system's wording, although 4120 is also the code for
  // EINVAL.
  EXPECT_EQ(*ctx_->getErrMsg(), "path is empty");
}

TEST_F(LocalUtilsFileTest, PermissionOwnerAndTimes) {
  struct Case {
    mode_t mode;
    const char* symbol;
    bool sticky;
  };
  // The sticky bit turns the last x into t, while the set-user-ID bit of 04755 leaves the symbol
  // as for 0755.
  const Case cases[] = {{0755, "rwxr-xr-x", false}, {01777, "rwxrwxrwt", true}, {04755, "rwxr-xr-x", false},
                        {0640, "rw-r-----", false}};
  writeFile("f", "x");
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(local("f").c_str(), c.mode), 0);
    auto status = LocalUtils::getFileStatus(ctx_, parsed(uri("f")));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(*status->permission->getSymbol(), c.symbol) << std::oct << c.mode;
    EXPECT_EQ(status->permission->getStickyBit(), c.sticky);
  }

  // An owner without an entry in the account databases: empty names, no status.
  ASSERT_EQ(::chown(local("f").c_str(), 54321, 54321), 0);
  auto orphan = LocalUtils::getFileStatus(ctx_, parsed(uri("f")));
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(*orphan->owner, "");
  EXPECT_EQ(*orphan->group, "");
  EXPECT_TRUE(ctx_->isOk());

  // The first entry is the access time, the second the modification time. 999600000 ns rounds up
  // to a full second, hence 1700000001000 below.
  const struct timespec times[2] = {{1600000000, 250000000}, {1700000000, 999600000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, local("f").c_str(), times, 0), 0);
  auto timed = LocalUtils::getFileStatus(ctx_, parsed(uri("f")));
  EXPECT_EQ(timed->atime, 1600000000250);
  EXPECT_EQ(timed->mtime, 1700000001000);
}

TEST_F(LocalUtilsFileTest, RefreshFollowsTheOpenFile) {
  writeFile("a", "x");
  const int fd = ::open(local("a").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto path = parsed(uri("a"));
  auto holder = path;  // every holder sees the refreshed text
  ASSERT_EQ(::rename(local("a").c_str(), local("b").c_str()), 0);
  // path still says a, while the descriptor follows the file through the rename, so the new name
  // can only come from fd.
  LocalUtils::updateRealPath(ctx_, fd, path);
  EXPECT_TRUE(ctx_->isOk());
  EXPECT_EQ(*holder->getPath(), local("b"));
  EXPECT_EQ(*holder->getScheme(), "local");

  // Once the file has no name, nothing reaches it: not found, path unchanged.
  ASSERT_EQ(::unlink(local("b").c_str()), 0);
  LocalUtils::updateRealPath(ctx_, fd, path);
  EXPECT_EQ(ctx_->getErrCode(), 3001);
  EXPECT_EQ(*path->getPath(), local("b"));
  ::close(fd);

  // A fresh context is needed because the old one still holds 3001, which would satisfy the
  // failure check below by itself.
  ctx_ = std::make_shared<QvoStoreHandleCtx>();
  LocalUtils::updateRealPath(ctx_, fd, path);  // closed descriptor
  EXPECT_FALSE(ctx_->isOk());
  EXPECT_EQ(*path->getPath(), local("b"));
}

}  // namespace
}  // namespace localmeta_test
