// The on-write cache writer against the fake cluster: the nodes it writes through by replica
// count, a proxy-nodes reply without nodes at init and at a write, fresh nodes per blocklet with
// the random-node flag, and the failures it reports so that a cache-only file never loses a
// blocklet in silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cacheread_fixture.h"
#include "cachewrite_writer_fixture.h"
#include "common/qvfsx_write_cache_context.h"
#include "replica/qvfsx_dist_on_write_cache_writer.h"
#include "replica/qvfsx_remote_replica_writer.h"
#include "testing/log_capture.h"

namespace cachewrite_writer_cache_test {

using cachecalls_test::text;
using qvtest::CacheService;

class CacheWriteCacheWriterTest : public cacheread_test::CacheReadTest {
 protected:
  void SetUp() override {
    CacheReadTest::SetUp();
    e = engine();
    file = inode("wc", 0, "s3://b/d/wc");
  }

  // `depth`: the maximum of pending blocks, the blocklets the writer keeps in flight; `policy`:
  // the local replica policy (1 write-through, 2 cache-only).
  std::shared_ptr<QvfsxWriteCacheContext> context(int32_t replica = 1, bool random = false, int32_t depth = 10,
                                                  int32_t policy = 2) {
    return std::make_shared<QvfsxWriteCacheContext>(file, cachecalls_test::userHeader("alice"),
                                                    cachecalls_test::clientAt(local), policy, false, nullptr,
                                                    text("s3://b/d/wc"), depth, replica, random);
  }

  std::shared_ptr<QvfsxCacheWriteRequest> request(int32_t index, int64_t size) {
    pages.push_back(cachecalls_test::pageWith(std::string(static_cast<std::size_t>(size), static_cast<char>('a' + index)),
                                              size));
    auto r = std::make_shared<QvfsxCacheWriteRequest>();
    r->blockletId = text("wc-" + std::to_string(index));
    r->length = size;
    r->buffer = pages.back().buffer;
    r->endOfBlocklet = true;
    return r;
  }

  std::string transfer(int node) const { return cluster.address(CacheService::kTransfer, node); }
  std::size_t proxyRequests() const { return cachecalls_test::logOf(cluster, CacheService::kNamespace, 2011).size(); }

  static std::vector<std::string> texts(const std::vector<std::shared_ptr<std::string>>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(s ? *s : "<null>");
    return out;
  }

