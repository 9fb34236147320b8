/*
 * Covers the calls that change the tree: mkdir, mknod, remove and rename. Each test builds a small
 * layout, issues calls by URI, and then looks at the disk as well as the outcome, so a refusal
 * that still changed something is caught. The suites are aliases of one fixture and differ only in
 * the name they are reported under. Status and result are separate: a call can succeed with a
 * false result when there was nothing to do.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "core/qvo_status.h"
#include "localmeta_fixture.h"

namespace localmeta_test {
namespace {

// Returns an empty string when the file cannot be opened, so comparing with non-empty content also
// proves that the file exists.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using LocalMkdirTest = LocalMetaTest;

TEST_F(LocalMkdirTest, CreatesWithTheRequestedBitsWhateverTheMask) {
  // A plain mkdir under mask 077 would reduce 0751 to 0700, so the full 0751 below shows that the
  // mask was overcome. The mask belongs to the whole process and is restored before the first
  // ASSERT, which could leave the test early.
  const mode_t old = ::umask(077);
  auto out = mkdir(uri("d"), false, 0751);
  ::umask(old);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_TRUE(out.call->getResult());
  EXPECT_TRUE(S_ISDIR(lstatOf(local("d")).st_mode));
  EXPECT_EQ(lstatOf(local("d")).st_mode & 07777, 0751U);
}

TEST_F(LocalMkdirTest, ExistingDirectoryKeepsItsModeAndContents) {
  makeDir("shared");
  writeFile("shared/keep", "x");
  ASSERT_EQ(::chmod(local("shared").c_str(), 01777), 0);
  auto out = mkdir(uri("shared"), true, 0755);
  EXPECT_TRUE(out.ok());
  // False here means that no directory was created; it is not an error.
  EXPECT_FALSE(out.call->getResult());
  EXPECT_EQ(lstatOf(local("shared")).st_mode & 07777, 01777U);  // the sticky bit survives
  EXPECT_EQ(readFile(local("shared/keep")), "x");
}

TEST_F(LocalMkdirTest, ParentsAndFailures) {
  auto deep = mkdir(uri("a/b/c"), true, 0700);
  ASSERT_TRUE(deep.ok()) << deep.message();
  EXPECT_TRUE(deep.call->getResult());
  EXPECT_EQ(lstatOf(local("a/b/c")).st_mode & 07777, 0700U);
  EXPECT_TRUE(fs::is_directory(local("a/b")));

  writeFile("file", "data");
  struct Case {
    const char* name;
    bool createParent;
    int32_t code;
  };
  // createParent does not help when a path component is a regular file: the last case fails just
  // like the one before it.
  const Case cases[] = {
      {"x/y", false, QvoStatusCode::NOT_FOUND},            // parent missing
      {"file", false, QvoStatusCode::ALREADY_EXISTS},      // exists as a file
      {"file", true, QvoStatusCode::ALREADY_EXISTS},
      {"file/sub", false, QvoStatusCode::PARENT_NOT_DIRECTORY},  // under a file
      {"file/sub/deeper", true, QvoStatusCode::PARENT_NOT_DIRECTORY},
  };
  for (const auto& c : cases) {
    auto out = mkdir(uri(c.name), c.createParent, 0755);
    EXPECT_EQ(out.code(), c.code) << c.name << " " << c.createParent << " " << out.message();
    EXPECT_FALSE(out.call->getResult()) << c.name;
  }
  // The failed x/y must not leave its parent behind.
  EXPECT_FALSE(fs::exists(local("x")));
  EXPECT_EQ(readFile(local("file")), "data");

  auto foreign = mkdir("file:///tmp/x", false, 0755);
  EXPECT_EQ(foreign.code(), QvoStatusCode::INVALID_ARGUMENT);
}

TEST_F(LocalMkdirTest, MkdirDeniedToAnUnprivilegedUser) {
  // The verdict comes back as the return value: 0 only if the code is right and the result is
  // false.
  const int rc = runAsNobody([&]() -> int {
    auto out = mkdir(uri("d"), false, 0755);
    return out.code() == QvoStatusCode::PERMISSION_DENIED && !out.call->getResult() ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(fs::exists(local("d")));
}

using LocalMknodTest = LocalMetaTest;

TEST_F(LocalMknodTest, CreatesAnEmptyFileWithTheMaskedMode) {
  // Unlike mkdir above, mknod obeys the mask: 0666 without the 022 bits is 0644.
  const mode_t old = ::umask(022);
  auto out = mknod(uri("n"), 0666);
  ::umask(old);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_TRUE(out.call->getResult());
  const auto st = lstatOf(local("n"));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 07777, 0644U);
}

TEST_F(LocalMknodTest, RefusesEveryExistingPath) {
  writeFile("f", "data");
  makeDir("d");
  link(local("planted"), "dangling");  // a link planted at the name must not be followed
  for (const char* name : {"f", "d", "dangling"}) {
    auto out = mknod(uri(name), 0644);
    EXPECT_EQ(out.code(), QvoStatusCode::ALREADY_EXISTS) << name;
    EXPECT_FALSE(out.call->getResult()) << name;
  }
  EXPECT_EQ(readFile(local("f")), "data");
  // Following the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(local("planted")));

  auto orphan = mknod(uri("missing/n"), 0644);
  EXPECT_EQ(orphan.code(), QvoStatusCode::NOT_FOUND);
}

using LocalRemoveTest = LocalMetaTest;

TEST_F(LocalRemoveTest, MissingPathsAndDanglingLinks) {
  auto missing = remove(uri("none"), false);
  EXPECT_EQ(missing.code(), QvoStatusCode::NOT_FOUND);
  EXPECT_EQ(missing.message(), "path " + local("none") + " not found");
  EXPECT_FALSE(missing.call->getResult());

  link(local("gone"), "dangling");
  // A link whose target is gone counts as not found, even with recursion requested, whereas a link
  // to an existing directory is removed as a link.
  auto dangling = remove(uri("dangling"), true);
  EXPECT_EQ(dangling.code(), QvoStatusCode::NOT_FOUND);
}

TEST_F(LocalRemoveTest, NonEmptyDirectoryNeedsRecursion) {
  makeDir("d/sub");
  writeFile("d/sub/f", "x");
  // The refusal has to come before anything is deleted, so the nested file is read back
  // afterwards.
  auto flat = remove(uri("d"), false);
  EXPECT_EQ(flat.code(), QvoStatusCode::NOT_EMPTY);
  EXPECT_EQ(flat.message(), std::string(std::strerror(ENOTEMPTY)));
  EXPECT_FALSE(flat.call->getResult());
  EXPECT_EQ(readFile(local("d/sub/f")), "x");

  auto deep = remove(uri("d"), true);
  ASSERT_TRUE(deep.ok()) << deep.message();
  EXPECT_TRUE(deep.call->getResult());
  EXPECT_FALSE(fs::exists(local("d")));

  makeDir("e");
  writeFile("f", "x");
  // An empty directory and a plain file both go without recursion.
  for (const char* name : {"e", "f"}) {
    auto out = remove(uri(name), false);
    EXPECT_TRUE(out.ok()) << name;
    EXPECT_TRUE(out.call->getResult()) << name;
    EXPECT_FALSE(fs::exists(local(name))) << name;
  }
}

TEST_F(LocalRemoveTest, LinkToADirectoryRemovesTheLinkOnly) {
  makeDir("target");
  writeFile("target/f", "x");
  link(local("target"), "ld");
  // The recursive round comes first because it is the one that would empty the target if the link
  // were followed. It also removes the link, so the next round has to make it again.
  for (bool recursive : {true, false}) {
    if (!fs::is_symlink(local("ld"))) link(local("target"), "ld");
    auto out = remove(uri("ld"), recursive);
    EXPECT_TRUE(out.ok()) << recursive;
    EXPECT_FALSE(fs::is_symlink(local("ld")));
    EXPECT_EQ(readFile(local("target/f")), "x");
  }
}

// Only non-recursive forms are tried here: they prove the refusal comes before any removal.
TEST_F(LocalRemoveTest, TheRootIsRefused) {
  // These are different spellings of the root, so comparing the raw text with a single slash would
  // miss some of them. The expected message ends in a space, which is part of the match.
  for (const char* root : {"local:///", "local:///.", "local:///tmp/..", "local:////"}) {
    auto out = remove(root, false);
    EXPECT_EQ(out.code(), QvoStatusCode::DELETE_ROOT) << root;
    EXPECT_EQ(out.message(), "Cannot delete root directory ") << root;
    EXPECT_FALSE(out.call->getResult());
  }
  // A link to the root is an ordinary link.
  link("/", "rootlink");
  auto out = remove(uri("rootlink"), false);
  EXPECT_TRUE(out.ok()) << out.message();
  EXPECT_FALSE(fs::is_symlink(local("rootlink")));
  EXPECT_TRUE(fs::exists("/tmp"));
}

TEST_F(LocalRemoveTest, DeniedRemovalKeepsTheFile) {
  makeDir("locked");
  writeFile("locked/f", "x");
  // Deleting a file needs write permission on its directory, not on the file, so it is the
  // directory "locked" that stops this user.
  const int rc = runAsNobody([&]() -> int {
    auto out = remove(uri("locked/f"), false);
    return out.code() == QvoStatusCode::PERMISSION_DENIED && !out.call->getResult() ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(readFile(local("locked/f")), "x");
}

using LocalRenameTest = LocalMetaTest;

TEST_F(LocalRenameTest, RefusedRenamesChangeNothing) {
  writeFile("f", "one");
  writeFile("g", "two");
  makeDir("d");
  link(local("d"), "ld");
  struct Case {
    const char* from;
    const char* to;
    int32_t code;
    std::string message;
  };
  // Messages quote the full URI, not the local path. Renaming a path to itself is reported as an
  // error, though the system call would succeed and do nothing. The link "ld" points to a
  // directory but is reported as a file, so the destination is judged by the link itself.
  const Case cases[] = {
      {"f", "f", QvoStatusCode::SAME_FILE, "File " + uri("f") + " equals as file"},
      {"d", "d", QvoStatusCode::SAME_DIRECTORY, "File " + uri("d") + " equals as directory"},
      {"f", "g", QvoStatusCode::DEST_EXISTS_AS_FILE, "File " + uri("g") + " exist as file"},
      {"d", "ld", QvoStatusCode::DEST_EXISTS_AS_FILE, "File " + uri("ld") + " exist as file"},
  };
  for (const auto& c : cases) {
    auto out = rename(uri(c.from), uri(c.to));
    EXPECT_EQ(out.code(), c.code) << c.from << " -> " << c.to;
    EXPECT_EQ(out.message(), c.message);
    EXPECT_FALSE(out.call->getResult());
  }
  EXPECT_EQ(readFile(local("f")), "one");
  EXPECT_EQ(readFile(local("g")), "two");
  EXPECT_TRUE(fs::is_symlink(local("ld")));
}

TEST_F(LocalRenameTest, OperatingSystemRules) {
  makeDir("src");
  writeFile("src/f", "x");
  makeDir("emptyDst");
  makeDir("fullDst");
  writeFile("fullDst/other", "y");
  writeFile("file", "z");
  struct Case {
    const char* from;
    const char* to;
    int32_t code;
  };
  // These failures must leave "src", "file" and "emptyDst" untouched, because the successful
  // renames below use them. The last two cases share a code: one lacks the source, the other the
  // parent of the destination.
  const Case failures[] = {
      {"src", "fullDst", QvoStatusCode::NOT_EMPTY},
      {"file", "emptyDst", QvoStatusCode::IS_DIRECTORY},
      {"none", "x", QvoStatusCode::NOT_FOUND},
      {"file", "nodir/x", QvoStatusCode::NOT_FOUND},
  };
  for (const auto& c : failures) {
    auto out = rename(uri(c.from), uri(c.to));
    EXPECT_EQ(out.code(), c.code) << c.from << " -> " << c.to << " " << out.message();
    EXPECT_FALSE(out.call->getResult());
  }
  EXPECT_EQ(readFile(local("fullDst/other")), "y");

  // A directory may replace another one only if that one is empty, which is why "fullDst" was
  // refused above.
  auto replace = rename(uri("src"), uri("emptyDst"));
  ASSERT_TRUE(replace.ok()) << replace.message();
  EXPECT_TRUE(replace.call->getResult());
  EXPECT_EQ(readFile(local("emptyDst/f")), "x");  // replaced, not moved inside
  EXPECT_FALSE(fs::exists(local("src")));

  auto fresh = rename(uri("file"), uri("renamed"));
  ASSERT_TRUE(fresh.ok()) << fresh.message();
  EXPECT_TRUE(fresh.call->getResult());
  EXPECT_EQ(readFile(local("renamed")), "z");

  // The destination's scheme is checked too, and the source must still be there afterwards.
  auto foreign = rename(uri("renamed"), "hdfs:///x");
  EXPECT_EQ(foreign.code(), QvoStatusCode::INVALID_ARGUMENT);
  EXPECT_TRUE(fs::exists(local("renamed")));
}

}  // namespace
}  // namespace localmeta_test
