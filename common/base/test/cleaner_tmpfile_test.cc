/*
 * Runs the temporary-file cleaner on real files in a new directory for each fixture test, setting
 * timestamps back instead of waiting for files to age. Most tests call processDir for a single
 * scan on their own thread. The thread tests register directories, call start and poll until a
 * file is gone. A running work thread holds a shared reference to the cleaner, so those tests read
 * the use count to learn whether the thread has let go.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/qvcom_tmpfile_cleaner.h"

namespace fs = std::filesystem;

namespace {

using StrPtr = std::shared_ptr<std::string>;

// Gives a new pointer on each call, so registering equal text twice tests comparison by text and
// not by address.
StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

// A cleaner with fast timing that exposes its directory set.
class TestCleaner : public QvcomTmpfileCleaner {
 public:
  // With fast set, a tick is 1 ms, the first pass comes after 2 ticks and later ones every 5. The
  // values are set before start can be called; without fast, the inherited defaults stay in place
  // for the timing test.
  TestCleaner(int32_t hours, StrPtr prefix, bool fast = true) : QvcomTmpfileCleaner(hours, std::move(prefix)) {
    if (fast) {
      _tick = std::chrono::milliseconds(1);
      _initialTicks = 2;
      _passTicks = 5;
    }
  }
  ~TestCleaner() override { stop(); }  // before the overrides go
  size_t dirCount() const { return _dirs.size(); }
  bool hasDir(const std::string& d) const { return _dirs.contains(str(d)); }
  std::chrono::milliseconds tick() const { return _tick; }
  int32_t initialTicks() const { return _initialTicks; }
  int32_t passTicks() const { return _passTicks; }
};

class TmpfileCleanerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "cleaner-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place and so needs the writable buffer of the string.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }

  // A directory of this user that nobody else may write, whatever the umask.
  std::string makeDir(const std::string& name, mode_t mode = 0755) {
    std::string p = root_ + "/" + name;
    fs::create_directories(p);
    // The mode is set separately because the umask trims the mode of a new directory. Missing
    // parents are created too, but only the last directory gets this mode.
    EXPECT_EQ(chmod(p.c_str(), mode), 0);
    return p;
  }

  // Creates a file whose last write lies `ageSeconds` in the past (negative: in the future).
  std::string makeFile(const std::string& dir, const std::string& name, int64_t ageSeconds,
                       const std::string& content = "data") {
    std::string p = dir + "/" + name;
    // The temporary stream is closed at the end of this statement. Were it still open, a later
    // flush would set a new write time over the age given below.
    std::ofstream(p) << content;
    setAge(p, ageSeconds);
    return p;
  }

  static void setAge(const std::string& path, int64_t ageSeconds) {
    struct timespec times[2];
    times[0].tv_sec = time(nullptr) - ageSeconds;
    times[0].tv_nsec = 0;
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    times[1] = times[0];
    // AT_SYMLINK_NOFOLLOW ages a link itself instead of the file it points at.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  static bool exists(const std::string& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a link counts as existing whatever has become of
    // its target.
    return fs::exists(fs::symlink_status(p, ec));
  }

  std::string root_;
};

constexpr int64_t kHour = 3600;

struct AgeCase {
  int32_t threshold;   // as given to the constructor
  int64_t ageSeconds;  // negative: last write in the future
  bool removed;
};

// Age counts in whole hours and must exceed the threshold. With threshold 1, 7140 seconds are 1
// hour and the file stays, while 7200 seconds are 2 hours and it goes. The 60-second margin keeps
// a slow run from carrying a file over the limit.
TEST_F(TmpfileCleanerTest, WholeHourAgeAgainstThreshold) {
  const AgeCase cases[] = {
      {1, kHour * 2 - 60, false},  // age 1 hour: not above 1
      {1, kHour * 2, true},
      {1, kHour * 30, true},
      {1, -kHour, false},          // future
      {1, -kHour * 5, false},
      {0, kHour * 2 - 60, false},  // below 1 taken as 1
      {0, kHour * 2, true},
      {-4, kHour * 2, true},
      {3, kHour * 4 - 60, false},
      {3, kHour * 4, true},
  };
  std::string dir = makeDir("age");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto cleaner = std::make_shared<TestCleaner>(c.threshold, str("object-tmp-"));
    EXPECT_EQ(cleaner->getHourThreshold(), c.threshold < 1 ? 1 : c.threshold);
    std::string f = makeFile(dir, "object-tmp-" + std::to_string(i), c.ageSeconds);
    cleaner->processDir(str(dir));
    // Checked straight after the pass made for this case, because files that were kept stay in the
    // directory and are scanned again by the cleaners of later cases.
    EXPECT_EQ(!exists(f), c.removed) << "case " << i;
  }
}

TEST_F(TmpfileCleanerTest, PrefixSelectsOnlyDirectFilesStartingWithIt) {
  std::string dir = makeDir("prefix");
  std::string sub = makeDir("prefix/object-tmp-subdir");
  // The match is case-sensitive and anchored at the start of the name. The bare prefix matches,
  // but "object-tmp", one character shorter, does not.
  struct {
    std::string name;
    bool removed;
  } cases[] = {
      {"object-tmp-12345", true},
      {"object-tmp-", true},
      {"xobject-tmp-1", false},
      {"OBJECT-TMP-1", false},
      {"Object-tmp-1", false},
      {"object-tmp", false},
      {"other", false},
  };
  for (const auto& c : cases) makeFile(dir, c.name, kHour * 10);
  std::string nested = makeFile(sub, "object-tmp-nested", kHour * 10);
  // Done after the nested file is created, since adding an entry renews the directory's write
  // time. Old and prefixed, the subdirectory is then spared only because it is not a file.
  setAge(sub, kHour * 10);

  auto cleaner = std::make_shared<TestCleaner>(1, str("object-tmp-"));
  cleaner->processDir(str(dir + "/"));  // a trailing slash is fine
  for (const auto& c : cases) EXPECT_EQ(!exists(dir + "/" + c.name), c.removed) << c.name;
  EXPECT_TRUE(exists(nested));
  EXPECT_TRUE(exists(sub));
}

TEST_F(TmpfileCleanerTest, SymbolicLinksAreNeverFollowed) {
  std::string dir = makeDir("links");
  std::string outside = makeDir("outside");
  std::string target = makeFile(outside, "object-tmp-target", kHour * 10, "precious");

  // A prefixed link inside the scanned directory, pointing at an old prefixed file elsewhere.
  std::string link = dir + "/object-tmp-link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The link itself is made old, so its age cannot be the reason it is kept.
  setAge(link, kHour * 10);
  // A registered directory that is itself a link is not scanned.
  std::string dirLink = root_ + "/dirlink";
  ASSERT_EQ(symlink(outside.c_str(), dirLink.c_str()), 0);

  auto cleaner = std::make_shared<TestCleaner>(1, str("object-tmp-"));
  cleaner->processDir(str(dir));
  // The target is old and carries the prefix, so scanning through this link would remove it.
  cleaner->processDir(str(dirLink));

  EXPECT_TRUE(exists(link));
  ASSERT_TRUE(exists(target));
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "precious");
}

// Only this user's files in a directory nobody else can write are removed: a shared directory is
// scanned through the user's private sub-directory, never directly.
TEST_F(TmpfileCleanerTest, SharedDirectoryIsScannedOnlyThroughThePrivateSubdirectory) {
  // Mode 01777 is writable by everybody with the sticky bit set, as is usual for /tmp.
  std::string shared = makeDir("shared", 01777);
  std::string direct = makeFile(shared, "object-tmp-direct", kHour * 10);
  std::string priv = QvcomTmpfileCleaner::privateDirOf(shared);
  EXPECT_EQ(priv, shared + "/qvo-tmp-" + std::to_string(geteuid()));
  // A trailing slash on the shared directory must not change the resulting path.
  EXPECT_EQ(QvcomTmpfileCleaner::privateDirOf(shared + "/"), priv);

  auto cleaner = std::make_shared<TestCleaner>(1, str("object-tmp-"));
  cleaner->processDir(str(shared));  // no private sub-directory yet: nothing happens
  EXPECT_TRUE(exists(direct));

  ASSERT_EQ(mkdir(priv.c_str(), 0700), 0);
  std::string inPrivate = makeFile(priv, "object-tmp-mine", kHour * 10);
  // The same cleaner and the same directory as before: only the private sub-directory is new, so
  // it alone explains the removal.
  cleaner->processDir(str(shared));
  EXPECT_FALSE(exists(inPrivate));
  EXPECT_TRUE(exists(direct));

  // A private sub-directory others may write is not private.
  ASSERT_EQ(chmod(priv.c_str(), 0770), 0);
  std::string exposed = makeFile(priv, "object-tmp-exposed", kHour * 10);
  cleaner->processDir(str(shared));
  EXPECT_TRUE(exists(exposed));

  // Nor is a link planted in its place.
  fs::remove_all(priv);
  std::string elsewhere = makeDir("elsewhere", 0700);
  std::string target = makeFile(elsewhere, "object-tmp-target", kHour * 10);
  ASSERT_EQ(symlink(elsewhere.c_str(), priv.c_str()), 0);
  cleaner->processDir(str(shared));
  EXPECT_TRUE(exists(target));

  // A group-writable registered directory counts as shared too.
  std::string group = makeDir("group", 0775);
  std::string groupFile = makeFile(group, "object-tmp-g", kHour * 10);
  // Mode 0775 lets the group write, and there is no private sub-directory here, so nothing is
  // scanned.
  cleaner->processDir(str(group));
  EXPECT_TRUE(exists(groupFile));
}

TEST_F(TmpfileCleanerTest, FilesOfOtherUsersAreKept) {
  // Only root may give a file to another owner.
  if (geteuid() != 0) GTEST_SKIP() << "needs to hand a file to another user";
  std::string dir = makeDir("owners", 0700);
  std::string mine = makeFile(dir, "object-tmp-mine", kHour * 10);
  std::string theirs = makeFile(dir, "object-tmp-theirs", kHour * 10);
  // Any numeric id other than the caller's 0 will do; no such account has to exist. Age, prefix
  // and directory are the same for both files, so ownership alone decides.
  ASSERT_EQ(lchown(theirs.c_str(), 4242, 4242), 0);
  auto cleaner = std::make_shared<TestCleaner>(1, str("object-tmp-"));
  cleaner->processDir(str(dir));
  EXPECT_FALSE(exists(mine));
  EXPECT_TRUE(exists(theirs));
}

TEST_F(TmpfileCleanerTest, EmptyPrefixSelectsNothingAndDoesNotStart) {
  std::string dir = makeDir("empty");
  std::string f = makeFile(dir, "anything", kHour * 10);
  // Covers the empty text and the null pointer, which must behave alike.
  for (StrPtr prefix : {str(""), StrPtr()}) {
    auto cleaner = std::make_shared<TestCleaner>(1, prefix);
    EXPECT_FALSE(cleaner->filenameMatch(f));
    cleaner->processDir(str(dir));
    EXPECT_TRUE(exists(f));
    cleaner->start();
    // Read right after start: a work thread would own a second reference, so a count of 1 means
    // none is running.
    EXPECT_EQ(cleaner.use_count(), 1) << "no work thread may hold the cleaner";
  }
}

TEST_F(TmpfileCleanerTest, MissingOrNonDirectoryIsSkipped) {
  // Old and prefixed, so the file would be lost if its path were handled as an entry to clean
  // instead of as a directory.
  std::string file = makeFile(root_, "object-tmp-plain", kHour * 10);
  auto cleaner = std::make_shared<TestCleaner>(1, str("object-tmp-"));
  cleaner->processDir(str(root_ + "/does-not-exist"));
  cleaner->processDir(str(file));
  cleaner->processDir(StrPtr());
  EXPECT_TRUE(exists(file));
}

// A valid directory is an absolute path other than "/" alone. Null, empty and relative paths are
// refused, while a trailing slash is allowed and kept.
TEST_F(TmpfileCleanerTest, DirectoryValidityAndRegistration) {
  struct {
    StrPtr dir;
    bool valid;
  } cases[] = {
      {StrPtr(), false}, {str(""), false},     {str("/"), false},   {str("rel/dir"), false},
      {str("./x"), false}, {str("x/"), false}, {str("/tmp/x/"), true}, {str("/a"), true},
  };
  auto cleaner = std::make_shared<TestCleaner>(1, str("p-"));
  size_t valid = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(QvcomTmpfileCleaner::isValidDir(c.dir), c.valid) << QvoStrUtil::toPrint(c.dir);
    // Invalid directories are dropped without an error, so the final count equals the number of
    // valid cases, which is 2.
    cleaner->addDir(c.dir);
    valid += c.valid;
  }
  EXPECT_EQ(cleaner->dirCount(), valid);
  EXPECT_TRUE(cleaner->hasDir("/tmp/x/"));  // stored unchanged
  EXPECT_FALSE(cleaner->hasDir("/tmp/x"));

  cleaner->addDir(str("/a"));  // equal text, other pointer: stored once
  EXPECT_EQ(cleaner->dirCount(), valid);

  cleaner->addDirs(nullptr);
  cleaner->addDirs(std::make_shared<std::vector<StrPtr>>());
  // "/b" is listed twice and "c" is relative, so the set grows by just one.
  cleaner->addDirs(std::make_shared<std::vector<StrPtr>>(std::vector<StrPtr>{str("/b"), str("c"), str("/b")}));
  EXPECT_EQ(cleaner->dirCount(), valid + 1);
  EXPECT_TRUE(cleaner->hasDir("/b"));
}

TEST_F(TmpfileCleanerTest, DefaultTimingIsTenSecondsThenEveryMinute) {
  TestCleaner cleaner(1, str("p-"), /*fast=*/false);
  // Only the products are fixed, so the tick length may change as long as the tick counts change
  // with it.
  EXPECT_EQ(cleaner.tick() * cleaner.initialTicks(), std::chrono::seconds(10));
  EXPECT_EQ(cleaner.tick() * cleaner.passTicks(), std::chrono::seconds(60));
}

