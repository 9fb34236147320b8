// Blocklet staging on its own: array blocks by their ".dummyfile" name, their capacity, a page the
// IO buffer pool spilled and the write that restores it, closed blocklets, staging files that
// someone planted, and the reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/io/qvdc_blocklet.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"
#include "helpers/streams_writer_support.h"

using writer_test::writerPattern;
using writer_test::writerStr;

namespace {

// Exercises the blocklet writer and reader directly, with no object store involved. Opening a
// writer chooses by file name between an array block held in an IO buffer and a staging file on
// disk; writes then append up to the capacity, reads take an offset, and close ends both forms.
// The fixture gives its tests a fresh temporary directory and removes it afterwards. The spill
// test also changes the limits of the process-wide memory pool and sets them back at its end.
class BlockletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/streams_blocklet_XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(dir_, ec);
  }
  std::shared_ptr<std::string> path(const std::string& name) { return writerStr(dir_ + "/" + name); }
  std::string dir_;
};

TEST_F(BlockletTest, ADummyfileNameMakesAnArrayBlockOfExactlyItsCapacity) {
  QvdcBlockletWriter array;
  ASSERT_EQ(array.open(path("b.dummyfile"), 10), 0);
  EXPECT_TRUE(array.isArray());
  EXPECT_NE(array.getIOBuffer(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/b.dummyfile")) << "nothing on disk unless spilled";
  EXPECT_EQ(array.write("", 0), 0);
  EXPECT_EQ(array.write("0123456", 7), 0);
  // 7 + 4 = 11 exceeds 10, so the write is refused whole: the written count stays 7, and the next
  // 3 bytes fill the block exactly.
  EXPECT_EQ(array.write("abcd", 4), -1) << "past the capacity";
  EXPECT_EQ(array.getWritten(), 7);
  EXPECT_EQ(array.write("abc", 3), 0);
  char out[10];
  ASSERT_EQ(array.read(out, 0, 10), 0);
  EXPECT_EQ(std::string(out, 10), "0123456abc");
  // A second reference taken before close. Close drops the one the writer holds, so the later read
  // depends on this one.
  auto held = array.getIOBuffer();
  EXPECT_EQ(array.close(), 0);
  EXPECT_EQ(array.close(), 0);
  EXPECT_EQ(array.getIOBuffer(), nullptr);
  EXPECT_EQ(array.write("x", 1), -1);
  std::string kept(10, '\0');
  held->read(std::make_shared<QvoHandleCtx>(), kept.data(), 10, 0);
  EXPECT_EQ(kept, "0123456abc") << "a holder of the buffer keeps the data";

  QvdcBlockletWriter disk;
  ASSERT_EQ(disk.open(path("b.data"), 10), 0);
  EXPECT_FALSE(disk.isArray());
  EXPECT_EQ(disk.getIOBuffer(), nullptr);
  EXPECT_EQ(disk.write("abc", 3), 0);
  EXPECT_EQ(disk.close(), 0);
  EXPECT_EQ(disk.close(), 0);
  EXPECT_EQ(disk.write("x", 1), -1);
  struct stat st{};
  ASSERT_EQ(::stat((dir_ + "/b.data").c_str(), &st), 0);
  // The mask removes the file type bits from st_mode and leaves the permissions: read and write
  // for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BlockletTest, APlantedFileOrLinkIsNeverWrittenThrough) {
  std::ofstream(dir_ + "/victim") << "keep";
  ASSERT_EQ(::symlink((dir_ + "/victim").c_str(), (dir_ + "/link").c_str()), 0);
  QvdcBlockletWriter viaLink;
  // Open fails on a link as well as on an existing file. Following the link would put staged data
  // into the victim file, whose content is read back below.
  EXPECT_EQ(viaLink.open(path("link"), 10), -1);
  std::ofstream(dir_ + "/planted") << "old";
  QvdcBlockletWriter existing;
  EXPECT_EQ(existing.open(path("planted"), 10), -1);
  std::ifstream in(dir_ + "/victim");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep");
}

TEST_F(BlockletTest, AWriteAfterTheBufferPoolSpilledThePageRestoresItAndAppends) {
  // The pool is shared by the whole process, so its limits are saved here to be put back at the
  // end.
  auto pool = QvoStoreCore::getInstance().getMemoryPoolService();
  const int64_t savedSize = pool->getPoolSizeMaxBytes();
  const double savedRatio = pool->getMemoryBufferSizeMaxRatio();
  // The 2 MiB block and the 3 MiB buffer below need 5 MiB together, so the second acquire can only
  // succeed by pushing out the staged page.
  pool->setPoolSizeMaxBytes(4 * 1048576);
  pool->setMemoryBufferSizeMaxRatio(1.0);
  const std::string first = writerPattern(1000, 1), second = writerPattern(500, 2);
  QvdcBlockletWriter block;
  ASSERT_EQ(block.open(path("spill.dummyfile"), 2 * 1048576), 0);
  ASSERT_EQ(block.write(first.data(), first.size()), 0);
  // Holding this reference also keeps the old buffer's address from being reused, which makes the
  // later comparison with the new buffer reliable.
  auto before = block.getIOBuffer();
  {
    // Another buffer that needs the room: the pool writes the staged page to its file and drops it.
    auto other = QvoStoreCore::getInstance().getIOBufferService()->acquire(std::make_shared<QvoHandleCtx>(),
                                                                           3 * 1048576, std::make_shared<QvoOptions>());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(before->getPage(std::make_shared<QvoHandleCtx>()), nullptr) << "the page was spilled";
  }
  // The scope above has ended and released its handle on the 3 MiB buffer, which makes room to
  // bring the block back.
  ASSERT_EQ(block.write(second.data(), second.size()), 0);
  EXPECT_NE(block.getIOBuffer(), before) << "the restored page is in a new buffer";
  std::string out(1500, '\0');
  // Reads across the seam: 1000 bytes that went through the spill file and 500 appended after the
  // restore.
  ASSERT_EQ(block.read(out.data(), 0, 1500), 0);
  EXPECT_TRUE(out == first + second);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/spill.dummyfile")) << "the restore removes the spill file";
  block.close();
  pool->setPoolSizeMaxBytes(savedSize);
  pool->setMemoryBufferSizeMaxRatio(savedRatio);
}

TEST_F(BlockletTest, TheReaderReadsFromTheStartOrAnOffset) {
  std::ofstream(dir_ + "/r") << "0123456789";
  QvdcBlockletReader reader;
  EXPECT_EQ(reader.open(nullptr), -1);
  EXPECT_EQ(reader.open(path("missing")), -1);
  ASSERT_EQ(reader.open(path("r")), 0);
  char buf[16];
  EXPECT_EQ(reader.read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(reader.read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123") << "every call reads from the start";
  // Asks for 16 bytes from offset 6 of a 10-byte file and gets 10 - 6 = 4, a short count and not
  // an error.
  EXPECT_EQ(reader.read(buf, int64_t{6}, 16), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  reader.close();
  reader.close();
  EXPECT_EQ(reader.read(buf, 4), -1);
}

TEST(BlockletStagingDirTest, SharedDirectoriesGetAPrivateSubdirectory) {
  char pattern[] = "/tmp/streams_stagedir_XXXXXX";
  std::string dir = ::mkdtemp(pattern);
  EXPECT_EQ(qvdcStagingDirOf(dir), dir) << "a private directory is used as it is";
  EXPECT_EQ(qvdcStagingDirOf(dir + "/"), dir);
  // Mode 01777 is that of a typical /tmp: anyone may create entries, and the sticky bit limits who
  // may remove them.
  ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  // The effective user id in the name gives each user a separate sub-directory under the same
  // shared parent.
  const std::string sub = dir + "/qvo-tmp-" + std::to_string(::geteuid());
  EXPECT_EQ(qvdcStagingDirOf(dir), sub);
  EXPECT_EQ(qvdcStagingDirOf(dir), sub) << "an existing private sub-directory is taken again";
  ASSERT_EQ(::chmod(sub.c_str(), 0777), 0);
  EXPECT_EQ(qvdcStagingDirOf(dir), "") << "a sub-directory others can write is refused";
  // A missing directory is reported by an empty result.
  EXPECT_EQ(qvdcStagingDirOf(dir + "/missing"), "");
  EXPECT_EQ(qvdcStagingDirOf(""), "");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
