// The slicelet reader against the fake cluster's ring nodes (slicelets by path and offset) and a
// local backend file: a small file fetched once, a larger one slicelet by slicelet with no byte
// copied past the held slicelet, the end of the file, read-fully, and the backend when the ring
// cannot serve.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cacheread_prefetch_fixture.h"
#include "readwrite/qvfsx_slicelet_reader.h"
#include "testing/log_capture.h"

namespace cacheread_prefetch_test {
namespace prefetch_slicelet_test {

// The boundary cases are written in units of the reader's own slicelet size, so they follow that
// constant. The fixed 300 KiB of the small-file test has to stay below it for the single fetch
// expected there.
constexpr int64_t kMiB = QvfsxSliceletReader::kSliceletSize;

// Each test puts a file on the fake cluster, opens a reader on it, reads through the helpers and
// then checks both the bytes and the offsets the ring nodes logged.
class PrefetchSliceletReaderTest : public PrefetchReadTest {
 protected:
  // The file `name` under the hash-ring set, on the backend and on the ring nodes.
  std::shared_ptr<QvfsxInodeInfo> ringFile(const std::string& name, const std::string& bytes, bool onRing = true) {
    // The backend copy is written in either case; with `onRing` false only the ring nodes lack the
    // file.
    const auto file = backendInode("ring", name, "r-" + name, bytes);
    // Slicelets are stored under the path the inode reports, not under the bare `name`.
    if (onRing) cluster.putSlicelet(*file->getName(), bytes);
    return file;
  }

  std::shared_ptr<QvfsxSliceletReader> reader(const std::shared_ptr<QvfsxClientMain>& main,
                                              const std::shared_ptr<QvfsxInodeInfo>& file) {
    auto r = std::make_shared<QvfsxSliceletReader>(main);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void; a failed init is
    // recorded and the reader is still handed back.
    EXPECT_EQ(r->init(contextOn(main, file), std::make_shared<QvoHandleCtx>()), 0);
    return r;
  }

  static PrefetchCallOutcome pread(const std::shared_ptr<QvfsxSliceletReader>& r, int64_t offset, int64_t length,
                                   char* buffer) {
    // The two flags mark the call as positional and as not read-fully; `read` below clears the
    // first and passes the second on from its caller.
    return runReadCall(nullptr, offset, length, buffer, true, false, [&](const auto& call) { r->pread(call); });
  }
  static PrefetchCallOutcome read(const std::shared_ptr<QvfsxSliceletReader>& r, int64_t offset, int64_t length,
                                  char* buffer, bool readFully = false) {
    return runReadCall(nullptr, offset, length, buffer, false, readFully, [&](const auto& call) { r->read(call); });
  }

  // Offsets of the slicelet reads the ring nodes received.
  std::vector<int64_t> fetchedOffsets() const {
    // The log covers every file since the test began, so a test with several readers notes its
    // length first and looks only at what was added.
    std::vector<int64_t> out;
    for (const auto& s : cluster.sliceletReads()) out.push_back(s.offset);
    return out;
  }
};

TEST_F(PrefetchSliceletReaderTest, ASmallFileIsFetchedOnceAndThenServedFromMemory) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  const int64_t size = 300 * 1024;
  const std::string bytes = fileBytes(size);
  const auto r = reader(main, ringFile("small", bytes));
  std::string out(static_cast<std::size_t>(size), '\0');
  // 300 KiB is four steps of 64 KiB plus 44 KiB, so the fifth read asks for 65536 bytes and
  // reports 45056.
  for (int64_t at = 0; at < size; at += 64 * 1024) {
    // The last step asks for more than is left in `out`, so the reader has to cut the count to the
    // file size before it copies.
    const auto got = read(r, at, 64 * 1024, out.data() + at);
    ASSERT_EQ(got.code, 0) << got.message;
    EXPECT_EQ(got.readSize, std::min<int64_t>(64 * 1024, size - at));
  }
  EXPECT_TRUE(out == bytes);
  // A read starting exactly at the end is not an error: the code stays 0 and the end shows only as
  // a size of -1.
  const auto eof = read(r, size, 64 * 1024, out.data());
  EXPECT_EQ(eof.code, 0);
  EXPECT_EQ(eof.readSize, -1);
  // Past the end the count is cut to the end of the file.
  std::string tail(64 * 1024, '\0');
  const auto cut = pread(r, size - 100, 64 * 1024, tail.data());
  EXPECT_EQ(cut.readSize, 100);
  EXPECT_TRUE(tail.substr(0, 100) == bytes.substr(static_cast<std::size_t>(size - 100)));
  // The log holds one entry for all the calls above, including the read at the end and the cut
  // one, which shows they were answered from the held slicelet.
  EXPECT_EQ(fetchedOffsets(), std::vector<int64_t>{0}) << "one fetch of the whole slicelet";
  // The request asks for a full slicelet although the file has only 300 KiB; it is not trimmed to
  // the file size.
  EXPECT_EQ(cluster.sliceletReads().front().size, kMiB);
}

TEST_F(PrefetchSliceletReaderTest, AFileOfOneSliceletIsHeldAndALargerOneFetchedOnEveryRead) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  // One byte decides: at exactly one slicelet three reads cost one fetch, at one byte more the
  // same three reads cost three.
  for (const int64_t size : {kMiB, kMiB + 1}) {
    SCOPED_TRACE(size);
    const std::string bytes = fileBytes(size);
    // Both sizes share one cluster log, so the second round must subtract the fetches of the
    // first.
    const auto before = cluster.sliceletReads().size();
    const auto r = reader(main, ringFile("one-" + std::to_string(size), bytes));
    // The last offset reads the final ten bytes of slicelet 0. No read enters slicelet 1, so the
    // three fetches for the larger file are the same slicelet fetched again.
    for (int64_t at : {int64_t{0}, int64_t{5000}, kMiB - 10}) {
      std::string out(10, '\0');
      const auto got = pread(r, at, 10, out.data());
      ASSERT_EQ(got.readSize, 10);
      EXPECT_TRUE(out == bytes.substr(static_cast<std::size_t>(at), 10));
    }
    EXPECT_EQ(cluster.sliceletReads().size() - before, size == kMiB ? 1u : 3u);
  }
}