  std::shared_ptr<QvfsxDistCacheEngine> e;
  std::shared_ptr<QvfsxInodeInfo> file;
  std::vector<cachecalls_test::PageBuffer> pages;
};

TEST_F(CacheWriteCacheWriterTest, ReplicaCountsTakeTheFirstNodesOfTheReplyAndEveryBlockletGoesToEach) {
  cluster.setProxyNodes(transfer(2) + ";" + transfer(0) + ";" + transfer(1));
  struct Case {
    int32_t replica;
    std::vector<std::string> hosts;
  };
  const std::vector<Case> cases = {{2, {transfer(2), transfer(0)}},
                                   {0, {transfer(2), transfer(0), transfer(1)}},
                                   {5, {transfer(2), transfer(0), transfer(1)}}};
  for (const auto& c : cases) {
    SCOPED_TRACE("replica " + std::to_string(c.replica));
    cluster.clearLog();
    const std::size_t before = cluster.transmits().size();
    QvfsxDistOnWriteCacheWriter w(e, context(c.replica));
    ASSERT_EQ(w.init(), 0);
    EXPECT_EQ(texts(w.getDestNodes()), (std::vector<std::string>{transfer(2), transfer(0), transfer(1)}));
    EXPECT_EQ(texts(w.getWriterHosts()), c.hosts);
    ASSERT_EQ(w.write(request(0, 100)), 0);
    ASSERT_EQ(w.write(request(1, 60)), 0);
    EXPECT_EQ(w.close(), 0);
    EXPECT_EQ(proxyRequests(), 1u) << "nodes are asked for once";
    std::multiset<int> nodes;
    const auto transmits = cluster.transmits();
    for (std::size_t i = before; i < transmits.size(); ++i) nodes.insert(transmits[i].node);
    EXPECT_EQ(nodes.size(), 2 * c.hosts.size()) << "both blocklets to every writer";
    for (int n = 0; n < 3; ++n) {
      const bool chosen = std::find(c.hosts.begin(), c.hosts.end(), transfer(n)) != c.hosts.end();
      EXPECT_EQ(nodes.count(n), chosen ? 2u : 0u) << "node " << n;
    }
    EXPECT_EQ(transmits.back().local_replica_policy, 2);
  }
  EXPECT_EQ(*cluster.transmitted("s3://b/d/wc", "wc-1", 0), std::string(60, 'b'));
  EXPECT_EQ(QvfsxDistOnWriteCacheWriter(e, context()).getLocalBlockletReplica(), nullptr);
}

TEST_F(CacheWriteCacheWriterTest, ANodeListWithoutNodesIsAskedForAgainByTheFirstWrite) {
  qvo::testing::LogCapture log;
  cluster.setProxyNodes(std::string());
  QvfsxDistOnWriteCacheWriter w(e, context());
  EXPECT_EQ(w.init(), -1);
  EXPECT_TRUE(log.contains("Failed to fetch any write location"));
  EXPECT_EQ(w.write(request(0, 10)), -1) << "asked again, still no node";
  EXPECT_EQ(proxyRequests(), 2u);
  EXPECT_TRUE(log.contains("Failed to init writer for writing cache for blocklet wc-0 of file s3://b/d/wc"));
  EXPECT_TRUE(cluster.transmits().empty());

  cluster.setProxyNodes(std::nullopt);  // a reply without the field
  EXPECT_EQ(w.write(request(0, 10)), -1);
  cluster.setProxyNodes(transfer(1));
  EXPECT_EQ(w.write(request(0, 10)), 0);
  EXPECT_EQ(w.write(request(1, 10)), 0);
  EXPECT_EQ(proxyRequests(), 4u) << "writers held: no more requests";
  EXPECT_EQ(w.close(), 0);
  EXPECT_EQ(*cluster.transmitted("s3://b/d/wc", "wc-1", 0), std::string(10, 'b'));
  const auto added = cluster.addBlocklets();
  ASSERT_EQ(added.size(), 1u);
  std::set<std::string> reported;
  for (const auto& info : added[0].infos) reported.insert(info.blocklet_id);
  EXPECT_EQ(reported, (std::set<std::string>{"wc-0", "wc-1"}));
}

// With the random-node flag each blocklet asks for nodes and goes through new writers; the
// previous ones finish their streams then, and every writer reports what it stored at the close
// alone, so a file dropped unclosed has nothing reported.
TEST_F(CacheWriteCacheWriterTest, RandomNodesAskPerBlockletAndReportAtTheClose) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "cleaned up unclosed");
    const std::size_t reports = cluster.addBlocklets().size();
    cluster.clearLog();
    QvfsxDistOnWriteCacheWriter w(e, context(1, true));
    cluster.setProxyNodes(transfer(1) + ";" + transfer(2));
    ASSERT_EQ(w.init(), 0);
    ASSERT_EQ(w.write(request(0, 10)), 0);
    cluster.setProxyNodes(transfer(2) + ";" + transfer(1));
    ASSERT_EQ(w.write(request(1, 10)), 0);
    ASSERT_EQ(w.write(request(2, 10)), 0);
    w.waitForSent();
    EXPECT_EQ(proxyRequests(), 4u) << "init and one per blocklet";
    const auto transmits = cluster.transmits();
    ASSERT_GE(transmits.size(), 3u);
    EXPECT_EQ(transmits[transmits.size() - 3].node, 1);
    EXPECT_EQ(transmits[transmits.size() - 2].node, 2);
    EXPECT_EQ(cachecalls_test::logOf(cluster, CacheService::kTransfer, 4).size(), 2u)
        << "each write but the first finished the previous writer's stream";
    EXPECT_EQ(cluster.addBlocklets().size(), reports) << "nothing is reported before the close";
    if (!closed) {
      w.cleanUp();
      EXPECT_EQ(cluster.addBlocklets().size(), reports);
      continue;
    }
    EXPECT_EQ(w.close(), 0);
    const auto added = cluster.addBlocklets();
    ASSERT_EQ(added.size(), reports + 3) << "one report per writer";
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(added[reports + i].infos.size(), 1u);
      EXPECT_EQ(added[reports + i].infos[0].blocklet_id, "wc-" + std::to_string(i)) << "in blocklet order";
    }
  }
}

