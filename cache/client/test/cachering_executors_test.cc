// The cache commands' executors against the fake cluster's three storage nodes, none of them
// sleeping (their waits recorded): the slicelet batch cache (placement as the reads look up,
// attempts and their waits, the ring wait, the batch deadline), the sync blocklet cache (replica
// rotation from the start index, the split into batches, skipped cached files, failed batches and
// adds), the progress records on standard error, and the atomic cache task.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cachering_fixture.h"
#include "engine/qvfsx_atomic_cache_executor.h"
#include "engine/qvfsx_sync_blocklet_cache_executor.h"
#include "fbproto/qvfsx_cache_commands_proto.h"
#include "testing/log_capture.h"

namespace cachering_test {
namespace {

namespace oracle = cachecalls_test::oracle;
using cachecalls_test::describeHeader;
using cachecalls_test::Fields;
using cachecalls_test::oracleRoot;
using cachecalls_test::tableOf;

constexpr int64_t kMiB = 1LL << 20;
constexpr int64_t kGroup = 128 * kMiB;  // 16 blocklets of 8 MiB

// The tasks of a kept "add" request, each described by the fields it carries (the file left out).
std::vector<std::string> describeTasks(const std::string& request) {
  // A request holds its task list as a byte string that is itself a FlatBuffer, so two decoding
  // steps are needed. A request without a task list, or one that does not decode, gives an empty
  // result, which the callers see as missing tasks.
  std::vector<std::string> out;
  const auto* r = oracleRoot<oracle::BatchRequest>(request);
  if (!r || !r->batchTaskList()) return out;
  // The copy must outlive the loop: list and each task are pointers into these bytes, not objects
  // of their own.
  const std::string listBytes = r->batchTaskList()->str();
  const auto* list = oracleRoot<oracle::BatchTaskList>(listBytes);
  if (!list || !list->batchTasks()) return out;
  for (const auto* t : *list->batchTasks()) {
    using T = oracle::BatchTask;
    out.push_back(Fields(tableOf(t))
                      .flag(T::VT_FILE, "file", t->file() != nullptr)
                      .scalar(T::VT_OFFSET, "offset", t->offset())
                      .scalar(T::VT_LENGTH, "length", t->length())
                      .flag(T::VT_LOADMEMORY, "loadMemory", t->loadMemory())
                      .flag(T::VT_ISSMALLFILE, "isSmallFile", t->isSmallFile())
                      .flag(T::VT_SHOULDPIN, "shouldPin", t->shouldPin())
                      .scalar(T::VT_CMD, "cmd", t->cmd())
                      .string(T::VT_PARAMS, "params", t->params())
                      .string(T::VT_NODEADDRESS, "nodeAddress", t->nodeAddress())
                      .str());
  }
  return out;
}

// Reads the path out of the file status a task carries. A status that does not decode, or has no
// path, gives a marker that matches none of the expected paths.
std::string pathOfTask(const qvtest::CacheBatchTask& t) {
  const auto status = QvfsxFileletStatusProto::fromData(text(t.file));
  return status && status->getFilePath() ? *status->getFilePath() : "<unreadable>";
}

// What a command wrote on standard error, with its last progress record and "done." line.
class Stderr {
 public:
  // gtest allows one capture of standard error at a time, so an object of this class must be taken
  // from or destroyed before the next one is made.
  Stderr() { ::testing::internal::CaptureStderr(); }
  // Ends the capture on the first call and keeps the text, so take() and lastRecord() can be
  // combined in either order. Output written after the first call is not in it.
  std::string take() {
    if (!_taken) _text = ::testing::internal::GetCapturedStderr();
    _taken = true;
    return _text;
  }
  // Ends a capture that is still open, for example when an ASSERT left the test early; the next
  // capture would otherwise abort the test program.
  ~Stderr() { take(); }
  // The last "current batch:" record, from its tab on.
  std::string lastRecord() {
    // Searches from the end, since progress is written repeatedly and the final counts matter. The
    // record runs up to its newline; if there is none, the length wraps to a huge value and substr
    // returns the rest.
    const std::string all = take();
    const auto at = all.rfind("\tcurrent batch:");
    if (at == std::string::npos) return "<none>";
    return all.substr(at, all.find('\n', at) - at);
  }

