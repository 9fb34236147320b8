// The sequential road of the distributed blocklet cache reader over a handed-over location list:
// the local replica reader keeps a container open across its slots and compares a thumbnail once
// per prepared slot; the remote replica reader serves each chunk after the first from the
// previous read's pre-read and pre-reads the next blocklet only when it lists the same node.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cacheread_fixture.h"
#include "common/qvfsx_path_rule.h"
#include "common/qvfsx_reading_slot.h"
#include "replica/qvfsx_local_replica_reader.h"
#include "replica/qvfsx_remote_replica_reader.h"
#include "testing/log_capture.h"

namespace cacheread_test {
namespace {

using Locations = QvfsxBlockletCacheReader::Locations;

// Fixture for tests that hand the readers their locations directly. container writes the file and
// localAt describes one slot of it, so the tests of the local reader choose every offset, size and
// thumbnail themselves.
class CacheReadSequentialTest : public CacheReadTest {
 protected:
  // A container of node 0's data directory holding `slots` at their offsets.
  std::string container(int64_t id, const std::vector<std::pair<int64_t, std::string>>& slots) {
    // The path is built from node 0's data directory and the id, so two ids used in one test, such
    // as 900 and 901, must give two files for the reader to have to switch between them.
    const auto path = *QvfsxPathRule::getContainerPath(text(cluster.dataDir(0)), id);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& [offset, data] : slots) {
      // Seeking past the end leaves a gap: 1000 bytes at 0 followed by a slot at 4096 leave bytes
      // 1000 to 4095 unwritten, so slots need not touch. Overlapping slots would overwrite each
      // other in list order.
      out.seekp(offset);
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    // The stream is closed by its destructor on return, which flushes the slots before a reader
    // can open the path.
    return path;
  }

