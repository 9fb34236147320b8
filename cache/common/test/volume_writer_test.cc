/*
 * Tests the blocklet writer directly and through the disk volume's writer. A parameterized suite
 * runs a list of calls on a file in a temporary directory, then compares return codes, write
 * position and bytes on disk. Separate tests cover opening, freeing a slot's disk space, and the
 * error texts left in the context. One lifecycle runs through them: a writer starts closed, open
 * makes it usable, and writes fail again after close or closeDelete.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_blocklet_writer.h"
#include "common/qvfsx_storage_volume.h"
#include "runtime/net/iobuf.h"
#include "volume_test_util.h"

namespace {

using namespace volume_test;

// One call and the code it must return. Steps that check more than a code fold the check into the
// lambda, giving 0 for a match and 1 for a mismatch.
struct WriterStep {
  const char* what;
  std::function<int32_t(QvfsxBlockletWriter&)> call;
  int32_t rc;
};

// The steps run in order on one writer, so each starts from the position and open state the last
// one left.
struct WriterCase {
  const char* name;
  std::string initial;  // file contents before open; "<none>" for no file
  std::vector<WriterStep> steps;
  // Compared with getCurrentSize, which reports the write position, not the file length: after 10
  // bytes at 100 and then 4 at 0 it is 4, though the file has 110 bytes.
  int64_t position;
  std::function<std::string()> expectedFile;  // "<none>" when the file must be gone
};

const std::string kNoFile = "<none>";

// Models a positional write on a string, filling a gap with zero bytes as a sparse file reads
// back: 10 bytes at 100 in an empty string give 110 bytes. The sum is unsigned, so at must not be
// negative.
std::string bytesAt(std::string file, int64_t at, const std::string& data) {
  if (file.size() < at + data.size()) file.resize(at + data.size(), '\0');
  file.replace(at, data.size(), data);
  return file;
}

class BlockletWriterTable : public ::testing::TestWithParam<WriterCase> {};

TEST_P(BlockletWriterTable, StepsPositionAndFile) {
  const WriterCase& c = GetParam();
  TempDir tmp;
  const std::string path = tmp.path() + "/cntr_1";
  if (c.initial != kNoFile) writeWhole(path, c.initial);
  QvfsxBlockletWriter w;
  ASSERT_EQ(w.open(sp(path)), 0);
  for (const auto& s : c.steps) {
    EXPECT_EQ(s.call(w), s.rc) << s.what;
  }
  EXPECT_EQ(w.getCurrentSize(), c.position);
  // Several cases end without flush or close, so written bytes must already be visible to another
  // reader of the path.
  const std::string expected = c.expectedFile();
  if (expected == kNoFile) {
    EXPECT_FALSE(exists(path));
  } else {
    EXPECT_EQ(readWhole(path), expected);
  }
}

const std::string A10 = patternBytes(10, 1);
const std::string B10 = patternBytes(10, 2);
const std::string C5 = patternBytes(5, 3);
const std::string D8 = patternBytes(8, 4);

// Writes at the current position. The lambda holds its own copy of the bytes, so it stays valid
// after the argument is gone.
auto wr(const std::string& d) {
  return [d](QvfsxBlockletWriter& w) { return w.write(d.data(), static_cast<uint64_t>(d.size())); };
}
auto wrAt(const std::string& d, int64_t off) {
  return [d, off](QvfsxBlockletWriter& w) { return w.write(d.data(), off, static_cast<uint64_t>(d.size())); };
}

// Positions are traced by hand: 100 + 10 + 5 = 115 for a positional write and a sequential one,
// 4096 + 8 = 4104 after a seek. On a closed writer, close and closeDelete return 0 without effect,
// while flush, write and deallocate return -1. That is why closeDelete after close leaves the file
// in place. The position survives closing.
INSTANTIATE_TEST_SUITE_P(
    States, BlockletWriterTable,
    ::testing::Values(
        WriterCase{"sequential", kNoFile, {{"a", wr(A10), 0}, {"b", wr(B10), 0}}, 20, [] { return A10 + B10; }},
        WriterCase{"positional then sequential",
                   kNoFile,
                   {{"at 100", wrAt(A10, 100), 0}, {"next", wr(C5), 0}},
                   115,
                   [] { return bytesAt(bytesAt("", 100, A10), 110, C5); }},
        WriterCase{"position is the end of the last write",
                   kNoFile,
                   {{"at 100", wrAt(A10, 100), 0}, {"at 0", wrAt(A10.substr(0, 4), 0), 0}},
                   4,
                   [] { return bytesAt(bytesAt("", 100, A10), 0, A10.substr(0, 4)); }},
        WriterCase{"seek past the end",
                   kNoFile,
                   {{"seek", [](QvfsxBlockletWriter& w) { w.seek(4096); return 0; }, 0}, {"write", wr(D8), 0}},
                   4104,
                   [] { return bytesAt("", 4096, D8); }},
        WriterCase{"close twice, then flush and write fail",
                   kNoFile,
                   {{"write", wr(A10), 0},
                    {"close", [](QvfsxBlockletWriter& w) { return w.close(); }, 0},
                    {"close again", [](QvfsxBlockletWriter& w) { return w.close(); }, 0},
                    {"flush", [](QvfsxBlockletWriter& w) { return w.flush(); }, -1},
                    {"write", wr(B10), -1},
                    {"deallocate", [](QvfsxBlockletWriter& w) { return w.deallocate(0, 2); }, -1}},
                   10,
                   [] { return A10; }},
        WriterCase{"closeDelete removes the file once",
                   kNoFile,
                   {{"write", wr(A10), 0},
                    {"flush", [](QvfsxBlockletWriter& w) { return w.flush(); }, 0},
                    {"closeDelete", [](QvfsxBlockletWriter& w) { return w.closeDelete(); }, 0},
                    {"again", [](QvfsxBlockletWriter& w) { return w.closeDelete(); }, 0}},
                   10,
                   [] { return kNoFile; }},
        WriterCase{"closeDelete after close keeps the file",
                   kNoFile,
                   {{"write", wr(A10), 0},
                    {"close", [](QvfsxBlockletWriter& w) { return w.close(); }, 0},
                    {"closeDelete", [](QvfsxBlockletWriter& w) { return w.closeDelete(); }, 0}},
                   10,
                   [] { return A10; }},
        WriterCase{"existing file is overwritten in place",
                   std::string(30, 'z'),
                   {{"write", wr(A10), 0}},
                   10,
                   [] { return A10 + std::string(20, 'z'); }},
        WriterCase{"read back",
                   kNoFile,
                   {{"write", wr(A10), 0},
                    {"exact", [](QvfsxBlockletWriter& w) {
                       // Reads bytes 2 to 9 of the 10 written. The next step asks for 8 bytes at
                       // offset 5, where 5 are left, and a short read counts as failure.
                       char b[8];
                       return w.read(b, 2, 8) == 0 && std::string(b, 8) == A10.substr(2, 8) ? 0 : 1;
                     }, 0},
                    {"short", [](QvfsxBlockletWriter& w) { char b[8]; return w.read(b, 5, 8); }, -1}},
                   10,
                   [] { return A10; }},
        WriterCase{"I/O buffer keeps its bytes",
                   kNoFile,
                   {{"write", wr(C5), 0},
                    {"iobuf", [](QvfsxBlockletWriter& w) {
                       qvrt::net::IOBuf buf;
                       buf.append(A10);
                       int32_t rc = w.write(buf);
                       return rc == 0 && buf.to_string() == A10 ? 0 : 1;
                     }, 0}},
                   15,
                   [] { return C5 + A10; }}),
    [](const ::testing::TestParamInfo<WriterCase>& info) {
      // gtest allows letters, digits and underscores in these names, so "read back" becomes
      // read_back. Names must still differ after the replacement.
      std::string n = info.param.name;
      for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A failed open leaves the writer as closed as a new one: write and flush give -1, while close
// still returns 0.
TEST(BlockletWriterOpen, MissingDirectoryAndLinksFail) {
  TempDir tmp;
  QvfsxBlockletWriter w;
  EXPECT_EQ(w.write(A10.data(), 10), -1) << "fresh writer is closed";
  EXPECT_EQ(w.open(sp(tmp.path() + "/no/such/cntr_1")), -1);
  EXPECT_EQ(w.write(A10.data(), 10), -1);
  EXPECT_EQ(w.flush(), -1);
  EXPECT_EQ(w.close(), 0);

  // The last element is never followed: a planted link keeps its target untouched.
  writeWhole(tmp.path() + "/target", "keep");
  ASSERT_EQ(::symlink((tmp.path() + "/target").c_str(), (tmp.path() + "/cntr_2").c_str()), 0);
  QvfsxBlockletWriter linked;
  EXPECT_EQ(linked.open(sp(tmp.path() + "/cntr_2")), -1);
  EXPECT_EQ(readWhole(tmp.path() + "/target"), "keep");

  // Created with the usual mode less the process mask.
  QvfsxBlockletWriter created;
  ASSERT_EQ(created.open(sp(tmp.path() + "/cntr_3")), 0);
  // The mask can be read just by setting it, so it is set to 0 and put back at once. The file is
  // created before that, so its mode is not affected; a mask of 022 would give 0755.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat((tmp.path() + "/cntr_3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
}

TEST(BlockletWriterDeallocate, FreesTheSlotClassSizeAtTheOffset) {
  TempDir tmp;
  const std::string path = tmp.path() + "/cntr_9";
  const auto conf = QvfsxBlockletConf::getGlobalConf();
  const int64_t slot2 = conf->getSlotSize(2);
  const std::string data = patternBytes(static_cast<size_t>(4 * slot2), 9);
  QvfsxBlockletWriter w;
  ASSERT_EQ(w.open(sp(path)), 0);
  ASSERT_EQ(w.write(data.data(), data.size()), 0);
  // Flushed before the first measurement, because file systems may put off allocating blocks until
  // data is written out.
  ASSERT_EQ(w.flush(), 0);
  auto allocated = [&] {
    struct stat st;
    ::stat(path.c_str(), &st);
    // st_blocks counts units of 512 bytes, whatever the block size of the file system.
    return static_cast<int64_t>(st.st_blocks) * 512;
  };
  const int64_t before = allocated();

  EXPECT_EQ(w.deallocate(slot2, 3), -1) << "no slot class 3";
  EXPECT_EQ(w.deallocate(slot2, -1), -1);
  EXPECT_EQ(w.deallocate(-4096, 2), -1);
  EXPECT_EQ(allocated(), before);

  ASSERT_EQ(w.deallocate(slot2, 2), 0);
  // The exact figure needs a file system that can punch holes and a slot size that is a multiple
  // of its block size.
  EXPECT_EQ(before - allocated(), slot2) << "one class-2 slot freed";
  const std::string after = readWhole(path);
  ASSERT_EQ(after.size(), data.size()) << "size kept";
  EXPECT_EQ(after.substr(0, slot2), data.substr(0, slot2));
  EXPECT_EQ(after.substr(slot2, slot2), std::string(slot2, '\0'));
  EXPECT_EQ(after.substr(2 * slot2), data.substr(2 * slot2));
}

TEST(DiskVolumeWriter, StatesAndTexts) {
  TempDir tmp;
  const std::string path = tmp.path() + "/cntr_1";
  QvfsxDiskStorageVolume volume(sp(tmp.path()));
  std::shared_ptr<QvfsxVolumeWriter> writer;
  auto ctx = freshCtx();
  volume.create(ctx, sp(path), writer);
  ASSERT_TRUE(writer);
  EXPECT_FALSE(exists(path)) << "create does not touch the file system";

  struct Row {
    const char* name;
    std::function<void(std::shared_ptr<QvoHandleCtx>&)> call;
    const char* message;
  };
  const char* notOpened = "writer is NULL implying not opened.";
  // Before open, each call but close is an error; close has nothing to do and leaves the context
  // without one.
  const std::vector<Row> unopened = {
      {"write", [&](auto& c) { writer->write(c, "x", 0, 1); }, notOpened},
      {"write iobuf", [&](auto& c) { qvrt::net::IOBuf b("x"); writer->write(c, &b); }, notOpened},
      {"flush", [&](auto& c) { writer->flush(c); }, notOpened},
      {"closeDelete", [&](auto& c) { writer->closeDelete(c); }, notOpened},
      {"deallocate", [&](auto& c) { writer->deallocate(c, 0, 0); }, notOpened},
      {"close", [&](auto& c) { writer->close(c); }, ""},
  };
  for (const auto& r : unopened) {
    SCOPED_TRACE(r.name);
    auto c = freshCtx();
    r.call(c);
    EXPECT_EQ(msgOf(c), r.message);
    // An empty message stands for success, so its first character picks the expected code.
    EXPECT_EQ(c->getErrCode(), *r.message ? 13005 : 0);
  }
  EXPECT_EQ(writer->getCurrentSize(), -1);

  writer->open(ctx);
  ASSERT_TRUE(ctx->isOk());
  writer->write(ctx, A10.data(), 0, 10);
  qvrt::net::IOBuf buf(B10);
  writer->write(ctx, &buf);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(writer->getCurrentSize(), 20);
  writer->write(ctx, nullptr, 0, 1);
  EXPECT_EQ(msgOf(ctx), "buffer is NULL.");
  ctx = freshCtx();
  writer->write(ctx, static_cast<const qvrt::net::IOBuf*>(nullptr));
  EXPECT_EQ(msgOf(ctx), "ioBuf is NULL.");
  ctx = freshCtx();
  writer->flush(ctx);
  writer->close(ctx);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(readWhole(path), A10 + B10);
  writer->flush(ctx);
  EXPECT_EQ(msgOf(ctx), notOpened) << "after close";

  // open always starts afresh; closeDelete leaves an unusable blocklet writer in place.
  ctx = freshCtx();
  writer->open(ctx);
  writer->closeDelete(ctx);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_FALSE(exists(path));
  // The text now comes from the blocklet writer, as closeDelete keeps that object, whereas close
  // led back to the "not opened" text.
  writer->write(ctx, "x", 0, 1);
  EXPECT_EQ(msgOf(ctx), "QvfsxBlockletWriter write failed with code: -1");

  std::shared_ptr<QvfsxVolumeWriter> lost;
  // create accepts the missing directory, since it does not touch the disk; the failure shows at
  // open. The later write reports code -1, not "not opened", because the failed open leaves its
  // blocklet writer in place.
  volume.create(ctx, sp(tmp.path() + "/none/cntr_2"), lost);
  ctx = freshCtx();
  lost->open(ctx);
  EXPECT_EQ(msgOf(ctx), "QvfsxBlockletWriter open failed with code: -1");
  ctx = freshCtx();
  lost->write(ctx, "x", 0, 1);
  EXPECT_EQ(msgOf(ctx), "QvfsxBlockletWriter write failed with code: -1");
}

}  // namespace