 private:
  // Set once the capture has ended; fetching the captured text a second time is not allowed.
  bool _taken = false;
  std::string _text;
};

class SliceletCacheTest : public RingTest {};

TEST_F(SliceletCacheTest, PiecesGoWhereReadsLookThemUp) {
  auto e = engine();
  cluster.keepRequests(CacheService::kStorage, 2014);
  auto files = std::make_shared<FileList>();
  // Sizes around the 64 MiB piece limit: exactly one piece, one byte more (two pieces), 100000000
  // bytes (two), none, and five full pieces plus 3 bytes (six). With the 30 small files that makes
  // 1 + 2 + 2 + 0 + 6 + 30 = 41 pieces.
  const std::vector<std::pair<std::string, int64_t>> sizes = {
      {"tarvo://b/w/exact", 64 * kMiB}, {"tarvo://b/w/one-more", 64 * kMiB + 1}, {"tarvo://b/w/big", 100000000},
      {"tarvo://b/w/empty", 0},         {"tarvo://b/w/huge", 5 * 64 * kMiB + 3}};
  for (const auto& [name, size] : sizes) files->push_back(fileStatus(name, size));
  for (int i = 0; i < 30; ++i) files->push_back(fileStatus("tarvo://b/w/small-" + std::to_string(i), 1000 + i));

  Stderr err;
  ASSERT_EQ(e->sliceletCache(files, cachecalls_test::userHeader("alice")), 0);
  // Taken before the assertions, so that their own messages on standard error are not captured
  // with the command's output.
  const std::string written = err.take();

  std::map<std::string, std::vector<std::string>> ranges;  // path -> "offset-length"
  std::set<int> nodes;
  for (const auto& b : cluster.batches()) {
    nodes.insert(b.node);
    for (const auto& t : b.tasks) {
      EXPECT_FALSE(t.is_small_file.has_value()) << "a slicelet task leaves isSmallFile out";
      // The range is not in the task's own fields, which read 0, but in the locations data of the
      // file status, as "offset-length".
      EXPECT_EQ(t.offset, 0);
      EXPECT_EQ(t.length, 0);
      const auto status = QvfsxFileletStatusProto::fromData(text(t.file));
      ASSERT_TRUE(status && status->getLocationsData() && status->getInode());
      const std::string range = *status->getLocationsData();
      const std::string name = *status->getInode()->getFileName();
      ranges[name].push_back(range);
      // The text before the dash is the offset: "67108864-32891136" gives 67108864. Name and
      // offset together form the ring key, so two pieces of one file may belong to different
      // nodes.
      const int64_t offset = std::stoll(range.substr(0, range.find('-')));
      std::string owner;
      ASSERT_TRUE(e->getSliceletConnector()->nodeOf(QvfsxDistSliceletCacheConnector::hashKey(text(name), offset), owner));
      // The node that received the batch must be the one the ring names for this key; a piece
      // stored elsewhere would not be found by a lookup with the same key.
      EXPECT_EQ(nodeIndex(owner), b.node) << name << " " << range;
    }
  }
  // Where the pieces land depends on the nodes' ports: over 41 pieces, more than one node.
  EXPECT_GE(nodes.size(), 2u);
  for (auto& [name, list] : ranges) std::sort(list.begin(), list.end());  // pieces of a file lie on several nodes
  EXPECT_EQ(ranges["tarvo://b/w/exact"], std::vector<std::string>{"0-67108864"});
  EXPECT_EQ(ranges["tarvo://b/w/one-more"], (std::vector<std::string>{"0-67108864", "67108864-1"}));
  // The second piece is the remainder: 100000000 - 67108864 = 32891136.
  EXPECT_EQ(ranges["tarvo://b/w/big"], (std::vector<std::string>{"0-67108864", "67108864-32891136"}));
  EXPECT_EQ(ranges["tarvo://b/w/huge"].size(), 6u);
  // Uses count() because operator[] would insert the missing name. An empty file yields no piece,
  // so it is absent altogether.
  EXPECT_EQ(ranges.count("tarvo://b/w/empty"), 0u);

  // Field presence of what went out: the file only.
  for (const auto& request : cluster.requests(CacheService::kStorage, 2014)) {
    const auto* r = oracleRoot<oracle::BatchRequest>(request);
    ASSERT_TRUE(r);
    // Method 2014 carries both the adds and the progress polls; only the adds have tasks to
    // describe.
    if (r->cmd()->str() != "add") continue;
    // An add has no batch id yet.
    EXPECT_FALSE(r->batchId());
    for (const auto& t : describeTasks(request)) EXPECT_EQ(t, "file=true");
  }
  // Progress on standard error: the input's file count as "current batch", then "done.".
  EXPECT_NE(written.find("\tcurrent batch:35\tfinish:"), std::string::npos) << written;
  EXPECT_EQ(written.substr(written.size() - 6), "done.\n");
}

TEST_F(SliceletCacheTest, NoRingWaitsTenSecondsThenFails) {
  // The engine starts without nodes in its ring, and none are delivered during the test.
  auto e = engine(false);
  auto files = std::make_shared<FileList>(FileList{fileStatus("tarvo://b/x", 10)});
  qvo::testing::LogCapture log;
  EXPECT_EQ(e->sliceletCache(files, cachecalls_test::userHeader("alice")), -1);
  // Ten waits of 1000 ms, checked as the whole sequence, so a further wait of another length would
  // fail the test too.
  EXPECT_EQ(timing.sleeps(), std::vector<int64_t>(10, 1000));
  EXPECT_TRUE(log.contains("node ring is empty, failed!"));
  EXPECT_TRUE(cluster.batches().empty());
}

// A node that refuses every add: five attempts of three calls each, 7 and 13 s inside an attempt,
// 2, 8, 18 and 32 s between attempts; every task then counts as an error, and the command fails.
TEST_F(SliceletCacheTest, RefusedAddsAreRetriedThenCountedAsErrors) {
  auto e = engine();
  // The fault is set for 1000 calls, far more than the 15 expected, so an add that succeeds late
  // cannot hide a wrong number of attempts.
  cluster.addFault(CacheService::kStorage, 2014, qvtest::CacheFault::rpcError(5003, "cache full"), 1000);
  auto files = std::make_shared<FileList>(FileList{fileStatus("tarvo://b/w/one", 10)});
  Stderr err;
  EXPECT_EQ(e->sliceletCache(files, cachecalls_test::userHeader("alice")), -1);
  int calls = 0;
  for (const auto& l : cluster.log()) calls += l.method_id == 2014;
  EXPECT_EQ(calls, 15);
  EXPECT_EQ(timing.count(7000), 5u);
  EXPECT_EQ(timing.count(13000), 5u);
  for (int64_t between : {2000, 8000, 18000, 32000}) EXPECT_EQ(timing.count(between), 1u) << between;
  // Two waits inside each of five attempts and four between them: 5 * 2 + 4 = 14. The waits
  // between attempts follow 2 * n * n seconds, which gives 2, 8, 18 and 32; after the last attempt
  // there is no wait.
  EXPECT_EQ(timing.sleeps().size(), 14u);
  EXPECT_EQ(err.lastRecord(), "\tcurrent batch:1\tfinish:0\terror:1");
}

TEST_F(SliceletCacheTest, BatchOutcomes) {
  // Each progress entry is finished count, error count and state. A positive state means still
  // running and costs one wait of 500 ms, 0 or an absent state means complete, and -1 means
  // failed. The last entry is repeated when more polls come than entries.
  struct Case {
    const char* what;
    std::vector<qvtest::CacheBatchProgress> progress;
    int64_t deadlineMs;
    int32_t result;
    std::size_t adds;      // attempts
    std::size_t polls;     // waits of 500 ms
    const char* record;
  };
  // A complete batch with errors still returns 0; only the record shows the error. A failed or
  // timed-out batch is added again, five times in all. For the deadline case, 2000 ms at 500 ms a
  // poll gives 4 waits per attempt and 20 in total, and its task counts as an error though the
  // node reported none.
  const std::vector<Case> cases = {
      {"polled until complete", {{1, 0, 7}, {2, 0, 7}, {3, 0, 0}}, 3600000, 0, 1, 2, "\tcurrent batch:1\tfinish:3\terror:0"},
      {"complete without a state field", {{1, 0, std::nullopt}}, 3600000, 0, 1, 0, "\tcurrent batch:1\tfinish:1\terror:0"},
      {"errors of a complete batch are counted", {{0, 1, 0}}, 3600000, 0, 1, 0, "\tcurrent batch:1\tfinish:0\terror:1"},
      {"failed by the node", {{0, 1, -1}}, 3600000, -1, 5, 0, "\tcurrent batch:1\tfinish:0\terror:1"},
      {"still running past the deadline", {{0, 0, 3}}, 2000, -1, 5, 20, "\tcurrent batch:1\tfinish:0\terror:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A cluster and a recording per case, so that the adds and waits counted below belong to this
    // case alone.
    FakeCacheCluster local(options());
    RecordedTiming waits;
    auto t = waits.make();
    t->sliceletBatchDeadlineMs = c.deadlineMs;
    auto e = engineOn(local, t, 1);
    local.setBatchProgress(c.progress);
    qvo::testing::LogCapture log;
    Stderr err;
    EXPECT_EQ(e->sliceletCache(std::make_shared<FileList>(FileList{fileStatus("tarvo://b/w/f", 10)}),
                               cachecalls_test::userHeader("alice")),
              c.result);
    EXPECT_EQ(local.batches().size(), c.adds);
    EXPECT_EQ(waits.count(500), c.polls);
    EXPECT_EQ(err.lastRecord(), c.record);
    // The condition picks out the one case with a shortened deadline; the others must not log a
    // timeout, including the batch the node itself reports as failed.
    EXPECT_EQ(log.contains("Slicelet cache timed out"), c.deadlineMs < 3600000);
    e->stop();
  }
}

class SyncCacheTest : public RingTest {
 protected:
  // Runs the executor directly with either list; a null list stands for no files of that kind. Its
  // arguments are reordered for the constructor, which takes loadMemory before replica and
  // skipCached after it, so check both lists when changing one.
  int32_t run(const std::shared_ptr<QvfsxDistCacheEngine>& e, std::shared_ptr<FileList> scanned,
              std::shared_ptr<FileList> incremental, int32_t replica, bool skipCached = false, bool loadMemory = false,
              bool shouldPin = false) {
    return QvfsxSyncBlockletCacheExecutor(e, std::move(scanned), cachecalls_test::userHeader("alice"), loadMemory,
                                          replica, skipCached, shouldPin, std::move(incremental))
        .execute();
  }
  // Per node, the paths of its tasks in order.
  std::map<int, std::vector<std::string>> placement() {
    std::map<int, std::vector<std::string>> out;
    for (const auto& b : cluster.batches()) {
      for (const auto& t : b.tasks) out[b.node].push_back(pathOfTask(t));
    }
    return out;
  }
};

// Nodes in byte order A < B < C; with replica 2 from start index 0 the files go to A/B, C/A, B/C.
TEST_F(SyncCacheTest, ReplicasRotateOverTheSortedNodesFromTheStartIndex) {
  std::vector<std::string> sorted;
  for (int i = 0; i < 3; ++i) sorted.push_back(cluster.address(CacheService::kStorage, i));
  std::sort(sorted.begin(), sorted.end());
  // Translates a rank in the sorted address list into the cluster's node index. The two can
  // differ, because the ports decide how the addresses sort as text.
  const auto at = [&](int k) { return nodeIndex(sorted[static_cast<std::size_t>(k)]); };
  auto files = std::make_shared<FileList>(
      FileList{fileStatus("tarvo://b/s/1", 10), fileStatus("tarvo://b/s/2", 10), fileStatus("tarvo://b/s/3", 10)});
  for (int64_t wall : {0, 1}) {
    SCOPED_TRACE(wall);
    FakeCacheCluster& c = cluster;
    // Both rounds use the same cluster, so the second has to skip the batches the first one left
    // behind.
    const std::size_t before = c.batches().size();
    // The wall time passed here determines the start index, which makes the rotation predictable.
    auto e = engine(true, wall);
    ASSERT_EQ(run(e, nullptr, files, 2), 0);
    std::map<int, std::vector<std::string>> got;
    const auto all = c.batches();
    for (std::size_t i = before; i < all.size(); ++i) {
      for (const auto& t : all[i].tasks) got[all[i].node].push_back(pathOfTask(t));
    }
    // File k's replicas are the nodes 2k + wall and 2k + 1 + wall, modulo 3.
    std::map<int, std::vector<std::string>> expected;
    // With wall 1 the ranks are 1 and 2 for the first file, 3 % 3 = 0 and 1 for the second, and 5
    // % 3 = 2 and 0 for the third. The start moves on by the replica count per file, so each node
    // gets two of the six tasks.
    for (int k = 0; k < 3; ++k) {
      const std::string path = "tarvo://b/s/" + std::to_string(k + 1);
      expected[at(static_cast<int>((2 * k + wall) % 3))].push_back(path);
      expected[at(static_cast<int>((2 * k + 1 + wall) % 3))].push_back(path);
    }
    // The path lists are compared in order, so the tasks of a node must also keep the order of the
    // input files.
    EXPECT_EQ(got, expected);
  }
}

TEST_F(SyncCacheTest, TasksCarryTheRangeFlagsAndIsSmallFileFalse) {
  auto e = engine();
  cluster.keepRequests(CacheService::kStorage, 2014);
  // Five bytes over one group of 134217728 gives two tasks: a full group at offset 0 and a second
  // one of length 5. The empty file gives none.
  auto files = std::make_shared<FileList>(FileList{fileStatus("tarvo://b/g/two-groups", kGroup + 5),
                                                   fileStatus("tarvo://b/g/empty", 0)});
  ASSERT_EQ(run(e, nullptr, files, 1, false, true, true), 0);
  std::vector<std::string> tasks;
  for (const auto& request : cluster.requests(CacheService::kStorage, 2014)) {
    for (const auto& t : describeTasks(request)) tasks.push_back(t);
  }
  // The two tasks may lie on different nodes, so their order of arrival says nothing; sorting
  // makes the comparison stable.
  std::sort(tasks.begin(), tasks.end());
  // The first task shows no offset because 0 is the default and is not written. isSmallFile is
  // written even though it is false, unlike in a slicelet task.
  EXPECT_EQ(tasks, (std::vector<std::string>{
                       "file=true,length=134217728,loadMemory=true,isSmallFile=false,shouldPin=true",
                       "file=true,offset=134217728,length=5,loadMemory=true,isSmallFile=false,shouldPin=true"}));
}

TEST_F(SyncCacheTest, ReplicaAboveTheNodeCountIsLoweredAndZeroCachesNothing) {
  auto e = engine();
  auto files = std::make_shared<FileList>(FileList{fileStatus("tarvo://b/r/1", 10)});
  // Seven replicas on three nodes become three, one per node, rather than several copies of a file
  // on the same node or an error.
  ASSERT_EQ(run(e, nullptr, files, 7), 0);
  EXPECT_EQ(placement().size(), 3u) << "one replica on each node";
  const std::size_t before = cluster.batches().size();
  // A replica count of 0 succeeds without sending a batch, so the return value alone does not tell
  // that anything was cached.
  ASSERT_EQ(run(e, nullptr, files, 0), 0);
  EXPECT_EQ(cluster.batches().size(), before);
}

TEST_F(SyncCacheTest, QuarterMillionTasksGoInBatchesOfAtMostOneHundredThousand) {
  auto e = engine(false);
  // A ring of a single node puts the tasks together on it, so the batch sizes depend on the limit
  // alone and not on the rotation.
  e->updateNodes(std::make_shared<QvfsxDistSliceletCacheConnector::NodeList>(
      QvfsxDistSliceletCacheConnector::NodeList{text(cluster.address(CacheService::kStorage, 0))}));
  const auto file = fileStatus("tarvo://b/q/shared", 10);
  // The list holds 250000 pointers to one status, which keeps the test small in memory; equal
  // files are not merged, as the total below shows.
  auto files = std::make_shared<FileList>(250000, file);
  Stderr err;
  ASSERT_EQ(run(e, nullptr, files, 1), 0);
  std::vector<std::size_t> sizes;
  for (const auto& b : cluster.batches()) sizes.push_back(b.tasks.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100000, 100000, 50000}));
  // The counts of the three batches are summed in one record: 100000 + 100000 + 50000.
  EXPECT_EQ(err.lastRecord(), "\tcurrent batch:250000\tfinish:250000\terror:0");
}

// A scanned file whose first blocklet has a location is skipped when asked to; the ask carries the
// file's id. The engine's cache runs the executor on the scanned list.
TEST_F(SyncCacheTest, ScannedFilesAlreadyCachedAreSkipped) {
  auto e = engine();
  qvtest::CacheBlocklet cached;
  // The blocklet must be stored under the identifier that fileStatus() gives this path, with index
  // 0, as the lookup asks for the file's first blocklet. With another identifier the file would
  // count as not cached.
  cached.blob_id = "id-tarvo://b/k/cached";
  cached.index = 0;
  cached.data = "x";
  cached.replicas = {{1, 1}};
  cluster.putBlocklet(cached);
  auto files = std::make_shared<FileList>(FileList{fileStatus("tarvo://b/k/cached", 10), fileStatus("tarvo://b/k/new", 10)});
  // The second round runs on the same state without skipping and caches both files, which shows
  // that the flag and not the stored blocklet decides.
  for (bool skip : {true, false}) {
    SCOPED_TRACE(skip);
    const std::size_t before = cluster.batches().size();
    // Here the skip flag comes before the replica count, the reverse of the executor's
    // constructor.
    ASSERT_EQ(e->cache(files, cachecalls_test::userHeader("alice"), false, skip, 1, false), 0);
    std::vector<std::string> paths;
    const auto all = cluster.batches();
    for (std::size_t i = before; i < all.size(); ++i) {
      for (const auto& t : all[i].tasks) paths.push_back(pathOfTask(t));
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, skip ? std::vector<std::string>{"tarvo://b/k/new"}
                          : (std::vector<std::string>{"tarvo://b/k/cached", "tarvo://b/k/new"}));
  }
}

TEST_F(SyncCacheTest, FailedBatchesAndStoppedWorkersFailTheCommand) {
  auto files = std::make_shared<FileList>();
  // Six files with one replica rotate over three nodes, so each node gets a batch of two tasks.
  // The counts in both parts below rest on this.
  for (int i = 0; i < 6; ++i) files->push_back(fileStatus("tarvo://b/f/" + std::to_string(i), 10));
  {
    SCOPED_TRACE("state -1");
    auto e = engine();
    // Each batch goes through this sequence by itself: one poll that finds it running, then a
    // failure with two errors. Three nodes give 3 waits and 3 * 2 = 6 errors.
    cluster.setBatchProgress({{0, 0, 5}, {0, 2, -1}});
    Stderr err;
    EXPECT_EQ(run(e, nullptr, files, 1), -1);
    EXPECT_EQ(err.lastRecord(), "\tcurrent batch:6\tfinish:0\terror:6");
    EXPECT_EQ(timing.count(500), 3u) << "one wait per running poll";
  }
  {
    SCOPED_TRACE("a node refusing adds");
    cluster.setBatchProgress({});
    auto e = engine();
    // The node is stopped after the engine has its ring, so it is still chosen for tasks and the
    // add to it fails. Its two tasks become errors, while the other two nodes finish their four.
    cluster.stopNode(CacheService::kStorage, 1);
    Stderr err;
    EXPECT_EQ(run(e, nullptr, files, 1), -1);
    // One text serves both checks: the line that names the node which refused, and the final
    // totals.
    const std::string written = err.take();
    EXPECT_NE(written.find("Add batch failed to dest " + cluster.address(CacheService::kStorage, 1)),
              std::string::npos);
    EXPECT_NE(written.find("\tcurrent batch:6\tfinish:4\terror:2"), std::string::npos) << written;
    // Brings the node back, so that the cluster is whole again when the fixture is torn down.
    cluster.restartNode(CacheService::kStorage, 1);
  }
}

TEST_F(SyncCacheTest, WithoutNodesItWaitsThenFails) {
  auto e = engine(false);
  auto files = std::make_shared<FileList>(FileList{fileStatus("tarvo://b/n/1", 10)});
  // The blocklet cache gives up after the same ten waits of one second as the slicelet cache.
  EXPECT_EQ(run(e, nullptr, files, 1), -1);
  EXPECT_EQ(timing.sleeps(), std::vector<int64_t>(10, 1000));
  EXPECT_TRUE(cluster.batches().empty());
}

// A progress reply with a negative count does not read: its batch fails whole, in the blocklet
// and in the slicelet cache, where the count used to be taken (a negative error count adds to the
// command's errors and offsets another node's: a batch reporting -1 errors passed).
using FuzzFoundBatchProgress = SyncCacheTest;

TEST_F(FuzzFoundBatchProgress, ANegativeCountFailsTheBatch) {
  struct Case {
    const char* what;
    std::vector<qvtest::CacheBatchProgress> progress;
    int32_t result;
  };
  // The first case is the control: the same single task with valid counts passes. In the last one
  // the negative count arrives while the batch is running, and the complete reply queued after it
  // must not rescue the batch.
  const Case cases[] = {{"complete", {{1, 0, 0}}, 0},
                        {"negative errors", {{1, -1, 0}}, -1},
                        {"negative finished", {{-1, 0, 0}}, -1},
                        {"negative while running", {{0, -5, 7}, {1, 0, 0}}, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cluster.setBatchProgress(c.progress);
    auto files = std::make_shared<FileList>(FileList{fileStatus("tarvo://b/p/1", 10)});
    // Keeps the progress output of both commands off the test's own output; the text itself is not
    // checked.
    Stderr err;
    EXPECT_EQ(run(engine(), nullptr, files, 1), c.result);
    // The slicelet cache adds a failed batch again, and each new batch gets the same script from
    // its start, so the retries fail too.
    EXPECT_EQ(engine()->sliceletCache(files, cachecalls_test::userHeader("alice")), c.result);
  }
}

class AtomicCacheTest : public RingTest {
 protected:
  // Builds the command's request with one replica, so each listed file becomes one task and the
  // paths seen on the nodes can be compared directly with the lists handed out.
  std::shared_ptr<QvfsxCltAtomicCacheRequestProto> request(bool dataCache, bool recursive = false) {
    auto r = std::make_shared<QvfsxCltAtomicCacheRequestProto>();
    r->setRequestHeaderData(cachecalls_test::userHeader("alice")->encode());
    r->setPath(text("tarvo://b/atomic"));
    r->setRecursive(recursive);
    r->setDataCache(dataCache);
    r->setReplica(1);
    r->setSmallfile(true);
    return r;
  }
  // Encodes names as the status list a fetch returns. It is static so that the lambdas in the
  // failure cases, which capture nothing, can call it.
  static std::string list(const std::vector<std::string>& names) {
    QvfsxFileletStatusListProto l;
    auto files = std::make_shared<FileList>();
    for (const auto& n : names) files->push_back(fileStatus(n, 10));
    l.setFiles(files);
    return *l.encode();
  }
  // The commands the namespace saw, as "INIT", "FETCH(u,c)", "COMPLETE", "ABORT".
  std::vector<std::string> steps() {
    std::vector<std::string> out;
    for (const auto& s : cluster.atomicSteps()) {
      switch (s.cmd) {
        case 0: out.push_back("INIT"); break;
        case 1:
          out.push_back("FETCH(" + std::to_string(s.start_updated.value_or(0)) + "," +
                        std::to_string(s.start_unchanged.value_or(0)) + ")");
          break;
        case 2: out.push_back("COMPLETE"); break;
        default: out.push_back("ABORT");
      }
    }
    return out;
  }
};

// Markers, command and task id appear only if written, so an INIT, whose command is 0, shows no
// cmd at all.
std::string describeAtomic(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::AtomicRequest>(bytes);
  if (!r) return "<not an atomic cache request>";
  using R = oracle::AtomicRequest;
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .scalar(R::VT_CMD, "cmd", r->cmd())
      .string(R::VT_TASKID, "taskId", r->taskId())
      .string(R::VT_PATH, "path", r->path())
      .flag(R::VT_RECURSIVE, "recursive", r->recursive())
      .scalar(R::VT_STARTMARKER4UPDATED, "startMarker4Updated", r->startMarker4Updated())
      .scalar(R::VT_STARTMARKER4UNCHANGED, "startMarker4Unchanged", r->startMarker4Unchanged())
      .str();
}

TEST_F(AtomicCacheTest, WithoutDataCacheOnlyStartsAndCompletes) {
  auto e = engine();
  cluster.keepRequests(CacheService::kNamespace, 3024);
  Stderr err;
  auto ctx = e->atomicCache(request(false));
  EXPECT_TRUE(ctx->isOk()) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
  // Without data caching there is no fetch between the two commands, and no file batch is
  // reported.
  EXPECT_EQ(steps(), (std::vector<std::string>{"INIT", "COMPLETE"}));
  EXPECT_EQ(err.take().find("Current file batch count"), std::string::npos);
  const auto kept = cluster.requests(CacheService::kNamespace, 3024);
  ASSERT_EQ(kept.size(), 2u);
  const std::string header = "requestHeader{username=\"alice\"}";
  EXPECT_EQ(describeAtomic(kept[0]), header + ",path=\"tarvo://b/atomic\"");
  // The task id comes from the reply to the start and is sent back with the later command; the
  // path is repeated in both.
  EXPECT_EQ(describeAtomic(kept[1]), header + ",cmd=2,taskId=\"task-1\",path=\"tarvo://b/atomic\"");
}

// Markers as the namespace hands them out: -1 ends a list, absent ones read 0; a fetch before the
// metadata is synced is repeated after 2 s with the same markers.
TEST_F(AtomicCacheTest, FetchesFollowTheNextMarkers) {
  auto e = engine();
  qvtest::CacheAtomicScript script;
  script.unsynced_fetches = 1;
  // A batch is the updated files with their next marker, then the unchanged files with theirs. The
  // second batch is empty with both markers absent, which does not end the task: only -1 ends a
  // list, and both must have ended.
  script.batches = {
      {list({"tarvo://b/atomic/u1"}), 7, list({"tarvo://b/atomic/c1", "tarvo://b/atomic/c2"}), -1},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {list({"tarvo://b/atomic/u2"}), -1, std::nullopt, -1},
  };
  cluster.setAtomicScript(script);
  Stderr err;
  auto ctx = e->atomicCache(request(true, true));
  EXPECT_TRUE(ctx->isOk()) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
  // The first FETCH(0,0) finds the metadata unsynced and is repeated. The first batch hands out 7
  // and -1, the empty one leads back to 0 and 0, and the last ends both lists. The empty batch
  // still counts as progress because the markers changed from (7,-1) to (0,0).
  EXPECT_EQ(steps(), (std::vector<std::string>{"INIT", "FETCH(0,0)", "FETCH(0,0)", "FETCH(7,-1)", "FETCH(0,0)",
                                               "COMPLETE"}));
  EXPECT_EQ(timing.count(2000), 1u);
  const std::string written = err.take();
  // The count adds both lists of a fetch: one updated and two unchanged files give 3, then 0, then
  // 1.
  for (const char* line : {"=========Current file batch count 3==========\n", "=========Current file batch count 0==========\n",
                           "=========Current file batch count 1==========\n"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line;
  }
  std::vector<std::string> cachedPaths;
  for (const auto& b : cluster.batches()) {
    for (const auto& t : b.tasks) cachedPaths.push_back(pathOfTask(t));
  }
  // Tasks are spread over the nodes and fetches, so the paths are compared as a sorted list.
  // Updated and unchanged files are both cached.
  std::sort(cachedPaths.begin(), cachedPaths.end());
  EXPECT_EQ(cachedPaths, (std::vector<std::string>{"tarvo://b/atomic/c1", "tarvo://b/atomic/c2", "tarvo://b/atomic/u1",
                                                   "tarvo://b/atomic/u2"}));
}

TEST_F(AtomicCacheTest, FailuresAbortTheTaskWithTheirStatus) {
  struct Case {
    const char* what;
    // Prepares the case's own cluster, passed in because each case runs on a new one and not on
    // the fixture's.
    std::function<void(FakeCacheCluster&)> arrange;
    std::vector<std::string> steps;
    int32_t code;
    const char* message;
  };
  // An empty fetch that returns the markers it was asked with, here 0 and 0, is taken as no
  // progress; without that check it would be repeated without end. For the sync timeout of 10000
  // ms, six fetches with 2 s between them span 5 * 2 = 10 s, and then the task is aborted. Neither
  // failed start is followed by an ABORT.
  const std::vector<Case> cases = {
      {"a failed batch",
       [](FakeCacheCluster& c) {
         c.setAtomicScript({0, {{list({"tarvo://b/atomic/u1"}), -1, std::nullopt, -1}}});
         c.setBatchProgress({{0, 1, -1}});
       },
       {"INIT", "FETCH(0,0)", "ABORT"}, 13006, "Failed to data cache"},
      {"no progress",
       [](FakeCacheCluster& c) { c.setAtomicScript({0, {{std::nullopt, 0, std::nullopt, 0}}}); },
       {"INIT", "FETCH(0,0)", "ABORT"}, 13006, "Atomic cache made no progress"},
      {"meta never synced",
       [](FakeCacheCluster& c) { c.setAtomicScript({1000000, {}}); },
       {"INIT", "FETCH(0,0)", "FETCH(0,0)", "FETCH(0,0)", "FETCH(0,0)", "FETCH(0,0)", "FETCH(0,0)", "ABORT"}, 13006,
       "Atomic cache meta sync timed out"},
      {"a failed start",
       [](FakeCacheCluster& c) { c.addFault(CacheService::kNamespace, 3024, qvtest::CacheFault::rpcError(5004, "busy")); },
       {}, 5004, "busy"},  // refused before the task machine saw it: nothing follows
      {"an unreadable start reply",
       [](FakeCacheCluster& c) { c.addFault(CacheService::kNamespace, 3024, qvtest::CacheFault::invalidFlatBuffers()); },
       {"INIT"}, 13006, "Failed to parse atomic cache reply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCacheCluster local(options());
    RecordedTiming waits;
    auto t = waits.make();
    // Shortens the sync timeout so that the list of expected fetches stays short; the waits are
    // recorded and not slept.
    t->metaSyncTimeoutMs = 10000;
    auto e = engineOn(local, t, 3);
    c.arrange(local);
    Stderr err;
    auto ctx = e->atomicCache(request(true));
    EXPECT_EQ(ctx->getErrCode(), c.code);
    ASSERT_TRUE(ctx->getErrMsg());
    EXPECT_NE(ctx->getErrMsg()->find(c.message), std::string::npos) << *ctx->getErrMsg();
    int sent = 0;
    for (const auto& l : local.log()) sent += l.method_id == 3024;
    // The log counts a refused start as sent although the task machine saw no step, hence at least
    // 1 where the expected list is empty. In the other cases the two counts agree, so no request
    // was lost or repeated.
    EXPECT_EQ(sent, std::max<int>(1, static_cast<int>(c.steps.size())));
    std::vector<std::string> seen;
    for (const auto& s : local.atomicSteps()) {
      // Same wording as steps(), which reads the fixture's cluster and cannot be used for the
      // local one.
      seen.push_back(s.cmd == 0 ? "INIT" : s.cmd == 1 ? "FETCH(" + std::to_string(s.start_updated.value_or(0)) + "," +
                                                            std::to_string(s.start_unchanged.value_or(0)) + ")"
                                         : s.cmd == 2 ? "COMPLETE" : "ABORT");
    }
    EXPECT_EQ(seen, c.steps);
    e->stop();
  }
}

// A batch its node keeps reporting as running fails once the batch deadline has passed since its
// add (on the injected clock), through the engine's cache and through the atomic cache; without a
// deadline the node would be polled until it finished (here after 30 polls).
using MendBatchDeadlineTest = AtomicCacheTest;

TEST_F(MendBatchDeadlineTest, ABatchStillRunningPastTheDeadlineFailsTheCommand) {
  // Thirty running replies and then a complete one. If the deadline were ignored, the batch would
  // end well after 30 waits, so the test would fail on the result instead of hanging.
  std::vector<qvtest::CacheBatchProgress> running(30, qvtest::CacheBatchProgress{0, 0, 5});
  running.push_back({1, 0, 0});
  for (const bool atomic : {false, true}) {
    SCOPED_TRACE(atomic ? "atomic cache" : "engine cache");
    FakeCacheCluster local(options());
    RecordedTiming waits;
    auto t = waits.make();
    // The one deadline setting applies to blocklet batches as well, despite its name.
    t->sliceletBatchDeadlineMs = 2000;
    auto e = engineOn(local, t, 1);
    local.setBatchProgress(running);
    qvo::testing::LogCapture log;
    Stderr err;
    if (atomic) {
      // One file and both markers at -1: the fetch itself is in order and would be the last, so
      // the abort can come only from the batch.
      local.setAtomicScript({0, {{list({"tarvo://b/atomic/u1"}), -1, std::nullopt, -1}}});
      const auto ctx = e->atomicCache(request(true));
      EXPECT_EQ(ctx->getErrCode(), 13006);
      EXPECT_EQ(ctx->getErrMsg() ? *ctx->getErrMsg() : "", "Failed to data cache");
      std::vector<int32_t> cmds;
      for (const auto& s : local.atomicSteps()) cmds.push_back(s.cmd);
      EXPECT_EQ(cmds, (std::vector<int32_t>{0, 1, 3})) << "started, fetched, aborted";
    } else {
      EXPECT_EQ(e->cache(std::make_shared<FileList>(FileList{fileStatus("tarvo://b/d/1", 10)}),
                         cachecalls_test::userHeader("alice"), false, false, 1, false),
                -1);
    }
    // Unlike the slicelet cache, which adds a timed-out batch five times, the blocklet cache adds
    // it once and gives up.
    EXPECT_EQ(local.batches().size(), 1u);
    // 2000 ms at 500 ms a wait makes 4 waits, far short of the 30 that the node's script would
    // need.
    EXPECT_EQ(waits.count(500), 4u) << "polls until 2000 ms after the add";
    // The node reported no errors, but the unfinished task is counted as one, so finished and
    // failed tasks add up to the batch.
    EXPECT_EQ(err.lastRecord(), "\tcurrent batch:1\tfinish:0\terror:1");
    EXPECT_TRUE(log.contains("Blocklet cache timed out"));
    e->stop();
  }
}

}  // namespace
}  // namespace cachering_test