  // Builds a location that carries the local mark and no remote one. The thumbnail is passed apart
  // from the slot, so a test can pair a real slot with wrong bytes.
  static std::shared_ptr<QvfsxBlockletLocationInfo> localAt(const std::string& path, int64_t offset, int64_t size,
                                                           const std::string& thumbnail) {
    auto l = std::make_shared<QvfsxBlockletLocationInfo>();
    l->setIsLocal(true);
    l->setReadingSlot(std::make_shared<QvfsxReadingSlot>(1, 0, 1, text(path), 1, offset, size));
    l->setThumbnail(text(thumbnail));
    return l;
  }
};

// One reader runs through all steps, so what a step costs depends on what the step before it left
// open. The costs are counted from the reader's own log lines.
TEST_F(CacheReadSequentialTest, TheLocalReaderKeepsAContainerOpenAndChecksEachPreparedSlotOnce) {
  const auto e = engine();
  // b1 is bytes 500 to 1499 of the pattern, 1000 bytes long like b0, which lets the steps address
  // both slots with the same ranges.
  const std::string b0 = fileBytes(1000), b1 = fileBytes(1500).substr(500), b2 = std::string(800, 'q');
  const std::string first = container(900, {{0, b0}, {4096, b1}});
  const std::string second = container(901, {{8192, b2}});
  const auto status = inode("seq", 3 * blockletSize(), backendFile("f", nullptr));
  QvfsxLocalReplicaReader reader(e, readCacheContext(status));
  // The thumbnail handed over is the first 32 bytes of the slot's data, which is what a matching
  // check needs.
  const auto s0 = localAt(first, 0, 1000, b0.substr(0, 32));
  const auto s1 = localAt(first, 4096, 1000, b1.substr(0, 32));
  const auto s2 = localAt(second, 8192, 800, b2.substr(0, 32));
  // opens and thumbnails are counts for this step alone, not running totals.
  struct Step {
    std::shared_ptr<QvfsxBlockletLocationInfo> location;
    int64_t offset, length;
    std::string expected;  // empty: -1
    std::size_t opens, thumbnails;
  };
  // The order matters. Step 1 stays in the prepared slot and costs nothing; step 2 changes the
  // slot within the open container, so it costs a check but no open. Step 3 asks for 900 + 101 =
  // 1001 bytes of a 1000 byte slot and fails, after which step 4 has to open and check again
  // although its slot is the same. Step 5 moves to the other container.
  const std::vector<Step> steps = {
      {s0, 0, 400, b0.substr(0, 400), 1, 1},
      {s0, 400, 600, b0.substr(400), 0, 0},
      {s1, 0, 1000, b1, 0, 1},
      {s1, 900, 101, "", 0, 0},  // past the slot: no bytes of the next slot
      {s1, 10, 20, b1.substr(10, 20), 1, 1},
      {s2, 0, 800, b2, 1, 1},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const auto& s = steps[i];
    // A fresh capture in each pass keeps the log lines of earlier steps out of the counts.
    qvo::testing::LogCapture log;
    std::string buffer(static_cast<std::size_t>(s.length), '\0');
    const int rc = reader.read(text("seq-0"), s.location, s.offset, s.length, buffer.data());
    EXPECT_EQ(rc, s.expected.empty() ? -1 : 0);
    if (!s.expected.empty()) {
      EXPECT_EQ(buffer, s.expected);
    }
    EXPECT_EQ(cachecalls_test::occurrencesOf(log.text(), "Open container "), s.opens);
    EXPECT_EQ(cachecalls_test::occurrencesOf(log.text(), "Check thumbnail for blocklet"), s.thumbnails);
  }

  // A mismatching thumbnail, then a vanished container: -1, nothing kept open.
  qvo::testing::LogCapture log;
  std::string buffer(10, '\0');
  EXPECT_EQ(reader.read(text("seq-0"), localAt(first, 0, 1000, "not the bytes"), 0, 10, buffer.data()), -1);
  EXPECT_TRUE(log.contains(" as data corrupted"));
  // On POSIX a removed file stays readable through a descriptor that is already open, so the
  // failed open below also shows that the mismatch left no container open.
  std::filesystem::remove(first);
  EXPECT_EQ(reader.read(text("seq-0"), s0, 0, 10, buffer.data()), -1);
  EXPECT_TRUE(log.contains(" as failed to open file"));
  reader.close();
  // The second close checks that closing a closed reader does no harm.
  reader.close();
}

// Blocklets 0 and 1 lie on node 1 and blocklet 2 on node 2. Reading them in order makes the reader
// cross one border on the same host and one border between hosts.
TEST_F(CacheReadSequentialTest, TheRemoteReaderServesChunksFromItsPreReadsAndFollowsTheHost) {
  const auto e = engine();
  // The last blocklet is a tail of 300 KiB. It must still hold a full chunk, because the loop
  // below reads C bytes from its start.
  const int64_t size = 2 * blockletSize() + 300 * 1024;
  const std::string bytes = fileBytes(size);
  const int64_t B = blockletSize(), C = chunkSize();
  cache("seq", 0, bytes.substr(0, B), {{1, 1}});
  cache("seq", 1, bytes.substr(B, B), {{1, 1}});
  cache("seq", 2, bytes.substr(2 * B), {{2, 1}});
  const auto status = inode("seq", size, backendFile("f", &bytes));
  const auto rcc = readCacheContext(status, true, false);
  const auto fetcher = e->createBlockletLocationFetcher(rcc);
  auto locations = std::make_shared<Locations>();
  for (int i = 0; i < 3; ++i) locations->push_back(fetcher->getBlockletLocation(i, false));
  QvfsxDistBlockletCacheReader reader(e, rcc);
  EXPECT_FALSE(reader.hasLocalReplicaReader());
  // The second argument is the blocklet index of the list's first entry; with 0, blocklet i is
  // entry i.
  reader.updateLocationInfo(locations, 0);

  qvo::testing::LogCapture log;
  std::vector<std::pair<int, int64_t>> reads;
  // Chunks 0 to 7 make up the whole of blocklet 0, which is why the pre-read made with chunk 7
  // already belongs to blocklet 1.
  for (int64_t k = 0; k < 8; ++k) reads.push_back({0, k * C});
  reads.push_back({1, 0});
  reads.push_back({2, 0});
  for (const auto& [index, offset] : reads) {
    SCOPED_TRACE("blocklet " + std::to_string(index) + " offset " + std::to_string(offset));
    std::string buffer(static_cast<std::size_t>(C), '\0');
    ASSERT_EQ(reader.read(index, text("seq-" + std::to_string(index)), offset, C, buffer.data()), 0);
    EXPECT_TRUE(buffer == bytes.substr(static_cast<std::size_t>(index * B + offset), buffer.size()));
  }
  // Each download becomes a text such as "n1 seq-0@3+" and the length, with the offset counted in
  // chunks, so a single comparison covers node, blocklet, position and order.
  std::vector<std::string> asked;
  for (const auto& d : cluster.downloads()) {
    if (d.method_id == 5) {
      asked.push_back("n" + std::to_string(d.node) + " " + d.blocklet_id + "@" + std::to_string(d.offset / C) + "+" +
                      std::to_string(d.length));
    }
  }
  std::vector<std::string> expected;
  // Ten reads cause twelve requests. The first read asks for chunk 0 and pre-reads chunk 1, each
  // later hit pre-reads one more, and the pre-reads of chunk 1 of blocklets 1 and 2 are never
  // consumed.
  for (int k = 0; k < 8; ++k) expected.push_back("n1 seq-0@" + std::to_string(k) + "+" + std::to_string(C));
  expected.push_back("n1 seq-1@0+" + std::to_string(C));  // pre-read: the next blocklet lists node 1
  expected.push_back("n1 seq-1@1+" + std::to_string(C));
  expected.push_back("n2 seq-2@0+" + std::to_string(C));  // another node: a new stream, no pre-read before
  expected.push_back("n2 seq-2@1+" + std::to_string(C));
  EXPECT_EQ(asked, expected);
  // The hits are chunks 1 to 7 of blocklet 0 and chunk 0 of blocklet 1, 7 + 1 = 8. The first
  // chunks of blocklets 0 and 2 had no pre-read to come from.
  EXPECT_EQ(cachecalls_test::occurrencesOf(log.text(), "Hit prefetch buffer for blocklet"), 8u);
  EXPECT_TRUE(log.contains("Remote stream has not been initialized"));
  EXPECT_TRUE(log.contains(" is not in the list of the hosts of this blocklet"));

  // Outside the handed-over list, or a list starting later: no location, -1.
  std::string buffer(10, '\0');
  EXPECT_EQ(reader.read(3, text("seq-3"), 0, 10, buffer.data()), -1);
  // The entry is now the index minus 5: index 4 gives -1, ahead of the list, and index 7 gives 2.
  reader.updateLocationInfo(locations, 5);
  EXPECT_EQ(reader.read(4, text("seq-4"), 0, 10, buffer.data()), -1);
  // Index 7 is the third entry: its replica (node 2) is asked for blocklet 7, which it lacks.
  EXPECT_EQ(reader.read(7, text("seq-7"), 0, 10, buffer.data()), -1);
  // Calling back on an empty vector is undefined, so the test stops here if nothing was
  // downloaded.
  ASSERT_FALSE(cluster.downloads().empty());
  EXPECT_EQ(cluster.downloads().back().node, 2);
  EXPECT_EQ(cluster.downloads().back().blocklet_id, "seq-7");
  reader.close();
  fetcher->release();
}

// The reader first falls back from a broken local replica to a remote one, then meets remote hosts
// that all fail, and last gets locations that offer no usable replica.
TEST_F(CacheReadSequentialTest, FailingHostsAreEachTriedOnceAndALocalFailureGoesRemote) {
  const auto e = engine();
  const int64_t size = blockletSize();
  const std::string bytes = fileBytes(size);
  cache("seq", 0, bytes, {{0, 1}, {1, 1}, {2, 1}});
  const auto status = inode("seq", size, backendFile("f", &bytes));
  const auto rcc = readCacheContext(status);
  const auto fetcher = e->createBlockletLocationFetcher(rcc);
  auto locations = std::make_shared<Locations>(Locations{fetcher->getBlockletLocation(0, false)});
  ASSERT_TRUE(locations->front()->getIsLocal());
  // The location was fetched before this removal, so it still carries the local mark and the
  // reader tries the local road first.
  std::filesystem::remove(lastContainer());
  QvfsxDistBlockletCacheReader reader(e, rcc);
  reader.updateLocationInfo(locations, 0);
  std::string buffer(100, '\0');
  ASSERT_EQ(reader.read(0, text("seq-0"), 50, 100, buffer.data()), 0) << "the local read fails, a remote serves";
  EXPECT_EQ(buffer, bytes.substr(50, 100));

  qvtest::CacheDownloadAnswer failing;
  failing.failing_nodes = {1, 2};
  cluster.setDownloadAnswer(failing);
  // The fallback read above has already downloaded, so only entries from this position on belong
  // to the failing read.
  const std::size_t before = cluster.downloads().size();
  qvo::testing::LogCapture log;
  // The offset lies two chunks in, beyond the first chunk and the one after it, so no earlier
  // pre-read can answer and the reader has to ask a host.
  EXPECT_EQ(reader.read(0, text("seq-0"), 2 * chunkSize(), 100, buffer.data()), -1);
  std::vector<int> nodes;
  const auto downloads = cluster.downloads();
  for (std::size_t i = before; i < downloads.size(); ++i) nodes.push_back(downloads[i].node);
  // The open host is node 1 or node 2, so the list may be 1, 1, 2 or 2, 1, 2 or have its last two
  // swapped. The size is asserted first because the counts below start at the second element.
  ASSERT_EQ(nodes.size(), 3u) << "the open host, then each replica once";
  EXPECT_EQ(std::count(nodes.begin() + 1, nodes.end(), 1), 1);
  EXPECT_EQ(std::count(nodes.begin() + 1, nodes.end(), 2), 1);
  EXPECT_TRUE(log.contains("Failed to read remote blocklet from currently opened host "));
  // The message for the open host has other words before "host", so it is not counted here: three
  // failures, two of these lines.
  EXPECT_EQ(cachecalls_test::occurrencesOf(log.text(), "Failed to read remote blocklet from host "), 2u);
  EXPECT_TRUE(log.contains("No blocklet read from remote stream, duration = "));

  // A location with neither mark fails without a request; with an empty list, at once.
  auto none = std::make_shared<QvfsxBlockletLocationInfo>();
  reader.updateLocationInfo(std::make_shared<Locations>(Locations{none}), 0);
  EXPECT_EQ(reader.read(0, text("seq-0"), 0, 10, buffer.data()), -1);
  // The list holds this same object, so the mark turns its entry into a remote location with no
  // hosts.
  none->setIsRemote(true);
  EXPECT_EQ(reader.read(0, text("seq-0"), 0, 10, buffer.data()), -1);
  EXPECT_TRUE(log.contains("Failed to find any replica, duration "));
  // The snapshot in downloads was taken after the failing read, so equal sizes mean that neither
  // of the two reads above sent a request.
  EXPECT_EQ(cluster.downloads().size(), downloads.size());

  // Without short circuit there is no local reader: a local-only location fails.
  QvfsxDistBlockletCacheReader remoteOnly(e, readCacheContext(status, true, false));
  auto localOnly = std::make_shared<QvfsxBlockletLocationInfo>();
  localOnly->setIsLocal(true);
  remoteOnly.updateLocationInfo(std::make_shared<Locations>(Locations{localOnly}), 0);
  EXPECT_EQ(remoteOnly.read(0, text("seq-0"), 0, 10, buffer.data()), -1);
  reader.close();
  remoteOnly.close();
  fetcher->release();
}

}  // namespace
}  // namespace cacheread_test
