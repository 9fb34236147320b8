// The distributed location fetcher against the fake cluster (storage node 0 is the client's own):
// one ask per group of 16 however many threads ask; groups the namespace cannot answer mocked;
// remote-store-only reads asking nobody; replicas split into a short-circuit candidate and
// remote locations; short-circuit entries that do not fit skipped; locks renewed on expiry and
// after a storage restart, dropped when renewal fails; the release of exactly the held locks;
// pre-read walks into later groups, also while they are being filled.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cachecalls_transfer_fixture.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_reading_slot.h"
#include "engine/qvfsx_dist_blocklet_location_fetcher.h"
#include "replica/qvfsx_blocklet_location_info.h"
#include "testing/log_capture.h"

namespace cachecalls_test {
namespace {

using qvtest::CacheAskAnswer;
using qvtest::CacheFault;
using qvtest::CacheShortCircuitAnswer;
using DistFetcher = QvfsxDistBlockletLocationFetcher;
using FetchRecord = std::shared_ptr<QvfsxBlockletLocationInfo>;

// Drives location fetchers against scripted blocklets and counts what they ask the cluster. A
// cached file is handled in groups of 16 blocklets: the first lookup in a group asks the namespace
// for the whole group, suitable replicas on the client's own node are requested for short circuit,
// and the records are kept, so later lookups give the same objects until release. The tests place
// replicas with put before the first lookup, then read back the cluster's requests, renewals and
// released locks. The slots' time is a global that a test moves by hand.
std::atomic<int64_t> gSlotClockMs{1700000000000};
// The options get the clock as the address of a plain function, which carries no state of its own,
// so the time lives in a global. Nothing resets it between tests: they may move it forward but
// must not rely on its start value.
int64_t slotClockNow() { return gSlotClockMs.load(); }

int64_t blockletBytes() { return static_cast<int64_t>(QvfsxBlockletConf::getGlobalConf()->getBlockletSize()); }

std::vector<std::string> locationsOf(const FetchRecord& r) {
  std::vector<std::string> out;
  if (const auto l = r->getLocations()) {
    for (const auto& s : *l) out.push_back(*s);
  }
  return out;
}

class CacheCallsFetcherTest : public CacheCallsTest {
 protected:
  void SetUp() override {
    CacheCallsTest::SetUp();
    _engine = engine();
    local = cluster.address(CacheService::kTransfer, 0);
    remote = cluster.address(CacheService::kTransfer, 1);
    // Has the cluster keep the asks, releases and short-circuit requests that the tests read back
    // through requests. It comes before the first call, or early ones would be missing from the
    // counts.
    for (auto [s, id] : {std::pair{CacheService::kNamespace, 1005}, std::pair{CacheService::kStorage, 2004},
                         std::pair{CacheService::kStorage, 2010}}) {
      cluster.keepRequests(s, id);
    }
  }

  // A fetcher of "inode-9", `blocklets` blocklets long, for a client registered with node 0.
  std::shared_ptr<DistFetcher> fetcher(int64_t blocklets, std::shared_ptr<QvfsxClient> client = nullptr) {
    DistFetcher::Options o;
    o.slotClock = &slotClockNow;
    // Each fetcher starts without records, so a lookup through a new one asks again even for a
    // group that another fetcher knows.
    return std::make_shared<DistFetcher>(
        _engine, readContext(fileOf("inode-9", blocklets * blockletBytes()), client ? client : clientAt(local)), o);
  }

  // A replica is a node and a partition. The content letter follows the index, a for 0, b for 1
  // and again for 27, so a thumbnail can be traced to its blocklet. A second put for an index
  // replaces the first, which the replica cases rely on.
  void put(int32_t index, std::vector<qvtest::CacheReplica> replicas, std::size_t size = 100) {
    cluster.putBlocklet(
        {"inode-9", index, std::string(size, static_cast<char>('a' + index % 26)), std::move(replicas)});
  }

