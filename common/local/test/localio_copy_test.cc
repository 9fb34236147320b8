/*
 * Tests copying between local paths through the public store interface, using real files in the
 * fixture's directory. Each test builds a small tree, runs a copy to completion with the helpers
 * of LocalIOCopyTest, and then checks the status along with what is on disk. Together they cover
 * modes, followed links, merging, refusals, the callback and a source that cannot be read. Status
 * codes are compared as plain numbers, so a change to those values shows up here.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "core/qvo_io_calls.h"
#include "localio_fixture.h"

namespace localio_test {
namespace {

class LocalIOCopyTest : public LocalIOTest {
 protected:
  // Runs one copy and waits for it, so the returned context and call can be inspected at once. The
  // URIs are passed on unchanged, which lets a test hand in malformed ones.
  Outcome<QvoCopyCall> copy(const std::string& fromUri, const std::string& toUri, QvoCallback cb = {}) const {
    auto ctx = newCtx();
    auto options = _io->copyOptions(ctx);
    options->setOldPath(s(fromUri));
    options->setNewPath(s(toUri));
    auto call = _io->copyCall(ctx, options);
    // Attached before perform, since the copy may already be over by the time perform returns.
    if (cb) call->setCallback(std::move(cb));
    _store->perform(ctx, call);
    call->wait(ctx);
    return {ctx, call};
  }
  Outcome<QvoCopyCall> copyNames(const std::string& from, const std::string& to) const {
    return copy(uri(from), uri(to));
  }
  mode_t modeOf(const std::string& name) const {
    struct stat st {};
    ::lstat(local(name).c_str(), &st);
    // Drops the file type bits, so the result compares directly with a literal such as 0640.
    return st.st_mode & 07777;
  }
  // src/ with a file, a nested directory, a link to the file and a link to the directory.
  void makeTree() {
    fs::create_directories(local("src/sub/deeper"));
    writeFile("src/a.txt", "alpha");
    writeFile("src/sub/b.txt", "beta");
    writeFile("src/sub/deeper/c.txt", "gamma");
    ::chmod(local("src/a.txt").c_str(), 0600);
    // Both link targets are relative and resolve inside src, which makes a copied tree usable on
    // its own.
    fs::create_symlink("a.txt", local("src/link-to-file"));
    fs::create_symlink("sub", local("src/link-to-dir"));
  }
};

// The source is read again at the end to show that a copy leaves it in place.
TEST_F(LocalIOCopyTest, FileToANewPathKeepsBytesAndMode) {
  writeFile("f", "payload");
  ::chmod(local("f").c_str(), 0640);
  auto c = copyNames("f", "g");
  EXPECT_TRUE(c.ok()) << c.message();
  EXPECT_EQ(readFile("g"), "payload");
  EXPECT_EQ(modeOf("g"), 0640u);
  EXPECT_EQ(readFile("f"), "payload");
}

TEST_F(LocalIOCopyTest, FileIntoAnExistingDirectoryNeverOverwrites) {
  writeFile("f", "new");
  fs::create_directory(local("dir"));
  auto into = copyNames("f", "dir");
  EXPECT_TRUE(into.ok()) << into.message();
  EXPECT_EQ(readFile("dir/f"), "new");

  // The changed content makes an overwrite visible: "newer" in dir/f would mean that the refusal
  // came too late.
  writeFile("f", "newer");
  auto again = copyNames("f", "dir");
  EXPECT_EQ(again.code(), 4111);
  EXPECT_EQ(readFile("dir/f"), "new");
}

// Links are followed: a copy holds the bytes and directories the links name, never a link that
// would dangle at its new place.
TEST_F(LocalIOCopyTest, TreeIsReproducedWithLinksFollowed) {
  makeTree();
  auto c = copyNames("src", "dst");
  ASSERT_TRUE(c.ok()) << c.message();
  EXPECT_EQ(readFile("dst/a.txt"), "alpha");
  EXPECT_EQ(modeOf("dst/a.txt"), 0600u);
  EXPECT_EQ(readFile("dst/sub/b.txt"), "beta");
  EXPECT_EQ(readFile("dst/sub/deeper/c.txt"), "gamma");
  // symlink_status looks at the entry itself; a plain status would follow a copied link and hide
  // the difference.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(local("dst/link-to-file"))));
  EXPECT_EQ(readFile("dst/link-to-file"), "alpha");
  // The mode is that of the file behind the link, set to 0600 by makeTree.
  EXPECT_EQ(modeOf("dst/link-to-file"), 0600u);
  // The linked directory becomes a real one, so the contents of sub appear twice in the copy,
  // under sub and under link-to-dir.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(local("dst/link-to-dir"))));
  EXPECT_EQ(readFile("dst/link-to-dir/deeper/c.txt"), "gamma");
}

TEST_F(LocalIOCopyTest, ALinkSourceIsCopiedAsTheFileItNames) {
  fs::create_directory(local("d"));
  writeFile("d/target", "t");
  fs::create_symlink("target", local("d/link"));  // relative: a copied link would dangle
  auto c = copyNames("d/link", "copy");
  ASSERT_TRUE(c.ok()) << c.message();
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(local("copy"))));
  EXPECT_EQ(readFile("copy"), "t");

  // Into a directory, under the link's own name.
  fs::create_directory(local("into"));
  auto into = copyNames("d/link", "into");
  ASSERT_TRUE(into.ok()) << into.message();
  // The new name comes from the last part of the source path, "link", and not from "target", the
  // file it names.
  EXPECT_EQ(readFile("into/link"), "t");

  // A link to a directory copies the directory.
  fs::create_symlink("d", local("dirlink"));
  auto dir = copyNames("dirlink", "dcopy");
  ASSERT_TRUE(dir.ok()) << dir.message();
  EXPECT_EQ(readFile("dcopy/target"), "t");
  // d/link inside the copied directory is followed as well, so it arrives holding the bytes of
  // target.
  EXPECT_EQ(readFile("dcopy/link"), "t");
}

// Links that cannot be followed fail the copy with a status: a dangling one, a loop, and a
// link back to a directory being copied.
TEST_F(LocalIOCopyTest, LinksThatCannotBeFollowedFailTheCopy) {
  fs::create_symlink(local("nowhere"), local("dangling"));
  auto dangling = copyNames("dangling", "d-copy");
  EXPECT_EQ(dangling.code(), 3001) << dangling.message();
  // Checked without following links, because a copied dangling link would pass a plain exists test
  // as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(local("d-copy"))));

  // The link names itself, so resolving it can never reach a file.
  fs::create_symlink(local("loop"), local("loop"));
  auto loop = copyNames("loop", "loop-copy");
  EXPECT_FALSE(loop.ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(local("loop-copy"))));

  fs::create_directories(local("tree/inner"));
  writeFile("tree/inner/f", "x");
  // Seen from tree/inner, ".." is tree, the directory being copied, so following the link would
  // descend without end.
  fs::create_symlink("..", local("tree/inner/up"));
  auto cycle = copyNames("tree", "tree-copy");
  EXPECT_FALSE(cycle.ok());
  // Only the message is checked, for the system's ELOOP text; what was copied before the cycle was
  // noticed is left open.
  EXPECT_NE(cycle.message().find(std::strerror(ELOOP)), std::string::npos) << cycle.message();
}

TEST_F(LocalIOCopyTest, DirectoryMergesIntoAnExistingOne) {
  makeTree();
  // dst/sub exists on both sides, so the merge has to work below the top level too.
  fs::create_directories(local("dst/sub"));
  writeFile("dst/own.txt", "mine");
  writeFile("dst/sub/other.txt", "other");
  auto merged = copyNames("src", "dst");
  ASSERT_TRUE(merged.ok()) << merged.message();
  EXPECT_EQ(readFile("dst/own.txt"), "mine");
  EXPECT_EQ(readFile("dst/sub/other.txt"), "other");
  EXPECT_EQ(readFile("dst/sub/b.txt"), "beta");

  // After the first copy each file of src has a counterpart in dst, so the second copy must meet a
  // conflict; the old content of b.txt shows that nothing was replaced there.
  writeFile("src/sub/b.txt", "changed");
  auto conflict = copyNames("src", "dst");
  EXPECT_EQ(conflict.code(), 4111);
  EXPECT_EQ(readFile("dst/sub/b.txt"), "beta");
}

TEST_F(LocalIOCopyTest, Refusals) {
  makeTree();
  writeFile("file", "f");
  writeFile("other", "o");
  // This link names a directory, yet as a destination it is expected to be refused as a file, so
  // the copy must not go through it into src.
  fs::create_symlink(local("src"), local("dirlink"));
  struct Case {
    std::string from;
    std::string to;
    int32_t code;
    std::string message;  // empty: not compared
  };
  // The cases share one tree and run in order, which works because each is refused and should
  // leave the tree as it was.
  const Case cases[] = {
      {uri("src"), uri("src"), 4106, "File " + uri("src") + " equals as directory"},
      {uri("file"), uri("file"), 4107, "File " + uri("file") + " equals as file"},
      {uri("file"), uri("other"), 4105, "File " + uri("other") + " exist as file"},
      {uri("file"), uri("dirlink"), 4105, "File " + uri("dirlink") + " exist as file"},
      {uri("missing"), uri("new"), 3001,
       std::string(std::strerror(ENOENT)) + ": " + local("missing") + " to " + local("new")},
      {local("file"), uri("new"), 1001, "path is invalid, should begin with local:///"},
      {uri("file"), "s3://bucket/new", 1001, "path is invalid, should begin with local:///"},
      // A directory copied into its own subtree would never end.
      {uri("src"), uri("src/sub/inner"), 4120, ""},
  };
  for (const Case& c : cases) {
    // Adds the pair of paths to any failure output, since the cases share the same assertions.
    SCOPED_TRACE(c.from + " -> " + c.to);
    auto out = copy(c.from, c.to);
    EXPECT_EQ(out.code(), c.code) << out.message();
    if (!c.message.empty()) {
      EXPECT_EQ(out.message(), c.message);
    }
  }
  // Checked once after the loop: no refused copy may have changed an existing file or left a new
  // one behind.
  EXPECT_EQ(readFile("other"), "o");
  EXPECT_FALSE(fs::exists(local("new")));
  EXPECT_FALSE(fs::exists(local("src/sub/inner")));
}

TEST_F(LocalIOCopyTest, BackgroundCopyReportsThroughItsCallback) {
  writeFile("f", "bg");
  // Atomic because the callback may run on a thread other than the one that checks the values.
  std::atomic<int> callbacks{0};
  std::atomic<bool> okInCallback{false};
  auto c = copy(uri("f"), uri("g"), [&](std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoCoreTask>) {
    okInCallback = ctx->isOk();
    ++callbacks;
  });
  // copy has already waited for the call, so the callback is expected to have run by now, and
  // exactly once.
  EXPECT_EQ(callbacks.load(), 1);
  EXPECT_TRUE(okInCallback.load());
  EXPECT_EQ(readFile("g"), "bg");
}

TEST_F(LocalIOCopyTest, UnreadableSourceAsAnUnprivilegedUser) {
  writeFile("secret", "s");
  ::chmod(local("secret").c_str(), 0600);
  // The destination directory is open to everybody, which leaves the 0600 source as the obstacle
  // under test.
  fs::create_directory(local("open"));
  ::chmod(local("open").c_str(), 0777);
  // The outcome comes back as a number: 1 for an unexpected status code, 0 for the expected 5002.
  const int rc = runAsNobody([&] {
    auto c = copyNames("secret", "open/copy");
    if (c.code() != 5002) return 1;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace localio_test