// Waits for `pred` up to a generous bound; the condition is what is tested, not the time.
template <typename Pred>
bool eventually(Pred pred) {
  // At most 2000 waits of 5 ms, about 10 seconds. A condition that comes true ends the wait at
  // once, and the last call covers the final sleep.
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

TEST_F(TmpfileCleanerTest, ThreadScansUntilStoppedThenReleasesTheCleaner) {
  std::string dirA = makeDir("a");
  std::string oldA = makeFile(dirA, "object-tmp-a", kHour * 3);
  // 60 seconds are 0 whole hours, so this file must outlive all the passes.
  std::string youngA = makeFile(dirA, "object-tmp-young", 60);

  auto cleaner = std::make_shared<TestCleaner>(1, str("object-tmp-"));
  cleaner->addDir(str(dirA));
  cleaner->start();
  cleaner->start();  // not started twice
  ASSERT_TRUE(eventually([&] { return !exists(oldA); }));

  // A directory added while running is picked up by a later pass.
  std::string dirB = makeDir("b");
  std::string oldB = makeFile(dirB, "object-tmp-b", kHour * 3);
  cleaner->addDir(str(dirB));
  ASSERT_TRUE(eventually([&] { return !exists(oldB); }));
  EXPECT_TRUE(exists(youngA));

  cleaner->stop();
  // A weak pointer does not add to the use count, so it can watch for destruction without
  // disturbing the counts tested below.
  std::weak_ptr<TestCleaner> watch = cleaner;
  TestCleaner* raw = cleaner.get();
  auto keep = cleaner;  // our reference; the thread's one must go away
  cleaner.reset();
  // Polls instead of assuming that the thread has dropped its reference by the time stop returns.
  // The raw pointer stays valid because keep still owns the object.
  ASSERT_TRUE(eventually([&] { return keep.use_count() == 1; }));

  // After stop a new directory is stored but no longer scanned.
  std::string dirC = makeDir("c");
  std::string oldC = makeFile(dirC, "object-tmp-c", kHour * 3);
  raw->addDir(str(dirC));
  EXPECT_TRUE(raw->hasDir(dirC));
  // 100 ms is time for many passes at the fast setting of 5 ticks of 1 ms, so a thread still
  // running would have removed the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(exists(oldC));
  // Dropping the last reference runs the destructor, which calls stop a second time; stop must
  // therefore bear repetition.
  keep.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(TmpfileCleanerTest, StopBeforeStartEndsTheThreadAtOnce) {
  std::string dir = makeDir("early");
  std::string old = makeFile(dir, "object-tmp-x", kHour * 3);
  auto cleaner = std::make_shared<TestCleaner>(1, str("object-tmp-"));
  cleaner->addDir(str(dir));
  cleaner->stop();
  // The earlier stop has to be remembered: start must not clear it, or the old file would be
  // removed by the first pass.
  cleaner->start();
  ASSERT_TRUE(eventually([&] { return cleaner.use_count() == 1; }));
  EXPECT_TRUE(exists(old));
}

TEST(TmpfileCleanerOwnershipTest, StartWithoutSharedOwnerDoesNothing) {
  // An object on the stack has no shared owner that a work thread could share. start has to notice
  // this and return without throwing, and stop must work although nothing was started.
  QvcomTmpfileCleaner cleaner(1, str("object-tmp-"));
  cleaner.start();
  cleaner.stop();
  SUCCEED();
}

}  // namespace