// A read across a slicelet boundary takes the rest from the following slicelet: every byte is the
// file's, none from past the held slicelet.
TEST_F(PrefetchSliceletReaderTest, AReadAcrossSliceletBoundariesCopiesEachPartFromItsOwnSlicelet) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  // Two and a half slicelets: the third one is only half filled, which lets a case end inside a
  // short slicelet.
  const int64_t size = 2 * kMiB + kMiB / 2;
  const std::string bytes = fileBytes(size);
  const auto r = reader(main, ringFile("large", bytes));
  struct Case {
    int64_t offset, length, count;
    std::vector<int64_t> fetched;
  };
  // The first case takes 100 bytes from slicelet 0 and 200 from slicelet 1. The second takes half
  // a slicelet, a whole one, then half of one less 100 bytes. The third is cut from 100 bytes to
  // the 10 left, and the fourth takes one byte from each side of a boundary.
  const std::vector<Case> cases = {
      {kMiB - 100, 300, 300, {0, kMiB}},
      {kMiB / 2, 2 * kMiB - 100, 2 * kMiB - 100, {0, kMiB, 2 * kMiB}},
      {size - 10, 100, 10, {2 * kMiB}},
      {2 * kMiB - 1, 2, 2, {kMiB, 2 * kMiB}},
  };
  // One reader serves all eight reads, yet each must show its full fetch list: a file this large
  // is not kept between calls, not even when the next read starts in a slicelet just fetched.
  for (bool positional : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(positional ? "pread " : "read ") + std::to_string(c.offset));
      const auto before = cluster.sliceletReads().size();
      std::string out(static_cast<std::size_t>(c.length), '\0');
      const auto got = positional ? pread(r, c.offset, c.length, out.data()) : read(r, c.offset, c.length, out.data());
      ASSERT_EQ(got.code, 0) << got.message;
      ASSERT_EQ(got.readSize, c.count);
      EXPECT_TRUE(out.substr(0, static_cast<std::size_t>(c.count)) ==
                  bytes.substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.count)));
      const auto all = fetchedOffsets();
      // Only the entries added by this read are compared, and in order, so a repeated or swapped
      // fetch fails as well as a missing one.
      EXPECT_EQ(std::vector<int64_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.fetched);
    }
  }
}

TEST_F(PrefetchSliceletReaderTest, ReadFullyRefusesARangeNotWhollyInsideTheFile) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  const std::string bytes = fileBytes(1000);
  const auto r = reader(main, ringFile("fully", bytes));
  struct Case {
    int64_t offset, length;
    bool ok;
  };
  // With 1000 bytes in the file, 990+10 ends exactly at the end and passes, while 1+1000 ends at
  // 1001 and is refused outright. A plain read would have returned the 999 bytes available.
  for (const auto& c : std::vector<Case>{{0, 1000, true}, {1, 1000, false}, {1000, 1, false}, {990, 10, true}}) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    std::string out(static_cast<std::size_t>(c.length), '\0');
    const auto got = read(r, c.offset, c.length, out.data(), true);
    if (c.ok) {
      EXPECT_EQ(got.code, 0);
      EXPECT_EQ(got.readSize, c.length);
      EXPECT_TRUE(out == bytes.substr(static_cast<std::size_t>(c.offset), out.size()));
    } else {
      // Unlike a plain read at the end of the file, which reports code 0, read-fully turns a short
      // range into an error; the size is -1 in both.
      EXPECT_EQ(got.code, 13005);
      EXPECT_EQ(got.message, "Reach EOF");
      EXPECT_EQ(got.readSize, -1);
    }
  }
}

