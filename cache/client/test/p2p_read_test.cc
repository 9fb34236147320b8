// Fetch tasks, backup reads, the object reader and the downloaders against the fake trackers and
// peers, with an in-memory backup reader.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "engine/qvfsx_consistent_hash.h"
#include "p2p/qvfsx_p2p_downloaders.h"
#include "p2p/qvfsx_p2p_reader.h"
#include "p2p/qvfsx_p2p_recorder.h"
#include "p2p/qvfsx_p2p_scheduler.h"
#include "p2p/qvfsx_p2p_start.h"
#include "p2p/qvfsx_p2p_storage.h"
#include "p2p_fixture.h"
#include "testing/log_capture.h"

namespace p2p_test {
namespace {

using qvtest::CachePeerAnswer;

// Tests the peer-to-peer read path layer by layer, from a single fetch task up to whole downloads.
// A download finds or makes a reader for its object, the reader registers its tasks and asks a
// tracker who holds the blocklets, and fetch tasks then try those peers and fall back to the
// backup reader. Results come back as a status and as bytes in the caller's buffer, which must
// outlive the read. The tests script faults and delays in the fake cluster and the backup reader,
// then use their logs and counters to tell which source was used. Tests that want parallel fetches
// must start the manager's pool and stop it again.
constexpr char kPath[] = "/p2p/read";

// An error status as the RPC layer reports a service's refusal.
std::string rpcText(int code, const std::string& text) {
  // For 13005 and "tracker is busy" this gives "[E13005]tracker is busy [ErrorCode]: 13005".
  return "[E" + std::to_string(code) + "]" + text + " [ErrorCode]: " + std::to_string(code);
}

class P2PReadTest : public P2PTest {
 protected:
  using P2PTest::P2PTest;

