// The positional road of a cached read against the fake cluster and a local backend file: the
// blocklet fetcher asks the location fetcher, reads a cached replica through the distributed
// blocklet cache reader and the random replica reader (the local container through the volume
// layer, then the remote nodes), and falls back to the backend through the cache client reader,
// which writes back only when no replica was cached.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cacheread_fixture.h"
#include "core/qvo_handle_ctx.h"
#include "readwrite/qvfsx_client_blocklet_fetcher.h"
#include "replica/qvfsx_random_replica_reader.h"
#include "testing/log_capture.h"

namespace cacheread_test {
namespace {

using qvtest::CacheDownloadAnswer;

// What becomes of the local replica before the read: none is cached, it is left intact, its
// container file is deleted, a byte at the start of its slot is changed, or the slot holds only
// 200 KiB so that the range runs past its end.
enum class RoadLocal { kNone, kOk, kMissing, kThumbnail, kPastSlot };

// One row sets up the replicas and their faults, then states all that the read must leave behind.
// The source is 0 for the local container, 1 for a remote node, 2 for the backend and -1 when each
// way tried has failed.
struct RoadCase {
  const char* name;
  RoadLocal local;
  std::vector<int> remotes;  // storage nodes holding remote replicas, in list order
  // One letter per entry of the remotes, matched by position, so both must have the same length:
  // {1, 2} with "fo" makes node 1 fail and node 2 serve.
  std::string faults;        // per remote: 'o' serves, 'f' fails, 's' answers after the wait
  bool backendOk;
  int source;                // -1: the fetch fails
  std::vector<std::string> log;
  // The two marks are those of the location after the read, not before it. A way that failed as a
  // whole loses its mark, while one failing host among several does not: with "fo" the remote mark
  // stays, with "ff" it goes.
  bool localMark;
  bool remoteMark;
  bool writeCache;
  // Reads counted per source. A way that was tried and failed counts nothing, so a failed local
  // read served by node 1 gives 0, 1, 0, and a fetch that fails altogether gives 0, 0, 0.
  int64_t localOps, remoteOps, backendOps;
};

class CacheReadRoadTest : public CacheReadTest {
 protected:
  static constexpr const char* kBlob = "inode-7";