// No ring, no engine or a failed node: the backend serves the read through the read context;
// only a backend failure fails it.
TEST_F(PrefetchSliceletReaderTest, WhenTheRingCannotServeTheBackendDoes) {
  const std::string bytes = fileBytes(200000);
  // `emptyRing` is looked at only when `connected` is true; otherwise the fixture's own `runtime`
  // is used as it stands.
  struct Case {
    const char* name;
    bool connected;
    bool emptyRing;
    bool positional;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {"empty ring, pread", true, true, true, "Failed to read slicelet from storage service, will read directly from backend"},
      {"empty ring, read", true, true, false, "Failed to read dht file from storage service, will read directly from backend"},
      {"no engine", false, false, true, "Failed to read slicelet from storage service"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An optional holding an empty list asks for a ring without nodes, while `nullopt` leaves the
    // node list to the fixture's default. The two must not be confused.
    const auto main = c.connected ? connectedRuntime({}, c.emptyRing ? std::optional<std::vector<std::string>>(
                                                                           std::vector<std::string>{})
                                                                     : std::nullopt)
                                  : runtime;
    ASSERT_TRUE(main);
    // The counter gives each case its own file. The bytes are put on the ring nodes too, so the
    // unchanged slicelet count further down proves the read did not come from there.
    const auto r = reader(main, ringFile("fallback-" + std::to_string(n++), bytes));
    const auto before = cluster.sliceletReads().size();
    qvo::testing::LogCapture log;
    std::string out(5000, '\0');
    const auto got = c.positional ? pread(r, 100000, 5000, out.data()) : read(r, 100000, 5000, out.data());
    ASSERT_EQ(got.code, 0) << got.message;
    EXPECT_EQ(got.readSize, 5000);
    EXPECT_TRUE(out == bytes.substr(100000, 5000));
    EXPECT_TRUE(log.contains(c.warning)) << log.text();
    EXPECT_EQ(cluster.sliceletReads().size(), before);
    // Past the end nothing is asked of the backend either.
    EXPECT_EQ(pread(r, 200000, 10, out.data()).readSize, -1);
  }

  // No ring and no backend file: the backend's failure.
  const auto main = runtime;
  // The backend file is deleted only after the reader is initialised, so the failure arises in the
  // read and not in init.
  const auto gone = reader(main, ringFile("gone", bytes, false));
  std::filesystem::remove(backendDir + "/ring/gone");
  std::string out(10, '\0');
  const auto failed = pread(gone, 0, 10, out.data());
  EXPECT_NE(failed.code, 0) << "the backend's own status";
  EXPECT_EQ(failed.readSize, -1);
}

TEST_F(PrefetchSliceletReaderTest, AFailedNodeSendsOneReadToTheBackendAndTheNextGoesToTheRing) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  // The file is longer than one slicelet, so the reader keeps nothing between calls and the second
  // read has to go out again.
  const std::string bytes = fileBytes(kMiB + 4000);
  const auto r = reader(main, ringFile("flaky", bytes));
  // Every attempt of the next read fails.
  cluster.addFault(CacheService::kTransfer, 8, qvtest::CacheFault::rpcError(2001, "node down"), 10);
  qvo::testing::LogCapture log;
  std::string out(1000, '\0');
  auto got = pread(r, 1000, 1000, out.data());
  ASSERT_EQ(got.code, 0) << got.message;
  EXPECT_TRUE(out == bytes.substr(1000, 1000));
  EXPECT_TRUE(log.contains("will read directly from backend"));
  // Attempts that end in the injected fault are not logged as slicelet reads, hence an empty list
  // after a read that did try the ring.
  EXPECT_TRUE(cluster.sliceletReads().empty());
  // The same reader is used on without a new init: falling back covers one read and does not
  // switch the ring off for later ones.
  cluster.clearFaults();
  got = pread(r, 3000, 1000, out.data());
  ASSERT_EQ(got.readSize, 1000);
  EXPECT_TRUE(out == bytes.substr(3000, 1000));
  EXPECT_EQ(cluster.sliceletReads().size(), 1u) << "served by the ring again";
}

TEST_F(PrefetchSliceletReaderTest, SeekAcceptsOffsetsInsideTheFileOnly) {
  // No ring connection and no slicelets on the nodes: seek has to decide from the file size alone.
  const auto r = reader(runtime, ringFile("seek", fileBytes(700), false));
  struct Case {
    int offset;
    int result;
  };
  // The end itself, 700, is a valid position even though a read there would return nothing; 701
  // and negative offsets give -1.
  for (const auto& c : std::vector<Case>{{0, 0}, {700, 0}, {701, -1}, {-1, -1}, {350, 0}}) {
    EXPECT_EQ(r->seek(c.offset), c.result) << c.offset;
  }
  EXPECT_FALSE(r->shouldFlip());
}

}  // namespace prefetch_slicelet_test
}  // namespace cacheread_prefetch_test