  // A backup reader over a file of `size` bytes.
  std::shared_ptr<QvfsxP2PBackupReader> backup(int64_t size, std::shared_ptr<FileBackupReader>* real = nullptr) {
    auto r = std::make_shared<FileBackupReader>(kPath, fileBytes(size));
    if (real) *real = r;
    return std::make_shared<QvfsxP2PBackupReader>(r);
  }
  // `size` is the length of the whole file, not of the object; `offset` is where the object starts
  // in it.
  P2PObject object(int64_t offset, int64_t size) { return P2PObject(p2pText(kPath), offset, p2pInode(kPath, size)); }
  std::shared_ptr<QvfsxP2PReader> reader(const std::shared_ptr<QvfsxDistCacheEngine>& e, const P2PObject& o,
                                         const std::shared_ptr<QvfsxP2PBackupReader>& b) {
    std::shared_ptr<QvfsxP2PReader> out;
    const auto status = qvfsxMakeP2PReader(e, o, b, out);
    // The message is dereferenced just when the check fails, since gtest evaluates what is
    // streamed into an assertion only then.
    EXPECT_TRUE(status.ok()) << *status.getErrMsg();
    return out;
  }
  std::size_t trackingCalls() {
    std::size_t n = 0;
    for (const auto& e : cluster.log()) n += e.service == CacheService::kStorage && e.method_id == 3001;
    return n;
  }
  // Records of the buffer recorder.
  QvfsxP2PRecorder::Records records(const std::shared_ptr<QvfsxDistCacheEngine>& e) {
    QvfsxP2PRecorder::Records out;
    // The buffer comes from the manager's recorder, so the engine must have been made with
    // bufferRecorder() for the records to be there.
    QvfsxP2PStart::managerOf(e)->getRecorder()->getAll(out);
    return out;
  }
  std::map<std::string, std::string> bufferRecorder() { return {{"vozedevo.p2p.recorder.type", "buffer"}}; }
};

TEST_F(P2PReadTest, FetchTaskTriesPeersInTurnSortsTheFailedOnesAndRecordsTheSource) {
  auto e = engine(bufferRecorder());
  const int64_t size = kBlocklet + kBlocklet / 4;  // the last blocklet is short
  auto b = backup(size);
  const std::string data = fileBytes(size);
  for (int p = 0; p < 3; ++p) cluster.putPeerBlocklet(p, kPath, kBlocklet, data.substr(kBlocklet));
  // Each peer has its own role: peer 0 answers with a wrong length, peer 1 with an RPC error, and
  // peer 2 serves. A failing peer can thus be recognised later by the list it lands in.
  cluster.setPeerAnswer(0, CachePeerAnswer{CachePeerAnswer::Kind::kWrongLength});
  cluster.setPeerAnswer(1, CachePeerAnswer{CachePeerAnswer::Kind::kRpcError, 2001});
  auto table = std::make_shared<P2PDistTable>();
  for (int p = 0; p < 3; ++p) table->add(kBlocklet, p2pText(peer(p)));
  for (uint64_t seed : {1, 2, 3, 4}) {
    // A new seed per round lets the order of the peers differ between rounds, while the whole test
    // still repeats exactly.
    QvfsxP2PStart::managerOf(e)->random().seed(seed);
    auto resource = std::make_shared<QvfsxP2PFetchResource>(object(0, size), e, b);
    auto task = std::make_shared<QvfsxP2PFetchTask>(kBlocklet, resource);
    // The file is 81920 bytes long, so the blocklet at 65536 has 16384 left. The task works out
    // this length from the object's file size.
    EXPECT_EQ(task->getLength(), kBlocklet / 4);
    task->initAddress(table);
    task->run();
    ASSERT_TRUE(task->waitFinish());
    ASSERT_TRUE(task->getResult());
    EXPECT_EQ(*task->getResult(), data.substr(kBlocklet));
    // A wrong length puts the peer in the no-cache list and an RPC error puts it in the
    // no-connection list. The sum is 0 when peer 2 was asked first and at most 2, as no peer is
    // listed twice.
    const auto tried = task->getNoCache()->size() + task->getNoConnection()->size();
    for (const auto& a : *task->getNoCache()) EXPECT_EQ(*a, peer(0));
    for (const auto& a : *task->getNoConnection()) EXPECT_EQ(*a, peer(1));
    EXPECT_LE(tried, 2u);
  }
  // Over the seeds every order was taken at least once: both failing peers came first sometimes.
  std::set<int> firsts;
  // Collects every peer that was asked in the four rounds. Three entries mean that both failing
  // peers were asked at least once before peer 2 ended a task.
  for (const auto& d : cluster.peerDownloads()) firsts.insert(d.peer);
  EXPECT_EQ(firsts.size(), 3u);
  const auto recs = records(e);
  // One record per round: the failed attempts before the good answer leave none.
  ASSERT_EQ(recs->size(), 4u);
  for (const auto& r : *recs) {
    EXPECT_EQ(r->getSourceType(), QvfsxP2PBlockletRecord::FROM_PEER);
    EXPECT_EQ(*r->getNote(), peer(2));
  }
}

TEST_F(P2PReadTest, FetchTaskWithoutCandidatesReadsThroughTheBackupReaderAtOnce) {
  auto e = engine(bufferRecorder());
  // The client now has the address of peer 0, so a table naming just that peer offers no
  // candidate: a client does not download from itself.
  QvfsxP2PStart::managerOf(e)->setClientAddress(p2pText(peer(0)));
  std::shared_ptr<FileBackupReader> real;
  auto b = backup(kObject, &real);
  auto ownOnly = std::make_shared<P2PDistTable>();
  ownOnly->add(0, p2pText(peer(0)));
  auto elsewhere = std::make_shared<P2PDistTable>();
  elsewhere->add(kBlocklet, p2pText(peer(1)));
  int n = 0;
  // Three ways to have no candidate: no table at all, a table with just the client's own address,
  // and a table that knows a holder for another blocklet.
  for (const auto& table : {std::shared_ptr<P2PDistTable>(), ownOnly, elsewhere}) {
    auto resource = std::make_shared<QvfsxP2PFetchResource>(object(0, kObject), e, b);
    auto task = std::make_shared<QvfsxP2PFetchTask>(0, resource);
    task->initAddress(table);
    EXPECT_FALSE(task->prepareP2P());
    task->readBackup();
    ASSERT_TRUE(task->getResult()) << n;
    EXPECT_EQ(*task->getResult(), fileBytes(kBlocklet));
    EXPECT_TRUE(task->getNoCache()->empty());
    EXPECT_TRUE(task->getNoConnection()->empty());
    ++n;
  }
  EXPECT_TRUE(cluster.peerDownloads().empty());
  EXPECT_EQ(records(e)->size(), 3u);
  EXPECT_EQ((*records(e))[0]->getSourceType(), QvfsxP2PBlockletRecord::FROM_BACKUP);

  auto resource = std::make_shared<QvfsxP2PFetchResource>(object(0, kObject), e, b);
  // The offset equals the file size, the first value that is out of range. The task ends with an
  // error and no result, so a caller must check getResult() before using it.
  auto past = std::make_shared<QvfsxP2PFetchTask>(kObject, resource);
  past->readBackup();
  EXPECT_EQ(past->getErrCode(), 13005);
  EXPECT_EQ(*past->getErrMsg(), "Internal: offset is not smaller than file size.");
  EXPECT_FALSE(past->getResult());

  auto twice = std::make_shared<QvfsxP2PFetchTask>(0, resource);
  cluster.putPeerBlocklet(1, kPath, 0, fileBytes(kBlocklet));
  auto table = std::make_shared<P2PDistTable>();
  table->add(0, p2pText(peer(1)));
  twice->initAddress(table);
  // The second call still answers true but starts no second download, which the count of one below
  // shows.
  EXPECT_TRUE(twice->prepareP2P());
  EXPECT_TRUE(twice->prepareP2P());
  EXPECT_TRUE(twice->waitP2P());
  EXPECT_EQ(cluster.peerDownloads().size(), 1u);
}

TEST_F(P2PReadTest, BackupReadStopsAtTheFirstFailureWithoutAPool) {
  auto e = engine();
  std::shared_ptr<FileBackupReader> real;
  auto b = backup(kObject, &real);
  // Byte 65537 lies in the second of four tasks. Without a pool the tasks run one after another,
  // so the first succeeds, the second fails and the other two never start, giving two reads.
  real->failAt = kBlocklet + 1;
  std::vector<char> buf(kObject);
  const auto status = QvfsxP2PStart::managerOf(e)->getDownloader()->backupRead(tasksOver(0, kObject, buf.data()), b);
  EXPECT_EQ(status.code(), 14112);
  EXPECT_EQ(real->reads.load(), 2);
  // A null task list counts as nothing to do and succeeds.
  EXPECT_TRUE(QvfsxP2PStart::managerOf(e)->getDownloader()->backupRead(nullptr, b).ok());
}

TEST_F(P2PReadTest, BackupReadOnThePoolFillsEveryTaskAndReturnsOnlyWhenNoReadStillWrites) {
  auto e = engine({{"vozedevo.p2p.download.thread.pool.size", "4"},
                   {"vozedevo.p2p.download.parallelism.per.file", "3"}});
  // Without this call the backup reads run in the calling thread, as in the test before. With it
  // the five tasks go out in batches of three, the parallelism set per file.
  ASSERT_TRUE(QvfsxP2PStart::managerOf(e)->startThreadPool());
  std::shared_ptr<FileBackupReader> real;
  auto b = backup(5 * kBlocklet, &real);
  std::vector<char> buf(5 * kBlocklet);
  ASSERT_TRUE(QvfsxP2PStart::managerOf(e)->getDownloader()->backupRead(tasksOver(0, 5 * kBlocklet, buf.data()), b).ok());
  EXPECT_EQ(std::string(buf.begin(), buf.end()), fileBytes(5 * kBlocklet));

  // The first read fails at once, the two beside it are slow: the failure waits for them.
  real->failAt = 0;
  // The backup reader checks failAt before it sleeps, so the failing read returns at once while
  // its two neighbours are still due to write into buf 150 ms later.
  real->delay = std::chrono::milliseconds(150);
  const auto status = QvfsxP2PStart::managerOf(e)->getDownloader()->backupRead(tasksOver(0, 5 * kBlocklet, buf.data()), b);
  EXPECT_EQ(status.code(), 14112);
  // A return before the slow reads ended would show as a count above zero here, and the caller
  // could free a buffer that is still being written.
  EXPECT_EQ(real->active.load(), 0);
  EXPECT_EQ(real->reads.load(), 5 + 3);  // the batch of three ran; nothing after it started
  QvfsxP2PStart::managerOf(e)->stopThreadPool();
}

TEST_F(P2PReadTest, ReaderRefusesTasksOutsideTheObjectOrAcrossABlockletAndRegistersNone) {
  auto e = engine();
  // The second object starts at 262144 and is cut off by the file end at 294912, so just 32768
  // bytes of it exist. The cases lie around these two edges: one byte before the start, exactly at
  // the end, ten bytes past it, and one byte past it.
  const int64_t size = kObject + kBlocklet / 2;
  auto b = backup(size);
  auto r = reader(e, object(kObject, size), b);
  std::vector<char> buf(2 * kBlocklet);
  struct Case {
    int64_t offset, length;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{{kObject - 1, 1, "Invalid offset for P2P read task."},
                                         {size, 1, "Invalid offset for P2P read task."},
                                         {kObject, 0, "Invalid length for P2P read task."},
                                         {kObject + 10, kBlocklet / 2, "Invalid length for P2P read task."},
                                         {kObject, kBlocklet / 2 + 1, "Invalid length for P2P read task."}}) {
    auto list = std::make_shared<QvfsxP2PReadTaskList>();
    list->push_back(std::make_shared<QvfsxP2PReadTask>(c.offset, c.length, buf.data()));
    const auto status = r->read(list);
    EXPECT_EQ(status.code(), 11002) << c.offset << "+" << c.length;
    EXPECT_EQ(*status.getErrMsg(), c.message);
  }
  auto whole = reader(e, object(0, 4 * kObject), backup(4 * kObject));
  auto across = std::make_shared<QvfsxP2PReadTaskList>();
  across->push_back(std::make_shared<QvfsxP2PReadTask>(0, kBlocklet, buf.data()));
  // This task runs from 65537 to 131073 and so touches two blocklets. The task before it is valid,
  // yet the count stays zero: the list is checked as a whole before any of it is registered.
  across->push_back(std::make_shared<QvfsxP2PReadTask>(kBlocklet + 1, kBlocklet, buf.data()));
  EXPECT_EQ(*whole->read(across).getErrMsg(), "P2P read task crosses blocklet boundary.");
  EXPECT_EQ(whole->registeredTasks(), 0u);
  EXPECT_EQ(trackingCalls(), 0u);
  EXPECT_TRUE(whole->read(nullptr).ok());
  EXPECT_TRUE(whole->read(std::make_shared<QvfsxP2PReadTaskList>()).ok());
  EXPECT_EQ(trackingCalls(), 0u);

  std::shared_ptr<QvfsxP2PReader> none;
  // The object would start exactly at the file length, 1048576, so it has no bytes and the reader
  // cannot be made.
  const auto past = qvfsxMakeP2PReader(e, object(4 * kObject, 4 * kObject), backup(4 * kObject), none);
  EXPECT_EQ(past.code(), 13005);
  EXPECT_EQ(*past.getErrMsg(), "Offset exceeds file length.");
}

TEST(P2PTaskContainerTest, RefusesAListThatPassesTheLimitOrRepeatsARegisteredTask) {
  P2PReadTaskContainer c(12, kBlocklet);
  std::vector<char> buf(16);
  const auto list = [&](int n, int64_t offset) {
    auto l = std::make_shared<QvfsxP2PReadTaskList>();
    // The tasks share offset, length and buffer, and the container still takes them side by side,
    // since it tells tasks apart by id.
    for (int i = 0; i < n; ++i) l->push_back(std::make_shared<QvfsxP2PReadTask>(offset, 1, buf.data()));
    return l;
  };
  const auto two = list(2, 0);
  ASSERT_TRUE(c.put(two));
  // 2 + 11 would pass the limit of 12, so the whole list is refused and the size stays 2. The next
  // list brings it to exactly 12, which is allowed.
  EXPECT_FALSE(c.put(list(11, kBlocklet)));
  EXPECT_EQ(c.size(), 2u);
  EXPECT_TRUE(c.put(list(10, kBlocklet)));
  EXPECT_EQ(c.getStat()->at(kBlocklet), 10u);
  // The unknown id 12345 in the set is simply skipped.
  c.erase({(*two)[0]->getId(), 12345});
  EXPECT_FALSE(c.put(two));  // its second task is still registered
  EXPECT_TRUE(c.contains({(*two)[1]->getId()}));
  EXPECT_FALSE(c.contains({}));
  c.erase({(*two)[1]->getId()});
  // The count for offset 0 drops to zero but its entry stays; at() would throw if it had been
  // removed.
  EXPECT_EQ(c.getStat()->at(0), 0u);
}

TEST_F(P2PReadTest, ReadFetchesFromPeersThenTheBackupAndReportsFailedPeersToTheTracker) {
  auto e = engine(bufferRecorder());
  std::shared_ptr<FileBackupReader> real;
  auto b = backup(kObject, &real);
  const std::string data = fileBytes(kObject);
  // Blocklet 0 is held by every peer, but only peer 2 answers it well; blocklet 1 by peer 0 only.
  for (int p = 0; p < 3; ++p) cluster.putPeerBlocklet(p, kPath, 0, data.substr(0, kBlocklet));
  cluster.putPeerBlocklet(0, kPath, kBlocklet, data.substr(kBlocklet, kBlocklet));
  cluster.setPeerAnswer(1, CachePeerAnswer{CachePeerAnswer::Kind::kNotHeld});
  // The answers are set per peer, not per blocklet: peer 0 spoils both blocklets it is named for,
  // peer 1 claims not to hold its one, and peer 2 serves. Blocklets 2 and 3 have no holder listed.
  cluster.setTrackerDists({{0, {peer(0), peer(1), peer(2)}}, {kBlocklet, {peer(0)}}});
  cluster.setPeerAnswer(0, CachePeerAnswer{CachePeerAnswer::Kind::kWrongLength});
  auto r = reader(e, object(0, kObject), b);
  std::vector<char> buf(kObject);
  ASSERT_TRUE(r->read(tasksOver(0, kObject, buf.data())).ok());
  EXPECT_EQ(std::string(buf.begin(), buf.end()), data);
  EXPECT_EQ(r->registeredTasks(), 0u);
  // Blocklet 1's only holder gave a wrong length: it came through the backup reader, as did 2, 3.
  EXPECT_EQ(real->bytes.load(), 3 * kBlocklet);
  const auto recs = records(e);
  ASSERT_EQ(recs->size(), 4u);  // one per blocklet
  std::set<int64_t> offsets;
  for (const auto& rec : *recs) offsets.insert(rec->getOffset());
  EXPECT_EQ(offsets.size(), 4u);
  bool reported = false;
  for (const auto& t : cluster.trackings()) {
    if (!t.no_caches) continue;
    // Looks for a tracker call that names peer 0, and no other peer, as lacking the blocklet at
    // 65536. This is how a tracker learns that a holder it gave out is of no use.
    for (const auto& [offset, peers] : *t.no_caches) reported |= offset == kBlocklet && peers == std::vector<std::string>{peer(0)};
  }
  EXPECT_TRUE(reported);
  // Every tracker call went to the ring's choice for the object.
  chef::consistent_hash<10> ring;
  // The ring is built here independently from the same three addresses. It must use the same hash
  // and template argument as the client's, or the expected address would no longer match.
  for (int i = 0; i < 3; ++i) ring.add_node(cluster.address(CacheService::kStorage, i));
  std::string expected;
  ASSERT_TRUE(ring.choice_one_node(object(0, kObject).getKey(), expected));
  EXPECT_EQ(*r->getTrackerAddress(), expected);
  for (const auto& t : cluster.trackings()) EXPECT_EQ(cluster.address(CacheService::kStorage, t.node), expected);
}

TEST_F(P2PReadTest, WithAPoolFetchTasksRunOnItAndFillEveryConcurrentRead) {
  auto e = engine({{"vozedevo.p2p.download.thread.pool.size", "3"},
                   {"vozedevo.p2p.download.parallelism.per.file", "2"}});
  ASSERT_TRUE(QvfsxP2PStart::managerOf(e)->startThreadPool());
  auto b = backup(2 * kObject);
  const std::string data = fileBytes(2 * kObject);
  std::map<int64_t, std::vector<std::string>> dists;
  // Just the even blocklets get a holder: 0 on peer 0, 2 on peer 2, 4 on peer 1 and 6 on peer 0.
  // The odd ones have to come through the backup reader, so both sources run on the pool together.
  for (int i = 0; i < 8; i += 2) {
    cluster.putPeerBlocklet(i % 3, kPath, i * kBlocklet, data.substr(i * kBlocklet, kBlocklet));
    dists[i * kBlocklet] = {peer(i % 3)};
  }
  cluster.setTrackerDists(dists);
  auto downloader = QvfsxP2PStart::managerOf(e)->getDownloader();
  std::vector<std::vector<char>> bufs(4, std::vector<char>(kObject));
  std::vector<std::future<QvcomErrorStatus>> reads;
  for (int i = 0; i < 4; ++i) {
    reads.push_back(std::async(std::launch::async, [&, i] {
      // Reads 0 and 2 take the first object, 1 and 3 the second, so every object has two readers
      // at once, each with a buffer of its own. The index is captured by value because the loop
      // moves on while the thread runs.
      const int64_t at = (i % 2) * kObject;
      return downloader->download(object(at, 2 * kObject), tasksOver(at, kObject, bufs[i].data()), b);
    }));
  }
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(reads[i].get().ok()) << i;
    EXPECT_EQ(std::string(bufs[i].begin(), bufs[i].end()), data.substr((i % 2) * kObject, kObject)) << i;
  }
  QvfsxP2PStart::managerOf(e)->stopThreadPool();
}

TEST_F(P2PReadTest, TrackerFailoverTriesTwoTrackersTwiceEachThenGivesUp) {
  auto e = engine();
  auto b = backup(kObject);
  auto r = reader(e, object(0, kObject), b);
  // Four refusals are just enough for two tries on each of two trackers. The third storage node
  // would answer but is never asked, since the reader stops after its second tracker.
  cluster.addFault(CacheService::kStorage, 3001, qvtest::CacheFault::rpcError(13005, "tracker is busy"), 4);
  std::vector<char> buf(kBlocklet);
  const auto status = r->read(tasksOver(0, kBlocklet, buf.data()));
  EXPECT_EQ(status.code(), 13005);
  EXPECT_EQ(*status.getErrMsg(),
            "Cannot get dist. The most recent error: code=13005, msg=" + rpcText(13005, "tracker is busy"));
  const auto calls = cluster.log();
  std::map<int, int> perNode;
  for (const auto& c : calls) {
    if (c.service == CacheService::kStorage && c.method_id == 3001) ++perNode[c.node];
  }
  EXPECT_EQ(perNode.size(), 2u);
  for (const auto& [node, n] : perNode) EXPECT_EQ(n, 2) << node;
  EXPECT_EQ(r->registeredTasks(), 0u);
}

// A cluster with one storage node and one peer: once that single tracker is excluded, no other is
// left to turn to.
class P2POneNodeTest : public P2PReadTest {
 protected:
  P2POneNodeTest() : P2PReadTest(1, 1) {}
};

TEST_F(P2POneNodeTest, WhenEveryTrackerIsExcludedTheFallbackReadsTheBackupOrTheReadFails) {
  std::vector<char> buf(kBlocklet);
  {
    auto e = engine();
    std::shared_ptr<FileBackupReader> real;
    auto r = reader(e, object(0, kObject), backup(kObject, &real));
    // Two refusals use up both tries on the sole tracker. The read then goes to the backup reader
    // for just the one blocklet it needs.
    cluster.addFault(CacheService::kStorage, 3001, qvtest::CacheFault::rpcError(2001, "down"), 2);
    ASSERT_TRUE(r->read(tasksOver(0, kBlocklet, buf.data())).ok());
    EXPECT_EQ(std::string(buf.begin(), buf.end()), fileBytes(kBlocklet));
    EXPECT_EQ(real->bytes.load(), kBlocklet);
  }
  // Turns off the fallback for a reader without a tracker, so the same two refusals now fail the
  // read.
  auto e = engine({{"vozedevo.p2p.tracker.absent.failover", "false"}});
  auto r = reader(e, object(0, kObject), backup(kObject));
  cluster.addFault(CacheService::kStorage, 3001, qvtest::CacheFault::rpcError(2001, "down"), 2);
  const auto status = r->read(tasksOver(0, kBlocklet, buf.data()));
  EXPECT_EQ(status.code(), 13005);
  const std::string tracker = cluster.address(CacheService::kStorage, 0);
  const std::string line = "    Client tracker call to address " + tracker + " failed by: " + rpcText(2001, "down") + "\n";
  // The message keeps one line per failed call, so the same line appears twice for the two tries.
  EXPECT_EQ(*status.getErrMsg(), "Cannot update tracker address: all 1 nodes are excluded. Tracker call error messages:\n" +
                                     line + line);
}

TEST_F(P2PReadTest, WithoutStorageNodesTheFallbackStillReadsAndWithoutItTheReadFails) {
  std::vector<char> buf(2 * kBlocklet);
  auto e = engine();
  // An empty list replaces the nodes that engine() has just set, so the reader finds no tracker to
  // choose and no call goes out.
  e->updateNodes(std::make_shared<QvfsxCacheEngine::NodeList>());
  std::shared_ptr<FileBackupReader> real;
  auto r = reader(e, object(0, kObject), backup(kObject, &real));
  // The range 32768 to 98304 is cut at 65536 into two tasks of 32768 bytes, so this also checks
  // that the halves of two blocklets land in the right places.
  ASSERT_TRUE(r->read(tasksOver(kBlocklet / 2, kBlocklet, buf.data())).ok());
  EXPECT_EQ(std::string(buf.data(), kBlocklet), fileBytes(kObject).substr(kBlocklet / 2, kBlocklet));
  EXPECT_EQ(trackingCalls(), 0u);

  auto strict = engine({{"vozedevo.p2p.tracker.absent.failover", "false"}});
  strict->updateNodes(std::make_shared<QvfsxCacheEngine::NodeList>());
  auto s = reader(strict, object(0, kObject), backup(kObject));
  const auto status = s->read(tasksOver(0, kBlocklet, buf.data()));
  EXPECT_EQ(status.code(), 13008);
  EXPECT_EQ(*status.getErrMsg(),
            "Cannot update tracker address: node list is EMPTY Tracker call error messages:\n");
}

// A read that fails leaves no task behind: no later fetch copies into its buffer, and the task
// limit is not used up.
TEST_F(P2PReadTest, AFailedReadUnregistersItsTasks) {
  // A read of the whole object makes four tasks, exactly the limit. If a failed round left even
  // one registered, the next round would be refused for that reason instead of failing with 14112.
  auto e = engine({{"vozedevo.p2p.reader.task.limit", "4"}});
  std::shared_ptr<FileBackupReader> real;
  auto b = backup(kObject, &real);
  auto r = reader(e, object(0, kObject), b);
  real->failAt = 0;
  for (int i = 0; i < 3; ++i) {
    // The buffer is freed at the end of each round, so a fetch that still held a task of this
    // round would copy into freed memory.
    auto buf = std::make_unique<std::vector<char>>(kObject);
    const auto status = r->read(tasksOver(0, kObject, buf->data()));
    EXPECT_EQ(status.code(), 14112);
    EXPECT_EQ(r->registeredTasks(), 0u);
  }
  real->failAt = -1;
  std::vector<char> buf(kObject);
  ASSERT_TRUE(r->read(tasksOver(0, kObject, buf.data())).ok());
  EXPECT_EQ(std::string(buf.begin(), buf.end()), fileBytes(kObject));
}

TEST_F(P2PReadTest, AShortBlockletInTheStoreFailsItsTask) {
  auto e = engine();
  auto b = backup(kObject);
  // Puts five bytes into the store where the task expects 65536. The stored blocklet is used as it
  // is found, so the task fails instead of filling part of the buffer, and the download gives its
  // place back.
  QvfsxP2PStart::managerOf(e)->getStorageBackend()->registerBlocklet(object(0, kObject), 0, p2pText("short"));
  std::vector<char> buf(kBlocklet);
  const auto status = QvfsxP2PStart::managerOf(e)->getDownloader()->download(object(0, kObject), tasksOver(0, kBlocklet, buf.data()), b);
  EXPECT_EQ(status.code(), 13005);
  EXPECT_EQ(*status.getErrMsg(), "P2P read task failed.");
  EXPECT_EQ(std::static_pointer_cast<QvfsxP2PConcurrentDownloader>(QvfsxP2PStart::managerOf(e)->getDownloader())->workingCount(), 0u);
}

// Two reads of one object: the second joins the first's reader while it still fetches, and is
// served by the blocklets the first fetched.
TEST_F(P2PReadTest, ConcurrentReadsOfOneObjectShareOneReaderAndOneFetchPerBlocklet) {
  auto e = engine({{"vozedevo.p2p.download.parallelism.per.file", "4"},
                   {"vozedevo.p2p.download.thread.pool.size", "4"}});
  ASSERT_TRUE(QvfsxP2PStart::managerOf(e)->startThreadPool());
  auto b = backup(kObject);
  const std::string data = fileBytes(kObject);
  // Blocklets 0 to 2 come at once; blocklet 3's only holder is slow.
  const int holder[] = {1, 2, 1, 0};
  std::map<int64_t, std::vector<std::string>> dists;
  for (int i = 0; i < 4; ++i) {
    cluster.putPeerBlocklet(holder[i], kPath, i * kBlocklet, data.substr(i * kBlocklet, kBlocklet));
    dists[i * kBlocklet] = {peer(holder[i])};
  }
  cluster.setTrackerDists(dists);
  cluster.setPeerAnswer(0, CachePeerAnswer{CachePeerAnswer::Kind::kServe, 0, std::chrono::milliseconds(300)});
  auto downloader = std::static_pointer_cast<QvfsxP2PConcurrentDownloader>(QvfsxP2PStart::managerOf(e)->getDownloader());
  std::vector<char> one(kObject), two(3 * kBlocklet);
  auto first = std::async(std::launch::async, [&] { return downloader->download(object(0, kObject), tasksOver(0, kObject, one.data()), b); });
  const auto store = QvfsxP2PStart::managerOf(e)->getStorageBackend();
  ASSERT_TRUE([&] {
    // Polls until three blocklets are stored, for about five seconds at the least, and then checks
    // once more. The second read must not start earlier, or it might have to wait for a fetch
    // itself.
    for (int i = 0; i < 5000 && store->getBlocklets(object(0, kObject))->size() < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return store->getBlocklets(object(0, kObject))->size() >= 3;
  }());
  const auto second = downloader->download(object(0, kObject), tasksOver(0, 3 * kBlocklet, two.data()), b);
  ASSERT_TRUE(second.ok()) << *second.getErrMsg();
  EXPECT_EQ(std::string(two.begin(), two.end()), data.substr(0, 3 * kBlocklet));
  // The second read has to finish within the 300 ms that peer 0 takes. A future still pending here
  // proves that the second did not wait for the whole object.
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the first still fetches";
  ASSERT_TRUE(first.get().ok());
  EXPECT_EQ(std::string(one.begin(), one.end()), data);
  std::map<int64_t, int> perBlocklet;
  for (const auto& d : cluster.peerDownloads()) ++perBlocklet[d.offset];
  EXPECT_EQ(perBlocklet.size(), 4u);
  // One download per offset shows that the second read caused no fetch of its own.
  for (const auto& [offset, n] : perBlocklet) EXPECT_EQ(n, 1) << offset;
  EXPECT_EQ(downloader->workingCount(), 0u);
  QvfsxP2PStart::managerOf(e)->stopThreadPool();
}

TEST_F(P2PReadTest, ASixthObjectWaitsForAPlaceThenReadsThroughTheBackup) {
  for (bool failover : {true, false}) {
    auto e = engine({{"vozedevo.p2p.download.concurrency.wait.timeout", "2"},
                     {"vozedevo.p2p.download.concurrency.timeout.failover", failover ? "true" : "false"}});
    std::shared_ptr<FileBackupReader> real;
    auto b = backup(6 * kObject, &real);
    // Each backup read takes 250 ms, far longer than the 40 ms the sixth download is ready to
    // wait, so no place comes free in time.
    real->delay = std::chrono::milliseconds(250);
    auto downloader = std::static_pointer_cast<QvfsxP2PConcurrentDownloader>(QvfsxP2PStart::managerOf(e)->getDownloader());
    std::vector<std::vector<char>> bufs(6, std::vector<char>(kBlocklet));
    std::vector<std::future<QvcomErrorStatus>> five;
    for (int i = 0; i < 5; ++i) {
      five.push_back(std::async(std::launch::async, [&, i] {
        return downloader->download(object(i * kObject, 6 * kObject), tasksOver(i * kObject, kBlocklet, bufs[i].data()), b);
      }));
    }
    ASSERT_TRUE([&] {
      // All five places must be taken before the sixth starts, or it would simply get one of them.
      for (int i = 0; i < 2000 && downloader->workingCount() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return downloader->workingCount() == 5;
    }());
    // Two seconds of 20 ms each: the five are still busy when the sixth gives up waiting.
    const auto sixth = downloader->download(object(5 * kObject, 6 * kObject), tasksOver(5 * kObject, kBlocklet, bufs[5].data()), b);
    // It bypassed the peers: no tracker heard of its object.
    for (const auto& t : cluster.trackings()) EXPECT_NE(t.object_offset, 5 * kObject);
    // Giving up the wait has two outcomes: with failover the sixth reads its blocklet straight
    // from the backup reader, without it the caller gets the timeout as an error.
    if (failover) {
      ASSERT_TRUE(sixth.ok()) << *sixth.getErrMsg();
      EXPECT_EQ(std::string(bufs[5].begin(), bufs[5].end()), fileBytes(6 * kObject).substr(5 * kObject, kBlocklet));
    } else {
      EXPECT_EQ(sixth.code(), 13005);
      EXPECT_EQ(*sixth.getErrMsg(), "Wait too much time in P2P download pending list.");
    }
    for (auto& f : five) EXPECT_TRUE(f.get().ok());
    EXPECT_EQ(downloader->workingCount(), 0u);
  }
}

TEST_F(P2PReadTest, AWaitingObjectGetsThePlaceOnceADownloadEnds) {
  auto e = engine({{"vozedevo.p2p.download.concurrency.limit", "1"}});
  std::shared_ptr<FileBackupReader> real;
  auto b = backup(2 * kObject, &real);
  real->delay = std::chrono::milliseconds(100);
  auto downloader = QvfsxP2PStart::managerOf(e)->getDownloader();
  std::vector<char> one(kBlocklet), two(kBlocklet);
  auto first = std::async(std::launch::async, [&] { return downloader->download(object(0, 2 * kObject), tasksOver(0, kBlocklet, one.data()), b); });
  // A tracker call shows that the first download has its reader and so holds the single place. The
  // second then really has to wait for it.
  for (int i = 0; i < 2000 && trackingCalls() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto second = downloader->download(object(kObject, 2 * kObject), tasksOver(kObject, kBlocklet, two.data()), b);
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE(first.get().ok());
  // The second object was read by a reader of its own: it asked the tracker.
  bool secondTracked = false;
  // A download that gives up waiting reads through the backup without asking a tracker, so a
  // tracker call for offset 262144 shows that the second was given the place.
  for (const auto& t : cluster.trackings()) secondTracked |= t.object_offset == kObject;
  EXPECT_TRUE(secondTracked);
}

TEST_F(P2PReadTest, TheSimpleDownloaderRunsOneDownloadAtATime) {
  auto e = engine({{"vozedevo.p2p.downloader.type", "simple"}});
  std::shared_ptr<FileBackupReader> real;
  auto b = backup(3 * kObject, &real);
  // The delay makes an overlap visible: if two downloads ran together, their backup reads would be
  // active at the same time and mostActive would reach 2.
  real->delay = std::chrono::milliseconds(30);
  auto downloader = QvfsxP2PStart::managerOf(e)->getDownloader();
  std::vector<std::vector<char>> bufs(3, std::vector<char>(kBlocklet));
  std::vector<std::future<QvcomErrorStatus>> downloads;
  for (int i = 0; i < 3; ++i) {
    downloads.push_back(std::async(std::launch::async, [&, i] {
      return downloader->download(object(i * kObject, 3 * kObject), tasksOver(i * kObject, kBlocklet, bufs[i].data()), b);
    }));
  }
  for (auto& d : downloads) EXPECT_TRUE(d.get().ok());
  EXPECT_EQ(real->mostActive.load(), 1);
  EXPECT_GE(real->reads.load(), 3);
}

TEST_F(P2PReadTest, AFailedReaderInitTakesNoPlace) {
  for (const char* type : {"concurrent", "simple"}) {
    auto e = engine({{"vozedevo.p2p.downloader.type", type}});
    std::vector<char> buf(kBlocklet);
    // The object starts at the end of the file, so making its reader fails. Both downloader types
    // must pass that error on.
    const auto status = QvfsxP2PStart::managerOf(e)->getDownloader()->download(object(kObject, kObject), tasksOver(kObject, 1, buf.data()),
                                                                      backup(kObject));
    EXPECT_EQ(status.code(), 13005) << type;
    EXPECT_EQ(*status.getErrMsg(), "Offset exceeds file length.");
    // Just the concurrent downloader keeps a working count; for the simple one the cast gives null
    // and the check is left out.
    if (auto c = std::dynamic_pointer_cast<QvfsxP2PConcurrentDownloader>(QvfsxP2PStart::managerOf(e)->getDownloader())) {
      EXPECT_EQ(c->workingCount(), 0u);
    }
  }
}

// A backup reader whose read context, the first thing a new object reader's set-up asks of it, is
// held until the test releases it: the set-up of a reader lasts as long as the test wants.
class HeldSetUpBackupReader : public FileBackupReader {
 public:
  using FileBackupReader::FileBackupReader;
  std::shared_ptr<QvfsxReadContext> getReadContext() override {
    std::unique_lock<std::mutex> lock(_mu);
    // The ask is counted and announced before the thread blocks, so waitForAsk() can see it. The
    // wait gives up the mutex, which lets asks() and release() run meanwhile.
    ++_asks;
    _cv.notify_all();
    _cv.wait(lock, [this] { return _released; });
    return FileBackupReader::getReadContext();
  }
  // Waits (at most 5 s) until a set-up asked; true then.
  bool waitForAsk() {
    std::unique_lock<std::mutex> lock(_mu);
    // The predicate looks at the count, so an ask that came before this call is seen as well.
    return _cv.wait_for(lock, std::chrono::seconds(5), [this] { return _asks > 0; });
  }
  int asks() {
    std::lock_guard<std::mutex> lock(_mu);
    return _asks;
  }
  void release() {
    std::lock_guard<std::mutex> lock(_mu);
    // Never set back to false: after the release, later asks return at once.
    _released = true;
    _cv.notify_all();
  }

 private:
  std::mutex _mu;
  std::condition_variable _cv;
  // Until the release each set-up is stuck at its first ask, so this count equals the number of
  // set-ups started.
  int _asks = 0;
  bool _released = false;
};

using MendP2PReadTest = P2PReadTest;

// A second download of an object whose reader the first is still setting up waits for that
// reader and reads through it: no second set-up starts, and both get their bytes.
TEST_F(MendP2PReadTest, ASecondDownloadWaitsForTheReaderBeingSetUpAndJoinsIt) {
  auto e = engine();
  auto held = std::make_shared<HeldSetUpBackupReader>(kPath, fileBytes(kObject));
  auto b = std::make_shared<QvfsxP2PBackupReader>(held);
  const std::string data = fileBytes(kObject);
  auto downloader = std::static_pointer_cast<QvfsxP2PConcurrentDownloader>(QvfsxP2PStart::managerOf(e)->getDownloader());
  // The ranges do not overlap: the first reads blocklet 0, the second 1 and 2. The second cannot
  // get by on what the first asked for and has to read through the shared reader.
  std::vector<char> one(kBlocklet), two(2 * kBlocklet);
  // Must exist before the downloads start, as the test waits for one of their log lines.
  qvo::testing::LogCapture log;
  auto first = std::async(std::launch::async, [&] {
    return downloader->download(object(0, kObject), tasksOver(0, kBlocklet, one.data()), b);
  });
  ASSERT_TRUE(held->waitForAsk());
  auto second = std::async(std::launch::async, [&] {
    return downloader->download(object(0, kObject), tasksOver(kBlocklet, 2 * kBlocklet, two.data()), b);
  });
  // The second is in (it saw the first's place taken), and has had time to start a set-up of its own.
  for (int i = 0; i < 5000 && !log.contains("with current working list size: 1"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(log.contains("with current working list size: 1")) << log.text();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "it waits";
  EXPECT_EQ(held->asks(), 1) << "one set-up";
  // Must come before either get(), because both downloads depend on the set-up that is held here.
  held->release();
  const auto firstStatus = first.get();
  const auto secondStatus = second.get();
  ASSERT_TRUE(firstStatus.ok()) << *firstStatus.getErrMsg();
  ASSERT_TRUE(secondStatus.ok()) << *secondStatus.getErrMsg();
  EXPECT_EQ(std::string(one.begin(), one.end()), data.substr(0, kBlocklet));
  EXPECT_EQ(std::string(two.begin(), two.end()), data.substr(kBlocklet, 2 * kBlocklet));
  EXPECT_EQ(downloader->workingCount(), 0u);
}

}  // namespace
}  // namespace p2p_test