  // The ordered request log of the read: container opens, then the nodes asked for random
  // downloads (first arrivals, from the `from`-th log entry on; a node's client may ask again).
  std::vector<std::string> requestLog(const std::string& logText, std::size_t from) const {
    std::vector<std::string> out;
    // The opens come from the captured log text and the downloads from the cluster's own log, two
    // sources with no common order. The opens are therefore put first here, and the order really
    // compared is the one among the nodes asked.
    for (std::size_t n = cachecalls_test::occurrencesOf(logText, "for random read"); n > 0; --n) out.push_back("open");
    const auto entries = cluster.log();
    for (std::size_t i = from; i < entries.size(); ++i) {
      const auto& e = entries[i];
      if (e.service == CacheService::kTransfer && e.method_id == 7 && e.attempt == 1) {
        out.push_back("dl n" + std::to_string(e.node));
      }
    }
    return out;
  }
};

TEST_F(CacheReadRoadTest, OneReadOverEveryLocalRemoteAndBackendOutcome) {
  // To trace a row, take "thumbnail mismatch: remote": node 0 and node 1 hold the blocklet, the
  // local container is opened and its slot rejected, node 1 serves. The log is then "open", "dl
  // n1", the source 1, the local mark gone and the remote mark kept.
  const std::vector<RoadCase> cases = {
      {"local serves", RoadLocal::kOk, {1}, "o", true, 0, {"open"}, true, true, false, 1, 0, 0},
      {"container missing: remote", RoadLocal::kMissing, {1}, "o", true, 1, {"open", "dl n1"}, false, true,
       false, 0, 1, 0},
      {"thumbnail mismatch: remote", RoadLocal::kThumbnail, {1}, "o", true, 1, {"open", "dl n1"}, false, true,
       false, 0, 1, 0},
      {"range past the slot: backend", RoadLocal::kPastSlot, {}, "", true, 2, {"open"}, false, false, false, 0, 0, 1},
      {"first host fails, second serves", RoadLocal::kNone, {1, 2}, "fo", true, 1,
       {"dl n1", "dl n2"}, false, true, false, 0, 1, 0},
      {"first host slow, second serves", RoadLocal::kNone, {1, 2}, "so", true, 1,
       {"dl n1", "dl n2"}, false, true, false, 0, 1, 0},
      {"every host fails: backend", RoadLocal::kNone, {1, 2}, "ff", true, 2, {"dl n1", "dl n2"}, false,
       false, false, 0, 0, 1},
      {"local and remote fail, backend fails", RoadLocal::kThumbnail, {1}, "f", false, -1, {"open", "dl n1"},
       false, false, false, 0, 0, 0},
      {"nothing cached: backend writes back", RoadLocal::kNone, {}, "", true, 2, {}, false, false, true, 0, 0, 1},
      {"nothing cached, backend fails", RoadLocal::kNone, {}, "", false, -1, {}, false, false, false, 0, 0, 0},
  };
  const int64_t size = 2 * blockletSize() + 300 * 1024;
  const std::string bytes = fileBytes(size);
  // The range starts one chunk into the blocklet, not at 0, so a way that loses the offset returns
  // the wrong part of the file and fails the comparison of the bytes.
  const int64_t offset = chunkSize();
  const int64_t length = chunkSize();
  const std::string blocklet0 = bytes.substr(0, static_cast<std::size_t>(blockletSize()));
  // Numbers the blobs, since the cluster is shared by the rows: the first row reads blocklet
  // "inode-7-0-0", the second "inode-7-1-0", and no row finds the replicas of the one before.
  int file = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = engine();
    CacheDownloadAnswer answer;
    std::vector<qvtest::CacheReplica> replicas;
    // Node 0 is the local node: a replica there is what makes the location local, as asserted
    // below, while the nodes in the remotes are reached by download.
    if (c.local != RoadLocal::kNone) replicas.push_back({0, 1});
    for (std::size_t i = 0; i < c.remotes.size(); ++i) {
      replicas.push_back({c.remotes[i], 1});
      if (c.faults[i] == 'f') answer.failing_nodes.push_back(c.remotes[i]);
      // Hung: it answers nothing within the engine's time-out.
      if (c.faults[i] == 's') cluster.hangNode(CacheService::kTransfer, c.remotes[i], true);
    }
    // Set in every row, also when no node fails, so that the failing nodes of the row before do
    // not carry over.
    cluster.setDownloadAnswer(answer);
    const std::string blob = std::string(kBlob) + "-" + std::to_string(file++);
    // A replica shorter than the range read: the slot ends inside it.
    cache(blob, 0, c.local == RoadLocal::kPastSlot ? blocklet0.substr(0, 200 * 1024) : blocklet0, replicas);
    // Without bytes the backend read cannot succeed, which is how the rows with source -1 lose
    // their last resort.
    const auto status = inode(blob, size, backendFile(blob, c.backendOk ? &bytes : nullptr));
    const auto rcc = readCacheContext(status);
    const auto locations = e->createBlockletLocationFetcher(rcc);
    const auto cacheReader = std::make_shared<QvfsxDistBlockletCacheReader>(e, rcc);
    // Starting from the last index makes the first host listed the first one asked, which fixes
    // the order the rows expect: with remotes {1, 2} the start is 1 and the log reads n1, then n2.
    cacheReader->setTrialStart(static_cast<int32_t>(c.remotes.size()) - 1);
    const auto writer = std::make_shared<RecordingOnReadWriter>();
    QvfsxClientBlockletFetcher fetcher(readContext(status), true, true, cacheReader, locations, writer);

    // The location is asked for before the container is damaged, so it still names the local
    // replica and the reader itself has to meet the fault. The fetcher must later get this same
    // object from the location fetcher, because the marks checked after the read are read from it.
    const auto location = locations->getBlockletLocation(0, false);
    ASSERT_TRUE(location);
    ASSERT_EQ(location->getIsLocal(), c.local != RoadLocal::kNone);
    if (c.local == RoadLocal::kMissing) std::filesystem::remove(lastContainer());
    // Byte 3 of the slot lies within what the thumbnail covers, so the change is noticed; the next
    // test changes byte 1000, which is not.
    if (c.local == RoadLocal::kThumbnail) patchFile(lastContainer(), qvtest::kCacheSlotOffset + 3, "!");
    // Bytes after the slot in the same container: a read past the slot must not return them.
    if (c.local == RoadLocal::kPastSlot) {
      patchFile(lastContainer(), qvtest::kCacheSlotOffset + 200 * 1024, std::string(128 * 1024, 'N'));
    }
    metrics->reset();

    // Both counts are taken after the location was asked for and leave out the earlier rows, so
    // the checks below see only the requests this read makes.
    const std::size_t logBefore = cluster.log().size();
    const std::size_t downloadsBefore = cluster.downloads().size();
    qvo::testing::LogCapture log;
    std::string buffer(static_cast<std::size_t>(length), '\0');
    auto request = std::make_shared<QvfsxCacheReadRequest>();
    request->blockletIndex = 0;
    request->offset = offset;
    request->length = length;
    request->buffer = buffer.data();
    // A fresh request already says 0, which is also the value for a local read. Starting from -1
    // shows that the fetcher really sets the source.
    request->readSource = -1;
    auto ctx = std::make_shared<QvoHandleCtx>();
    fetcher.doRead(ctx, request);

    // The request was made without an id. The fetcher fills it in from the blob and the blocklet
    // index, and does so even when the fetch fails, so this is checked before the outcome.
    EXPECT_EQ(*request->blockletId, blob + "-0");
    if (c.source < 0) {
      EXPECT_TRUE(ctx->hasErr());
    } else {
      ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
      EXPECT_EQ(request->readSource, c.source);
      EXPECT_TRUE(buffer == bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)))
          << "the bytes of the range";
    }
    EXPECT_EQ(requestLog(log.text(), logBefore), c.log);
    const auto downloads = cluster.downloads();
    // The reader is new in each row and makes a single read, so no host has an earlier success
    // that would let it skip the verification.
    for (std::size_t i = downloadsBefore; i < downloads.size(); ++i) {
      EXPECT_TRUE(downloads[i].data_verify) << "a host is asked to verify until a read there succeeded";
    }
    // The hang would outlast this row, and later rows use nodes 1 and 2 again, so both are
    // released whether or not they were hung.
    for (int n : {1, 2}) cluster.hangNode(CacheService::kTransfer, n, false);
    EXPECT_EQ(location->getIsLocal(), c.localMark);
    EXPECT_EQ(location->getIsRemote(), c.remoteMark);
    // Each source has its byte counter at the base index and its count of reads two places further
    // on. One remote read of a chunk therefore adds 1 at kRemoteRead + 2 and the chunk's length at
    // kRemoteRead.
    EXPECT_EQ(counter(QvfsxClientMetricsSystem::kLocalRead + 2), c.localOps);
    EXPECT_EQ(counter(QvfsxClientMetricsSystem::kRemoteRead + 2), c.remoteOps);
    EXPECT_EQ(counter(QvfsxClientMetricsSystem::kBackendRead + 2), c.backendOps);
    EXPECT_EQ(counter(QvfsxClientMetricsSystem::kLocalRead), c.localOps * length);
    EXPECT_EQ(counter(QvfsxClientMetricsSystem::kRemoteRead), c.remoteOps * length);
    EXPECT_EQ(counter(QvfsxClientMetricsSystem::kBackendRead), c.backendOps * length);
    fetcher.close();
    // Reading from the backend is not enough to fill the cache. When every host fails the backend
    // serves too, but the blocklet had replicas, so nothing is handed on; only the row with
    // nothing cached and a working backend expects blocklet 0.
    EXPECT_EQ(writer->async(), c.writeCache ? std::vector<int32_t>{0} : std::vector<int32_t>{})
        << "the part read is handed on at close only when it may fill the cache";
    cacheReader->close();
    locations->release();
  }
}

