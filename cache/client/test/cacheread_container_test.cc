// The random replica reader's container for its current slot: opened once for the reads of one
// slot, opened afresh through the volume layer when another slot is read, after a failure and
// after close, so that a container removed, replaced or turned into a link or FIFO meanwhile is
// found out at that open (or at the thumbnail of a blocklet not yet compared). Opens are counted
// by inotify, held descriptors through /proc/self/fd.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cacheread_fixture.h"
#include "common/qvfsx_path_rule.h"
#include "common/qvfsx_reading_slot.h"
#include "replica/qvfsx_random_replica_reader.h"
#include "testing/file_opens.h"

namespace cacheread_test {
namespace {

// The file `path` names now (device and inode).
std::pair<dev_t, ino_t> keptFileAt(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? std::make_pair(st.st_dev, st.st_ino) : std::make_pair(dev_t{0}, ino_t{0});
}

// Descriptors of this process open on the file.
int64_t keptHeldOn(std::pair<dev_t, ino_t> file) {
  int64_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0 && st.st_dev == file.first && st.st_ino == file.second) ++n;
  }
  return n;
}
int64_t keptHeldOn(const std::string& path) { return keptHeldOn(keptFileAt(path)); }

class CacheReadKeptContainerTest : public CacheReadTest {
 protected:
  // Container `id` of node 0's data directory holding `slots` at their offsets.
  std::string container(int64_t id, const std::vector<std::pair<int64_t, std::string>>& slots) {
    const auto path = *QvfsxPathRule::getContainerPath(text(cluster.dataDir(0)), id);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeSlots(path, slots);
    return path;
  }
  static void writeSlots(const std::string& path, const std::vector<std::pair<int64_t, std::string>>& slots) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& [offset, data] : slots) {
      out.seekp(offset);
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
  }
  // A fresh location (its local mark set, no remote) of the slot, with a thumbnail of its bytes.
  static std::shared_ptr<QvfsxBlockletLocationInfo> localAt(const std::string& path, int64_t offset,
                                                           const std::string& bytes) {
    auto l = std::make_shared<QvfsxBlockletLocationInfo>();
    l->setIsLocal(true);
    l->setReadingSlot(std::make_shared<QvfsxReadingSlot>(1, 0, 1, text(path), 1, offset,
                                                         static_cast<int64_t>(bytes.size())));
    l->setThumbnail(text(bytes.substr(0, 32)));
    return l;
  }
  // Reads [offset, offset + length) of blocklet `index` through `location`; the bytes, or "" on -1.
  static std::string readOf(QvfsxRandomReplicaReader& reader,
                            const std::shared_ptr<QvfsxBlockletLocationInfo>& location, int64_t index, int64_t offset,
                            int64_t length) {
    std::string buffer(static_cast<std::size_t>(length), '\0');
    auto request = std::make_shared<QvfsxCacheReadRequest>();
    request->blockletId = text("kept-" + std::to_string(index));
    request->blockletIndex = index;
    request->offset = offset;
    request->length = length;
    request->buffer = buffer.data();
    return reader.read(location, request) == 0 ? buffer : std::string();
  }
};