  std::size_t asks() const { return cluster.requests(CacheService::kNamespace, 1005).size(); }

  std::shared_ptr<QvfsxDistCacheEngine> _engine;
  std::string local;
  std::string remote;
};

TEST_F(CacheCallsFetcherTest, BlockletCountsFromTheFileSize) {
  struct Case {
    int64_t size;
    uint64_t count;
  };
  // A part of a blocklet counts as a whole one, so two blocklets and one byte give 3. Zero and
  // negative sizes give 0.
  for (const auto& c : std::vector<Case>{{0, 0}, {2 * blockletBytes(), 2}, {2 * blockletBytes() + 1, 3}, {-4, 0}}) {
    DistFetcher f(_engine, readContext(fileOf("inode-9", c.size), clientAt(local)));
    EXPECT_EQ(f.getBlockletCount(), c.count) << c.size;
    EXPECT_FALSE(f.getBlockletLocation(0, false)->hasCache()) << c.size;
  }
  EXPECT_EQ(asks(), 2u) << "only the files with blocklets asked";
}

TEST_F(CacheCallsFetcherTest, OneAskPerGroupWhateverTheThreads) {
  struct Case {
    int64_t blocklets;
    const char* asked;
  };
  // Blocklet 20 is in group 20 / 16 = 1, which covers 16 up to but not including 32. In a file of
  // 25 blocklets the end is cut to 25.
  for (const auto& c : std::vector<Case>{{40, "startIndex=16,endIndex=32"}, {25, "startIndex=16,endIndex=25"}}) {
    SCOPED_TRACE(c.blocklets);
    const std::size_t before = asks();
    put(20, {{1, 1}});
    const auto f = fetcher(c.blocklets);
    std::vector<FetchRecord> got(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element of got, and the vector is not resized meanwhile, so no
    // lock is needed. The records are read only after the joins.
    for (auto& g : got) threads.emplace_back([&f, &g] { g = f->getBlockletLocation(20, false); });
    for (auto& t : threads) t.join();
    ASSERT_EQ(asks(), before + 1);
    EXPECT_EQ(describeAsk(cluster.requests(CacheService::kNamespace, 1005).back()),
              R"(requestHeader{username="alice"},blobId="inode-9",)" + std::string(c.asked));
    for (const auto& g : got) EXPECT_EQ(g, got[0]);
    EXPECT_TRUE(got[0]->getIsRemote());
    EXPECT_EQ(locationsOf(got[0]), std::vector<std::string>{remote + "#1"});
    EXPECT_EQ(got[0]->getSize(), 100);
    EXPECT_FALSE(f->getBlockletLocation(17, false)->hasCache());
    EXPECT_EQ(asks(), before + 1) << "blocklet 17 is in the asked group";
    // The lock that lets one thread fill a group is given up once the group is known, so such
    // locks do not pile up.
    EXPECT_EQ(f->liveGroupLocks(), 0u);
  }
}

TEST_F(CacheCallsFetcherTest, GroupsTheNamespaceCannotAnswerAreMocked) {
  struct Case {
    const char* name;
    std::function<void()> script;
  };
  const std::vector<Case> cases = {
      {"one entry too many", [&] { cluster.setAskAnswer(CacheAskAnswer::kOneMore); }},
      {"one entry too few", [&] { cluster.setAskAnswer(CacheAskAnswer::kOneLess); }},
      {"a list without entries", [&] { cluster.setAskAnswer(CacheAskAnswer::kNoVector); }},
      {"no list", [&] { cluster.setAskAnswer(CacheAskAnswer::kNoList); }},
      {"a failing service",
       [&] { cluster.addFault(CacheService::kNamespace, 1005, CacheFault::rpcError(2001, "down")); }},
  };
  // The whole group has replicas, so a record without a cache can only come from mocking.
  for (int i = 16; i < 32; ++i) put(i, {{1, 1}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cluster.setAskAnswer(CacheAskAnswer::kExact);
    c.script();
    const auto f = fetcher(40);
    const std::size_t before = asks();
    qvo::testing::LogCapture log;
    EXPECT_FALSE(f->getBlockletLocation(20, false)->hasCache());
    EXPECT_TRUE(log.contains("start from blocklet 16 for inode inode-9, will mock VOS locations")) << log.text();
    const auto all = f->getPreReadBlockletLocations(16, false);
    // The walk covers 16 to 31. Group 2, blocklets 32 to 39, was neither asked nor mocked, so a
    // failed ask mocks its own group alone.
    ASSERT_EQ(all->size(), 16u) << "the group and no further";
    for (const auto& r : *all) EXPECT_FALSE(r->hasCache());
    cluster.setAskAnswer(CacheAskAnswer::kExact);
    EXPECT_FALSE(f->getBlockletLocation(30, false)->hasCache());
    EXPECT_EQ(asks(), before + 1) << "a mocked group is not asked again";
  }
}

TEST_F(CacheCallsFetcherTest, RemoteStoreOnlyMocksToTheEndAskingNobody) {
  put(5, {{1, 1}});
  const auto f = fetcher(40);
  // Here true stands for reading from the remote store only. Blocklet 5 has a replica, yet its
  // record shows none, and mocking runs from its group to the end of the file, so all 40 blocklets
  // are covered.
  const auto first = f->getBlockletLocation(5, true);
  EXPECT_FALSE(first->hasCache());
  EXPECT_TRUE(cluster.log().empty());
  EXPECT_EQ(f->getBlockletLocation(5, false), first) << "the record stays";
  EXPECT_EQ(f->getPreReadBlockletLocations(0, false)->size(), 40u) << "from group 0 to the end";
  EXPECT_FALSE(f->getBlockletLocation(39, false)->hasCache());
  EXPECT_TRUE(cluster.log().empty());
}

TEST_F(CacheCallsFetcherTest, ReplicasSplitIntoAShortCircuitCandidateAndRemoteLocations) {
  struct Case {
    const char* name;
    std::vector<qvtest::CacheReplica> replicas;
    bool withLocalAddress;
    CacheShortCircuitAnswer answer;
    std::string request;  // the short-circuit entries asked; empty: no request
    bool isLocal;
    std::vector<std::string> locations;  // "L" and "R" stand for node 0 and 1
  };
  // On node 0 partitions 1 and 2 allow short circuit and 3 does not. A local replica that allows
  // it is taken out of the locations and requested; {0, 3} stays among them as L#3. If no lock is
  // granted the replica is not put back, so the fourth case ends with neither a local nor a remote
  // one.
  const std::vector<Case> cases = {
      {"local and remote", {{0, 1}, {1, 1}}, true, {}, "partitionId=1", true, {"R#1"}},
      {"remote first, then local", {{1, 1}, {0, 2}}, true, {}, "partitionId=2", true, {"R#1"}},
      {"local alone", {{0, 2}}, true, {}, "partitionId=2", true, {}},
      {"local alone, no lock granted", {{0, 1}}, true, {.drop_first = true}, "partitionId=1", false, {}},
      {"local in a partition without short circuit", {{0, 3}, {1, 1}}, true, {}, "", false, {"L#3", "R#1"}},
      {"no local address", {{0, 1}, {1, 1}}, false, {}, "", false, {"L#1", "R#1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cluster.setShortCircuitAnswer(c.answer);
    put(0, c.replicas);
    const std::size_t before = cluster.requests(CacheService::kStorage, 2010).size();
    const auto f = fetcher(2, c.withLocalAddress ? clientAt(local) : clientAt(""));
    const auto r = f->getBlockletLocation(0, false);
    const auto sent = cluster.requests(CacheService::kStorage, 2010);
    if (c.request.empty()) {
      EXPECT_EQ(sent.size(), before);
    } else {
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(describeShortCircuit(sent.back()),
                R"(requestHeader{username="alice"},blockletRequests=[{blockletId="inode-9-0",)" + c.request + "}]");
    }
    EXPECT_EQ(r->getIsLocal(), c.isLocal);
    EXPECT_EQ(r->getReadingSlot() != nullptr, c.isLocal);
    EXPECT_EQ(r->getIsRemote(), !c.locations.empty());
    std::vector<std::string> expected;
    for (const auto& l : c.locations) expected.push_back((l[0] == 'L' ? local : remote) + l.substr(1));
    EXPECT_EQ(locationsOf(r), expected);
    if (c.isLocal) {
      // Blocklet 0 was filled with the letter a, and its slot must describe the lock granted last,
      // the one for this request.
      EXPECT_EQ(*r->getThumbnail(), std::string(qvtest::kCacheThumbnailBytes, 'a'));
      EXPECT_EQ(*r->getReadingSlot()->getContainerPath(), cluster.grantedLocks().back().container_path);
    }
  }
}

TEST_F(CacheCallsFetcherTest, ShortCircuitEntriesThatDoNotFitAreSkipped) {
  struct Case {
    const char* name;
    CacheShortCircuitAnswer answer;
    std::vector<bool> local;  // blocklets 0, 1, 2
    bool warned;              // "Failed to request short circuit read"
  };
  // Answers are matched by blocklet id and not by position, so reversing them loses nothing, while
  // dropping the first costs blocklet 0 alone. Unknown ids and bad locks are passed over entry by
  // entry; of these cases only the answer without a list counts as a failed request and is logged.
  const std::vector<Case> cases = {
      {"in reverse order", {.reversed = true}, {true, true, true}, false},
      {"one missing", {.drop_first = true}, {false, true, true}, false},
      {"an unknown blocklet as well", {.unknown_id = true}, {true, true, true}, false},
      {"undecodable locks", {.bad_locks = true}, {false, false, false}, false},
      {"no entries", {.no_list = true}, {false, false, false}, true},
  };
  for (int i = 0; i < 3; ++i) put(i, {{0, 1}, {1, 1}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cluster.setShortCircuitAnswer(c.answer);
    const auto f = fetcher(3);
    qvo::testing::LogCapture log;
    const auto all = f->getPreReadBlockletLocations(0, false);
    ASSERT_EQ(all->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ((*all)[i]->getIsLocal(), c.local[i]) << i;
      EXPECT_EQ((*all)[i]->getReadingSlot() != nullptr, c.local[i]) << i;
      EXPECT_TRUE((*all)[i]->getIsRemote()) << i << ": the remote replica stays";
    }
    EXPECT_EQ(log.contains("Failed to request short circuit read"), c.warned) << log.text();
  }
}

TEST_F(CacheCallsFetcherTest, LocksAreRenewedOnExpiryAndAfterARestartAndDroppedWhenRenewalFails) {
  // Blocklet 0 has a remote replica to fall back on when its lock is dropped. Blocklet 1 has only
  // the local one, and its lock is what release must return at the end.
  put(0, {{0, 1}, {1, 1}});
  put(1, {{0, 1}});
  // This is 100,000,000,000 ms ahead of the slots' clock, so a lease counted from the cluster's
  // time instead of the receipt would not be over at the steps below.
  cluster.setClock(1800000000000);
  const auto client = clientAt(local);
  const auto f = fetcher(2, client);
  const auto r = f->getBlockletLocation(0, false);
  ASSERT_TRUE(r->getIsLocal());
  const auto granted = r->getReadingSlot();
  EXPECT_EQ(f->getBlockletLocation(0, false)->getReadingSlot(), granted);
  EXPECT_TRUE(cluster.renewals().empty()) << "a fresh lock is not renewed";

  // The lease runs on the slot's clock from receipt.
  gSlotClockMs += QvfsxReadingSlot::kLeaseMs;
  f->getBlockletLocation(0, false);
  EXPECT_TRUE(cluster.renewals().empty()) << "exactly the lease is not past it";
  gSlotClockMs += 1;
  // The record is the same object with a new slot in it, so whoever already holds the record sees
  // the renewed lock.
  EXPECT_EQ(f->getBlockletLocation(0, false), r);
  ASSERT_EQ(cluster.renewals().size(), 1u);
  EXPECT_EQ(cluster.renewals()[0].blocklet_id, "inode-9-0");
  EXPECT_EQ(cluster.renewals()[0].expired->id, granted->getId());
  const auto renewed = r->getReadingSlot();
  ASSERT_TRUE(renewed && renewed != granted);
  EXPECT_TRUE(r->getIsLocal());
  EXPECT_EQ(renewed->getId(), cluster.grantedLocks().back().id);

  // A storage service that started at (not before) the grant makes the lock invalid.
  client->setStsStartTime(renewed->getTimestamp() - 1);
  f->getBlockletLocation(0, false);
  EXPECT_EQ(cluster.renewals().size(), 1u);
  // Equal times count as a restart after the grant. With the start one below the timestamp the
  // lock stayed valid; at the timestamp it is renewed although its lease still runs.
  client->setStsStartTime(renewed->getTimestamp());
  f->getBlockletLocation(0, false);
  ASSERT_EQ(cluster.renewals().size(), 2u);
  client->setStsStartTime(0);

  // A failed renewal drops the lock; the record keeps its remote replica and thumbnail.
  gSlotClockMs += QvfsxReadingSlot::kLeaseMs + 1;
  cluster.addFault(CacheService::kStorage, 2005, CacheFault::rpcError(2001, "busy"));
  qvo::testing::LogCapture log;
  f->getBlockletLocation(0, false);
  EXPECT_TRUE(log.contains("Failed to renew reading lock for blocklet inode-9-0")) << log.text();
  EXPECT_FALSE(r->getIsLocal());
  EXPECT_FALSE(r->getReadingSlot());
  EXPECT_TRUE(r->getIsRemote());
  EXPECT_TRUE(r->getThumbnail());
  f->getBlockletLocation(0, false);
  EXPECT_EQ(cluster.renewals().size(), 2u)
      << "the failed renewal reached no handler; a record without lock is not renewed";

  // Release returns blocklet 1's lock alone, in one call.
  const auto held = f->getBlockletLocation(1, false)->getReadingSlot();
  // The slot is read here and not at the start, since the clock has moved past a full lease and
  // this lookup may have brought a new lock.
  ASSERT_TRUE(held);
  cluster.clearLog();
  f->release();
  ASSERT_EQ(cluster.releasedLocks().size(), 1u);
  EXPECT_EQ(cluster.releasedLocks()[0].id, held->getId());
  EXPECT_EQ(logOf(cluster, CacheService::kStorage, 2004).size(), 1u);
  EXPECT_FALSE(f->getBlockletLocation(1, false)->hasCache()) << "nothing is known after release";
  EXPECT_EQ(cluster.log().size(), 1u) << "and nothing asked";
}

TEST_F(CacheCallsFetcherTest, ReleaseSendsEveryHeldLockInBlockletOrderOrNothing) {
  for (int i : {2, 17, 33}) put(i, {{0, 1}});
  put(18, {{1, 1}});
  const auto f = fetcher(40);
  std::vector<uint64_t> held;
  // The lookups run out of order: held is filled for 33, 2 and 17, and 18 adds nothing, having no
  // lock. The expected order 2, 17, 33 is therefore held[1], held[2], held[0].
  for (int i : {33, 2, 17, 18}) {
    const auto slot = f->getBlockletLocation(i, false)->getReadingSlot();
    if (slot) held.push_back(slot->getId());
  }
  ASSERT_EQ(held.size(), 3u);
  f->release();
  const auto sent = cluster.requests(CacheService::kStorage, 2004);
  ASSERT_EQ(sent.size(), 1u);
  std::vector<uint64_t> released;
  for (const auto& l : cluster.releasedLocks()) released.push_back(l.id);
  EXPECT_EQ(released, (std::vector<uint64_t>{held[1], held[2], held[0]})) << "blocklets 2, 17, 33";

  put(50, {{1, 1}});
  const auto remoteOnly = fetcher(64);
  EXPECT_TRUE(remoteOnly->getBlockletLocation(50, false)->getIsRemote()) << "group 3: no local replica";
  remoteOnly->release();
  EXPECT_EQ(cluster.requests(CacheService::kStorage, 2004).size(), 1u) << "no lock was had: nothing sent";
  EXPECT_FALSE(remoteOnly->getBlockletLocation(50, false)->hasCache());
}

TEST_F(CacheCallsFetcherTest, PreReadWalksIntoFilledGroupsAndStopsAtTheFirstGap) {
  for (int i = 0; i < 40; ++i) put(i, {{1, 1}});
  const auto f = fetcher(40);
  f->getBlockletLocation(20, false);
  // Only the group of the start index is asked for. The walk then goes on through groups already
  // known and stops at 32, which gives 32 - 3 = 29 records.
  const auto run = f->getPreReadBlockletLocations(3, false);
  EXPECT_EQ(run->size(), 29u) << "blocklets 3 to 31: group 0 asked, group 1 known, group 2 not";
  EXPECT_EQ(asks(), 2u);
  EXPECT_EQ((*run)[20 - 3], f->getBlockletLocation(20, false));
  EXPECT_TRUE(f->getPreReadBlockletLocations(40, false)->empty()) << "past the end";
  EXPECT_FALSE(f->getBlockletLocation(40, false)->hasCache());
  EXPECT_EQ(asks(), 2u);
}

// Readers walking into groups other threads are filling see either no record or a whole one.
TEST_F(CacheCallsFetcherTest, WalksIntoGroupsBeingFilledSeeWholeRecords) {
  constexpr int kGroups = 8;
  for (int i = 0; i < 16 * kGroups; ++i) put(i, {{1, 1}});
  const auto f = fetcher(16 * kGroups);
  // Group 0 is known before the walker starts, so the walker has no cause to ask and the final
  // count of 8 is one ask per group.
  f->getBlockletLocation(0, false);
  std::atomic<int> torn{0};
  std::atomic<bool> done{false};
  std::thread walker([&] {
    while (!done) {
      const auto run = f->getPreReadBlockletLocations(0, false);
      for (const auto& r : *run) {
        // Each blocklet was put with one remote replica, so a record that lacks it was seen before
        // it was complete.
        if (!r->getIsRemote() || !r->getLocations() || r->getLocations()->size() != 1) ++torn;
      }
    }
  });
  std::vector<std::thread> fillers;
  // Fills from group 7 down to 1, so later groups can be known while gaps still lie before them. g
  // is captured by value, as the loop changes it while the threads start.
  for (int g = kGroups - 1; g >= 1; --g) fillers.emplace_back([&f, g] { f->getBlockletLocation(16 * g + 3, false); });
  for (auto& t : fillers) t.join();
  // Set after the fillers are joined, so the walker may run during the whole filling; it is joined
  // in turn before torn is checked.
  done = true;
  walker.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(f->getPreReadBlockletLocations(0, false)->size(), static_cast<std::size_t>(16 * kGroups));
  EXPECT_EQ(asks(), static_cast<std::size_t>(kGroups));
}

TEST_F(CacheCallsFetcherTest, TheEngineMakesThisFetcher) {
  put(0, {{1, 1}});
  // One byte makes one blocklet. No test clock is passed, and none is needed, since the only
  // replica is remote and no lock is held.
  const auto made = _engine->createBlockletLocationFetcher(readContext(fileOf("inode-9", 1), clientAt(local)));
  ASSERT_TRUE(std::dynamic_pointer_cast<DistFetcher>(made));
  EXPECT_TRUE(made->getBlockletLocation(0, false)->getIsRemote());
  EXPECT_EQ(asks(), 1u);
}

}  // namespace
}  // namespace cachecalls_test