// The thumbnail covers the slot's first bytes only: a byte changed past it is read as stored.
TEST_F(CacheReadRoadTest, CorruptionPastTheThumbnailGoesUndetected) {
  const auto e = engine();
  const int64_t size = blockletSize();
  const std::string bytes = fileBytes(size);
  cache(kBlob, 0, bytes, {{0, 1}});
  const auto status = inode(kBlob, size, backendFile("f", &bytes));
  const auto rcc = readCacheContext(status);
  const auto locations = e->createBlockletLocationFetcher(rcc);
  // The replica reader is used without the fetcher around it, and the blocklet has no remote
  // replica, so a rejected slot would show as -1 instead of being covered by another source.
  QvfsxRandomReplicaReader reader(e, rcc);
  const auto location = locations->getBlockletLocation(0, false);
  patchFile(lastContainer(), qvtest::kCacheSlotOffset + 1000, "X");
  std::string buffer(2000, '\0');
  auto request = std::make_shared<QvfsxCacheReadRequest>();
  // Without the fetcher nobody fills in the id, so each test that calls the replica reader
  // directly has to set it.
  request->blockletId = text(std::string(kBlob) + "-0");
  request->length = 2000;
  request->buffer = buffer.data();
  ASSERT_EQ(reader.read(location, request), 0);
  EXPECT_EQ(request->readSource, 0);
  EXPECT_EQ(buffer[1000], 'X') << "a documented limit: only the thumbnail is compared";
  EXPECT_EQ(buffer.substr(0, 1000), bytes.substr(0, 1000));
}