TEST_F(CacheReadKeptContainerTest, TheContainerOfASlotIsOpenedOnceForItsReads) {
  const auto e = engine();
  const std::string b0 = fileBytes(1000), b1 = fileBytes(1500).substr(500), b2 = std::string(800, 'q');
  const std::string first = container(910, {{0, b0}, {4096, b1}});
  const std::string second = container(911, {{8192, b2}});
  qvo::testing::FileOpens count;
  ASSERT_TRUE(count.watch(first) && count.watch(second));
  const auto status = inode("kept", 3 * blockletSize(), backendFile("f", nullptr));
  QvfsxRandomReplicaReader reader(e, readCacheContext(status));
  struct Step {
    const char* name;
    std::string path;
    int64_t slotOffset, index, offset, length;
    std::string bytes;     // the slot's
    bool ok;
    int64_t firstOpens, secondOpens;  // so far
    int64_t firstHeld, secondHeld;    // after the step
  };
  const std::vector<Step> steps = {
      {"first range", first, 0, 0, 0, 400, b0, true, 1, 0, 1, 0},
      {"same slot", first, 0, 0, 400, 300, b0, true, 1, 0, 1, 0},
      {"same slot to its end", first, 0, 0, 700, 300, b0, true, 1, 0, 1, 0},
      {"next slot of the container", first, 4096, 1, 0, 1000, b1, true, 2, 0, 1, 0},
      {"a slot of another container", second, 8192, 2, 0, 800, b2, true, 2, 1, 0, 1},
      {"past that slot", second, 8192, 2, 700, 101, b2, false, 2, 1, 0, 0},
      {"that slot again", second, 8192, 2, 0, 100, b2, true, 2, 2, 0, 1},
      {"back to the first", first, 4096, 1, 10, 20, b1, true, 3, 2, 1, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const std::string got = readOf(reader, localAt(s.path, s.slotOffset, s.bytes), s.index, s.offset, s.length);
    EXPECT_EQ(got, s.ok ? s.bytes.substr(static_cast<std::size_t>(s.offset), static_cast<std::size_t>(s.length)) : "");
    EXPECT_EQ(count.of(first), s.firstOpens);
    EXPECT_EQ(count.of(second), s.secondOpens);
    EXPECT_EQ(keptHeldOn(first), s.firstHeld);
    EXPECT_EQ(keptHeldOn(second), s.secondHeld);
  }
  reader.close();
  EXPECT_EQ(keptHeldOn(first), 0);
  EXPECT_EQ(keptHeldOn(second), 0);
  reader.close();
  EXPECT_EQ(readOf(reader, localAt(first, 4096, b1), 1, 0, 10), b1.substr(0, 10)) << "a closed reader reads on";
  EXPECT_EQ(count.of(first), 4);
}

// Calls at once over slots of two containers (as prefetch tasks make them): each gets its own
// slot's bytes, whichever container another call keeps or lets go meanwhile.
TEST_F(CacheReadKeptContainerTest, ConcurrentReadsOfSeveralSlotsEachGetTheirBytes) {
  const auto e = engine();
  const std::string b0 = fileBytes(1000), b1 = fileBytes(1500).substr(500), b2 = std::string(800, 'q');
  const std::string first = container(940, {{0, b0}, {4096, b1}});
  const std::string second = container(941, {{8192, b2}});
  const auto status = inode("kept", 3 * blockletSize(), backendFile("f", nullptr));
  QvfsxRandomReplicaReader reader(e, readCacheContext(status));
  struct Slot {
    std::string path;
    int64_t offset;
    const std::string* bytes;
  };
  const std::vector<Slot> slots = {{first, 0, &b0}, {first, 4096, &b1}, {second, 8192, &b2}};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        // Runs of one slot, so that a kept container is read by several calls at once.
        const std::size_t k = static_cast<std::size_t>((i / 5 + t) % 3);
        const auto& s = slots[k];
        const int64_t off = (i * 37) % 700;
        if (readOf(reader, localAt(s.path, s.offset, *s.bytes), static_cast<int64_t>(k), off, 100) !=
            s.bytes->substr(static_cast<std::size_t>(off), 100)) {
          ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  reader.close();
  EXPECT_EQ(keptHeldOn(first) + keptHeldOn(second), 0);
}

// The data directories listed anew: a container opened under the old list is not read again.
TEST_F(CacheReadKeptContainerTest, AListSetAnewLetsTheKeptContainerGo) {
  const auto e = engine();
  const std::string b0 = fileBytes(1000);
  const std::string path = container(930, {{0, b0}});
  qvo::testing::FileOpens count;
  ASSERT_TRUE(count.watch(path));
  const auto status = inode("kept", blockletSize(), backendFile("f", nullptr));
  QvfsxRandomReplicaReader reader(e, readCacheContext(status));
  ASSERT_EQ(readOf(reader, localAt(path, 0, b0), 0, 0, 100), b0.substr(0, 100));
  EXPECT_EQ(count.of(path), 1);
  QvfsxLocalDataDirs::set(cluster.dataDir(1));
  EXPECT_EQ(readOf(reader, localAt(path, 0, b0), 0, 100, 100), "") << "its directory is no longer listed";
  EXPECT_EQ(keptHeldOn(path), 0);
  QvfsxLocalDataDirs::set(cluster.dataDir(0));
  EXPECT_EQ(readOf(reader, localAt(path, 0, b0), 0, 100, 100), b0.substr(100, 100));
  EXPECT_EQ(count.of(path), 2) << "opened again under the new list";
  EXPECT_EQ(readOf(reader, localAt(path, 0, b0), 0, 200, 100), b0.substr(200, 100));
  EXPECT_EQ(count.of(path), 2) << "then kept";
}

// What is done to the container after a first read is seen at the next open: a link or a FIFO is
// not opened and a missing file fails, each a local failure; a container replaced by other bytes
// fails the thumbnail of a blocklet not yet compared. The location already read is read on through
// the descriptor held (the bytes its thumbnail was compared with) until a new location whose path
// no longer names that file, another slot, a failure or close lets it go.
TEST_F(CacheReadKeptContainerTest, AContainerChangedAfterTheFirstReadIsFoundOutAtTheNextOpen) {
  const auto e = engine();
  const std::string b0 = fileBytes(1000), b1 = fileBytes(1500).substr(500);
  const std::string other0 = std::string(1000, 'o'), other1 = std::string(1000, 'p');
  const std::string secretPath = backendDir + "/secret";
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
    bool replacedBytes;  // the slot read before is then read from the new file
  };
  const std::vector<Case> cases = {
      {"replaced by a link",
       [&](const std::string& path) {
         std::filesystem::remove(path);
         std::filesystem::create_symlink(secretPath, path);
       },
       false},
      {"replaced by a FIFO",
       [](const std::string& path) {
         std::filesystem::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       false},
      {"removed", [](const std::string& path) { std::filesystem::remove(path); }, false},
      {"replaced by other bytes",
       [&](const std::string& path) {
         writeSlots(path + ".new", {{0, other0}, {4096, other1}});
         std::filesystem::rename(path + ".new", path);
       },
       true},
  };
  int64_t id = 920;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeSlots(secretPath, {{0, other0}, {4096, other1}});
    qvo::testing::FileOpens count;
    ASSERT_TRUE(count.watch(secretPath));
    const std::string path = container(id++, {{0, b0}, {4096, b1}});
    const auto original = keptFileAt(path);
    const auto status = inode("kept", 2 * blockletSize(), backendFile("f", nullptr));
    QvfsxRandomReplicaReader reader(e, readCacheContext(status));
    const auto held = localAt(path, 0, b0);
    ASSERT_EQ(readOf(reader, held, 0, 0, 100), b0.substr(0, 100));
    c.change(path);
    EXPECT_EQ(readOf(reader, held, 0, 100, 100), b0.substr(100, 100)) << "the held descriptor";
    EXPECT_EQ(readOf(reader, localAt(path, 0, b0), 0, 100, 100), c.replacedBytes ? other0.substr(100, 100) : "")
        << "a new location of the slot opens afresh";
    EXPECT_EQ(readOf(reader, localAt(path, 4096, b1), 1, 0, 100), "") << "another slot opens afresh";
    EXPECT_EQ(keptHeldOn(original), 0) << "nor is the one held kept";
    const auto again = localAt(path, 0, b0);
    EXPECT_EQ(readOf(reader, again, 0, 200, 100), c.replacedBytes ? other0.substr(200, 100) : "")
        << "its thumbnail was compared already";
    EXPECT_EQ(again->getIsLocal(), c.replacedBytes);
    EXPECT_EQ(count.of(secretPath), 0) << "the link is never followed";
    reader.close();
  }
}

// The storage node drops a container and makes a new one under its id: a new location of a slot
// with the kept one's path, offset and size is read from the new file, whichever blocklet it holds
// there, and the dropped file is not held open. Blocklet 1 is read first from a container of its
// own, so that with data verify on its thumbnail is compared already.
using MendKeptContainerTest = CacheReadKeptContainerTest;

TEST_F(MendKeptContainerTest, AContainerMadeAnewUnderItsIdIsReadFromTheNewFile) {
  const auto e = engine();
  const std::string b0 = fileBytes(1000), b1 = fileBytes(2000).substr(1000);
  struct Case {
    const char* name;
    int64_t index;  // the blocklet the new container holds in the slot
    const std::string* bytes;
  };
  const std::vector<Case> cases = {{"another blocklet in the slot", 1, &b1}, {"the same blocklet again", 0, &b0}};
  int64_t id = 960;
  for (const bool verify : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (verify ? ", data verify on" : ", data verify off"));
      const std::string own = container(id++, {{4096, b1}});
      const std::string path = container(id++, {{0, b0}});
      const auto status = inode("kept", 2 * blockletSize(), backendFile("f", nullptr));
      QvfsxRandomReplicaReader reader(e, readCacheContext(status, verify));
      ASSERT_EQ(readOf(reader, localAt(own, 4096, b1), 1, 0, 100), b1.substr(0, 100));
      ASSERT_EQ(readOf(reader, localAt(path, 0, b0), 0, 0, 100), b0.substr(0, 100));
      const auto dropped = keptFileAt(path);
      ASSERT_EQ(keptHeldOn(dropped), 1);
      std::filesystem::remove(path);
      writeSlots(path, {{0, *c.bytes}});
      EXPECT_EQ(readOf(reader, localAt(path, 0, *c.bytes), c.index, 100, 100), c.bytes->substr(100, 100));
      EXPECT_EQ(keptHeldOn(dropped), 0) << "the dropped container is let go";
      EXPECT_EQ(keptHeldOn(path), 1) << "the new one is kept";
      reader.close();
    }
  }
}

}  // namespace
}  // namespace cacheread_test
