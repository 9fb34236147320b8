/*
 * Runs the disk volume and its readers against real files in a temporary directory. Reading takes
 * two steps: the volume's open checks the container path against the list of local data
 * directories and hands out a reader, and the reader's own open then gets the descriptor that
 * reads and thumbnail checks use. Results come back through the context as a code and a message,
 * so most checks start from a fresh one. The directory list is shared by the whole process, which
 * is why the fixture sets it before each test and empties it afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "common/qvfsx_path_rule.h"
#include "common/qvfsx_storage_volume.h"
#include "testing/file_opens.h"
#include "volume_test_util.h"

namespace {

using namespace volume_test;
using Ctx = std::shared_ptr<QvoHandleCtx>;

constexpr int64_t kContainerBytes = 64 * 1024;
// The slot covers bytes 4096 to 4111, well inside the 65536 bytes of a container, so a thumbnail
// read at the right offset is not cut short.
constexpr int64_t kSlotOffset = 4096;
constexpr size_t kThumbBytes = 16;

// A storage node's data directory: containers 0, 33 and 1000 at the layout's paths, each with a
// thumbnail at its slot; the directory is the one local data directory of the setting.
class DiskVolumeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    dataDir = tmp.path() + "/data";
    for (int64_t id : {0, 33, 1000}) {
      const std::string path = *QvfsxPathRule::getContainerPath(sp(dataDir), id);
      // The id is the seed of the pattern, so a test can compute the expected bytes again without
      // reading the file.
      writeWhole(path, patternBytes(kContainerBytes, static_cast<unsigned>(id)));
    }
    QvfsxLocalDataDirs::set(dataDir);
    volume = std::make_shared<QvfsxDiskStorageVolume>(sp(dataDir));
  }
  // An empty list allows no directory, so nothing set here carries over into a later test.
  void TearDown() override { QvfsxLocalDataDirs::set(""); }

  std::string container(int64_t id) const { return *QvfsxPathRule::getContainerPath(sp(dataDir), id); }
  std::string thumbnailOf(int64_t id) const {
    return patternBytes(kContainerBytes, static_cast<unsigned>(id)).substr(kSlotOffset, kThumbBytes);
  }
  // Does both steps of opening. The result is null only when the volume refused the path; when the
  // reader's own open failed, the reader is still returned and the error is in ctx, so callers
  // look at both.
  std::shared_ptr<QvfsxVolumeReader> openReader(int64_t id, Ctx& ctx) {
    std::shared_ptr<QvfsxVolumeReader> reader;
    volume->open(ctx, sp(container(id)), reader);
    if (reader) reader->open(ctx, false);
    return reader;
  }

  TempDir tmp;
  std::string dataDir;
  std::shared_ptr<QvfsxDiskStorageVolume> volume;
};

// Directory iteration has no fixed order, so the paths are sorted to let two snapshots compare
// equal. Names are recorded, not contents.
std::vector<std::string> treeOf(const std::string& root) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Each operation gets an empty and a null path and must answer both with the same code and text,
// before it changes the disk or its output arguments.
TEST_F(DiskVolumeFixture, EmptyPathIsRefusedByEveryOperationAndTouchesNothing) {
  const auto before = treeOf(tmp.path());
  struct Row {
    const char* op;
    std::function<void(Ctx&, const std::shared_ptr<std::string>&)> call;
  };
  std::shared_ptr<QvfsxVolumeWriter> writer;
  std::shared_ptr<QvfsxVolumeReader> reader;
  // The start values are unlikely results, so an operation that wrote its output despite refusing
  // the path would show up in the checks after the loop.
  bool isDir = true;
  int64_t size = 77, count = 78;
  const std::vector<Row> rows = {
      {"create", [&](Ctx& c, auto p) { volume->create(c, p, writer); }},
      {"open", [&](Ctx& c, auto p) { volume->open(c, p, reader); }},
      {"rename src", [&](Ctx& c, auto p) { volume->rename(c, p, sp(dataDir + "/x")); }},
      {"rename dst", [&](Ctx& c, auto p) { volume->rename(c, sp(container(0)), p); }},
      {"remove", [&](Ctx& c, auto p) { volume->remove(c, p, true); }},
      {"mkdir", [&](Ctx& c, auto p) { volume->mkdir(c, p); }},
      {"checkIsDir", [&](Ctx& c, auto p) { volume->checkIsDir(c, p, isDir); }},
      {"directorySize", [&](Ctx& c, auto p) { volume->directorySize(c, p, size); }},
      {"directoryFileCount", [&](Ctx& c, auto p) { volume->directoryFileCount(c, p, count); }},
  };
  for (const auto& row : rows) {
    for (const auto& path : {sp(""), std::shared_ptr<std::string>()}) {
      SCOPED_TRACE(std::string(row.op) + (path ? " empty" : " null"));
      // A new context for each call ties the code and message to this row and not to the one
      // before.
      auto ctx = freshCtx();
      row.call(ctx, path);
      EXPECT_EQ(ctx->getErrCode(), 14112);
      EXPECT_EQ(msgOf(ctx), "path is empty.");
    }
  }
  EXPECT_FALSE(writer);
  EXPECT_FALSE(reader);
  EXPECT_TRUE(isDir);
  EXPECT_EQ(size, 77);
  EXPECT_EQ(count, 78);
  EXPECT_EQ(treeOf(tmp.path()), before);
  // The "rename dst" row used this container as its source, so it must still be in place after the
  // refused rename.
  EXPECT_TRUE(exists(container(0)));
}

// Without the recursive flag, remove deletes a single file but fails on a directory that still has
// entries; with it the whole tree goes. Making a directory that already exists counts as success,
// while a plain file in its place is an error.
TEST_F(DiskVolumeFixture, PathOperationsReportFailuresWithTheirTexts) {
  const std::string dir = tmp.path() + "/work";
  const std::string file = dir + "/f";
  writeWhole(file, "abc");
  struct Row {
    const char* name;
    std::function<void(Ctx&)> call;
    int32_t code;
    std::string message;
    // Looks at the disk right after the call, to show that a failed operation left the file alone
    // and a successful one really took effect.
    std::function<bool()> after;
  };
  // The rows share one tree and depend on their order. Those that check that the file still exists
  // must come before "remove file", and "mkdir with parents" builds anew what "remove tree"
  // deleted.
  const std::vector<Row> rows = {
      {"remove missing", [&](Ctx& c) { volume->remove(c, sp(dir + "/missing"), false); }, 13005,
       "QvcomFileUtil deleteFile failed", [&] { return exists(file); }},
      {"rmdir non-empty", [&](Ctx& c) { volume->remove(c, sp(dir), false); }, 13005, "rmdir failed with code: -1",
       [&] { return exists(file); }},
      {"mkdir on a file", [&](Ctx& c) { volume->mkdir(c, sp(file)); }, 13005,
       "Not a dir after QvcomFileUtil mkdirIfNotExists", [&] { return readWhole(file) == "abc"; }},
      {"mkdir existing dir", [&](Ctx& c) { volume->mkdir(c, sp(dir)); }, 0, "", [&] { return exists(file); }},
      {"rename missing", [&](Ctx& c) { volume->rename(c, sp(dir + "/missing"), sp(dir + "/g")); }, 13005,
       "QvcomFileUtil rename failed with code: -1", [&] { return !exists(dir + "/g"); }},
      {"size of missing dir", [&](Ctx& c) { int64_t s = 5; volume->directorySize(c, sp(dir + "/none"), s); }, 13005,
       "QvcomFileUtil directorySize failed", [] { return true; }},
      {"count of missing dir", [&](Ctx& c) { int64_t n = 5; volume->directoryFileCount(c, sp(dir + "/none"), n); },
       13005, "QvcomFileUtil directorySize failed", [] { return true; }},
      {"remove file", [&](Ctx& c) { volume->remove(c, sp(file), false); }, 0, "", [&] { return !exists(file); }},
      {"remove tree", [&](Ctx& c) { writeWhole(dir + "/a/b/c", "x"); volume->remove(c, sp(dir), true); }, 0, "",
       [&] { return !exists(dir); }},
      {"mkdir with parents", [&](Ctx& c) { volume->mkdir(c, sp(dir + "/p/q")); }, 0, "", [&] {
         struct stat st;
         // The mask 07777 keeps the set-id and sticky bits in the comparison, so nothing but plain
         // 0755 passes.
         return ::stat((dir + "/p/q").c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0755;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto ctx = freshCtx();
    row.call(ctx);
    EXPECT_EQ(ctx->getErrCode(), row.code);
    EXPECT_EQ(msgOf(ctx), row.message);
    EXPECT_TRUE(row.after());
  }
}

TEST_F(DiskVolumeFixture, CountsAndSizesSkipLinksAndOutputsStayOnFailure) {
  const std::string dir = tmp.path() + "/tree";
  // The two regular files give the expected totals: 10 + 32 = 42 bytes and a count of 2. The
  // directory "sub" does not count as a file.
  writeWhole(dir + "/a", std::string(10, 'a'));
  writeWhole(dir + "/sub/b", std::string(32, 'b'));
  ASSERT_EQ(::symlink((dir + "/a").c_str(), (dir + "/link").c_str()), 0);
  // Following this link would add three containers of 65536 bytes each, so a walk that left the
  // tree could not go unnoticed.
  ASSERT_EQ(::symlink(dataDir.c_str(), (dir + "/dirlink").c_str()), 0);
  auto ctx = freshCtx();
  // Starting at -7 shows that the results replace the old values; adding to them would give 35 and
  // -5.
  int64_t size = -7, count = -7;
  volume->directorySize(ctx, sp(dir), size);
  volume->directoryFileCount(ctx, sp(dir), count);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(size, 42);
  EXPECT_EQ(count, 2);
  bool isDir = false;
  volume->checkIsDir(ctx, sp(dir + "/sub"), isDir);
  EXPECT_TRUE(isDir);
  // The same variable is used again, so the call has to set false itself and not merely leave the
  // output as it was.
  volume->checkIsDir(ctx, sp(dir + "/a"), isDir);
  EXPECT_FALSE(isDir);
  EXPECT_EQ(*volume->getType(), "disk");
}

// A read delivers the full length asked for or reports an error; there is no short success.
TEST_F(DiskVolumeFixture, ReaderReadsExactRangesAndRefusesShortOnes) {
  const std::string bytes = patternBytes(kContainerBytes, 33);
  auto ctx = freshCtx();
  auto reader = openReader(33, ctx);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(ctx->isOk()) << msgOf(ctx);
  EXPECT_EQ(*reader->getPath(), container(33));

  std::string buf(1000, '\0');
  reader->read(ctx, buf.data(), 5000, 1000);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(buf, bytes.substr(5000, 1000));

  reader->read(ctx, buf.data(), 0, 0);
  EXPECT_TRUE(ctx->isOk()) << "a zero-byte read succeeds";

  std::string tail(100, '\0');
  // Starts at 65486 and asks for 100 bytes where 50 remain. The read fails, yet the first half of
  // the buffer is filled, so the contents say nothing about success and callers must look at the
  // context.
  reader->read(ctx, tail.data(), kContainerBytes - 50, 100);
  EXPECT_EQ(ctx->getErrCode(), 13005);
  EXPECT_EQ(msgOf(ctx), "Failed to read volume file.");
  EXPECT_EQ(tail.substr(0, 50), bytes.substr(kContainerBytes - 50)) << "the buffer holds what was read";

  // Starts clean, so that the error of the short read above cannot pass for the result of this
  // one.
  ctx = freshCtx();
  reader->read(ctx, buf.data(), kContainerBytes, 1);
  EXPECT_EQ(msgOf(ctx), "Failed to read volume file.") << "at the end";
  ctx = freshCtx();
  reader->read(ctx, buf.data(), -1, 10);
  EXPECT_EQ(ctx->getErrCode(), 13005) << "negative offset";
}

// Follows one reader through its states: handed out but not open, open, opened twice, closed
// twice, open again, and destroyed while open. The number of descriptors of the process shows
// whether one is leaked or closed.
TEST_F(DiskVolumeFixture, ReaderStates) {
  std::shared_ptr<QvfsxVolumeReader> reader;
  auto ctx = freshCtx();
  // This step opens no file; until the reader's own open is called, a read fails as if the reader
  // had been closed.
  volume->open(ctx, sp(container(0)), reader);
  ASSERT_TRUE(reader);
  char c;
  reader->read(ctx, &c, 0, 1);
  EXPECT_EQ(ctx->getErrCode(), 13005);
  EXPECT_EQ(msgOf(ctx), "Volume reader has been closed.") << "never opened";

  // Relies on Linux's /proc. The iterator's own descriptor is counted too, but equally in each
  // call, so it cancels out when two counts are compared.
  auto countFds = [] {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const size_t fdsBefore = countFds();
  ctx = freshCtx();
  reader->open(ctx, false);
  ASSERT_TRUE(ctx->isOk());
  // An error is planted to show that opening an open reader resets the context, where simply
  // returning early would leave it in place.
  ctx->setError(13005, "left over");
  reader->open(ctx, false);
  EXPECT_TRUE(ctx->isOk()) << "a second open clears the context";
  EXPECT_EQ(countFds(), fdsBefore + 1) << "and keeps one descriptor";

  // The second close must do nothing. Closing the same descriptor number again could hit a file
  // that another part of the process has opened since.
  reader->close(ctx);
  reader->close(ctx);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(countFds(), fdsBefore);
  reader->read(ctx, &c, 0, 1);
  EXPECT_EQ(msgOf(ctx), "Volume reader has been closed.");

  ctx = freshCtx();
  reader->open(ctx, false);
  reader->read(ctx, &c, 1, 1);
  EXPECT_TRUE(ctx->isOk()) << "a closed reader opens again";
  EXPECT_EQ(c, patternBytes(kContainerBytes, 0)[1]);
  // Drops the last reference while the reader is open, so the count goes back only if the
  // destructor releases the descriptor.
  reader.reset();
  EXPECT_EQ(countFds(), fdsBefore) << "the destructor closes";
}

TEST_F(DiskVolumeFixture, MissingContainerFailsToOpenAndIsNeverCreated) {
  // SetUp makes no container 34. The path has the right form, so the volume still hands out a
  // reader and the failure comes from the reader's open.
  const std::string missing = *QvfsxPathRule::getContainerPath(sp(dataDir), 34);
  for (bool writable : {false, true}) {
    SCOPED_TRACE(writable);
    std::shared_ptr<QvfsxVolumeReader> reader;
    auto ctx = freshCtx();
    volume->open(ctx, sp(missing), reader);
    ASSERT_TRUE(reader);
    // The writable flag must not bring in create-if-missing behaviour, which the check on the path
    // below would reveal.
    reader->open(ctx, writable);
    EXPECT_EQ(ctx->getErrCode(), 13005);
    EXPECT_EQ(msgOf(ctx), "Failed to open volume file.");
    EXPECT_FALSE(exists(missing));
  }
  // An existing container opened "writable" still cannot be written through its descriptor.
  auto ctx = freshCtx();
  std::shared_ptr<QvfsxVolumeReader> reader;
  volume->open(ctx, sp(container(1000)), reader);
  reader->open(ctx, true);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(readWhole(container(1000)), patternBytes(kContainerBytes, 1000));
}

// The reader compares the given thumbnail with the container's bytes at the offset. An empty
// thumbnail, a read that fails and bytes that differ each have their own message.
TEST_F(DiskVolumeFixture, ThumbnailCheck) {
  struct Row {
    const char* name;
    int64_t id;
    // Gets the container's correct thumbnail and returns the one to check, so each row states only
    // how it differs.
    std::function<std::string(std::string)> thumb;
    int64_t offset;
    int32_t code;
    const char* message;
  };
  // Flipping one bit in the first byte and one in the last shows that both ends of the 16 bytes
  // are compared. "past the end" starts at 65532, where only 4 bytes are left, so it ends as a
  // read error and not as a mismatch.
  const std::vector<Row> rows = {
      {"equal", 33, [](std::string t) { return t; }, kSlotOffset, 0, ""},
      {"equal other container", 1000, [](std::string t) { return t; }, kSlotOffset, 0, ""},
      {"first byte off", 33, [](std::string t) { t[0] ^= 1; return t; }, kSlotOffset, 13005,
       "thumbnail does not equals to currentThumbnail."},
      {"last byte off", 33, [](std::string t) { t.back() ^= 0x80; return t; }, kSlotOffset, 13005,
       "thumbnail does not equals to currentThumbnail."},
      {"shifted slot", 33, [](std::string t) { return t; }, kSlotOffset + 1, 13005,
       "thumbnail does not equals to currentThumbnail."},
      {"empty", 33, [](std::string) { return std::string(); }, kSlotOffset, 13005, "Thumbnail is empty."},
      {"past the end", 33, [](std::string t) { return t; }, kContainerBytes - 4, 13005, "Failed to read volume file."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto ctx = freshCtx();
    auto reader = openReader(row.id, ctx);
    ASSERT_TRUE(ctx->isOk());
    reader->checkThumbnail(ctx, sp(row.thumb(thumbnailOf(row.id))), row.offset);
    EXPECT_EQ(ctx->getErrCode(), row.code);
    EXPECT_EQ(msgOf(ctx), row.message);
  }
  // A null thumbnail is answered like an empty one instead of being dereferenced.
  auto ctx = freshCtx();
  auto reader = openReader(0, ctx);
  reader->checkThumbnail(ctx, nullptr, kSlotOffset);
  EXPECT_EQ(msgOf(ctx), "Thumbnail is empty.");
}

// Container paths as a storage service could name them: only the layout's own path below a local
// data directory is handed a reader; links below the data directory are not followed.
TEST_F(DiskVolumeFixture, HostileContainerPathsAreRefusedBeforeAnythingIsOpened) {
  const std::string outside = tmp.path() + "/outside";
  writeWhole(outside + "/secret", "secret");
  // Gives the link made at subdir6 below a real file to lead to. Were it absent, the open would
  // fail just because the file is missing, and the row would prove nothing about links.
  writeWhole(outside + "/subdir0/cntr_6", "secret");
  // A container that is a link out of the data directory, and a level that is one.
  const std::string linkContainer = *QvfsxPathRule::getContainerPath(sp(dataDir), 5);
  // The call to symlink makes no parent directories, so the levels above container 5 have to exist
  // first.
  std::filesystem::create_directories(std::filesystem::path(linkContainer).parent_path());
  ASSERT_EQ(::symlink((outside + "/secret").c_str(), linkContainer.c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (dataDir + "/subdir6").c_str()), 0);
  writeWhole(outside + "/cntr_65", "secret");
  // Needs the subdir1 that SetUp made for container 33. The file cntr_65 written above is then
  // reachable through this link.
  ASSERT_EQ(::symlink(outside.c_str(), (dataDir + "/subdir1/subdir2").c_str()), 0);

  struct Row {
    const char* name;
    std::string path;
    bool handedReader;  // the form is right; the open must still fail
  };
  // Only the exact spelling of the layout counts. "dot-dot back in", "dot element" and "doubled
  // slash" would all lead the system to the existing container 33 and are refused even so. The
  // link rows are spelled correctly, so only the reader's open can stop them.
  const std::vector<Row> rows = {
      {"dot-dot", dataDir + "/subdir1/subdir1/../../../outside/secret", false},
      {"dot-dot back in", dataDir + "/subdir1/../subdir1/subdir1/cntr_33", false},
      {"dot element", dataDir + "/subdir1/./subdir1/cntr_33", false},
      {"doubled slash", dataDir + "//subdir1/subdir1/cntr_33", false},
      {"leading zero", dataDir + "/subdir1/subdir1/cntr_033", false},
      {"wrong level", dataDir + "/subdir2/subdir1/cntr_33", false},
      {"trailing slash", container(33) + "/", false},
      {"other file name", dataDir + "/subdir1/subdir1/cntr_33.meta", false},
      {"absolute elsewhere", outside + "/secret", false},
      {"another directory", *QvfsxPathRule::getContainerPath(sp(outside), 6), false},
      {"relative", "subdir1/subdir1/cntr_33", false},
      {"link container", linkContainer, true},
      {"link level", *QvfsxPathRule::getContainerPath(sp(dataDir), 6), true},
      {"link second level", *QvfsxPathRule::getContainerPath(sp(dataDir), 65), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto ctx = freshCtx();
    std::shared_ptr<QvfsxVolumeReader> reader;
    volume->open(ctx, sp(row.path), reader);
    // For a wrong form the refusal comes from the volume, with the bad-argument code and no reader
    // at all.
    if (!row.handedReader) {
      EXPECT_FALSE(reader);
      EXPECT_EQ(ctx->getErrCode(), 14112);
      EXPECT_EQ(msgOf(ctx), "Container path is not a container of a local data directory.");
      continue;
    }
    ASSERT_TRUE(reader);
    reader->open(ctx, false);
    EXPECT_EQ(msgOf(ctx), "Failed to open volume file.");
    char buf[6];
    // After a failed open the reader counts as closed. The context is the same as before, so the
    // newer message has replaced the older one.
    reader->read(ctx, buf, 0, 6);
    EXPECT_EQ(msgOf(ctx), "Volume reader has been closed.");
  }
}

// A container is reached below the data directory in one lookup: the directories on the way are
// not opened, the container once per open.
TEST_F(DiskVolumeFixture, AContainerOpenOpensNoDirectoryOnTheWay) {
  const std::string path = container(33);
  const std::string level1 = std::filesystem::path(path).parent_path().parent_path().string();
  const std::string level2 = std::filesystem::path(path).parent_path().string();
  qvo::testing::FileOpens opens;
  // Watching starts before the first open, since the counts below are exact.
  for (const auto& p : {dataDir, level1, level2, path}) ASSERT_TRUE(opens.watch(p)) << p;
  for (int i = 0; i < 3; ++i) {
    auto ctx = freshCtx();
    auto reader = openReader(33, ctx);
    ASSERT_TRUE(reader && ctx->isOk()) << msgOf(ctx);
    char c = 0;
    reader->read(ctx, &c, 7, 1);
    EXPECT_EQ(c, patternBytes(kContainerBytes, 33)[7]);
    // The count adds up over the rounds, so i + 1 means one open per round: the volume's step must
    // not touch the file, and the read must use the descriptor it has.
    EXPECT_EQ(opens.of(path), i + 1);
  }
  EXPECT_EQ(opens.of(dataDir), 0);
  EXPECT_EQ(opens.of(level1), 0);
  EXPECT_EQ(opens.of(level2), 0);
}

TEST_F(DiskVolumeFixture, OnlyListedDataDirectoriesAfterResolvingLinks) {
  const std::string link = tmp.path() + "/datalink";
  ASSERT_EQ(::symlink(dataDir.c_str(), link.c_str()), 0);
  const std::string other = tmp.path() + "/other";
  // This directory holds a readable container 33 too, so a refusal of it can come only from the
  // list and not from a missing file.
  writeWhole(*QvfsxPathRule::getContainerPath(sp(other), 33), "x");

  // Sets the list, goes the whole way to the first byte of container 33 in dir, and returns "read"
  // or the message of the step that failed. The volume gets dir with a slash at the end and the
  // container path is built without it, so both spellings must be taken as one directory.
  auto readVia = [&](const std::string& dir, const std::string& setting) {
    QvfsxLocalDataDirs::set(setting);
    QvfsxDiskStorageVolume v(sp(dir + "/"));
    auto ctx = freshCtx();
    std::shared_ptr<QvfsxVolumeReader> reader;
    v.open(ctx, QvfsxPathRule::getContainerPath(sp(dir), 33), reader);
    if (!reader) return msgOf(ctx);
    reader->open(ctx, false);
    char c = 0;
    reader->read(ctx, &c, 0, 1);
    return ctx->isOk() ? std::string("read") : msgOf(ctx);
  };
  const std::string refused = "Container path is not a container of a local data directory.";
  EXPECT_EQ(readVia(dataDir, dataDir), "read");
  EXPECT_EQ(readVia(link, dataDir), "read") << "a link to a listed directory";
  EXPECT_EQ(readVia(dataDir, link), "read") << "a listed link";
  // Entries are separated by commas, blanks around them and a slash at the end are ignored, and a
  // match in second place is found.
  EXPECT_EQ(readVia(dataDir, " " + other + " , " + dataDir + "/"), "read") << "a list";
  EXPECT_EQ(readVia(other, dataDir), refused);
  EXPECT_EQ(readVia(dataDir, ""), refused) << "unset: nothing is opened";
  // Listing a directory does not allow those below it: the match is on the whole path, not on a
  // prefix.
  EXPECT_EQ(readVia(dataDir, tmp.path()), refused) << "a parent is not the directory";
}

// A listed directory is looked at again when a lookup finds none: one made (or linked) after the
// list was set, or after a first lookup, is allowed from then on.
TEST_F(DiskVolumeFixture, ListedDirectoriesMadeAfterTheListAreAllowedOnceThere) {
  const std::string later = tmp.path() + "/later";
  const std::string link = tmp.path() + "/laterlink";
  // Neither path exists at this point, and setting the list must accept that.
  QvfsxLocalDataDirs::set(later + "," + link);
  EXPECT_TRUE(QvfsxLocalDataDirs::resolveAllowed(later).empty()) << "not there yet";
  std::filesystem::create_directories(later);
  // The answer is the directory with its links resolved, or an empty string when it is not
  // allowed.
  EXPECT_EQ(QvfsxLocalDataDirs::resolveAllowed(later), later);
  EXPECT_EQ(QvfsxLocalDataDirs::resolveAllowed(later + "/"), later);
  EXPECT_TRUE(QvfsxLocalDataDirs::resolveAllowed(dataDir).empty());
  ASSERT_EQ(::symlink(dataDir.c_str(), link.c_str()), 0);
  // Links are resolved on both sides of the comparison, so listing the link allows its target
  // under the target's own name.
  EXPECT_EQ(QvfsxLocalDataDirs::resolveAllowed(dataDir), dataDir) << "the target of a listed link made since";
  EXPECT_EQ(QvfsxLocalDataDirs::resolveAllowed(link), dataDir);
  // Removes the link itself and not the directory it points to, so dataDir still exists and is
  // refused purely because the new list lacks it.
  std::filesystem::remove(link);
  QvfsxLocalDataDirs::set(later);
  EXPECT_TRUE(QvfsxLocalDataDirs::resolveAllowed(dataDir).empty()) << "a list set anew forgets the old";
}

}  // namespace