// Containers are opened only through the volume layer: a link planted in the data directory and
// a container outside the listed directories are local failures, read from the remote replica.
TEST_F(CacheReadRoadTest, ContainersOutsideTheListedDirectoriesOrThroughLinksAreNotRead) {
  const auto e = engine();
  const int64_t size = blockletSize();
  const std::string bytes = fileBytes(size);
  // Laid out like a container, with a full blocklet of 'S' at the slot offset. If a planted link
  // were followed, the read would succeed with these bytes, and the comparison with the file's
  // bytes would catch it.
  const std::string secret = std::string(qvtest::kCacheSlotOffset, 's') + std::string(size, 'S');
  const std::string secretPath = backendDir + "/secret";
  {
    // The inner scope closes the stream, so the bytes are written out before a case links to the
    // file or copies it.
    std::ofstream out(secretPath, std::ios::binary);
    out << secret;
  }
  struct Case {
    const char* name;
    std::function<void(const std::string& container)> plant;
  };
  const std::vector<Case> cases = {
      {"a link in place of the container",
       [&](const std::string& container) {
         // The container has to go first, since create_symlink fails on a path that exists.
         std::filesystem::remove(container);
         std::filesystem::create_symlink(secretPath, container);
       }},
      {"a link in place of a directory of the layout",
       [&](const std::string& container) {
         // Here the last part of the path is still a regular file under its usual name, and only
         // its parent is a link. A check of the last part alone would not notice it.
         const auto dir = std::filesystem::path(container).parent_path();
         const auto name = std::filesystem::path(container).filename();
         const std::string elsewhere = backendDir + "/elsewhere";
         std::filesystem::create_directories(elsewhere);
         std::filesystem::copy_file(secretPath, elsewhere + "/" + name.string(),
                                    std::filesystem::copy_options::overwrite_existing);
         std::filesystem::remove_all(dir);
         std::filesystem::create_directory_symlink(elsewhere, dir);
       }},
      {"a FIFO in place of the container",
       [&](const std::string& container) {
         // Opening a FIFO for reading normally blocks until a writer opens it, and none ever does
         // here. The local attempt must therefore fail without waiting, or the test hangs.
         std::filesystem::remove(container);
         ASSERT_EQ(::mkfifo(container.c_str(), 0600), 0);
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string blob = "planted-" + std::to_string(n++);
    // The remote replica on node 1 holds the right bytes, so refusing the local container still
    // gives a successful read, and the source tells which replica served it.
    cache(blob, 0, bytes, {{0, 1}, {1, 1}});
    const auto status = inode(blob, size, backendFile(blob, &bytes));
    const auto rcc = readCacheContext(status, false);
    const auto locations = e->createBlockletLocationFetcher(rcc);
    QvfsxRandomReplicaReader reader(e, rcc);
    const auto location = locations->getBlockletLocation(0, false);
    ASSERT_TRUE(location->getIsLocal());
    // Planted only after the location was found to be local, so the reader goes to the container
    // path first and has to refuse what it finds there.
    c.plant(lastContainer());
    std::string buffer(1000, '\0');
    auto request = std::make_shared<QvfsxCacheReadRequest>();
    request->blockletId = text(blob + "-0");
    request->offset = 10;
    request->length = 1000;
    request->buffer = buffer.data();
    ASSERT_EQ(reader.read(location, request), 0);
    EXPECT_EQ(request->readSource, 1) << "served by the remote replica";
    EXPECT_EQ(buffer, bytes.substr(10, 1000));
    EXPECT_FALSE(location->getIsLocal());
  }

  // A data directory that is not listed: the same container path is refused by the volume layer.
  QvfsxLocalDataDirs::set(cluster.dataDir(1));
  cache("unlisted", 0, bytes, {{0, 1}, {1, 1}});
  const auto status = inode("unlisted", size, backendFile("unlisted", &bytes));
  const auto rcc = readCacheContext(status, false);
  const auto locations = e->createBlockletLocationFetcher(rcc);
  QvfsxRandomReplicaReader reader(e, rcc);
  const auto location = locations->getBlockletLocation(0, false);
  ASSERT_TRUE(location->getIsLocal());
  qvo::testing::LogCapture log;
  std::string buffer(100, '\0');
  auto request = std::make_shared<QvfsxCacheReadRequest>();
  request->blockletId = text("unlisted-0");
  request->length = 100;
  request->buffer = buffer.data();
  ASSERT_EQ(reader.read(location, request), 0);
  EXPECT_EQ(request->readSource, 1);
  // The refusal may come at either of two steps, getting the volume or getting its reader, and
  // both are accepted.
  EXPECT_TRUE(log.contains("Failed to get storage volume.") || log.contains("Failed to get volume reader."));
  EXPECT_FALSE(location->getIsLocal());
  // The list is set through a static call and does not go away with this test's objects, so the
  // directory of node 0 is put back.
  QvfsxLocalDataDirs::set(cluster.dataDir(0));
}

// With data verify, a host is asked to verify until one read there succeeded, and again after a
// failure; the thumbnail of a blocklet is compared once; an index outside the file is refused.
TEST_F(CacheReadRoadTest, VerificationPerHostAndThumbnailOncePerBlocklet) {
  const auto e = engine();
  const int64_t size = blockletSize() + 1000;
  const std::string bytes = fileBytes(size);
  const auto status = inode(kBlob, size, backendFile("f", &bytes));
  const auto rcc = readCacheContext(status);
  QvfsxRandomReplicaReader reader(e, rcc);
  reader.setTrialStart(1);
  cache(kBlob, 0, bytes.substr(0, static_cast<std::size_t>(blockletSize())), {{1, 1}, {2, 1}});
  const std::string r1 = cluster.address(CacheService::kTransfer, 1);
  const std::string r2 = cluster.address(CacheService::kTransfer, 2);
  // Builds a new location for each read, with the hosts in the given order. A mark cleared by one
  // read cannot affect the next, so what carries over between reads is the reader's own memory of
  // the hosts.
  auto remoteAt = [](std::vector<std::string> hosts) {
    auto l = std::make_shared<QvfsxBlockletLocationInfo>();
    auto list = std::make_shared<QvfsxBlockletLocationInfo::Locations>();
    for (auto& h : hosts) list->push_back(text(h + "#1"));
    l->setLocations(list);
    l->setIsRemote(true);
    return l;
  };
  std::string buffer(64, '\0');
  auto readFrom = [&](std::vector<std::string> hosts) {
    auto request = std::make_shared<QvfsxCacheReadRequest>();
    request->blockletId = text(std::string(kBlob) + "-0");
    request->length = 64;
    request->buffer = buffer.data();
    return reader.read(remoteAt(std::move(hosts)), request);
  };
  EXPECT_EQ(readFrom({r1}), 0);
  EXPECT_EQ(readFrom({r1}), 0);
  CacheDownloadAnswer failFirst;
  failFirst.failing_nodes = {1};
  cluster.setDownloadAnswer(failFirst);
  EXPECT_EQ(readFrom({r1, r2}), 0);
  cluster.setDownloadAnswer({});
  EXPECT_EQ(readFrom({r1}), 0);
  EXPECT_EQ(readFrom({r1}), 0);
  std::vector<std::string> asked;
  for (const auto& d : cluster.downloads()) {
    asked.push_back("n" + std::to_string(d.node) + (d.data_verify ? " verify" : " noverify"));
  }
  // Five reads give six downloads. The first verifies at n1 and the second need not. In the third
  // n1 fails, which loses its standing, and n2 is asked for the first time, so it verifies. The
  // fourth verifies at n1 again, and the fifth is free of it.
  EXPECT_EQ(asked, (std::vector<std::string>{"n1 verify", "n1 noverify", "n1 noverify", "n2 verify", "n1 verify",
                                             "n1 noverify"}));

  // Local: the thumbnail once per blocklet, whatever the range.
  cache(kBlob, 0, bytes.substr(0, static_cast<std::size_t>(blockletSize())), {{0, 1}});
  const auto locations = e->createBlockletLocationFetcher(rcc);
  const auto location = locations->getBlockletLocation(0, false);
  ASSERT_TRUE(location->getIsLocal());
  qvo::testing::LogCapture log;
  // The last offset ends exactly at the slot's end, blockletSize() - 64 + 64, and must still be
  // served.
  for (int64_t off : {int64_t{0}, int64_t{4096}, blockletSize() - 64}) {
    auto request = std::make_shared<QvfsxCacheReadRequest>();
    request->blockletId = text(std::string(kBlob) + "-0");
    request->offset = off;
    request->length = 64;
    request->buffer = buffer.data();
    ASSERT_EQ(reader.read(location, request), 0) << off;
    EXPECT_EQ(buffer, bytes.substr(static_cast<std::size_t>(off), 64));
  }
  EXPECT_EQ(cachecalls_test::occurrencesOf(log.text(), "Check thumbnail for blocklet"), 1u);
  EXPECT_EQ(cachecalls_test::occurrencesOf(log.text(), "for random read"), 1u) << "the container stays open for the slot";

  // One byte past the slot: refused locally and tried remotely (the location has no remote).
  auto past = std::make_shared<QvfsxCacheReadRequest>();
  past->blockletId = text(std::string(kBlob) + "-0");
  // This range ends at blockletSize() - 63 + 64, one byte more than the slot holds.
  past->offset = blockletSize() - 63;
  past->length = 64;
  past->buffer = buffer.data();
  EXPECT_EQ(reader.read(location, past), -1);
  EXPECT_TRUE(log.contains(" exceeds blocklet size "));
  EXPECT_FALSE(location->getIsLocal());

  // An index past the file's blocklets with data verify on.
  const auto again = locations->getBlockletLocation(0, false);
  // The refused read cleared the local mark. It is set again so that the reader takes the local
  // way and gets as far as the index.
  again->setIsLocal(true);
  auto outside = std::make_shared<QvfsxCacheReadRequest>();
  outside->blockletId = text(std::string(kBlob) + "-0");
  // The file is one blocklet and 1000 bytes long, so its indexes are 0 and 1. The id still names
  // blocklet 0, which is cached, so only the index can make this read fail.
  outside->blockletIndex = 5;
  outside->length = 64;
  outside->buffer = buffer.data();
  EXPECT_EQ(reader.read(again, outside), -1);
  locations->release();
}

TEST_F(CacheReadRoadTest, ALocationWithoutMarksOrReplicasFailsAtOnce) {
  const auto e = engine();
  const auto status = inode(kBlob, 1000, backendFile("f", nullptr));
  QvfsxRandomReplicaReader reader(e, readCacheContext(status));
  std::string buffer(10, '\0');
  auto request = std::make_shared<QvfsxCacheReadRequest>();
  request->blockletId = text(std::string(kBlob) + "-0");
  request->length = 10;
  request->buffer = buffer.data();
  EXPECT_EQ(reader.read(std::make_shared<QvfsxBlockletLocationInfo>(), request), -1);
  auto empty = std::make_shared<QvfsxBlockletLocationInfo>();
  // Marked remote but given no list of replicas: the reader has to report that, clear the mark and
  // return -1 without asking a node.
  empty->setIsRemote(true);
  qvo::testing::LogCapture log;
  EXPECT_EQ(reader.read(empty, request), -1);
  EXPECT_TRUE(log.contains("Failed to find any replica for random read"));
  EXPECT_FALSE(empty->getIsRemote());
  EXPECT_TRUE(cluster.downloads().empty());
}

// After close every fetch fails with 1000 and touches nothing, its blocklet id set all the same.
TEST_F(CacheReadRoadTest, FetchAfterCloseFails) {
  const auto e = engine();
  const std::string bytes = fileBytes(1000);
  const auto status = inode(kBlob, 1000, backendFile("f", &bytes));
  const auto rcc = readCacheContext(status);
  const auto locations = e->createBlockletLocationFetcher(rcc);
  QvfsxClientBlockletFetcher fetcher(readContext(status), true, false, e->createBlockletCacheReader(rcc), locations,
                                     nullptr);
  fetcher.close();
  // Closing a second time must do no harm.
  fetcher.close();
  // Counted after both closes, so whatever they may send is left out and only the fetch is judged.
  const std::size_t before = cluster.log().size();
  std::string buffer(10, '\0');
  auto request = std::make_shared<QvfsxCacheReadRequest>();
  request->length = 10;
  request->buffer = buffer.data();
  auto ctx = std::make_shared<QvoHandleCtx>();
  fetcher.doRead(ctx, request);
  EXPECT_EQ(ctx->getErrCode(), 1000);
  EXPECT_EQ(*ctx->getErrMsg(), "Reader has been closed");
  EXPECT_EQ(*request->blockletId, std::string(kBlob) + "-0");
  EXPECT_EQ(cluster.log().size(), before) << "no location asked";
}

// Backend-only reads ask nobody and read the backend, which may fill the cache.
TEST_F(CacheReadRoadTest, BackendOnlyFetchesAskNoServiceAndMayWriteBack) {
  const auto e = engine();
  const int64_t size = blockletSize();
  const std::string bytes = fileBytes(size);
  for (bool cacheEnable : {false, true}) {
    SCOPED_TRACE(cacheEnable ? "remote store only" : "cache disabled");
    const std::string blob = cacheEnable ? "rso" : "off";
    // Node 1 does hold the blocklet. A fetch that asked for locations would find it and could
    // report source 1, so source 2 and the empty log show that the replica was never looked for.
    cache(blob, 0, bytes, {{1, 1}});
    const auto status = inode(blob, size, backendFile(blob, &bytes));
    const auto rcc = readCacheContext(status);
    const auto writer = std::make_shared<RecordingOnReadWriter>();
    QvfsxClientBlockletFetcher fetcher(readContext(status, true, cacheEnable), cacheEnable, true,
                                       e->createBlockletCacheReader(rcc), e->createBlockletLocationFetcher(rcc),
                                       writer);
    // Drops what the setup may have logged, so any entry found after the read was caused by the
    // read.
    cluster.clearLog();
    std::string buffer(static_cast<std::size_t>(chunkSize()), '\0');
    auto request = std::make_shared<QvfsxCacheReadRequest>();
    request->length = chunkSize();
    request->buffer = buffer.data();
    auto ctx = std::make_shared<QvoHandleCtx>();
    fetcher.doRead(ctx, request);
    ASSERT_TRUE(ctx->isOk());
    EXPECT_EQ(request->readSource, 2);
    EXPECT_TRUE(buffer == bytes.substr(0, buffer.size()));
    EXPECT_TRUE(cluster.log().empty());
    fetcher.close();
    // Blocklet 0 is handed on although a replica exists, because this fetch never asked and so
    // knows of none. In the road test above a known replica prevents it.
    EXPECT_EQ(writer->async(), std::vector<int32_t>{0});
  }
}

}  // namespace
}  // namespace cacheread_test