// A random-node file whose last blocklet is lost: the close fails; a write-through file reports
// the blocklets stored before it, a cache-only one (the cache its only copy) reports none, also
// when closed again.
using MendRandomNodeCacheWriterTest = CacheWriteCacheWriterTest;

TEST_F(MendRandomNodeCacheWriterTest, ALossAtTheCloseReportsNoBlockletOfACacheOnlyFile) {
  const struct {
    const char* name;
    int32_t policy;
    std::vector<std::string> reported;
  } cases[] = {{"write-through", 1, {"wc-0", "wc-1"}}, {"cache-only", 2, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t reports = cluster.addBlocklets().size();
    cluster.setProxyNodes(transfer(1));
    cluster.failTransmitPart("wc-2", 0, 13005, "disk full");
    QvfsxDistOnWriteCacheWriter w(e, context(1, true, 10, c.policy));
    ASSERT_EQ(w.init(), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w.write(request(i, 10)), 0) << i;
    EXPECT_EQ(w.close(), -1) << "blocklet 2 is not stored";
    if (c.policy == 2) {
      EXPECT_EQ(w.close(), -1) << "a cache-only file stays unstored";
    }
    std::vector<std::string> reported;
    const auto added = cluster.addBlocklets();
    for (std::size_t i = reports; i < added.size(); ++i) {
      for (const auto& info : added[i].infos) reported.push_back(info.blocklet_id);
    }
    EXPECT_EQ(reported, c.reported);
  }
}

TEST_F(CacheWriteCacheWriterTest, AWriterWithoutReplicaWritersClosesWithoutSending) {
  cluster.setProxyNodes(std::string());
  QvfsxDistOnWriteCacheWriter w(e, context());
  w.init();
  cluster.clearLog();
  EXPECT_EQ(w.close(), 0);
  w.cleanUp();
  EXPECT_TRUE(cluster.log().empty());
}

TEST_F(CacheWriteCacheWriterTest, ALostTransmissionFailsTheNextWriteOrTheClose) {
  {
    SCOPED_TRACE("seen by the next write");
    QvfsxDistOnWriteCacheWriter w(e, context());
    cluster.failTransmitPart("wc-0", 0, 13005, "disk full");
    ASSERT_EQ(w.write(request(0, 10)), 0);
    w.waitForSent();
    EXPECT_EQ(w.write(request(1, 10)), -1) << "blocklet 0 is not in the cache";
    EXPECT_EQ(w.write(request(2, 10)), 0) << "the replica writer opened a new stream";
    EXPECT_EQ(w.close(), 0);
  }
  {
    SCOPED_TRACE("seen by the close");
    QvfsxDistOnWriteCacheWriter w(e, context());
    cluster.failTransmitPart("wc-3", 0, 13005, "disk full");
    ASSERT_EQ(w.write(request(3, 10)), 0);
    EXPECT_EQ(w.close(), -1);
  }
}

// Blocklets go out on the writer's own threads, one lane each, at most the context's maximum of
// pending blocks in flight: while every lane's transmit is held, the writer has one blocklet out
// on each lane, over a connection of its own, and the rest wait queued.
TEST_F(CacheWriteCacheWriterTest, BlockletsTravelToANodeOnSeveralLanesAtOnce) {
  cluster.setProxyNodes(transfer(1));
  const int lanes = static_cast<int>(QvfsxRemoteReplicaWriter::kMaxLanes);
  const auto held = cachewrite_writer::blockletIds("wc", 0, lanes);
  cachewrite_writer::GatedTransmits gate(held, std::set<std::string>(held.begin(), held.end()));
  gate.install(cluster);
  QvfsxDistOnWriteCacheWriter w(e, context(1, false, lanes + 2));
  ASSERT_EQ(w.init(), 0);
  cluster.clearLog();
  for (int i = 0; i < lanes + 1; ++i) ASSERT_EQ(w.write(request(i, 10)), 0);
  ASSERT_TRUE(gate.held()) << "every lane has a blocklet out";
  EXPECT_EQ(gate.sortedIds(), held) << "the last blocklet waits for a lane";
  gate.open();
  EXPECT_EQ(w.close(), 0);
  EXPECT_EQ(gate.sortedIds(), cachewrite_writer::blockletIds("wc", 0, lanes + 1));
  std::set<uint64_t> connections;
  std::set<uint64_t> calls;
  for (const auto& entry : cachecalls_test::logOf(cluster, CacheService::kTransfer, 3)) {
    connections.insert(entry.connection);
    if (entry.call_id) calls.insert(*entry.call_id);
  }
  EXPECT_EQ(connections.size(), static_cast<std::size_t>(lanes)) << "a connection per lane";
  EXPECT_EQ(calls.size(), static_cast<std::size_t>(lanes)) << "a stream per lane";
  EXPECT_EQ(cachecalls_test::logOf(cluster, CacheService::kTransfer, 4).size(), static_cast<std::size_t>(lanes))
      << "the close finishes every lane's stream";
  EXPECT_EQ(cluster.addBlocklets().size(), 0u) << "the node reported no partition: nothing to add";
}

// A replica writer's lanes are streams of their own: the close finishes each with its own
// close-transmit and reports the partitions of all of them in one add-blocklets request; a lane
// that lost its blocklet fails the close, which still finishes the other lane and reports nothing.
TEST_F(CacheWriteCacheWriterTest, AReplicaWritersLanesCloseAsOneReport) {
  for (const bool lose : {false, true}) {
    SCOPED_TRACE(lose ? "lane 1 lost its blocklet" : "both lanes stored");
    cluster.clearLog();
    const std::size_t reports = cluster.addBlocklets().size();
    const std::size_t closes = cluster.closes().size();
    if (lose) cluster.failTransmitPart("wc-11", 0, 13005, "disk full");
    QvfsxRemoteReplicaWriter w(e, context(), text(transfer(1)));
    ASSERT_EQ(w.init(), 0);
    const auto first = request(10, 10);
    ASSERT_EQ(w.writeOnLane(0, first), 0);
    ASSERT_EQ(w.writeOnLane(1, request(11, 20)), 0);
    EXPECT_EQ(w.settle(0), 0);
    EXPECT_EQ(first.use_count(), 1) << "a sent request and its buffer are not kept";
    EXPECT_EQ(w.close(), lose ? -1 : 0);
    const auto closed = cluster.closes();
    ASSERT_EQ(closed.size() - closes, 2u) << "one close-transmit per lane";
    EXPECT_NE(closed[closes].call_id, closed[closes + 1].call_id);
    const auto added = cluster.addBlocklets();
    if (lose) {
      EXPECT_EQ(added.size(), reports) << "a lost blocklet: nothing reported";
      continue;
    }
    ASSERT_EQ(added.size(), reports + 1) << "one report for every lane";
    std::set<std::string> ids;
    for (const auto& info : added.back().infos) ids.insert(info.blocklet_id);
    EXPECT_EQ(ids, (std::set<std::string>{"wc-10", "wc-11"}));
    EXPECT_EQ(*cluster.transmitted("s3://b/d/wc", "wc-11", 0), std::string(20, 'a' + 11));
  }
}

// A transmit that fails while later blocklets wait queued behind every busy lane: those still
// queued when the loss is known are dropped unsent, and the loss is reported once, by the write
// that waited for room or else by the close.
TEST_F(CacheWriteCacheWriterTest, ALostBlockletDropsTheBlockletsQueuedBehindIt) {
  cluster.setProxyNodes(transfer(1));
  const int lanes = static_cast<int>(QvfsxRemoteReplicaWriter::kMaxLanes);
  const int depth = lanes + 2;
  const auto held = cachewrite_writer::blockletIds("wc", 0, lanes);
  for (const bool writeWaits : {false, true}) {
    SCOPED_TRACE(writeWaits ? "reported by the write waiting for room" : "reported by the close");
    // The write that waits sees blocklet 0 fail before the other lanes go on; without it every
    // held blocklet fails, so no lane is free to take a queued one.
    std::set<std::string> passing;
    if (writeWaits) passing.insert(held.begin(), held.end());
    if (writeWaits) passing.erase("wc-0");
    cachewrite_writer::GatedTransmits gate(held, passing);
    gate.install(cluster);
    QvfsxDistOnWriteCacheWriter w(e, context(1, false, depth));
    ASSERT_EQ(w.init(), 0);
    for (int i = 0; i < depth; ++i) ASSERT_EQ(w.write(request(i, 10)), 0) << "blocklet " << i << " queued";
    ASSERT_TRUE(gate.held());
    if (writeWaits) {
      const auto next = request(depth, 10);
      auto waiting = std::async(std::launch::async, [&w, &next] { return w.write(next); });
      EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
          << "every buffer in flight: the next write waits";
      gate.open("wc-0");
      EXPECT_EQ(waiting.get(), -1) << "the loss; the waiting blocklet is not queued";
      gate.open();
      EXPECT_EQ(w.write(request(depth + 1, 10)), 0) << "reported once, the writer goes on";
      EXPECT_EQ(w.close(), 0);
      auto expected = held;
      expected.push_back("wc-" + std::to_string(depth + 1));
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(gate.sortedIds(), expected) << "the queued blocklets and the waiting one never sent";
      const auto seen = gate.seen();
      const auto lost = std::find_if(seen.begin(), seen.end(), [](const auto& x) { return x.blockletId == "wc-0"; });
      ASSERT_NE(lost, seen.end());
      EXPECT_NE(seen.back().callId, lost->callId) << "the lost blocklet's stream is not used again";
    } else {
      gate.open();
      EXPECT_EQ(w.close(), -1) << "close waits for every blocklet and reports the loss";
      EXPECT_EQ(gate.sortedIds(), held) << "the queued blocklets dropped unsent";
    }
  }
}

// Dropping a writer (or cleaning it up) with blocklets in flight ends its threads; what was still
// queued is not sent.
TEST_F(CacheWriteCacheWriterTest, CleanUpEndsTheSendingThreads) {
  cluster.setProxyNodes(transfer(1));
  const int lanes = static_cast<int>(QvfsxRemoteReplicaWriter::kMaxLanes);
  const auto held = cachewrite_writer::blockletIds("wc", 0, lanes);
  cachewrite_writer::GatedTransmits gate(held);
  gate.install(cluster);
  {
    QvfsxDistOnWriteCacheWriter w(e, context(1, false, lanes + 2));
    ASSERT_EQ(w.init(), 0);
    for (int i = 0; i < lanes + 2; ++i) ASSERT_EQ(w.write(request(i, 10)), 0);
    ASSERT_TRUE(gate.held());
    auto cleaning = std::async(std::launch::async, [&w] { w.cleanUp(); });
    gate.open();
    cleaning.get();
  }
  EXPECT_EQ(gate.sortedIds(), held);
}

// A proxy-nodes reply whose node text holds only separators, or names only what is no node
// address, gives no replica writer: init and every write fail, nothing is sent, and the close of
// a writer that was handed blocklets no replica writer held fails; a blocklet stored after all
// (once a node is named) no longer fails it.
using MendCacheWriterWithoutWritersTest = CacheWriteCacheWriterTest;

TEST_F(MendCacheWriterWithoutWritersTest, NoReplicaWriterFailsInitWritesAndTheClose) {
  struct Case {
    const char* name;
    std::string nodes;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"a separator", ";", "Failed to fetch any write location"},
      {"separators", ";;", "Failed to fetch any write location"},
      {"no node address", "node-a;node-b:x", "names no node address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cluster.setProxyNodes(c.nodes);
    qvo::testing::LogCapture log;
    const std::size_t sent = cluster.transmits().size();
    {
      QvfsxDistOnWriteCacheWriter w(e, context());
      EXPECT_EQ(w.init(), -1);
      EXPECT_TRUE(w.getWriterHosts().empty());
      EXPECT_EQ(w.write(request(0, 10)), -1);
      EXPECT_EQ(w.write(request(1, 10)), -1);
      EXPECT_TRUE(log.contains(c.logged));
      EXPECT_EQ(w.close(), -1) << "blocklets handed over were held by no writer";
    }
    EXPECT_EQ(cluster.transmits().size(), sent);
    {
      QvfsxDistOnWriteCacheWriter w(e, context());
      EXPECT_EQ(w.write(request(0, 10)), -1);
      cluster.setProxyNodes(transfer(1));
      EXPECT_EQ(w.write(request(0, 10)), 0) << "the same blocklet, now held";
      EXPECT_EQ(w.close(), 0);
    }
  }
}

}  // namespace cachewrite_writer_cache_test
